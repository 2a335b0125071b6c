/*
 * Drives the dialog that links connections to accounts, edits an account's fields and sets the
 * program-wide options, holidays and plug-in. Showing it starts from a blank account; choosing a
 * connection or an account copies the account into the fields and remembers the text shown in
 * them. "Appliquer" renames, creates or finds the account, links the connection, converts the
 * fields that differ from the remembered text, copies the other pages into the globals and then
 * writes the settings file. CompteCourant decides between renaming and creating, while afficheDe_
 * and affiche_ decide which fields are written. A text that cannot be converted, or is out of
 * range, throws and stops the run at that field. The list of connections is shared with the
 * monitor and is searched under VerrouConnexions.
 */
#include "ui/Configuration.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "core/Temps.h"
#include "monitor/Surveillance.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Strings.h"
#include "ui/Application.h"
#include "ui/Echelle.h"
#include "ui/tavdial.h"

#include "ui_Configuration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>

TFormConfiguration* FormConfiguration = nullptr;
const char* const ProprieteContexte = "helpContext";

// Climbs from the widget through its parents and returns the nearest help number, so that a field
// without one takes that of its group, page or form. The result is 0 when no ancestor has one, and
// for a null widget.
int ContexteAide(const QWidget* w) {
    for (; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(ProprieteContexte);
        // A property set to 0 counts as absent: the search goes on to the parent.
        if (v.isValid() && v.toInt() != 0)
            return v.toInt();
    }
    return 0;
}

