// Booking of a finished connection: the billed time from the ticks, the
// clock check, the cost, the "Connexions.txt" line and the save of the
// account.
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/IniFile.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class BookingTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Set after the base SetUp, so that the journal is on whatever the base leaves; the tests
        // that want it off switch it off themselves.
        JournalConnexions = true;
    }

    // The fixture's clock time plus some seconds. The tests add a quarter
    // to whole seconds: a day fraction rarely holds a whole second exactly,
    // and the clock duration is truncated.
    TDateTime Moment(double secondes) const { return debut_ + secondes / 86400.0; }

    // An account whose plan covers everything and that has no prices, so
    // that only the billed time moves.
    static TForfait* Compte(const char* nom, int delai, int unite0, int unite) {
        // The constructor enters the account in the global list, so the pointer is not deleted
        // here; ResetModel empties that list between cases.
        TForfait* f = new TForfait(nom);
        f->DatePeriode = EncodeDate(2002, 3, 1);
        // 1000 hours, or 3600000 seconds of plan: the short connections booked here stay covered
        // unless a test lowers Duree or starts near INT_MAX, and there the missing prices keep the
        // cost at 0.
        f->Duree = 1000 * 3600;
        f->DelaiConnexion = delai;
        f->UniteForfait0 = unite0;
        f->UniteForfait = unite;
        return f;
    }

    std::string Journal() const { return dir_.Read("Connexions.txt"); }
    std::string Config() const { return dir_.Read("tavelo.cfg"); }

    // A TDateTime counts days, with the time of day as the fraction: this is 37330.5, noon on 15
    // March 2002.
    const TDateTime debut_ = EncodeDate(2002, 3, 15) + 0.5;
};

// The fields of one journal line, split at the tabs.
std::vector<std::string> Champs(const std::string& ligne) {
    std::vector<std::string> champs;
    size_t debut = 0;
    for (;;) {
        const size_t tab = ligne.find('\t', debut);
        // After the last tab find gives npos, and substr cuts the oversized length at the end of
        // the text, so the last field keeps its CR LF. A line with four tabs gives five fields.
        champs.push_back(ligne.substr(debut, tab - debut));
        if (tab == std::string::npos)
            return champs;
        debut = tab + 1;
    }
}

