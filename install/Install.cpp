/*
 * Installs the program from one dialog and removes it again, driven by a binary list read from
 * install.ini in the current folder. The list is a stream read once, front to back, in four
 * sections: welcome text, files, menu shortcuts, startup shortcuts. The constructor takes the text
 * when installing, Installer takes the rest, and Desinstaller skips two sections to reach the
 * shortcuts. ModeInstallation sets EnInstallation before the window is built; "-uninstall" first
 * moves the work to a temporary copy, which restarts as "-uninstall2". Progress and errors go to
 * Console, tied to the dialog's memo while the dialog lives.
 */
#include "install/Install.h"

#include "core/Console.h"
#include "install/Remplacement.h"
#include "install/ShellFolders.h"
#include "platform/Help.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "ui/Application.h"
#include "ui/Echelle.h"
#include "ui/Jpeg.h"
#include "ui/MemoLignes.h"
#include "ui/Version.h"
#include "ui_Install.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTextCursor>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

// Must be set before the window is created: the constructor reads it to choose its texts, and the
// button reads it to choose the sequence.
bool EnInstallation = true;
// The stream position is the sole record of which section comes next, so whoever reads a section
// must consume it to its end before the next one is read.
std::FILE* FichierInstall = nullptr;
TFormInstall* FormInstall = nullptr;

