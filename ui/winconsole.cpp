#include "ui/winconsole.h"

#include "core/Console.h"
#include "ui/Echelle.h"
#include "ui_winconsole.h"

#include <QShowEvent>

TFormConsole* FormConsole = nullptr;

TFormConsole::TFormConsole(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormConsole>()) {
    ui_->setupUi(this);
    Memo1 = ui_->Memo1;
    MainMenu1 = ui_->MainMenu1;
    Effacer1 = ui_->Effacer1;
    // The design's "MS Sans Serif" at 13 pixels.
    Memo1->setFont(PoliceSansSerif(13));
    // A top-level window's place is not set by setupUi.
    move(192, 125);
    MettreALEchelle(this);
    // Closing only hides the window: the program ends with the about box.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(Effacer1, &QAction::triggered, this, &TFormConsole::Effacer1Click);

    memoLines_ = std::make_unique<TMemoLignes>(Memo1);
    Console.SetMemo(memoLines_.get());
    Console.Retenir();
}

TFormConsole::~TFormConsole() {
    // Text written from now on is dropped, never put into a memo that goes.
    Console.SetMemo(nullptr);
}

void TFormConsole::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFormConsole::FormShow() {
    Console.Relacher();
}

void TFormConsole::Effacer1Click() {
    Console.Effacer();
}