TEST_F(BookingTest, BilledTimeComesFromTheTicksAndTheClockOnlyChecksIt) {
    struct Cas {
        const char* nom;
        // Ticks are milliseconds in 32 unsigned bits, and their difference is read as signed: from
        // 4294962296 to 90000 is 95000 ms across the wrap, while from 100000 to 5000 is -95000 ms,
        // which bills 0 s plus the delay. An end tick of 0 means that there are no ticks, and the
        // clock then gives the duration without a check.
        uint32_t tickDebut;
        uint32_t tickFin;
        double horloge; // seconds by the clock
        int delai;
        int unite0;
        int unite;
        int consommeAvant;
        // The sum stops at the largest int: INT_MAX - 100 plus 180 would overflow.
        int consommeApres;
        const char* console;
    };
    // Worked example: 96499 - 1000 = 95499 ms, truncated to 95 s, plus a delay of 30 is 125 s;
    // that is above the minimum of 60 and goes up to the next multiple of 60, 180 s. The clock
    // says 95 s too, so nothing is printed. The order is delay, minimum, rounding: 10 s with a
    // minimum of 100 and a step of 60 gives 120. A gap of one second between ticks and clock is
    // accepted, two are reported.
    const std::vector<Cas> cas = {
        {"worked example", 1000, 96499, 95.25, 30, 60, 60, 0, 180, ""},
        {"ticks 95 s, clock 97 s", 4096, 4096 + 95000, 97.25, 30, 0, 1, 0, 125,
         "erreur de temps 2\n"},
        {"ticks 95 s, clock 96 s", 4096, 4096 + 95000, 96.25, 30, 0, 1, 0, 125, ""},
        {"ticks 95 s, clock 93 s", 4096, 4096 + 95000, 93.25, 30, 0, 1, 0, 125,
         "erreur de temps 2\n"},
        {"clock truncated, not rounded", 0, 97000, 95.9, 30, 0, 1, 0, 127, "erreur de temps 2\n"},
        {"ticks truncated toward zero", 0, 95999, 95.25, 30, 0, 1, 0, 125, ""},
        {"recovery: both ticks 0", 0, 0, 95.25, 30, 0, 1, 0, 125, ""},
        {"recovery of an hour", 0, 0, 3600.25, 30, 60, 60, 0, 3660, ""},
        {"end tick 0 means no ticks", 5000, 0, 100.25, 30, 0, 1, 0, 130, ""},
        {"raised to UniteForfait0", 0, 10000, 10.25, 30, 60, 1, 0, 60, ""},
        {"UniteForfait 1 adds the delay only", 0, 95000, 95.25, 30, 60, 1, 0, 125, ""},
        {"120 stays 120", 0, 90000, 90.25, 30, 0, 60, 0, 120, ""},
        {"121 becomes 180", 0, 91000, 91.25, 30, 0, 60, 0, 180, ""},
        {"minimum then rounding", 0, 10000, 10.25, 0, 100, 60, 0, 120, ""},
        {"no delay, no minimum", 0, 95000, 95.25, 0, 0, 1, 0, 95, ""},
        {"ticks across the wrap", 4294967295u - 4999u, 90000, 95.25, 30, 0, 1, 0, 125, ""},
        {"negative tick difference", 100000, 5000, 0.25, 30, 0, 1, 0, 30, "erreur de temps 95\n"},
        {"2^31 ms reads as negative", 1, 0x80000001u, 0.25, 30, 0, 1, 0, 30,
         "erreur de temps 2147483\n"},
        {"recovery with the end before the start", 0, 0, -60.25, 30, 0, 1, 0, 30, ""},
        {"adds to what was used", 0, 95000, 95.25, 30, 60, 60, 1000, 1180, ""},
        {"sum held within an int", 0, 95000, 95.25, 30, 60, 60, INT_MAX - 100, INT_MAX, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetModel();
        Console.Effacer();
        JournalConnexions = false;
        TForfait* f = Compte("Net", c.delai, c.unite0, c.unite);
        f->Consomme = c.consommeAvant;

        f->AjouterConnexion(c.tickDebut, c.tickFin, debut_, Moment(c.horloge));

        EXPECT_EQ(f->Consomme, c.consommeApres);
        EXPECT_EQ(f->Cout, 0.0);
        EXPECT_EQ(ConsoleText(), c.console);
    }
}

TEST_F(BookingTest, TimeErrorLineDoesNotDependOnTheTrace) {
    for (bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        ResetModel();
        Console.Effacer();
        TraceActive = trace;
        TForfait* f = Compte("Net", 30, 0, 1);
        // 95 s by the ticks against 99 s by the clock: a gap of 4 s, printed with the trace on or
        // off.
        f->AjouterConnexion(0, 95000, debut_, Moment(99.25));
        EXPECT_EQ(ConsoleText(), "erreur de temps 4\n");
    }
}

TEST_F(BookingTest, JournalLineHasTheStartTheBilledTimeTheCostAndTheName) {
    struct Cas {
        const char* nom;
        std::string separateurDate;
        char decimal;
        std::string formatHeure;
        std::string ligne1;
        std::string ligne2;
    };
    const std::vector<Cas> cas = {
        {"French settings", "/", '.', "%H:%M:%S",
         "15/03/2002\t12:00:00\t00:03:00\t1.50\t\"Net\"\r\n",
         "15/03/2002\t13:05:07\t00:01:00\t1.50\t\"Net\"\r\n"},
        // The cost keeps its point whatever the locale says.
        {"other separators", ".", ',', "%H.%M.%S",
         "15.03.2002\t12.00.00\t00:03:00\t1.50\t\"Net\"\r\n",
         "15.03.2002\t13.05.07\t00:01:00\t1.50\t\"Net\"\r\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetModel();
        JournalConnexions = true;
        std::error_code ec;
        // The error_code form does not throw when there is nothing to remove, as on the first
        // pass.
        fs::remove(dir_.Path() / "Connexions.txt", ec);
        TLocaleInfo locale = Locale();
        locale.DateSeparator = c.separateurDate;
        locale.DecimalSeparator = c.decimal;
        locale.LongTimeFormat = c.formatHeure;
        SetLocale(locale);
        // No plan: each connection costs one unit of the full tariff.
        TForfait* f = Compte("Net", 30, 60, 60);
        // Without plan seconds each connection is charged: 150 hundredths for a unit of 3600 s,
        // which covers the whole call, so 1.50 each and 3.0 after two. The time billed is 95 + 30
        // rounded up to 180 s, then 5 + 30 rounded up to 60 s, 240 s in all.
        f->Duree = 0;
        f->PrixPlein = 150;
        f->UnitePlein = 3600;

        f->AjouterConnexion(0, 95000, debut_, Moment(95.25));
        EXPECT_EQ(Journal(), c.ligne1);
        // The next line is appended; the start shown is the measured one.
        const TDateTime debut2 = EncodeDate(2002, 3, 15) + EncodeTime(13, 5, 7, 0);
        f->AjouterConnexion(0, 5000, debut2, debut2 + 5.25 / 86400);

        // The date and the start follow the locale, but the billed duration keeps its colons, as
        // the second row shows.
        EXPECT_EQ(Journal(), c.ligne1 + c.ligne2);
        EXPECT_EQ(f->Cout, 3.0);
        EXPECT_EQ(f->Consomme, 240);
    }
}

TEST_F(BookingTest, NameGoesBetweenQuotesAsStored) {
    for (const char* nom : {"Net \"pro\"", "Forfait été", "", "a\tb"}) {
        SCOPED_TRACE(nom);
        ResetModel();
        JournalConnexions = true;
        std::error_code ec;
        fs::remove(dir_.Path() / "Connexions.txt", ec);
        TForfait* f = Compte(nom, 30, 60, 60);

        f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

        // Nothing in the name is escaped: quotes and a tab go in as they are, so the last name
        // puts a fifth tab in its line.
        const std::string attendu =
            std::string("15/03/2002\t12:00:00\t00:03:00\t0.00\t\"") + nom + "\"\r\n";
        EXPECT_EQ(Journal(), attendu);
    }
}

TEST_F(BookingTest, JournalKeepsWhatItHeld) {
    dir_.Write("Connexions.txt", "ligne d'avant\r\n");
    TForfait* f = Compte("Net", 30, 60, 60);

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    const std::string journal = Journal();
    // rfind from position 0 tests only the start of the text. It is an ASSERT because the next
    // line cuts off those 15 bytes, and substr throws on a shorter text.
    ASSERT_EQ(journal.rfind("ligne d'avant\r\n", 0), 0u);
    const std::vector<std::string> champs = Champs(journal.substr(15));
    ASSERT_EQ(champs.size(), 5u);
    EXPECT_EQ(champs[2], "00:03:00");
}

TEST_F(BookingTest, CoveredConnectionCostsZeroAndStillWritesItsLineAndSaves) {
    TForfait* f = Compte("Net", 30, 60, 60);
    f->PrixPlein = 150;
    f->UnitePlein = 3600;

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    EXPECT_EQ(f->Cout, 0.0);
    const std::vector<std::string> champs = Champs(Journal());
    ASSERT_EQ(champs.size(), 5u);
    EXPECT_EQ(champs[3], "0.00");
    EXPECT_NE(Config().find("Consomme=180"), std::string::npos);
}

TEST_F(BookingTest, CostIsPricedOnThePlanTimeUsedBeforeThisConnection) {
    // 120 s of plan: a first connection of 100 s fits, a second does not.
    TForfait* f = Compte("Net", 0, 0, 1);
    f->Duree = 120;
    f->PrixPlein = 100;
    f->UnitePlein = 3600;

    // Each call counts for exactly 100 s, with no delay, no minimum and a step of 1. The first is
    // priced with 0 s used, and 100 fits in 120; the second with 100 s used, and 200 does not.
    // Were Consomme raised before the price is worked out, the first call would already be
    // charged.
    f->AjouterConnexion(0, 100000, debut_, Moment(100.25));
    EXPECT_EQ(f->Cout, 0.0);
    EXPECT_EQ(f->Consomme, 100);

    const TDateTime debut2 = EncodeDate(2002, 3, 15) + EncodeTime(12, 10, 0, 0);
    f->AjouterConnexion(0, 100000, debut2, debut2 + 100.25 / 86400);
    EXPECT_EQ(f->Cout, 1.0);
    EXPECT_EQ(f->Consomme, 200);
    EXPECT_EQ(Journal().substr(Journal().find("\r\n") + 2),
              "15/03/2002\t12:10:00\t00:01:40\t1.00\t\"Net\"\r\n");
}

TEST_F(BookingTest, JournalOffWritesNoFile) {
    JournalConnexions = false;
    TForfait* f = Compte("Net", 30, 60, 60);

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    EXPECT_FALSE(dir_.Exists("Connexions.txt"));
    EXPECT_EQ(f->Consomme, 180);
    EXPECT_NE(Config().find("Consomme=180"), std::string::npos);
}

TEST_F(BookingTest, JournalThatCannotBeOpenedIsSkippedSilently) {
    // A folder of that name makes the open fail whatever the rights of the user who runs the
    // tests.
    fs::create_directory(dir_.Path() / "Connexions.txt");
    TForfait* f = Compte("Net", 30, 60, 60);

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    EXPECT_EQ(f->Consomme, 180);
    EXPECT_NE(Config().find("Consomme=180"), std::string::npos);
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "Connexions.txt"));
}

