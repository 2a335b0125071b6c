// The help pages: HTML files in French in the folder "aide" beside the
// program, opened in the user's browser at a context's anchor.
#pragma once

#include <string>

// The folder of the help pages: "aide" beside the program file; the
// program's own folder when it has no "aide" but holds the contents page.
std::string HelpFolder();

// The page and anchor of a help context ("principale.html#contexte-29");
// the contents ("index.html") for 0 and for an unknown context.
std::string HelpPage(int context);

// Opens the page of a context in the browser. When the page file does not
// exist, returns false and puts its full path in *missing (when given).
bool OpenHelp(int context, std::string* missing);

// The same for a page of the help folder given with its anchor
// ("velmor.html", "index.html#sommaire").
bool OpenHelpPage(const std::string& pageAndAnchor, std::string* missing);

// The file:// address of an absolute path: every byte but the unreserved
// ones and "/" percent-encoded.
std::string FileAddress(const std::string& path);
