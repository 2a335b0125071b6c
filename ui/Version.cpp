/*
 * Fills the version fields from a file's version resource, by default that of the program. Load
 * copies the resource into Donnees and points the fields into it. The fields own nothing, so no
 * pointer taken from them may be used after the next Load or the object's end.
 */
#include "ui/Version.h"

#include "platform/Program.h"
#include "platform/VersionInfo.h"

#include <cstring>
#include <new>

namespace {

const char g_vide[] = "";

// Null when memory runs out; the extra byte holds the closing zero.
char* Copie(const std::string& texte) {
    char* copie = new (std::nothrow) char[texte.size() + 1];
    if (copie != nullptr)
        std::memcpy(copie, texte.c_str(), texte.size() + 1);
    return copie;
}

} // namespace

TVersion::TVersion() {
    Load(ProgramFile());
}

TVersion::~TVersion() {
    delete[] Donnees;
    delete[] NomBase;
}

void TVersion::Load(const std::string& path) {
    delete[] Donnees;
    delete[] NomBase;
    Donnees = nullptr;
    NomBase = nullptr;
    // The old values may point into the freed blocks; a failed read leaves these empty texts.
    ProductVersion = FileVersion = ProductName = FileDescription = CompanyName = LegalCopyright =
        LegalTrademarks = g_vide;

    DWORD handle = 0;
    const DWORD taille = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (taille != 0) {
        Donnees = new (std::nothrow) char[taille];
        if (Donnees != nullptr && GetFileVersionInfoA(path.c_str(), handle, taille, Donnees)) {
            // ProductVersion must stay ahead of FileVersion, which falls back on its value when
            // missing.
            struct Valeur {
                const char* nom;
                const char** champ;
            } const valeurs[] = {
                {"ProductVersion", &ProductVersion},   {"FileVersion", &FileVersion},
                {"ProductName", &ProductName},         {"FileDescription", &FileDescription},
                {"CompanyName", &CompanyName},         {"LegalCopyright", &LegalCopyright},
                {"LegalTrademarks", &LegalTrademarks},
            };
            for (const Valeur& v : valeurs) {
                const std::string cle = std::string("\\StringFileInfo\\040C04E4\\") + v.nom;
                void* tampon = nullptr;
                UINT longueur = 0;
                if (VerQueryValueA(Donnees, cle.c_str(), &tampon, &longueur))
                    *v.champ = static_cast<const char*>(tampon);
                else if (v.champ == &FileVersion)
                    FileVersion = ProductVersion;
            }
        }
    }

    // Only "/" separates folders here: a "\" is a character of a name.
    const size_t barre = path.rfind('/');
    std::string nom = barre == std::string::npos ? path : path.substr(barre + 1);
    // Cut at the first dot: "a.b.exe" gives "a", and a name without a dot stays whole.
    nom = nom.substr(0, nom.find('.'));
    NomBase = Copie(nom);
    if (ProductName[0] == '\0' && NomBase != nullptr)
        ProductName = NomBase;
}
