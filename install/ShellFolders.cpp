/*
 * Resolves each install folder by trying the all-users place first and falling back to one under
 * the user's home, then writes the desktop entries and menu files as text built in memory. Folder
 * lookups all pass through GetSpecialFolder or the XDG helpers, so the environment and write
 * permissions at the time of the call decide the answer. Text reaches the disk only through
 * EcrireFichier, after the escaping its format needs: Valeur for entries, Xml for menus. The one
 * piece of state kept between calls is the replacement folder chooser.
 */
#include "install/ShellFolders.h"

#include "install/Remplacement.h"
#include "platform/AtomicFile.h"
#include "platform/Program.h"

#include <QFileDialog>
#include <QString>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Empty by default, which makes BrowseForFolder open the Qt dialog. No lock protects it.
ChoixDossier g_choix;

// Paths of 300 characters or more are never used, cut or whole.
constexpr size_t LongueurMax = 299;

// The result is an absolute path or an empty string. A relative HOME is passed over just like a
// missing one, and the password database is asked instead.
std::string Maison() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* pw = getpwuid(getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path (a
// relative one is invalid and ignored), else the default under the home.
std::string BaseXdg(const char* variable, const char* defaut) {
    const char* valeur = std::getenv(variable);
    if (valeur != nullptr && valeur[0] == '/')
        return valeur;
    const std::string maison = Maison();
    return maison.empty() ? std::string() : maison + defaut;
}

// Stops at one character so that the root "/" survives; "/opt//" becomes "/opt". Paths must have
// this form before they are compared or extended with a part that begins with a slash.
std::string SansBarreFinale(std::string chemin) {
    while (chemin.size() > 1 && chemin.back() == '/')
        chemin.pop_back();
    return chemin;
}

// No value means the folder is not writable by this user, and that is what sends the callers on to
// a per-user folder.
std::optional<std::string> DossierCommun(const char* chemin) {
    const std::string dossier = SansBarreFinale(SystemRoot() + chemin);
    if (!FolderWritable(dossier))
        return std::nullopt;
    return dossier;
}

// With XDG_DATA_HOME set to "/data/", the programs menu becomes "/data/applications". Unlike the
// all-users case, writability is not tested: the only failure is having neither an absolute
// variable nor a home.
std::optional<std::string> DossierUtilisateur(const char* variable, const char* defaut,
                                              const char* sous) {
    const std::string base = BaseXdg(variable, defaut);
    if (base.empty())
        return std::nullopt;
    return SansBarreFinale(base) + sous;
}

// The user's folder of a number, whatever its variable holds: the fallback.
std::string Repli(const char* defaut, const char* sous) {
    return Maison() + defaut + sous;
}

} // namespace

// An unknown number and an unavailable folder both return false and leave result as it was, so
// callers can chain attempts on the same string.
bool GetSpecialFolder(std::string& result, int folder) {
    std::optional<std::string> dossier;
    switch (folder) {
    case CSIDL_PROGRAM_FILES:
        dossier = DossierCommun("/opt");
        break;
    case CSIDL_COMMON_PROGRAMS:
        dossier = DossierCommun("/usr/local/share/applications");
        break;
    case CSIDL_COMMON_STARTUP:
        dossier = DossierCommun("/etc/xdg/autostart");
        break;
    case CSIDL_PROGRAMS:
        dossier = DossierUtilisateur("XDG_DATA_HOME", "/.local/share", "/applications");
        break;
    case CSIDL_STARTUP:
        dossier = DossierUtilisateur("XDG_CONFIG_HOME", "/.config", "/autostart");
        break;
    default:
        break;
    }
    if (!dossier)
        return false;
    result = *dossier;
    return true;
}

// There is no per-user number for program files, so a user who cannot write "/opt" goes straight
// to ".local/opt" under the home.
void GetProgramFilesFolder(std::string& result) {
    if (!GetSpecialFolder(result, CSIDL_PROGRAM_FILES))
        result = Repli("/.local", "/opt");
}

void GetProgramsMenuFolder(std::string& result) {
    // The order matters: the second lookup runs only when the all-users menu is refused, so an
    // administrator's install is offered to everybody.
    if (!GetSpecialFolder(result, CSIDL_COMMON_PROGRAMS) &&
        !GetSpecialFolder(result, CSIDL_PROGRAMS))
        result = Repli("/.local/share", "/applications");
}

void GetStartupFolder(std::string& result) {
    if (!GetSpecialFolder(result, CSIDL_COMMON_STARTUP) && !GetSpecialFolder(result, CSIDL_STARTUP))
        result = Repli("/.config", "/autostart");
}

namespace {

// A folder of the menu's own files: for all users when the all-users
// programs menu is known, as the entries then are; else the user's.
std::string DossierDuMenu(const char* commun, const char* variable, const char* defaut,
                          const char* sous) {
    // Only the success of this lookup counts; the path itself is dropped. Tying the choice to the
    // programs menu keeps the submenu files in the same scope as the entries they refer to.
    std::string menu;
    if (GetSpecialFolder(menu, CSIDL_COMMON_PROGRAMS))
        return SystemRoot() + commun;
    if (const std::optional<std::string> dossier = DossierUtilisateur(variable, defaut, sous))
        return *dossier;
    return Repli(defaut, sous);
}

} // namespace

void GetMenuDirectoriesFolder(std::string& result) {
    result = DossierDuMenu("/usr/local/share/desktop-directories", "XDG_DATA_HOME", "/.local/share",
                           "/desktop-directories");
}

void GetMergedMenusFolder(std::string& result) {
    result = DossierDuMenu("/etc/xdg/menus/applications-merged", "XDG_CONFIG_HOME", "/.config",
                           "/menus/applications-merged");
}

// An empty string and no value differ: the first is the menu folder itself, whose entries need no
// prefix, the second a folder outside it. Below "/usr/local/share/applications", the subfolder
// "A/B/" gives "A-B-", since desktop-file identifiers replace slashes with dashes.
std::optional<std::string> DesktopIdPrefix(const std::string& folder) {
    std::string base;
    GetProgramsMenuFolder(base);
    base = SansBarreFinale(base);
    const std::string dossier = SansBarreFinale(folder);
    if (dossier == base)
        return std::string();
    // The slash is part of the comparison so that a sibling such as "applications2" is not taken
    // for a subfolder. A match also guarantees that the substr below starts within the string.
    if (dossier.compare(0, base.size() + 1, base + "/") != 0)
        return std::nullopt;
    std::string prefixe = dossier.substr(base.size() + 1);
    for (char& c : prefixe)
        if (c == '/')
            c = '-';
    return prefixe + "-";
}

void SetFolderChooser(ChoixDossier chooser) {
    g_choix = std::move(chooser);
}

bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& result,
                     const char* root) {
    const std::string racine = root != nullptr ? root : "";
    // Refused before any dialog opens, so to the caller an overlong start folder looks like a
    // cancel.
    if (racine.size() > LongueurMax)
        return false;
    std::optional<std::string> choisi;
    if (g_choix) {
        choisi = g_choix(owner, title, racine);
    } else {
        // Qt returns an empty string on cancel, which leaves choisi without a value. An empty
        // start folder is turned into "/" because Qt would otherwise start in the working
        // directory.
        const QString dossier = QFileDialog::getExistingDirectory(
            owner, QString::fromStdString(title),
            racine.empty() ? QStringLiteral("/") : QString::fromStdString(racine));
        if (!dossier.isEmpty())
            choisi = dossier.toStdString();
    }
    if (!choisi)
        return false;
    result = *choisi;
    return true;
}

