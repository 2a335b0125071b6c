// The ground of the installer's tests: the model's fixture, with the
// all-users folders, the home and the user's XDG folders moved into the
// test's folder, the running program a copy of a program file that holds
// the product's version block, and installation lists made from sections.
#pragma once

#include "install/Install.h"
#include "install/ShellFolders.h"
#include "tests/support/ModelFixture.h"
#include "tests/support/ScopedEnv.h"

#include <QFile>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// One section as it lies in the file: its count and its bytes.
struct SectionBrute {
    int32_t compte;
    std::string octets;
};

inline std::string ListeBrute(const std::vector<SectionBrute>& sections) {
    std::string liste;
    for (const SectionBrute& s : sections) {
        const auto c = static_cast<uint32_t>(s.compte);
        for (int i = 0; i < 4; ++i)
            liste += static_cast<char>((c >> (8 * i)) & 0xff);
        liste += s.octets;
    }
    return liste;
}

// Four well-formed sections of these lines.
inline std::string Liste(const std::vector<std::vector<std::string>>& sections) {
    std::vector<SectionBrute> brutes;
    for (const auto& lignes : sections) {
        SectionBrute s{static_cast<int32_t>(lignes.size()), ""};
        for (const std::string& l : lignes)
            s.octets += l + "\n";
        brutes.push_back(s);
    }
    return ListeBrute(brutes);
}

// A list file open for reading, as the window holds it.
class ListeOuverte {
public:
    explicit ListeOuverte(const std::string& chemin) : f_(std::fopen(chemin.c_str(), "rb")) {}
    ~ListeOuverte() {
        if (f_ != nullptr)
            std::fclose(f_);
    }
    ListeOuverte(const ListeOuverte&) = delete;
    ListeOuverte& operator=(const ListeOuverte&) = delete;
    std::FILE* get() const { return f_; }

private:
    std::FILE* f_;
};

// Runs the current test again, alone, in a mount namespace of its own
// (root and unshare needed), once the shell command montage has mounted
// what it needs there; the variable (NAME=value) tells the run inside. The
// output goes to journal. The exit status, 77 when the mount failed, -1 when no namespace
// can be had here.
inline int RelancerDansUnEspaceDeMontage(const std::string& montage, const std::string& variable,
                                         const std::string& journal) {
    if (geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0)
        return -1;
    char soi[4096] = {};
    if (readlink("/proc/self/exe", soi, sizeof soi - 1) <= 0)
        return -1;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filtre = std::string(test->test_suite_name()) + "." + test->name();
    const std::string commande = "timeout 120 unshare -m --propagation private sh -c '" + montage +
                                 " || exit 77; exec env \"" + variable + "\" \"" + soi +
                                 "\" --gtest_filter=" + filtre + "' >\"" + journal + "\" 2>&1";
    const int statut = std::system(commande.c_str());
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

class InstallTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        masque_ = umask(022);
        namespace fs = std::filesystem;
        // The running program: its file name and version block are those of
        // the installed program.
        fs::copy_file(VERSION_FIXTURE_PRODUCT, dir_.File("tavelo"),
                      fs::copy_options::overwrite_existing);
        fs::create_directories(dir_.Path() / "systeme");
        fs::create_directories(dir_.Path() / "maison");
    }
    void TearDown() override {
        umask(masque_);
        ModelTest::TearDown();
    }

    std::string Systeme(const std::string& chemin) const {
        return (dir_.Path() / "systeme").string() + chemin;
    }
    std::string Maison(const std::string& chemin) const {
        return (dir_.Path() / "maison").string() + chemin;
    }
    // Makes the all-users folders unusable: a file where /opt, /usr and
    // /etc would be (mode bits do not stop the superuser).
    void SansDossiersCommuns() const {
        for (const char* nom : {"opt", "usr", "etc"})
            dir_.Write("systeme/" + std::string(nom), "");
    }
    bool Existe(const std::string& chemin) const {
        struct stat st {};
        return lstat(chemin.c_str(), &st) == 0;
    }

    ScopedEnv systeme_{"TAVELO_SYSTEM_ROOT", (dir_.Path() / "systeme").string()};
    ScopedEnv maison_{"HOME", (dir_.Path() / "maison").string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
    mode_t masque_ = 022;
};

