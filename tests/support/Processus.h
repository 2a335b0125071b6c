// Starting a program of the tests without a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Starts the program with these arguments (the first is its name) and the
// environment with these variables (NAME=value) put first, so that they
// win; its output and errors go into the file sortie when one is named.
// The child's pid, -1 when it cannot be started.
inline pid_t LancerProgramme(const std::string& programme, std::vector<std::string> arguments,
                             const std::vector<std::string>& ajouts = {},
                             const std::string& sortie = "") {
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(ajouts);
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!sortie.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int erreur =
        posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return erreur == 0 ? pid : -1;
}
