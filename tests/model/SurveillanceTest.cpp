// The connection monitor against the fake remote-access service, one wait
// at a time: starts and ends of connections, status texts, "crash.txt",
// the hand-over for booking, the early tick, the wait time-outs and quick
// checks, the stop, the recovery at construction, and the period closure
// of the account of the connection in progress.
#include "monitor/Surveillance.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "monitor/AccesRas.h"
#include "monitor/Cycle.h"
#include "platform/AtomicFile.h"
#include "platform/Event.h"
#include "platform/IniFile.h"
#include "platform/Sound.h"
#include "platform/Thread.h"
#include "tests/support/FakeRasService.h"
#include "tests/support/ModelFixture.h"
#include "tests/support/MonitorDriver.h"
#include "tests/support/Relance.h"
#include "tests/support/TestLocales.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Fin = MonitorDriver::Fin;

// Status text of a monitor that runs with no connection in progress.
const char* const Aucune = "Aucune connexion en cours";

// Stands in for the main window's cycle timer and records what is asked of it. appels counts the
// calls of both setters, so zero means that the monitor left the timer alone.
class MinuterieFactice : public TMinuterie {
public:
    void SetEnabled(bool enabled) override {
        active = enabled;
        ++appels;
    }
    void SetInterval(unsigned milliseconds) override {
        intervalle = milliseconds;
        ++appels;
    }
    // Goes back to an inactive timer of 60000 ms, so that an active one of 100 ms seen later must
    // have been set since this call.
    void Remettre() {
        active = false;
        intervalle = 60000;
        appels = 0;
    }

    bool active = false;
    unsigned intervalle = 60000;
    int appels = 0;
};

// Beeps come from the monitor thread.
class SonsFactices : public SoundPlayer {
public:
    void Play(const std::string&) override { ++autres; }
    void Beep(unsigned type) override {
        if (type == MB_ICONEXCLAMATION)
            ++exclamations;
        else
            ++autres;
    }

    // Atomic because the monitor thread counts while the test thread reads.
    std::atomic<int> exclamations{0};
    std::atomic<int> autres{0};
};

// The lines of a journal file.
std::vector<std::string> Lignes(const std::string& texte) {
    std::vector<std::string> lignes;
    size_t debut = 0;
    while (debut < texte.size()) {
        // Each line keeps its line feed. A last line without one still counts, so "a\nb" gives two
        // lines, while "a\n" gives one and an empty text none.
        size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos)
            fin = texte.size();
        lignes.push_back(texte.substr(debut, fin + 1 - debut));
        debut = fin + 1;
    }
    return lignes;
}

// "crash.txt" as the monitor writes it: the start as a little-endian
// double, the account name, a line feed.
std::string ContenuCrash(TDateTime debut, const std::string& nom, bool lf = true) {
    // The bits of the double are copied into an integer and then taken out lowest byte first by
    // shifting, so the result does not depend on the byte order of the machine.
    uint64_t u;
    std::memcpy(&u, &debut, sizeof u);
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += static_cast<char>(u >> (8 * i) & 0xFF);
    return s + nom + (lf ? "\n" : "");
}

// "crash.txt" once the booking of the connection has begun: the end by the
// clock and both ticks follow the account's line.
std::string ContenuCrashFin(TDateTime debut, const std::string& nom, TDateTime fin,
                            uint32_t tickDebut, uint32_t tickFin) {
    std::string s = ContenuCrash(fin, "", false); // its 8 bytes
    for (uint32_t tick : {tickDebut, tickFin})
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(tick >> (8 * i) & 0xFF);
    return ContenuCrash(debut, nom) + s;
}

// Repeats whole strings, so a character of several bytes such as "é" is never split and n counts
// characters.
std::string Repeter(const std::string& motif, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += motif;
    return s;
}

// The monitor runs on its own real thread, but driver_ holds it at its waits. A test changes the
// fake service or the clock, ends one wait with Passe, and looks at the result once the monitor
// has reached its next wait. The test thread plays the main thread: the hand-over for booking runs
// there, so the monitor cannot finish the end of a connection unless the test thread serves it.
// The tests move the clock themselves, so durations are exact.
class SurveillanceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The test thread has to count as the main thread before CheckSynchronize can empty the
        // queue on its behalf.
        SetMainThread();
        CheckSynchronize(); // nothing left over from another test
        // The date format is global and appears in the journals and in the recovery question. It
        // is fixed here for the expected texts and put back in TearDown.
        shortDate_ = ShortDateFormat;
        ShortDateFormat = "dd/mm/yyyy";
        JournalConnexions = true;
        JournalMensuel = true;
        TimerCycle = &timer_;
        SetSoundPlayer(&sons_);
        Origine(clock_.Now(), 1000);
    }

    void TearDown() override {
        // The monitor goes first: while its thread runs it may still beep, ask for a tick or book
        // a connection, and these need the player, the timer and the test directory.
        Arreter();
        SetSoundPlayer(nullptr);
        // Some tests make the configuration file read-only. If there is no such file the call
        // merely fails, which does no harm.
        chmod(FichierConfig, 0644);
        ShortDateFormat = shortDate_;
        ModelTest::TearDown();
    }

    // Makes the monitor as the main window does and waits for its first wait.
    void Lancer() {
        // False lets the thread start by itself, whereas true leaves it waiting for Start. A
        // recovery file is dealt with inside the constructor, hence before this line returns.
        monitor_ = std::make_unique<TSurveillance>(false);
        ThreadSurveillance = monitor_.get();
        ASSERT_TRUE(driver_.AwaitWait());
    }

    // Stops and deletes the monitor, its waits real again so that the
    // stop request ends it.
    void Arreter() {
        driver_.LetGo();
        if (monitor_ != nullptr) {
            // Tests may call Arreter themselves before TearDown does, so it has to accept that no
            // monitor is left.
            monitor_->Arreter();
            // A monitor made suspended and never started has no thread whose end could be awaited.
            // For a running one, a missing end aborts the whole program with a message, since
            // WaitFor would otherwise block for ever.
            if (monitor_->Started() && !driver_.AwaitEnd(*monitor_)) {
                std::fprintf(stderr, "the monitor thread does not end\n");
                std::abort();
            }
            monitor_->WaitFor();
        }
        monitor_.reset();
        ThreadSurveillance = nullptr;
        // Runs what the ended thread may have left in the queue, so that it does not reach the
        // next test.
        CheckSynchronize();
    }

    bool Passe(Fin fin) { return driver_.Pass(fin); }

    // The clock: ticks and time move together; a quarter second more on
    // the time, since the clock duration is truncated.
    void Origine(TDateTime maintenant, uint32_t ticks) {
        // Sets a new starting point and forgets the seconds elapsed so far. Times and ticks can be
        // chosen independently, for example noon with a tick count of 01:02:03.
        base_ = maintenant;
        baseTicks_ = ticks;
        ecoule_ = 0;
        Appliquer();
    }
    void Avancer(int secondes) {
        ecoule_ += secondes;
        Appliquer();
    }
    void Appliquer() {
        // The time is worked out from the origin at each step and not added up, so many calls of
        // Avancer do not pile up rounding errors.
        clock_.Set(base_ + (ecoule_ + 0.25) / 86400.0);
        // Unsigned arithmetic lets the ticks wrap as the system counter does: 0xFFFFFFFF - 30000
        // plus 95000 ms gives 64999.
        clock_.SetTicks(baseTicks_ + static_cast<uint32_t>(ecoule_) * 1000u);
    }

    // An account past its plan, priced 10 hundredths a minute at both
    // tariffs, 30 s of dialling, billed to the second.
    static TForfait* Compte(const std::string& nom) {
        // Plan and carry-over make 3600 + 5400 = 9000 s, exactly the time already used, so the
        // next second is charged. The two tariffs are equal, which keeps the expected costs
        // independent of the hour of the day.
        TForfait* f = new TForfait(nom.c_str());
        f->DatePeriode = EncodeDate(2002, 3, 1);
        f->Duree = 3600;
        f->Report = 5400;
        f->Consomme = 9000;
        f->DelaiConnexion = 30;
        f->UniteForfait0 = 0;
        f->UniteForfait = 1;
        f->PrixPlein = 10;
        f->PrixReduit = 10;
        f->UnitePlein = 60;
        f->UniteReduit = 60;
        return f;
    }

    static TConnexion* Entree(const std::string& nom, TForfait* compte) {
        TConnexion* c;
        {
            // The list of entries is shared with the monitor thread, and some tests add an entry
            // while it is running, so the constructor that changes the list runs under its lock.
            VerrouListe v(VerrouConnexions());
            c = new TConnexion(nom.c_str());
        }
        c->SetCompte(compte);
        return c;
    }

    // Every call takes a new handle, and handle_ keeps the latest, which tests pass to FixerEtat
    // to move that connection to another state.
    void Brancher(const std::string& nom, DWORD etat = RASCS_Connected) {
        ras_.AjouterConnexion(nom.c_str(), ++handle_, etat);
    }
    // Takes away all connections of the fake service. The monitor learns of it at its next pass.
    void Debrancher() { ras_.RetirerConnexions(); }

    struct EnCours {
        TConnexion* courante;
        DWORD tickDebut;
        TDateTime debut;
    };
    // Fetches the entry, its start tick and its start time in a single call, so a test compares
    // values that belong together.
    EnCours Lire() const {
        EnCours e{};
        monitor_->LireEnCours(e.courante, e.tickDebut, e.debut);
        return e;
    }
    // The monitor thread writes these two fields at the end of a connection, so both are read
    // under its lock, as one pair.
    void LireFin(DWORD& tickFin, TDateTime& fin) const {
        std::lock_guard<std::mutex> lock(monitor_->Verrou);
        tickFin = monitor_->TickFin;
        fin = monitor_->Fin;
    }
    std::string Texte() const { return monitor_->LireTexte(); }

    // A missing file reads as empty text. Where the difference matters, the tests ask dir_.Exists
    // as well.
    std::string Fichier(const char* nom) const {
        return dir_.Exists(nom) ? dir_.Read(nom) : std::string();
    }
    std::string Crash() const { return Fichier(FichierCrash); }

    // What the console received since the last call.
    std::string NouvelleConsole() {
        const std::string tout = ConsoleText();
        // vu_ is the length already returned. The minimum covers a console that has become shorter
        // since, for which substr would otherwise throw.
        const std::string neuf = tout.substr(std::min(vu_, tout.size()));
        vu_ = tout.size();
        return neuf;
    }

    FakeRasService ras_{FAKE_RAS_PATH};
    MinuterieFactice timer_;
    SonsFactices sons_;
    MonitorDriver driver_;
    // Declared after the fakes and the driver, hence destroyed before them, so they outlive the
    // monitor that uses them.
    std::unique_ptr<TSurveillance> monitor_;
    std::string shortDate_;
    TDateTime base_ = 0;
    uint32_t baseTicks_ = 0;
    int ecoule_ = 0;
    // Handle of the latest connection; the first one made by Brancher is 0x101.
    uintptr_t handle_ = 0x100;
    size_t vu_ = 0;
    // What reached the user through RapportErreur (main thread).
    std::vector<std::string> erreurs_;
};

