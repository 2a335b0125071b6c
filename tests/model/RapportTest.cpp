// The accounts report on the trace console: its exact text, the widths of
// its figures, and the entries of each account.
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int Heure = 3600;
const std::string kTirets = "---------------------------------------------\n";

class RapportTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Day 10 of a 30-day period (April 2002): the allowance to date is
        // exactly a third of each plan.
        SetNow(2002, 4, 10, 15, 20, 0);
    }

    // The new account joins the list that the report walks, so a test may drop the returned
    // pointer and still see it printed. The newest account comes first in the report. Times are in
    // seconds; report is the carry-over, which adds to the plan time.
    static TForfait* Compte(const char* nom, int duree, int consomme, double cout, int report = 0) {
        TForfait* f = new TForfait(nom);
        f->DatePeriode = EncodeDate(2002, 4, 1);
        f->Mois = 1;
        f->Duree = duree;
        f->Consomme = consomme;
        f->Cout = cout;
        f->Report = report;
        return f;
    }

    // Entries are listed newest first as well. With a null account the entry exists in the model
    // but shows on no account's line.
    static void Entree(const char* nom, TForfait* compte) {
        (new TConnexion(nom))->SetCompte(compte);
    }

    // lignes must bring its own line feeds, one per account. total and moyenne come without one,
    // since the text after them supplies it.
    static std::string Rapport(const std::string& lignes, const std::string& total,
                               const std::string& moyenne) {
        return "Rapport:\n" + kTirets + lignes + kTirets + total + " au total\n" + moyenne +
               " de moyenne autorisée\n";
    }

    // Clears the console first, so that the result holds a single report even when a test prints
    // several.
    std::string Imprimer() {
        memo_.Clear();
        TForfait::RapportGeneral();
        return ConsoleText();
    }
};

TEST_F(RapportTest, TwoAccountsOneBilledThroughTwoEntries) {
    TForfait* bureau = Compte("Bureau", 0, 0, 0);
    TForfait* maison = Compte("Maison", 20 * Heure, 5 * Heure + 30 * 60, 12.5);
    Entree("Modem1", maison);
    Entree("Sans compte", nullptr);
    Entree("Modem2", maison);

    // Maison was created last and is printed first, and its entries run from Modem2 back to
    // Modem1. "Sans compte" appears nowhere. The average is the allowance on day 10 of 30: 20
    // hours / 3 = 06:40:00.
    EXPECT_EQ(Imprimer(), "Rapport:\n"
                          "---------------------------------------------\n"
                          "05:30:00 /  20 heures (coût 12.50) sur Maison (Modem2,Modem1)\n"
                          "00:00:00 /   0 heures (coût  0.00) sur Bureau ()\n"
                          "---------------------------------------------\n"
                          "05:30:00 /  20 heures (coût 12.50) au total\n"
                          "05:30:00 / 06:40:00 de moyenne autorisée\n");

    // The report changes nothing and saves nothing.
    EXPECT_EQ(maison->Consomme, 5 * Heure + 30 * 60);
    EXPECT_EQ(maison->Cout, 12.5);
    EXPECT_EQ(maison->DatePeriode, EncodeDate(2002, 4, 1));
    EXPECT_EQ(bureau->Consomme, 0);
    EXPECT_FALSE(dir_.Exists("tavelo.cfg"));
    EXPECT_EQ(Imprimer(), Imprimer());
}

// With no account the frame and both closing lines are still printed, with zero figures. The entry
// without account adds no line.
TEST_F(RapportTest, NoAccounts) {
    Entree("Modem", nullptr);
    EXPECT_EQ(Imprimer(), Rapport("", "00:00:00 /   0 heures (coût  0.00)", "00:00:00 / 00:00:00"));
}

TEST_F(RapportTest, RapportPrintsOneLine) {
    // 61 seconds give 00:01:01, and a cost of 0.004 rounds down to 0.00.
    TForfait* f = Compte("Seul", 2 * Heure, 61, 0.004);
    Entree("A", f);
    f->Rapport();
    EXPECT_EQ(ConsoleText(), "00:01:01 /   2 heures (coût  0.00) sur Seul (A)\n");
}

// One account and the three pieces of text it must produce. ligne ends with a line feed, total and
// moyenne do not, as Rapport expects.
struct CasCompte {
    const char* titre;
    const char* nom;
    int duree;
    int report;
    int consomme;
    double cout;
    std::vector<const char*> entrees; // in the order of creation
    std::string ligne;
    std::string total;
    std::string moyenne;
};

