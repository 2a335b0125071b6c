/*
 * Drives the settings dialog against a model loaded from a settings file in the test folder, and
 * checks the fields, the model and the saved file. The usual path is Charger, Ouvrir, some edits,
 * then Appliquer, which returns the text of the exception that stopped it. State lives in globals
 * such as FormConfiguration, PremierForfait and ThreadSurveillance, so it has to be reset between
 * loads and tests. Combo box choices are signalled by hand as a user's would be, and a Repondeur
 * must exist before a modal box opens.
 */
#include "tests/forms/FormsFixture.h"
#include "tests/forms/FormsSupport.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "core/Temps.h"
#include "monitor/Surveillance.h"
#include "platform/Convert.h"
#include "platform/Help.h"
#include "platform/IniFile.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Configuration.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the window system sends is marked spontaneous; Qt lets this class
// mark an event so, as its own dispatcher does.
class QSpontaneKeyEvent {
public:
    // QEvent keeps setSpontaneous out of public reach and names a friend class of exactly this
    // name, so the class can neither be renamed nor moved into a namespace.
    static void MarquerSpontane(QEvent* e) { e->setSpontaneous(); }
};

namespace {

// Two accounts and three entries, one of them billed to each account.
const char* const DeuxComptes = "[General]\n"
                                "DureeAlerteRose=240\nDureeAlerteBleue=1200\n"
                                "DeconnecterRouge=1\nJournalConnexions=1\nJournalMensuel=0\n"
                                "Periode95=7\nPlugInPrg=/opt/horloge\nPlugInPeriode=3\n"
                                "[Compte Wanadoo]\nDatePeriode=01/03/2002\nDuree=72000\n"
                                "Report=600\nConsomme=3600\nCout=1.5\nMois=1\nPrix0=10.7\n"
                                "PrixPlein=2.1\nPrixReduit=1.05\nUnite0=60\nUnitePlein=60\n"
                                "UniteReduit=120\nUniteForfait=30\nUniteForfait0=60\n"
                                "DebutPlein=8\nFinPlein=19\nDelaiConnexion=20\n"
                                "[Compte Free]\nDatePeriode=10/03/2002\nDuree=5400\nMois=2\n"
                                "[Connexion Modem]\nCompte=Wanadoo\n"
                                "[Connexion Bureau]\nCompte=Free\n"
                                "[Connexion Seule]\n";

// Modal boxes are answered as they open: message boxes are recorded and
// closed, a file dialog gets the answer the test gives.
class Repondeur {
public:
    struct Boite {
        std::string titre, texte;
    };

    // Ticks every 2 ms, also inside the nested loop of a modal box. That is how a call that blocks
    // on a box comes back to the test.
    Repondeur() {
        QObject::connect(&minuterie_, &QTimer::timeout, [this] { Repondre(); });
        minuterie_.start(2);
    }

    // Called at each tick while a file dialog is visible, so it has to end the dialog or it runs
    // again. When left empty, file dialogs are not answered.
    std::function<void(QFileDialog*)> fichier;
    // In the order in which the boxes opened. A test that wants to count afresh clears it.
    std::vector<Boite> boites;

private:
    void Repondre() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* b = qobject_cast<QMessageBox*>(w)) {
                // Noted before done(), which hides the box; the visibility test above then keeps
                // it from being noted twice.
                boites.push_back({b->windowTitle().toStdString(), b->text().toStdString()});
                b->done(QMessageBox::Ok);
            }
        }
        // File dialogs are looked for among the children of the form, so one opened without that
        // parent would not be answered.
        if (FormConfiguration != nullptr && fichier)
            for (QFileDialog* d : FormConfiguration->findChildren<QFileDialog*>())
                if (d->isVisible())
                    fichier(d);
    }

    QTimer minuterie_;
};

} // namespace

class ConfigurationTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        SetMainThread();
        // The fixture dates are day first, so the format is fixed here and the previous one is
        // kept for TearDown.
        shortDate_ = ShortDateFormat;
        ShortDateFormat = "dd/mm/yyyy";
        // The phone book starts with this single entry. "Bureau" and "Seule" come only from the
        // settings file.
        ras_.AjouterEntree("Modem");
    }

    void TearDown() override {
        delete FormConfiguration;
        FormConfiguration = nullptr;
        // Some tests point this global to a monitor on their own stack. A failed ASSERT leaves the
        // test before its own reset, so it is cleared here as well.
        ThreadSurveillance = nullptr;
        ShortDateFormat = shortDate_;
        FormsTest::TearDown();
    }

    // A fresh model from these settings, and no dialog yet.
    void Charger(const char* reglages = DeuxComptes) {
        // The dialog goes before the model, because its CompteCourant points to an account of that
        // model.
        delete FormConfiguration;
        FormConfiguration = nullptr;
        ResetModel();
        // Written before LireConfig, which takes the settings from this file.
        dir_.Write("tavelo.cfg", reglages);
        LireConfig();
    }

    // The dialog made and shown as the menu item does.
    TFormConfiguration* Ouvrir() {
        // Built once and then reused: Ouvrir after hide() shows the same dialog again, with
        // whatever its fields held. The tests of a second showing depend on that.
        if (FormConfiguration == nullptr)
            FormConfiguration = new TFormConfiguration();
        FormConfiguration->show();
        Traiter();
        return FormConfiguration;
    }
    TFormConfiguration* D() const { return FormConfiguration; }

    // Choosing an item of a combo box's list, as the user does.
    static void Choisir(QComboBox* boite, const QString& texte) {
        // findText gives -1 for a text that is not in the list. The ASSERT then leaves only this
        // helper, and the calling test goes on.
        const int i = boite->findText(texte);
        ASSERT_GE(i, 0) << texte.toStdString();
        boite->setCurrentIndex(i);
        // Qt emits activated only when a user chooses; setCurrentIndex alone does not, and the
        // dialog would miss the choice.
        emit boite->activated(i);
    }
    // Typing into a combo box's field, key by key.
    static void Taper(QComboBox* boite, const QString& texte) {
        for (const QChar c : texte) {
            // The key code is 0 because the line edit inserts the event's text. Sending one event
            // per character lets the dialog react to every keystroke.
            QKeyEvent appui(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(boite->lineEdit(), &appui);
        }
    }
    static void Remplacer(QComboBox* boite, const QString& texte) {
        // With everything selected, the first key replaces the old text and the following ones add
        // to it.
        boite->lineEdit()->selectAll();
        Taper(boite, texte);
    }

    static std::vector<std::string> Liste(const QComboBox* boite) {
        std::vector<std::string> v;
        for (int i = 0; i < boite->count(); ++i)
            v.push_back(boite->itemText(i).toStdString());
        return v;
    }

    // Presses "Appliquer" as the user does; what it raises is returned.
    std::string Appliquer() {
        // The handler is called directly rather than through a click, so its exception arrives
        // here and not in the event loop. An empty result means that the apply succeeded.
        try {
            D()->ButtonAppliquerClick();
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }

    // A missing file counts as empty text, so a comparison before and after also works when
    // nothing was ever saved.
    std::string Config() const { return dir_.Exists("tavelo.cfg") ? dir_.Read("tavelo.cfg") : ""; }

    std::string shortDate_;
};

// ---- The frame ----

TEST_F(ConfigurationTest, EveryTextWholeAndNoControlCutOrOverlappingOnEachPage) {
    Charger();
    Ouvrir();
    for (int page = 0; page < D()->PageControl1->count(); ++page) {
        SCOPED_TRACE(D()->PageControl1->tabText(page).toStdString());
        // Only the current page is laid out and visible, so each page is brought to the front and
        // the events are run before anything is measured.
        D()->PageControl1->setCurrentIndex(page);
        Traiter();
        VerifierTextesEntiers(D()->PageControl1->currentWidget());
        // What the person sees: the controls of the page and of the frame.
        QList<QWidget*> vus;
        // Keeps what is visible on the current page. The pages themselves and the inner parts of
        // the tab widget are left out, since Qt stacks those over one another by design.
        for (QWidget* w : WidgetsDuForm(D()))
            if (w->isVisibleTo(D()) && w->parentWidget() != D()->PageControl1 &&
                !w->parentWidget()->inherits("QStackedWidget") &&
                !w->parentWidget()->inherits("QTabBar"))
                vus.append(w);
        for (QWidget* w : vus) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
            // Only controls with the same parent are compared, because geometry() is relative to
            // the parent.
            for (QWidget* autre : vus)
                if (autre != w && autre->parentWidget() == w->parentWidget())
                    EXPECT_FALSE(w->geometry().intersects(autre->geometry()))
                        << "over " << autre->objectName().toStdString();
        }
    }
    // The frame's buttons below the pages.
    for (QPushButton* b : {D()->ButtonAnnuler, D()->ButtonAppliquer, D()->ButtonOK})
        EXPECT_GE(b->y(), D()->PageControl1->geometry().bottom());
    EXPECT_TRUE(D()->rect().contains(D()->ButtonOK->geometry()));
}

