// The program's picture, the icon of its menu entries: the grey icon of the
// notification area drawn larger, the same disc with smoothed edges.
#include "ui/Etat.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageProgramme, TheGreyIconDrawnLargerIsTheSameDiscSmoothed) {
    const QRgb gris = CouleurEtat(TableEtats[etStop].Couleur).rgb();
    for (int taille : {48, 128}) {
        SCOPED_TRACE(taille);
        const QImage image = DessinerIcone(TableEtats[etStop].Couleur, -1, taille);
        ASSERT_EQ(image.size(), QSize(taille, taille));
        const int fin = taille - 1;
        for (QPoint coin : {QPoint(0, 0), QPoint(fin, 0), QPoint(0, fin), QPoint(fin, fin)})
            EXPECT_EQ(qAlpha(image.pixel(coin)), 0);
        for (QPoint p : {QPoint(taille / 2, taille / 2), QPoint(taille / 16, taille / 2),
                         QPoint(taille / 2, fin - taille / 16)})
            EXPECT_EQ(image.pixel(p), gris);
        // The edge of the disc is smoothed: partly transparent pixels.
        int lisses = 0;
        for (int x = 0; x < taille; ++x)
            lisses += qAlpha(image.pixel(x, taille / 4)) % 255 != 0;
        EXPECT_GT(lisses, 0);
    }
}

} // namespace
