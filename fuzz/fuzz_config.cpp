// Any settings file loads without a fault, and what it loads saves and
// loads again.
#include "FuzzCommon.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PreparerFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetModel();
    EcrireFichier("tavelo.cfg", data, size);
    LireConfig();
    EcrireConfig();
    ResetModel();
    LireConfig();
    ResetModel();
    std::remove("tavelo.cfg");
    std::remove("Mensuel.txt");
    return 0;
}
