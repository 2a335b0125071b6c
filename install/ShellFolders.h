// The shell's folders and shortcuts, as the installer uses them: the
// program files folder, the programs menu and the start-up folder of the
// desktop (XDG), a folder chosen by the user, and shortcuts written as
// desktop entries. Nothing is printed; failures are results.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The shell's folder numbers.
constexpr int CSIDL_PROGRAMS = 2;
constexpr int CSIDL_STARTUP = 7;
constexpr int CSIDL_COMMON_PROGRAMS = 23;
constexpr int CSIDL_COMMON_STARTUP = 24;
constexpr int CSIDL_PROGRAM_FILES = 38;

// True when the folder is known, then in result; an all-users folder is
// known only when it can be written (or made) by this user. The all-users
// folders (/opt, /usr/local/share/applications, /etc/xdg/autostart) lie
// under SystemRoot().
bool GetSpecialFolder(std::string& result, int folder);
void GetProgramFilesFolder(std::string& result);
void GetProgramsMenuFolder(std::string& result);
void GetStartupFolder(std::string& result);
// The folders of the menu's own files (XDG menus): that of the submenus'
// ".directory" files and that of the menu files merged into the
// applications menu; for all users when the all-users programs menu is
// known, else the user's.
void GetMenuDirectoriesFolder(std::string& result);
void GetMergedMenusFolder(std::string& result);
// The prefix of the desktop-file identifiers of the entries of a folder of
// the programs menu ("TAVELO-" for its subfolder TAVELO), from which the
// menu files name them; none for a folder outside the programs menu.
std::optional<std::string> DesktopIdPrefix(const std::string& folder);

// The folder browser: true when the user chose a folder, then in result;
// after a cancel result is untouched. root: where it starts, or none.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& result,
                     const char* root);
bool SelectFolder(QWidget* control, const std::string& title, std::string& result,
                  const char* root);
// Replaces the browser (tests): given the owner, the title and the root
// ("" for none), it gives the chosen folder or nothing for a cancel. An
// empty function restores the real one.
using ChoixDossier =
    std::function<std::optional<std::string>(QWidget*, const std::string&, const std::string&)>;
void SetFolderChooser(ChoixDossier chooser);

// Splits a command line into words as the program's start-up does: blanks
// separate, double quotes group, a backslash before a quote escapes it.
std::vector<std::string> SplitCommandLine(const std::string& line);
// The Exec value of a desktop entry for the target and its arguments, each
// word quoted and escaped as the format requires.
std::string ExecLine(const std::string& target, const char* arguments);

// Writes the desktop entry at link (replaced whole, never through a
// symbolic link): the target started with its arguments in folder, the
// description as its comment, the picture at the path icon as its icon,
// in the desktops' categories of dial-up programs. False when it could not
// be written, or a path is of 300 characters or more.
bool CreateShortcut(const std::string& folder, const std::string& target, const std::string& link,
                    const std::string& description, const char* arguments, const std::string& icon);
// Writes the ".directory" file of a submenu: the name it shows, its icon.
bool CreateMenuDirectory(const std::string& file, const std::string& name, const std::string& icon);
// Writes a menu file to merge into the applications menu: the submenu of
// that name, shown by that ".directory" file, holding those entries
// (desktop-file identifiers); appDir, when not empty, is the folder of
// entries outside the programs menu that the submenu reads them from.
bool CreateMergedMenu(const std::string& file, const std::string& name,
                      const std::string& directory, const std::string& appDir,
                      const std::vector<std::string>& entries);
