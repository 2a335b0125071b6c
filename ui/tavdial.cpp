/*
 * Runs the counter window: its menus, its tray menu, its stored preferences and the one-second
 * timer that refreshes it. The constructor builds the widgets and calls FormCreate, which reads
 * the preferences, loads the configuration, starts the monitoring thread and then the timer.
 * Timer1Timer has the state evaluated and copies the shared texts into the widgets while the
 * window is visible. Most menu handlers change one global setting, update its check mark and leave
 * the rest to the next tick. The destructor goes the other way: it stops the thread, waits for it,
 * then saves the preferences.
 */
#include "ui/tavdial.h"

#include "core/Config.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "monitor/AccesRas.h"
#include "monitor/Surveillance.h"
#include "platform/DateTime.h"
#include "platform/Help.h"
#include "platform/Registry.h"
#include "platform/RemoteAccess.h"
#include "platform/Shell.h"
#include "ui/Application.h"
#include "ui/Configuration.h"
#include "ui/Echelle.h"
#include "ui/Etat.h"
#include "ui/about.h"
#include "ui/winconsole.h"

#include "ui_tavdial.h"

#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>

bool Dessus = false;
// The preferences as they were read from the registry. EcrireRegistre compares the current state
// with them to decide whether anything needs writing.
int HauteurLue = 0, LargeurLue = 0, HautLu = 0, GaucheLu = 0;
TModeAffichage ModeAffichageLu = maAutomatique;
bool DetectionContinueLu = false, BeepActifLu = true, TraceActiveLu = false, DessusLu = false;
// Counts calls of Timer1Timer, not seconds: for the first thirty the start-up box is hidden again
// and the timer restarted.
int DecompteDemarrage = 30;

const char* const ClePreferences = "Software\\Velmor\\Tavelo";

// With no screen the size is as large as an int allows, so a stored position passes the tests in
// LirePreferences instead of being refused.
std::function<QSize()> TailleEcran = [] {
    const QScreen* ecran = QGuiApplication::primaryScreen();
    return ecran != nullptr ? ecran->geometry().size() : QSize(INT_MAX, INT_MAX);
};
std::function<bool()> ZoneNotificationPresente = [] {
    return QSystemTrayIcon::isSystemTrayAvailable();
};

TFormDial* FormDial = nullptr;
// Two boxes of one class. Timer1Timer hides AboutBox, and QuitterClick closes it to end the
// program; AboutBoxAPropos is the one the user opens from the menu and may close freely.
TAboutBox* AboutBox = nullptr;
TAboutBox* AboutBoxAPropos = nullptr;

