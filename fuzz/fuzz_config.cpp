// Any settings file loads without a fault, and what it loads saves and
// loads again.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PreparerFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EssayerFichier("tavelo.cfg", data, size);
    return 0;
}