// ---- The showing ----

TEST_F(ConfigurationTest, ShowingResetsTheAccountPartAndKeepsTheTypedPlanFields) {
    Charger();
    Ouvrir();
    // An account has to be chosen first, otherwise the next showing would have nothing to reset.
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    ASSERT_EQ(D()->CompteCourant, TForfait::Chercher("Wanadoo"));
    D()->PageControl1->setCurrentIndex(3);
    // What the user typed in each field before hiding the dialog.
    const struct {
        QLineEdit* champ;
        const char* tape;
        const char* apres; // what the next showing leaves in it
    } champs[] = {
        {D()->Heures, "7", "7"},
        {D()->DateDebut, "02/02/2002", "02/02/2002"},
        {D()->DelaiConnexionStr, "44", "44"},
        {D()->UniteForfait0, "5", "5"},
        {D()->UniteForfait, "6", "6"},
        {D()->DebutPlein, "9", "9"},
        {D()->FinPlein, "17", "17"},
        {D()->Consomme, "01:00:00", "00:00:00"},
        {D()->Cout, "3.5", "0"},
        {D()->Report, "00:05:00", "00:00:00"},
        {D()->Mois, "4", "1"},
        {D()->Prix0, "9", "0"},
        {D()->Unite0, "9", "0"},
        {D()->PrixReduit, "9", "0"},
        {D()->UniteReduit, "9", "60"},
        {D()->PrixPlein, "9", "0"},
        {D()->UnitePlein, "9", "60"},
        {D()->AlerteRose, "1", "240"},
        {D()->AlerteBleue, "2", "1200"},
        {D()->Periode95, "3", "7"},
        {D()->PlugInPrg, "/x", "/opt/horloge"},
        {D()->PlugInPeriode, "8", "3"},
    };
    for (const auto& c : champs)
        c.champ->setText(QString::fromUtf8(c.tape));
    // These three are set to the opposite of what the next showing should leave, so a value that
    // was merely kept cannot pass for a reloaded one.
    D()->CheckBoxReport->setChecked(true);
    D()->CheckBoxDeconnecter->setChecked(false);
    D()->MemoFerie->setPlainText(QStringLiteral("24/12"));
    D()->hide();
    ras_.AjouterEntree("Atelier"); // new in the phone book since then

    Ouvrir();
    EXPECT_EQ(D()->CompteCourant, nullptr);
    EXPECT_EQ(D()->GroupBoxCompte->title(), QStringLiteral("Compte"));
    EXPECT_EQ(D()->Connexion->currentText(), QString());
    EXPECT_EQ(D()->Forfait->currentText(), QString());
    // The rows form three groups. The seven from Heures to FinPlein keep the typed text; those
    // from Consomme to UnitePlein fall back to defaults, as Mois from 4 to 1; the rest come back
    // from the model, as AlerteRose from 1 to 240.
    for (const auto& c : champs) {
        SCOPED_TRACE(c.champ->objectName().toStdString());
        EXPECT_EQ(c.champ->text().toStdString(), c.apres);
    }
    EXPECT_FALSE(D()->CheckBoxReport->isChecked());
    EXPECT_TRUE(D()->CheckBoxDeconnecter->isChecked());
    EXPECT_TRUE(D()->JournalConnexions->isChecked());
    EXPECT_FALSE(D()->JournalMensuel->isChecked());
    // The typed "24/12" is gone: the memo again holds one line for each holiday of the model.
    EXPECT_EQ(D()->MemoFerie->toPlainText().split('\n').size(), NbFeries);
    // The lists refilled and sorted, nothing chosen; the page kept.
    EXPECT_EQ(Liste(D()->Connexion),
              (std::vector<std::string>{"Atelier", "Bureau", "Modem", "Seule"}));
    EXPECT_EQ(Liste(D()->Forfait), (std::vector<std::string>{"Free", "Wanadoo"}));
    EXPECT_EQ(D()->Connexion->currentIndex(), -1);
    EXPECT_EQ(D()->Forfait->currentIndex(), -1);
    EXPECT_EQ(D()->PageControl1->currentIndex(), 3);
}

TEST_F(ConfigurationTest, TheDialogOpensAtItsDesignPlace) {
    Charger();
    Ouvrir();
    EXPECT_EQ(D()->pos(), QPoint(249, 135));
}

TEST_F(ConfigurationTest, ARestoreByTheDesktopWipesNothing) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    D()->Cout->setText(QStringLiteral("9.75"));
    // Qt delivers a spontaneous show event when the window system brings a window back, for
    // instance after it was minimised. Only the program's own show() may reset the fields, or
    // unsaved input would be lost.
    QShowEvent restauration;
    // event() is public in QObject but protected in QWidget, hence the call through the base class
    // below.
    QSpontaneKeyEvent::MarquerSpontane(&restauration);
    // Not sendEvent, which marks every event it sends as the program's own.
    static_cast<QObject*>(D())->event(&restauration);
    EXPECT_EQ(D()->Cout->text(), QStringLiteral("9.75"));
    EXPECT_EQ(D()->Forfait->currentText(), QStringLiteral("Wanadoo"));
    EXPECT_EQ(D()->CompteCourant, TForfait::Chercher("Wanadoo"));
}

TEST_F(ConfigurationTest, PollingGroupOnlyWithoutConnectionNotification) {
    for (const bool notification : {true, false}) {
        SCOPED_TRACE(notification);
        Charger();
        // Charger has deleted the dialog, so each pass builds and shows a new one with the flag
        // already set.
        NotificationRas = notification;
        Ouvrir();
        // isVisibleTo is false for anything on a page that is not current, so the page comes to
        // the front before the group is tested.
        D()->PageControl1->setCurrentIndex(2);
        EXPECT_EQ(D()->GroupBox95->isVisibleTo(D()), !notification);
        // Hidden or not, the period is applied.
        D()->Periode95->setText(QStringLiteral("12"));
        EXPECT_EQ(Appliquer(), "");
        EXPECT_EQ(Periode95.load(), 12);
    }
}

// ---- The combo boxes ----