namespace {

// The most whole hours whose seconds an int holds.
constexpr int64_t HeuresMax = INT32_MAX / 3600; // 596523

std::string Texte(const QLineEdit* champ) {
    return champ->text().toStdString();
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A value outside the accepted range of its field stops "Appliquer" there,
// as a conversion error does.
[[noreturn]] void HorsLimites(const char* champ, const std::string& texte, const char* limites) {
    throw Exception(FormatMessage("%s : '%s' est hors des limites admises (%s).", champ,
                                  texte.c_str(), limites));
}

// Reads the field as an int and checks it against min and max, both included. limites is just the
// wording of the range for the message, so it has to be kept in step with the two numbers: with 0,
// 24 and "de 0 à 24", the text 25 throws.
int Entier(const QLineEdit* champ, const char* nom, int min, int max, const char* limites) {
    const int v = StrToInt(Texte(champ));
    if (v < min || v > max)
        HorsLimites(nom, Texte(champ), limites);
    return v;
}

double Decimal(const QLineEdit* champ, const char* nom) {
    const double v = StrToFloat(Texte(champ));
    if (!TForfait::MontantValide(v))
        HorsLimites(nom, Texte(champ), "un nombre fini");
    return v;
}

// Reads through a scratch TTemps and returns its value in seconds. No limits are applied here,
// unlike in Duree.
int Temps(const QLineEdit* champ) {
    TTemps t;
    return t.Lire(champ->text().toUtf8().constData());
}

// The plan time: h:m:s with a colon, else decimal hours, truncated.
int Duree(const QLineEdit* champ) {
    const std::string texte = Texte(champ);
    int64_t secondes;
    if (texte.find(':') != std::string::npos) {
        TTemps t;
        // The reading stops at the largest int: a longer text is refused
        // below rather than taken as that.
        secondes = t.Lire(texte.c_str());
    } else {
        const double heures = StrToFloat(texte);
        // Written as a negated "inside the range" so that a NaN, for which both comparisons are
        // false, is refused too. The test has to come before the cast below, since converting a
        // double too large for the integer type is undefined.
        if (!(heures >= 0 && heures <= static_cast<double>(HeuresMax)))
            HorsLimites("Heures du forfait", texte, "de 0 à 596523 heures");
        // One and a half hours gives 5400; 0.9999 hour gives 3599.64, cut to 3599.
        secondes = static_cast<int64_t>(heures * 3600.0);
    }
    // The bound is 596523 * 3600 = 2147482800, a little under the largest int (2147483647). A
    // reading that stopped at the largest int therefore falls outside it and is refused, and the
    // cast below cannot overflow.
    if (secondes < 0 || secondes > HeuresMax * 3600)
        HorsLimites("Heures du forfait", texte, "de 0 à 596523 heures");
    return static_cast<int>(secondes);
}

QString TexteHeures(int duree) {
    const auto u = static_cast<uint32_t>(duree);
    // Whole hours are shown as a bare number, which Duree reads back as hours: 7200 gives "2".
    // Another duration, such as 5400, takes the form of TexteTemps.
    if (u % 3600 == 0)
        return QString::number(u / 3600);
    return Q(TexteTemps(duree));
}

// Refills a box with the names that lister supplies, sorted without regard to case, and leaves the
// text in its edit line as it was. Callers can thus refresh a list at a moment when the user's
// text must survive.
void Remplir(QComboBox* boite, void (*lister)(TStrings*)) {
    TStringList noms;
    lister(&noms);
    QStringList liste;
    for (int i = 0; i < noms.Count(); ++i)
        liste.append(Q(noms.Get(i)));
    // Stable, so that names that differ in case alone keep the order in which lister gave them.
    std::stable_sort(liste.begin(), liste.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // The box keeps its text and no item stays chosen.
    const QString texte = boite->currentText();
    // Emptying and refilling would otherwise send the box's change signals for states that nobody
    // chose.
    const QSignalBlocker bloque(boite);
    boite->clear();
    boite->addItems(liste);
    // Adding items to an empty box makes Qt select the first one, so the choice is undone here.
    // Undoing it empties the edit line as well, which is why the saved text is put back last.
    boite->setCurrentIndex(-1);
    boite->setEditText(texte);
}

// The other account that bears this name, letter case aside: the settings
// file could not keep both.
TForfait* Homonyme(const std::string& nom, const TForfait* sauf) {
    // sauf is left out of the comparison, so that an account may change the case of its own name,
    // "club" to "Club"; null compares with the whole list. The result is null when the name is
    // free.
    const std::string plie = FoldCase(nom);
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        if (f != sauf && FoldCase(f->Nom) == plie)
            return f;
    return nullptr;
}

[[noreturn]] void NomPris(const TForfait* autre) {
    throw Exception(FormatMessage(
        "Le nom est déjà celui du compte « %s » : choisissez-en un autre.", autre->GetNom()));
}

TStringList LignesDe(const QPlainTextEdit* memo) {
    TStringList lignes;
    const QString texte = memo->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    if (texte.isEmpty())
        return lignes;
    for (const QString& ligne : texte.split(QLatin1Char('\n')))
        lignes.Add(ligne.toStdString());
    return lignes;
}

void AjouterLigne(QPlainTextEdit* memo, const std::string& ligne) {
    memo->appendPlainText(Q(ligne));
}

} // namespace

TFormConfiguration::TFormConfiguration(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormConfiguration>()) {
    // Creates the widgets; the ui_ pointers copied below have no value before it has run. The
    // widgets belong to the form as its children, and the members are plain aliases to them.
    ui_->setupUi(this);
    PageControl1 = ui_->PageControl1;
    ButtonAnnuler = ui_->ButtonAnnuler;
    ButtonAppliquer = ui_->ButtonAppliquer;
    ButtonOK = ui_->ButtonOK;
    Connexion = ui_->Connexion;
    DetruireConnexion = ui_->DetruireConnexion;
    GroupBoxCompte = ui_->GroupBoxCompte;
    Forfait = ui_->Forfait;
    ButtonDetruire = ui_->ButtonDetruire;
    ButtonNouveau = ui_->ButtonNouveau;
    DateDebut = ui_->DateDebut;
    DelaiConnexionStr = ui_->DelaiConnexionStr;
    ButtonForfait = ui_->ButtonForfait;
    ButtonInternetEuro = ui_->ButtonInternetEuro;
    Heures = ui_->Heures;
    Mois = ui_->Mois;
    CheckBoxReport = ui_->CheckBoxReport;
    UniteForfait0 = ui_->UniteForfait0;
    UniteForfait = ui_->UniteForfait;
    Consomme = ui_->Consomme;
    Cout = ui_->Cout;
    ButtonEpuiser = ui_->ButtonEpuiser;
    Report = ui_->Report;
    Prix0 = ui_->Prix0;
    Unite0 = ui_->Unite0;
    PrixReduit = ui_->PrixReduit;
    UniteReduit = ui_->UniteReduit;
    DebutPlein = ui_->DebutPlein;
    FinPlein = ui_->FinPlein;
    PrixPlein = ui_->PrixPlein;
    UnitePlein = ui_->UnitePlein;
    CheckBoxDeconnecter = ui_->CheckBoxDeconnecter;
    AlerteRose = ui_->AlerteRose;
    AlerteBleue = ui_->AlerteBleue;
    PlugInPeriode = ui_->PlugInPeriode;
    PlugInPrg = ui_->PlugInPrg;
    Parcourir = ui_->Parcourir;
    Label39 = ui_->Label39;
    GroupBox95 = ui_->GroupBox95;
    Periode95 = ui_->Periode95;
    ButtonFerieAujourdhui = ui_->ButtonFerieAujourdhui;
    ButtonAjouterDemain = ui_->ButtonAjouterDemain;
    MemoFerie = ui_->MemoFerie;
    JournalMensuel = ui_->JournalMensuel;
    JournalConnexions = ui_->JournalConnexions;
    Memo1 = ui_->Memo1;
    ButtonEuro = ui_->ButtonEuro;

    // The names typed stay as typed: no completion from the list, and a
    // name typed that matches an item chooses nothing when the box is left
    // or Enter is pressed (Enter presses "OK").
    for (QComboBox* boite : {Connexion, Forfait}) {
        boite->setCompleter(nullptr);
        // The null method cuts whatever links this signal has to the box itself. The form's own
        // links, made further down with the form as receiver, are not concerned.
        disconnect(boite->lineEdit(), &QLineEdit::editingFinished, boite, nullptr);
        disconnect(boite->lineEdit(), &QLineEdit::returnPressed, boite, nullptr);
    }

    // The heading over the consumption fields is as long as its group is
    // wide: its caption a size smaller, the fields as the rest.
    {
        auto* groupe = findChild<QGroupBox*>(QStringLiteral("GroupBoxConsommation"));
        const QFont police = font();
        QFont titre = police;
        titre.setPointSizeF(police.pointSizeF() * 0.85);
        groupe->setFont(titre);
        // A font set on a group passes down to its children, so the direct ones get the form's
        // font back explicitly; what lies deeper inherits from them.
        for (QWidget* champ : groupe->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            champ->setFont(police);
    }

    // activated is sent for a choice by the user and not when the code changes the box, so
    // refilling the list or setting its text does not reload the account.
    connect(Connexion, &QComboBox::activated, this, &TFormConfiguration::ConnexionChange);
    // Typing in this box drops the chosen item, and ConnexionChange, finding no item, then empties
    // the text. Signals are blocked for the first step alone.
    connect(Connexion->lineEdit(), &QLineEdit::textEdited, this, [this] {
        {
            const QSignalBlocker bloque(Connexion);
            Connexion->setCurrentIndex(-1);
        }
        ConnexionChange();
    });
    connect(Forfait, &QComboBox::activated, this, &TFormConfiguration::ForfaitChange);
    connect(Forfait->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& texte) {
        // Typing chooses nothing: "Appliquer" renames or creates. The box
        // keeps what was typed, which leaving the item would clear.
        const int curseur = Forfait->lineEdit()->cursorPosition();
        {
            const QSignalBlocker bloque(Forfait);
            Forfait->setCurrentIndex(-1);
            Forfait->setEditText(texte);
        }
        // Setting the text sends the cursor to its end: without this, a letter inserted in the
        // middle of a name would make the next one land after the last.
        Forfait->lineEdit()->setCursorPosition(curseur);
    });

    const struct {
        QPushButton* bouton;
        void (TFormConfiguration::*slot)();
    } liens[] = {
        {ButtonDetruire, &TFormConfiguration::ButtonDetruireClick},
        {DetruireConnexion, &TFormConfiguration::DetruireConnexionClick},
        {ButtonNouveau, &TFormConfiguration::ButtonNouveauClick},
        {ButtonEpuiser, &TFormConfiguration::ButtonEpuiserClick},
        {ButtonForfait, &TFormConfiguration::ButtonForfaitClick},
        {ButtonInternetEuro, &TFormConfiguration::ButtonInternetEuroClick},
        {ButtonAppliquer, &TFormConfiguration::ButtonAppliquerClick},
        {ButtonOK, &TFormConfiguration::ButtonOKClick},
        {ButtonAnnuler, &TFormConfiguration::ButtonAnnulerClick},
        {ButtonFerieAujourdhui, &TFormConfiguration::ButtonFerieAujourdhuiClick},
        {ButtonAjouterDemain, &TFormConfiguration::ButtonAjouterDemainClick},
        {Parcourir, &TFormConfiguration::ParcourirClick},
        {ButtonEuro, &TFormConfiguration::ButtonEuroClick},
    };
    for (const auto& lien : liens)
        connect(lien.bouton, &QPushButton::clicked, this, lien.slot);
    // A label has no click signal; eventFilter makes one from its mouse events.
    Label39->installEventFilter(this);

    auto* aide = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(aide, &QShortcut::activated, this, [this] {
        // Help starts from the field that has the focus in this window, or from the form when none
        // has it; ContexteAide then climbs from there.
        QWidget* focus = focusWidget();
        OuvrirAide(ContexteAide(focus != nullptr ? focus : this), this);
    });

    MettreALEchelle(this);
    // A top-level window's place is not set by setupUi.
    move(249, 135);
}

// Handlers written as lambdas were connected with the form as context object, so the loop cuts
// them as well as the ordinary slots.
TFormConfiguration::~TFormConfiguration() {
    // The controls go after this class: none of their last signals may
    // reach its handlers.
    for (QObject* o : findChildren<QObject*>())
        o->disconnect(this);
}

// A show made by the program goes through FormShow first, so what was typed but not applied before
// the dialog was hidden is gone when it opens again.
void TFormConfiguration::showEvent(QShowEvent* event) {
    // The program shows the dialog; a restore by the desktop must not wipe
    // what the user typed.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

bool TFormConfiguration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label39 && event->type() == QEvent::MouseButtonRelease) {
        const auto* souris = static_cast<QMouseEvent*>(event);
        // As with a button, the click counts on release and if the pointer is still over the
        // label: the label also receives the release when the mouse was dragged off it.
        if (souris->button() == Qt::LeftButton &&
            Label39->rect().contains(souris->position().toPoint())) {
            Label39Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog closes itself on Escape, so the bare key is swallowed here; with a modifier it still
// goes to the base class.
void TFormConfiguration::keyPressEvent(QKeyEvent* event) {
    // No button answers Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return;
    QDialog::keyPressEvent(event);
}

// Called at the first use of "Parcourir". The dialog is a child of the form and is kept for later
// uses, with the form's destruction ending it.
void TFormConfiguration::CreerOpenDialog1() {
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Sélectionnez le programme à déclencher"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // Qt's own dialog applies the QDir filter set below; a desktop's native one may ignore it.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters({QStringLiteral("Programmes (*)"), QStringLiteral("Tous (*)")});
    // "Programmes" are the files that may be run: those with an execute bit.
    const auto filtrer = [this](const QString& choix) {
        // Both name filters accept every name, so the execute bit is what sets them apart. AllDirs
        // keeps the folders open to browsing, and NoDot hides "." while ".." stays for going up.
        QDir::Filters f = QDir::AllDirs | QDir::Files | QDir::NoDot;
        if (choix.startsWith(QLatin1String("Programmes")))
            f |= QDir::Executable;
        OpenDialog1->setFilter(f);
    };
    connect(OpenDialog1, &QFileDialog::filterSelected, this, filtrer);
    // filterSelected comes when the user picks a filter, so the one in force at the opening is
    // applied by hand.
    filtrer(OpenDialog1->nameFilters().first());
}

// ---- Lists ----

void TFormConfiguration::ListerConnexions() {
    Remplir(Connexion, &TConnexion::Lister);
}

void TFormConfiguration::ListerForfaits() {
    Remplir(Forfait, &TForfait::Lister);
}

// ---- Showing ----

void TFormConfiguration::FormShow() {
    // Before the lists, so that the box is filled from the entries as they are after this pass.
    TConnexion::EnumererEntrees();
    ListerConnexions();
    ListerForfaits();
    // With no current account, a name typed and applied means an account to find or create, not
    // one to rename.
    CompteCourant = nullptr;
    OublierAffichage();
    GroupBoxCompte->setTitle(QStringLiteral("Compte"));
    Connexion->setEditText(QString());
    Forfait->setEditText(QString());
    Consomme->setText(QStringLiteral("00:00:00"));
    Cout->setText(Q(FloatToStr(0)));
    CheckBoxReport->setChecked(false);
    Report->setText(QStringLiteral("00:00:00"));
    ButtonForfaitClick();
    AfficherPages();
    Mois->setText(QStringLiteral("1"));
}

void TFormConfiguration::AfficherPages() {
    AlerteRose->setText(QString::number(DureeAlerteRose));
    AlerteBleue->setText(QString::number(DureeAlerteBleue));
    CheckBoxDeconnecter->setChecked(DeconnecterRouge);
    TStringList lignes;
    FeriesVersLignes(&lignes);
    QStringList texte;
    for (int i = 0; i < lignes.Count(); ++i)
        texte.append(Q(lignes.Get(i)));
    // The :: in the lines below reaches the global setting, which the control of the same name in
    // this class would hide.
    MemoFerie->setPlainText(texte.join(QLatin1Char('\n')));
    JournalMensuel->setChecked(::JournalMensuel);
    JournalConnexions->setChecked(::JournalConnexions);
    Periode95->setText(QString::number(::Periode95.load()));
    // Hiding the group does not withdraw its field: AppliquerPages still reads Periode95, so its
    // text has to be set in this case too.
    if (NotificationRas)
        GroupBox95->hide();
    PlugInPrg->setText(Q(::PlugInPrg));
    // A negative period appears as an empty field, and AppliquerPages turns an empty field back
    // into -1.
    PlugInPeriode->setText(::PlugInPeriode < 0 ? QString() : QString::number(::PlugInPeriode));
}

// Makes the account the current one, fills the fields from it, then takes the snapshot that Change
// compares with. The title uses the text of the Forfait box, so callers must have put the
// account's name there first.
void TFormConfiguration::AfficherCompte(TForfait* compte) {
    CompteCourant = compte;
    GroupBoxCompte->setTitle(
        QStringLiteral("Compte %1 - Modification").arg(Forfait->currentText()));
    DateDebut->setText(Q(DateToStr(compte->DatePeriode)));
    Heures->setText(TexteHeures(compte->Duree));
    Report->setText(Q(TexteTemps(compte->Report)));
    CheckBoxReport->setChecked(compte->FReport);
    Consomme->setText(Q(TexteTemps(compte->Consomme)));
    Prix0->setText(Q(FloatToStr(compte->Prix0)));
    PrixReduit->setText(Q(FloatToStr(compte->PrixReduit)));
    PrixPlein->setText(Q(FloatToStr(compte->PrixPlein)));
    Unite0->setText(QString::number(compte->Unite0));
    UniteForfait->setText(QString::number(compte->UniteForfait));
    UniteForfait0->setText(QString::number(compte->UniteForfait0));
    UniteReduit->setText(QString::number(compte->UniteReduit));
    UnitePlein->setText(QString::number(compte->UnitePlein));
    DelaiConnexionStr->setText(QString::number(static_cast<uint32_t>(compte->DelaiConnexion)));
    Cout->setText(Q(FloatToStr(compte->Cout)));
    DebutPlein->setText(QString::number(compte->DebutPlein));
    FinPlein->setText(QString::number(compte->FinPlein));
    Mois->setText(QString::number(compte->Mois));

    affiche_.clear();
    afficheDe_ = compte;
    // Taken once the fields are all filled. The list has to cover the fields that AppliquerCompte
    // writes: one left out would count as changed and overwrite the account at each "Appliquer".
    for (const QWidget* champ : std::initializer_list<const QWidget*>{
             DateDebut, Heures, Report, CheckBoxReport, Consomme, Prix0, PrixReduit, PrixPlein,
             Unite0, UniteForfait, UniteForfait0, UniteReduit, UnitePlein, DelaiConnexionStr, Cout,
             DebutPlein, FinPlein, Mois})
        Retenir(champ);
}

namespace {
QString TexteChamp(const QWidget* champ) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(champ))
        return edit->text();
    if (const auto* coche = qobject_cast<const QCheckBox*>(champ))
        return coche->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}
} // namespace

void TFormConfiguration::Retenir(const QWidget* champ) {
    affiche_.insert(champ, TexteChamp(champ));
}

// Without a remembered account, AppliquerCompte takes every field as changed and writes them all.
void TFormConfiguration::OublierAffichage() {
    affiche_.clear();
    afficheDe_ = nullptr;
}

// Compares texts, not values: 60 changed to 30 and back to 60 is unchanged, while 060 counts as
// changed. A field with no remembered text counts as changed.
bool TFormConfiguration::Change(const QWidget* champ) const {
    const auto i = affiche_.constFind(champ);
    return i == affiche_.constEnd() || *i != TexteChamp(champ);
}

// ---- Choosing ----

void TFormConfiguration::ConnexionChange() {
    // Entries are only chosen from the list.
    if (Connexion->currentIndex() < 0) {
        Connexion->setEditText(QString());
        return;
    }
    const std::string nom = Connexion->currentText().toStdString();
    TForfait* compte = nullptr;
    {
        // Held for the search and the reading of the entry's account, and released before the
        // fields are filled.
        VerrouListe v(VerrouConnexions());
        if (TConnexion* entree = TConnexion::Chercher(nom.c_str()))
            compte = entree->GetCompte();
    }
    // An entry without an account leaves the account fields as they are, ready to be linked to the
    // account shown by an "Appliquer".
    if (compte == nullptr)
        return;
    Forfait->setEditText(Q(compte->Nom));
    AfficherCompte(compte);
}

void TFormConfiguration::ForfaitChange() {
    if (Forfait->currentIndex() < 0)
        return;
    if (TForfait* compte = TForfait::Chercher(Forfait->currentText().toStdString().c_str()))
        AfficherCompte(compte);
}

// ---- Buttons of the page "Connexions" ----

void TFormConfiguration::ButtonDetruireClick() {
    if (TForfait* compte = TForfait::Chercher(Forfait->currentText().toStdString().c_str())) {
        // Both pointers are dropped before the deletion. A stale afficheDe_ could equal the
        // address of an account created later, whose fields would then be taken as already shown.
        if (compte == CompteCourant)
            CompteCourant = nullptr;
        if (compte == afficheDe_)
            OublierAffichage();
        delete compte;
        Forfait->setEditText(QString());
    }
    ListerForfaits();
}

void TFormConfiguration::DetruireConnexionClick() {
    const std::string nom = Connexion->currentText().toStdString();
    bool enCours = false;
    {
        // The check and the deletion in one step: the monitor publishes the
        // connection that it finds under the same lock.
        VerrouListe v(VerrouConnexions());
        TConnexion* entree = TConnexion::Chercher(nom.c_str());
        if (entree == nullptr)
            return;
        enCours = ThreadSurveillance != nullptr && ThreadSurveillance->EnCours(entree);
        if (!enCours)
            delete entree;
    }
    // The box comes after the lock is released: it runs an event loop until answered, and the
    // monitor would wait for the list all that time.
    if (enCours) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("La connexion « %1 » est en cours : elle ne peut être "
                                            "supprimée qu'une fois terminée.")
                                 .arg(Q(nom)));
        return;
    }
    Connexion->setEditText(QString());
    ListerConnexions();
}

