/*
 * Builds the about box from its designer form, fills the labels from a short-lived TVersion and
 * opens help pages from two link labels. The links are plain labels, so their clicks arrive
 * through eventFilter, not through a signal. Closing ends in the signal fermee: a shown box sends
 * it from done(), a hidden one from closeEvent.
 */
#include "ui/about.h"

#include "ui/Application.h"

#include "ui/Echelle.h"
#include "ui/Jpeg.h"
#include "ui/Version.h"
#include "ui/tavdial.h"
#include "ui_about.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include <string>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    ProgramIcon = ui_->ProgramIcon;
    ProductName = ui_->ProductName;
    Version = ui_->Version;
    Description = ui_->Description;
    TradeMark = ui_->TradeMark;
    Copyright = ui_->Copyright;
    Societe = ui_->Societe;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    OKButton = ui_->OKButton;

    ProgramIcon->setPixmap(QPixmap::fromImage(ImageProgramme()));
    MettreALEchelle(this);
    {
        // AfficherVersion copies the texts into QStrings, so the version block can go at the end
        // of this scope.
        const TVersion version;
        AfficherVersion(version);
    }
    // The links' captions are sized like the version labels.
    Label1->adjustSize();
    Label2->adjustSize();
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    // Centred on the screen, whatever the owner.
    QScreen* ecran = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    // For a screen centre at 960,540 a box of 400 by 300 has its own centre at 199,149 and so
    // moves to 761,391.
    if (ecran != nullptr)
        move(ecran->availableGeometry().center() - rect().center());
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::AfficherVersion(const TVersion& version) {
    const auto poser = [](QLabel* label, const QString& texte) {
        label->setText(texte);
        label->adjustSize();
    };
    poser(ProductName, QString::fromUtf8(version.ProductName));
    poser(Version, QStringLiteral("Version=") + QString::fromUtf8(version.FileVersion));
    // Fixed in size: the text wraps inside it.
    Description->setText(QString::fromUtf8(version.FileDescription));
    poser(TradeMark, QString::fromUtf8(version.LegalTrademarks));
    poser(Copyright, QString::fromUtf8(version.LegalCopyright));
    poser(Societe, QString::fromUtf8(version.CompanyName));
}

void TAboutBox::OKButtonClick() {
    accept();
}

void TAboutBox::Label1Click() {
    OuvrirPage("index.html");
}

void TAboutBox::Label2Click() {
    OuvrirPage("velmor.html");
}

void TAboutBox::OuvrirPage(const char* page) {
    OuvrirPageAide(page, this);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && (watched == Label1 || watched == Label2)) {
        const auto* souris = static_cast<QMouseEvent*>(event);
        // A click: released over the label that the button was pressed on.
        if (souris->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(souris->position().toPoint())) {
            if (watched == Label1)
                Label1Click();
            else
                Label2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::closeEvent(QCloseEvent* event) {
    // A visible box closes through done(), which tells.
    const bool visible = isVisible();
    // This call hides a shown box, so the visibility is read before it; read afterwards, fermee
    // would go out twice.
    QDialog::closeEvent(event);
    if (!visible && event->isAccepted())
        emit fermee();
}

// The OK button and the closing of a shown box both end here. The base call comes first, so
// receivers of fermee find the box hidden.
void TAboutBox::done(int result) {
    QDialog::done(result);
    emit fermee();
}