TEST(BookingJournalTest, AppendsWholeLinesOrReportsFailure) {
    TempDir dir;
    const std::string fichier = dir.File("journal.txt");
    EXPECT_TRUE(AjouterAuJournal(fichier.c_str(), "a\r\n"));
    EXPECT_TRUE(AjouterAuJournal(fichier.c_str(), "b\r\n"));
    EXPECT_EQ(dir.Read("journal.txt"), "a\r\nb\r\n");
    // A full disk refuses the line; a folder cannot be opened.
    EXPECT_FALSE(AjouterAuJournal("/dev/full", "c\r\n"));
    EXPECT_FALSE(AjouterAuJournal(dir.Path().c_str(), "d\r\n"));
}

// Files may not grow beyond a size for the life of a scope (a full disk
// for a small file); the signal that would end the process is ignored.
class LimiteTaille {
public:
    explicit LimiteTaille(rlim_t octets) {
        getrlimit(RLIMIT_FSIZE, &avant_);
        // The previous handler is kept for the destructor. With the signal ignored, a write beyond
        // the limit returns an error that the code under test can handle.
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite = avant_;
        // Only the soft limit is lowered. The hard limit stays, so that the destructor can raise
        // the soft one again without privileges.
        limite.rlim_cur = octets;
        setrlimit(RLIMIT_FSIZE, &limite);
    }
    ~LimiteTaille() {
        setrlimit(RLIMIT_FSIZE, &avant_);
        std::signal(SIGXFSZ, signal_);
    }
    LimiteTaille(const LimiteTaille&) = delete;
    LimiteTaille& operator=(const LimiteTaille&) = delete;

private:
    rlimit avant_{};
    void (*signal_)(int) = SIG_DFL;
};