namespace {

// Composed paths and folder texts hold at most 299 characters.
constexpr size_t LongueurMax = 299;
// Copy block size. CopierFichier takes a block shorter than this as the end of the file.
constexpr size_t TailleTampon = 32768;

// The product name is appended directly, with no backslash between: product "Abc" gives the key
// "...\Uninstall\VelmorAbc".
const char* const CleUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor";

// Left empty, these two hooks mean the real process replacement and a real message box.
RemplacementProcessus g_remplacer;
BoiteErreur g_boite;

// A path of 300 characters or more is refused whole, with its line.
bool TropLong(const std::string& chemin) {
    // The length is in bytes: 299 pass, 300 are refused, and an accented letter in UTF-8 counts
    // for two.
    if (chemin.size() <= LongueurMax)
        return false;
    Console.Printf("chemin trop long, refusé : %s\n", chemin.c_str());
    return true;
}

// "/a/b" gives "b" and "b" gives "b", but "/a/b/" gives an empty name, so callers strip trailing
// slashes where they may occur.
std::string NomDeFichier(const std::string& chemin) {
    const size_t barre = chemin.rfind('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// A name of the list stays inside the folder it is put under: relative,
// without a ".." component (nor a NUL that would cut it short).
bool NomRelatifSur(const std::string& nom) {
    // CopierFichiers skips empty names before asking. For a shortcut, an empty target stands for
    // the installation folder itself.
    if (nom.empty())
        return true;
    if (nom[0] == '/' || nom.find('\0') != std::string::npos)
        return false;
    // Compares whole components: "a/../b" is refused while "a..b" passes. After a trailing slash,
    // as in "a/", the last component is empty, which compare accepts at the very end of the
    // string.
    size_t debut = 0;
    for (;;) {
        const size_t barre = nom.find('/', debut);
        if (nom.compare(debut, barre == std::string::npos ? std::string::npos : barre - debut,
                        "..") == 0)
            return false;
        if (barre == std::string::npos)
            return true;
        debut = barre + 1;
    }
}

// The result is false in every case, so a caller can report the name and record the failure in one
// statement.
bool Refuser(const std::string& nom) {
    Console.Printf("nom refusé : %s\n", nom.c_str());
    return false;
}

// Deletes one file of ours, with its line.
void Detruire(const std::string& fichier) {
    // A link is removed itself, not what it points to. A failure is only reported, so the caller's
    // sequence goes on.
    if (unlink(fichier.c_str()) == 0)
        Console.Printf("- %s\n", fichier.c_str());
    else
        Console.Printf("impossible de détruire %s\n", fichier.c_str());
}

// A program's picture, its icon in the menus, lies beside it.
std::string Image(const std::string& programme) {
    // The suffix is added, not swapped: "prog.bin" gives "prog.bin.png".
    return programme + ".png";
}

// The menu's own files, named after the product: the ".directory" of the
// submenu and the ".menu" merged into the applications menu.
struct FichiersMenu {
    std::string directory, menu;
};

// Installing and uninstalling both build the paths here, so removal finds what was created without
// any record of it. For product "Abc" the names are "velmor-Abc.directory" and "velmor-Abc.menu".
FichiersMenu FichiersDuMenu(const std::string& produit) {
    FichiersMenu fichiers;
    GetMenuDirectoriesFolder(fichiers.directory);
    GetMergedMenusFolder(fichiers.menu);
    fichiers.directory += "/velmor-" + produit + ".directory";
    fichiers.menu += "/velmor-" + produit + ".menu";
    return fichiers;
}

// The submenu of the menu folder as the desktops build it: its
// ".directory" and the merged ".menu" that names the entries made there.
bool CreerFichiersMenu(const std::string& produit, const std::string& menu,
                       const std::string& repertoire, const std::vector<std::string>& entrees) {
    const FichiersMenu fichiers = FichiersDuMenu(produit);
    // The two files lie in different folders, and either may not exist yet.
    CreerRepertoire(FolderOfPath(fichiers.directory));
    CreerRepertoire(FolderOfPath(fichiers.menu));
    // "/m/Abc//" becomes "/m/Abc"; with the slashes left, NomDeFichier would return an empty
    // submenu name. A lone "/" is kept.
    std::string dossier = menu;
    while (dossier.size() > 1 && dossier.back() == '/')
        dossier.pop_back();
    const std::string nom = NomDeFichier(dossier);
    // Outside the programs menu the entries are read from their folder.
    const std::optional<std::string> prefixe = DesktopIdPrefix(dossier);
    // With a prefix "p-", the entry "a.desktop" is listed as "p-a.desktop". With none, the bare
    // names are listed and the folder is handed to CreateMergedMenu below.
    std::vector<std::string> identifiants;
    for (const std::string& entree : entrees)
        identifiants.push_back(prefixe.value_or("") + entree);
    // A failure of the first file does not stop the second from being tried; either one makes the
    // result false.
    bool resultat = true;
    if (!CreateMenuDirectory(fichiers.directory, nom,
                             Image(repertoire + "/" + NomDeFichier(ProgramFile())))) {
        Console.Printf("impossible de créer le raccourcis %s\n", fichiers.directory.c_str());
        resultat = false;
    }
    if (!CreateMergedMenu(fichiers.menu, nom, NomDeFichier(fichiers.directory),
                          prefixe ? std::string() : dossier, identifiants)) {
        Console.Printf("impossible de créer le raccourcis %s\n", fichiers.menu.c_str());
        resultat = false;
    }
    return resultat;
}

} // namespace

// -- The installation list.

int LireCompte(std::FILE* liste) {
    // The count is four bytes, lowest first, whatever the machine's own order: 03 01 00 00 is 3 +
    // 256 = 259. A missing list, a short read or a negative value such as FF FF FF FF gives 0, an
    // empty section.
    unsigned char octets[4];
    if (liste == nullptr || std::fread(octets, 1, 4, liste) != 4)
        return 0;
    // Each byte is widened to unsigned before its shift, since a high byte moved up by 24 bits
    // would not fit a signed int.
    const uint32_t valeur = uint32_t(octets[0]) | uint32_t(octets[1]) << 8 |
                            uint32_t(octets[2]) << 16 | uint32_t(octets[3]) << 24;
    const auto compte = static_cast<int32_t>(valeur);
    return compte > 0 ? compte : 0;
}

// Returns false only when nothing could be read, so that an empty line in the list is told apart
// from the end of the file.
bool LireLigne(std::FILE* liste, std::string& ligne) {
    ligne.clear();
    if (liste == nullptr)
        return false;
    // Up to a line feed or 299 characters; the last one taken is dropped.
    while (ligne.size() < LongueurMax) {
        const int c = std::getc(liste);
        if (c == EOF)
            break;
        ligne += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    // At this point "\n" alone has size 1 and yields an empty line with true; size 0 means the
    // file had already ended.
    if (ligne.empty())
        return false;
    ligne.pop_back();
    return true;
}

// "Nom=prog -a b" gives the name "Nom", the target "prog" and the arguments "-a b". The first '='
// ends the name and the first space after it ends the target, so a name may hold spaces but a
// target may not.
bool DecouperRaccourci(const std::string& ligne, LigneRaccourci& raccourci) {
    const size_t egal = ligne.find('=');
    if (ligne.empty() || egal == std::string::npos)
        return false;
    raccourci.nom = ligne.substr(0, egal);
    const size_t blanc = ligne.find(' ', egal + 1);
    raccourci.cible =
        ligne.substr(egal + 1, blanc == std::string::npos ? std::string::npos : blanc - egal - 1);
    // An absent argument is an empty optional, not an empty string: CreerRaccourcis turns it into
    // a null pointer for CreateShortcut.
    raccourci.arguments.reset();
    if (blanc != std::string::npos) {
        // A run of spaces counts as one separator, and spaces with nothing after them leave the
        // arguments absent.
        const size_t debut = ligne.find_first_not_of(' ', blanc);
        if (debut != std::string::npos)
            raccourci.arguments = ligne.substr(debut);
    }
    return true;
}

void LireTexte(TStrings* memo, std::FILE* liste) {
    const int compte = LireCompte(liste);
    // Cleared even when the count is 0, so old text does not survive a missing or empty section.
    memo->Clear();
    std::string ligne;
    // Past the end every read yields nothing: the missing lines count.
    for (int i = 0; i < compte && LireLigne(liste, ligne); ++i)
        memo->Add(ligne);
}

// The lines vary in length and the list stores no offsets, so a section can be passed over only by
// reading it.
void SauterSection(std::FILE* liste) {
    const int compte = LireCompte(liste);
    std::string ligne;
    for (int i = 0; i < compte && LireLigne(liste, ligne); ++i) {
    }
}

// Each name serves twice: as the source, relative to the current folder, and as the destination
// under the given folder. The first failure ends the loop with the stream inside the section, so
// after false nothing more may be read from the list.
bool CopierFichiers(const std::string& dossier, std::FILE* liste) {
    const int compte = LireCompte(liste);
    bool resultat = true;
    std::string nom;
    for (int i = 0; i < compte && resultat; ++i) {
        // A list cut short is not an error here: what it did name has been copied.
        if (!LireLigne(liste, nom))
            break;
        if (nom.empty())
            continue;
        if (!NomRelatifSur(nom)) {
            resultat = Refuser(nom);
            break;
        }
        Console.Printf("Copie %s ", nom.c_str());
        resultat = CopierFichier(nom, dossier + "/" + nom);
        // Ends the line begun by "Copie". On failure CopierFichier has already printed its own
        // reason between the two.
        Console.Printf(resultat ? "ok\n" : "erreur, protection ou programme actif?\n");
    }
    return resultat;
}

// On success or failure the whole section is consumed, so the next call can start on its own
// count. A failure stops the creation of further shortcuts.
bool CreerRaccourcis(const std::string& dossierRaccourcis, const std::string& dossierInstallation,
                     std::FILE* liste, std::vector<std::string>* crees) {
    const int compte = LireCompte(liste);
    bool resultat = true;
    std::string ligne;
    // Declared outside the loop because the loop at the end continues from it. With 5 lines and a
    // failure on the third, i is 3 there and two lines are left to read.
    int i = 0;
    for (; i < compte && resultat; ++i) {
        // The file has ended, so there is no rest of the section to read past.
        if (!LireLigne(liste, ligne))
            return resultat;
        LigneRaccourci r;
        // A line without '=' creates nothing but still counts as one of the section's lines.
        if (!DecouperRaccourci(ligne, r))
            continue;
        // The name becomes a single file name, so no slash is allowed at all; the target may lie
        // in a subfolder and is checked by component. A NUL would cut the path short once passed
        // as a C string.
        if (r.nom.find('/') != std::string::npos || r.nom.find('\0') != std::string::npos) {
            resultat = Refuser(r.nom);
        } else if (!NomRelatifSur(r.cible)) {
            resultat = Refuser(r.cible);
        } else {
            const std::string fichier = dossierRaccourcis + "/" + r.nom + ".desktop";
            const std::string cible = dossierInstallation + "/" + r.cible;
            if (TropLong(fichier) || TropLong(cible) || TropLong(dossierInstallation))
                resultat = false;
            else if (!CreateShortcut(dossierInstallation, cible, fichier, "Velmor",
                                     r.arguments ? r.arguments->c_str() : nullptr, Image(cible))) {
                Console.Printf("impossible de créer le raccourcis %s\n", fichier.c_str());
                resultat = false;
            } else if (crees != nullptr) {
                // Bare names such as "Nom.desktop", in list order and only for shortcuts really
                // made; CreerFichiersMenu lists them in the merged menu.
                crees->push_back(NomDeFichier(fichier));
            }
        }
    }
    // The rest of the section is read, so that the next one starts at its
    // own count.
    for (; i < compte && LireLigne(liste, ligne); ++i) {
    }
    return resultat;
}

// Applies the same name rules as CreerRaccourcis, but a refused or overlong name is skipped rather
// than ending the loop. The section is thus read to its end and the following one can be used.
void SupprimerRaccourcis(std::FILE* liste, const std::string& dossierRaccourcis) {
    const int compte = LireCompte(liste);
    std::string ligne;
    for (int i = 0; i < compte && LireLigne(liste, ligne); ++i) {
        LigneRaccourci r;
        if (!DecouperRaccourci(ligne, r))
            continue;
        if (r.nom.find('/') != std::string::npos || r.nom.find('\0') != std::string::npos) {
            Refuser(r.nom);
            continue;
        }
        const std::string fichier = dossierRaccourcis + "/" + r.nom + ".desktop";
        if (TropLong(fichier))
            continue;
        Detruire(fichier);
    }
}

// -- The file operations.

void CreerRepertoire(const std::string& chemin) {
    // "/a/b" is tried as "/a", then "/a/b"; the empty part before the first slash is skipped. A
    // failed mkdir is passed over in silence because it is the normal case for a parent that
    // exists; a folder truly missing shows up when a file is created in it.
    if (TropLong(chemin))
        return;
    size_t position = 0;
    for (;;) {
        const size_t barre = chemin.find('/', position);
        const std::string partie = chemin.substr(0, barre);
        if (!partie.empty() && mkdir(partie.c_str(), 0777) == 0)
            Console.Printf("Repertoire %s créé\n", partie.c_str());
        if (barre == std::string::npos)
            return;
        position = barre + 1;
    }
}

namespace {

// Reads until the buffer is full or the file ends; -1 on an error.
ssize_t LireBloc(int fd, char* tampon, size_t taille) {
    size_t lu = 0;
    while (lu < taille) {
        const ssize_t n = read(fd, tampon + lu, taille - lu);
        // A signal interrupted the read before any data came; this is no error and the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        lu += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(lu);
}

// Closes the descriptor on every return path of its scope, and leaves a failed open (-1) alone.
// Copying one would close the same descriptor twice.
struct Descripteur {
    int fd;
    ~Descripteur() {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

// False means that a line explaining the failure has been printed. The source must be a regular
// file.
bool CopierFichier(const std::string& source, const std::string& destination) {
    if (TropLong(source) || TropLong(destination))
        return false;
    // Without nothrow, a lack of memory would throw past the callers, which expect false and a
    // line in the console.
    std::unique_ptr<char[]> tampon(new (std::nothrow) char[TailleTampon]);
    if (!tampon) {
        Console.Printf("erreur reservation buffer\n");
        return false;
    }
    // Not blocking: a FIFO given as the source cannot hang the copy.
    Descripteur entree{open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    // The type is asked of the open descriptor, not of the path, so the file checked is the very
    // file that is read.
    struct stat st {};
    if (entree.fd < 0 || fstat(entree.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Console.Printf("impossible d'ouvrir %s en lecture\n", source.c_str());
        return false;
    }
    // The calls must run in this order: Commencer, Ecrire for each block, Terminer. The copy
    // counts as made only once Terminer succeeds; the error paths return without calling it.
    TRemplacement sortie(destination);
    if (!sortie.Commencer(ModeCopie(st.st_mode))) {
        Console.Printf("impossible d'ouvrir %s en ecriture\n", destination.c_str());
        return false;
    }
    for (;;) {
        // A file of 40000 bytes comes as blocks of 32768 and 7232, and the short one ends the
        // loop. One of exactly 32768 bytes needs a second read, which returns 0 and writes
        // nothing. An empty file goes straight to Terminer.
        const ssize_t lu = LireBloc(entree.fd, tampon.get(), TailleTampon);
        if (lu < 0) {
            Console.Printf("erreur lecture %s\n", source.c_str());
            return false;
        }
        if (lu > 0 && !sortie.Ecrire(tampon.get(), static_cast<size_t>(lu))) {
            Console.Printf("erreur écriture %s\n", destination.c_str());
            return false;
        }
        if (static_cast<size_t>(lu) < TailleTampon)
            break;
    }
    if (!sortie.Terminer()) {
        Console.Printf("erreur écriture %s\n", destination.c_str());
        return false;
    }
    return true;
}

// True only if the folder itself is gone at the end. One subfolder or hidden file is enough for
// false, since both are kept and rmdir removes only an empty folder.
bool ViderRepertoire(const std::string& dossier) {
    if (TropLong(dossier))
        return false;
    // The folder itself is never reached through a link.
    const int fd = open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns the descriptor and closedir closes it; on failure it still
    // belongs to this method, hence the explicit close.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return false;
    }
    // The names are gathered first and deleted afterwards, because deleting while readdir walks
    // the folder can change what it returns.
    std::vector<std::string> noms;
    while (const dirent* e = readdir(d)) {
        // Hidden files stay, as do folders; a link goes as a link.
        if (e->d_name[0] == '.')
            continue;
        struct stat st {};
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        noms.emplace_back(e->d_name);
    }
    for (const std::string& nom : noms) {
        const std::string chemin = dossier + "/" + nom;
        if (TropLong(chemin))
            continue;
        // Deletes relative to the open folder, so the files go from the folder that was listed
        // even if its path now leads elsewhere. The full path serves for the length check and the
        // console line.
        if (unlinkat(fd, nom.c_str(), 0) == 0)
            Console.Printf("- %s\n", chemin.c_str());
        else
            Console.Printf("impossible de détruire %s\n", chemin.c_str());
    }
    closedir(d);
    return rmdir(dossier.c_str()) == 0;
}

namespace {

// Resolves links and ".." to one absolute path. An empty result means the path could not be
// resolved; DossierInstallationSur refuses it.
std::string Canonique(const std::string& chemin) {
    char resolu[PATH_MAX];
    if (realpath(chemin.c_str(), resolu) == nullptr)
        return std::string();
    return resolu;
}

// The root, the homes and the folders of the system are never emptied.
bool DossierProtege(const std::string& canonique) {
    // Only exact matches count: "/opt" is protected, "/opt/Abc" is not. As the argument is already
    // canonical, a link to "/home" or a path like "/usr/../home" is caught too.
    static const char* const systeme[] = {
        "/",         "/bin",       "/boot",      "/dev",           "/etc",
        "/home",     "/lib",       "/lib32",     "/lib64",         "/media",
        "/mnt",      "/opt",       "/proc",      "/root",          "/run",
        "/sbin",     "/srv",       "/sys",       "/tmp",           "/usr",
        "/usr/bin",  "/usr/lib",   "/usr/local", "/usr/local/bin", "/usr/local/share",
        "/usr/sbin", "/usr/share", "/var",       "/var/tmp",
    };
    for (const char* s : systeme)
        if (canonique == s)
            return true;
    // HOME is checked apart from the user database because it may name a folder that no account
    // lists.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/' && Canonique(home) == canonique)
        return true;
    // The walk goes to the end instead of returning at a match, so endpwent runs in both cases. A
    // home that cannot be resolved gives an empty string, which never equals the canonical path
    // given here.
    bool maison = false;
    setpwent();
    while (const passwd* pw = getpwent())
        if (pw->pw_dir != nullptr && pw->pw_dir[0] == '/' && Canonique(pw->pw_dir) == canonique)
            maison = true;
    endpwent();
    return maison;
}

} // namespace

// Decides whether a folder may be emptied. It must be an absolute, real directory, not a protected
// one, and must hold this very product. On false, raison completes the console line written by
// Desinstaller; on true it is left untouched.
bool DossierInstallationSur(const std::string& dossier, std::string& raison) {
    struct stat st {};
    // The tests run in this order so that the first character is read only from a non-empty
    // string. lstat makes a link to a directory fail, in line with ViderRepertoire, which does not
    // open one.
    if (dossier.empty() || dossier[0] != '/' || lstat(dossier.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        raison = "ce n'est pas un répertoire";
        return false;
    }
    const std::string canonique = Canonique(dossier);
    if (canonique.empty() || DossierProtege(canonique)) {
        raison = "répertoire du système ou de l'utilisateur";
        return false;
    }
    // The proof is a regular file with the running program's own name whose version data carries
    // the same product name. A file of that name alone is not enough.
    const TVersion moi;
    const std::string nom = NomDeFichier(ProgramFile());
    const std::string programme = dossier + "/" + nom;
    bool produit = false;
    if (!nom.empty() && lstat(programme.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        TVersion installe;
        installe.Load(programme);
        // Donnees is tested first: without loaded version data there is no product name to
        // compare.
        produit =
            installe.Donnees != nullptr && std::strcmp(installe.ProductName, moi.ProductName) == 0;
    }
    if (!produit) {
        raison = "il ne contient pas le programme " + nom + " de " + moi.ProductName;
        return false;
    }
    return true;
}

// -- The command-line modes.

std::string DossierTemporaire() {
    // The first variable with a value wins, in this order; one that is set but empty counts as
    // unset.
    for (const char* nom : {"TMPDIR", "TEMP", "TMP"}) {
        const char* valeur = std::getenv(nom);
        if (valeur != nullptr && valeur[0] != 0)
            return valeur;
    }
    return "/tmp";
}

// Passing an empty function brings back ReplaceProcess.
void SetRemplacementProcessus(RemplacementProcessus remplacer) {
    g_remplacer = std::move(remplacer);
}

void SetBoiteErreurInstallation(BoiteErreur boite) {
    g_boite = std::move(boite);
}

namespace {

void Boite(const std::string& titre, const std::string& texte) {
    if (g_boite) {
        g_boite(titre, texte);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(titre),
                    QString::fromStdString(texte), QMessageBox::Ok);
    // exec below blocks until the user closes the box, so the box can live on the stack.
    box.setObjectName(QStringLiteral("BoiteErreurInstallation"));
    box.exec();
}

// Closing the window ends the application, through the fermee signal.
void OuvrirFenetre() {
    CreerFenetre(FormInstall);
    QObject::connect(FormInstall, &TFormInstall::fermee, qApp, &QCoreApplication::quit);
    FormInstall->show();
}

// Copies the program and its list to a temporary folder and restarts from there, so that the
// installation folder, which holds both, can be emptied while the uninstaller still reads the
// list.
void PreDesinstaller() {
    const std::string programme = ProgramFile();
    const std::string nom = NomDeFichier(programme);
    // A private folder: fixed names in a folder that every user writes
    // could be taken by a link or a program of another user.
    std::string modele = DossierTemporaire();
    while (modele.size() > 1 && modele.back() == '/')
        modele.pop_back();
    modele += "/tavelo-XXXXXX";
    // mkdtemp writes the chosen characters over the six X, so it needs a writable buffer with its
    // final NUL.
    std::vector<char> tampon(modele.begin(), modele.end());
    tampon.push_back('\0');
    // The length is tested first, so no folder is created for a path that is too long. In that
    // case the buffer keeps the template, and the error box shows it.
    const bool prive = modele.size() <= LongueurMax && mkdtemp(tampon.data()) != nullptr;
    const std::string dossier = tampon.data();
    // The copy keeps the program's name: DossierInstallationSur later looks in the installation
    // folder for a file named like the running program.
    const std::string copie = dossier + "/" + nom;
    bool ok = prive;
    if (prive) {
        const bool liste =
            CopierFichier(FolderOfPath(programme) + "/install.ini", dossier + "/install.ini");
        // The program is copied also when the list was not.
        ok = CopierFichier(programme, copie) && liste;
    }
    if (!ok) {
        Boite("Erreur Pré-desinstallation",
              "Impossible de copier " + programme + "\n vers " + copie + "\n");
        return;
    }
    // The window opens "install.ini" by its bare name, so the new process must start in the folder
    // that holds the copied list.
    if (chdir(dossier.c_str()) == 0) {
        // The first element is the program's own name by convention; "-uninstall2" then arrives as
        // the first real argument.
        const std::vector<std::string> arguments = {copie, "-uninstall2"};
        if (g_remplacer ? g_remplacer(copie, arguments) : ReplaceProcess(copie, arguments))
            return;
    }
    Boite("Erreur Pré-desinstallation",
          "Impossible de lancer la copie " + copie + "\n" + std::strerror(errno) + "\n");
}

} // namespace

// True means that a mode was recognised, even if it ended in an error box; false means that the
// arguments name none. Only the first argument is looked at.
bool ModeInstallation(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    const std::string& mode = arguments[0];
    if (mode == "-install") {
        EnInstallation = true;
        OuvrirFenetre();
        return true;
    }
    if (mode == "-uninstall") {
        PreDesinstaller();
        return true;
    }
    if (mode == "-uninstall2") {
        EnInstallation = false;
        OuvrirFenetre();
        return true;
    }
    return false;
}

bool ModeInstallation() {
    std::vector<std::string> arguments;
    const QStringList liste = QCoreApplication::arguments();
    // Starts at 1 because element 0 is the program itself.
    for (qsizetype i = 1; i < liste.size(); ++i)
        arguments.push_back(liste[i].toStdString());
    return ModeInstallation(arguments);
}

// -- The window.

TFormInstall::TFormInstall(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormInstall>()) {
    ui_->setupUi(this);
    // These members are shortcuts to widgets owned by the dialog through Qt's parent tree; they
    // are not to be deleted.
    ButtonInstaller = ui_->ButtonInstaller;
    ProgramIcon = ui_->ProgramIcon;
    Copyright = ui_->Copyright;
    Societe = ui_->Societe;
    ProductName = ui_->ProductName;
    ButtonCancel = ui_->ButtonCancel;
    MemoTexte = ui_->MemoTexte;
    Version = ui_->Version;
    TradeMark = ui_->TradeMark;
    Description = ui_->Description;
    GroupBox1 = ui_->GroupBox1;
    LabelRepertoire = ui_->LabelRepertoire;
    Repertoire = ui_->Repertoire;
    Label1 = ui_->Label1;
    Menu = ui_->Menu;
    ButtonParcourirRepertoire = ui_->ButtonParcourirRepertoire;
    ButtonParcourirMenu = ui_->ButtonParcourirMenu;
    Label2 = ui_->Label2;

    ProgramIcon->setPixmap(QPixmap::fromImage(ImageProgramme()));
    MemoTexte->setFont(PoliceSansSerif(13));
    // The system's active-border colour, until the outcome shows.
    Colorer(212, 208, 200);
    QPalette lecture = Repertoire->palette();
    lecture.setColor(QPalette::Base, lecture.color(QPalette::Button));
    Repertoire->setPalette(lecture);
    MettreALEchelle(this);
    // A label has no click signal; its mouse events come through eventFilter instead.
    Label2->installEventFilter(this);
    connect(ButtonInstaller, &QPushButton::clicked, this, &TFormInstall::ButtonInstallerClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormInstall::ButtonCancelClick);
    connect(ButtonParcourirRepertoire, &QPushButton::clicked, this,
            &TFormInstall::ButtonParcourirRepertoireClick);
    connect(ButtonParcourirMenu, &QPushButton::clicked, this,
            &TFormInstall::ButtonParcourirMenuClick);
    // On a screen of 1920 by 1080 at the origin, a window of 600 by 400 goes to (959 - 299, 539 -
    // 199) = (660, 340).
    if (QScreen* ecran = QGuiApplication::primaryScreen())
        move(ecran->availableGeometry().center() - rect().center());

    // From here on console lines appear in the window, so this must come before the first Printf
    // below.
    memoLines_ = std::make_unique<TMemoLignes>(MemoTexte);
    Console.SetMemo(memoLines_.get());

    // Must exist before Produit is called, which reads the product name from it.
    InfosVersion = new TVersion();
    const auto poser = [](QLabel* label, const char* texte) {
        label->setText(QString::fromUtf8(texte));
        label->adjustSize();
    };
    poser(Version, (std::string("Version=") + InfosVersion->FileVersion).c_str());
    poser(ProductName, InfosVersion->ProductName);
    Description->setText(QString::fromUtf8(InfosVersion->FileDescription));
    poser(Societe, InfosVersion->CompanyName);
    poser(Copyright, InfosVersion->LegalCopyright);
    poser(TradeMark, InfosVersion->LegalTrademarks);

    const std::string produit = Produit();
    // Each flag says whether its value may be used; the strings alone do not, since a value that
    // was refused may still have been stored.
    bool programLu = false, menuLu = false, versionLue = false;
    // An installation for all users that this user reads but cannot remove.
    bool pourTous = false;
    std::string version;
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_LOCAL_MACHINE);
        const std::string cle = "\\Software\\Velmor\\" + produit;
        pourTous = registre.KeyReadOnly(cle);
        // Installing, this user makes an installation of the user's own.
        if (!(pourTous && EnInstallation) && registre.OpenKeyReadOnly(cle)) {
            // Of another kind or too long for its 300 bytes: missing.
            const auto lire = [&registre](const char* nom, std::string& valeur) {
                // Caught for each value, so that one unreadable value does not make the others
                // count as missing.
                try {
                    if (!registre.ValueExists(nom))
                        return false;
                    valeur = registre.ReadString(nom);
                    return valeur.size() <= LongueurMax;
                } catch (const std::exception&) {
                    return false;
                }
            };
            std::string program, menu;
            programLu = lire("Program", program);
            if (programLu)
                Repertoire->setText(QString::fromStdString(program));
            menuLu = lire("Menu", menu);
            if (programLu && menuLu)
                Menu->setText(QString::fromStdString(menu));
            versionLue = lire("Version", version);
            registre.CloseKey();
        }
    } catch (const std::exception&) {
        // After a registry error nothing read so far is relied on, and the default folders below
        // apply.
        programLu = menuLu = versionLue = pourTous = false;
    }
    // The two paths are taken together or not at all: if only one was read, the defaults replace
    // both.
    if (!programLu || !menuLu) {
        std::string dossier;
        GetProgramFilesFolder(dossier);
        Repertoire->setText(QString::fromStdString(dossier + "/" + produit));
        GetProgramsMenuFolder(dossier);
        Menu->setText(QString::fromStdString(dossier + "/" + produit));
    }

    // A stream left open is closed and the list reopened, so that reading starts at the first
    // section.
    if (FichierInstall != nullptr)
        std::fclose(FichierInstall);
    FichierInstall = std::fopen("install.ini", "rbe");

    if (EnInstallation) {
        if (FichierInstall != nullptr) {
            // Takes the first section and leaves the stream at the file list, where Installer goes
            // on. The uninstall branches read nothing here, which is why Desinstaller has to skip
            // the text as well.
            LireTexte(memoLines_.get(), FichierInstall);
            MemoTexte->moveCursor(QTextCursor::End);
            if (versionLue)
                Console.Printf("Mise à jour depuis la version %s, ", version.c_str());
            else
                Console.Printf("En cas de mise à jour, ");
            Console.Printf("Veillez à ce que %s soit arrêté.\n", produit.c_str());
        } else {
            Console.Printf("Fichier d'installation introuvable\n");
        }
    } else if (pourTous) {
        // Its files, entries and keys are root's: nothing is tried.
        setWindowTitle(QStringLiteral("Desinstallation"));
        Console.Printf("%s est installé pour tous les utilisateurs dans %s :\n", produit.c_str(),
                       Repertoire->text().toStdString().c_str());
        Console.Printf("seul root peut le désinstaller.\n");
        Colorer(255, 0, 0);
        Menu->setReadOnly(true);
        // The text is also the state: ButtonInstallerClick closes the window when it reads
        // "Quitter", so Desinstaller cannot be started here.
        ButtonInstaller->setText(QStringLiteral("Quitter"));
        ButtonParcourirRepertoire->hide();
        ButtonParcourirMenu->hide();
    } else {
        setWindowTitle(QStringLiteral("Desinstallation"));
        Console.Printf("Vous allez desinstaller %s\n", produit.c_str());
        Console.Printf("Tous les fichiers du répertoire d'installation\n");
        Console.Printf("et les menus seront supprimés\n");
        Console.Printf("ainsi que toute trace dans le registre\n");
        ButtonInstaller->setText(QStringLiteral("Desinstaller"));
        ButtonParcourirRepertoire->hide();
        ButtonParcourirMenu->hide();
    }
}

// The console lets go of the memo before the members are destroyed, or a later line would be
// written to a memo that is gone. The stream is global, so its pointer is reset after closing.
TFormInstall::~TFormInstall() {
    Console.SetMemo(nullptr);
    delete InfosVersion;
    if (FichierInstall != nullptr) {
        std::fclose(FichierInstall);
        FichierInstall = nullptr;
    }
}

std::string TFormInstall::Produit() const {
    return InfosVersion->ProductName;
}

// The memo's background shows the outcome: green for done, red for failed or refused.
void TFormInstall::Colorer(int r, int g, int b) {
    QPalette palette = MemoTexte->palette();
    palette.setColor(QPalette::Base, QColor(r, g, b));
    MemoTexte->setPalette(palette);
}

// The chosen folder is the parent: picking "/data" for product "Abc" sets "/data/Abc". The field
// changes only when SelectFolder returns true.
void TFormInstall::ButtonParcourirRepertoireClick() {
    const std::string titre = "Choisir où placer le sous-répertoire " + Produit();
    std::string choisi;
    if (SelectFolder(this, titre, choisi, nullptr))
        Repertoire->setText(QString::fromStdString(choisi + "/" + Produit()));
}

void TFormInstall::ButtonParcourirMenuClick() {
    const std::string titre = "Choisir où placer le sous-menu " + Produit();
    std::string racine, choisi;
    GetProgramsMenuFolder(racine);
    if (SelectFolder(this, titre, choisi, racine.c_str()))
        Menu->setText(QString::fromStdString(choisi + "/" + Produit()));
}

void TFormInstall::ButtonInstallerClick() {
    // The label decides what the click does, so changing this text means changing it in each place
    // that sets it.
    if (ButtonInstaller->text() == QLatin1String("Quitter")) {
        close();
        return;
    }
    // One run of the sequence: the window takes no input meanwhile.
    setEnabled(false);
    if (EnInstallation)
        Installer();
    else
        Desinstaller();
    // Set after failure too: the list has been consumed, so a second run would find no sections to
    // read.
    ButtonInstaller->setText(QStringLiteral("Quitter"));
    setEnabled(true);
}

void TFormInstall::Installer() {
    const std::string produit = Produit();
    const std::string repertoire = Repertoire->text().toStdString();
    const std::string menu = Menu->text().toStdString();
    // Both paths are tested before anything is written, so a refusal leaves registry and disk as
    // they were.
    if (TropLong(repertoire) || TropLong(menu)) {
        Colorer(255, 0, 0);
        return;
    }
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_LOCAL_MACHINE);
        // Thrown to the handler just below, so a key that cannot be opened gives the same line as
        // a failed write. Neither turns the outcome red.
        if (!registre.OpenKey("Software\\Velmor\\" + produit, true))
            throw ERegistryException("clé");
        // These values are what the constructor reads back later to propose the update folder or
        // to find what to uninstall.
        registre.WriteString("Program", repertoire);
        registre.WriteString("Menu", menu);
        registre.WriteString("Version", Version->text().toStdString());
        registre.CloseKey();
    } catch (const std::exception&) {
        Console.Printf("problème d'accès à la base de registre\n");
    }
    CreerRepertoire(repertoire);
    CreerRepertoire(menu);
    // Without the list nothing is copied and the installation ends red.
    bool resultat = FichierInstall != nullptr && CopierFichiers(repertoire, FichierInstall);
    Console.Printf("Création des raccourcis\n");
    // Only a full pass of CopierFichiers leaves the stream at the menu shortcuts; after a failure
    // its position is unknown, so no shortcut section is read.
    if (resultat) {
        std::vector<std::string> entrees;
        // The results are kept apart and joined at the end, because chaining the calls with &&
        // would skip the later steps after one failure. The menu section precedes the startup
        // section in the list.
        const bool menus = CreerRaccourcis(menu, repertoire, FichierInstall, &entrees);
        const bool fichiersMenu = CreerFichiersMenu(produit, menu, repertoire, entrees);
        std::string demarrage;
        GetStartupFolder(demarrage);
        CreerRepertoire(demarrage);
        const bool demarres = CreerRaccourcis(demarrage, repertoire, FichierInstall);
        resultat = menus && fichiersMenu && demarres;
    }
    Console.Printf("Enregistrement de la desinstallation\n");
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_LOCAL_MACHINE);
        if (registre.OpenKey(CleUninstall + produit, true)) {
            registre.WriteString("DisplayName", produit + " - Velmor");
            // For "/data/Abc" and a program "prog" this is "/data/Abc/prog -uninstall", the mode
            // that leads to PreDesinstaller.
            registre.WriteString("UninstallString",
                                 repertoire + "/" + NomDeFichier(ProgramFile()) + " -uninstall");
            registre.CloseKey();
        }
    } catch (const std::exception&) {
        // Silent, as a key that cannot be made.
    }
    if (resultat) {
        Console.Printf("Installation terminée\n");
        Colorer(0, 255, 0);
    } else {
        Colorer(255, 0, 0);
    }
}

void TFormInstall::Desinstaller() {
    const std::string produit = Produit();
    const std::string repertoire = Repertoire->text().toStdString();
    const std::string menu = Menu->text().toStdString();
    Menu->setReadOnly(true);
    Console.Printf("élimination des fichiers :\n");
    // Past the folder the sequence goes on: no entry or key may be left
    // that starts a program that is gone.
    bool vide = true;
    std::string raison;
    struct stat st {};
    if (TropLong(repertoire)) {
        // An overlong path is neither inspected nor emptied, and the run is reported as
        // incomplete.
        vide = false;
    } else if (lstat(repertoire.c_str(), &st) != 0 && errno == ENOENT) {
        // A folder already gone counts as done, so vide stays true. Any other lstat error goes on
        // to DossierInstallationSur, which refuses the folder.
        Console.Printf("répertoire %s introuvable : rien à détruire\n", repertoire.c_str());
    } else if (!DossierInstallationSur(repertoire, raison)) {
        Console.Printf("répertoire %s refusé : %s\n", repertoire.c_str(), raison.c_str());
        vide = false;
    } else {
        ViderRepertoire(repertoire);
    }
    Console.Printf("élimination des menus :\n");
    if (FichierInstall != nullptr) {
        // Passes over the text and then the files, to stand at the menu shortcuts.
        SauterSection(FichierInstall);
        SauterSection(FichierInstall);
        SupprimerRaccourcis(FichierInstall, menu);
        // Succeeds only on an empty folder, so entries that the list does not name stay in place.
        rmdir(menu.c_str());
    }
    // Their names come from the product, not from the list, so they are removed even when the list
    // could not be opened.
    const FichiersMenu fichiers = FichiersDuMenu(produit);
    for (const std::string& fichier : {fichiers.menu, fichiers.directory})
        Detruire(fichier);
    if (FichierInstall != nullptr) {
        std::string demarrage;
        GetStartupFolder(demarrage);
        // Reads the fourth section, so it has to follow the menu removal above, which consumes the
        // third.
        SupprimerRaccourcis(FichierInstall, demarrage);
    }
    Console.Printf("élimination des entrées dans les registres\n");
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_LOCAL_MACHINE);
        registre.DeleteKey("\\Software\\Velmor\\" + produit);
        // The same concatenation as in Installer, so that the key written there is the one
        // deleted.
        registre.DeleteKey(std::string("\\") + CleUninstall + produit);
    } catch (const std::exception&) {
        // Results not used.
    }
    try {
        TRegistry utilisateurs;
        utilisateurs.SetRootKey(HKEY_USERS);
        // The key names are collected before the loop starts deleting beneath them.
        TStringList noms;
        if (utilisateurs.OpenKeyReadOnly("\\"))
            utilisateurs.GetKeyNames(&noms);
        utilisateurs.CloseKey();
        for (int i = 0; i < noms.Count(); ++i) {
            // For a user key "u1" and product "Abc" this gives "u1\Software\Velmor\", and the
            // product is appended for the deletion.
            const std::string cle = noms.Get(i) + "\\Software\\Velmor\\";
            if (cle.size() > LongueurMax)
                continue;
            Console.Printf("-préférences %s\n", cle.c_str());
            // Caught inside the loop, so one user's key that cannot be deleted does not keep the
            // others from being tried.
            try {
                utilisateurs.DeleteKey("\\" + cle + produit);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    if (vide) {
        Console.Printf("Desinstallation Terminée");
        Colorer(0, 255, 0);
    } else {
        Console.Printf("Desinstallation incomplète : %s n'a pas été vidé", repertoire.c_str());
        Colorer(255, 0, 0);
    }
}

void TFormInstall::ButtonCancelClick() {
    close();
}

void TFormInstall::Label2Click() {
    std::string manquante;
    // A failure is shown only when OpenHelpPage names the missing page; otherwise the click ends
    // without a message.
    if (OpenHelpPage("velmor.html", &manquante) || manquante.empty())
        return;
    // open returns at once, so the box is on the heap and deletes itself when closed; on the stack
    // it would vanish with this call.
    auto* message = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(TitreApplication),
        QStringLiteral("La page d'aide %1 est introuvable.").arg(QString::fromStdString(manquante)),
        QMessageBox::Ok, this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

// Turns a left-button release over Label2 into a click. A press that is dragged off the label
// before release does nothing, and other events go on to QDialog.
bool TFormInstall::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        const auto* souris = static_cast<QMouseEvent*>(event);
        if (souris->button() == Qt::LeftButton &&
            Label2->rect().contains(souris->position().toPoint())) {
            Label2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The base class may refuse the close, so the signal depends on the event's final state. QDialog
// can pass through done while closing a visible dialog, so a receiver of fermee must bear a
// repeat, as quit does.
void TFormInstall::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    if (event->isAccepted())
        emit fermee();
}

// Escape ends the dialog through reject and done without a close event; without this signal the
// application would keep running with no window.
void TFormInstall::done(int result) {
    QDialog::done(result);
    emit fermee();
}