bool SelectFolder(QWidget* control, const std::string& title, std::string& result,
                  const char* root) {
    // The dialog is owned by the top-level window containing the control, not by the control
    // itself.
    return BrowseForFolder(control != nullptr ? control->window() : nullptr, title, result, root);
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> mots;
    std::string mot;
    bool dansMot = false, guillemets = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if ((c == ' ' || c == '\t') && !guillemets) {
            if (dansMot)
                mots.push_back(mot);
            mot.clear();
            dansMot = false;
            ++i;
            continue;
        }
        // Set before the character is examined, so a pair of quotes with nothing between them
        // still yields an empty word, whereas a run of blanks yields none.
        dansMot = true;
        if (c == '\\') {
            // 2n backslashes before a quote give n and the quote groups;
            // 2n+1 give n and a plain quote; others stay as they are.
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            // With an even count the quote is not consumed: the next pass reads it and toggles the
            // grouping. With an odd count it is consumed here as text. So a\\"b c" gives the
            // single word a\b c, while a\"b gives a"b.
            if (i < line.size() && line[i] == '"') {
                mot.append(n / 2, '\\');
                if (n % 2 == 1) {
                    mot += '"';
                    ++i;
                }
            } else {
                mot.append(n, '\\');
            }
            continue;
        }
        if (c == '"')
            guillemets = !guillemets;
        else
            mot += c;
        ++i;
    }
    // The last word has no blank after it to push it. A quote left open simply runs to the end of
    // the line.
    if (dansMot)
        mots.push_back(mot);
    return mots;
}

