// The running program's own file.
#pragma once

#include <string>

// The full path of the program file (/proc/self/exe), unless replaced.
std::string ProgramFile();
// Replaces the path that ProgramFile gives (tests); empty restores it.
void SetProgramFile(const std::string& path);
// The folder of a path: everything before its last slash ("." without one).
std::string FolderOfPath(const std::string& path);
// What the machine's folders for all users (/opt, /etc, /var/lib, ...) lie
// under: $TAVELO_SYSTEM_ROOT when it is an absolute path (tests), else
// nothing ("").
std::string SystemRoot();

// The user's data folder of the program: $XDG_DATA_HOME/tavelo, else
// ~/.local/share/tavelo. Created (with its parents) when create is set;
// empty when no home is known or it cannot be created.
std::string UserDataFolder(bool create);