TEST_F(BookingTest, LineThatDoesNotFitWholeIsTakenBack) {
    const std::string avant(2000, 'x');
    dir_.Write("Connexions.txt", avant);
    TForfait* f = Compte("Net", 30, 60, 60);
    {
        LimiteTaille limite(2010);
        // Ten bytes of the line would go in: none stays.
        EXPECT_FALSE(AjouterAuJournal(FichierConnexions, std::string(40, 'y') + "\r\n"));
        EXPECT_EQ(Journal(), avant);

        f->AjouterConnexion(0, 95000, debut_, Moment(95.25));
        EXPECT_EQ(Journal(), avant);

        // This line has exactly 10 bytes and brings the file from 2000 to 2010, the limit itself.
        // It fits only if the two refused lines left nothing behind.
        EXPECT_TRUE(AjouterAuJournal(FichierConnexions, "12345678\r\n"));
    }
    EXPECT_EQ(Journal(), avant + "12345678\r\n");
    // The booking and its save went on.
    EXPECT_EQ(f->Consomme, 180);
    EXPECT_NE(Config().find("Consomme=180"), std::string::npos);
}

TEST_F(BookingTest, SaveRewritesTheAccountsSectionAlone) {
    const std::string compteAvant = "[Compte Net]\n"
                                    "DatePeriode=01/03/2002\n"
                                    "Duree=3600000\n"
                                    "Consomme=0\n"
                                    "Cout=0\n"
                                    "DelaiConnexion=30\n"
                                    "Prix0=0\n"
                                    "PrixReduit=0\n"
                                    "PrixPlein=0\n"
                                    "Unite0=0\n"
                                    "UniteReduit=0\n"
                                    "UnitePlein=0\n"
                                    "DebutPlein=8\n"
                                    "FinPlein=19\n"
                                    "Mois=1\n"
                                    "FReport=0\n"
                                    "Report=0\n"
                                    "UniteForfait=60\n"
                                    "UniteForfait0=60\n";
    const std::string avant = "[General]\nDureeAlerteRose=123\n";
    const std::string apres = "[Compte Autre]\nDatePeriode=01/03/2002\nConsomme=5\n"
                              "[Connexion Modem]\nCompte=Net\n"
                              "[Feries]\nnb=1\nF0=360\n"
                              "[Perso]\nx=y\n";
    dir_.Write("tavelo.cfg", avant + compteAvant + apres);
    // The period start of both accounts is current, so the load itself writes nothing, and each
    // change in the file comes from the booking.
    LireConfig();
    DureeAlerteRose = 600; // a full save would write these
    TForfait::Chercher("Autre")->Consomme = 50;
    // The changes to another account and to the list of connections stay in memory; only the
    // account that is booked reaches the file.
    new TConnexion("Nouvelle");
    TForfait* f = TForfait::Chercher("Net");

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    std::string compteApres = compteAvant;
    compteApres.replace(compteApres.find("Consomme=0"), 10, "Consomme=180");
    // The start of the connection, so that a recovery never books it twice.
    compteApres += "DerniereConnexion=37330.5\n";
    // The comparison is byte by byte, so the sections before and after, their order and [Perso],
    // which belongs to no model object, have to survive as they were.
    EXPECT_EQ(Config(), avant + compteApres + apres);
}