namespace {

// The counter starts in "Courier New" at 43 pixels, that is 32 points at
// 96 dots per inch.
constexpr int PointsInitiaux = 32;
// Limits for AjusterPolice: they end its loops even when the panel is tiny or huge.
constexpr int PointsMin = 4;
constexpr int PointsMax = 300;
constexpr int ContexteFenetre = 29;

class MinuterieQt : public TMinuterie {
public:
    explicit MinuterieQt(QTimer* timer) : timer_(timer) {}
    // Enabling a running timer leaves its period running, as the class
    // library's timer does; a new interval starts a new period.
    void SetEnabled(bool enabled) override {
        if (!enabled)
            timer_->stop();
        else if (!timer_->isActive())
            timer_->start();
    }
    void SetInterval(unsigned milliseconds) override {
        // QTimer takes a signed int; a larger unsigned value would turn negative, so it is capped.
        timer_->setInterval(static_cast<int>(std::min<unsigned>(milliseconds, INT_MAX)));
    }

private:
    QTimer* timer_;
};

// Shown, or brought forward when it is shown already: a minimized
// window comes back as it was before, then in front with the focus.
void MontrerDevant(QWidget* fenetre) {
    if (fenetre->isMinimized())
        fenetre->setWindowState(fenetre->windowState() & ~Qt::WindowMinimized);
    fenetre->show();
    fenetre->raise();
    fenetre->activateWindow();
}

// Only asks the thread to stop and returns at once; FormDestroy does the waiting. It may be called
// twice on the way out, by QuitterClick and then by FormDestroy.
void DemanderFin() {
    if (ThreadSurveillance != nullptr)
        ThreadSurveillance->Arreter();
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

TFormDial::TFormDial(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TFormDial>()) {
    // Set first, so that code called during construction can already reach the window through the
    // global.
    FormDial = this;
    ui->setupUi(this);
    setObjectName(QStringLiteral("FormDial"));
    PanelCompteur = ui->PanelCompteur;
    LabelDuree = ui->LabelDuree;
    setCentralWidget(PanelCompteur);
    QFont police(QStringLiteral("Courier New"));
    // The hint asks for another fixed-width font where this one is absent, so that the counter
    // does not change width with its digits.
    police.setStyleHint(QFont::Monospace);
    police.setPixelSize(43);
    LabelDuree->setFont(police);
    LabelDuree->adjustSize();
    statut_ = new QLabel(ui->StatusBar1);
    statut_->setObjectName(QStringLiteral("PanneauStatut"));
    ui->StatusBar1->addWidget(statut_, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormDial::Timer1Timer);

    // The six display items of each menu are one radio group.
    groupe1_ = new QActionGroup(this);
    groupe2_ = new QActionGroup(this);
    for (QAction* a : {ui->Automatique1, ui->Consomm1, ui->Restant1, ui->ConsommTotal1,
                       ui->RestantMoyen1, ui->Cout1})
        groupe1_->addAction(a);
    for (QAction* a : {ui->Automatique2, ui->Consomm2, ui->Restant2, ui->ConsommTotal2,
                       ui->RestantMoyen2, ui->Cout2})
        groupe2_->addAction(a);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* affichage2 = PopupMenu1->addMenu(QStringLiteral("Affichage"));
    affichage2->setObjectName(QStringLiteral("Affichage2"));
    affichage2->addActions(groupe2_->actions());
    QMenu* test1 = PopupMenu1->addMenu(QStringLiteral("Test"));
    test1->setObjectName(QStringLiteral("Test1"));
    test1->addAction(ui->Simulation);
    PopupMenu1->addAction(ui->Quitter);
    PopupMenu1->addAction(ui->Ouvrir);
    PopupMenu1->setDefaultAction(ui->Ouvrir);

    const struct {
        QAction* action;
        void (TFormDial::*slot)();
    } liens[] = {
        {ui->Configuration1, &TFormDial::Configuration1Click},
        {ui->Rapport1, &TFormDial::Rapport1Click},
        {ui->MenuConnexions1, &TFormDial::MenuConnexions1Click},
        {ui->Mensuel1, &TFormDial::Mensuel1Click},
        {ui->Quitter1, &TFormDial::QuitterClick},
        {ui->Quitter, &TFormDial::QuitterClick},
        {ui->Automatique1, &TFormDial::Automatique1Click},
        {ui->Automatique2, &TFormDial::Automatique1Click},
        {ui->Consomm1, &TFormDial::Consomm1Click},
        {ui->Consomm2, &TFormDial::Consomm1Click},
        {ui->Restant1, &TFormDial::Restant1Click},
        {ui->Restant2, &TFormDial::Restant1Click},
        {ui->ConsommTotal1, &TFormDial::ConsommTotal1Click},
        {ui->ConsommTotal2, &TFormDial::ConsommTotal1Click},
        {ui->RestantMoyen1, &TFormDial::RestantMoyen1Click},
        {ui->RestantMoyen2, &TFormDial::RestantMoyen1Click},
        {ui->Cout1, &TFormDial::Cout1Click},
        {ui->Cout2, &TFormDial::Cout1Click},
        {ui->Silence1, &TFormDial::Silence1Click},
        {ui->Dessus1, &TFormDial::Dessus1Click},
        {ui->MenuConsole, &TFormDial::MenuConsoleClick},
        {ui->Index1, &TFormDial::Index1Click},
        {ui->Detecterlaconnexion1, &TFormDial::Detecterlaconnexion1Click},
        {ui->Rafficher1, &TFormDial::Timer1Timer},
        {ui->Dtectioncontinue1, &TFormDial::DetectionClick},
        {ui->Simulation1, &TFormDial::Simulation1Click},
        {ui->Simulation, &TFormDial::Simulation1Click},
        {ui->Trace1, &TFormDial::Trace1Click},
        {ui->Infosconnexion1, &TFormDial::Infosconnexion1Click},
        {ui->Apropos1, &TFormDial::Apropos1Click},
        {ui->Ouvrir, &TFormDial::OuvrirClick},
    };
    // Bound to triggered, which setChecked does not emit: AfficherMode and the handlers can set
    // check marks without starting a handler again.
    for (const auto& lien : liens)
        connect(lien.action, &QAction::triggered, this, lien.slot);

    auto* aide = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(aide, &QShortcut::activated, this, [this] { OuvrirAide(ContexteFenetre, this); });

    MettreALEchelle(this);
    // A top-level window's place is not set by setupUi; a stored one
    // replaces it when the preferences are read.
    move(130, 149);
    // Makes the window a tool window before FormCreate runs; a stored "Dessus" then changes it
    // through Dessus1Click.
    AppliquerStyle(this, false);

    // The adapter belongs to the window while TimerCycle is a bare pointer to it, hence the reset
    // in the destructor.
    minuterie_ = std::make_unique<MinuterieQt>(Timer1);
    TimerCycle = minuterie_.get();
    ShortDateFormat = "dd/mm/yyyy";

    // The class library runs the creation handler right after the
    // constructor; what it raises is shown and the rest of it is skipped.
    try {
        FormCreate();
    } catch (const std::exception& e) {
        MontrerException(e);
    }
}

TFormDial::~TFormDial() {
    hide();
    try {
        // Done in the destructor's body, while ui and minuterie_ still exist. An error here is
        // shown and does not prevent the save that follows.
        FormDestroy();
    } catch (const std::exception& e) {
        MontrerException(e);
    }
    EcrireRegistre();
    // Cleared only if it still points to this window's adapter; one installed by someone else
    // stays.
    if (TimerCycle == minuterie_.get())
        TimerCycle = nullptr;
    if (FormDial == this)
        FormDial = nullptr;
}

void TFormDial::LirePreferences() {
    registre_ = std::make_unique<TRegistry>();
    registre_->SetRootKey(HKEY_CURRENT_USER);
    if (!registre_->OpenKey(ClePreferences, false))
        return;
    // The first value that is missing or not an integer ends the reading.
    try {
        // The order of the reads matters, since the values read before a missing one stay applied.
        // A key with Height and Width but no ModeAffichage sizes the window, then leaves the mode,
        // the switches and the position at their defaults.
        HauteurLue = registre_->ReadInteger("Height");
        resize(width(), HauteurLue);
        LargeurLue = registre_->ReadInteger("Width");
        resize(LargeurLue, height());
        const int mode = registre_->ReadInteger("ModeAffichage");
        // Only the low byte counts, taken as signed: 258 gives 2 and 255 gives -1. AfficherMode
        // checks the range before it uses the value as an index.
        ModeAffichage = static_cast<TModeAffichage>(static_cast<int8_t>(mode & 0xFF));
        ModeAffichageLu = ModeAffichage;
        DetectionContinue = registre_->ReadInteger("DetectionContinue") != 0;
        ui->Dtectioncontinue1->setChecked(DetectionContinue);
        DetectionContinueLu = DetectionContinue;
        // The handler flips the setting instead of setting it, so it is called once and only when
        // the stored value differs from the starting one. Trace and Dessus below work the same
        // way.
        if (registre_->ReadInteger("Beep") == 0)
            Silence1Click();
        BeepActifLu = BeepActif;
        if (registre_->ReadInteger("Trace") != 0)
            Trace1Click();
        TraceActiveLu = TraceActive;
        if (registre_->ReadInteger("Dessus") != 0)
            Dessus1Click();
        DessusLu = Dessus;
        HautLu = registre_->ReadInteger("Top");
        const QSize ecran = TailleEcran();
        // At least 20 pixels must remain above the bottom edge: on a screen 768 high, 747 is
        // accepted and 748 leaves the window where it was. HautLu keeps the stored number either
        // way, so a refused position counts as a difference at the next save.
        if (HautLu < ecran.height() - 20)
            move(x(), HautLu);
        GaucheLu = registre_->ReadInteger("Left");
        if (GaucheLu < ecran.width() - 20)
            move(GaucheLu, y());
    } catch (const std::exception&) {
        // The rest keeps its defaults, as a damaged or partial key does.
    }
    registre_->CloseKey();
}

// The preferences come first because the choice to show the window depends on Dessus, which they
// may set. The timer starts last, when the thread and the configuration are in place.
void TFormDial::FormCreate() {
    try {
        LirePreferences();
    } catch (const std::exception&) {
        // A registry that cannot be read leaves the defaults.
    }
    // Without a notification area a hidden window could never be opened.
    if (Dessus || !ZoneNotificationPresente())
        show();
    InitEtat(this, LabelDuree);
    // A failed save of the period check at the load still leaves a whole
    // model: the error is shown and the start-up goes on.
    try {
        LireConfig();
    } catch (const Exception& e) {
        MontrerException(e);
    }
    ThreadSurveillance = new TSurveillance(false);
    if (DetectionContinue)
        ui->Dtectioncontinue1->setChecked(true);
    AfficherMode();
    Timer1->start();
}

void TFormDial::FormDestroy() {
    if (ThreadSurveillance == nullptr)
        return;
    // The stop must be requested before WaitFor, which would otherwise wait for a thread that
    // nobody told to end.
    DemanderFin();
    FinEtat();
    // The booking of a connection still in progress is served meanwhile.
    ThreadSurveillance->WaitFor();
    delete ThreadSurveillance;
    // The handlers test this pointer before they use the thread, and a second FormDestroy returns
    // at once.
    ThreadSurveillance = nullptr;
}

// Runs on each tick, but also directly from the refresh item, from some mode changes and when the
// window is opened. Such calls count in the start-up countdown too.
void TFormDial::Timer1Timer() {
    EvaluerEtat(isVisible());
    if (AboutBox != nullptr && AboutBox->isVisible()) {
        AboutBox->hide();
        Timer1->setInterval(1000);
        Timer1->start();
    }
    // A hidden window is not updated; OuvrirClick calls this method after showing it, so that old
    // texts do not stay until the next tick.
    if (ThreadSurveillance != nullptr && isVisible()) {
        const QString duree = Q(TexteDuree);
        // The label is laid out again only when its text has changed, not at every tick.
        if (LabelDuree->text() != duree) {
            LabelDuree->setText(duree);
            LabelDuree->adjustSize();
        }
        const QString texte = Q(ThreadSurveillance->LireTexte());
        if (statut_->text() != texte)
            statut_->setText(texte);
        const QString etat = Q(TexteEtat);
        // An empty state keeps the previous title rather than blanking it.
        if (!etat.isEmpty() && windowTitle() != etat)
            setWindowTitle(etat);
    }
    // Read back from the shared flag, so the mark also follows a change made elsewhere than in
    // Simulation1Click.
    ui->Simulation1->setChecked(ModeSimulation.load());
    // Goes from 30 to 0 and then stays there. Restarting a running timer begins a full new second,
    // so the next tick comes one second after this call, whatever started it.
    if (DecompteDemarrage != 0) {
        if (AboutBox != nullptr)
            AboutBox->hide();
        Timer1->setInterval(1000);
        Timer1->start();
        --DecompteDemarrage;
    }
}

QString TFormDial::TexteStatut() const {
    return statut_->text();
}

void TFormDial::IconeActivee(QSystemTrayIcon::ActivationReason raison) {
    // The right button's menu is shown by the tray host through the icon's
    // context menu.
    if (raison == QSystemTrayIcon::Trigger || raison == QSystemTrayIcon::DoubleClick)
        Restaurer();
}

void TFormDial::Restaurer() {
    // As "Ouvrir": a window shown already comes back in front, restored when
    // minimized. Not by a minimize then a restore: on X11 the window manager
    // carries out each later, and the window could stay minimized.
    OuvrirClick();
}

void TFormDial::OuvrirClick() {
    // Noted before the window is shown, since afterwards it would always read as visible and the
    // refresh would be skipped.
    const bool visible = isVisible();
    MontrerDevant(this);
    if (!visible)
        Timer1Timer();
}

// The thread is only asked to stop here; ending the event loop leads on to the destructor, which
// waits for it.
void TFormDial::QuitterClick() {
    DemanderFin();
    if (AboutBox != nullptr)
        AboutBox->close();
    else
        QCoreApplication::quit();
}

void TFormDial::SauverSession() {
    // Also sent for checkpoints and for a logout that another program
    // cancels: the program goes on as it was.
    EcrireRegistre();
}

void TFormDial::EcrireRegistre() {
    // Nothing is written when the state equals what was read. On a first run the stored size is 0
    // by 0, so the test fails and the key is created.
    if (height() == HauteurLue && width() == LargeurLue && y() == HautLu && x() == GaucheLu &&
        ModeAffichage == ModeAffichageLu && DetectionContinue == DetectionContinueLu &&
        BeepActif == BeepActifLu && TraceActive == TraceActiveLu && Dessus == DessusLu)
        return;
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_CURRENT_USER);
        // True creates the key if needed, unlike the opening in LirePreferences, which leaves the
        // registry untouched.
        if (!registre.OpenKey(ClePreferences, true))
            return;
        // The names must match those in LirePreferences. If a write fails halfway, the values
        // already written stay, and the next reading stops at the first one missing.
        registre.WriteInteger("Height", height());
        registre.WriteInteger("Width", width());
        registre.WriteInteger("Left", x());
        registre.WriteInteger("Top", y());
        registre.WriteInteger("ModeAffichage", ModeAffichage);
        registre.WriteInteger("DetectionContinue", DetectionContinue ? 1 : 0);
        registre.WriteInteger("Beep", BeepActif ? 1 : 0);
        registre.WriteInteger("Trace", TraceActive ? 1 : 0);
        registre.WriteInteger("Dessus", Dessus ? 1 : 0);
        registre.CloseKey();
    } catch (const std::exception&) {
        // A registry that cannot be written skips the save.
    }
}

