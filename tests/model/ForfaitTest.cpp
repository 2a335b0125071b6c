// Accounts: the record, the list, billing periods and their closure, the
// totals over all plans and the euro conversion.
#include "core/Forfait.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "platform/IniFile.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Plan time, usage and carry-over are all counted in seconds.
constexpr int Heure = 3600;

// Accounts and entries link themselves into global lists when they are created, which is why the
// tests can use new and often keep no pointer.
class ForfaitTest : public ModelTest {
protected:
    // The names of the list, first to last.
    static std::vector<std::string> Noms() {
        std::vector<std::string> noms;
        for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
            noms.push_back(f->Nom);
        return noms;
    }

    // An account whose period started at the given date.
    static TForfait* Compte(const char* nom, TDateTime debut, int mois = 1) {
        TForfait* f = new TForfait(nom);
        // The constructor has put today's date here, so it is overwritten afterwards. The other
        // fields keep their start values: Duree is 0 and FReport is false until a test sets them.
        f->DatePeriode = debut;
        f->Mois = mois;
        return f;
    }

    // No test here writes this file itself, so its presence shows that the model saved its
    // configuration.
    bool ConfigExiste() const { return dir_.Exists("tavelo.cfg"); }
};

// ---- The record and the list ----

TEST_F(ForfaitTest, NewAccountHasTheStartValues) {
    TForfait* ancien = new TForfait("Ancien");
    clock_.Set(EncodeDate(2002, 3, 15) + EncodeTime(17, 45, 12, 0));
    TForfait* f = new TForfait("Wanadoo");

    EXPECT_EQ(PremierForfait, f);
    EXPECT_EQ(f->Suivant, ancien);
    EXPECT_EQ(ancien->Suivant, nullptr);
    EXPECT_EQ(f->Nom, "Wanadoo");
    EXPECT_STREQ(f->GetNom(), "Wanadoo");
    // Today at midnight, not the moment of creation.
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 15));
    EXPECT_EQ(f->Duree, 0);
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Report, 0);
    EXPECT_EQ(f->DelaiConnexion, 30);
    EXPECT_EQ(f->Cout, 0.0);
    EXPECT_EQ(f->Mois, 1);
    EXPECT_EQ(f->Prix0, 0.0);
    EXPECT_EQ(f->PrixPlein, 0.0);
    EXPECT_EQ(f->PrixReduit, 0.0);
    EXPECT_EQ(f->DebutPlein, 8);
    EXPECT_EQ(f->FinPlein, 19);
    EXPECT_GE(f->UniteForfait0, 0); // any defined value within the range
    EXPECT_EQ(f->UniteForfait, 1);
    EXPECT_EQ(f->Unite0, 0);
    EXPECT_EQ(f->UnitePlein, 0);
    EXPECT_EQ(f->UniteReduit, 0);
    EXPECT_FALSE(f->FReport);
}

TEST_F(ForfaitTest, ListRunsNewestFirstAndListerReplacesTheLines) {
    new TForfait("A");
    new TForfait("B");
    new TForfait("C");
    EXPECT_EQ(Noms(), (std::vector<std::string>{"C", "B", "A"}));

    TStringList liste;
    liste.Add("reste d'avant");
    TForfait::Lister(&liste);
    ASSERT_EQ(liste.Count(), 3);
    EXPECT_EQ(liste.Get(0), "C");
    EXPECT_EQ(liste.Get(1), "B");
    EXPECT_EQ(liste.Get(2), "A");

    // With no account left, Lister must still clear the three names from the call before.
    ResetModel();
    TForfait::Lister(&liste);
    EXPECT_EQ(liste.Count(), 0);
}

