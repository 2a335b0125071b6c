// Writes the installation list "install.ini" of the distribution: four
// sections, each a 32-bit little-endian count and its lines, each line
// ended by a line feed.
//
//   tavelo_liste OUT TEXT -- FILE... -- MENU-LINE... -- STARTUP-LINE...
//
// TEXT is a text file whose lines are the first section.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The reader takes at most 298 characters and the line feed.
constexpr size_t LongueurMax = 298;

bool Section(std::ofstream& sortie, const std::vector<std::string>& lignes) {
    const auto compte = static_cast<uint32_t>(lignes.size());
    const char octets[4] = {char(compte & 0xff), char(compte >> 8 & 0xff),
                            char(compte >> 16 & 0xff), char(compte >> 24 & 0xff)};
    sortie.write(octets, 4);
    for (const std::string& ligne : lignes) {
        if (ligne.size() > LongueurMax || ligne.find('\n') != std::string::npos) {
            std::fprintf(stderr, "ligne trop longue : %s\n", ligne.c_str());
            return false;
        }
        sortie << ligne << '\n';
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage : %s SORTIE TEXTE -- FICHIERS -- MENU -- DEMARRAGE\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<std::string>> sections(4);
    std::ifstream texte(argv[2]);
    if (!texte) {
        std::fprintf(stderr, "introuvable : %s\n", argv[2]);
        return 1;
    }
    for (std::string ligne; std::getline(texte, ligne);)
        sections[0].push_back(ligne);
    size_t section = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string mot = argv[i];
        if (mot == "--") {
            if (++section > 3)
                return 2;
        } else if (section > 0) {
            sections[section].push_back(mot);
        }
    }
    std::ofstream sortie(argv[1], std::ios::binary | std::ios::trunc);
    for (const auto& s : sections)
        if (!Section(sortie, s))
            return 1;
    sortie.close();
    return sortie ? 0 : 1;
}