void TFormDial::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    AjusterPolice();
}

void TFormDial::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    AjusterPolice();
}

// ---- Menus ----

void TFormDial::Rapport1Click() {
    // The report goes to the console's text whether or not its window exists; the window is only
    // brought forward.
    if (FormConsole != nullptr)
        MontrerDevant(FormConsole);
    Console.Effacer();
    TForfait::RapportGeneral();
}

void TFormDial::OuvrirJournal(const char* nom) {
    // Named against the current folder, where the journals are written.
    if (access(nom, F_OK) != 0)
        return;
    char dossier[PATH_MAX];
    if (getcwd(dossier, sizeof dossier) == nullptr)
        return;
    // The shell is given a full path, built from the folder in which the file was just found.
    ShellOpen(std::string(dossier) + "/" + nom);
}

void TFormDial::MenuConnexions1Click() {
    OuvrirJournal(FichierConnexions);
}

void TFormDial::Mensuel1Click() {
    OuvrirJournal(FichierMensuel);
}

// AfficherMode sets the marks and evaluates the state in both cases. With rafraichir the visible
// texts change at once; without it they wait for the next tick.
void TFormDial::ChoisirMode(TModeAffichage mode, bool rafraichir) {
    ModeAffichage = mode;
    AfficherMode();
    if (rafraichir)
        Timer1Timer();
}