TEST_F(ForfaitTest, ChercherComparesExactly) {
    TForfait* a = new TForfait("Free");
    TForfait* b = new TForfait("Club Internet");
    EXPECT_EQ(TForfait::Chercher("Free"), a);
    EXPECT_EQ(TForfait::Chercher("Club Internet"), b);

    // Each of these is a near miss: other case, a blank added or removed, a letter less or more,
    // and the empty name. Any trimming, case folding or prefix match in Chercher would return an
    // account here.
    for (const char* nom :
         {"free", "FREE", " Free", "Free ", "Fre", "Freee", "club internet", "ClubInternet", ""}) {
        SCOPED_TRACE(nom);
        EXPECT_EQ(TForfait::Chercher(nom), nullptr);
    }

    // Two accounts of one name: the newer is found.
    TForfait* c = new TForfait("Free");
    EXPECT_EQ(TForfait::Chercher("Free"), c);
    delete c;
    // Deleting the newer account uncovers the older one of the same name, which was in the list
    // all along.
    EXPECT_EQ(TForfait::Chercher("Free"), a);
}

TEST_F(ForfaitTest, DeletionUnlinksTheAccountAndItsEntries) {
    TForfait* a = new TForfait("A");
    TForfait* b = new TForfait("B");
    TForfait* c = new TForfait("C");
    TConnexion* e1 = new TConnexion("Modem 1");
    TConnexion* e2 = new TConnexion("Modem 2");
    TConnexion* e3 = new TConnexion("Modem 3");
    e1->SetCompte(b);
    e2->SetCompte(a);
    e3->SetCompte(b);

    // Two entries point to B, with one of another account created between them, so the destructor
    // has to go through the whole entry list and clear each match instead of stopping at the
    // first. Otherwise an entry would keep a pointer to freed memory.
    delete b; // in the middle of the list
    EXPECT_EQ(Noms(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(c->Suivant, a);
    EXPECT_EQ(TForfait::Chercher("B"), nullptr);
    EXPECT_EQ(e1->GetCompte(), nullptr);
    EXPECT_EQ(e3->GetCompte(), nullptr);
    EXPECT_EQ(e2->GetCompte(), a);

    delete c; // the first
    EXPECT_EQ(PremierForfait, a);
    delete a; // the last one left
    EXPECT_EQ(PremierForfait, nullptr);
    EXPECT_EQ(e2->GetCompte(), nullptr);

    TForfait* rien = nullptr;
    delete rien;
    // Deleting accounts detaches the entries but does not delete them: the newest entry still
    // heads its list.
    EXPECT_EQ(PremiereConnexion, e3);
}

TEST_F(ForfaitTest, SetNomRenamesForLookup) {
    TForfait* f = new TForfait("Ancien nom");
    f->SetNom("Nouveau nom");
    EXPECT_STREQ(f->GetNom(), "Nouveau nom");
    EXPECT_EQ(TForfait::Chercher("Nouveau nom"), f);
    EXPECT_EQ(TForfait::Chercher("Ancien nom"), nullptr);
    // An empty name is stored and found like any other; Chercher has no special answer for it.
    f->SetNom("");
    EXPECT_STREQ(f->GetNom(), "");
    EXPECT_EQ(TForfait::Chercher(""), f);
}

// ---- Period ends ----

struct CasFin {
    // The start of a period, its length in months and the expected end date.
    int annee, mois, jour;
    int duree; // months
    int finAnnee, finMois, finJour;
};

// The end is the same day of the month, the given number of months later, but never after the
// 28th, whatever the length of the target month: 31 March plus one month is 28 April, not the
// 30th. A month past December moves into the next year: 30 November 2002 plus 2 gives month 13,
// that is January 2003, and the day is capped to 28.
TEST_F(ForfaitTest, FinPeriodeCapsTheDayAndWrapsTheMonth) {
    const std::vector<CasFin> cas = {
        {2002, 1, 31, 1, 2002, 2, 28},    {2002, 1, 30, 1, 2002, 2, 28},
        {2002, 1, 29, 1, 2002, 2, 28},    {2002, 1, 28, 1, 2002, 2, 28},
        {2002, 1, 27, 1, 2002, 2, 27},    {2002, 1, 1, 1, 2002, 2, 1},
        {2002, 3, 31, 1, 2002, 4, 28},    {2001, 11, 15, 3, 2002, 2, 15},
        {2001, 12, 10, 12, 2002, 12, 10}, {2001, 12, 31, 1, 2002, 1, 28},
        {2002, 11, 30, 2, 2003, 1, 28},   {2002, 12, 1, 12, 2003, 12, 1},
        {2002, 1, 15, 11, 2002, 12, 15},  {2002, 2, 15, 11, 2003, 1, 15},
        {2004, 2, 29, 12, 2005, 2, 28},   {2002, 6, 30, 6, 2002, 12, 28},
    };
    for (const CasFin& c : cas) {
        SCOPED_TRACE(testing::Message()
                     << c.jour << "/" << c.mois << "/" << c.annee << " + " << c.duree);
        TForfait* f = Compte("Compte", EncodeDate(c.annee, c.mois, c.jour), c.duree);
        EXPECT_EQ(f->FinPeriode(), EncodeDate(c.finAnnee, c.finMois, c.finJour));
        EXPECT_EQ(f->DatePeriode, EncodeDate(c.annee, c.mois, c.jour)); // unchanged
        delete f;
    }
}

// Each new period starts on the end date of the one before, so the cap lasts: a start on 31
// January becomes 28 February, then 28 March, and does not return to the 31st.
TEST_F(ForfaitTest, StartStaysOnThe28thOnceMovedThere) {
    SetNow(2002, 1, 31, 9);
    TForfait* f = new TForfait("Compte");
    EXPECT_EQ(f->FinPeriode(), EncodeDate(2002, 2, 28));

    SetNow(2002, 2, 28, 0, 0, 1);
    EXPECT_TRUE(f->NouvellePeriode(true));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 2, 28));
    EXPECT_EQ(f->FinPeriode(), EncodeDate(2002, 3, 28));

    // The period from 28 February ended on 28 March and the next ends on 28 April, so on 31 March
    // the start moves by one period only.
    SetNow(2002, 3, 31);
    EXPECT_TRUE(f->NouvellePeriode(true));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 28));
    EXPECT_EQ(f->FinPeriode(), EncodeDate(2002, 4, 28));
}