// ---- Starts and ends ----

TEST_F(SurveillanceTest, ConnectionWithAnAccountFromStartToBooking) {
    TForfait* compte = Compte("Maison");
    TConnexion* modem = Entree("Modem", compte);
    // Noon on the clock and 3723 s on the ticks: the two sources differ on purpose, so a value
    // taken from the wrong one would show.
    Origine(EncodeDate(2002, 3, 15) + 0.5, 3723000);
    Lancer();
    EXPECT_EQ(Texte(), Aucune);
    EXPECT_EQ(Lire().courante, nullptr);

    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Signal));

    const TDateTime debut = clock_.Now();
    EnCours e = Lire();
    EXPECT_EQ(e.courante, modem);
    EXPECT_EQ(e.tickDebut, 3723000u);
    EXPECT_EQ(e.debut, debut);
    EXPECT_EQ(Texte(), "Compte Maison : 2 heures"); // (3600 + 5400) / 3600, truncated
    // 37330.5 days and a quarter second, little-endian, then the name.
    const std::string attendu("\x72\x11\x06\x00\x50\x3a\xe2\x40Maison\n", 15);
    // The expected text is given its length of 15 because it contains a zero byte, at which a
    // plain C string would end: 8 bytes of date, 6 of name and the line feed.
    EXPECT_EQ(Crash(), attendu);
    // The start of a connection books nothing. Time, cost and journal change at its end.
    EXPECT_EQ(compte->Consomme, 9000);
    EXPECT_FALSE(dir_.Exists(FichierConnexions));

    Avancer(125);
    ASSERT_TRUE(Passe(Fin::Delai)); // still there: nothing changes
    // A pass that finds the same connection must not move its start, nor write the recovery file
    // again with a later time.
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(Lire().tickDebut, 3723000u);
    EXPECT_EQ(Crash(), attendu);

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Signal));

    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(Texte(), Aucune);
    // Once the connection is booked, the file must be gone, or the next start would offer the same
    // connection a second time.
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    DWORD tickFin;
    TDateTime fin;
    LireFin(tickFin, fin);
    EXPECT_EQ(tickFin, 3723000u + 125000u);
    EXPECT_EQ(fin, clock_.Now());
    // 125 s by the ticks + 30 of dialling; 155 s at 10 a minute: 3 units.
    EXPECT_EQ(compte->Consomme, 9000 + 155);
    EXPECT_NEAR(compte->Cout, 0.30, 1e-9);
    // The line holds the start, not the end: date, time, duration with the dialling (125 + 30 =
    // 155 s = 00:02:35), cost and quoted name, ended by CR LF.
    EXPECT_EQ(Fichier(FichierConnexions), "15/03/2002\t12:00:00\t00:02:35\t0.30\t\"Maison\"\r\n");
    EXPECT_EQ(ConsoleText(), ""); // trace off, no time error
}

TEST_F(SurveillanceTest, BookingTakesTheTicksAndTheClockTimesOfTheMonitor) {
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    // 18:59 on the clock and 30 seconds before the tick counter wraps, so one connection crosses
    // both the hour and the wrap.
    Origine(EncodeDate(2002, 3, 15) + 18.0 / 24 + 59.0 / 1440, 0xFFFFFFFFu - 30000u);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const TDateTime debut = clock_.Now();
    ASSERT_EQ(Lire().tickDebut, 0xFFFFFFFFu - 30000u);

    // 95 s by the ticks, which wrap, across 19:00; the clock a second
    // ahead, within what the booking lets pass without a message.
    Avancer(95);
    // Makes the two sources disagree, 95 s by the ticks and 96 s by the clock, so the checks below
    // can tell which one the time and the cost come from.
    clock_.Set(clock_.Now() + 1.0 / 86400);
    Debrancher();
    // Worked out before the pass, while the account is still in the state that the booking will
    // find.
    const double cout = compte->CalculerCout(nullptr, debut, clock_.Now());
    ASSERT_TRUE(Passe(Fin::Delai));

    DWORD tickFin;
    TDateTime fin;
    LireFin(tickFin, fin);
    EXPECT_EQ(tickFin, 64999u); // past the wrap
    EXPECT_EQ(fin, clock_.Now());
    EXPECT_EQ(compte->Consomme, 9000 + 95 + 30); // the time from the ticks
    EXPECT_GT(cout, 0);
    EXPECT_DOUBLE_EQ(compte->Cout, cout); // the cost from the clock
    EXPECT_EQ(ConsoleText(), "");
}

// One monitor serves the four cases in turn. The hour in the trace comes from the ticks and not
// from the clock, which stands at noon: 3723 s give 01:02:03, and 125 s later it is 01:04:08. An
// entry without account is traced like the others.
TEST_F(SurveillanceTest, TraceLinesOnlyWithTraceActive) {
    struct Cas {
        bool trace;
        bool compte;
        const char* debut;
        const char* fin;
    };
    const std::vector<Cas> cas = {
        {false, true, "", ""},
        {true, true, " à 01:02:03\nRecherche 1 connexion(s) Modem\nConnexion Modem\n",
         " à 01:04:08\nDéconnexion\n"},
        {true, false, " à 01:02:03\nRecherche 1 connexion(s) Libre\nConnexion Libre\n",
         " à 01:04:08\nDéconnexion\n"},
        {false, false, "", ""},
    };
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    Entree("Libre", nullptr);
    Lancer();
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.trace ? "trace" : "no trace") + (c.compte ? ", account" : ""));
        TraceActive = c.trace;
        // Brings the ticks back to 3723 s, since the previous case has moved them on by 125 s.
        Origine(EncodeDate(2002, 3, 15) + 0.5, 3723000);
        // Drops what earlier cases left on the console, so that the next reading holds this
        // connection's lines alone.
        NouvelleConsole();
        Brancher(c.compte ? "Modem" : "Libre");
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_NE(Lire().courante, nullptr);
        EXPECT_EQ(NouvelleConsole(), c.debut);

        Avancer(125);
        Debrancher();
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Lire().courante, nullptr);
        EXPECT_EQ(NouvelleConsole(), c.fin);
    }
}

TEST_F(SurveillanceTest, StatusTexts) {
    struct Cas {
        std::string compte; // empty: the entry has no account
        int duree;
        int report;
        std::string attendu;
    };
    const std::string x600(600, 'x');
    // The hours are plan and carry-over together, truncated: 3599 s give 0 and 3600 + 5400 give 2.
    // The limit counts characters and not bytes: "Compte " takes 7 of the 511 and leaves 504 for
    // the name, be it made of "x" or of the two-byte "é". The name of 250 "é" therefore fits
    // whole.
    const std::vector<Cas> cas = {
        {"Maison", 20 * 3600, 0, "Compte Maison : 20 heures"},
        {"Maison", 3600, 5400, "Compte Maison : 2 heures"},
        {"Maison", 3599, 0, "Compte Maison : 0 heures"},
        {"Maison", 0, 0, "Compte Maison : 0 heures"},
        {"Maison", 999 * 3600, 1800 * 3600, "Compte Maison : 2799 heures"},
        {"", 0, 0, "Connexion sans compte : E5"},
        // Cut at 511 characters, on character boundaries.
        {x600, 3600, 0, "Compte " + std::string(504, 'x')},
        {Repeter("é", 600), 3600, 0, "Compte " + Repeter("é", 504)},
        {Repeter("é", 250), 3600, 0, "Compte " + Repeter("é", 250) + " : 1 heures"},
    };
    std::vector<TConnexion*> entrees;
    for (size_t i = 0; i < cas.size(); ++i) {
        TForfait* f = nullptr;
        if (!cas[i].compte.empty()) {
            f = Compte(cas[i].compte);
            f->Duree = cas[i].duree;
            f->Report = cas[i].report;
        }
        // The number in the entry's name is the index of the case, which is why the case without
        // account expects "E5".
        entrees.push_back(Entree("E" + std::to_string(i), f));
    }
    Lancer();
    for (size_t i = 0; i < cas.size(); ++i) {
        SCOPED_TRACE(cas[i].attendu.substr(0, 40));
        TForfait* f = entrees[i]->GetCompte();
        Brancher("E" + std::to_string(i));
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Lire().courante, entrees[i]);
        EXPECT_EQ(Texte(), cas[i].attendu);
        if (f != nullptr) {
            // The file keeps the full name of the account, even where the status text had to be
            // cut; recovery looks the account up by it.
            EXPECT_EQ(Crash(), ContenuCrash(clock_.Now(), f->Nom));
        } else {
            EXPECT_FALSE(dir_.Exists(FichierCrash));
        }

        Avancer(10);
        Debrancher();
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Texte(), Aucune);
        EXPECT_FALSE(dir_.Exists(FichierCrash));
    }
}

