// Any older binary file imports without a fault, and what it imports saves
// and loads again.
#include "FuzzCommon.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PreparerFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetModel();
    std::remove("tavelo.cfg");
    EcrireFichier("Tavelo.ini", data, size);
    LireConfig();
    EcrireConfig();
    ResetModel();
    LireConfig();
    ResetModel();
    std::remove("tavelo.cfg");
    std::remove("Mensuel.txt");
    return 0;
}