// ---- Closure of one account ----

TEST_F(ForfaitTest, NothingChangesBeforeTheEndDay) {
    // One second before the end day begins, which is the latest moment at which nothing may be
    // due.
    SetNow(2002, 4, 4, 23, 59, 59); // the period ends on 5 April
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 5));
    f->Duree = 20 * Heure;
    f->Consomme = 1000;
    f->Cout = 2.5;
    f->Report = 60;
    f->FReport = true;
    EXPECT_FALSE(f->NouvellePeriode(true));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 5));
    EXPECT_EQ(f->Consomme, 1000);
    EXPECT_EQ(f->Cout, 2.5);
    EXPECT_EQ(f->Report, 60);
    EXPECT_FALSE(dir_.Exists("Mensuel.txt"));
}

TEST_F(ForfaitTest, ClosesOnTheEndDayItself) {
    // The end date is the first day of the next period, so the closure is due from its midnight
    // on.
    SetNow(2002, 4, 5, 0, 0, 0);
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 5));
    f->Consomme = 1000;
    f->Cout = 2.5;
    EXPECT_TRUE(f->NouvellePeriode(true));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 4, 5));
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    // A line holds the date of the closure, the time used, the cost with two decimals and the
    // quoted name, separated by tabs and ended by CRLF. 1000 seconds are 16 minutes 40.
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "05/04/2002\t00:16:40\t2.50\t\"Compte\"\r\n");
}

TEST_F(ForfaitTest, SeveralPeriodsBackCloseOnceWithTodaysDate) {
    SetNow(2002, 4, 20, 15, 30);
    TForfait* f = Compte("Mon \"compte\"", EncodeDate(2002, 1, 5));
    f->Duree = 20 * Heure;
    f->Consomme = 12345;
    f->Cout = 12.3;
    f->FReport = true;

    EXPECT_TRUE(f->NouvellePeriode(true));
    // From 5 January the ends of 5 February, 5 March and 5 April have passed by 20 April, while 5
    // May has not, so the start moves three months in one call.
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 4, 5));
    EXPECT_EQ(f->FinPeriode(), EncodeDate(2002, 5, 5));
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    // Carried once from the last period, not once per period passed over.
    EXPECT_EQ(f->Report, 20 * Heure - 12345);
    // One line stands for all the periods passed, dated today and not on a period end. 12345
    // seconds are 3 h, 25 min and 45 s. Quotes inside the name are written as they are, without
    // escaping.
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "20/04/2002\t03:25:45\t12.30\t\"Mon \"compte\"\"\r\n");

    // The same day again: nothing more is due.
    EXPECT_FALSE(f->NouvellePeriode(true));
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "20/04/2002\t03:25:45\t12.30\t\"Mon \"compte\"\"\r\n");
}