TEST_F(SurveillanceTest, StatusTextEmptyUntilTheThreadStarts) {
    // Made suspended, so the state before the thread's first step can be read. Text and event do
    // not exist yet: the thread sets both once it runs, before its first wait.
    monitor_ = std::make_unique<TSurveillance>(true);
    EXPECT_EQ(Texte(), "");
    EXPECT_EQ(monitor_->Debut, 0);
    EXPECT_EQ(monitor_->Fin, 0);
    EXPECT_EQ(monitor_->Evenement, nullptr);
    EXPECT_FALSE(monitor_->Started());
    monitor_->Start();
    ASSERT_TRUE(driver_.AwaitWait());
    EXPECT_EQ(Texte(), Aucune);
}

TEST_F(SurveillanceTest, EntryWithoutAccountBooksNothingAndTheNextConnectionIsSeen) {
    // The account is there, but no entry in use points to it at first. It shows that an end
    // without account does not book on some other account.
    TForfait* compte = Compte("Maison");
    TConnexion* libre = Entree("Libre", nullptr);
    TConnexion* modem = Entree("Modem", compte);
    Lancer();

    Brancher("Libre");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, libre);
    EXPECT_EQ(Texte(), "Connexion sans compte : Libre");
    EXPECT_FALSE(dir_.Exists(FichierCrash));

    Avancer(300);
    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    // Even with nothing to book, the end has to clear the connection in progress, otherwise the
    // next one would not be seen.
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(compte->Consomme, 9000);
    EXPECT_EQ(compte->Cout, 0);
    EXPECT_FALSE(dir_.Exists(FichierConnexions));
    EXPECT_FALSE(dir_.Exists(FichierConfig)); // no save either

    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(Texte(), "Compte Maison : 2 heures");
    EXPECT_TRUE(dir_.Exists(FichierCrash));
}

// A name the list does not know is no reason to ignore the connection: the monitor adds an entry
// without account and starts with it, so the entry published is the one Chercher finds.
TEST_F(SurveillanceTest, UnknownEntryNameIsAddedAndStarted) {
    Lancer();
    Brancher("Inconnue");
    ASSERT_TRUE(Passe(Fin::Delai));
    TConnexion* c = TConnexion::Chercher("Inconnue");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Lire().courante, c);
    EXPECT_EQ(Texte(), "Connexion sans compte : Inconnue");
}

TEST_F(SurveillanceTest, ConnectionThatReplacesTheEndedOneStartsAtTheNextPass) {
    NotificationRas = true;
    TConnexion* modem = Entree("Modem", Compte("Maison"));
    TConnexion* autre = Entree("Autre", nullptr);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    ASSERT_EQ(Lire().courante, modem);

    // Both changes happen between two passes, so the monitor sees one connection gone and another
    // already connected at the same time.
    Debrancher();
    Brancher("Autre");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, nullptr); // one transition a pass
    EXPECT_EQ(Texte(), Aucune);
    EXPECT_EQ(driver_.Pending(), INFINITE); // its state is connected: the next event
    // The connection ended at the tick it began, so the 30 s of dialling are all that is booked.
    EXPECT_EQ(TForfait::Chercher("Maison")->Consomme, 9000 + 30);

    // The second pass has no current connection any more and can therefore start the one that was
    // already there.
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, autre);
}

TEST_F(SurveillanceTest, AccountDeletedDuringTheConnection) {
    TForfait* compte = Compte("Maison");
    TForfait* autre = Compte("Autre");
    TConnexion* modem = Entree("Modem", compte);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    ASSERT_TRUE(dir_.Exists(FichierCrash));

    // Deleting an account also clears the link of its entries, so the monitor finds no account at
    // the end instead of a pointer to the deleted one. The connection is then not booked, but it
    // still ends and its recovery file goes.
    delete compte; // the dialog's "Supprimer"
    EXPECT_EQ(modem->GetCompte(), nullptr);
    Avancer(200);
    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));

    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(Texte(), Aucune);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_FALSE(dir_.Exists(FichierConnexions));
    EXPECT_EQ(autre->Consomme, 9000);

    // Free for the next one.
    modem->SetCompte(autre);
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(Texte(), "Compte Autre : 2 heures");
    EXPECT_EQ(Crash(), ContenuCrash(clock_.Now(), "Autre"));
}

// The text and the recovery file keep the account found at the start, while the booking goes to
// the account linked at the end. A connection that began without account has no recovery file, and
// linking one midway does not create it.
TEST_F(SurveillanceTest, LinkChangedDuringTheConnectionCountsAtTheEnd) {
    struct Cas {
        const char* nom;
        const char* avant; // account at the start, or none
        const char* apres; // account at the end
        const char* texte;
    };
    const std::vector<Cas> cas = {
        {"linked during the connection", nullptr, "B", "Connexion sans compte : Modem"},
        {"moved to another account", "A", "B", "Compte A : 2 heures"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetModel();
        // ResetModel starts the case from fresh settings, so the timer and the journal are set
        // again after it.
        TimerCycle = &timer_;
        JournalConnexions = true;
        // The journal of the previous case must go, as exactly one line is expected below.
        std::remove(FichierConnexions);
        TForfait* a = Compte("A");
        TForfait* b = Compte("B");
        TConnexion* modem = Entree("Modem", c.avant != nullptr ? a : nullptr);
        // Arreter has let the waits go at the end of the previous case. The driver must take hold
        // of them again before the next monitor reaches its first wait.
        driver_.Restart();
        Lancer();
        Brancher("Modem");
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Texte(), c.texte);
        const std::string crash = Crash();
        EXPECT_EQ(crash, c.avant != nullptr ? ContenuCrash(clock_.Now(), c.avant) : "");

        modem->SetCompte(b); // the dialog, on the main thread
        Avancer(90);
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Texte(), c.texte); // the start's account stays in the text
        EXPECT_EQ(Crash(), crash);   // and in the file

        Debrancher();
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(a->Consomme, 9000);
        // 90 s connected and 30 of dialling, all of it on B, although the connection may have
        // started under A.
        EXPECT_EQ(b->Consomme, 9000 + 120);
        EXPECT_FALSE(dir_.Exists(FichierCrash));
        const std::vector<std::string> journal = Lignes(Fichier(FichierConnexions));
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_NE(journal[0].find("\"B\""), std::string::npos);
        // Ends the monitor before the next ResetModel clears the entries that it might still point
        // to.
        Arreter();
    }
}

TEST_F(SurveillanceTest, EarlyTickAfterEachTransitionOnly) {
    Entree("Modem", Compte("Maison"));
    Lancer();
    // Forgets what the start of the monitor may have asked of the timer, so that only the passes
    // below are counted.
    timer_.Remettre();

    ASSERT_TRUE(Passe(Fin::Delai)); // nothing changes
    EXPECT_EQ(timer_.appels, 0);
    ASSERT_TRUE(Passe(Fin::Signal)); // a wake-up that changes nothing
    EXPECT_EQ(timer_.appels, 0);

    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    // A start or an end shortens the cycle to 100 ms, so the main window refreshes soon instead of
    // at its next regular tick.
    EXPECT_EQ(timer_.intervalle, 100u);
    EXPECT_TRUE(timer_.active);

    timer_.Remettre();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(timer_.appels, 0);

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(timer_.intervalle, 100u);
    EXPECT_TRUE(timer_.active);

    // Without a timer the request does nothing.
    TimerCycle = nullptr;
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_NE(Lire().courante, nullptr);
}

// ---- Wait time-outs ----

TEST_F(SurveillanceTest, TimeoutsWithNotificationFollowTheLastState) {
    NotificationRas = true;
    TConnexion* modem = Entree("Modem", Compte("Maison"));
    Lancer();
    // Registered before every wait.
    auto enregistre = [&] {
        // One registration for each wait reached so far: the monitor has to ask again before every
        // wait, and a missed request would leave an unlimited wait with nothing to end it.
        EXPECT_EQ(ras_.NombreNotifications(), static_cast<int>(driver_.Waits()));
    };
    EXPECT_EQ(driver_.Pending(), INFINITE);
    enregistre();

    Brancher("Modem", RASCS_Authenticated);
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(driver_.Pending(), 1000u);
    enregistre();
    // Another state short of connected keeps the one-second wait, so it does not hang on one
    // particular state.
    ras_.FixerEtat(handle_, RASCS_ConnectDevice);
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
    enregistre();

    ras_.FixerEtat(handle_, RASCS_Connected);
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(driver_.Pending(), INFINITE);
    enregistre();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), INFINITE);

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(driver_.Pending(), INFINITE);
    enregistre();
}

