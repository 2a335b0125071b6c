/*
 * Enlarges a form when the application's font is taller than the one it was drawn for.
 * MettreALEchelle computes one factor, scales the window and walks down its children;
 * EchelonnerWidget and EchelonnerEnfants call each other to reach nested containers. Widgets
 * placed by a layout keep their place.
 */
#include "ui/Echelle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <cmath>

namespace {

const char* const ProprieteEchelle = "tavelo_echelle";

int Echelonner(int v, double f) {
    return static_cast<int>(std::lround(v * f));
}

QSize Echelonner(QSize s, double f) {
    return QSize(Echelonner(s.width(), f), Echelonner(s.height(), f));
}

// A minimum or maximum that the form set itself (not Qt's defaults). The
// factor is at least 1: the maximum grows first, so the minimum never
// exceeds it.
void EchelonnerBornes(QWidget* w, double f) {
    const QSize min = w->minimumSize();
    const QSize max = w->maximumSize();
    // Each axis is tested alone: one without a limit stays without.
    if (max.width() < QWIDGETSIZE_MAX || max.height() < QWIDGETSIZE_MAX)
        w->setMaximumSize(
            max.width() < QWIDGETSIZE_MAX ? Echelonner(max.width(), f) : QWIDGETSIZE_MAX,
            max.height() < QWIDGETSIZE_MAX ? Echelonner(max.height(), f) : QWIDGETSIZE_MAX);
    if (min.width() > 0 || min.height() > 0)
        w->setMinimumSize(Echelonner(min, f));
}

bool PlaceParLayout(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    const QLayout* layout = parent != nullptr ? parent->layout() : nullptr;
    // A layout's menu bar is not among its items, so indexOf does not find it.
    return layout != nullptr && (layout->indexOf(w) >= 0 || layout->menuBar() == w);
}

// Containers whose children the form placed; the inner parts of Qt's
// composite widgets (an editor's viewport, a combo box's field) are placed
// by the widget itself.
bool Conteneur(const QWidget* w) {
    // Exact classes, because a cast to QWidget or QFrame would accept editors and labels too.
    const QMetaObject* m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w) != nullptr;
}

void EchelonnerEnfants(QWidget* parent, double f);

void EchelonnerWidget(QWidget* w, double f) {
    if (!PlaceParLayout(w)) {
        // By edges, so that widgets that touch still touch.
        const QRect g = w->geometry();
        const int gauche = Echelonner(g.x(), f);
        const int haut = Echelonner(g.y(), f);
        EchelonnerBornes(w, f);
        // With f = 1.5, x = 3 and width 5, the edges 4.5 and 12 give 5 and 12, so the width is 7.
        // A neighbour at x = 8 also starts at 12.
        w->setGeometry(gauche, haut, Echelonner(g.x() + g.width(), f) - gauche,
                       Echelonner(g.y() + g.height(), f) - haut);
    }
    EchelonnerEnfants(w, f);
}

void EchelonnerEnfants(QWidget* parent, double f) {
    // The tab widget places its pages itself, so only their contents are scaled.
    if (auto* onglets = qobject_cast<QTabWidget*>(parent)) {
        for (int i = 0; i < onglets->count(); ++i)
            EchelonnerEnfants(onglets->widget(i), f);
        return;
    }
    if (auto* pile = qobject_cast<QStackedWidget*>(parent)) {
        for (int i = 0; i < pile->count(); ++i)
            EchelonnerEnfants(pile->widget(i), f);
        return;
    }
    // A window is accepted whatever its class, since a form derived from QDialog fails the exact
    // test.
    if (!Conteneur(parent) && !parent->isWindow())
        return;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && !w->isWindow())
            EchelonnerWidget(w, f);
    }
}

} // namespace

double FacteurEchelle() {
    const int hauteur = QFontMetrics(QApplication::font()).height();
    // Never below 1: a smaller font leaves the form as drawn.
    return hauteur > HauteurPoliceDessin ? static_cast<double>(hauteur) / HauteurPoliceDessin : 1.0;
}

void MettreALEchelle(QWidget* form) {
    if (form == nullptr || form->property(ProprieteEchelle).toBool())
        return;
    // Marked even when the factor is 1, so each form is handled once.
    form->setProperty(ProprieteEchelle, true);
    const double f = FacteurEchelle();
    if (f == 1.0)
        return;
    EchelonnerBornes(form, f);
    form->resize(Echelonner(form->size(), f));
    EchelonnerEnfants(form, f);
}

QFont PoliceSansSerif(int pixels) {
    QFont police = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    police.setPixelSize(pixels);
    return police;
}