// Prepares the fields for an account that "Appliquer" will create; nothing exists before that. The
// start date, hours and month keep their text and serve as a starting point. afficheDe_ may still
// name the account shown before, but the new one has another address, so its fields are all
// written.
void TFormConfiguration::ButtonNouveauClick() {
    CompteCourant = nullptr;
    Forfait->setEditText(QString());
    Consomme->setText(QStringLiteral("00:00:00"));
    Report->setText(QStringLiteral("00:00:00"));
    CheckBoxReport->setChecked(false);
    Cout->setText(Q(FloatToStr(0)));
    Forfait->setFocus();
    GroupBoxCompte->setTitle(QStringLiteral("Nouveau Compte"));
    ButtonForfaitClick();
}

void TFormConfiguration::ButtonEpuiserClick() {
    TForfait* compte = TForfait::Chercher(Forfait->currentText().toStdString().c_str());
    if (compte == nullptr)
        return;
    // Acts on the account at once, without waiting for "Appliquer". A plan of 36000 s with 3600 s
    // carried over becomes 39600 s consumed. The sum is made in 64 bits because two ints may
    // exceed an int.
    compte->Consomme = Sature(static_cast<int64_t>(compte->Duree) + compte->Report);
    Consomme->setText(Q(TexteTemps(compte->Consomme)));
    // The box shows the account's value now: an "Appliquer" keeps it.
    if (compte == afficheDe_)
        Retenir(Consomme);
}