TEST_F(SurveillanceTest, ServiceEventWakesTheMonitor) {
    NotificationRas = true;
    TConnexion* modem = Entree("Modem", Compte("Maison"));
    Lancer();
    ASSERT_EQ(driver_.Pending(), INFINITE);

    // Nothing set the event: the real wait times out, no quick checks.
    ASSERT_TRUE(Passe(Fin::Reel));
    EXPECT_EQ(driver_.Pending(), INFINITE);

    // A connection event of the service wakes it; the start is a change.
    Brancher("Modem");
    ras_.Signaler();
    ASSERT_TRUE(Passe(Fin::Reel));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(driver_.Pending(), INFINITE);

    // The service signals the very event that the monitor waits on: a
    // wake-up that changes nothing starts the quick checks.
    ras_.Signaler();
    ASSERT_TRUE(Passe(Fin::Reel));
    EXPECT_EQ(driver_.Pending(), 1000u);
}

// Without notification the pause is Periode95 in seconds, or PauseSansPeriode95 when that is zero
// or negative. Once a connection is being set up or in progress the monitor looks every second,
// since no event would tell it of the end.
TEST_F(SurveillanceTest, TimeoutsWithoutNotification) {
    NotificationRas = false;
    Periode95 = 7;
    TConnexion* modem = Entree("Modem", Compte("Maison"));
    Lancer();
    EXPECT_EQ(driver_.Pending(), 7000u);

    struct Cas {
        int periode;
        uint32_t attente;
    };
    // 4294967 s make 4294967000 ms, which still fits in 32 bits; one second more would not. The
    // cap is INFINITE - 1 because INFINITE itself would mean a wait without end.
    const std::vector<Cas> cas = {
        {1, 1000u},
        {30, 30000u},
        {0, PauseSansPeriode95},
        {-3, PauseSansPeriode95},
        {std::numeric_limits<int>::min(), PauseSansPeriode95},
        {4294967, 4294967000u},
        {4294968, INFINITE - 1}, // above the range: capped below no limit
        {std::numeric_limits<int>::max(), INFINITE - 1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.periode);
        Periode95 = c.periode; // read at each use
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(driver_.Pending(), c.attente);
    }

    Periode95 = 7;
    Brancher("Modem", RASCS_Authenticated); // being set up
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
    ras_.FixerEtat(handle_, RASCS_Connected);
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(driver_.Pending(), 1000u);
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 7000u);

    // With the setting off, the service must not have been asked for its event a single time.
    EXPECT_EQ(ras_.NombreNotifications(), 0);
}

// DetectionContinue overrides both ways of waiting: unlimited waits with notification and long
// pauses without it become one second. It is read at each pass, so switching it needs no restart
// of the monitor.
TEST_F(SurveillanceTest, DetectionContinueWaitsOneSecond) {
    NotificationRas = true;
    Entree("Modem", Compte("Maison"));
    Lancer();
    ASSERT_EQ(driver_.Pending(), INFINITE);
    DetectionContinue = true;
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
    DetectionContinue = false;
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), INFINITE);

    NotificationRas = false;
    Periode95 = 60;
    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 60000u);
    DetectionContinue = true;
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), 1000u);
}

TEST_F(SurveillanceTest, QuickChecksAfterAWakeUpThatChangesNothing) {
    NotificationRas = true;
    Entree("Modem", Compte("Maison"));
    Lancer();
    ASSERT_EQ(driver_.Pending(), INFINITE);

    // A time-out that changes nothing changes nothing.
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(driver_.Pending(), INFINITE);

    // The next 90 waits last at most a second, then back.
    ASSERT_TRUE(Passe(Fin::Signal));
    for (int i = 1; i <= 90; ++i) {
        SCOPED_TRACE(i);
        // Read before the pass that ends this wait, so the loop checks waits 1 to 90 and the line
        // after it checks wait 91.
        ASSERT_EQ(driver_.Pending(), 1000u);
        ASSERT_TRUE(Passe(Fin::Delai));
    }
    EXPECT_EQ(driver_.Pending(), INFINITE);

    // A change does not cancel the count; a new such wake-up sets it back to 90.
    ASSERT_TRUE(Passe(Fin::Signal));
    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE(Passe(Fin::Delai)); // waits 1 to 40
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai)); // wait 41 ends: the connection starts
    ASSERT_NE(Lire().courante, nullptr);
    for (int i = 42; i <= 60; ++i) {
        SCOPED_TRACE(i);
        // With the connection established the wait would be unlimited again. Still finding one
        // second shows that the count goes on past the change.
        ASSERT_EQ(driver_.Pending(), 1000u);
        ASSERT_TRUE(Passe(Fin::Delai));
    }
    // 29 waits of the old count were still to come. The full 90 that follow show that the count
    // starts afresh and is not added to what was left.
    ASSERT_TRUE(Passe(Fin::Signal)); // wait 61: nothing changes, back to 90
    for (int i = 1; i <= 90; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(driver_.Pending(), 1000u);
        ASSERT_TRUE(Passe(Fin::Delai));
    }
    EXPECT_EQ(driver_.Pending(), INFINITE);
    EXPECT_EQ(sons_.exclamations, 0); // BeepActif without trace: silent
}

TEST_F(SurveillanceTest, ExclamationOnlyWithBeepAndTrace) {
    struct Cas {
        bool beep;
        bool trace;
        Fin fin;
        int exclamations;
    };
    // The beep needs both settings and a wake-up that changes nothing. No connection exists in
    // this test, so none of the passes can find a change.
    const std::vector<Cas> cas = {
        {true, true, Fin::Signal, 1},  {true, false, Fin::Signal, 0},
        {false, true, Fin::Signal, 0}, {false, false, Fin::Signal, 0},
        {true, true, Fin::Delai, 0}, // a time-out: no beep
    };
    Lancer();
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.beep ? "beep" : "no beep") + (c.trace ? ", trace" : "") +
                     (c.fin == Fin::Delai ? ", time-out" : ""));
        BeepActif = c.beep;
        TraceActive = c.trace;
        // The counter runs on through the cases, so each one is judged by the difference.
        const int avant = sons_.exclamations;
        ASSERT_TRUE(Passe(c.fin));
        EXPECT_EQ(sons_.exclamations - avant, c.exclamations);
    }
    EXPECT_EQ(sons_.autres, 0);
}

// If the state cannot be read, the connection listed by the service is still started and booked.
// For the choice of the wait it counts as disconnected, so polling stays at 7 s instead of 1 and
// notification stays unlimited.
TEST_F(SurveillanceTest, StatusThatCannotBeReadCountsAsInProgressButDisconnected) {
    struct Cas {
        bool notification;
        uint32_t attente;
    };
    for (const Cas& c : {Cas{false, 7000u}, Cas{true, INFINITE}}) {
        SCOPED_TRACE(c.notification ? "notification" : "polling");
        ResetModel();
        TimerCycle = &timer_;
        // Removes the failure and the connections that the previous case set up in the fake
        // service.
        ras_.Reinitialiser();
        NotificationRas = c.notification;
        Periode95 = 7;
        TForfait* compte = Compte("Maison");
        TConnexion* modem = Entree("Modem", compte);
        // Set before the monitor starts, so that no pass gets to read a state.
        ras_.FixerEchec(FakeStatut, ERROR_INVALID_HANDLE);
        driver_.Restart();
        Lancer();
        Brancher("Modem");
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Lire().courante, modem);
        EXPECT_EQ(Texte(), "Compte Maison : 2 heures");
        EXPECT_TRUE(dir_.Exists(FichierCrash));
        EXPECT_EQ(driver_.Pending(), c.attente);
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Lire().courante, modem);
        EXPECT_EQ(driver_.Pending(), c.attente);

        Avancer(60);
        Debrancher();
        ASSERT_TRUE(Passe(Fin::Delai));
        EXPECT_EQ(Lire().courante, nullptr);
        // The end is seen from the list of connections and needs no state: 60 s plus 30 of
        // dialling are booked.
        EXPECT_EQ(compte->Consomme, 9000 + 90);
        Arreter();
        std::remove(FichierConfig);
    }
}

// ---- Stop ----

TEST_F(SurveillanceTest, StopDuringAConnectionBooksItDuringWaitFor) {
    TraceActive = true;
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    ASSERT_TRUE(dir_.Exists(FichierCrash));
    // Kept now, because the monitor clears its event when it ends and the handle is needed
    // afterwards to check that it was closed.
    const HANDLE evenement = driver_.LastEvent();
    Avancer(300);
    NouvelleConsole();

    // Counted before the stop, so that the wait for one more post cannot miss a hand-over that
    // arrives quickly.
    const int posts = driver_.Posts();
    monitor_->Arreter();
    // Released and not passed: after the stop there is no further wait for Passe to reach.
    driver_.Release(Fin::Reel); // the stop request set the event
    ASSERT_TRUE(driver_.AwaitPosts(posts + 1));
    // The monitor waits for its hand-over, which only the main thread serves.
    EXPECT_EQ(compte->Consomme, 9000);
    EXPECT_TRUE(dir_.Exists(FichierCrash));
    EXPECT_FALSE(monitor_->Finished());

    // WaitFor serves the queue while it waits. Blocking without doing so would leave both threads
    // waiting for each other, the monitor for its hand-over and the main thread for the monitor.
    monitor_->WaitFor();
    EXPECT_TRUE(monitor_->Finished());
    EXPECT_EQ(compte->Consomme, 9000 + 330);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_EQ(Lignes(Fichier(FichierConnexions)).size(), 1u);
    CheckSynchronize();
    EXPECT_EQ(NouvelleConsole(), ""); // neither " à" nor "Déconnexion" on the last pass
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(monitor_->Evenement, nullptr);
    // The event's descriptor is closed.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(evenement));
    // The event is a file descriptor behind the handle. On a closed one fcntl returns -1 with
    // EBADF, and errno is cleared first so that an older value cannot pass for it.
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    monitor_->Reveiller();          // after the end: nothing
    EXPECT_EQ(driver_.Waits(), 2u); // no wait after the stop
}