void TFormDial::Automatique1Click() {
    ChoisirMode(maAutomatique, false);
}

void TFormDial::Consomm1Click() {
    ChoisirMode(maConsomme, false);
}

void TFormDial::Restant1Click() {
    ChoisirMode(maRestant, false);
}

void TFormDial::ConsommTotal1Click() {
    ChoisirMode(maConsommeTotal, true);
}

void TFormDial::RestantMoyen1Click() {
    ChoisirMode(maRestantMoyen, true);
}

void TFormDial::Cout1Click() {
    ChoisirMode(maCout, false);
}

void TFormDial::Silence1Click() {
    BeepActif = !BeepActif;
    // The item is named for silence, so its mark is the opposite of BeepActif.
    ui->Silence1->setChecked(!BeepActif);
}

void TFormDial::AppliquerStyle(QWidget* fenetre, bool dessus) {
    const bool visible = fenetre->isVisible();
    Qt::WindowFlags flags = fenetre->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, dessus);
    // Without "Dessus" the counter keeps off the taskbar.
    if (fenetre == this) {
        // The window type is a code spread over several bits, and Tool shares bits with Window.
        // The old type must be cleared first, or going from Tool to Window would leave Tool in
        // place.
        flags &= ~Qt::WindowType_Mask;
        flags |= dessus ? Qt::Window : Qt::Tool;
    }
    // Setting equal flags would still hide and show the window for nothing.
    if (flags == fenetre->windowFlags())
        return;
    // Qt hides a window whose flags change: show it again.
    fenetre->setWindowFlags(flags);
    if (visible)
        fenetre->show();
}