// Changes the fields and not the account: the remembered texts stay, so "Appliquer" sees the
// values that differ as typed by the user.
void TFormConfiguration::ButtonForfaitClick() {
    Prix0->setText(QStringLiteral("0"));
    Unite0->setText(QStringLiteral("0"));
    PrixReduit->setText(QStringLiteral("0"));
    UniteReduit->setText(QStringLiteral("60"));
    PrixPlein->setText(QStringLiteral("0"));
    UnitePlein->setText(QStringLiteral("60"));
}

void TFormConfiguration::ButtonInternetEuroClick() {
    Heures->setText(QStringLiteral("0"));
    Report->setText(QStringLiteral("00:00:00"));
    CheckBoxReport->setChecked(false);
    // Goes through FloatToStr because Decimal reads the field back with StrToFloat.
    Prix0->setText(Q(FloatToStr(10.7)));
    Unite0->setText(QStringLiteral("60"));
    PrixReduit->setText(Q(FloatToStr(2.1)));
    UniteReduit->setText(QStringLiteral("60"));
    PrixPlein->setText(Q(FloatToStr(2.1)));
    UnitePlein->setText(QStringLiteral("60"));
    DebutPlein->setText(QStringLiteral("8"));
    FinPlein->setText(QStringLiteral("19"));
}