TEST_F(ConfigurationTest, ChoosingAnEntryShowsItsAccountAndAnEntryWithoutOneChangesNothing) {
    Charger();
    Ouvrir();
    Choisir(D()->Connexion, QStringLiteral("Bureau"));
    TForfait* free = TForfait::Chercher("Free");
    EXPECT_EQ(D()->CompteCourant, free);
    EXPECT_EQ(D()->Forfait->currentText(), QStringLiteral("Free"));
    EXPECT_EQ(D()->GroupBoxCompte->title(), QStringLiteral("Compte Free - Modification"));
    // 5400 s is not a whole number of hours, so it shows as a duration; the 72000 s of Wanadoo
    // further down show as plain "20".
    EXPECT_EQ(D()->Heures->text(), QStringLiteral("01:30:00"));
    EXPECT_EQ(D()->Mois->text(), QStringLiteral("2"));
    EXPECT_EQ(D()->DateDebut->text(), QStringLiteral("10/03/2002"));

    // This entry has no account in the settings, so the account shown before stays, along with its
    // fields.
    Choisir(D()->Connexion, QStringLiteral("Seule"));
    EXPECT_EQ(D()->CompteCourant, free);
    EXPECT_EQ(D()->Forfait->currentText(), QStringLiteral("Free"));
    EXPECT_EQ(D()->Mois->text(), QStringLiteral("2"));
    // "Appliquer" then links the entry to the account named in the box.
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(TConnexion::Chercher("Seule")->GetCompte(), free);

    Choisir(D()->Connexion, QStringLiteral("Modem"));
    EXPECT_EQ(D()->CompteCourant, TForfait::Chercher("Wanadoo"));
    EXPECT_EQ(D()->Heures->text(), QStringLiteral("20"));
    EXPECT_EQ(D()->Report->text(), QStringLiteral("00:10:00"));
    // The consumption shows as a duration even for whole hours: 3600 s gives "01:00:00", while the
    // plan's hours would give "1".
    EXPECT_EQ(D()->Consomme->text(), QStringLiteral("01:00:00"));
    EXPECT_EQ(D()->Cout->text(), QStringLiteral("1.5"));
    EXPECT_EQ(D()->Prix0->text(), QStringLiteral("10.7"));
    EXPECT_EQ(D()->PrixReduit->text(), QStringLiteral("1.05"));
    EXPECT_EQ(D()->UniteReduit->text(), QStringLiteral("120"));
    EXPECT_EQ(D()->UniteForfait->text(), QStringLiteral("30"));
    EXPECT_EQ(D()->UniteForfait0->text(), QStringLiteral("60"));
    EXPECT_EQ(D()->DelaiConnexionStr->text(), QStringLiteral("20"));
}

TEST_F(ConfigurationTest, TypingIntoTheEntryBoxEmptiesItAtEachKeystroke) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Free"));
    for (const char* touche : {"M", "o", "d"}) {
        // One key per call, so the box is read after every keystroke and not just at the end.
        Taper(D()->Connexion, QString::fromLatin1(touche));
        EXPECT_EQ(D()->Connexion->currentText(), QString()) << touche;
    }
    EXPECT_EQ(D()->CompteCourant, TForfait::Chercher("Free"));
}

TEST_F(ConfigurationTest, TypingIntoTheAccountBoxRenamesTheEditedAccountAtApply) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Free"));
    TForfait* free = TForfait::Chercher("Free");
    // A name of the list typed and the box left: nothing is chosen.
    Remplacer(D()->Forfait, QStringLiteral("Wanadoo"));
    // A line edit emits this when it is left or Return is pressed. It is emitted by hand because
    // the focus does not move here.
    emit D()->Forfait->lineEdit()->editingFinished();
    EXPECT_EQ(D()->CompteCourant, free);
    // The text equals an item of the list, yet typing selects nothing. The fields still belong to
    // Free, and applying now would be an attempt to rename it.
    EXPECT_EQ(D()->Forfait->currentIndex(), -1);
    EXPECT_EQ(D()->Heures->text(), QStringLiteral("01:30:00"));
    Remplacer(D()->Forfait, QStringLiteral("Libre"));
    EXPECT_EQ(D()->Forfait->currentText(), QStringLiteral("Libre"));
    EXPECT_EQ(D()->CompteCourant, free);
    EXPECT_EQ(Appliquer(), "");
    // The account is renamed in place: the pointer taken earlier is still valid, the entry
    // "Bureau" stays linked to it, and the file holds its section under the new name only.
    EXPECT_EQ(free->Nom, "Libre");
    EXPECT_EQ(TForfait::Chercher("Free"), nullptr);
    EXPECT_EQ(Liste(D()->Forfait), (std::vector<std::string>{"Libre", "Wanadoo"}));
    EXPECT_EQ(TConnexion::Chercher("Bureau")->GetCompte(), free);
    EXPECT_NE(Config().find("[Compte Libre]"), std::string::npos);
    EXPECT_EQ(Config().find("[Compte Free]"), std::string::npos);
    // The caption stays as it was.
    EXPECT_EQ(D()->GroupBoxCompte->title(), QStringLiteral("Compte Free - Modification"));
}

// ---- Names ----

