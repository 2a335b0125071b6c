// The forms keep their positions and sizes in design units: pixels of a
// 96-dpi desktop whose dialog font is 13 pixels high. Where the user's font
// is larger, a form grows as a whole, so that no text is cut.
#pragma once

#include <QFont>

class QWidget;

// The dialog font's height of the design, in pixels.
constexpr int HauteurPoliceDessin = 13;

// 1.0 unless the application font is higher than the design's; then the
// ratio of the two heights.
double FacteurEchelle();

// Scales the size of the form and the geometry of every child placed by
// hand (not by a layout), once: a second call on the same form does nothing.
// The form's place on the screen is left as it is. Fonts sized in pixels
// keep their size. Call it from the form's constructor, after setupUi.
void MettreALEchelle(QWidget* form);

// The desktop's default sans-serif at a size in pixels: the face that
// stands for the design's "MS Sans Serif".
QFont PoliceSansSerif(int pixels);
