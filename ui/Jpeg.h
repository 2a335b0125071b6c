// Pictures of the forms, kept as JPEG files and decoded with libjpeg.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture that the bytes hold, in RGB; a null image when they are not a
// whole, sound JPEG file (damaged, cut short, or larger than any picture of
// the program should be). Never ends the program.
QImage DecoderJpeg(const QByteArray& octets);

// The picture of the about box (and of the installer window), 100 x 127,
// compiled into the program.
QImage ImageProgramme();