TEST_F(SurveillanceTest, DestructorStopsAndBooksTheConnectionInProgress) {
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    Avancer(300);

    // The waits must be real before the destructor runs, since it is the stop event that has to
    // wake the thread.
    driver_.LetGo();
    monitor_.reset(); // stops it, serving the hand-over meanwhile
    ThreadSurveillance = nullptr;

    EXPECT_EQ(compte->Consomme, 9000 + 330);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_EQ(Lignes(Fichier(FichierConnexions)).size(), 1u);
}

TEST_F(SurveillanceTest, StopWithoutConnectionEndsAtOnce) {
    Entree("Modem", Compte("Maison"));
    Lancer();
    monitor_->Arreter();
    // Plugged in between the stop request and the wake-up. The monitor has to heed the stop before
    // it looks for connections, or it would start one that it could not follow.
    Brancher("Modem"); // a connection seen only after the stop is not started
    driver_.Release(Fin::Reel);
    ASSERT_TRUE(driver_.AwaitEnd(*monitor_));
    monitor_->WaitFor();
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(monitor_->Evenement, nullptr);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_EQ(Texte(), Aucune);
}

TEST_F(SurveillanceTest, ReveillerBeforeTheThreadHasItsEventDoesNothing) {
    NotificationRas = true;
    monitor_ = std::make_unique<TSurveillance>(true);
    ThreadSurveillance = monitor_.get();
    // At this point the thread has not created its event, so there is nothing to set. The call has
    // to return quietly and is not remembered.
    monitor_->Reveiller();
    monitor_->Start();
    ASSERT_TRUE(driver_.AwaitWait());
    ASSERT_EQ(driver_.Pending(), INFINITE);

    // The early request left nothing behind: the real event is not set.
    ASSERT_TRUE(Passe(Fin::Reel));
    EXPECT_EQ(driver_.Pending(), INFINITE);

    // Once the event exists, the request wakes the monitor.
    monitor_->Reveiller();
    ASSERT_TRUE(Passe(Fin::Reel));
    // One second means the quick checks, which start on a wake-up and not on a time-out, so the
    // request did set the event.
    EXPECT_EQ(driver_.Pending(), 1000u);
}

TEST_F(SurveillanceTest, StopAskedBeforeTheThreadHasItsEventStillEndsIt) {
    // With notification the first wait has no time limit: a stop whose
    // event could not be set yet must not be lost in it.
    NotificationRas = true;
    driver_.LetGo();
    monitor_ = std::make_unique<TSurveillance>(true);
    ThreadSurveillance = monitor_.get();
    monitor_->Arreter();
    monitor_->Start();
    EXPECT_TRUE(driver_.AwaitEnd(*monitor_));
}

TEST_F(SurveillanceTest, FinConnexionWithoutConnectionOnlyRemovesTheFile) {
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    dir_.Write(FichierCrash, ContenuCrash(clock_.Now(), "Maison"));
    monitor_ = std::make_unique<TSurveillance>(true); // no question box: the file stays
    ASSERT_TRUE(dir_.Exists(FichierCrash));

    // Called directly, with no thread running and no connection in progress: there is nothing to
    // book, yet the recovery file is removed.
    monitor_->FinConnexion();

    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_EQ(compte->Consomme, 9000);
    EXPECT_FALSE(dir_.Exists(FichierConnexions));
}

// ---- Recovery at construction ----

class SurveillanceRecoveryTest : public SurveillanceTest {
protected:
    void SetUp() override {
        SurveillanceTest::SetUp();
        compte_ = Compte("Maison");
        // Everything charged: an hour costs 6.00.
        compte_->Duree = 0;
        compte_->Report = 0;
        compte_->Consomme = 0;
        // No dialling time, so the seconds booked are exactly those between the start in the file
        // and the end in the answer.
        compte_->DelaiConnexion = 0;
        RapportErreur = [this](const std::string& m) { erreurs_.push_back(m); };
    }

    void Repondre(bool ok, const std::string& reponse) {
        // Captures ok and reponse by value, because the question is asked by the monitor's
        // constructor, after Repondre has returned.
        InputQuery = [this, ok, reponse](const std::string& titre, const std::string& invite,
                                         std::string& valeur) {
            ++questions_;
            titre_ = titre;
            invite_ = invite;
            // valeur carries the preset in and the answer out, so the preset is kept before it is
            // overwritten.
            valeurInitiale_ = valeur;
            // The number of waits reached when the question appears; zero shows that the thread
            // had not started watching.
            attentesPendantQuestion_ = driver_.Waits();
            valeur = reponse;
            return ok;
        };
    }

    static TDateTime Debut() { return EncodeDate(2001, 3, 3) + 10.0 / 24; }

    TForfait* compte_ = nullptr;
    int questions_ = 0;
    std::string titre_, invite_, valeurInitiale_;
    size_t attentesPendantQuestion_ = 0;
};

