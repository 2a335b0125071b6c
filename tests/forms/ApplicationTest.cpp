/*
 * Exercises the application layer around the forms under a live Qt event loop: calls posted from
 * other threads, the early tick, deferred error boxes, the order in which forms go, the recovery
 * question and the French Qt texts. Where an effect comes later than the call that causes it, the
 * test pumps events with TraiterJusqua until the effect shows. A modal box blocks its caller, so a
 * timer armed beforehand answers it from inside the box's own loop.
 */
#include "tests/forms/FormsFixture.h"

#include "core/Config.h"
#include "core/Console.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Thread.h"
#include "ui/Application.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <thread>

namespace {

// Closes every error box as soon as it shows, noting its text.
class FermeurDeBoites {
public:
    // Polls every 5 ms instead of waiting for a signal. Timers keep firing in the nested loop of a
    // modal box, so a box that blocks its caller is closed too.
    FermeurDeBoites() {
        QObject::connect(&minuterie_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "BoiteErreur" && w->isVisible()) {
                    // "qt_msgbox_label" is the object name that QMessageBox gives to its text
                    // label. The visibility test above keeps a box that is already closed from
                    // being noted again at the next tick.
                    textes.push_back(
                        w->findChild<QLabel*>("qt_msgbox_label")->text().toStdString());
                    w->close();
                }
        });
        minuterie_.start(5);
    }
    std::vector<std::string> textes;

private:
    QTimer minuterie_;
};

// Throws from inside event delivery, so that the exception leaves a handler. Only QEvent::User
// triggers it; other events are handled as usual.
class Lanceur : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception("Erreur dans un gestionnaire");
        return QObject::event(e);
    }
};

} // namespace

class ApplicationTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        SetMainThread();
        InstallerCoutures();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, before the base fixture takes its own part down.
        RetirerCoutures();
        FormsTest::TearDown();
    }
};

TEST_F(ApplicationTest, CallsPostedFromAnotherThreadRunInTheEventLoop) {
    std::atomic<int> appels{0};
    // The posted calls refer to appels itself and to nothing that belongs to the thread, so they
    // can still run after the thread has ended.
    std::thread autre([&] {
        for (int i = 0; i < 3; ++i)
            PostToMainThread([&] { ++appels; });
    });
    // Joined before the count is read: a call run directly on the posting thread would already
    // have raised it above 0.
    autre.join();
    EXPECT_EQ(appels, 0);
    // The event loop alone carries them out: nobody drains the queue by hand.
    TraiterJusqua([&] { return appels >= 3; });
    EXPECT_EQ(appels, 3);
}

TEST_F(ApplicationTest, EarlyTickRequestedByTheMonitorReprogramsTheTimer) {
    QTimer timer;
    // Passes the timer interface on to a real QTimer, so the test can read the resulting interval.
    class Minuterie : public TMinuterie {
    public:
        explicit Minuterie(QTimer* t) : t_(t) {}
        void SetEnabled(bool e) override { e ? t_->start() : t_->stop(); }
        void SetInterval(unsigned ms) override { t_->setInterval(static_cast<int>(ms)); }
        QTimer* t_;
    } minuterie(&timer);
    // The global now points to a local object, so it has to be cleared before the test returns.
    TimerCycle = &minuterie;
    // Far from the expected 100 ms, so the change can only come from the request.
    timer.setInterval(60000);
    // Asked from another thread, while a QTimer may only be touched from its own: the change has
    // to come through the event loop.
    std::thread([] { DemanderTopRapide(); }).join();
    TraiterJusqua([&] { return timer.interval() == 100; });
    EXPECT_EQ(timer.interval(), 100);
    EXPECT_TRUE(timer.isActive());
    TimerCycle = nullptr;
}

TEST_F(ApplicationTest, ErrorReportsAreShownOnlyAfterTheCallThatMadeThem) {
    FermeurDeBoites fermeur;
    SignalerErreur("Impossible d'écrire dans ./tavelo.cfg");
    // Still inside the call: no box yet, nothing in the console.
    EXPECT_TRUE(fermeur.textes.empty());
    EXPECT_EQ(ConsoleText(), "");
    TraiterJusqua([&] { return !fermeur.textes.empty(); });
    EXPECT_EQ(fermeur.textes, (std::vector<std::string>{"Impossible d'écrire dans ./tavelo.cfg"}));
}

TEST_F(ApplicationTest, ExceptionLeavingAHandlerIsShownAndTheProgramGoesOn) {
    FermeurDeBoites fermeur;
    Lanceur lanceur;
    // Posted, not sent, so the throw happens while the event loop delivers it. The event belongs
    // to the loop once posted.
    QCoreApplication::postEvent(&lanceur, new QEvent(QEvent::User));
    TraiterJusqua([&] { return !fermeur.textes.empty(); });
    EXPECT_EQ(fermeur.textes, (std::vector<std::string>{"Erreur dans un gestionnaire"}));
}