// desktop-file-validate's verdict on a desktop entry or a ".directory"
// file, when it is there.
inline void ValiderFichierDuBureau(const std::string& chemin) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        return;
    const std::string commande = "desktop-file-validate '" + chemin + "' 2>&1";
    std::string sortie;
    FILE* p = popen(commande.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char tampon[512];
    while (fgets(tampon, sizeof tampon, p) != nullptr)
        sortie += tampon;
    const int statut = pclose(p);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << chemin << "\n" << sortie;
    EXPECT_EQ(sortie.find("error"), std::string::npos) << chemin << "\n" << sortie;
}

// A menu file as a desktop reads it: whether it is well-formed XML of the
// menu format (its document type, its elements, every <Menu> opening with
// its <Name>), and each text with the path of its element
// ("Menu/Menu/Name=TAVELO").
struct MenuXdg {
    std::string erreur; // empty when it reads
    std::vector<std::string> textes;
};

inline MenuXdg LireMenuXdg(const std::string& chemin) {
    // The elements of the menu format's document type.
    static const std::set<QString> elements = {"Menu",
                                               "Name",
                                               "Directory",
                                               "DefaultAppDirs",
                                               "AppDir",
                                               "DefaultDirectoryDirs",
                                               "DirectoryDir",
                                               "LegacyDir",
                                               "KDELegacyDirs",
                                               "MergeFile",
                                               "DefaultMergeDirs",
                                               "MergeDir",
                                               "OnlyUnallocated",
                                               "NotOnlyUnallocated",
                                               "Deleted",
                                               "NotDeleted",
                                               "Include",
                                               "Exclude",
                                               "And",
                                               "Or",
                                               "Not",
                                               "Filename",
                                               "Category",
                                               "All",
                                               "Move",
                                               "Old",
                                               "New",
                                               "Layout",
                                               "DefaultLayout",
                                               "Menuname",
                                               "Separator",
                                               "Merge"};
    MenuXdg menu;
    QFile fichier(QString::fromStdString(chemin));
    if (!fichier.open(QIODevice::ReadOnly)) {
        menu.erreur = "illisible";
        return menu;
    }
    QXmlStreamReader xml(&fichier);
    std::vector<std::string> pile;
    std::vector<bool> premier; // for each open element: no child seen yet
    bool doctype = false;
    std::string texte;
    while (!xml.atEnd() && menu.erreur.empty()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            doctype = xml.dtdName() == QLatin1String("Menu") &&
                      xml.dtdPublicId() == QLatin1String("-//freedesktop//DTD Menu 1.0//EN");
            break;
        case QXmlStreamReader::StartElement: {
            const QString nom = xml.name().toString();
            if (!elements.count(nom) || (pile.empty() && nom != QLatin1String("Menu")))
                menu.erreur = "élément " + nom.toStdString();
            if (!pile.empty() && pile.back() == "Menu" && premier.back() &&
                nom != QLatin1String("Name"))
                menu.erreur = "<Menu> sans <Name> en tête";
            if (!premier.empty())
                premier.back() = false;
            pile.push_back(nom.toStdString());
            premier.push_back(true);
            texte.clear();
            break;
        }
        case QXmlStreamReader::EndElement: {
            // A text may come in several pieces (around an entity).
            std::string element;
            for (const std::string& e : pile)
                element += (element.empty() ? "" : "/") + e;
            if (texte.find_first_not_of(" \t\n") != std::string::npos)
                menu.textes.push_back(element + "=" + texte);
            texte.clear();
            pile.pop_back();
            premier.pop_back();
            break;
        }
        case QXmlStreamReader::Characters:
            texte += xml.text().toString().toStdString();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        menu.erreur = xml.errorString().toStdString();
    else if (!doctype && menu.erreur.empty())
        menu.erreur = "pas de type de document du menu";
    return menu;
}