// ---- Applying ----

void TFormConfiguration::ButtonAppliquerClick() {
    // The order matters: the account is named or created, then linked, then filled, and the file
    // is written last. An exception on the way leaves the earlier steps in force in memory and
    // does not reach EcrireConfig.
    TConnexion* entree = nullptr;
    const std::string nomEntree = Connexion->currentText().toStdString();
    const std::string nom = Forfait->currentText().toStdString();
    if (!nom.empty()) {
        if (CompteCourant != nullptr) {
            // Checked before the renaming, so that a refused name leaves the account untouched.
            if (TForfait* autre = Homonyme(nom, CompteCourant))
                NomPris(autre);
            if (CompteCourant->Nom != nom) {
                CompteCourant->SetNom(nom.c_str());
                // A recovery after a crash must still find its account.
                if (ThreadSurveillance != nullptr)
                    ThreadSurveillance->CompteRenomme(CompteCourant);
            }
            ListerForfaits();
        } else if (TForfait::Chercher(nom.c_str()) == nullptr) {
            // Chercher did not find the name as typed, but another account may bear it in a
            // different case. CompteCourant stays null after a creation: a second "Appliquer"
            // finds the account by its name and creates nothing.
            if (TForfait* autre = Homonyme(nom, nullptr))
                NomPris(autre);
            // UniteForfait0 holds the settings file's default of 1 until read.
            new TForfait(nom.c_str());
            ListerForfaits();
        }
    }
    // One search by name serves the renamed, the new and the existing account alike; it counts on
    // a new account being in the list once constructed.
    TForfait* compte = nom.empty() ? nullptr : TForfait::Chercher(nom.c_str());
    if (compte != nullptr) {
        VerrouListe v(VerrouConnexions());
        // An empty connection box is allowed: the account is then edited without a link being
        // made.
        entree = nomEntree.empty() ? nullptr : TConnexion::Chercher(nomEntree.c_str());
        if (entree != nullptr)
            entree->SetCompte(compte);
    }
    if (compte != nullptr)
        AppliquerCompte(compte);
    AppliquerPages();
    TForfait::VerifierPeriodes(false);
    EcrireConfig();
}

