// Runs the current test again, alone, in a child process of its own: a run
// of the program that a test can stop the hard way and whose files it then
// looks at, as the next start would find them.
#pragma once

#include "tests/support/Processus.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

// The variables (NAME=value) are added to the environment; the child's
// output goes to the file journal. The wait status, -1 when the child
// cannot be started.
inline int RelancerCeTest(const std::vector<std::string>& variables, const std::string& journal) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filtre =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The program by its descriptor, wherever it lies.
    const pid_t pid =
        LancerProgramme("/proc/self/exe", {"/proc/self/exe", filtre}, variables, journal);
    if (pid < 0)
        return -1;
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0)
        if (errno != EINTR)
            return -1;
    return statut;
}