TEST_F(SurveillanceRecoveryTest, Outcomes) {
    struct Cas {
        const char* nom;
        std::string contenu;
        bool question; // the box is installed
        bool ok;
        const char* reponse;
        bool pose;    // the question is asked
        int consomme; // seconds booked
        bool reste;   // "crash.txt" stays
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string maison = ContenuCrash(Debut(), "Maison");
    const std::vector<Cas> cas = {
        {"OK, one hour later", maison, true, true, "03/03/2001 11:00:00", true, 3600, false},
        {"OK, the next day", maison, true, true, "04/03/2001 10:00:00", true, 86400, false},
        {"OK, end equal to the start", maison, true, true, "03/03/2001 10:00:00", true, 0, false},
        {"OK, end before the start", maison, true, true, "03/03/2001 09:00:00", true, 0, false},
        // The answer as another locale writes it: the same one, or a date
        // that still does not read.
        {"OK, with points", maison, true, true, "03.03.2001 11:00:00", true, 3600, false},
        {"OK, with dashes", maison, true, true, "03-03-2001 11:00:00", true, 3600, false},
        {"OK, twelve hours", maison, true, true, "03.03.2001 11:00:00 AM", true, 3600, false},
        {"mixed separators", maison, true, true, "03.03/2001 11:00:00", true, 0, true},
        {"decimal comma", maison, true, true, "03,03,2001 11:00:00", true, 0, true},
        {"Annuler", maison, true, false, "03/03/2001 11:00:00", true, 0, false},
        {"not a date", maison, true, true, "demain", true, 0, true},
        {"empty answer", maison, true, true, "", true, 0, true},
        {"no such account", ContenuCrash(Debut(), "Bureau"), true, true, "03/03/2001 11:00:00",
         false, 0, false},
        {"name differs in case", ContenuCrash(Debut(), "maison"), true, true, "03/03/2001 11:00:00",
         false, 0, false},
        {"empty file", "", true, true, "03/03/2001 11:00:00", false, 0, false},
        {"shorter than a date", maison.substr(0, 5), true, true, "03/03/2001 11:00:00", false, 0,
         false},
        {"date without name", maison.substr(0, 8), true, true, "03/03/2001 11:00:00", false, 0,
         false},
        {"garbage", std::string("\xff\xfe\x00\x01garbage\n\x80\x81", 14), true, true,
         "03/03/2001 11:00:00", false, 0, false},
        {"start not a number", ContenuCrash(nan, "Maison"), true, true, "03/03/2001 11:00:00",
         false, 0, false},
        {"start beyond the calendar", ContenuCrash(1e300, "Maison"), true, true,
         "03/03/2001 11:00:00", false, 0, false},
        {"start before the calendar", ContenuCrash(-1e6, "Maison"), true, true,
         "03/03/2001 11:00:00", false, 0, false},
        {"no line feed: the last character goes", ContenuCrash(Debut(), "Maison", false), true,
         true, "03/03/2001 11:00:00", false, 0, false},
        {"no InputQuery", maison, false, true, "", false, 0, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        compte_->Consomme = 0;
        compte_->Cout = 0;
        compte_->DerniereConnexion = 0;
        std::remove(FichierConnexions);
        questions_ = 0;
        dir_.Write(FichierCrash, c.contenu);
        if (c.question)
            Repondre(c.ok, c.reponse);
        else
            InputQuery = nullptr;
        const double cout = compte_->CalculerCout(nullptr, Debut(), Debut() + c.consomme / 86400.0);
        const size_t lignes = Lignes(Fichier(FichierConnexions)).size();

        {
            TSurveillance recuperation(true);
            EXPECT_EQ(recuperation.Evenement, nullptr);
            EXPECT_FALSE(recuperation.Started());
        }

        EXPECT_EQ(questions_, c.pose ? 1 : 0);
        EXPECT_EQ(compte_->Consomme, c.consomme);
        EXPECT_NEAR(compte_->Cout, c.consomme > 0 ? cout : 0.0, 1e-9);
        if (c.consomme == 3600) {
            EXPECT_NEAR(compte_->Cout, 6.0, 1e-9); // 60 minutes at 10
        }
        EXPECT_EQ(Lignes(Fichier(FichierConnexions)).size(), lignes + (c.consomme > 0 ? 1 : 0));
        EXPECT_EQ(dir_.Exists(FichierCrash), c.reste);
        if (c.reste) {
            EXPECT_EQ(Crash(), c.contenu);
        }
        EXPECT_TRUE(erreurs_.empty());
        std::remove(FichierCrash);
    }
    CheckSynchronize();
    EXPECT_EQ(ConsoleText(), ""); // never a message, nor a time error
}

// The preset is the current time less one minute, so noon proposes 11:59:00. A start at exactly
// midnight is shown as a date without a time.
TEST_F(SurveillanceRecoveryTest, QuestionText) {
    struct Cas {
        TDateTime debut;
        TDateTime maintenant;
        const char* invite;
        const char* valeur;
    };
    const std::vector<Cas> cas = {
        {Debut(), EncodeDate(2002, 3, 15) + 0.5, "Maison,début=03/03/2001 10:00:00,fin=?",
         "15/03/2002 11:59:00"},
        {EncodeDate(2001, 3, 3), EncodeDate(2002, 3, 15) + 0.5, "Maison,début=03/03/2001,fin=?",
         "15/03/2002 11:59:00"},
        {EncodeDate(2002, 12, 31) + EncodeTime(23, 59, 59, 0), EncodeDate(2003, 1, 1) + 0.25,
         "Maison,début=31/12/2002 23:59:59,fin=?", "01/01/2003 05:59:00"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.invite);
        clock_.Set(c.maintenant);
        dir_.Write(FichierCrash, ContenuCrash(c.debut, "Maison"));
        // Refusing the question drops the file and books nothing, so the account is the same for
        // the next case.
        Repondre(false, "");
        questions_ = 0;
        { TSurveillance recuperation(true); }
        EXPECT_EQ(questions_, 1);
        EXPECT_EQ(titre_, "Tavelo: Ajouter cette connexion?");
        EXPECT_EQ(invite_, c.invite);
        EXPECT_EQ(valeurInitiale_, c.valeur);
        EXPECT_FALSE(dir_.Exists(FichierCrash));
    }
}

// The preset, confirmed as it stands, books the connection under any
// locale: what the program writes there it reads back.
TEST_F(SurveillanceRecoveryTest, PresetConfirmedBooksUnderEveryLocale) {
    for (const std::string& name : TestLocaleNames()) {
        SCOPED_TRACE(name);
        ScopedUserLocale user(name);
        if (!user.Available())
            GTEST_SKIP() << user.Why();
        compte_->Consomme = 0;
        compte_->DerniereConnexion = 0;
        clock_.Set(Debut() + 2.0 / 24); // the preset is a minute earlier: 11:59:00
        dir_.Write(FichierCrash, ContenuCrash(Debut(), "Maison"));
        std::string invite, preset;
        InputQuery = [&](const std::string&, const std::string& question, std::string& valeur) {
            invite = question;
            preset = valeur;
            return true;
        };

        { TSurveillance recuperation(true); }

        EXPECT_TRUE(IsUtf8(invite)) << invite;
        EXPECT_TRUE(IsUtf8(preset)) << preset;
        EXPECT_EQ(compte_->Consomme, 7140) << preset;
        EXPECT_FALSE(dir_.Exists(FichierCrash));
    }
}

TEST_F(SurveillanceRecoveryTest, BookedBeforeTheThreadWatches) {
    dir_.Write(FichierCrash, ContenuCrash(Debut(), "Maison"));
    Repondre(true, "03/03/2001 11:00:00");
    Lancer();
    EXPECT_EQ(questions_, 1);
    // No wait had been reached when the question was asked, so the old connection is settled
    // before a new one can write to the same recovery file.
    EXPECT_EQ(attentesPendantQuestion_, 0u);
    EXPECT_EQ(compte_->Consomme, 3600);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_EQ(Fichier(FichierConnexions), "03/03/2001\t10:00:00\t01:00:00\t6.00\t\"Maison\"\r\n");

    // The monitor then works as usual.
    Entree("Modem", compte_);
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Crash(), ContenuCrash(clock_.Now(), "Maison"));
}

TEST_F(SurveillanceRecoveryTest, FailedSaveTakesTheBookingBackAndKeepsTheFile) {
    compte_->Consomme = 500;
    compte_->Cout = 1.5;
    JournalConnexions = true;
    dir_.Write(FichierConnexions, "ligne d'avant\r\n");
    // Writes the file first, so that there is one to make read-only and a known content to compare
    // with.
    EcrireConfig();
    const std::string config = Fichier(FichierConfig);
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    const std::string contenu = ContenuCrash(Debut(), "Maison");
    dir_.Write(FichierCrash, contenu);
    Repondre(true, "03/03/2001 11:00:00");

    { TSurveillance recuperation(true); }

    EXPECT_EQ(questions_, 1);
    // In a recovery a failed save undoes the whole booking: time, cost and journal line go back
    // and the file stays. Were the booking kept along with the file, the next start would book the
    // connection twice.
    EXPECT_EQ(compte_->Consomme, 500);
    EXPECT_DOUBLE_EQ(compte_->Cout, 1.5);
    EXPECT_EQ(Crash(), contenu);
    EXPECT_EQ(Fichier(FichierConfig), config);
    EXPECT_TRUE(erreurs_.empty());
    // Its journal line is taken back with it.
    EXPECT_EQ(dir_.Read(FichierConnexions), "ligne d'avant\r\n");

    // Offered again at the next start, booked once when it can be saved.
    ASSERT_EQ(chmod(FichierConfig, 0644), 0);
    { TSurveillance recuperation(true); }
    EXPECT_EQ(questions_, 2);
    EXPECT_EQ(compte_->Consomme, 500 + 3600);
    EXPECT_NEAR(compte_->Cout, 1.5 + 6.0, 1e-9);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    const std::string journal = dir_.Read(FichierConnexions);
    // The line that was there before and a single booking, although the question was answered
    // twice.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
}

// ---- Period closure during a connection ----

class SurveillanceClotureTest : public SurveillanceTest,
                                public ::testing::WithParamInterface<bool> {
protected:
    // Sunday 31 March 2002 at 23:50; the period of 1 March ends on 1 April.
    void SetUp() override {
        // The base fixture comes first, as it sets up the clock and the model on which the account
        // and its entry depend.
        SurveillanceTest::SetUp();
        compte_ = Compte("Maison");
        modem_ = Entree("Modem", compte_);
        Origine(EncodeDate(2002, 3, 31) + EncodeTime(23, 50, 0, 0), 5000000);
    }

    // The day check, as the test asks: directly or through the tick.
    void Verifier() {
        // With true the check runs inside the regular tick, with false it is called by itself. The
        // two must give the same closure, and they differ in who meets an exception.
        if (GetParam())
            EvaluerEtat(false);
        else
            TForfait::VerifierPeriodes(true);
    }

    TForfait* compte_ = nullptr;
    TConnexion* modem_ = nullptr;
};

TEST_P(SurveillanceClotureTest, ClosureBooksThePartBeforeItAndTheConnectionGoesOn) {
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const TDateTime debut = clock_.Now();
    ASSERT_TRUE(dir_.Exists(FichierCrash));

    Avancer(1200); // 1 April, 00:10
    const TDateTime cloture = clock_.Now();
    const double cout = compte_->CalculerCout(nullptr, debut, cloture);
    ASSERT_GT(cout, 0);
    Verifier();

    // 1200 s + 30 booked into the closing period and counted in its line.
    EXPECT_EQ(Fichier(FichierMensuel),
              FormatMessage("01/04/2002\t02:50:30\t%.2f\t\"Maison\"\r\n", cout));
    EXPECT_NEAR(cout, 2.10, 1e-9); // 1230 s: 21 minutes started
    EXPECT_EQ(compte_->Consomme, 0);
    EXPECT_EQ(compte_->Cout, 0);
    EXPECT_EQ(compte_->DatePeriode, EncodeDate(2002, 4, 1));
    EnCours e = Lire();
    EXPECT_EQ(e.courante, modem_);
    EXPECT_EQ(e.tickDebut, 5000000u + 1200000u);
    EXPECT_EQ(e.debut, cloture);
    DWORD tickFin;
    TDateTime fin;
    LireFin(tickFin, fin);
    EXPECT_EQ(tickFin, 5000000u + 1200000u);
    EXPECT_EQ(fin, cloture);
    // The rest of the connection can be recovered, from the closure on.
    EXPECT_EQ(Crash(), ContenuCrash(cloture, "Maison"));
    EXPECT_EQ(Lignes(Fichier(FichierConnexions)).size(), 1u);

    // The monitor does not notice, nor write the file again.
    Avancer(600);
    ASSERT_TRUE(Passe(Fin::Delai));
    ASSERT_TRUE(Passe(Fin::Signal));
    EXPECT_EQ(Lire().courante, modem_);
    EXPECT_EQ(Crash(), ContenuCrash(cloture, "Maison"));

    // The rest goes into the new period, measured from the closure.
    Debrancher();
    const double reste = compte_->CalculerCout(nullptr, cloture, clock_.Now());
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(compte_->Consomme, 600 + 30);
    EXPECT_DOUBLE_EQ(compte_->Cout, reste);
    const std::vector<std::string> journal = Lignes(Fichier(FichierConnexions));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0],
              FormatMessage("31/03/2002\t23:50:00\t00:20:30\t%.2f\t\"Maison\"\r\n", cout));
    EXPECT_EQ(journal[1],
              FormatMessage("01/04/2002\t00:10:00\t00:10:30\t%.2f\t\"Maison\"\r\n", reste));
    EXPECT_EQ(Lignes(Fichier(FichierMensuel)).size(), 1u);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    CheckSynchronize();
    EXPECT_EQ(ConsoleText(), "");
}