TEST_F(ForfaitTest, MonthlyLinesAreAppended) {
    dir_.Write("Mensuel.txt", "ligne d'avant\r\n");
    SetNow(2002, 5, 1);
    TForfait* a = Compte("A", EncodeDate(2002, 4, 1));
    a->Consomme = 59;
    a->Cout = 0.004;
    // A two-month period from 1 March ends on 1 May, the same day as the one-month period of A.
    TForfait* b = Compte("B", EncodeDate(2002, 3, 1), 2);
    b->Consomme = 360000;
    b->Cout = 1234.5;
    EXPECT_TRUE(b->NouvellePeriode(true));
    EXPECT_TRUE(a->NouvellePeriode(true));
    // The lines follow the order of the calls, B before A. 360000 seconds are 100 hours, so the
    // hour field grows beyond two digits instead of wrapping at a day, and a cost of 0.004 is
    // written as 0.00.
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "ligne d'avant\r\n"
                                        "01/05/2002\t100:00:00\t1234.50\t\"B\"\r\n"
                                        "01/05/2002\t00:00:59\t0.00\t\"A\"\r\n");
}

TEST_F(ForfaitTest, WithoutClosureOnlyTheStartMoves) {
    SetNow(2002, 4, 20);
    TForfait* f = Compte("Compte", EncodeDate(2002, 1, 5));
    f->Duree = 20 * Heure;
    f->Consomme = 1000;
    f->Cout = 2.5;
    f->Report = 600;
    f->FReport = true;
    // Without closure the counters and the old carry-over stay as they are, even with FReport set,
    // and no monthly line is written.
    EXPECT_TRUE(f->NouvellePeriode(false));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 4, 5));
    EXPECT_EQ(f->Consomme, 1000);
    EXPECT_EQ(f->Cout, 2.5);
    EXPECT_EQ(f->Report, 600);
    EXPECT_FALSE(dir_.Exists("Mensuel.txt"));

    // A moved period is not closed afterwards.
    EXPECT_FALSE(f->NouvellePeriode(true));
    EXPECT_EQ(f->Consomme, 1000);
}

TEST_F(ForfaitTest, JournalOffWritesNoMonthlyLine) {
    // The switch governs the monthly file alone; the account is still closed and its counters are
    // cleared.
    JournalMensuel = false;
    SetNow(2002, 4, 20);
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 5));
    f->Consomme = 1000;
    f->Cout = 2.5;
    EXPECT_TRUE(f->NouvellePeriode(true));
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    EXPECT_FALSE(dir_.Exists("Mensuel.txt"));
}

TEST_F(ForfaitTest, UnwritableJournalDoesNotStopTheClosure) {
    // A directory under the file's name makes opening it for writing fail, whatever rights the
    // user running the tests has.
    std::filesystem::create_directory(dir_.Path() / "Mensuel.txt");
    SetNow(2002, 4, 20);
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 5));
    f->Duree = 10 * Heure;
    f->Consomme = 1000;
    f->Cout = 2.5;
    f->FReport = true;
    EXPECT_TRUE(f->NouvellePeriode(true));
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 4, 5));
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    EXPECT_EQ(f->Report, 10 * Heure - 1000);
    // The failed write leaves no message on the console, and the carry-over above is still worked
    // out: 36000 - 1000 = 35000 seconds.
    EXPECT_EQ(ConsoleText(), "");
}

// The account before its closure, with times in seconds, and in attendu the carry-over expected
// after it.
struct CasReport {
    bool freport;
    int duree, report, consomme;
    int attendu;
};

