// Draws the program's picture, its icon in the desktop's menus: the grey
// icon of the notification area when no connection runs, as a PNG file.
//
//   tavelo_image OUT SIZE
#include "ui/Etat.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage : %s SORTIE TAILLE\n", argv[0]);
        return 2;
    }
    const int taille = std::atoi(argv[2]);
    if (taille < 16 || taille > 512) {
        std::fprintf(stderr, "taille refusée : %s\n", argv[2]);
        return 2;
    }
    const QImage image = DessinerIcone(TableEtats[etStop].Couleur, -1, taille);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "impossible d'écrire %s\n", argv[1]);
        return 1;
    }
    return 0;
}
