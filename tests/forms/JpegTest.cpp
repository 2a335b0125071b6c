/*
 * Checks the JPEG decoder against the program's own picture, against damaged data and against
 * pictures written by Qt. One helper reads the source file and another encodes a QImage into
 * bytes. A third finds the size fields in the frame header, which lets the damage test cut or
 * falsify the data at an exact place. Every test then hands bytes to DecoderJpeg and inspects the
 * image that comes back, a null image being the sign of failure.
 */
#include "ui/Jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QByteArray ImageSource() {
    // The macro joins the path at compile time. If the file does not open, the check fails but the
    // test goes on with an empty array.
    QFile fichier(QStringLiteral(TAVELO_SOURCE_DIR "/ui/about.jpg"));
    EXPECT_TRUE(fichier.open(QIODevice::ReadOnly));
    return fichier.readAll();
}

// The offset of the frame header's height field (SOF0 to SOF2).
qsizetype PositionDimensions(const QByteArray& jpeg) {
    // The scan starts after the two bytes of the start marker. The bound keeps all four size bytes
    // inside the array: for a marker at i they are i + 5 to i + 8, after the marker, a two-byte
    // length and the precision.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto c = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && c >= 0xC0 && c <= 0xC2)
            return i + 5;
    }
    return -1;
}

// A test picture written by Qt's own JPEG writer.
QByteArray Ecrire(const QImage& image, bool progressive) {
    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    QImageWriter writer(&tampon, "jpeg");
    // Little compression loss, so that the pixels can be compared with a small tolerance.
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return octets;
}

} // namespace

TEST(DecoderJpeg, ThePictureOfTheProgramDecodesAtItsSize) {
    const QImage image = DecoderJpeg(ImageSource());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(100, 127));
    // Drawn, not blank: the dial's face is white, the handset dark blue.
    EXPECT_GT(qGray(image.pixel(44, 72)), 220);
    EXPECT_LT(qBlue(image.pixel(50, 32)), 160);
    EXPECT_GT(qBlue(image.pixel(50, 32)), qRed(image.pixel(50, 32)));
}

TEST(DecoderJpeg, TheCompiledInPictureIsTheSourceFile) {
    const QImage compilee = ImageProgramme();
    ASSERT_FALSE(compilee.isNull());
    EXPECT_EQ(compilee, DecoderJpeg(ImageSource()));
}

TEST(DecoderJpeg, DamagedDataGiveANullImage) {
    const QByteArray source = ImageSource();
    QByteArray sansFin = source.left(source.size() / 2);
    // Keeps the height and the width but cuts the frame header just after them.
    QByteArray enTete = source.left(PositionDimensions(source) + 4);
    QByteArray corrompue = source;
    // Scan data overwritten: libjpeg finds no sound entropy-coded segment.
    for (qsizetype i = source.size() / 2; i < source.size() / 2 + 64; ++i)
        corrompue[i] = static_cast<char>(0xFF);
    QByteArray geante = source;
    const qsizetype p = PositionDimensions(source);
    ASSERT_GT(p, 0);
    // 60000 x 60000: more than any picture of the program.
    geante[p] = geante[p + 2] = static_cast<char>(0xEA);
    // 0xEA60 is 60000, high byte first: the height at p and p + 1, the width at p + 2 and p + 3.
    geante[p + 1] = geante[p + 3] = static_cast<char>(0x60);

    const struct {
        const char* nom;
        QByteArray octets;
    } cas[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("ceci n'est pas une image JPEG, seulement du texte")},
        {"JPEG signature alone", QByteArray("\xFF\xD8\xFF", 3)},
        {"cut in half", sansFin},
        {"header only", enTete},
        {"damaged scan data", corrompue},
        {"oversized frame", geante},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_TRUE(DecoderJpeg(c.octets).isNull());
    }
}

TEST(DecoderJpeg, GreyAndProgressiveFilesDecodeToRgb) {
    QImage gris(40, 30, QImage::Format_Grayscale8);
    QImage couleur(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The ramps stay within a byte: x * 6 ends at 234, and 200 - y * 5 goes down to 55.
            gris.setPixel(x, y, qRgb(x * 6, x * 6, x * 6));
            couleur.setPixel(x, y, qRgb(x * 6, 40, 200 - y * 5));
        }
    const struct {
        const char* nom;
        QImage source;
        bool progressive;
    } cas[] = {
        {"grey", gris, false},
        {"colour", couleur, false},
        {"progressive colour", couleur, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const QImage image = DecoderJpeg(Ecrire(c.source, c.progressive));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.source.size());
        // The grey source must come out as RGB888 too.
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        for (QPoint p : {QPoint(2, 2), QPoint(20, 15), QPoint(37, 27)}) {
            const QRgb attendu = c.source.pixel(p);
            const QRgb obtenu = image.pixel(p);
            // JPEG is lossy, so the values are only near. At (20, 15) the colour picture expects
            // red 120, green 40 and blue 125.
            EXPECT_NEAR(qRed(obtenu), qRed(attendu), 12);
            EXPECT_NEAR(qGreen(obtenu), qGreen(attendu), 12);
            EXPECT_NEAR(qBlue(obtenu), qBlue(attendu), 12);
        }
    }
}