void TFormConfiguration::AppliquerCompte(TForfait* f) {
    // A field that the user left as it was shown keeps the account's value:
    // a booking, a closure or the euro conversion made since then stays.
    const bool tout = f != afficheDe_;
    // Example: 01:00:00 was shown as consumed and a booking has since brought the account to
    // 01:10:00. The field still reads 01:00:00, equals its remembered text and is skipped, so
    // 01:10:00 stays.
    const auto change = [&](const QWidget* champ) { return tout || Change(champ); };
    // Remembers each field as soon as it is stored, so that after an error further down a new
    // "Appliquer" does not write it again. For an account other than the one shown nothing is
    // remembered, since affiche_ describes the other.
    const auto stocke = [&](const QWidget* champ) {
        if (!tout)
            Retenir(champ);
    };
    if (change(DateDebut)) {
        // Converted and checked in a local variable first, so that a refused date does not reach
        // the account.
        const TDateTime d = StrToDate(Texte(DateDebut));
        if (!TForfait::DateValide(d))
            HorsLimites("Date de début de période", Texte(DateDebut),
                        "du 01/01/0001 au 31/12/9999");
        f->DatePeriode = d;
        stocke(DateDebut);
    }
    if (change(Heures)) {
        f->Duree = Duree(Heures);
        stocke(Heures);
    }
    if (change(Report)) {
        f->Report = Temps(Report);
        stocke(Report);
    }
    if (change(CheckBoxReport)) {
        f->FReport = CheckBoxReport->isChecked();
        stocke(CheckBoxReport);
    }
    const auto entier = [&](QLineEdit* champ, int TForfait::*valeur, const char* nomChamp, int min,
                            int max, const char* limites) {
        if (change(champ)) {
            // Entier throws before the assignment, so the account keeps its old value when the
            // text is refused.
            f->*valeur = Entier(champ, nomChamp, min, max, limites);
            stocke(champ);
        }
    };
    const auto decimal = [&](QLineEdit* champ, double TForfait::*valeur, const char* nomChamp) {
        if (change(champ)) {
            f->*valeur = Decimal(champ, nomChamp);
            stocke(champ);
        }
    };
    const int max = INT32_MAX;
    entier(DelaiConnexionStr, &TForfait::DelaiConnexion, "Délai de connexion", 0, max, "0 ou plus");
    decimal(Prix0, &TForfait::Prix0, "Prix des premières secondes");
    decimal(PrixPlein, &TForfait::PrixPlein, "Prix du plein tarif");
    decimal(PrixReduit, &TForfait::PrixReduit, "Prix du tarif réduit");
    entier(Unite0, &TForfait::Unite0, "Premières secondes", 0, max, "0 ou plus");
    entier(UniteForfait, &TForfait::UniteForfait, "Secondes indivisibles", 1, max, "1 ou plus");
    entier(UniteForfait0, &TForfait::UniteForfait0, "Première durée indivisible", 0, max,
           "0 ou plus");
    entier(UnitePlein, &TForfait::UnitePlein, "Unité du plein tarif", 0, max, "0 ou plus");
    entier(UniteReduit, &TForfait::UniteReduit, "Unité du tarif réduit", 0, max, "0 ou plus");
    entier(DebutPlein, &TForfait::DebutPlein, "Début du plein tarif", 0, 24, "de 0 à 24");
    entier(FinPlein, &TForfait::FinPlein, "Fin du plein tarif", 0, 24, "de 0 à 24");
    if (change(Consomme)) {
        f->Consomme = Temps(Consomme);
        stocke(Consomme);
    }
    decimal(Cout, &TForfait::Cout, "Prix consommé");
    entier(Mois, &TForfait::Mois, "Mois", 1, 12, "de 1 à 12");
}