TEST_P(SurveillanceClotureTest, ClosureOfAnotherAccountLeavesTheConnection) {
    // The account in use has another closing day, so the check on 1 April closes Bureau alone.
    compte_->DatePeriode = EncodeDate(2002, 3, 15); // ends on 15 April
    TForfait* bureau = Compte("Bureau");
    bureau->Consomme = 120;
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const EnCours avant = Lire();
    const std::string crash = Crash();
    ASSERT_FALSE(crash.empty());

    Avancer(1200);
    Verifier();

    EXPECT_EQ(Fichier(FichierMensuel), "01/04/2002\t00:02:00\t0.00\t\"Bureau\"\r\n");
    EXPECT_EQ(bureau->Consomme, 0);
    const EnCours apres = Lire();
    EXPECT_EQ(apres.courante, modem_);
    // The start may move only when the account of the connection itself is closed. Here the
    // connection is later booked in one piece, 1200 + 30 s.
    EXPECT_EQ(apres.tickDebut, avant.tickDebut);
    EXPECT_EQ(apres.debut, avant.debut);
    EXPECT_EQ(Crash(), crash);
    EXPECT_EQ(compte_->Consomme, 9000);
    EXPECT_FALSE(dir_.Exists(FichierConnexions));

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(compte_->Consomme, 9000 + 1230);
}

TEST_P(SurveillanceClotureTest, EndAndClosureMeetingBookEachStretchOnce) {
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const TDateTime debut = clock_.Now();

    Avancer(900); // ends on 1 April at 00:05
    Debrancher();
    const TDateTime fin = clock_.Now();
    const double cout = compte_->CalculerCout(nullptr, debut, fin);
    const int posts = driver_.Posts();
    // Passe would serve the hand-over at once. Releasing the wait and then awaiting the post
    // leaves it in the queue, with the connection ended but not yet booked.
    driver_.Release(Fin::Delai);
    ASSERT_TRUE(driver_.AwaitPosts(posts + 1)); // the hand-over waits, not served
    EXPECT_EQ(compte_->Consomme, 9000);

    // The check runs a minute after the end. It must book up to the end that the monitor has
    // recorded and not up to now: 900 + 30 s, so the month shows 9930 s = 02:45:30.
    Avancer(60); // the tick's day check comes before the queue is drained
    Verifier();
    EXPECT_EQ(Fichier(FichierMensuel),
              FormatMessage("01/04/2002\t02:45:30\t%.2f\t\"Maison\"\r\n", cout));
    EXPECT_EQ(compte_->Consomme, 0);
    // By clearing the connection, the closure tells the hand-over still in the queue that there is
    // nothing left to book.
    EXPECT_EQ(Lire().courante, nullptr);

    // Waiting for the monitor's next wait lets the hand-over run. The account must stay at zero
    // and the journal at one line, or the stretch would have been booked twice.
    ASSERT_TRUE(driver_.AwaitWait()); // serves the hand-over
    EXPECT_EQ(compte_->Consomme, 0);
    EXPECT_EQ(compte_->Cout, 0);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    const std::vector<std::string> journal = Lignes(Fichier(FichierConnexions));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0],
              FormatMessage("31/03/2002\t23:50:00\t00:15:30\t%.2f\t\"Maison\"\r\n", cout));
    EXPECT_EQ(Texte(), Aucune);

    // Free for the next connection.
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem_);
    EXPECT_EQ(Lire().debut, clock_.Now());
}

TEST_P(SurveillanceClotureTest, SaveErrorDuringTheClosureKeepsItWhole) {
    EcrireConfig();
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    RapportErreur = [this](const std::string& m) { erreurs_.push_back(m); };
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const TDateTime debut = clock_.Now();
    Avancer(1200);
    const TDateTime cloture = clock_.Now();

    if (GetParam()) {
        EvaluerEtat(false); // the tick goes on; the user is told
        EXPECT_FALSE(erreurs_.empty());
    } else {
        EXPECT_THROW(TForfait::VerifierPeriodes(true), EIniFileException); // to its caller
    }
    for (const std::string& e : erreurs_)
        EXPECT_EQ(e, "Impossible d'écrire dans ./tavelo.cfg");

    EXPECT_EQ(Fichier(FichierMensuel), "01/04/2002\t02:50:30\t2.10\t\"Maison\"\r\n");
    EXPECT_EQ(compte_->Consomme, 0);
    EXPECT_EQ(compte_->Cout, 0);
    EXPECT_EQ(Lire().courante, modem_);
    EXPECT_EQ(Lire().debut, cloture);
    // The stretch before the closure is not in the file: the next start
    // books it.
    const std::string crash =
        ContenuCrashFin(debut, "Maison", cloture, 5000000u, 5000000u + 1200000u);
    EXPECT_EQ(Crash(), crash);

    // The monitor goes on and books the rest; its save error is reported too.
    const size_t avant = erreurs_.size();
    Avancer(60);
    Debrancher();
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(compte_->Consomme, 60 + 30);
    EXPECT_EQ(erreurs_.size(), avant + 1);
    EXPECT_EQ(Lire().courante, nullptr);
    Arreter();
}

INSTANTIATE_TEST_SUITE_P(Surveillance, SurveillanceClotureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two variants after the call they make, in place of 0 and
                             // 1.
                             return info.param ? "EvaluerEtat" : "VerifierPeriodes";
                         });

// ---- Save error under the hand-over ----

TEST_F(SurveillanceTest, SaveErrorUnderTheHandOverReachesTheUserAndTheMonitorGoesOn) {
    TForfait* compte = Compte("Maison");
    TConnexion* modem = Entree("Modem", compte);
    EcrireConfig();
    const std::string config = Fichier(FichierConfig);
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    RapportErreur = [this](const std::string& m) { erreurs_.push_back(m); };

    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    const TDateTime debut = clock_.Now();
    Avancer(125);
    Debrancher();
    timer_.Remettre();
    ASSERT_TRUE(Passe(Fin::Delai));

    EXPECT_EQ(erreurs_, std::vector<std::string>{"Impossible d'écrire dans ./tavelo.cfg"});
    EXPECT_EQ(compte->Consomme, 9000 + 155);
    EXPECT_NEAR(compte->Cout, 0.30, 1e-9);
    EXPECT_EQ(Fichier(FichierConfig), config);
    // Not in the file: the next start books it, with its end.
    const std::string crash = ContenuCrashFin(debut, "Maison", clock_.Now(), 1000, 126000);
    EXPECT_EQ(Crash(), crash);
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_EQ(timer_.intervalle, 100u);

    // The next connection leaves that booking in the file.
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Delai));
    EXPECT_EQ(Lire().courante, modem);
    EXPECT_EQ(Crash(), crash);

    // The booking at the stop meets the same error, reported the same way.
    Avancer(60);
    Arreter();
    EXPECT_EQ(erreurs_.size(), 2u);
    EXPECT_EQ(compte->Consomme, 9000 + 155 + 90);
    EXPECT_EQ(Crash(), crash);
    EXPECT_EQ(ConsoleText(), "");
}

// ---- Interrupted bookings ----

// A run of the program that dies at a step of a booking, then the next
// start: every connection counts once, in the account and in the journal.
class InterruptionTest : public SurveillanceTest {
protected:
    void TearDown() override {
        PointReservation = nullptr;
        SurveillanceTest::TearDown();
    }

    // The settings of the data folder: an account past its plan, an entry
    // billed to it, the connection journal on.
    static void EcrireReglages() {
        ResetModel();
        JournalConnexions = true;
        Entree("Modem", Compte("Maison"));
        EcrireConfig();
        ResetModel();
    }

    // A connection of 125 s on "Modem"; at its end the booking runs on the
    // main thread.
    void Connexion() {
        LireConfig();
        Lancer();
        Brancher("Modem");
        ASSERT_TRUE(Passe(Fin::Delai));
        Avancer(125);
        Debrancher();
        ASSERT_TRUE(Passe(Fin::Delai));
    }

    // The next start: the leftovers swept, the settings read, the
    // recovery, the end typed when the question comes.
    void Redemarrer() {
        ResetModel();
        RetirerTemporairesOublies();
        LireConfig();
        questions_ = 0;
        InputQuery = [this](const std::string&, const std::string&, std::string& valeur) {
            ++questions_;
            valeur = "15/03/2002 12:02:06"; // the end, a second late
            return true;
        };
        { TSurveillance recuperation(true); }
        InputQuery = nullptr;
    }

    // What the settings file holds now.
    static int ConsommeLu() {
        ResetModel();
        LireConfig();
        const TForfait* f = TForfait::Chercher("Maison");
        return f != nullptr ? f->Consomme : -1;
    }

    // A file of the current folder, the data folder of these runs.
    static std::string Ici(const char* nom) {
        std::string contenu;
        return ReadWholeFile(nom, contenu) ? contenu : std::string();
    }

    static std::vector<std::string> Temporaires(const std::filesystem::path& dossier) {
        std::vector<std::string> noms;
        for (const auto& e : std::filesystem::directory_iterator(dossier))
            if (e.path().filename().string()[0] == '.')
                noms.push_back(e.path().filename().string());
        return noms;
    }

    static const char* Nom(EtapeReservation e) {
        switch (e) {
        case EtapeReservation::EcritureFin:
            return "EcritureFin";
        case EtapeReservation::FinNotee:
            return "FinNotee";
        case EtapeReservation::JournalEcrit:
            return "JournalEcrit";
        case EtapeReservation::Sauvee:
            return "Sauvee";
        case EtapeReservation::CrashRetire:
            return "CrashRetire";
        }
        return "";
    }

    int questions_ = 0;
};

EtapeReservation g_arret;