void TFormDial::Dessus1Click() {
    Dessus = !Dessus;
    ui->Dessus1->setChecked(Dessus);
    // Kept in a local because the answer is needed again after FinEtat. Icons that exist are taken
    // down before the window's flags change and set up again afterwards; when there are none, as
    // when the preferences are read before InitEtat, only the style changes.
    const bool icones = Icone1 != nullptr || Icone2 != nullptr;
    if (icones)
        FinEtat();
    AppliquerStyle(this, Dessus);
    if (AboutBox != nullptr)
        AppliquerStyle(AboutBox, Dessus);
    if (icones)
        InitEtat(this, LabelDuree);
}

void TFormDial::MenuConsoleClick() {
    if (FormConsole != nullptr)
        MontrerDevant(FormConsole);
}

void TFormDial::Index1Click() {
    OuvrirAide(0, this);
}

void TFormDial::Detecterlaconnexion1Click() {
    if (ThreadSurveillance != nullptr)
        ThreadSurveillance->Reveiller();
}

void TFormDial::DetectionClick() {
    DetectionContinue = !DetectionContinue;
    ui->Dtectioncontinue1->setChecked(DetectionContinue);
    // Switching on refreshes at once; switching off can wait for the next tick.
    if (DetectionContinue)
        Timer1Timer();
}