void TFormConfiguration::AppliquerPages() {
    // The settings are written one after the other: a text that StrToInt refuses throws and leaves
    // those that follow at their former values.
    DureeAlerteRose = StrToInt(Texte(AlerteRose));
    DureeAlerteBleue = StrToInt(Texte(AlerteBleue));
    ::JournalConnexions = JournalConnexions->isChecked();
    ::JournalMensuel = JournalMensuel->isChecked();
    DeconnecterRouge = CheckBoxDeconnecter->isChecked();
    ::Periode95 = StrToInt(Texte(Periode95));
    ::PlugInPrg = Texte(PlugInPrg);
    ::PlugInPeriode = PlugInPeriode->text().isEmpty() ? -1 : StrToInt(Texte(PlugInPeriode));
    TStringList lignes = LignesDe(MemoFerie);
    FeriesDepuisLignes(&lignes);
}

void TFormConfiguration::ButtonOKClick() {
    try {
        ButtonAppliquerClick();
    } catch (const std::exception& e) {
        // Caught here so that the dialog stays open on the faulty field instead of being hidden.
        // For the "Appliquer" button the exception is left to the application's notify.
        MontrerException(e);
        return;
    }
    hide();
}

// Undoes nothing: what "Appliquer" or the buttons that act directly on accounts and connections
// have done remains. The fields are reset at the next show.
void TFormConfiguration::ButtonAnnulerClick() {
    hide();
}

