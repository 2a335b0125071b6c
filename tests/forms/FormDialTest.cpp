/*
 * Tests the main form TFormDial together with the preferences, the monitor thread, the tray icons
 * and the other windows it opens. SetUp resets the global settings, writes a small tavelo.cfg and
 * puts a spy in front of the state display. A test stores preferences with Ecrire, builds the form
 * with Creer, triggers its actions by object name and looks at windows, globals and the fixture's
 * records. Preferences are read while the form is made and written when it is deleted, so Ecrire
 * belongs before Creer, and checks of what the exit stored belong after Detruire.
 */
#include "tests/forms/FormsFixture.h"
#include "tests/forms/FormsSupport.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "monitor/AccesRas.h"
#include "monitor/Surveillance.h"
#include "platform/Help.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Configuration.h"
#include "ui/about.h"
#include "ui/winconsole.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One stored value of the preferences: an integer, a text (the wrong kind)
// or nothing.
struct Valeur {
    const char* nom;
    std::optional<int> entier;
    // Looked at when entier is empty, since Ecrire tests the integer first. If both are empty, the
    // value is not written.
    const char* texte = nullptr;
};

// Records what exists whenever the state display is drawn.
class AffichageEspion : public TAffichageEtat {
public:
    void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte,
                      const char* compte) override {
        // The entry is made before the call is passed on, so it shows what existed when the
        // display was asked for. The "::" in the call below selects the global function; without
        // it the method would call itself without end.
        appels.push_back({Icone1 != nullptr, ThreadSurveillance != nullptr,
                          TForfait::Chercher("Wanadoo") != nullptr});
        ::AfficherEtat(etat, minutes, nombre, texte, compte);
    }
    struct Appel {
        bool icones, moniteur, reglages;
    };
    // Grows by one entry per call, so its size also serves to count refreshes.
    std::vector<Appel> appels;
};

} // namespace

class FormDialTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // These globals outlive a form and a test, so they are set to their start values here.
        // Otherwise a test would depend on the one before it.
        DecompteDemarrage = 30;
        Dessus = false;
        // The variables ending in "Lu" hold the preferences as last read. The exit compares with
        // them to decide whether there is something to write, so they must be reset along with the
        // settings themselves.
        HauteurLue = LargeurLue = HautLu = GaucheLu = 0;
        ModeAffichageLu = maAutomatique;
        DetectionContinueLu = TraceActiveLu = DessusLu = false;
        BeepActifLu = true;
        // The global now points to a member of the fixture, and TearDown must clear it before the
        // fixture is gone.
        AffichageEtat = &espion_;
        SetMainThread();
        // The file must be there before the form is made, because the form loads it. It ties the
        // connection "Modem" to the plan "Wanadoo", which later tests look for in the journal, the
        // report and the dialog.
        dir_.Write("tavelo.cfg", "[General]\nJournalConnexions=1\n[Compte Wanadoo]\n"
                                 "DatePeriode=01/03/2002\nDuree=72000\n"
                                 "[Connexion Modem]\nCompte=Wanadoo\n");
        ras_.AjouterEntree("Modem");
    }

    void TearDown() override {
        // The form goes first, while the spy and the services of the base fixture are still in
        // place. Tests that have already deleted it do no harm, as the pointer is then null.
        Detruire();
        // Reached with a box still there when a test makes one and leaves before DetruireFenetres,
        // for example at a failed ASSERT.
        if (AboutBox != nullptr) {
            delete AboutBox;
            AboutBox = nullptr;
        }
        AffichageEtat = nullptr;
        FormsTest::TearDown();
    }

    void Ecrire(const std::vector<Valeur>& valeurs) {
        TRegistry registre;
        // A failed ASSERT leaves this helper but not the test that called it. The test then goes
        // on without stored values, with the failure recorded.
        ASSERT_TRUE(registre.OpenKey(ClePreferences, true));
        for (const Valeur& v : valeurs) {
            if (v.entier)
                registre.WriteInteger(v.nom, *v.entier);
            else if (v.texte != nullptr)
                registre.WriteString(v.nom, v.texte);
        }
    }

    // The values of the key, in the order of the file.
    std::vector<std::string> NomsEcrits() {
        // If the key cannot be opened, the list stays empty, so a missing key and a key without
        // values look the same to the caller.
        TRegistry registre;
        TStringList noms;
        if (registre.OpenKeyReadOnly(ClePreferences))
            registre.GetValueNames(&noms);
        std::vector<std::string> v;
        for (int i = 0; i < noms.Count(); ++i)
            v.push_back(noms.Get(i));
        return v;
    }

    int Lire(const char* nom) {
        TRegistry registre;
        // EXPECT is used because ASSERT returns without a value, which a function returning int
        // does not allow.
        EXPECT_TRUE(registre.OpenKeyReadOnly(ClePreferences));
        return registre.ReadInteger(nom);
    }

    TFormDial* Creer() {
        // The fixture owns the form through this one pointer. Call Detruire before a second Creer,
        // or the first form is lost without being deleted.
        fenetre_ = new TFormDial();
        return fenetre_;
    }

    void Detruire() {
        delete fenetre_;
        // Reset to null so that the call in TearDown, after a Detruire in the test itself, deletes
        // nothing twice.
        fenetre_ = nullptr;
    }

    QAction* Action(const char* nom) {
        // The search goes by object name, so the odd spellings such as "Dtectioncontinue1" must be
        // kept as they stand in the form.
        QAction* a = fenetre_->findChild<QAction*>(QString::fromLatin1(nom));
        EXPECT_NE(a, nullptr) << nom;
        return a;
    }

    // Serves the monitor's calls until the condition holds (bounded).
    bool Attendre(const std::function<bool()>& condition) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > fin)
                return false;
            // Both kinds of pending work are served here: the monitor's calls into this thread and
            // the Qt events. A loop that merely slept could wait for a monitor that is itself
            // waiting for this thread.
            CheckSynchronize();
            Traiter();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    AffichageEspion espion_;
    TFormDial* fenetre_ = nullptr;
};