TEST_F(RapportTest, OneAccount) {
    // Hours of plan time are truncated and include the carry-over: (72000 + 5400) / 3600 = 21.5
    // prints as 21, while the average keeps the seconds, 77400 / 3 = 25800 s = 07:10:00. Without
    // plan time the used 01:02:03 stays out of the total, but the cost of 4.50 is counted there.
    // Names holding percent signs must come out unchanged.
    const std::vector<CasCompte> cas = {
        {"no entry",
         "Bureau",
         10 * Heure,
         0,
         0,
         0,
         {},
         "00:00:00 /  10 heures (coût  0.00) sur Bureau ()\n",
         "00:00:00 /  10 heures (coût  0.00)",
         "00:00:00 / 03:20:00"},
        {"100 hours",
         "Gros",
         100 * Heure,
         0,
         3723,
         7,
         {"Modem"},
         "01:02:03 / 100 heures (coût  7.00) sur Gros (Modem)\n",
         "01:02:03 / 100 heures (coût  7.00)",
         "01:02:03 / 33:20:00"},
        {"1000 hours",
         "Enorme",
         1000 * Heure,
         0,
         400 * Heure,
         1234.5,
         {"Modem"},
         "400:00:00 / 1000 heures (coût 1234.50) sur Enorme (Modem)\n",
         "400:00:00 / 1000 heures (coût 1234.50)",
         "400:00:00 / 333:20:00"},
        {"no plan time: used time on the line only",
         "Libre",
         0,
         0,
         3723,
         4.5,
         {"Modem"},
         "01:02:03 /   0 heures (coût  4.50) sur Libre (Modem)\n",
         "00:00:00 /   0 heures (coût  4.50)",
         "00:00:00 / 00:00:00"},
        {"carry-over counts in the hours",
         "Report",
         20 * Heure,
         5400,
         60,
         0,
         {},
         "00:01:00 /  21 heures (coût  0.00) sur Report ()\n",
         "00:01:00 /  21 heures (coût  0.00)",
         "00:01:00 / 07:10:00"},
        {"hours truncated",
         "Court",
         Heure - 1,
         0,
         0,
         0.005,
         {},
         "00:00:00 /   0 heures (coût  0.01) sur Court ()\n",
         "00:00:00 /   0 heures (coût  0.01)",
         "00:00:00 / 00:19:59"},
        {"cost rounded to two decimals",
         "Cher",
         3 * Heure,
         0,
         0,
         123.456,
         {},
         "00:00:00 /   3 heures (coût 123.46) sur Cher ()\n",
         "00:00:00 /   3 heures (coût 123.46)",
         "00:00:00 / 01:00:00"},
        {"percent and comma in the names",
         "100%s, net %d",
         Heure,
         0,
         0,
         0,
         {"a,b", "%s%n%d", "50%"},
         "00:00:00 /   1 heures (coût  0.00) sur 100%s, net %d (50%,%s%n%d,a,b)\n",
         "00:00:00 /   1 heures (coût  0.00)",
         "00:00:00 / 00:20:00"},
        {"empty name",
         "",
         Heure,
         0,
         0,
         0,
         {""},
         "00:00:00 /   1 heures (coût  0.00) sur  ()\n",
         "00:00:00 /   1 heures (coût  0.00)",
         "00:00:00 / 00:20:00"},
    };
    for (const CasCompte& c : cas) {
        SCOPED_TRACE(c.titre);
        ResetModel();
        TForfait* f = Compte(c.nom, c.duree, c.consomme, c.cout, c.report);
        // Created after the account under test, so its line is printed before c.ligne. Its zero
        // plan, time and cost leave the expected totals untouched.
        Entree("Ailleurs", Compte("Autre", 0, 0, 0)); // another account's entry
        for (const char* e : c.entrees)
            Entree(e, f);
        const std::string autre = "00:00:00 /   0 heures (coût  0.00) sur Autre (Ailleurs)\n";
        EXPECT_EQ(Imprimer(), Rapport(autre + c.ligne, c.total, c.moyenne));
    }
}

// A has no plan time, so its 7200 s are left out and the used total is 90:00:01, yet its cost
// counts: 1.25 + 10 + 0.50 = 11.75. The hours are 130 for B with its carry-over plus 1000 for C,
// and a third of 1130 hours is 376:40:00.
TEST_F(RapportTest, TotalsAddUpEveryAccount) {
    Compte("A", 0, 7200, 1.25);
    Compte("B", 100 * Heure, 90 * Heure, 10, 30 * Heure);
    Compte("C", 1000 * Heure, 1, 0.5);
    EXPECT_EQ(Imprimer(), Rapport("00:00:01 / 1000 heures (coût  0.50) sur C ()\n"
                                  "90:00:00 / 130 heures (coût 10.00) sur B ()\n"
                                  "02:00:00 /   0 heures (coût  1.25) sur A ()\n",
                                  "90:00:01 / 1130 heures (coût 11.75)", "90:00:01 / 376:40:00"));
}

TEST_F(RapportTest, ManyEntriesMakeALineLongerThanOneConsoleCall) {
    TForfait* f = Compte("Maison", 20 * Heure, 0, 0);
    std::string noms;
    for (int i = 0; i < 300; ++i) {
        const std::string nom = "Entree" + std::to_string(1000 + i);
        Entree(nom.c_str(), f);
        noms = i == 0 ? nom : nom + "," + noms; // newest first
    }
    const std::string ligne = "00:00:00 /  20 heures (coût  0.00) sur Maison (" + noms + ")";
    // The test proves something only if the line exceeds what one console call takes, so this is
    // checked before the report is compared.
    ASSERT_GT(ligne.size(), static_cast<size_t>(TConsole::TailleTexte));

    EXPECT_EQ(Imprimer(),
              Rapport(ligne + "\n", "00:00:00 /  20 heures (coût  0.00)", "00:00:00 / 06:40:00"));
    // Heading, dashes, account, dashes, total and average: the long line must still count as one,
    // however many pieces it was sent in.
    EXPECT_EQ(memo_.Count(), 6);
}

} // namespace