TEST_F(InterruptionTest, AKillAtAnyStepOfTheBookingCountsTheConnectionOnce) {
    if (const char* arret = std::getenv("TAVELO_TEST_ARRET")) {
        // The run that dies: SIGKILL at that step, as kill -9 would.
        ASSERT_EQ(chdir(std::getenv("TAVELO_TEST_DOSSIER")), 0);
        for (EtapeReservation e : {EtapeReservation::EcritureFin, EtapeReservation::FinNotee,
                                   EtapeReservation::JournalEcrit, EtapeReservation::Sauvee,
                                   EtapeReservation::CrashRetire})
            if (std::string(arret) == Nom(e))
                g_arret = e;
        PointReservation = [](EtapeReservation e) {
            if (e == g_arret)
                raise(SIGKILL);
        };
        Connexion();
        return; // the step never came: the parent sees a normal end
    }
    struct Cas {
        EtapeReservation etape;
        bool question;     // the end was not written down yet
        bool temporaire;   // the death left a temporary file
        const char* trace; // what the recovery says
    };
    const std::vector<Cas> cas = {
        {EtapeReservation::EcritureFin, true, true, ""},
        {EtapeReservation::FinNotee, false, false,
         "Connexion interrompue ajoutée : Maison,début=15/03/2002 12:00:00,fin=15/03/2002 "
         "12:02:05\n"},
        {EtapeReservation::JournalEcrit, false, false,
         "Connexion interrompue ajoutée : Maison,début=15/03/2002 12:00:00,fin=15/03/2002 "
         "12:02:05\n"},
        {EtapeReservation::Sauvee, false, false,
         "Connexion interrompue déjà comptée : Maison,début=15/03/2002 12:00:00\n"},
        {EtapeReservation::CrashRetire, false, false, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(Nom(c.etape));
        const std::filesystem::path dossier = dir_.Path() / Nom(c.etape);
        std::filesystem::create_directories(dossier / "tmp");
        ScopedCurrentDir ici(dossier);
        EcrireReglages();

        const int statut = RelancerCeTest({std::string("TAVELO_TEST_ARRET=") + Nom(c.etape),
                                           "TAVELO_TEST_DOSSIER=" + dossier.string(),
                                           "TMPDIR=" + (dossier / "tmp").string()},
                                          (dossier / "sortie").string());
        ASSERT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL)
            << statut << dir_.Read(std::string(Nom(c.etape)) + "/sortie");
        EXPECT_EQ(Temporaires(dossier).size(), c.temporaire ? 1u : 0u);

        NouvelleConsole();
        Redemarrer();

        EXPECT_EQ(questions_, c.question ? 1 : 0);
        EXPECT_EQ(NouvelleConsole(), c.trace);
        EXPECT_TRUE(Temporaires(dossier).empty());
        EXPECT_FALSE(FileExists(FichierCrash));
        EXPECT_EQ(Ici(FichierConnexions), "15/03/2002\t12:00:00\t00:02:35\t0.30\t\"Maison\"\r\n");
        EXPECT_EQ(ConsommeLu(), 9000 + 125 + 30);
    }
}

// A disk without a free block or a free inode, at the end of a connection
// or at exit: the save fails and says so, and the next start, the disk
// freed, offers the connection again and books it once.
TEST_F(InterruptionTest, AFullDiskLosesNoBooking) {
    struct Cas {
        const char* nom;
        bool inodes;    // no free inode, else no free block
        bool aLaSortie; // the connection is still up at exit
    };
    const std::vector<Cas> cas = {
        {"blocks, end of a connection", false, false},
        {"blocks, exit", false, true},
        {"inodes, end of a connection", true, false},
        {"inodes, exit", true, true},
    };
    int numero = 0;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::filesystem::path dossier = dir_.Path() / ("plein" + std::to_string(++numero));
        std::filesystem::create_directory(dossier);
        if (mount("tmpfs", dossier.c_str(), "tmpfs", 0, "size=256k,nr_inodes=64") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        struct Demonter {
            std::filesystem::path chemin;
            ~Demonter() { umount2(chemin.c_str(), MNT_DETACH); }
        } demonter{dossier};
        ScopedCurrentDir ici(dossier);
        EcrireReglages();
        erreurs_.clear();
        RapportErreur = [this](const std::string& m) { erreurs_.push_back(m); };

        LireConfig();
        Origine(EncodeDate(2002, 3, 15) + 0.5, 1000);
        Lancer();
        Brancher("Modem");
        ASSERT_TRUE(Passe(Fin::Delai));
        const TDateTime debut = Lire().debut;
        const std::string crash = Ici(FichierCrash);
        ASSERT_EQ(crash, ContenuCrash(debut, "Maison"));

        // The disk fills up.
        int bouchons = 0;
        if (c.inodes) {
            for (int fd;
                 bouchons < 1000 && (fd = open(("bouchon" + std::to_string(bouchons)).c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) >= 0;
                 ++bouchons)
                close(fd);
        } else {
            const int fd = open("bouchon", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string bloc(4096, 'x');
            while (write(fd, bloc.data(), bloc.size()) > 0) {
            }
            close(fd);
        }

        Avancer(125);
        if (!c.aLaSortie) {
            Debrancher();
            ASSERT_TRUE(Passe(Fin::Delai));
            EXPECT_EQ(erreurs_.size(), 1u);
        }
        Arreter();
        driver_.Restart();
        EXPECT_EQ(erreurs_, std::vector<std::string>{"Impossible d'écrire dans ./tavelo.cfg"});
        // Nothing could be written down: the file stays as it was.
        EXPECT_EQ(Ici(FichierCrash), crash);
        EXPECT_TRUE(Temporaires(dossier).empty());

        // The disk freed, the next start.
        if (c.inodes) {
            for (int i = 0; i < bouchons; ++i)
                std::remove(("bouchon" + std::to_string(i)).c_str());
        } else {
            std::remove("bouchon");
        }
        Redemarrer();
        EXPECT_EQ(questions_, 1);
        EXPECT_FALSE(FileExists(FichierCrash));
        EXPECT_EQ(ConsommeLu(), 9000 + 125 + 30);
        const std::string journal = Ici(FichierConnexions);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
    }
}

} // namespace

// ---- The entry list shared with the configuration dialog ----

// The dialog deletes the entry while the monitor asks the service for the
// connection's state: the monitor then publishes an entry of the list (the
// name comes back without account), never the one deleted.
TEST_F(SurveillanceTest, EntryDeletedWhileTheMonitorReadsTheStateIsNeverPublished) {
    // Carries the data of the hook below, a lambda without captures that receives a plain pointer.
    struct Contexte {
        std::string nom;
        int suppressions = 0;
    } contexte{"Modem"};
    TForfait* compte = Compte("Maison");
    Entree("Modem", compte);
    Lancer();
    // The hook runs at the moment the state is asked for, after the monitor has found the entry
    // but before it publishes it. This makes a rare overlap of the two threads happen each time
    // the test runs.
    ras_.FixerAvantStatut(
        [](void* c) {
            auto* ctx = static_cast<Contexte*>(c);
            VerrouListe v(VerrouConnexions());
            TConnexion* e = TConnexion::Chercher(ctx->nom.c_str());
            // As the dialog does: never the entry of the connection in progress.
            if (e != nullptr && !ThreadSurveillance->EnCours(e)) {
                delete e;
                ++ctx->suppressions;
            }
        },
        &contexte);
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Signal));
    // Removed while contexte still exists, since the hook keeps its address.
    ras_.FixerAvantStatut(nullptr, nullptr);

    EXPECT_EQ(contexte.suppressions, 1);
    TConnexion* publiee = Lire().courante;
    ASSERT_NE(publiee, nullptr);
    // Compared with what the list holds now: a pointer kept from before the deletion would not be
    // found there.
    EXPECT_EQ(publiee, TConnexion::Chercher("Modem"));
    EXPECT_EQ(publiee->GetCompte(), nullptr);
    EXPECT_EQ(Texte(), "Connexion sans compte : Modem");
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    EXPECT_TRUE(monitor_->EnCours(publiee));
    EXPECT_FALSE(monitor_->EnCours(nullptr));

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Signal));
    EXPECT_EQ(Lire().courante, nullptr);
    EXPECT_FALSE(monitor_->EnCours(publiee));
    // The entry that came back has no link to Maison, so the end finds no account and the used
    // time stays as it was.
    EXPECT_EQ(compte->Consomme, 9000); // nothing booked
}

// A rename of the account of the connection in progress reaches
// "crash.txt"; other accounts and the end of the connection leave it.
TEST_F(SurveillanceTest, RenamingTheAccountInProgressRewritesTheRecoveryFile) {
    TForfait* compte = Compte("Maison");
    TForfait* autre = Compte("Autre");
    Entree("Modem", compte);
    Lancer();
    Brancher("Modem");
    ASSERT_TRUE(Passe(Fin::Signal));
    const TDateTime debut = Lire().debut;
    ASSERT_EQ(Crash(), ContenuCrash(debut, "Maison"));

    // The new name is set before the monitor is told, as CompteRenomme receives just the account
    // and takes the name from it.
    autre->SetNom("Ailleurs");
    monitor_->CompteRenomme(autre);
    EXPECT_EQ(Crash(), ContenuCrash(debut, "Maison"));

    compte->SetNom("Bureau");
    monitor_->CompteRenomme(compte);
    // The name changes and the start stays. With the old name in the file, a recovery would find
    // no such account and drop the connection.
    EXPECT_EQ(Crash(), ContenuCrash(debut, "Bureau"));

    Debrancher();
    ASSERT_TRUE(Passe(Fin::Signal));
    EXPECT_FALSE(dir_.Exists(FichierCrash));
    // With no connection in progress a rename must not create the file again, or the next start
    // would offer a connection already booked.
    monitor_->CompteRenomme(compte);
    EXPECT_FALSE(dir_.Exists(FichierCrash));
}