namespace {

// One word of the Exec value: quoted when it holds a reserved character,
// with the four characters that stay special inside quotes escaped.
std::string MotExec(const std::string& mot) {
    static const std::string reserves = " \t\n\"'\\><~|&;$*?#()`";
    std::string sortie;
    // An empty word must be quoted or it would vanish from the command. The percent sign is
    // doubled whether or not the word is quoted: 50% becomes 50%%.
    const bool citer = mot.empty() || mot.find_first_of(reserves) != std::string::npos ||
                       mot.find('=') != std::string::npos;
    if (citer)
        sortie += '"';
    for (const char c : mot) {
        if (citer && (c == '"' || c == '`' || c == '$' || c == '\\'))
            sortie += '\\';
        if (c == '%')
            sortie += '%'; // a field code otherwise
        sortie += c;
    }
    if (citer)
        sortie += '"';
    return sortie;
}

// A value of type string: backslash, line ends and tabs escaped.
std::string Valeur(const std::string& texte) {
    std::string sortie;
    for (const char c : texte) {
        switch (c) {
        case '\\':
            sortie += "\\\\";
            break;
        case '\n':
            sortie += "\\n";
            break;
        case '\r':
            sortie += "\\r";
            break;
        case '\t':
            sortie += "\\t";
            break;
        default:
            sortie += c;
        }
    }
    return sortie;
}

std::string NomDeFichier(const std::string& chemin) {
    const size_t barre = chemin.rfind('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// A file of the desktop, replaced whole, readable by every user.
bool EcrireFichier(const std::string& chemin, const std::string& texte) {
    TRemplacement fichier(chemin);
    return fichier.Commencer(ModeCopie(0644)) && fichier.Ecrire(texte.data(), texte.size()) &&
           fichier.Terminer();
}

// Works character by character, so the ampersand of an entity just added is never escaped again.
std::string Xml(const std::string& texte) {
    std::string sortie;
    for (const char c : texte) {
        switch (c) {
        case '&':
            sortie += "&amp;";
            break;
        case '<':
            sortie += "&lt;";
            break;
        case '>':
            sortie += "&gt;";
            break;
        case '"':
            sortie += "&quot;";
            break;
        default:
            sortie += c;
        }
    }
    return sortie;
}

} // namespace

// Two layers of escaping, in this order: each word is quoted first, then the whole line is escaped
// as a string value, because a reader undoes them in reverse. A backslash inside a word therefore
// ends up as four. Null and empty arguments both add no words.
std::string ExecLine(const std::string& target, const char* arguments) {
    std::string ligne = MotExec(target);
    if (arguments != nullptr)
        for (const std::string& mot : SplitCommandLine(arguments))
            ligne += ' ' + MotExec(mot);
    return Valeur(ligne);
}

bool CreateShortcut(const std::string& folder, const std::string& target, const std::string& link,
                    const std::string& description, const char* arguments,
                    const std::string& icon) {
    if (folder.size() > LongueurMax || target.size() > LongueurMax || link.size() > LongueurMax ||
        icon.size() > LongueurMax)
        return false;
    // The shown name comes from the link: "/m/Foo.desktop" gives "Foo". A link named just
    // ".desktop" leaves nothing, and the target's file name is used.
    std::string nom = NomDeFichier(link);
    const std::string extension = ".desktop";
    if (nom.size() >= extension.size() &&
        nom.compare(nom.size() - extension.size(), extension.size(), extension) == 0)
        nom.resize(nom.size() - extension.size());
    // The format needs a name: a shortcut named by nothing shows its target's.
    if (nom.empty())
        nom = NomDeFichier(target);
    // Path takes the string escaping alone, without the quoting of Exec, since it is a single
    // value and not a command line.
    std::string entree = "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=" +
                         Valeur(nom) + "\nExec=" + ExecLine(target, arguments) +
                         "\nPath=" + Valeur(folder) + "\nComment=" + Valeur(description) + "\n";
    if (!icon.empty())
        entree += "Icon=" + Valeur(icon) + "\n";
    // Where the desktops file a dial-up counter.
    entree += "Categories=Network;Dialup;\n";
    return EcrireFichier(link, entree);
}

bool CreateMenuDirectory(const std::string& file, const std::string& name,
                         const std::string& icon) {
    if (file.size() > LongueurMax)
        return false;
    std::string texte = "[Desktop Entry]\nType=Directory\nName=" + Valeur(name) + "\n";
    if (!icon.empty())
        texte += "Icon=" + Valeur(icon) + "\n";
    return EcrireFichier(file, texte);
}

// The outer menu bears the name of the applications menu so that merging joins the two, and the
// inner one is the submenu added to it. Each entry must be a full identifier, with the prefix from
// DesktopIdPrefix where the file lies in a subfolder: "A-Foo.desktop" for "A/Foo.desktop".
bool CreateMergedMenu(const std::string& file, const std::string& name,
                      const std::string& directory, const std::string& appDir,
                      const std::vector<std::string>& entries) {
    if (file.size() > LongueurMax)
        return false;
    // The public identifier is what menu readers go by; the DTD itself lies
    // at the address after it.
    std::string texte = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                        " \"https://specifications.freedesktop.org/menu/menu-1.0.dtd\">\n"
                        "<Menu>\n"
                        "  <Name>Applications</Name>\n"
                        "  <Menu>\n"
                        "    <Name>" +
                        Xml(name) + "</Name>\n    <Directory>" + Xml(directory) + "</Directory>\n";
    // Needed only for entries kept elsewhere; those under the programs menu are already found
    // through the desktop's own folders.
    if (!appDir.empty())
        texte += "    <AppDir>" + Xml(appDir) + "</AppDir>\n";
    texte += "    <Include>\n";
    for (const std::string& entree : entries)
        texte += "      <Filename>" + Xml(entree) + "</Filename>\n";
    texte += "    </Include>\n  </Menu>\n</Menu>\n";
    return EcrireFichier(file, texte);
}