TEST_F(ConfigurationTest, ANameThatAnotherAccountHasIsRefused) {
    const struct {
        const char* cas;
        bool choisirFree; // rename Free; otherwise a new account
        const char* nom;
    } cas[] = {
        {"rename onto the same name", true, "Wanadoo"},
        {"rename onto another letter case", true, "WANADOO"},
        {"creation onto another letter case", false, "wanadoo"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        Charger();
        Ouvrir();
        if (c.choisirFree)
            Choisir(D()->Forfait, QStringLiteral("Free"));
        else
            D()->ButtonNouveauClick();
        // Taken just before the edits, so any save during the refused apply would show as a
        // difference.
        const std::string avant = Config();
        D()->Forfait->setEditText(QString::fromUtf8(c.nom));
        // A changed field next to the bad name: had any field been stored before the refusal, one
        // of the durations below would no longer be 72000 or 5400.
        D()->Heures->setText(QStringLiteral("99"));
        // Names are compared without regard to case, and the message quotes the account as it is
        // spelt in the model: typing "WANADOO" still names "Wanadoo".
        EXPECT_EQ(Appliquer(),
                  "Le nom est déjà celui du compte « Wanadoo » : choisissez-en un autre.");
        EXPECT_NE(TForfait::Chercher("Free"), nullptr);
        EXPECT_EQ(TForfait::Chercher("Wanadoo")->Duree, 72000);
        EXPECT_EQ(TForfait::Chercher("Free")->Duree, 5400);
        // Walks the linked list of accounts to show that the refused creation left none behind.
        int comptes = 0;
        for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
            ++comptes;
        EXPECT_EQ(comptes, 2);
        EXPECT_EQ(Config(), avant);
    }
}

TEST_F(ConfigurationTest, NewAccountsAreCreatedAndAShownAccountIsUpdatedByName) {
    Charger();
    Ouvrir();
    D()->ButtonNouveauClick();
    EXPECT_EQ(D()->GroupBoxCompte->title(), QStringLiteral("Nouveau Compte"));
    // The focus goes to the account box.
    EXPECT_TRUE(D()->focusWidget() == D()->Forfait ||
                D()->focusWidget() == D()->Forfait->lineEdit());
    D()->Forfait->setEditText(QStringLiteral("Club"));
    D()->Heures->setText(QStringLiteral("12"));
    EXPECT_EQ(Appliquer(), "");
    TForfait* club = TForfait::Chercher("Club");
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(club->Duree, 12 * 3600);
    // The dialog does not take up the account it has just created. CompteCourant stays null, so
    // the next new name makes another account instead of renaming this one.
    EXPECT_EQ(D()->CompteCourant, nullptr);
    EXPECT_EQ(D()->GroupBoxCompte->title(), QStringLiteral("Nouveau Compte"));
    // A second name makes a second account.
    D()->Forfait->setEditText(QStringLiteral("Cercle"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_NE(TForfait::Chercher("Cercle"), nullptr);
    EXPECT_EQ(TForfait::Chercher("Club"), club);

    // Wanadoo shown, then "Nouveau" and its name typed again: updated, not
    // created.
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    TForfait* wanadoo = D()->CompteCourant;
    // From here no account is being edited, so the apply goes by the name alone. The exact
    // spelling finds the existing account and updates it, whereas a different letter case is
    // refused.
    D()->ButtonNouveauClick();
    D()->Forfait->setEditText(QStringLiteral("Wanadoo"));
    D()->Mois->setText(QStringLiteral("6"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(TForfait::Chercher("Wanadoo"), wanadoo);
    EXPECT_EQ(wanadoo->Mois, 6);
    EXPECT_EQ(wanadoo->Consomme, 0); // "Nouveau" emptied it
    int comptes = 0;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        ++comptes;
    // The two accounts loaded, plus Club and Cercle.
    EXPECT_EQ(comptes, 4);
}

TEST_F(ConfigurationTest, ANewAccountStoppedBeforeItsMinimumHoldsTheDefaultOfOne) {
    Charger();
    Ouvrir();
    D()->ButtonNouveauClick();
    D()->Forfait->setEditText(QStringLiteral("Club"));
    D()->UniteForfait0->setText(QStringLiteral("45"));
    // "Appliquer" reads this field before UniteForfait0, so it stops with the 45 still unread. The
    // account exists by then, and both units hold 1, the smallest value allowed, rather than 0.
    D()->UniteForfait->setText(QStringLiteral("zz"));
    EXPECT_EQ(Appliquer(), "'zz' n'est pas une valeur entière correcte");
    TForfait* club = TForfait::Chercher("Club");
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(club->UniteForfait0, 1);
    EXPECT_EQ(club->UniteForfait, 1);
    VerifierBornes();
}

// ---- "Appliquer": its order and where it stops ----

namespace {
struct Champ {
    // The object name of the field, by which findChild finds it in the dialog.
    const char* nom;
    const char* nouveau;
    std::function<std::string()> valeur; // the model's value, written out
    const char* ancien;
    const char* stocke; // the value once the new text is stored
};
} // namespace

TEST_F(ConfigurationTest, ApplyStopsAtTheFirstBadFieldAndSavesNothing) {
    // Static, so that the captureless lambdas of the table can use it. It looks the account up at
    // each call, because each case loads a new model and an account pointer kept from the previous
    // one would be stale.
    static const auto compte = [] { return TForfait::Chercher("Wanadoo"); };
    static const auto n = [](auto v) { return std::to_string(v); };
    // Every field in the order of "Appliquer", with a new text and the old value.
    const std::vector<Champ> ordre = {
        {"DateDebut", "05/03/2002", [] { return DateToStr(compte()->DatePeriode); }, "01/03/2002",
         "05/03/2002"},
        {"Heures", "30", [] { return n(compte()->Duree); }, "72000", "108000"},
        {"Report", "00:20:00", [] { return n(compte()->Report); }, "600", "1200"},
        {"DelaiConnexionStr", "25", [] { return n(compte()->DelaiConnexion); }, "20", "25"},
        {"Prix0", "9.5", [] { return FloatToStr(compte()->Prix0); }, "10.7", "9.5"},
        {"PrixPlein", "3", [] { return FloatToStr(compte()->PrixPlein); }, "2.1", "3"},
        {"PrixReduit", "1.5", [] { return FloatToStr(compte()->PrixReduit); }, "1.05", "1.5"},
        {"Unite0", "30", [] { return n(compte()->Unite0); }, "60", "30"},
        {"UniteForfait", "10", [] { return n(compte()->UniteForfait); }, "30", "10"},
        {"UniteForfait0", "20", [] { return n(compte()->UniteForfait0); }, "60", "20"},
        {"UnitePlein", "90", [] { return n(compte()->UnitePlein); }, "60", "90"},
        {"UniteReduit", "90", [] { return n(compte()->UniteReduit); }, "120", "90"},
        {"DebutPlein", "9", [] { return n(compte()->DebutPlein); }, "8", "9"},
        {"FinPlein", "18", [] { return n(compte()->FinPlein); }, "19", "18"},
        {"Consomme", "02:00:00", [] { return n(compte()->Consomme); }, "3600", "7200"},
        {"Cout", "2.5", [] { return FloatToStr(compte()->Cout); }, "1.5", "2.5"},
        {"Mois", "3", [] { return n(compte()->Mois); }, "1", "3"},
        {"AlerteRose", "100", [] { return n(DureeAlerteRose); }, "240", "100"},
        {"AlerteBleue", "500", [] { return n(DureeAlerteBleue); }, "1200", "500"},
        {"Periode95", "9", [] { return n(Periode95.load()); }, "7", "9"},
        {"PlugInPrg", "/bin/true", [] { return PlugInPrg; }, "/opt/horloge", "/bin/true"},
        {"PlugInPeriode", "4", [] { return n(PlugInPeriode); }, "3", "4"},
    };
    const struct {
        // The limit on hours follows from seconds in a 32-bit int: 596523 h is 2147482800 s and
        // fits, while 596524 h is 2147486400 s and does not. One second above 596523 h is refused
        // as well, although it would still fit.
        const char* champ;
        const char* texte;
        std::string message;
    } erreurs[] = {
        {"DateDebut", "32/13/2002", "'32/13/2002' n'est pas une date correcte"},
        {"Heures", "abc", "'abc' n'est pas une valeur en virgule flottante correcte"},
        {"Heures", "596524",
         "Heures du forfait : '596524' est hors des limites admises (de 0 à 596523 heures)."},
        {"Heures", "-1",
         "Heures du forfait : '-1' est hors des limites admises (de 0 à 596523 heures)."},
        {"Heures", "596523:00:01",
         "Heures du forfait : '596523:00:01' est hors des limites admises (de 0 à 596523 heures)."},
        {"DelaiConnexionStr", "-1",
         "Délai de connexion : '-1' est hors des limites admises (0 ou plus)."},
        {"Prix0", "1,5", "'1,5' n'est pas une valeur en virgule flottante correcte"},
        {"UniteForfait", "0",
         "Secondes indivisibles : '0' est hors des limites admises (1 ou plus)."},
        {"UnitePlein", "-60",
         "Unité du plein tarif : '-60' est hors des limites admises (0 ou plus)."},
        {"DebutPlein", "25",
         "Début du plein tarif : '25' est hors des limites admises (de 0 à 24)."},
        {"Cout", "x", "'x' n'est pas une valeur en virgule flottante correcte"},
        {"Mois", "13", "Mois : '13' est hors des limites admises (de 1 à 12)."},
        {"Mois", "0", "Mois : '0' est hors des limites admises (de 1 à 12)."},
        {"AlerteBleue", "z", "'z' n'est pas une valeur entière correcte"},
        {"Periode95", "5s", "'5s' n'est pas une valeur entière correcte"},
        {"PlugInPeriode", "q", "'q' n'est pas une valeur entière correcte"},
    };
    for (const auto& e : erreurs) {
        SCOPED_TRACE(std::string(e.champ) + " = " + e.texte);
        Charger();
        Ouvrir();
        Choisir(D()->Connexion, QStringLiteral("Modem"));
        // Differs from the list in the model, so a holiday list stored in spite of the error would
        // change NbFeries.
        D()->MemoFerie->setPlainText(QStringLiteral("24/12"));
        const int feries = NbFeries;
        const std::string avant = Config();
        // The size stands for "not found"; the ASSERT after the loop catches an error row whose
        // field is missing from the order table.
        size_t echec = ordre.size();
        for (size_t i = 0; i < ordre.size(); ++i) {
            auto* champ = D()->findChild<QLineEdit*>(QString::fromLatin1(ordre[i].nom));
            ASSERT_NE(champ, nullptr) << ordre[i].nom;
            const bool mauvais = std::string(ordre[i].nom) == e.champ;
            // All fields get a new text and just one of them is bad, so whatever stays old in the
            // model was not reached.
            champ->setText(QString::fromUtf8(mauvais ? e.texte : ordre[i].nouveau));
            if (mauvais)
                echec = i;
        }
        ASSERT_LT(echec, ordre.size());

        EXPECT_EQ(Appliquer(), e.message);
        for (size_t i = 0; i < ordre.size(); ++i) {
            SCOPED_TRACE(ordre[i].nom);
            // Fields before the bad one are stored, it and the later ones are not. With "abc" in
            // Heures only the date moves to 05/03/2002, and Duree stays at 72000. A change in the
            // order of "Appliquer" therefore has to be made in the table too.
            EXPECT_EQ(ordre[i].valeur(), i < echec ? ordre[i].stocke : ordre[i].ancien);
        }
        EXPECT_EQ(NbFeries, feries); // the holidays come after
        EXPECT_EQ(Config(), avant);
        VerifierBornes();
    }
}

// ---- Conversions of single fields ----

TEST_F(ConfigurationTest, PlanHoursAreReadAsHoursOrAsADurationAndShownBack) {
    const struct {
        // One colon means minutes and seconds, so "1:30" is 90 s, while "1:30:00" is 5400 s. A
        // plain number means hours: 1.5 gives 5400 s, and 0,0001 h is 0.36 s, which is cut to 0.
        const char* texte;
        char separateur;
        int duree;
        const char* montre;
    } cas[] = {
        {"20", '.', 20 * 3600, "20"},
        {"1:30:00", '.', 5400, "01:30:00"},
        {"1:30", '.', 90, "00:01:30"},
        {"1,5", ',', 5400, "01:30:00"},
        {"1.5", '.', 5400, "01:30:00"},
        {"0", '.', 0, "0"},
        {"596523", '.', 596523 * 3600, "596523"},
        {"0,0001", ',', 0, "0"}, // truncated toward zero
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        // A copy of the current locale, so that only the decimal separator differs between the
        // cases.
        TLocaleInfo locale = Locale();
        locale.DecimalSeparator = c.separateur;
        SetLocale(locale);
        Charger();
        Ouvrir();
        Choisir(D()->Forfait, QStringLiteral("Free"));
        D()->Heures->setText(QString::fromUtf8(c.texte));
        EXPECT_EQ(Appliquer(), "");
        EXPECT_EQ(TForfait::Chercher("Free")->Duree, c.duree);
        // The field still holds the typed text. Going to another account and back fills it from
        // the model, which shows the stored value in its own format.
        Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
        Choisir(D()->Forfait, QStringLiteral("Free"));
        EXPECT_EQ(D()->Heures->text().toStdString(), c.montre);
    }
    // Empty: the decimal conversion error with an empty text.
    D()->Heures->setText(QString());
    EXPECT_EQ(Appliquer(), "'' n'est pas une valeur en virgule flottante correcte");
}

TEST_F(ConfigurationTest, PluginPeriodEmptyMeansNeverAndANegativeOneShowsEmpty) {
    const struct {
        const char* texte;
        // An empty text is stored as -1, and a negative number is stored as typed. Every negative
        // value shows as empty, so "-5" is kept as -5 but comes back as "".
        int stocke;
        const char* montre;
    } cas[] = {{"", -1, ""}, {"0", 0, "0"}, {"-5", -5, ""}, {"12", 12, "12"}};
    Charger();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        Ouvrir();
        D()->PlugInPeriode->setText(QString::fromUtf8(c.texte));
        EXPECT_EQ(Appliquer(), "");
        EXPECT_EQ(PlugInPeriode, c.stocke);
        // The field is filled from the model when the dialog is shown, so it is hidden and opened
        // again to see how the stored value looks.
        D()->hide();
        Ouvrir();
        EXPECT_EQ(D()->PlugInPeriode->text().toStdString(), c.montre);
        D()->hide();
    }
}

TEST_F(ConfigurationTest, DecimalsAndTariffPresetsUseTheUsersSeparator) {
    TLocaleInfo locale = Locale();
    locale.DecimalSeparator = ',';
    SetLocale(locale);
    Charger();
    Ouvrir();
    EXPECT_EQ(D()->Cout->text(), QStringLiteral("0"));
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    // The settings file keeps the point whatever the user's separator: Prix0=10.7 is read
    // correctly and shows as "10,7".
    EXPECT_EQ(D()->Prix0->text(), QStringLiteral("10,7"));
    EXPECT_EQ(D()->Cout->text(), QStringLiteral("1,5"));
    // Three values that differ from the loaded ones, to tell what the preset overwrites from what
    // it leaves: Heures goes to 0, while Mois and DelaiConnexionStr keep 4 and 12.
    D()->Heures->setText(QStringLiteral("33"));
    D()->Mois->setText(QStringLiteral("4"));
    D()->DelaiConnexionStr->setText(QStringLiteral("12"));

    D()->ButtonInternetEuroClick();
    const struct {
        QLineEdit* champ;
        const char* texte;
    } internet[] = {
        {D()->Heures, "0"},          {D()->Report, "00:00:00"}, {D()->Prix0, "10,7"},
        {D()->Unite0, "60"},         {D()->PrixReduit, "2,1"},  {D()->UniteReduit, "60"},
        {D()->PrixPlein, "2,1"},     {D()->UnitePlein, "60"},   {D()->DebutPlein, "8"},
        {D()->FinPlein, "19"},       {D()->Mois, "4"},          {D()->DelaiConnexionStr, "12"},
        {D()->Consomme, "01:00:00"}, {D()->Cout, "1,5"},
    };
    for (const auto& c : internet)
        EXPECT_EQ(c.champ->text().toStdString(), c.texte) << c.champ->objectName().toStdString();
    EXPECT_FALSE(D()->CheckBoxReport->isChecked());

    // Pressed on top of the first preset, so the prices 10,7 and 2,1 and the first unit of 60 have
    // to be cleared, not just left alone.
    D()->ButtonForfaitClick();
    const struct {
        QLineEdit* champ;
        const char* texte;
    } forfait[] = {
        {D()->Prix0, "0"},        {D()->Unite0, "0"},     {D()->PrixReduit, "0"},
        {D()->UniteReduit, "60"}, {D()->PrixPlein, "0"},  {D()->UnitePlein, "60"},
        {D()->Heures, "0"},       {D()->DebutPlein, "8"},
    };
    for (const auto& c : forfait)
        EXPECT_EQ(c.champ->text().toStdString(), c.texte) << c.champ->objectName().toStdString();
    // Nothing applied by either.
    EXPECT_DOUBLE_EQ(TForfait::Chercher("Wanadoo")->Prix0, 10.7);
    EXPECT_EQ(TForfait::Chercher("Wanadoo")->Duree, 72000);
}

// ---- The immediate buttons ----

TEST_F(ConfigurationTest, UsedUpPlanAddsTheCarryOverAndSaturates) {
    const struct {
        // In the first case 72000 + 600 = 72600 s, or 20:10:00. In the second the sum would pass
        // INT_MAX, so it stops there: 2147483647 s is 596523:14:07.
        int duree, report, consomme;
        const char* montre;
    } cas[] = {
        {72000, 600, 72600, "20:10:00"},
        {INT_MAX - 10, 600, INT_MAX, "596523:14:07"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.montre);
        Charger();
        TForfait* wanadoo = TForfait::Chercher("Wanadoo");
        // Set in the model directly, because the hours field accepts no more than 596523 hours and
        // this value lies above that.
        wanadoo->Duree = c.duree;
        wanadoo->Report = c.report;
        const std::string avant = Config();
        Ouvrir();
        Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
        // Works on the model at once, without "Appliquer".
        D()->ButtonEpuiserClick();
        EXPECT_EQ(wanadoo->Consomme, c.consomme);
        EXPECT_EQ(D()->Consomme->text().toStdString(), c.montre);
        EXPECT_EQ(Config(), avant); // nothing saved
    }
    // No account of that name: nothing.
    D()->Forfait->setEditText(QStringLiteral("Personne"));
    D()->ButtonEpuiserClick();
    // Still the text left by the last case, so the button touched neither the model nor the field.
    EXPECT_EQ(D()->Consomme->text().toStdString(), "596523:14:07");
}

TEST_F(ConfigurationTest, DeletingTheEditedAccountThenApplyingCreatesANewOne) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    const std::string avant = Config();
    // The account goes from memory at once. The entry that was billed to it is unlinked, and
    // CompteCourant is cleared so that it does not point to a deleted account.
    D()->ButtonDetruireClick();
    EXPECT_EQ(TForfait::Chercher("Wanadoo"), nullptr);
    EXPECT_EQ(D()->CompteCourant, nullptr);
    EXPECT_EQ(D()->Forfait->currentText(), QString());
    EXPECT_EQ(Liste(D()->Forfait), (std::vector<std::string>{"Free"}));
    EXPECT_EQ(TConnexion::Chercher("Modem")->GetCompte(), nullptr);
    EXPECT_EQ(Config(), avant); // reaches the file at the next save

    // With no current account a new name creates one; it does not bring the deleted account back
    // under another name.
    D()->Forfait->setEditText(QStringLiteral("Orange"));
    D()->Heures->setText(QStringLiteral("5"));
    EXPECT_EQ(Appliquer(), "");
    TForfait* orange = TForfait::Chercher("Orange");
    ASSERT_NE(orange, nullptr);
    EXPECT_EQ(orange->Duree, 5 * 3600);
    EXPECT_EQ(Config().find("[Compte Wanadoo]"), std::string::npos);
    // An unknown name deletes nothing, and the list is refilled.
    D()->Forfait->setEditText(QStringLiteral("Personne"));
    D()->ButtonDetruireClick();
    EXPECT_EQ(D()->Forfait->currentText(), QStringLiteral("Personne"));
    EXPECT_EQ(Liste(D()->Forfait), (std::vector<std::string>{"Free", "Orange"}));
}

TEST_F(ConfigurationTest, TheEntryOfTheConnectionInProgressCannotBeDeleted) {
    Charger();
    TSurveillance moniteur(true); // never started: the test sets its connection
    ThreadSurveillance = &moniteur;
    TConnexion* modem = TConnexion::Chercher("Modem");
    {
        // Verrou guards the monitor's connection. The inner scope releases it before any button is
        // pressed: a std::mutex is not recursive, so a handler that locked it on this same thread
        // would hang.
        std::lock_guard<std::mutex> verrou(moniteur.Verrou);
        moniteur.Courante = modem;
    }
    // Created before the refusal, whose box would otherwise wait for an answer that never comes.
    Repondeur repondeur;
    Ouvrir();
    Choisir(D()->Connexion, QStringLiteral("Modem"));
    D()->DetruireConnexionClick();
    EXPECT_EQ(TConnexion::Chercher("Modem"), modem);
    EXPECT_EQ(D()->Connexion->currentText(), QStringLiteral("Modem"));
    ASSERT_EQ(repondeur.boites.size(), 1u);
    EXPECT_EQ(repondeur.boites[0].texte, "La connexion « Modem » est en cours : elle ne peut être "
                                         "supprimée qu'une fois terminée.");

    // Another entry goes at once; the file hears of it at the next save.
    Choisir(D()->Connexion, QStringLiteral("Bureau"));
    D()->DetruireConnexionClick();
    EXPECT_EQ(TConnexion::Chercher("Bureau"), nullptr);
    EXPECT_EQ(D()->Connexion->currentText(), QString());
    EXPECT_EQ(Liste(D()->Connexion), (std::vector<std::string>{"Modem", "Seule"}));
    // Still the single box of the refusal: deleting an entry that is not in use asks and reports
    // nothing.
    EXPECT_EQ(repondeur.boites.size(), 1u);
    EXPECT_NE(Config().find("[Connexion Bureau]"), std::string::npos);
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(Config().find("[Connexion Bureau]"), std::string::npos);

    // Once the connection has ended, its entry goes too.
    {
        std::lock_guard<std::mutex> verrou(moniteur.Verrou);
        moniteur.Courante = nullptr;
    }
    // The name is put in the box as text, without choosing an item: the button goes by what the
    // box reads.
    D()->Connexion->setEditText(QStringLiteral("Modem"));
    D()->DetruireConnexionClick();
    EXPECT_EQ(TConnexion::Chercher("Modem"), nullptr);
    // Cleared while the monitor still exists, since it is a local object that goes at the end of
    // the test.
    ThreadSurveillance = nullptr;
}

TEST_F(ConfigurationTest, RenamingTheAccountInProgressRewritesTheRecoveryFile) {
    Charger();
    TSurveillance moniteur(true);
    ThreadSurveillance = &moniteur;
    const TDateTime debut = clock_.Now();
    TConnexion* modem = TConnexion::Chercher("Modem");
    {
        std::lock_guard<std::mutex> verrou(moniteur.Verrou);
        // The connection under way belongs to "Modem", which is billed to Wanadoo, so the rename
        // below concerns the account in use.
        moniteur.Courante = modem;
        moniteur.Debut = debut;
    }
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    D()->Forfait->setEditText(QStringLiteral("Orange"));
    EXPECT_EQ(Appliquer(), "");
    const std::string crash = dir_.Read(FichierCrash);
    // The file holds the start time as 8 raw bytes, then the account name and a line end: "Orange"
    // and the newline make 7 more.
    ASSERT_EQ(crash.size(), 8u + 7u);
    TDateTime lu;
    // Copied byte by byte, because the characters of a string are not necessarily aligned for a
    // TDateTime.
    std::memcpy(&lu, crash.data(), 8);
    EXPECT_EQ(lu, debut);
    EXPECT_EQ(crash.substr(8), "Orange\n");
    ThreadSurveillance = nullptr;
}

TEST_F(ConfigurationTest, HolidayButtonsAppendTheDateWithTheUsersSeparator) {
    for (const char* separateur : {"/", "-", "."}) {
        SCOPED_TRACE(separateur);
        TLocaleInfo locale = Locale();
        locale.DateSeparator = separateur;
        SetLocale(locale);
        Charger();
        Ouvrir();
        D()->MemoFerie->setPlainText(QStringLiteral("25/12"));
        // The test clock stands at 15 March 2002. Pressing twice adds the same date twice, as
        // duplicates are not removed, and the other button adds the 16th.
        D()->ButtonFerieAujourdhuiClick();
        D()->ButtonFerieAujourdhuiClick();
        D()->ButtonAjouterDemainClick();
        const std::string s = separateur;
        EXPECT_EQ(D()->MemoFerie->toPlainText().toStdString(),
                  "25/12\n15" + s + "03" + s + "2002\n15" + s + "03" + s + "2002\n16" + s + "03" +
                      s + "2002");
    }
    // Only the memo changed; "Appliquer" makes them the list, today twice.
    // Under this last separator "25/12" gives no date and is dropped.
    EXPECT_EQ(NbFeries, 8);
    EXPECT_EQ(Appliquer(), "");
    // An ASSERT, because the three entries read below are only meaningful if the list has them.
    ASSERT_EQ(NbFeries, 3);
    EXPECT_EQ(DatesFeries[0], EncodeDate(2002, 3, 15));
    EXPECT_EQ(DatesFeries[1], EncodeDate(2002, 3, 15));
    EXPECT_EQ(DatesFeries[2], EncodeDate(2002, 3, 16));
    // An emptied memo empties the list.
    D()->MemoFerie->clear();
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(NbFeries, 0);
}

// ---- What stays of the model when the fields are old ----

TEST_F(ConfigurationTest, ABookingWhileTheAccountIsShownSurvivesAnApplyOfOneField) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    // TDateTime counts in days: the 0.25 below is 06:00, and 600.0 / 86400 adds ten minutes, the
    // same length as the 600000 passed before it.
    TForfait* wanadoo = D()->CompteCourant;
    // A connection ends meanwhile: 10 minutes booked, at a cost.
    wanadoo->AjouterConnexion(0, 600000, EncodeDate(2002, 3, 15) + 0.25,
                              EncodeDate(2002, 3, 15) + 0.25 + 600.0 / 86400);
    // Read after the booking. The page still shows the older 01:00:00 and 1.5, and storing those
    // texts would wipe out what was just booked.
    const int consomme = wanadoo->Consomme;
    const double cout = wanadoo->Cout;
    ASSERT_GT(consomme, 3600);
    D()->FinPlein->setText(QStringLiteral("20"));
    EXPECT_EQ(Appliquer(), "");
    // Only a field whose text has changed since it was last shown or applied is stored, so the
    // outdated consumption and cost on the page are passed over.
    EXPECT_EQ(wanadoo->FinPlein, 20);
    EXPECT_EQ(wanadoo->Consomme, consomme);
    EXPECT_DOUBLE_EQ(wanadoo->Cout, cout);
    // A second apply keeps them too; a field changed back is stored again.
    D()->FinPlein->setText(QStringLiteral("19"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(wanadoo->FinPlein, 19);
    EXPECT_EQ(wanadoo->Consomme, consomme);
    // A field the user did change is stored even after the booking.
    D()->Consomme->setText(QStringLiteral("00:00:00"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(wanadoo->Consomme, 0);
}

TEST_F(ConfigurationTest, EuroConversionTellsOnlyAfterItsSaveAndAnApplyKeepsTheEuroPrices) {
    Charger();
    Ouvrir();
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    // The button is really clicked in this test, so its page has to be current and laid out first.
    D()->PageControl1->setCurrentIndex(5);
    Traiter();
    TForfait* wanadoo = D()->CompteCourant;
    Repondeur repondeur;
    Cliquer(D()->ButtonEuro);
    ASSERT_EQ(repondeur.boites.size(), 1u);
    EXPECT_EQ(repondeur.boites[0].titre, "Conversion en Euro");
    EXPECT_EQ(repondeur.boites[0].texte, "Tous les comptes sont convertis");
    const double prix0 = wanadoo->Prix0;
    const double cout = wanadoo->Cout;
    // One euro is 6.55957 francs, so 10.7 becomes about 1.63, below the bound of about 1.78.
    EXPECT_LT(prix0, 10.7 / 6);
    {
        // Read back from disk, which shows that the button saves by itself, without "Appliquer".
        TIniFile fichier(FichierConfig);
        EXPECT_DOUBLE_EQ(fichier.ReadFloat("Compte Wanadoo", "Prix0", 0), prix0);
    }
    // The page still shows francs; an apply of another field keeps euros.
    EXPECT_EQ(D()->Prix0->text(), QStringLiteral("10.7"));
    // The only field changed. The franc texts beside it are untouched and so are not stored over
    // the converted prices.
    D()->Mois->setText(QStringLiteral("2"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_DOUBLE_EQ(wanadoo->Prix0, prix0);
    EXPECT_DOUBLE_EQ(wanadoo->Cout, cout);
    EXPECT_EQ(wanadoo->Mois, 2);

    // A settings file that cannot be written: the error, no message.
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    repondeur.boites.clear();
    Cliquer(D()->ButtonEuro);
    ASSERT_EQ(chmod(FichierConfig, 0644), 0);
    ASSERT_EQ(repondeur.boites.size(), 1u);
    EXPECT_EQ(repondeur.boites[0].texte, "Impossible d'écrire dans ./tavelo.cfg");
    // The conversion comes before the save, so a failed save does not undo it: the price has been
    // divided a second time, to about 0.25.
    EXPECT_LT(wanadoo->Prix0, prix0); // converted again in memory
}

TEST_F(ConfigurationTest, ApplyMovesOldPeriodStartsForwardWithoutClosing) {
    Charger();
    // Switched on in the model and, below, on the page, so that closing a period would leave a
    // trace in the monthly file.
    JournalMensuel = true;
    Ouvrir();
    D()->JournalMensuel->setChecked(true);
    Choisir(D()->Forfait, QStringLiteral("Wanadoo"));
    D()->DateDebut->setText(QStringLiteral("01/11/2001"));
    EXPECT_EQ(Appliquer(), "");
    TForfait* wanadoo = TForfait::Chercher("Wanadoo");
    // The typed start of November 2001 moves on by whole months to the one that contains 15 March
    // 2002. The consumption is kept, as no period is closed on the way.
    EXPECT_EQ(wanadoo->DatePeriode, EncodeDate(2002, 3, 1));
    EXPECT_EQ(wanadoo->Consomme, 3600);
    EXPECT_FALSE(dir_.Exists(FichierMensuel));
    EXPECT_NE(Config().find("DatePeriode=01/03/2002"), std::string::npos);
}

TEST_F(ConfigurationTest, ApplyWithAnEmptyAccountBoxStoresTheSettingsOnly) {
    Charger();
    Ouvrir();
    Choisir(D()->Connexion, QStringLiteral("Seule"));
    // Belongs to an account, but none is named in the box, so this value goes nowhere and both
    // accounts keep their durations.
    D()->Heures->setText(QStringLiteral("99"));
    D()->AlerteRose->setText(QStringLiteral("60"));
    D()->JournalMensuel->setChecked(true);
    D()->CheckBoxDeconnecter->setChecked(false);
    D()->PlugInPrg->setText(QString());
    // Four lines of which two are dates. The blank one and the word are dropped without an error,
    // so NbFeries becomes 2.
    D()->MemoFerie->setPlainText(QStringLiteral("01/05\n\nnimporte\n14/07"));
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(TConnexion::Chercher("Seule")->GetCompte(), nullptr);
    EXPECT_EQ(TForfait::Chercher("Wanadoo")->Duree, 72000);
    EXPECT_EQ(TForfait::Chercher("Free")->Duree, 5400);
    EXPECT_EQ(DureeAlerteRose, 60);
    EXPECT_TRUE(JournalMensuel);
    EXPECT_FALSE(DeconnecterRouge);
    EXPECT_EQ(PlugInPrg, "");
    EXPECT_EQ(NbFeries, 2);
    EXPECT_NE(Config().find("DureeAlerteRose=60"), std::string::npos);
}

// ---- The frame's buttons and keys ----

TEST_F(ConfigurationTest, OkClosesOnlyWhenApplySucceedsAndEscapeClosesNothing) {
    Charger();
    Ouvrir();
    Repondeur repondeur;
    D()->AlerteRose->setText(QStringLiteral("rose"));
    // Unlike ButtonAppliquerClick, this handler lets no exception out. The box has opened and been
    // answered before the call returns, as no events are run between the call and the check.
    D()->ButtonOKClick();
    EXPECT_TRUE(D()->isVisible());
    ASSERT_EQ(repondeur.boites.size(), 1u);
    EXPECT_EQ(repondeur.boites[0].texte, "'rose' n'est pas une valeur entière correcte");

    // A plain QDialog closes on Escape; this form has to stay open and keep what was typed.
    QKeyEvent echap(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(D(), &echap);
    EXPECT_TRUE(D()->isVisible());
    EXPECT_TRUE(D()->ButtonOK->isDefault());

    D()->AlerteRose->setText(QStringLiteral("200"));
    D()->ButtonOKClick();
    EXPECT_FALSE(D()->isVisible());
    EXPECT_EQ(DureeAlerteRose, 200);
    EXPECT_NE(Config().find("DureeAlerteRose=200"), std::string::npos);

    // "Annuler" applies nothing.
    Ouvrir();
    D()->AlerteRose->setText(QStringLiteral("100"));
    // The typed 100 is dropped: the model keeps the 200 stored by the last successful apply, and
    // no further box appears.
    D()->ButtonAnnulerClick();
    EXPECT_FALSE(D()->isVisible());
    EXPECT_EQ(DureeAlerteRose, 200);
    EXPECT_EQ(repondeur.boites.size(), 1u);
}

TEST_F(ConfigurationTest, TabOrderFollowsTheRowsWithTheTwoExceptions) {
    Charger();
    Ouvrir();
    const std::vector<std::string> attendu = {"PageControl1",
                                              "Connexion",
                                              "DetruireConnexion",
                                              "Forfait",
                                              "ButtonDetruire",
                                              "ButtonNouveau",
                                              "DateDebut",
                                              "DelaiConnexionStr",
                                              "ButtonForfait",
                                              "ButtonInternetEuro",
                                              "Heures",
                                              "Mois",
                                              "CheckBoxReport",
                                              "UniteForfait",
                                              "UniteForfait0",
                                              "Consomme",
                                              "Cout",
                                              "ButtonEpuiser",
                                              "Report",
                                              "Prix0",
                                              "Unite0",
                                              "PrixReduit",
                                              "UniteReduit",
                                              "PrixPlein",
                                              "UnitePlein",
                                              "DebutPlein",
                                              "FinPlein",
                                              "CheckBoxDeconnecter",
                                              "AlerteRose",
                                              "AlerteBleue",
                                              "PlugInPeriode",
                                              "PlugInPrg",
                                              "Parcourir",
                                              "Periode95",
                                              "ButtonFerieAujourdhui",
                                              "ButtonAjouterDemain",
                                              "MemoFerie",
                                              "JournalMensuel",
                                              "JournalConnexions",
                                              "ButtonEuro",
                                              "ButtonAnnuler",
                                              "ButtonAppliquer",
                                              "ButtonOK"};
    std::vector<std::string> lu;
    // The focus chain is circular, so the walk ends when it is back at its start. It also passes
    // through inner widgets of Qt, such as tab bars and the fields of combo boxes, which are
    // skipped because their names are not in the expected list.
    QWidget* w = D()->PageControl1;
    do {
        const std::string nom = w->objectName().toStdString();
        if (std::find(attendu.begin(), attendu.end(), nom) != attendu.end() &&
            std::find(lu.begin(), lu.end(), nom) == lu.end())
            lu.push_back(nom);
        w = w->nextInFocusChain();
    } while (w != D()->PageControl1);
    EXPECT_EQ(lu, attendu);
}

TEST_F(ConfigurationTest, F1OpensTheContextOfTheFocusOrOfItsNearestContainer) {
    std::filesystem::create_directories(dir_.Path() / "aide");
    dir_.Write("aide/configuration.html", "<html></html>");
    dir_.Write("aide/index.html", "<html></html>");
    Charger();
    Ouvrir();
    const struct {
        // A control without a context of its own takes that of its nearest container: UnitePlein
        // and ButtonOK both end at 17, the context of the form itself.
        QWidget* focus;
        int contexte;
    } cas[] = {
        {D(), 17},
        {D()->PageControl1, 50},
        {D()->Connexion, 17},
        {D()->UnitePlein, 17},
        {D()->AlerteRose, 19},
        {D()->PlugInPrg, 20},
        {D()->MemoFerie, 47},
        {D()->JournalMensuel, 50},
        {D()->ButtonEuro, 50},
        {D()->ButtonOK, 17},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ContexteAide(c.focus), c.contexte) << c.focus->objectName().toStdString();

    QShortcut* f1 = D()->findChild<QShortcut*>();
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->key(), QKeySequence(Qt::Key_F1));
    // A widget on a hidden page cannot take the focus, so its page is made current first.
    D()->PageControl1->setCurrentIndex(1);
    D()->AlerteBleue->setFocus();
    // Emitted by hand, since a real key press reaches a shortcut only in an active window.
    emit f1->activated();
    D()->PageControl1->setCurrentIndex(3);
    D()->MemoFerie->setFocus();
    emit f1->activated();
    const std::string aide = FileAddress((dir_.Path() / "aide").string());
    // The two addresses in the order of the key presses, each ending with the context number that
    // the table above gives for the focused control.
    EXPECT_EQ(ouverts_, (std::vector<std::string>{aide + "/configuration.html#contexte-19",
                                                  aide + "/configuration.html#contexte-47"}));
}

// ---- The plug-in ----

TEST_F(ConfigurationTest, BrowseShowsProgramsOnlyUnderProgrammesAndKeepsTheChosenPath) {
    std::filesystem::create_directories(dir_.Path() / "outils");
    dir_.Write("outils/horloge", "#!/bin/sh\n");
    dir_.Write("outils/notes.txt", "");
    // The execute bits are what distinguishes this file from notes.txt under a filter for
    // programs.
    ASSERT_EQ(chmod((dir_.Path() / "outils/horloge").c_str(), 0755), 0);
    Charger();
    Ouvrir();
    D()->PageControl1->setCurrentIndex(2);
    D()->PlugInPrg->setText(QStringLiteral("/opt/ancien"));
    Repondeur repondeur;
    std::vector<std::string> filtres;
    bool executables = false, tous = false;
    const std::string choisi = (dir_.Path() / "outils/horloge").string();
    bool annuler = true;
    // Runs inside the dialog's loop: it notes the filters, switches to the last one and back, then
    // ends the dialog. It does so at the first tick that finds the dialog visible, and the
    // variables it fills are read once ParcourirClick has returned.
    repondeur.fichier = [&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Sélectionnez le programme à déclencher"));
        // Emptied each time, because the dialog is opened twice and the names would otherwise add
        // up.
        filtres.clear();
        for (const QString& f : d->nameFilters())
            filtres.push_back(f.toStdString());
        EXPECT_EQ(d->selectedNameFilter(), d->nameFilters().first());
        executables = d->filter().testFlag(QDir::Executable);
        d->selectNameFilter(d->nameFilters().last());
        // Selecting a filter from code does not emit this signal, so it is emitted by hand; the
        // form reacts to it by lifting or restoring the limit to executables.
        emit d->filterSelected(d->nameFilters().last());
        tous = !d->filter().testFlag(QDir::Executable);
        d->selectNameFilter(d->nameFilters().first());
        emit d->filterSelected(d->nameFilters().first());
        if (annuler) {
            d->reject();
        } else {
            // Typed in the name field, as a person would.
            auto* nom = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nom, nullptr);
            nom->setText(QString::fromStdString(choisi));
            // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the
            // call through the base still runs the file dialog's own version, with its check of
            // the typed name.
            static_cast<QDialog*>(d)->accept();
        }
    };
    D()->ParcourirClick();
    EXPECT_EQ(D()->PlugInPrg->text(), QStringLiteral("/opt/ancien")); // cancelled
    // The callback holds a reference to this flag, so the second dialog is accepted instead of
    // cancelled.
    annuler = false;
    D()->ParcourirClick();
    EXPECT_EQ(D()->PlugInPrg->text().toStdString(), choisi);
    EXPECT_EQ(filtres, (std::vector<std::string>{"Programmes (*)", "Tous (*)"}));
    EXPECT_TRUE(executables);
    EXPECT_TRUE(tous);
    EXPECT_EQ(PlugInPrg, "/opt/horloge"); // at the next "Appliquer"
    EXPECT_EQ(Appliquer(), "");
    EXPECT_EQ(PlugInPrg, choisi);
}

TEST_F(ConfigurationTest, PluginNoteOpensOurHelpPage) {
    std::filesystem::create_directories(dir_.Path() / "aide");
    dir_.Write("aide/plugin.html", "<html></html>");
    Charger();
    Ouvrir();
    // The label is clicked for real, so the page it is on has to be visible.
    D()->PageControl1->setCurrentIndex(2);
    Traiter();
    Cliquer(D()->Label39);
    const std::string aide = FileAddress((dir_.Path() / "aide").string());
    // The address has no context part, unlike those opened with F1: this link leads to a page of
    // its own.
    EXPECT_EQ(ouverts_, (std::vector<std::string>{aide + "/plugin.html"}));
    EXPECT_EQ(D()->Label39->text().indexOf(QStringLiteral("http")), -1);
}