TEST_F(FormDialTest, PreferencesAreReadInOrderUntilTheFirstMissingOrWrongValue) {
    Creer();
    // The size of a form without stored preferences is measured instead of written as a number.
    // The table below uses it wherever the height or width is not read.
    const QSize design = fenetre_->size();
    // A first run: the design's place.
    const QPoint position(130, 149);
    EXPECT_EQ(fenetre_->pos(), position);
    Detruire();
    struct Attendu {
        int hauteur, largeur;
        TModeAffichage mode;
        bool detection, beep, trace, dessus;
        int haut, gauche;
    };
    // Reading goes through Height, Width, ModeAffichage, DetectionContinue, Beep, Trace, Dessus,
    // Top and Left, and ends at the first value that is missing or of another kind. In the case
    // with Width as text, the height 250 is taken but the stored mode 2 is not. Of mode 0x102 the
    // low byte 2 remains, which is maConsomme. Top 2000 is replaced by the design's 149, while
    // Left -40 is accepted.
    const struct {
        const char* nom;
        std::vector<Valeur> valeurs;
        Attendu attendu;
    } cas[] = {
        {"no key",
         {},
         {design.height(), design.width(), maAutomatique, false, true, false, false, position.y(),
          position.x()}},
        {"a key without Trace",
         {{"Height", 300},
          {"Width", 500},
          {"ModeAffichage", 3},
          {"DetectionContinue", 1},
          {"Beep", 0}},
         {300, 500, maRestantMoyen, true, false, false, false, position.y(), position.x()}},
        {"Top 2000 on a 1024-high screen and a negative Left",
         {{"Height", 200},
          {"Width", 420},
          {"ModeAffichage", 6},
          {"DetectionContinue", 0},
          {"Beep", 1},
          {"Trace", 5},
          {"Dessus", 0},
          {"Top", 2000},
          {"Left", -40}},
         {200, 420, maCout, false, true, true, false, position.y(), -40}},
        {"a value of another kind ends the reading",
         {{"Height", 250}, {"Width", std::nullopt, "large"}, {"ModeAffichage", 2}},
         {250, design.width(), maAutomatique, false, true, false, false, position.y(),
          position.x()}},
        {"the low byte of the mode",
         {{"Height", 250}, {"Width", 400}, {"ModeAffichage", 0x102}},
         {250, 400, maConsomme, false, true, false, false, position.y(), position.x()}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // The fixture is taken down and set up again by hand, so that each row starts from fresh
        // globals. The calls stay paired, because the framework's own TearDown follows the last
        // SetUp.
        TearDown();
        SetUp();
        // Removes the values of the row before, so that a row with fewer values really has them
        // missing.
        fs::remove_all(dir_.Path() / "registre");
        Ecrire(c.valeurs);

        Creer();

        const Attendu& a = c.attendu;
        EXPECT_EQ(fenetre_->height(), a.hauteur);
        EXPECT_EQ(fenetre_->width(), a.largeur);
        EXPECT_EQ(ModeAffichage, a.mode);
        EXPECT_EQ(DetectionContinue, a.detection);
        EXPECT_EQ(Action("Dtectioncontinue1")->isChecked(), a.detection);
        EXPECT_EQ(BeepActif, a.beep);
        // The menu item says "silent", so its check mark is the opposite of BeepActif.
        EXPECT_EQ(Action("Silence1")->isChecked(), !a.beep);
        EXPECT_EQ(TraceActive, a.trace);
        EXPECT_EQ(Action("Trace1")->isChecked(), a.trace);
        EXPECT_EQ(Dessus, a.dessus);
        EXPECT_EQ(fenetre_->y(), a.haut);
        EXPECT_EQ(fenetre_->x(), a.gauche);
        // Hidden behind its icons.
        EXPECT_FALSE(fenetre_->isVisible());
        // The copies hold what was read.
        EXPECT_EQ(ModeAffichageLu, a.mode);
        EXPECT_EQ(BeepActifLu, a.beep);
        Detruire();
    }
}

TEST_F(FormDialTest, DessusShowsTheWindowOnTopAndTheIconsComeAfter) {
    // Dessus is the seventh value read. The six before it must be present, or the reading would
    // end before reaching it.
    Ecrire({{"Height", 200},
            {"Width", 420},
            {"ModeAffichage", 0},
            {"DetectionContinue", 0},
            {"Beep", 1},
            {"Trace", 0},
            {"Dessus", 1}});
    Creer();
    EXPECT_TRUE(Dessus);
    EXPECT_TRUE(Action("Dessus1")->isChecked());
    EXPECT_TRUE(fenetre_->isVisible());
    EXPECT_TRUE(fenetre_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The switch at start changes only the style: the icons are the first two.
    ASSERT_NE(Icone1, nullptr);
    EXPECT_EQ(Icone1->Identifiant(), 4);
}

TEST_F(FormDialTest, WithoutANotificationAreaTheWindowIsShownAtStart) {
    // Without a notification area there are no icons to open the window from, so the form has to
    // show itself. Dessus stays false, which proves that the window is not visible because of that
    // setting.
    ZoneNotificationPresente = [] { return false; };
    Creer();
    EXPECT_TRUE(fenetre_->isVisible());
    EXPECT_FALSE(Dessus);
}

TEST_F(FormDialTest, NoEvaluationBeforeTheIconsTheSettingsAndTheMonitor) {
    // Mode, continuous detection, trace and Dessus are all stored, since applying any of them
    // during the start could ask for an evaluation too early.
    Ecrire({{"Height", 200},
            {"Width", 420},
            {"ModeAffichage", 4},
            {"DetectionContinue", 1},
            {"Beep", 0},
            {"Trace", 1},
            {"Dessus", 1}});
    Creer();
    // Without this check the loop below would pass when nothing had been recorded.
    ASSERT_FALSE(espion_.appels.empty());
    for (const auto& appel : espion_.appels) {
        EXPECT_TRUE(appel.icones);
        EXPECT_TRUE(appel.moniteur);
        EXPECT_TRUE(appel.reglages);
    }
    EXPECT_TRUE(Action("Dtectioncontinue1")->isChecked());
    EXPECT_TRUE(fenetre_->Timer1->isActive());
}

TEST_F(FormDialTest, NothingIsWrittenAtExitWhenNothingChanged) {
    Ecrire({{"Height", 200},
            {"Width", 420},
            {"ModeAffichage", 2},
            {"DetectionContinue", 0},
            {"Beep", 1},
            {"Trace", 0},
            {"Dessus", 0},
            {"Top", 10},
            {"Left", 20}});
    // The whole file is compared as text, so a rewrite with the same values in another order would
    // be noticed too.
    const std::string avant = dir_.Read("registre/HKEY_USERS.reg");
    Creer();
    Detruire();
    EXPECT_EQ(dir_.Read("registre/HKEY_USERS.reg"), avant);
}

TEST_F(FormDialTest, ChangesAreWrittenAtExitAsNineValuesInTheirOrder) {
    Creer();
    // Menu items, position and size are changed, so the values written come from several sources.
    // Nothing is stored until the form is deleted.
    fenetre_->findChild<QAction*>("Cout1")->trigger();
    Action("Silence1")->trigger();
    fenetre_->move(33, 44);
    fenetre_->resize(400, 190);
    Detruire();

    // The order of writing is not the order of reading: Left and Top come third and fourth here
    // but are read last, and Left goes before Top.
    EXPECT_EQ(NomsEcrits(),
              (std::vector<std::string>{"Height", "Width", "Left", "Top", "ModeAffichage",
                                        "DetectionContinue", "Beep", "Trace", "Dessus"}));
    EXPECT_EQ(Lire("Height"), 190);
    EXPECT_EQ(Lire("Width"), 400);
    EXPECT_EQ(Lire("Left"), 33);
    EXPECT_EQ(Lire("Top"), 44);
    // 6 is the stored number of maCout, the mode chosen by Cout1 above.
    EXPECT_EQ(Lire("ModeAffichage"), 6);
    EXPECT_EQ(Lire("Beep"), 0);
    EXPECT_EQ(Lire("Dessus"), 0);

    // The size stored comes back as it is at the next start.
    Creer();
    EXPECT_EQ(fenetre_->size(), QSize(400, 190));
    EXPECT_EQ(fenetre_->pos(), QPoint(33, 44));
}

TEST_F(FormDialTest, DamagedOrUnwritableRegistryLeavesTheDefaultsAndTheProgramStarts) {
    fs::create_directories(dir_.Path() / "registre");
    // The file holds control characters, an unfinished section and a number that is not
    // hexadecimal, so no preference can be read from it.
    dir_.Write("registre/HKEY_USERS.reg", "\x01\x02 pas un registre [[[\n=dword:zz\n");
    Creer();
    EXPECT_EQ(ModeAffichage, maAutomatique);
    EXPECT_TRUE(fenetre_->Timer1->isActive());
    Detruire();

    // A registry folder that is a file: the save is skipped, nothing raised.
    fs::remove_all(dir_.Path() / "registre");
    dir_.Write("registre", "");
    Creer();
    // A change is needed here, since unchanged preferences are not written and the failing save
    // would not be tried at all.
    Action("Trace1")->trigger();
    Detruire();
    // Still a file, and still empty: the save neither replaced it by a folder nor wrote into it.
    EXPECT_EQ(dir_.Read("registre"), "");
}

TEST_F(FormDialTest, TheFirstThirtyTicksComeEverySecondThenTheEvaluationDecides) {
    Creer();
    // DecompteDemarrage starts at 30 from SetUp and loses one per tick, so it is 0 after this
    // loop. During that time the interval stays at 1000 milliseconds.
    for (int tick = 1; tick <= 30; ++tick) {
        fenetre_->Timer1Timer();
        ASSERT_EQ(fenetre_->Timer1->interval(), 1000) << "tick " << tick;
    }
    EXPECT_EQ(DecompteDemarrage, 0);
    // The 31st tick is the first after the countdown, and the interval it leaves is no longer
    // 1000.
    fenetre_->Timer1Timer();
    const int interval = fenetre_->Timer1->interval();
    EXPECT_NE(interval, 1000);
    // A direct evaluation sets the same interval again, which shows that the tick took its value
    // from the evaluation.
    EvaluerEtat(false);
    EXPECT_EQ(fenetre_->Timer1->interval(), interval);
}

TEST_F(FormDialTest, DisplayItemsCheckTheSameModeInBothMenus) {
    Creer();
    const struct {
        const char* principal;
        const char* menu;
        TModeAffichage mode;
    } cas[] = {
        {"Automatique1", "Automatique2", maAutomatique},
        {"Consomm1", "Consomm2", maConsomme},
        {"Restant1", "Restant2", maRestant},
        {"ConsommTotal1", "ConsommTotal2", maConsommeTotal},
        {"RestantMoyen1", "RestantMoyen2", maRestantMoyen},
        {"Cout1", "Cout2", maCout},
    };
    // The whole table is run once through the main menu and once through the tray menu, and both
    // menus are checked after each choice.
    for (bool parLeMenu : {false, true}) {
        for (const auto& c : cas) {
            SCOPED_TRACE(std::string(c.principal) + (parLeMenu ? " from the tray menu" : ""));
            Action(parLeMenu ? c.menu : c.principal)->trigger();
            EXPECT_EQ(ModeAffichage, c.mode);
            for (const auto& autre : cas) {
                // The comparison of addresses is true for the row just chosen and false for the
                // others, so exactly one of the six items may be checked.
                EXPECT_EQ(Action(autre.principal)->isChecked(), &autre == &c);
                EXPECT_EQ(Action(autre.menu)->isChecked(), &autre == &c);
            }
        }
    }
}

TEST_F(FormDialTest, StoredModeOutsideTheSixChecksNoItem) {
    // The three numbers lie between, above and below the known modes.
    for (int mode : {5, 7, -3}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        fs::remove_all(dir_.Path() / "registre");
        Ecrire({{"Height", 200}, {"Width", 420}, {"ModeAffichage", mode}});
        Creer();
        // The stored number is taken over through its low byte as a signed value, so -3 stays -3.
        // It is not replaced by a valid mode.
        EXPECT_EQ(ModeAffichage, static_cast<TModeAffichage>(static_cast<int8_t>(mode)));
        // The check marks stay on the automatic items, although ModeAffichage holds another value.
        // A number without a menu item does not move them.
        EXPECT_TRUE(Action("Automatique1")->isChecked());
        EXPECT_TRUE(Action("Automatique2")->isChecked());
        Detruire();
    }
}

TEST_F(FormDialTest, SwitchesFollowTheirFlags) {
    Creer();
    Action("Silence1")->trigger();
    EXPECT_FALSE(BeepActif);
    EXPECT_TRUE(Action("Silence1")->isChecked());
    Action("Silence1")->trigger();
    EXPECT_TRUE(BeepActif);
    EXPECT_FALSE(Action("Silence1")->isChecked());

    Action("Trace1")->trigger();
    EXPECT_TRUE(TraceActive);
    EXPECT_TRUE(Action("Trace1")->isChecked());

    // Continuous detection refreshes only when switched on.
    const size_t avant = espion_.appels.size();
    Action("Dtectioncontinue1")->trigger();
    EXPECT_TRUE(DetectionContinue);
    // Switching on asks for one refresh at once. The count stays the same after switching off, as
    // the last check of this part shows.
    EXPECT_EQ(espion_.appels.size(), avant + 1);
    Action("Dtectioncontinue1")->trigger();
    EXPECT_FALSE(DetectionContinue);
    EXPECT_FALSE(Action("Dtectioncontinue1")->isChecked());
    EXPECT_EQ(espion_.appels.size(), avant + 1);

    // Simulation: only the main menu's item carries the check mark.
    Action("Simulation")->trigger();
    // Both items switch the same flag, so a simulation begun from one can be ended from the other.
    EXPECT_TRUE(ModeSimulation);
    EXPECT_TRUE(Action("Simulation1")->isChecked());
    EXPECT_FALSE(Action("Simulation")->isChecked());
    Action("Simulation1")->trigger();
    EXPECT_FALSE(ModeSimulation);
    EXPECT_FALSE(Action("Simulation1")->isChecked());
    // Each tick mirrors the flag on the main menu's item.
    ModeSimulation = true;
    fenetre_->Timer1Timer();
    EXPECT_TRUE(Action("Simulation1")->isChecked());
    // The flag is global and was set by hand here, so it is put back for what follows.
    ModeSimulation = false;
}

TEST_F(FormDialTest, DisplayOfTotalsWithoutAConnectionShowsAtOnce) {
    Creer();
    fenetre_->OuvrirClick();
    // The text before the change is kept. Comparing the label with TexteDuree alone would also
    // hold if neither had changed.
    const std::string avant = TexteDuree;
    Action("RestantMoyen1")->trigger();
    EXPECT_EQ(fenetre_->LabelDuree->text().toStdString(), TexteDuree);
    EXPECT_NE(TexteDuree, avant);
}

TEST_F(FormDialTest, OpeningShowsTheCounterAndTheStatusOfTheEvaluation) {
    Creer();
    EXPECT_FALSE(fenetre_->isVisible());
    Action("Ouvrir")->trigger();
    EXPECT_TRUE(fenetre_->isVisible());
    EXPECT_EQ(fenetre_->LabelDuree->text().toStdString(), TexteDuree);
    // The status line must show the text that the monitor holds at this moment, so both sides are
    // read after the opening.
    EXPECT_EQ(fenetre_->TexteStatut().toStdString(), ThreadSurveillance->LireTexte());
    // The counter keeps off the taskbar without "Dessus".
    EXPECT_EQ(fenetre_->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    // A left click on an icon while visible restores it in front.
    fenetre_->IconeActivee(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(fenetre_->isVisible());
    EXPECT_FALSE(fenetre_->isMinimized());
    fenetre_->close();
    EXPECT_FALSE(fenetre_->isVisible());
    // A double click opens the closed window just as the single click does.
    fenetre_->IconeActivee(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(fenetre_->isVisible());
    // Mouse moves and the like do nothing.
    fenetre_->close();
    fenetre_->IconeActivee(QSystemTrayIcon::Unknown);
    EXPECT_FALSE(fenetre_->isVisible());
}

TEST_F(FormDialTest, BringingForwardRestoresAMinimizedWindowThenActivatesIt) {
    // The console is made first because the test needs a second window that can take the
    // activation away from the form.
    CreerFenetre(FormConsole);
    Creer();
    // Each way of bringing a window forward, on a window the user minimized.
    const struct {
        const char* nom;
        // The window is fetched by a function and not stored as a pointer, because the
        // configuration and about windows do not exist before their first opening.
        std::function<QWidget*()> fenetre;
        std::function<void()> devant;
    } cas[] = {
        {"a click on an icon", [this] { return fenetre_; },
         [this] { fenetre_->IconeActivee(QSystemTrayIcon::Trigger); }},
        {"a later start's request", [this] { return fenetre_; }, [this] { fenetre_->Restaurer(); }},
        {"Ouvrir", [this] { return fenetre_; }, [this] { Action("Ouvrir")->trigger(); }},
        {"Configuration chosen again", [] { return FormConfiguration; },
         [this] { Action("Configuration1")->trigger(); }},
        {"Console", [] { return FormConsole; }, [this] { Action("MenuConsole")->trigger(); }},
        {"A propos", [] { return AboutBoxAPropos; }, [this] { Action("Apropos1")->trigger(); }},
    };
    fenetre_->OuvrirClick();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // The first call opens the window, so that it can be minimized. The same call further down
        // is the one being tested.
        c.devant();
        QWidget* w = c.fenetre();
        ASSERT_NE(w, nullptr);
        // Activation is granted by the window system some time after the request, so it has to be
        // waited for while events are processed.
        ASSERT_TRUE(TraiterJusqua([w] { return QApplication::activeWindow() == w; }));
        // Another window is active while this one lies minimized.
        QWidget* autre = w == fenetre_ ? static_cast<QWidget*>(FormConsole) : fenetre_;
        w->showMinimized();
        autre->show();
        autre->activateWindow();
        ASSERT_TRUE(TraiterJusqua([autre] { return QApplication::activeWindow() == autre; }));
        // Makes sure that the window really was minimized; otherwise the checks after the second
        // call would prove nothing.
        ASSERT_TRUE(w->isMinimized());

        c.devant();

        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
        EXPECT_TRUE(TraiterJusqua([w] { return QApplication::activeWindow() == w; }));
    }
    // Deletes the windows opened on the way, which the fixture's TearDown does not do for the
    // console or the configuration.
    DetruireFenetres();
}

TEST_F(FormDialTest, BothIconsGiveThePopUpMenuWithOuvrirAsDefault) {
    Creer();
    ASSERT_NE(Icone1, nullptr);
    // Both icons share one menu object, so a change to it reaches either icon.
    EXPECT_EQ(Icone1->Icone()->contextMenu(), fenetre_->PopupMenu1);
    EXPECT_EQ(Icone2->Icone()->contextMenu(), fenetre_->PopupMenu1);
    EXPECT_EQ(fenetre_->PopupMenu1->defaultAction(), Action("Ouvrir"));
    QStringList textes;
    for (QAction* a : fenetre_->PopupMenu1->actions())
        textes << a->text();
    // The default item stands last in the menu; being the default does not depend on its position.
    EXPECT_EQ(textes, (QStringList{"Affichage", "Test", "Quitter", "Ouvrir"}));
}

TEST_F(FormDialTest, CounterFontStopsAtFourAndAtThreeHundredPoints) {
    Creer();
    fenetre_->show();
    // A text that even 4 points cannot fit in the window.
    fenetre_->LabelDuree->setText(QString(400, QChar('8')));
    fenetre_->AjusterPolice();
    // 4 points is the lower limit, kept even though 400 digits still do not fit.
    EXPECT_EQ(fenetre_->TaillePolice(), 4);
    fenetre_->LabelDuree->setText(QStringLiteral("000:00:00"));
    // The upper limit of the size is lifted first, because a maximum set on the form would hold
    // back the resize to 4000 x 3000.
    fenetre_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    fenetre_->resize(4000, 3000);
    Traiter();
    // A window this large would allow a bigger font, so 300 shows the upper limit at work.
    EXPECT_EQ(fenetre_->TaillePolice(), 300);
    // In between the counter fits its panel.
    fenetre_->resize(421, 208);
    Traiter();
    EXPECT_LE(fenetre_->LabelDuree->height(), fenetre_->PanelCompteur->height());
    EXPECT_LE(fenetre_->LabelDuree->width(), fenetre_->PanelCompteur->width());
    // Rules out that the counter fits merely because the font fell to its lower limit.
    EXPECT_GT(fenetre_->TaillePolice(), 4);
}

TEST_F(FormDialTest, DessusDuringAConnectionBringsBothIconsBackAsTheyWere) {
    Creer();
    AfficherEtat(etConnecte, true, 425, "Connecté, 07:05", "Wanadoo");
    // The pictures are kept as copies, since the icon objects themselves are replaced by the
    // action below.
    const QImage image1 = Icone1->Image(), image2 = Icone2->Image();
    const size_t sons = sons_.joues.size();
    const size_t demarres = demarres_.size();
    fenetre_->show();

    Action("Dessus1")->trigger();

    EXPECT_TRUE(Dessus);
    EXPECT_TRUE(fenetre_->isVisible());
    EXPECT_TRUE(fenetre_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(Icone1, nullptr);
    // Changing the style of the visible window makes the icons again, hence the next pair of
    // identifiers, 6 and 7. Pictures and tooltip must come back from the remembered state.
    EXPECT_EQ(Icone1->Identifiant(), 6);
    EXPECT_EQ(Icone2->Identifiant(), 7);
    EXPECT_EQ(Icone1->Image(), image1);
    EXPECT_EQ(Icone2->Image(), image2);
    EXPECT_EQ(Icone2->Tooltip(), "Wanadoo");
    EXPECT_EQ(sons_.joues.size(), sons);
    EXPECT_EQ(demarres_.size(), demarres);
    // Clicks still reach the window.
    fenetre_->hide();
    // The signal is sent from the new icon. The window opens only if that icon was connected to
    // the form again after the old one had gone.
    emit Icone1->Icone()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(fenetre_->isVisible());
}

TEST_F(FormDialTest, JournalsOpenWithTheDefaultProgramWhenTheyExist) {
    Creer();
    Action("MenuConnexions1")->trigger();
    // No journal exists yet, so the action must not hand a missing file to the default program.
    EXPECT_TRUE(ouverts_.empty());
    dir_.Write("Connexions.txt", "");
    dir_.Write("Mensuel.txt", "");
    Action("MenuConnexions1")->trigger();
    Action("Mensuel1")->trigger();
    // The paths are absolute, built on the current folder, whereas the test wrote the files by
    // their bare names.
    EXPECT_EQ(ouverts_, (std::vector<std::string>{fs::current_path() / "Connexions.txt",
                                                  fs::current_path() / "Mensuel.txt"}));
}

TEST_F(FormDialTest, InfosConnexionWithoutTheDialogNamesNoEntry) {
    Creer();
    Action("Infosconnexion1")->trigger();
    // The entry name comes from the configuration dialog. Here that dialog was not opened, so
    // there is no name to ask the service for.
    EXPECT_EQ(ConsoleText(), "connexion non spécifiée\n");
}

TEST_F(FormDialTest, InfosConnexionPrintsEachOutcomeOfTheService) {
    // The sizes of the parameter record that the fake service accepts. The first list refuses the
    // current size and takes the older one; the second matches neither.
    const DWORD seulementAncienne[] = {TailleDialParamsAncienne};
    const DWORD aucuneConnue[] = {2000};
    const struct {
        const char* nom;
        std::function<void()> preparer;
        std::string entree;
        std::string console;
    } cas[] = {
        {"saved password, shown masked",
         [this] { ras_.FixerParametres("Modem", "0860123456", "jean", 1); }, "Modem",
         "Tel.   :0860123456\nNom    :jean\nPass.  :********\nDomaine:\n"},
        {"no password: three lines", [this] { ras_.FixerParametres("Modem", "0860", "jean", 0); },
         "Modem", "Tel.   :0860\nNom    :jean\nDomaine:\n"},
        {"610 then the older size",
         [&] {
             // The parameters are set before the sizes, so the second request with the older size
             // has something to return.
             ras_.FixerParametres("Modem", "0860", "jean", 0);
             ras_.AccepterTailles(FakeParametres, seulementAncienne, 1);
         },
         "Modem", "Tel.   :0860\nNom    :jean\nDomaine:\n"},
        {"610 twice", [&] { ras_.AccepterTailles(FakeParametres, aucuneConnue, 1); }, "Modem",
         "buffer invalide\n"},
        {"621", [this] { ras_.FixerEchec(FakeParametres, ERROR_CANNOT_OPEN_PHONEBOOK); }, "Modem",
         "carnet d'adresse\n"},
        {"623", [] {}, "Inconnue", "connexion non trouvée\n"},
        {"another code", [this] { ras_.FixerEchec(FakeParametres, 5); }, "Modem", "autre erreur\n"},
        {"a name longer than any entry", [] {}, std::string(300, 'x'), "connexion non trouvée\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // The service, its record of attempts and the console are cleared before preparer runs. A
        // failure or a size limit from the row before would otherwise change this one.
        ras_.Reinitialiser();
        ras_.OublierEssais();
        Console.Effacer();
        c.preparer();
        InfosConnexion(c.entree);
        EXPECT_EQ(ConsoleText(), c.console);
    }
    // The long name never reached the service.
    EXPECT_EQ(ras_.NombreEssais(FakeParametres), 0);
    // 610 then 1052: the service was asked twice, with both sizes.
    ras_.Reinitialiser();
    // The check above found no attempts, so the two counted below belong to this request.
    ras_.FixerParametres("Modem", "0860", "jean", 0);
    ras_.AccepterTailles(FakeParametres, seulementAncienne, 1);
    InfosConnexion("Modem");
    ASSERT_EQ(ras_.NombreEssais(FakeParametres), 2);
    // The order matters: the current size is tried first and the older one after it was refused.
    EXPECT_EQ(ras_.Essai(FakeParametres, 0), TailleDialParams);
    EXPECT_EQ(ras_.Essai(FakeParametres, 1), TailleDialParamsAncienne);
}

TEST_F(FormDialTest, QuitterDuringAConnectionBooksItBeforeTheEnd) {
    ras_.AjouterConnexion("Modem", 77, RASCS_Connected);
    Creer();
    // A connection already up at start is seen at a check asked for.
    ASSERT_TRUE(Attendre([this] {
        // The check is asked for again on each pass, because the monitor works in its own thread
        // and may not be ready for the first request.
        Action("Detecterlaconnexion1")->trigger();
        TConnexion* c = nullptr;
        DWORD tick = 0;
        TDateTime debut = 0;
        // Hands back the running connection through its three reference arguments. The pointer
        // stays null until the monitor has taken the connection up.
        ThreadSurveillance->LireEnCours(c, tick, debut);
        return c != nullptr;
    })) << ConsoleText();
    // Moves the clock of the test by 600 seconds without waiting. This is the Consomme=600 that
    // the configuration file must hold at the end.
    clock_.Advance(600);

    Action("Quitter")->trigger();
    Detruire();

    // Deleting the form has ended the monitor and removed the icons, so the files read below are
    // no longer being written.
    EXPECT_EQ(ThreadSurveillance, nullptr);
    EXPECT_EQ(Icone1, nullptr);
    ASSERT_TRUE(dir_.Exists("Connexions.txt"));
    EXPECT_NE(dir_.Read("Connexions.txt").find("Wanadoo"), std::string::npos);
    EXPECT_NE(dir_.Read("tavelo.cfg").find("Consomme=600"), std::string::npos);
    EXPECT_FALSE(dir_.Exists("crash.txt"));
}

TEST_F(FormDialTest, FailedSaveAtStartIsShownAndTheStartGoesOn) {
    // A period closed at the load while the file cannot be written.
    dir_.Write("tavelo.cfg", "[Compte Wanadoo]\nDatePeriode=01/01/2002\nDuree=72000\n");
    // Not only the file but also its folder loses the right to write, so the save cannot get round
    // the file by creating another one beside it.
    fs::permissions(dir_.File("tavelo.cfg"), fs::perms::owner_read);
    fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<std::string> erreurs;
    // The error box is modal: close it as soon as it shows.
    QObject garde;
    auto* minuterie = new QTimer(&garde);
    // The modal box runs its own event loop inside Creer, and timers still fire there. Without
    // this timer Creer would not return.
    QObject::connect(minuterie, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "BoiteErreur" && w->isVisible()) {
                // "qt_msgbox_label" is the name that Qt itself gives to the text label of a
                // QMessageBox.
                erreurs.push_back(w->findChild<QLabel*>("qt_msgbox_label")->text().toStdString());
                w->close();
            }
    });
    minuterie->start(5);

    Creer();

    // The rights are given back before the first ASSERT, which could leave the test and keep the
    // folder from being cleared away.
    fs::permissions(dir_.Path(), fs::perms::owner_all);
    fs::permissions(dir_.File("tavelo.cfg"), fs::perms::owner_read | fs::perms::owner_write);
    // Exactly one box. A closed box is no longer visible, so a later pulse of the timer does not
    // record it twice.
    ASSERT_EQ(erreurs.size(), 1u);
    EXPECT_EQ(erreurs[0], "Impossible d'écrire dans ./tavelo.cfg");
    EXPECT_NE(ThreadSurveillance, nullptr);
    EXPECT_TRUE(fenetre_->Timer1->isActive());
    EXPECT_FALSE(espion_.appels.empty());
}

TEST_F(FormDialTest, SessionSaveWritesThePreferencesAndTheMonitorGoesOn) {
    Creer();
    Action("Cout1")->trigger();

    // Saving for the session is not the end of the program, which may go on running. The monitor
    // must therefore be neither asked to stop nor finished.
    fenetre_->SauverSession();

    EXPECT_EQ(Lire("ModeAffichage"), 6);
    ASSERT_NE(ThreadSurveillance, nullptr);
    EXPECT_FALSE(ThreadSurveillance->Terminated());
    EXPECT_FALSE(ThreadSurveillance->Finished());
    EXPECT_TRUE(fenetre_->Timer1->isActive());

    // The copies are not refreshed: the end writes again what changed since.
    Action("Consomm1")->trigger();
    Detruire();
    // The session save had stored 6. The mode chosen since, maConsomme, differs from the automatic
    // mode read at the start, so the exit writes again and 2 replaces the 6.
    EXPECT_EQ(Lire("ModeAffichage"), 2);
}

TEST_F(FormDialTest, RapportAsTheFirstShowingShowsTheReportAlone) {
    Creer();
    CreerFenetre(FormConsole);
    // Printed while the console has not been shown, so the line is held back. The report must drop
    // it and not show it above its own text.
    Console.Printf("ligne tenue avant la console\n");

    Action("Rapport1")->trigger();

    EXPECT_TRUE(FormConsole->isVisible());
    const QString texte = FormConsole->Memo1->toPlainText();
    EXPECT_FALSE(texte.contains(QStringLiteral("ligne tenue")));
    // The report names the plan from the tavelo.cfg written in SetUp.
    EXPECT_TRUE(texte.contains(QStringLiteral("Wanadoo"))) << texte.toStdString();
    DetruireFenetres();
    EXPECT_EQ(FormConsole, nullptr);
}

TEST_F(FormDialTest, ConsoleShowsTheLinesHeldUntilItsFirstShowing) {
    Creer();
    CreerFenetre(FormConsole);
    Console.Printf("un\n");
    Console.Printf("deux\n");
    // The memo already exists at this point, but it stays empty until the window is first shown.
    EXPECT_EQ(FormConsole->Memo1->toPlainText(), QString());
    Action("MenuConsole")->trigger();
    EXPECT_TRUE(FormConsole->isVisible());
    // Only the beginning is compared, so further lines after the held ones do no harm.
    EXPECT_TRUE(FormConsole->Memo1->toPlainText().startsWith(QStringLiteral("un\ndeux")));
    DetruireFenetres();
}

TEST_F(FormDialTest, AProposMakesOneSecondAboutBoxShownModeless) {
    CreerFenetre(AboutBox);
    Creer();
    Action("Apropos1")->trigger();
    ASSERT_NE(AboutBoxAPropos, nullptr);
    // There are two objects of the same class: AboutBox, which stays hidden here, and
    // AboutBoxAPropos, which the menu item makes and shows.
    EXPECT_NE(AboutBoxAPropos, AboutBox);
    EXPECT_TRUE(AboutBoxAPropos->isVisible());
    EXPECT_FALSE(AboutBoxAPropos->isModal());
    EXPECT_FALSE(AboutBox->isVisible());
    TAboutBox* premier = AboutBoxAPropos;
    // Closing hides the box but does not delete it, so the next choice of the menu item shows the
    // same object again.
    AboutBoxAPropos->close();
    Action("Apropos1")->trigger();
    EXPECT_EQ(AboutBoxAPropos, premier);
    EXPECT_TRUE(AboutBoxAPropos->isVisible());
    DetruireFenetres();
    EXPECT_EQ(AboutBoxAPropos, nullptr);
    EXPECT_EQ(AboutBox, nullptr);
}

TEST_F(FormDialTest, ConfigurationIsMadeOnceShownModelessAndOnlyBroughtForwardAfter) {
    CreerFenetre(FormConsole);
    Creer();
    EXPECT_EQ(FormConfiguration, nullptr);
    Action("Configuration1")->trigger();
    ASSERT_NE(FormConfiguration, nullptr);
    TFormConfiguration* premier = FormConfiguration;
    EXPECT_TRUE(premier->isVisible());
    EXPECT_FALSE(premier->isModal());
    // findText returns -1 for a missing text, so 0 says that the plan is there and that it is the
    // first in the list.
    EXPECT_EQ(premier->Forfait->findText(QStringLiteral("Wanadoo")), 0);
    // Open already: brought forward, what was typed stays.
    premier->Cout->setText(QStringLiteral("4.5"));
    Action("Configuration1")->trigger();
    EXPECT_EQ(FormConfiguration, premier);
    EXPECT_EQ(premier->Cout->text(), QStringLiteral("4.5"));
    // Closed and chosen again: the same dialog, shown afresh.
    premier->ButtonAnnulerClick();
    Action("Configuration1")->trigger();
    EXPECT_EQ(FormConfiguration, premier);
    // Showing the dialog again loads the stored value, so the 4.5 typed before the cancel is gone.
    EXPECT_EQ(premier->Cout->text(), QStringLiteral("0"));
    // The application destroys it first, the console after it.
    DetruireFenetres();
    EXPECT_EQ(FormConfiguration, nullptr);
    EXPECT_EQ(FormConsole, nullptr);
}

TEST_F(FormDialTest, InfosConnexionNamesTheEntryOfTheConfigurationDialog) {
    Creer();
    // The console as the test's own memo, nothing held.
    RemettreConsole();
    // From here on the output goes to the memo of the fixture, which is what ConsoleText reads.
    Console.SetMemo(&memo_);
    Action("Configuration1")->trigger();
    ras_.FixerParametres("Modem", "0860", "jean", 1);
    const struct {
        QString entree;
        std::string console;
        bool sansService; // the service is not asked
    } cas[] = {
        {QString(), "connexion non spécifiée\n", true},
        {QStringLiteral("Modem"), "Tel.   :0860\nNom    :jean\nPass.  :********\nDomaine:\n",
         false},
        {QString(257, QLatin1Char('x')), "connexion non trouvée\n", true},
        // 129 characters, 258 bytes: longer than the record's field.
        {QString(129, QChar(0xE9)), "connexion non trouvée\n", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.entree.size());
        ras_.OublierEssais();
        // The memo is not emptied between the rows, so only the text added after this length is
        // compared.
        const std::string avant = ConsoleText();
        // The entry is typed into the field and not chosen from the list, which allows names that
        // the list does not hold.
        FormConfiguration->Connexion->setEditText(c.entree);
        Action("Infosconnexion1")->trigger();
        EXPECT_EQ(ConsoleText().substr(avant.size()), c.console);
        // An empty name or one that is too long is answered without a request; the message alone
        // would not show that.
        if (c.sansService)
            EXPECT_EQ(ras_.NombreEssais(FakeParametres), 0);
    }
    DetruireFenetres();
}

TEST_F(FormDialTest, DessusGivesTheAboutBoxTheStayOnTopStyleToo) {
    CreerFenetre(AboutBox);
    Creer();
    Action("Dessus1")->trigger();
    EXPECT_TRUE(AboutBox->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The style is set on a box that is not visible, and the change must not make it appear.
    EXPECT_FALSE(AboutBox->isVisible());
    // The second choice switches back, and both windows must lose the style together.
    Action("Dessus1")->trigger();
    EXPECT_FALSE(AboutBox->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(fenetre_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    DetruireFenetres();
}

TEST_F(FormDialTest, QuitterAsksTheMonitorToEndAndClosesTheMainForm) {
    CreerFenetre(AboutBox);
    bool fermee = false;
    // The signal comes from AboutBox, which plays the part of the main form here: its closing is
    // what ends the program.
    QObject::connect(AboutBox, &TAboutBox::fermee, [&] { fermee = true; });
    Creer();
    Action("Quitter1")->trigger();
    EXPECT_TRUE(fermee);
    ASSERT_NE(ThreadSurveillance, nullptr);
    // Terminated tells that the end was asked for. The thread object still exists, since the form
    // that owns the shutdown has not been deleted yet.
    EXPECT_TRUE(ThreadSurveillance->Terminated());
    DetruireFenetres();
}

TEST_F(FormDialTest, ATickHidesTheAboutBoxShouldItShow) {
    CreerFenetre(AboutBox);
    Creer();
    // Ends the start phase at once, so that the tick below is an ordinary one.
    DecompteDemarrage = 0;
    AboutBox->show();
    fenetre_->Timer1Timer();
    EXPECT_FALSE(AboutBox->isVisible());
    // After the countdown a tick normally leaves another interval than 1000, as the countdown test
    // shows. Here the one-second interval goes with the box having been visible.
    EXPECT_EQ(fenetre_->Timer1->interval(), 1000);
    DetruireFenetres();
}

TEST_F(FormDialTest, HelpOpensTheContentsAndTheMainWindowsContext) {
    fs::create_directories(dir_.Path() / "aide");
    // The pages must exist, because a missing page leads to a message box instead of an opened
    // address.
    dir_.Write("aide/index.html", "<html></html>");
    dir_.Write("aide/principale.html", "<html></html>");
    Creer();

    Action("Index1")->trigger();
    // F1 in the main window: its context, 29.
    QShortcut* f1 = fenetre_->findChild<QShortcut*>();
    ASSERT_NE(f1, nullptr);
    // The shortcut was found by type alone, so its key is checked before it is used.
    EXPECT_EQ(f1->key(), QKeySequence(Qt::Key_F1));
    // The signal is sent directly instead of a key press, so the test does not depend on the
    // window having the focus.
    emit f1->activated();

    // The folder is turned into an address in the same way as the program does it, so the
    // comparison holds for whatever folder the test runs in.
    const std::string aide = FileAddress((dir_.Path() / "aide").string());
    EXPECT_EQ(ouverts_, (std::vector<std::string>{aide + "/index.html",
                                                  aide + "/principale.html#contexte-29"}));
}

TEST_F(FormDialTest, MissingHelpPageIsNamedInAMessageBox) {
    Creer();
    std::vector<std::string> textes;
    QTimer fermeur;
    // The timer closes the box whether the action waits for it or returns at once, and the call of
    // TraiterJusqua covers the second case.
    QObject::connect(&fermeur, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                textes.push_back(box->text().toStdString());
                box->close();
            }
    });
    fermeur.start(5);
    Action("Index1")->trigger();
    TraiterJusqua([&] { return !textes.empty(); });
    ASSERT_EQ(textes.size(), 1u);
    // The full path must appear in the text, so that the user can see which page was looked for
    // and where.
    EXPECT_NE(textes[0].find((dir_.Path() / "aide" / "index.html").string()), std::string::npos)
        << textes[0];
    EXPECT_TRUE(ouverts_.empty());
}

TEST_F(FormDialTest, DetectionWakesTheMonitorForACheckAtOnce) {
    Creer();
    ASSERT_TRUE(Attendre([] {
        // The event is made by the monitor in its own thread, so the pointer is read under the
        // lock. Before it exists there is nothing that the action could signal.
        std::lock_guard<std::mutex> verrou(ThreadSurveillance->Verrou);
        return ThreadSurveillance->Evenement != nullptr;
    }));
    // Requests made during the start are forgotten here, so that one counted below was made after
    // this point.
    ras_.OublierEssais();
    Action("Detecterlaconnexion1")->trigger();
    EXPECT_TRUE(Attendre([this] { return ras_.NombreEssais(FakeConnexions) > 0; }));
}