void TFormDial::Simulation1Click() {
    ModeSimulation = !ModeSimulation;
    ui->Simulation1->setChecked(ModeSimulation.load());
    // The mark is carried by the main menu alone; the tray item is cleared after each click.
    ui->Simulation->setChecked(false);
    // Wakes the monitoring thread so that it need not finish its pause before it meets the new
    // mode.
    Detecterlaconnexion1Click();
}

void TFormDial::Trace1Click() {
    TraceActive = !TraceActive;
    ui->Trace1->setChecked(TraceActive);
}

void TFormDial::Infosconnexion1Click() {
    // The entry named is the one in the configuration dialog's entry box;
    // without the dialog none is named.
    if (FormConfiguration == nullptr || FormConfiguration->Connexion->currentText().isEmpty()) {
        Console.Printf("connexion non spécifiée\n");
        return;
    }
    InfosConnexion(FormConfiguration->Connexion->currentText().toStdString());
}

void TFormDial::Configuration1Click() {
    // Made through the application, which destroys it before this window.
    if (FormConfiguration == nullptr)
        CreerFenetre(FormConfiguration);
    MontrerDevant(FormConfiguration);
}

void TFormDial::Apropos1Click() {
    if (AboutBoxAPropos == nullptr)
        CreerFenetre(AboutBoxAPropos);
    MontrerDevant(AboutBoxAPropos);
}

void TFormDial::AfficherMode() {
    // The row is the numeric value of the mode, which is not the order of the menus; the columns
    // are the main menu and the tray menu. Row 5 has no item. A new mode needs its row at the
    // place of its value.
    QAction* items[7][2] = {
        {ui->Automatique1, ui->Automatique2},
        {ui->Restant1, ui->Restant2},
        {ui->Consomm1, ui->Consomm2},
        {ui->RestantMoyen1, ui->RestantMoyen2},
        {ui->ConsommTotal1, ui->ConsommTotal2},
        {nullptr, nullptr},
        {ui->Cout1, ui->Cout2},
    };
    const int mode = ModeAffichage;
    // The registry can supply a mode outside the table: a stored 200 becomes -56. The marks then
    // stay as they are, and the state is evaluated all the same.
    if (mode >= 0 && mode < 7 && items[mode][0] != nullptr) {
        items[mode][0]->setChecked(true);
        items[mode][1]->setChecked(true);
    }
    EvaluerEtat(isVisible());
}

