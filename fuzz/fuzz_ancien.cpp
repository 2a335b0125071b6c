// Any older binary file imports without a fault, and what it imports saves
// and loads again.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PreparerFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EssayerFichier("Tavelo.ini", data, size);
    return 0;
}