// ---- The other pages ----

void TFormConfiguration::ButtonFerieAujourdhuiClick() {
    // Adds a line to the memo alone; the holidays themselves change with "Appliquer".
    AjouterLigne(MemoFerie, DateToStr(Date()));
}

void TFormConfiguration::ButtonAjouterDemainClick() {
    // A TDateTime counts in days, so one more is tomorrow, across the end of a month too.
    AjouterLigne(MemoFerie, DateToStr(Date() + 1));
}

void TFormConfiguration::ParcourirClick() {
    if (OpenDialog1 == nullptr)
        CreerOpenDialog1();
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList choisis = OpenDialog1->selectedFiles();
    // Fills the field alone; the plug-in setting changes with "Appliquer".
    if (!choisis.isEmpty())
        PlugInPrg->setText(choisis.first());
}

void TFormConfiguration::ButtonEuroClick() {
    // A failed save reaches the exception box, and the message is not shown.
    TForfait::ConvertirTousEuro();
    // The fields are not refreshed and still show the amounts from before the conversion. As they
    // equal their remembered texts, a later "Appliquer" on the account shown leaves its converted
    // amounts alone.
    QMessageBox boite(QMessageBox::NoIcon, QStringLiteral("Conversion en Euro"),
                      QStringLiteral("Tous les comptes sont convertis"), QMessageBox::Ok);
    boite.setObjectName(QStringLiteral("BoiteEuro"));
    boite.exec();
}

void TFormConfiguration::Label39Click() {
    OuvrirPageAide("plugin.html", this);
}
