// What the tests of the forms share: the application font changed for a
// scope, a mouse click, and the checks that a form shows every text whole.
#pragma once

#include "core/Console.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

// The application font for the life of a scope; forms made meanwhile take it.
class ScopedAppFont {
public:
    explicit ScopedAppFont(const QFont& font) : saved_(QApplication::font()) {
        QApplication::setFont(font);
    }
    ~ScopedAppFont() { QApplication::setFont(saved_); }
    ScopedAppFont(const ScopedAppFont&) = delete;
    ScopedAppFont& operator=(const ScopedAppFont&) = delete;

private:
    QFont saved_;
};

// A left click in the middle of the widget: press and release.
inline void Cliquer(QWidget* w) {
    const QPointF local = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The console as at the start of a run: no memo, nothing held, no line open.
inline void RemettreConsole() {
    Console.SetMemo(nullptr);
    Console.Relacher();
    Console.Effacer();
}

// The widgets that the form placed (Qt's inner parts of composite widgets
// carry names of their own, or none).
inline QList<QWidget*> WidgetsDuForm(QWidget* form) {
    QList<QWidget*> widgets;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) &&
            !w->isWindow())
            widgets.append(w);
    }
    return widgets;
}

// Where a label's text is drawn, in the coordinates of its parent; its
// underline included.
inline QRect EncreDuTexte(const QLabel* label) {
    const QFontMetrics fm(label->font());
    const QRect r = label->contentsRect();
    QRect encre;
    if (label->wordWrap()) {
        encre = fm.boundingRect(r, int(label->alignment()) | Qt::TextWordWrap, label->text());
    } else {
        encre = fm.boundingRect(r, int(label->alignment()), label->text());
        // The ink only: the line's leading is no part of what is seen.
        const QRect serree = fm.tightBoundingRect(label->text());
        const int ligneDeBase = encre.top() + fm.ascent();
        encre = QRect(encre.left(), ligneDeBase + serree.top(), encre.width(), serree.height());
        if (label->font().underline())
            encre |=
                QRect(encre.left(), ligneDeBase + fm.underlinePos(), encre.width(), fm.lineWidth());
    }
    return encre.translated(label->pos());
}

// Every text of the form whole: each label holds its text, each button its
// caption with the style's margins.
inline void VerifierTextesEntiers(QWidget* form) {
    form->ensurePolished();
    for (QWidget* w : WidgetsDuForm(form)) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            const QFontMetrics fm(label->font());
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect besoin = fm.boundingRect(label->contentsRect(), flags, label->text());
            EXPECT_TRUE(label->contentsRect().contains(besoin))
                << "text " << besoin.width() << "x" << besoin.height() << " in "
                << label->contentsRect().width() << "x" << label->contentsRect().height();
        } else if (auto* bouton = qobject_cast<QAbstractButton*>(w)) {
            const QFontMetrics fm(bouton->font());
            const int marge = bouton->style()->pixelMetric(QStyle::PM_ButtonMargin);
            EXPECT_LE(fm.horizontalAdvance(bouton->text()) + 2 * marge, bouton->width());
            EXPECT_LE(fm.height() + 4, bouton->height());
        }
    }
}

// No widget of the form reaches outside its parent.
inline void VerifierEnfantsDansParents(QWidget* form) {
    for (QWidget* w : WidgetsDuForm(form)) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QRect g = w->geometry();
        EXPECT_TRUE(w->parentWidget()->rect().contains(g))
            << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " in "
            << w->parentWidget()->width() << "x" << w->parentWidget()->height();
    }
}
