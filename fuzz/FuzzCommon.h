// What both fuzz targets share: a folder of their own and a fixed clock.
#pragma once

#include "core/Config.h"
#include "platform/Clock.h"
#include "platform/Program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class FuzzClock : public Clock {
public:
    TDateTime Now() override { return EncodeDate(2002, 3, 15) + 0.5; }
    uint32_t Ticks() override { return 1000; }
};

// The folder of the run, in the temporary folder (TMPDIR).
inline std::string& DossierFuzz() {
    static std::string dossier;
    return dossier;
}

// Each run removes its folder when it ends, so that runs do not pile up
// in the temporary folder; scripts/test also removes what a crashed run
// leaves, its TMPDIR being a folder of its own.
inline void EffacerDossierFuzz() {
    std::error_code ec;
    std::filesystem::remove_all(DossierFuzz(), ec);
}

inline void PreparerFuzz() {
    static FuzzClock clock;
    SetClock(&clock);
    std::error_code ec;
    const std::filesystem::path temporaire = std::filesystem::temp_directory_path(ec);
    const std::string modele =
        ((ec ? std::filesystem::path("/tmp") : temporaire) / "tavelo-fuzz-XXXXXX").string();
    std::vector<char> tampon(modele.begin(), modele.end());
    tampon.push_back('\0');
    const char* dossier = mkdtemp(tampon.data());
    if (dossier == nullptr || chdir(dossier) != 0)
        std::abort();
    DossierFuzz() = dossier;
    std::atexit(EffacerDossierFuzz);
    // The older file is looked for in the program's folder too: the same one.
    SetProgramFile(std::string(dossier) + "/tavelo");
    // No remote-access service and a registry of its own.
    setenv("TAVELO_RAS_LIBRARY", (std::string(dossier) + "/sans-service.so").c_str(), 1);
    setenv("TAVELO_REGISTRY", dossier, 1);
}

inline void EcrireFichier(const char* nom, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(nom, "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

// One input: the file given, loaded, saved, loaded again; nothing left for
// the next input.
inline void EssayerFichier(const char* nom, const uint8_t* data, size_t size) {
    ResetModel();
    std::remove("tavelo.cfg");
    EcrireFichier(nom, data, size);
    LireConfig();
    EcrireConfig();
    ResetModel();
    LireConfig();
    ResetModel();
    std::remove("tavelo.cfg");
    std::remove("Mensuel.txt");
}