TEST_F(ForfaitTest, CarryOverIsThePlanTimeLeft) {
    // The new carry-over is Duree minus Consomme, not below zero, and zero when FReport is off.
    // The old one is dropped, not added: with 20 hours of plan, 5 carried and 12 used, 8 are left,
    // not 13. With 22 hours used the result is 0, although 25 were available. An account without
    // plan time loses its carry-over in the same way.
    const std::vector<CasReport> cas = {
        {true, 20 * Heure, 5 * Heure, 12 * Heure, 8 * Heure},
        {true, 20 * Heure, 5 * Heure, 22 * Heure, 0},
        {true, 20 * Heure, 5 * Heure, 20 * Heure, 0},
        {true, 20 * Heure, 0, 20 * Heure - 1, 1},
        {true, 20 * Heure, 0, 0, 20 * Heure},
        {false, 20 * Heure, 5 * Heure, 12 * Heure, 0},
        {false, 20 * Heure, 0, 0, 0},
        {true, 0, 5 * Heure, 0, 0},
    };
    SetNow(2002, 4, 20);
    for (const CasReport& c : cas) {
        SCOPED_TRACE(testing::Message() << "FReport " << c.freport << " Duree " << c.duree
                                        << " Report " << c.report << " Consomme " << c.consomme);
        // This period ends on 20 April, the day the clock is set to, so each case is due for
        // exactly one closure.
        TForfait* f = Compte("Compte", EncodeDate(2002, 3, 20));
        f->FReport = c.freport;
        f->Duree = c.duree;
        f->Report = c.report;
        f->Consomme = c.consomme;
        EXPECT_TRUE(f->NouvellePeriode(true));
        EXPECT_EQ(f->Report, c.attendu);
        EXPECT_EQ(f->Consomme, 0);
        delete f;
    }
}

// ---- Closure of every account ----

TEST_F(ForfaitTest, VerifierPeriodesChecksEveryAccountAndSaves) {
    SetNow(2002, 4, 20);
    TForfait* premier = Compte("Premier", EncodeDate(2002, 3, 1));
    // This period runs to 10 May and is not due. It stands between two that are, so the loop must
    // neither stop at it nor clear it.
    TForfait* milieu = Compte("Milieu", EncodeDate(2002, 4, 10));
    // Two periods have passed here, 10 February to 10 March and on to 10 April; the start lands on
    // the last of these dates.
    TForfait* dernier = Compte("Dernier", EncodeDate(2002, 2, 10));
    premier->Consomme = 100;
    milieu->Consomme = 200;
    dernier->Consomme = 300;

    TForfait::VerifierPeriodes(true);
    EXPECT_EQ(premier->DatePeriode, EncodeDate(2002, 4, 1));
    EXPECT_EQ(premier->Consomme, 0);
    EXPECT_EQ(milieu->DatePeriode, EncodeDate(2002, 4, 10));
    EXPECT_EQ(milieu->Consomme, 200);
    EXPECT_EQ(dernier->DatePeriode, EncodeDate(2002, 4, 10));
    EXPECT_EQ(dernier->Consomme, 0);
    // The newest first, as the list runs.
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "20/04/2002\t00:05:00\t0.00\t\"Dernier\"\r\n"
                                        "20/04/2002\t00:01:40\t0.00\t\"Premier\"\r\n");

    ASSERT_TRUE(ConfigExiste());
    // The values are read back from the file, so the save must come after the closures. The
    // defaults differ from the expected values, which makes a missing key fail too. Milieu is
    // written as well, although nothing changed in it.
    TIniFile ini(FichierConfig);
    EXPECT_EQ(ini.ReadDate("Compte Premier", "DatePeriode", 0), EncodeDate(2002, 4, 1));
    EXPECT_EQ(ini.ReadInteger("Compte Premier", "Consomme", -1), 0);
    EXPECT_EQ(ini.ReadDate("Compte Dernier", "DatePeriode", 0), EncodeDate(2002, 4, 10));
    EXPECT_EQ(ini.ReadInteger("Compte Milieu", "Consomme", -1), 200);
}

