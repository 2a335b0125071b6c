// Starting other programs: the user's opener for files and addresses, a
// program started without waiting, and the replacement of the running
// process. Failures are results, never exceptions; every child is reaped.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Opens a file or an address with the user's default program: xdg-open,
// found along PATH, started without waiting and without a shell. False
// when it could not be started.
bool ShellOpen(const std::string& target);

// Starts the program at path without waiting, with its path as argument
// zero and no other argument. A relative path is taken from the current
// folder, never searched along PATH. False when it cannot be started.
bool StartProgram(const std::string& path);

// Replaces the running process by the program at path (execv; args holds
// argument zero). Returns only on failure, with false.
bool ReplaceProcess(const std::string& path, const std::vector<std::string>& args);

// Replacements for ShellOpen and StartProgram (tests); an empty function
// restores the real one.
void SetShellOpener(std::function<bool(const std::string&)> opener);
void SetProgramStarter(std::function<bool(const std::string&)> starter);
