#include "platform/Help.h"

#include "platform/Program.h"
#include "platform/Shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// A path as the path of a file:// address: every byte but the unreserved
// ones and "/" percent-encoded.
std::string EncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that the shifts below give indexes 0 to 15: byte 0xE9 becomes "%E9".
    for (unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string FileAddress(const std::string& path) {
    return "file://" + EncodePath(path);
}

std::string HelpFolder() {
    // An installation lays the pages beside the program: its list makes no
    // subfolder.
    const std::string programme = FolderOfPath(ProgramFile());
    const std::string aide = programme + "/aide";
    struct stat st {};
    // With neither present, "aide" is still returned, so a missing page is reported there.
    if (stat(aide.c_str(), &st) != 0 && stat((programme + "/index.html").c_str(), &st) == 0)
        return programme;
    return aide;
}

std::string HelpPage(int context) {
    switch (context) {
    case 29:
        return "principale.html#contexte-29";
    case 17:
    case 50:
    case 19:
    case 20:
    case 47:
        return "configuration.html#contexte-" + std::to_string(context);
    default:
        return "index.html";
    }
}

bool OpenHelp(int context, std::string* missing) {
    return OpenHelpPage(HelpPage(context), missing);
}

bool OpenHelpPage(const std::string& pageAndAnchor, std::string* missing) {
    const size_t hash = pageAndAnchor.find('#');
    const std::string page = pageAndAnchor.substr(0, hash);
    // The anchor keeps its "#"; without one, substr(0, npos) above takes the whole text as the
    // page.
    const std::string anchor = hash == std::string::npos ? "" : pageAndAnchor.substr(hash);
    std::string file = HelpFolder() + "/" + page;
    char cwd[PATH_MAX];
    if (file[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr)
        file = std::string(cwd) + "/" + file;
    struct stat st;
    if (page.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (missing != nullptr)
            *missing = file;
        return false;
    }
    // The anchor is added after the encoding, which would turn its "#" into "%23".
    return ShellOpen(FileAddress(file) + anchor);
}