TEST_F(ForfaitTest, VerifierPeriodesWithoutClosureStillSaves) {
    SetNow(2002, 4, 20);
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 1));
    // This period ends on 1 May and stays as it is; the move of the other account alone is enough
    // to cause the save.
    TForfait* g = Compte("Autre", EncodeDate(2002, 4, 1));
    f->Consomme = 100;
    f->Cout = 1.5;
    g->Consomme = 50;

    TForfait::VerifierPeriodes(false);
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 4, 1));
    EXPECT_EQ(f->Consomme, 100);
    EXPECT_EQ(f->Cout, 1.5);
    EXPECT_EQ(g->DatePeriode, EncodeDate(2002, 4, 1));
    EXPECT_EQ(g->Consomme, 50);
    EXPECT_FALSE(dir_.Exists("Mensuel.txt"));

    ASSERT_TRUE(ConfigExiste());
    TIniFile ini(FichierConfig);
    EXPECT_EQ(ini.ReadDate("Compte Compte", "DatePeriode", 0), EncodeDate(2002, 4, 1));
    EXPECT_EQ(ini.ReadInteger("Compte Compte", "Consomme", -1), 100);
}

TEST_F(ForfaitTest, VerifierPeriodesSavesNothingWhenNoStartMoved) {
    SetNow(2002, 4, 20);
    Compte("A", EncodeDate(2002, 4, 1));
    // The period ends on 21 April, one day after the clock, so this account comes as near to a
    // closure as it can without being due.
    Compte("B", EncodeDate(2002, 3, 21));
    for (bool cloture : {true, false}) {
        SCOPED_TRACE(cloture);
        TForfait::VerifierPeriodes(cloture);
        EXPECT_FALSE(ConfigExiste());
        EXPECT_FALSE(dir_.Exists("Mensuel.txt"));
    }
    ResetModel();
    TForfait::VerifierPeriodes(true); // an empty list
    EXPECT_FALSE(ConfigExiste());
}

// ---- Totals ----

TEST_F(ForfaitTest, TotauxOfAnEmptyListAreZero) {
    // Starting from -1 shows that Totaux writes each result even when there is no account to add.
    int consomme = -1, forfaits = -1, moyenne = -1;
    double cout = -1;
    TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
    EXPECT_EQ(consomme, 0);
    EXPECT_EQ(forfaits, 0);
    EXPECT_EQ(moyenne, 0);
    EXPECT_EQ(cout, 0.0);
}

TEST_F(ForfaitTest, AccountsWithoutPlanAddPlanTimeAndCostOnly) {
    TForfait* f = Compte("Sans forfait", EncodeDate(2002, 3, 1));
    // With Duree at zero the usage of an account is left out of the total, so neither 5000 nor 700
    // appears below. Its carry-over of 3600 still counts as plan time but adds nothing to the
    // allowance, and the costs add up to 1.25 + 0.5 = 1.75.
    f->Duree = 0;
    f->Report = 3600;
    f->Consomme = 5000;
    f->Cout = 1.25;
    TForfait* g = Compte("Rien", EncodeDate(2002, 3, 1));
    g->Consomme = 700;
    g->Cout = 0.5;
    int consomme, forfaits, moyenne;
    double cout;
    TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
    EXPECT_EQ(consomme, 0);
    EXPECT_EQ(forfaits, 3600);
    EXPECT_EQ(moyenne, 0);
    EXPECT_NEAR(cout, 1.75, 1e-9);
}

TEST_F(ForfaitTest, AllowanceIsTruncatedAfterEachAccount) {
    // 1 April 2002, first day of two 30-day periods: the shares are one
    // thirtieth of 3021 and of 6018 seconds, 100.7 and 200.6.
    SetNow(2002, 4, 1, 10);
    TForfait* a = Compte("A", EncodeDate(2002, 4, 1));
    a->Duree = 3000;
    a->Report = 21; // the carry-over accrues too
    a->Consomme = 40;
    a->Cout = 0.25;
    TForfait* b = Compte("B", EncodeDate(2002, 4, 1));
    b->Duree = 6018;
    b->Consomme = 2;
    b->Cout = 1.5;
    int consomme, forfaits, moyenne;
    double cout;
    TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
    EXPECT_EQ(consomme, 42);
    EXPECT_EQ(forfaits, 9039);
    // The running sum is cut to whole seconds after each account: 100.7 becomes 100, and 100 +
    // 200.6 becomes 300. Adding first and cutting once would give 301.
    EXPECT_EQ(moyenne, 300);
    EXPECT_NEAR(cout, 1.75, 1e-9);
}