TEST_F(BookingTest, FirstSaveCreatesTheFileWithEverything) {
    // As after an import: the whole model in memory and no file yet.
    DureeAlerteRose = 120;
    PlugInLastDay = 37329;
    TForfait* autre = Compte("Autre", 30, 60, 60);
    autre->Consomme = 42;
    TForfait* f = Compte("Net", 30, 60, 60);
    (new TConnexion("Modem"))->SetCompte(autre);
    TStringList lignes;
    lignes.Add("25/12");
    FeriesDepuisLignes(&lignes);

    f->AjouterConnexion(0, 95000, debut_, Moment(95.25));

    ASSERT_TRUE(dir_.Exists("tavelo.cfg"));
    // Empties the model, so that what is checked next can only come from the file.
    ResetModel();
    LireConfig();
    EXPECT_EQ(DureeAlerteRose, 120);
    EXPECT_EQ(PlugInLastDay, 37329);
    ASSERT_NE(TForfait::Chercher("Net"), nullptr);
    ASSERT_NE(TForfait::Chercher("Autre"), nullptr);
    EXPECT_EQ(TForfait::Chercher("Net")->Consomme, 180);
    EXPECT_EQ(TForfait::Chercher("Autre")->Consomme, 42);
    ASSERT_NE(TConnexion::Chercher("Modem"), nullptr);
    EXPECT_EQ(TConnexion::Chercher("Modem")->Compte, TForfait::Chercher("Autre"));
    ASSERT_EQ(NbFeries, 1);
    // A holiday given without a year is kept under the year 1900.
    EXPECT_EQ(DatesFeries[0], EncodeDate(1900, 12, 25));
}

TEST_F(BookingTest, FailedSaveLeavesTheBookingInMemoryAndTheJournalWritten) {
    TForfait* f = Compte("Net", 30, 60, 60);
    // Creates the file first, so that there is something to make read-only and to compare with
    // afterwards.
    EcrireConfig();
    const std::string avant = Config();
    ASSERT_EQ(chmod("tavelo.cfg", 0444), 0);

    try {
        f->AjouterConnexion(0, 95000, debut_, Moment(95.25));
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Impossible d'écrire dans ./tavelo.cfg");
    }

    EXPECT_EQ(f->Consomme, 180);
    // The booking counts the time, writes the journal line and saves, in that order: the exception
    // comes out of the last step, so the first two remain done.
    EXPECT_EQ(Journal(), "15/03/2002\t12:00:00\t00:03:00\t0.00\t\"Net\"\r\n");
    EXPECT_EQ(Config(), avant);
}

} // namespace
