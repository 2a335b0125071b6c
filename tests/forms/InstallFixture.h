// The ground of the installer's tests: the model's fixture, with the
// all-users folders, the home and the user's XDG folders moved into the
// test's folder, the running program a copy of a program file that holds
// the product's version block, and installation lists made from sections.
#pragma once

#include "install/Install.h"
#include "install/ShellFolders.h"
#include "tests/support/ModelFixture.h"
#include "tests/support/ScopedEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