// A day of the month and the allowance in seconds expected by then.
struct CasMoyenne {
    int jour; // of April 2002
    int attendu;
};

// The current day counts in full: from 1 April to 1 May there are 30 days, so 72000 seconds give
// 2400 on the first day, 36000 on the 15th and the whole plan on the 30th.
TEST_F(ForfaitTest, AllowanceAccruesOverThePeriodDays) {
    const std::vector<CasMoyenne> cas = {
        {1, 40 * 60}, // one thirtieth of 20 hours
        {2, 80 * 60},
        {15, 10 * Heure},
        {30, 20 * Heure}, // the last day: the whole plan
    };
    TForfait* f = Compte("Compte", EncodeDate(2002, 4, 1));
    f->Duree = 20 * Heure;
    for (const CasMoyenne& c : cas) {
        SCOPED_TRACE(c.jour);
        // The last second of the day gives the same share as its number alone would, so the time
        // of day must not add a fraction.
        SetNow(2002, 4, c.jour, 23, 59, 59);
        int consomme, forfaits, moyenne;
        double cout;
        TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
        EXPECT_EQ(moyenne, c.attendu);
        EXPECT_EQ(forfaits, 20 * Heure);
    }
}

TEST_F(ForfaitTest, AllowanceFollowsTheLengthOfEachPeriod) {
    // 15 March 2002: day 15 of a 31-day period and day 43 of an 89-day one.
    TForfait* a = Compte("Mars", EncodeDate(2002, 3, 1));
    a->Duree = 31 * 1000;
    TForfait* b = Compte("Trimestre", EncodeDate(2002, 2, 1), 3);
    b->Duree = 88 * 1000;
    b->Report = 1000;
    int consomme, forfaits, moyenne;
    double cout;
    TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
    // Each plan is chosen to give 1000 seconds a day. The second runs from 1 February to 1 May, 28
    // + 31 + 30 = 89 days, and its 88000 seconds of plan and 1000 of carry-over make 89000. By 15
    // March 28 + 15 = 43 of those days have begun.
    EXPECT_EQ(moyenne, 15 * 1000 + 43 * 1000);
    EXPECT_EQ(forfaits, 120 * 1000);
}

// ---- Euro conversion ----

struct CasEuro {
    // The rounding step in euros, the amount in francs and the expected amount in euros.
    double pas, montant, attendu;
};

// The amount is divided by 6.55957 and rounded to the nearest multiple of the step: 70 francs are
// 10.671 euros, so 10.7 with a step of 0.1. 9.84 francs are just over 1.5 euros and go up to 2
// with a step of 1. A negative amount gives the mirrored result.
TEST(ArrondiEuroTest, RoundsToTheStep) {
    const std::vector<CasEuro> cas = {
        {0.1, 70, 10.7}, {0.1, 14, 2.1},     {0.001, 100, 15.245},
        {0.1, 0, 0},     {0.01, 6.55957, 1}, {1, 9.83, 1}, // 1.4986 rounds down
        {1, 9.84, 2},    {0.1, -70, -10.7},  {0.001, 6559.57, 1000},
    };
    for (const CasEuro& c : cas) {
        SCOPED_TRACE(testing::Message() << c.montant << " step " << c.pas);
        // Multiples of 0.1 or 0.001 have no exact value as a double, so the results are compared
        // with a tolerance.
        EXPECT_NEAR(ArrondiEuro(c.pas, c.montant), c.attendu, 1e-9);
    }
}