// On Unix, QApplication adopts the user's locale for the C library, and a French one would make
// snprintf write "12,50".
TEST_F(ApplicationTest, NumbersKeepTheirPointWhateverTheUsersLocale) {
    char texte[16];
    std::snprintf(texte, sizeof texte, "%.2f", 12.5);
    EXPECT_STREQ(texte, "12.50");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

TEST_F(ApplicationTest, FormsGoInTheReverseOrderOfTheirCreation) {
    struct Fenetre : QWidget {
        explicit Fenetre() { ordre().push_back(this); }
        ~Fenetre() override { detruites().push_back(this); }
        // A local class cannot have static data members, so function statics hold the two lists.
        static std::vector<QWidget*>& ordre() {
            static std::vector<QWidget*> v;
            return v;
        }
        static std::vector<QWidget*>& detruites() {
            static std::vector<QWidget*> v;
            return v;
        }
    };
    static Fenetre* premiere = nullptr;
    static Fenetre* seconde = nullptr;
    CreerFenetre(premiere);
    CreerFenetre(seconde);
    ASSERT_NE(premiere, nullptr);
    // Copied before the forms go. Afterwards the addresses are only compared, never followed.
    const std::vector<QWidget*> creees = Fenetre::ordre();
    DetruireFenetres();
    EXPECT_EQ(premiere, nullptr);
    EXPECT_EQ(seconde, nullptr);
    EXPECT_EQ(Fenetre::detruites(), (std::vector<QWidget*>{creees[1], creees[0]}));
}

namespace {

// What the recovery question shows, read while it waits for its answer.
struct Question {
    QString titre, invite, valeur;
    QStringList boutons;
    int longueurMax = 0;
    bool centree = false;
};

// Runs the recovery question; while it waits, reads it, then types the
// text (when given) and presses the button of that caption.
bool Repondre(Question& vue, const QString& bouton, const QString& texte, std::string& valeur) {
    // Fires once InputQuery runs its modal loop. The captured references stay valid because
    // InputQuery does not return before the answer.
    QTimer::singleShot(0, [&] {
        auto* boite = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (boite == nullptr)
            return;
        vue.titre = boite->windowTitle();
        vue.invite = boite->labelText();
        vue.valeur = boite->textValue();
        auto* champ = boite->findChild<QLineEdit*>();
        vue.longueurMax = champ != nullptr ? champ->maxLength() : 0;
        const QRect ecran = boite->screen()->availableGeometry();
        // Allows two pixels, since halving odd sizes rounds each centre.
        vue.centree = (boite->frameGeometry().center() - ecran.center()).manhattanLength() <= 2;
        QPushButton* choisi = nullptr;
        for (QPushButton* b : boite->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
            vue.boutons << b->text().remove(QLatin1Char('&'));
            if (b->text().remove(QLatin1Char('&')) == bouton)
                choisi = b;
        }
        // Null and empty differ here: QString() leaves the proposed value as it is, while an empty
        // text would replace it.
        if (!texte.isNull())
            boite->setTextValue(texte);
        // Without a button of that caption the box is rejected, so the modal loop still ends.
        if (choisi != nullptr)
            choisi->click();
        else
            boite->reject();
    });
    return InputQuery("Tavelo: Ajouter cette connexion?", "Net,début=01/03/2002 10:00:00,fin=?",
                      valeur);
}

} // namespace

TEST_F(ApplicationTest, TheRecoveryQuestionIsAFrenchBoxCentredOnTheScreen) {
    Question vue;
    std::string valeur = "01/03/2002 11:59:00";
    EXPECT_FALSE(Repondre(vue, QStringLiteral("Annuler"), QString(), valeur));
    EXPECT_EQ(vue.titre, QStringLiteral("Tavelo: Ajouter cette connexion?"));
    EXPECT_EQ(vue.invite, QStringLiteral("Net,début=01/03/2002 10:00:00,fin=?"));
    EXPECT_EQ(vue.valeur, QStringLiteral("01/03/2002 11:59:00"));
    EXPECT_EQ(vue.boutons, (QStringList{"OK", "Annuler"}));
    EXPECT_EQ(vue.longueurMax, 255);
    EXPECT_TRUE(vue.centree);
    EXPECT_EQ(valeur, "01/03/2002 11:59:00");

    // "OK" gives the text typed, cut at 255 characters.
    EXPECT_TRUE(Repondre(vue, QStringLiteral("OK"), QStringLiteral("01/03/2002 11:00"), valeur));
    EXPECT_EQ(valeur, "01/03/2002 11:00");
    EXPECT_TRUE(Repondre(vue, QStringLiteral("OK"), QString(300, QLatin1Char('1')), valeur));
    EXPECT_EQ(valeur, std::string(255, '1'));
}

TEST_F(ApplicationTest, QtsOwnTextsAreFrenchWhateverTheLocaleAndTheirAbsenceChangesNothing) {
    // Loaded at start from Qt's folder of translations.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
              QStringLiteral("Voir dans :"));
    // A folder without it: nothing is installed, so no form is told of a
    // new language.
    struct Compteur : QObject {
        int changements = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            // The comparison adds 1 for a language change and 0 for any other event. A filter on
            // the application object sees the events of all objects in the main thread.
            changements += e->type() == QEvent::LanguageChange;
            return false;
        }
    } compteur;
    qApp->installEventFilter(&compteur);
    EXPECT_FALSE(ChargerTraductionQt(QString::fromStdString(dir_.Path().string())));
    // Lets pending events through first, so that a posted language change would be counted.
    Traiter();
    qApp->removeEventFilter(&compteur);
    EXPECT_EQ(compteur.changements, 0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}
