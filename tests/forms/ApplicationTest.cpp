/*
 * Checks the link between the core and the Qt event loop: calls posted from another thread, the
 * timer an early tick reprograms, errors shown as message boxes, and windows destroyed in reverse
 * order. A typical test queues something, checks that nothing has happened yet, then pumps the
 * loop with TraiterJusqua until the effect shows. The fixture brackets each test with
 * InstallerCoutures and RetirerCoutures.
 */
#include "tests/forms/FormsFixture.h"

#include "core/Config.h"
#include "core/Console.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Thread.h"
#include "ui/Application.h"

#include <QLabel>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <thread>

namespace {

// Closes every error box as soon as it shows, noting its text.
class FermeurDeBoites {
public:
    // Polling by timer works even when the box is modal: its nested event loop still delivers
    // timeouts while the code that opened it waits.
    FermeurDeBoites() {
        QObject::connect(&minuterie_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "BoiteErreur" && w->isVisible()) {
                    // Read before close(), since closing may let the opener destroy the box.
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

// Throws from inside event delivery, so the exception leaves a handler as one from a real slot
// would.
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
        RetirerCoutures();
        FormsTest::TearDown();
    }
};

TEST_F(ApplicationTest, CallsPostedFromAnotherThreadRunInTheEventLoop) {
    std::atomic<int> appels{0};
    std::thread autre([&] {
        for (int i = 0; i < 3; ++i)
            PostToMainThread([&] { ++appels; });
    });
    autre.join();
    // The join guarantees that the three posts have been made, so zero here proves that posting
    // queues a call and does not run it on the posting thread.
    EXPECT_EQ(appels, 0);
    // The event loop alone carries them out: nobody drains the queue by hand.
    TraiterJusqua([&] { return appels >= 3; });
    EXPECT_EQ(appels, 3);
}

TEST_F(ApplicationTest, EarlyTickRequestedByTheMonitorReprogramsTheTimer) {
    QTimer timer;
    class Minuterie : public TMinuterie {
    public:
        explicit Minuterie(QTimer* t) : t_(t) {}
        void SetEnabled(bool e) override { e ? t_->start() : t_->stop(); }
        void SetInterval(unsigned ms) override { t_->setInterval(static_cast<int>(ms)); }
        QTimer* t_;
    } minuterie(&timer);
    // The global now points at a local object; it has to be null again before the test returns.
    TimerCycle = &minuterie;
    timer.setInterval(60000);
    // Asked from another thread on purpose: a QTimer may be changed from its own thread alone, so
    // the request has to travel through the loop.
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
    // postEvent takes ownership of the event. The receiver stays ours and must live until
    // delivery.
    QCoreApplication::postEvent(&lanceur, new QEvent(QEvent::User));
    TraiterJusqua([&] { return !fermeur.textes.empty(); });
    EXPECT_EQ(fermeur.textes, (std::vector<std::string>{"Erreur dans un gestionnaire"}));
}

TEST_F(ApplicationTest, NumbersKeepTheirPointWhateverTheUsersLocale) {
    char texte[16];
    std::snprintf(texte, sizeof texte, "%.2f", 12.5);
    EXPECT_STREQ(texte, "12.50");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

TEST_F(ApplicationTest, FormsGoInTheReverseOrderOfTheirCreation) {
    // A local class cannot have static data members, hence the lists held inside static functions.
    struct Fenetre : QWidget {
        explicit Fenetre() { ordre().push_back(this); }
        ~Fenetre() override { detruites().push_back(this); }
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
    // Compared as addresses after the destruction, not dereferenced.
    const std::vector<QWidget*> creees = Fenetre::ordre();
    DetruireFenetres();
    EXPECT_EQ(premiere, nullptr);
    EXPECT_EQ(seconde, nullptr);
    EXPECT_EQ(Fenetre::detruites(), (std::vector<QWidget*>{creees[1], creees[0]}));
}