TEST_F(ForfaitTest, ConvertirEuroConvertsTheAmountsOnly) {
    TForfait* f = Compte("Compte", EncodeDate(2002, 3, 1), 2);
    f->Cout = 100;
    f->Prix0 = 70;
    f->PrixPlein = 14;
    f->PrixReduit = 7;
    f->Duree = 72000;
    f->Consomme = 1234;
    f->Report = 56;
    f->DelaiConnexion = 30;
    f->Unite0 = 60;
    f->UnitePlein = 180;
    f->UniteReduit = 120;
    f->ConvertirEuro();
    // The cost is rounded to 0.001 and the three prices to 0.1: 100 francs give 15.245, while 7
    // francs are 1.067 euros and become 1.1. Durations, delays and billing units are not money and
    // keep their values.
    EXPECT_NEAR(f->Cout, 15.245, 1e-9);
    EXPECT_NEAR(f->Prix0, 10.7, 1e-9);
    EXPECT_NEAR(f->PrixPlein, 2.1, 1e-9);
    EXPECT_NEAR(f->PrixReduit, 1.1, 1e-9);
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 1));
    EXPECT_EQ(f->Mois, 2);
    EXPECT_EQ(f->Duree, 72000);
    EXPECT_EQ(f->Consomme, 1234);
    EXPECT_EQ(f->Report, 56);
    EXPECT_EQ(f->DelaiConnexion, 30);
    EXPECT_EQ(f->Unite0, 60);
    EXPECT_EQ(f->UnitePlein, 180);
    EXPECT_EQ(f->UniteReduit, 120);
}

TEST_F(ForfaitTest, ConvertirTousEuroConvertsEveryAccountEachTime) {
    TForfait* a = Compte("A", EncodeDate(2002, 3, 1));
    a->Cout = 100;
    a->PrixPlein = 70;
    TForfait* b = Compte("B", EncodeDate(2002, 3, 1));
    b->Cout = 6559.57;
    b->Prix0 = 14;
    b->PrixReduit = 700;

    TForfait::ConvertirTousEuro();
    EXPECT_EQ(ConsoleText(), "Rapport:\n---------------------------------------------\n");
    EXPECT_NEAR(a->Cout, 15.245, 1e-9);
    EXPECT_NEAR(a->PrixPlein, 10.7, 1e-9);
    EXPECT_NEAR(b->Cout, 1000, 1e-9);
    EXPECT_NEAR(b->Prix0, 2.1, 1e-9);
    EXPECT_NEAR(b->PrixReduit, 106.7, 1e-9);
    ASSERT_TRUE(ConfigExiste());
    {
        // The block ends this reader before the second conversion saves, and a new one is opened
        // afterwards to see the new content.
        TIniFile ini(FichierConfig);
        EXPECT_NEAR(ini.ReadFloat("Compte B", "Cout", 0), 1000, 1e-9);
        EXPECT_NEAR(ini.ReadFloat("Compte A", "PrixPlein", 0), 10.7, 1e-9);
    }

    // Nothing marks an account as converted.
    TForfait::ConvertirTousEuro();
    EXPECT_NEAR(a->Cout, 2.324, 1e-9);    // 15.245 / 6.55957
    EXPECT_NEAR(a->PrixPlein, 1.6, 1e-9); // 10.7 / 6.55957
    // The second pass divides the rounded euros again as if they were francs: 1000 / 6.55957 is
    // 152.449, and 106.7 gives 16.266, rounded to 16.3. A caller must therefore see to it that the
    // conversion runs once.
    EXPECT_NEAR(b->Cout, 152.449, 1e-9);
    EXPECT_NEAR(b->Prix0, 0.3, 1e-9);
    EXPECT_NEAR(b->PrixReduit, 16.3, 1e-9);
    // The console text accumulates over the test, so the heading appears once for each call.
    EXPECT_EQ(ConsoleText(), "Rapport:\n---------------------------------------------\n"
                             "Rapport:\n---------------------------------------------\n");
    TIniFile ini(FichierConfig);
    EXPECT_NEAR(ini.ReadFloat("Compte B", "Cout", 0), 152.449, 1e-9);
    EXPECT_NEAR(ini.ReadFloat("Compte A", "Cout", 0), 2.324, 1e-9);
}

TEST_F(ForfaitTest, ConvertirTousEuroOnAnEmptyListStillSaves) {
    TForfait::ConvertirTousEuro();
    EXPECT_EQ(ConsoleText(), "Rapport:\n---------------------------------------------\n");
    // Unlike VerifierPeriodes, which saves only when a start has moved, the conversion writes the
    // configuration even with no account to convert.
    EXPECT_TRUE(ConfigExiste());
}

} // namespace
