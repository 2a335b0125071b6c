// The forms need one application object for the whole test program; it
// runs offscreen unless a display is asked for.
#include "ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // The program's own application object: its handling of exceptions and
    // of the C library's numbers is part of what is tested.
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