void TFormDial::AppliquerTaillePolice(int points) {
    // Remembered so that the next fit starts from the current size instead of searching again from
    // the initial one.
    taillePolice_ = points;
    QFont police = LabelDuree->font();
    // Points to pixels at 96 dots per inch: 32 points give 42.67, rounded to the 43 set in the
    // constructor.
    police.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    LabelDuree->setFont(police);
    LabelDuree->adjustSize();
}

// Finds the largest size whose text fits the panel by stepping one point at a time and measuring
// the label after each step.
void TFormDial::AjusterPolice() {
    if (LabelDuree == nullptr || PanelCompteur == nullptr)
        return;
    int points = taillePolice_;
    const auto hauteur = [this] { return LabelDuree->height(); };
    const auto largeur = [this] { return LabelDuree->width(); };
    // Growth stops once the label reaches the panel in either direction, so it may go one point
    // too far, which the second loop takes back. If the label is 200 wide at 40 points and 212 at
    // 41, in a panel 210 wide, the first loop ends at 41 and the second returns to 40. The order
    // matters: shrinking first would leave the overshoot.
    while (hauteur() < PanelCompteur->height() && largeur() < PanelCompteur->width() &&
           points < PointsMax)
        AppliquerTaillePolice(++points);
    while ((hauteur() > PanelCompteur->height() || largeur() > PanelCompteur->width()) &&
           points > PointsMin)
        AppliquerTaillePolice(--points);
}

// ---- Dial parameters ----

void InfosConnexion(const std::string& entree) {
    RASDIALPARAMSA parametres;
    // The name is copied below without its final zero; the cleared record supplies it.
    std::memset(&parametres, 0, sizeof parametres);
    // No phone-book entry has a longer name; it must not overrun the record.
    if (entree.size() > static_cast<size_t>(RAS_MaxEntryName)) {
        Console.Printf("connexion non trouvée\n");
        return;
    }
    parametres.dwSize = TailleDialParams;
    std::memcpy(parametres.szEntryName, entree.data(), entree.size());
    BOOL motDePasse = 0;
    DWORD reponse = RasGetEntryDialParamsA(nullptr, &parametres, &motDePasse);
    // The size tells the service which layout of the record the caller uses. If it refuses the
    // current one, the older size is tried once; a second refusal is reported as an invalid
    // buffer.
    if (reponse == ERROR_BUFFER_INVALID) {
        parametres.dwSize = TailleDialParamsAncienne;
        reponse = RasGetEntryDialParamsA(nullptr, &parametres, &motDePasse);
    }
    // Whatever the service put there, the password itself goes no further.
    std::memset(parametres.szPassword, 0, sizeof parametres.szPassword);
    switch (reponse) {
    case ERROR_SUCCESS:
        // The last place of each text is forced to zero because %s reads up to a zero, and a field
        // filled to its end would have none.
        parametres.szPhoneNumber[RAS_MaxPhoneNumber] = 0;
        parametres.szUserName[UNLEN] = 0;
        parametres.szDomain[DNLEN] = 0;
        Console.Printf("Tel.   :%s\n", parametres.szPhoneNumber);
        Console.Printf("Nom    :%s\n", parametres.szUserName);
        // The flag says that a password was returned; the stars are a fixed text and do not show
        // its length.
        if (motDePasse)
            Console.Printf("Pass.  :%s\n", "********");
        Console.Printf("Domaine:%s\n", parametres.szDomain);
        break;
    case ERROR_BUFFER_INVALID:
        Console.Printf("buffer invalide\n");
        break;
    case ERROR_CANNOT_OPEN_PHONEBOOK:
        Console.Printf("carnet d'adresse\n");
        break;
    case ERROR_CANNOT_FIND_PHONEBOOK_ENTRY:
        Console.Printf("connexion non trouvée\n");
        break;
    default:
        Console.Printf("autre erreur\n");
        break;
    }
}

// The number is a help context, which HelpPage turns into a page: 0 comes from the index item, 29
// from F1 in this window.
void OuvrirAide(int contexte, QWidget* parent) {
    OuvrirPageAide(HelpPage(contexte), parent);
}
