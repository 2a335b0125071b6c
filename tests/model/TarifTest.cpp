// The cost engine: pricing of an interval against an account's plan and
// tariffs, and the tariff's name at a moment.
#include "core/Forfait.h"
#include "core/Jour.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These four are the expected texts, kept apart from NomsTarifs so that a change there makes a
// test fail. They stand in the order of that array, which TheNameIsOneOfTheFourTexts checks index
// by index.
const char* const Gratuit = "Tarif gratuit";
const char* const Unique = "Tarif unique";
const char* const Reduit = "Tarif réduit";
const char* const Plein = "Plein tarif";

// The tariff fields of an account; prices in hundredths.
struct Reglage {
    // With these four at 0 there is no plan, so a case built from {} is billed from its first
    // second. Most expected costs rest on the defaults of this struct: changing one means working
    // out the tables again.
    int duree = 0, report = 0, consomme = 0, delai = 0;
    double prix0 = 0;
    int unite0 = 0;
    double plein = 14;
    // At 14 per 60 s an hour of full tariff comes to 8.40, and at 7 per 60 s an hour of reduced
    // tariff comes to 4.20.
    int unitePlein = 60;
    double reduit = 7;
    int uniteReduit = 60;
    int debutPlein = 8, finPlein = 19;
};

// A moment in March 2002: the 15th is a Friday, the 16th and 17th the
// weekend, the 18th a Monday.
TDateTime Mars(int jour, int h, int m = 0, int s = 0, int ms = 0) {
    // The date gives whole days and the time a fraction of a day, so the sum is a moment. An
    // interval that ends at midnight takes hour 0 of the next day, as in Mars(15, 0) to Mars(16,
    // 0).
    return EncodeDate(2002, 3, jour) + EncodeTime(h, m, s, ms);
}

class TarifTest : public ModelTest {
protected:
    // Copies the settings one by one into a new TForfait. A field added to Reglage has no effect
    // on any case until it is copied here too.
    static TForfait* Compte(const Reglage& r) {
        TForfait* f = new TForfait("Compte");
        f->Duree = r.duree;
        f->Report = r.report;
        f->Consomme = r.consomme;
        f->DelaiConnexion = r.delai;
        f->Prix0 = r.prix0;
        f->Unite0 = r.unite0;
        f->PrixPlein = r.plein;
        f->UnitePlein = r.unitePlein;
        f->PrixReduit = r.reduit;
        f->UniteReduit = r.uniteReduit;
        f->DebutPlein = r.debutPlein;
        f->FinPlein = r.finPlein;
        return f;
    }

    // The list is not tied to an account: tests call this after Compte and expect the same
    // TForfait to follow it. Each call is expected to replace the previous list, so a test can go
    // from one set of holidays to the next.
    static void Feries(const std::vector<std::string>& dates) {
        TStringList lignes;
        for (const std::string& d : dates)
            lignes.Add(d);
        FeriesDepuisLignes(&lignes);
    }
};

struct CasCout {
    const char* titre;
    Reglage reglage;
    TDateTime debut, fin;
    // In whole units, while the prices in Reglage are hundredths: one full unit of 14 gives 0.14
    // here.
    double cout;
    // The name expected for the end of the interval, not its start. From 07:59:50 to 08:00:30 a
    // single reduced unit is charged, yet the name is the full tariff's.
    const char* nom;
};

// The plan of the examples with a plan: one hour, dialling 30 s, a first
// unit of 10.7 for 60 s and one price of 2.1 per 60 s.
Reglage PlanUnique(int consomme) {
    // The plan has 3600 - consomme seconds left. With 3500 used, 100 s remain, and dialling takes
    // 30 of them, so 70 s of connection are covered. With 3600 used nothing remains and the first
    // unit is charged: 40 s plus 30 s of dialling make 70 s, that is 10.7 for the first 60 s and
    // 2.1 for the other 10, or 0.128.
    Reglage r;
    r.duree = 3600;
    r.consomme = consomme;
    r.delai = 30;
    r.prix0 = 10.7;
    r.unite0 = 60;
    // Equal prices are what makes the expected name the single tariff's, at whatever hour or day.
    r.plein = r.reduit = 2.1;
    return r;
}

// The same with two tariffs, so that the name tells where it was taken.
Reglage PlanDeuxTarifs(int consomme) {
    Reglage r = PlanUnique(consomme);
    // Different prices make the name depend on the hour, which shows when the plan is used up to
    // the second: 69 s of connection give the free name, 70 s the name at the end, still at no
    // cost, and 71 s one full unit.
    r.plein = 14;
    r.reduit = 7;
    return r;
}

// Takes the settings by value, so each row changes its own copy. The function pointer accepts only
// lambdas without captures.
Reglage Avec(Reglage r, void (*changer)(Reglage&)) {
    changer(r);
    return r;
}

// A unit keeps the tariff in force at its start, even past a change of tariff. From 18:58:30 to
// 19:01:10, two full units run to 19:00:30 and one reduced unit covers the last 40 s: 14 + 14 + 7
// = 35, or 0.35. When the plan runs out on the way, no first unit is charged: 200 s plus 30 of
// dialling, less the 100 left, make 130 s, or three units of 2.1. Dialling moves the billed start
// back: 08:00:10 becomes 07:59:40, so the first unit is a reduced one.
const std::vector<CasCout> kCasCout = {
    // Segments and units.
    {"unit over 19:00 charged at the full price",
     {},
     Mars(15, 18, 58, 30),
     Mars(15, 19, 1, 10),
     0.35,
     Reduit},
    {"full then reduced", {}, Mars(15, 18), Mars(15, 20), 12.60, Reduit},
    {"morning unit over 08:00 stays reduced",
     {},
     Mars(15, 7, 59, 50),
     Mars(15, 8, 0, 30),
     0.07,
     Plein},
    {"long full unit over 19:00", Avec({}, [](Reglage& r) { r.unitePlein = 300; }),
     Mars(15, 18, 58), Mars(15, 19, 10), 0.63, Reduit},
    {"less than a second counts as one", {}, Mars(15, 10), Mars(15, 10, 0, 0, 400), 0.14, Plein},
    {"less than a second before 19:00 counts as one",
     Avec({}, [](Reglage& r) { r.unitePlein = r.uniteReduit = 1; }), Mars(15, 18, 59, 59, 500),
     Mars(15, 19, 0, 30), 2.24, Reduit},
    {"reduced unit length 0 is free", Avec({}, [](Reglage& r) { r.uniteReduit = 0; }),
     Mars(15, 18, 59), Mars(15, 19, 30), 0.14, Reduit},
    {"full unit length 0 is free", Avec({}, [](Reglage& r) { r.unitePlein = 0; }), Mars(15, 7),
     Mars(15, 9), 4.20, Plein},
    // Weekends.
    {"Saturday morning is one reduced segment", {}, Mars(16, 7), Mars(16, 9), 8.40, Reduit},
    {"Friday night into Saturday", {}, Mars(15, 20), Mars(16, 10), 58.80, Reduit},
    {"Sunday night into Monday", {}, Mars(17, 23), Mars(18, 9), 46.20, Plein},
    // Hours of the full tariff.
    {"DebutPlein above FinPlein: no full tariff",
     Avec({}, [](Reglage& r) { r.debutPlein = 19, r.finPlein = 8; }), Mars(15, 7), Mars(15, 20),
     54.60, Reduit},
    {"DebutPlein equal to FinPlein: no full tariff",
     Avec({}, [](Reglage& r) { r.debutPlein = r.finPlein = 12; }), Mars(15, 11), Mars(15, 13), 8.40,
     Reduit},
    {"both hours 0: a whole working day reduced",
     Avec({}, [](Reglage& r) { r.debutPlein = r.finPlein = 0; }), Mars(15, 0), Mars(16, 0), 100.80,
     Reduit},
    {"both hours 0: midday reduced", Avec({}, [](Reglage& r) { r.debutPlein = r.finPlein = 0; }),
     Mars(15, 10), Mars(15, 11), 4.20, Reduit},
    // The plan and the first unit.
    {"plan runs out during the connection", PlanUnique(3500), Mars(15, 10), Mars(15, 10, 3, 20),
     0.063, Unique},
    {"first unit then one unit", PlanUnique(3600), Mars(15, 10), Mars(15, 10, 0, 40), 0.128,
     Unique},
    {"first unit covers the connection", PlanUnique(3600), Mars(15, 10), Mars(15, 10, 0, 20), 0.107,
     Unique},
    {"first unit's name at its end (full)",
     Avec({}, [](Reglage& r) { r.prix0 = 10.7, r.unite0 = 120; }), Mars(15, 7, 59),
     Mars(15, 7, 59, 40), 0.107, Plein},
    {"first unit's name at its end (reduced)",
     Avec({}, [](Reglage& r) { r.prix0 = 10.7, r.unite0 = 120; }), Mars(15, 18, 59),
     Mars(15, 18, 59, 30), 0.107, Reduit},
    {"first unit then both tariffs", Avec({}, [](Reglage& r) { r.prix0 = 10, r.unite0 = 60; }),
     Mars(15, 7, 58), Mars(15, 8, 2), 0.45, Plein},
    {"one second below the plan", PlanDeuxTarifs(3500), Mars(15, 10), Mars(15, 10, 1, 9), 0,
     Gratuit},
    {"plan exactly used: name at fin", PlanDeuxTarifs(3500), Mars(15, 10), Mars(15, 10, 1, 10), 0,
     Plein},
    {"plan exactly used in the evening", PlanDeuxTarifs(3500), Mars(15, 18, 59, 30),
     Mars(15, 19, 0, 40), 0, Reduit},
    {"one second beyond the plan", PlanDeuxTarifs(3500), Mars(15, 10), Mars(15, 10, 1, 11), 0.14,
     Plein},
    {"carry-over extends the plan", Avec({}, [](Reglage& r) { r.report = 600; }), Mars(15, 10),
     Mars(15, 10, 15), 0.70, Plein},
    {"dialling time billed before the start",
     Avec({}, [](Reglage& r) { r.duree = r.consomme = 3600, r.delai = 30; }), Mars(15, 8, 0, 10),
     Mars(15, 8, 2, 40), 0.35, Plein},
    {"dialling time, one second more",
     Avec({}, [](Reglage& r) { r.duree = r.consomme = 3600, r.delai = 30; }), Mars(15, 8, 0, 10),
     Mars(15, 8, 2, 41), 0.49, Plein},
    // No price at all.
    {"all prices 0", Avec({}, [](Reglage& r) { r.plein = r.reduit = 0, r.unite0 = 60; }),
     Mars(15, 10), Mars(15, 20), 0, Gratuit},
    {"all prices 0, plan used up",
     Avec({}, [](Reglage& r) { r.plein = r.reduit = 0, r.consomme = 999999, r.unite0 = 60; }),
     Mars(16, 10), Mars(16, 11), 0, Gratuit},
};

TEST_F(TarifTest, CostAndNameOfEachCase) {
    for (const CasCout& c : kCasCout) {
        SCOPED_TRACE(c.titre);
        TForfait* f = Compte(c.reglage);
        // Starts at null so that a call that leaves the name unset stops at the ASSERT below,
        // before the text is compared.
        const char* nom = nullptr;
        // The tolerance absorbs the rounding of doubles but is far below the smallest price step
        // in the table.
        EXPECT_NEAR(f->CalculerCout(&nom, c.debut, c.fin), c.cout, 1e-9);
        ASSERT_NE(nom, nullptr);
        EXPECT_STREQ(nom, c.nom);
        // The same without a name.
        EXPECT_NEAR(f->CalculerCout(nullptr, c.debut, c.fin), c.cout, 1e-9);
        delete f;
    }
}

TEST_F(TarifTest, PricingChangesNoField) {
    TForfait* f = Compte(PlanUnique(3600));
    // A value that pricing would not produce by chance, so a cost stored in the account would
    // show. The plan is used up, so the call really has something to charge.
    f->Cout = 1.5;
    const char* nom = nullptr;
    f->CalculerCout(&nom, Mars(15, 10), Mars(15, 12));
    EXPECT_EQ(f->Consomme, 3600);
    EXPECT_EQ(f->Duree, 3600);
    EXPECT_EQ(f->Report, 0);
    EXPECT_EQ(f->Cout, 1.5);
    EXPECT_EQ(f->DelaiConnexion, 30);
}

TEST_F(TarifTest, TheNameIsOneOfTheFourTexts) {
    EXPECT_STREQ(NomsTarifs[0], Gratuit);
    EXPECT_STREQ(NomsTarifs[1], Unique);
    EXPECT_STREQ(NomsTarifs[2], Reduit);
    EXPECT_STREQ(NomsTarifs[3], Plein);
    TForfait* f = Compte({});
    const char* nom = nullptr;
    f->CalculerCout(&nom, Mars(15, 10), Mars(15, 11));
    // EXPECT_EQ on two char pointers compares addresses, unlike EXPECT_STREQ above: the name
    // returned must be the array's own entry and not an equal text elsewhere.
    EXPECT_EQ(nom, NomsTarifs[3]);
    EXPECT_EQ(f->NomTarif(Mars(15, 20)), NomsTarifs[2]);
}

// Asks for the name at one moment, with no interval, so plan and units play no part in these rows.
struct CasNom {
    const char* titre;
    Reglage reglage;
    TDateTime t;
    const char* nom;
};

// The full tariff includes DebutPlein and excludes FinPlein: 08:00:00 is full, 19:00:00 reduced.
// Prices come before the calendar: two equal prices give the single tariff even on a Saturday
// night, and all prices at 0 give the free name, unless a first unit has a price. An end hour of
// 24 keeps 23:59:59 in the full tariff.
const std::vector<CasNom> kCasNom = {
    {"before DebutPlein", {}, Mars(15, 7, 59, 59), Reduit},
    {"at DebutPlein", {}, Mars(15, 8), Plein},
    {"last second before FinPlein", {}, Mars(15, 18, 59, 59), Plein},
    {"at FinPlein", {}, Mars(15, 19), Reduit},
    {"midnight", {}, Mars(15, 0), Reduit},
    {"Saturday midday", {}, Mars(16, 12), Reduit},
    {"Sunday midday", {}, Mars(17, 12), Reduit},
    {"Monday midday", {}, Mars(18, 12), Plein},
    {"no price at all", Avec({}, [](Reglage& r) { r.plein = r.reduit = 0; }), Mars(15, 12),
     Gratuit},
    {"only a first unit", Avec({}, [](Reglage& r) { r.plein = r.reduit = 0, r.prix0 = 5; }),
     Mars(15, 12), Unique},
    {"one price, weekday", Avec({}, [](Reglage& r) { r.plein = r.reduit = 2.1; }), Mars(15, 12),
     Unique},
    {"one price, Saturday night", Avec({}, [](Reglage& r) { r.plein = r.reduit = 2.1; }),
     Mars(16, 23), Unique},
    {"DebutPlein above FinPlein", Avec({}, [](Reglage& r) { r.debutPlein = 19, r.finPlein = 8; }),
     Mars(15, 12), Reduit},
    {"DebutPlein above FinPlein, evening",
     Avec({}, [](Reglage& r) { r.debutPlein = 19, r.finPlein = 8; }), Mars(15, 21), Reduit},
    {"both hours 0", Avec({}, [](Reglage& r) { r.debutPlein = r.finPlein = 0; }), Mars(15, 12),
     Reduit},
    {"full tariff all day", Avec({}, [](Reglage& r) { r.debutPlein = 0, r.finPlein = 24; }),
     Mars(15, 0), Plein},
    {"full tariff all day, late", Avec({}, [](Reglage& r) { r.debutPlein = 0, r.finPlein = 24; }),
     Mars(15, 23, 59, 59), Plein},
};

TEST_F(TarifTest, NomTarifOfEachCase) {
    for (const CasNom& c : kCasNom) {
        SCOPED_TRACE(c.titre);
        TForfait* f = Compte(c.reglage);
        EXPECT_STREQ(f->NomTarif(c.t), c.nom);
        delete f;
    }
}

// Two hours on a working day cost 120 x 14 = 16.80; as a holiday they cost 120 x 7 = 8.40.
TEST_F(TarifTest, HolidaysAreReducedDays) {
    TForfait* f = Compte({});
    // Wednesday 20 March 2002.
    const TDateTime debut = Mars(20, 10), fin = Mars(20, 12);
    EXPECT_NEAR(f->CalculerCout(nullptr, debut, fin), 16.80, 1e-9);
    EXPECT_STREQ(f->NomTarif(debut), Plein);

    // A date with a year counts once, one without a year counts each year. Day and month may have
    // a leading zero, and the place in the list does not matter.
    const std::vector<std::vector<std::string>> listes = {
        {"20/3/2002"}, // that day only
        {"20/03"},     // every year
        {"1/1", "25/12/2002", "20/3"},
    };
    for (const std::vector<std::string>& liste : listes) {
        // front() needs at least one date, so no list above may be empty.
        SCOPED_TRACE(liste.front());
        Feries(liste);
        const char* nom = nullptr;
        EXPECT_NEAR(f->CalculerCout(&nom, debut, fin), 8.40, 1e-9);
        EXPECT_STREQ(nom, Reduit);
        EXPECT_STREQ(f->NomTarif(debut), Reduit);
        // The day after is a working day again.
        EXPECT_STREQ(f->NomTarif(Mars(21, 10)), Plein);
    }

    // A one-off date of another year does not count.
    Feries({"20/3/2003"});
    EXPECT_NEAR(f->CalculerCout(nullptr, debut, fin), 16.80, 1e-9);
    EXPECT_STREQ(f->NomTarif(debut), Plein);
}

// The day is split at the hours of the full tariff, not at midnight, so a reduced stretch may run
// across two dates.
TEST_F(TarifTest, HolidaySegmentRunsToDebutPleinOfTheNextDay) {
    TForfait* f = Compte({});
    // Wednesday 18:00 to Thursday 09:00.
    const TDateTime debut = Mars(20, 18), fin = Mars(21, 9);
    // Working day: 1 h full, 13 h reduced, 1 h full.
    EXPECT_NEAR(f->CalculerCout(nullptr, debut, fin), (120 * 14 + 13 * 60 * 7) * 0.01, 1e-9);
    Feries({"20/3/2002"});
    // Holiday: reduced up to Thursday 08:00, then 1 h full.
    EXPECT_NEAR(f->CalculerCout(nullptr, debut, fin), (60 * 14 + 14 * 60 * 7) * 0.01, 1e-9);
    // A holiday on Thursday: its own segment starts at 08:00 and is reduced.
    Feries({"21/3/2002"});
    // The same 67.20 as for the Wednesday holiday, reached differently: here Wednesday 18:00 to
    // 19:00 is the full hour, and the 14 reduced hours run from 19:00 to Thursday 09:00.
    EXPECT_NEAR(f->CalculerCout(nullptr, debut, fin), (60 * 14 + 14 * 60 * 7) * 0.01, 1e-9);
}

// April 2002: 30 days from Monday the 1st at midnight, 8 weekend days and
// 22 working days of 11 full hours each.
TEST_F(TarifTest, MonthOfOneSecondUnitsCostsEverySecond) {
    // With units of one second and prices of 3 and 1, one second lost, counted twice or put in the
    // wrong tariff moves the cost by at least 0.01, far above the tolerance.
    Reglage r;
    r.plein = 3;
    r.unitePlein = 1;
    r.reduit = 1;
    r.uniteReduit = 1;
    TForfait* f = Compte(r);
    const TDateTime debut = EncodeDate(2002, 4, 1), fin = EncodeDate(2002, 5, 1);
    const long long total = 30LL * 86400;

    struct Cas {
        std::vector<std::string> feries;
        // Counted by hand from the calendar, so the expected cost does not depend on the code
        // under test.
        int joursOuvres;
    };
    const std::vector<Cas> cas = {
        {{}, 22},
        {{"1/4/2002"}, 21},         // Easter Monday, a one-off date
        {{"1/4/2002", "30/4"}, 20}, // and a yearly one
        {{"6/4", "7/4"}, 22},       // a weekend listed again changes nothing
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.joursOuvres);
        Feries(c.feries);
        // For 22 days this is 871200 full seconds, leaving 1720800 reduced ones, and a cost of
        // 43344.00. Each working day turned into a holiday moves 39600 s to the reduced price and
        // takes off 792.00.
        const long long pleines = c.joursOuvres * 11LL * 3600;
        const long long reduites = total - pleines;
        const char* nom = nullptr;
        EXPECT_NEAR(f->CalculerCout(&nom, debut, fin), (pleines * 3 + reduites * 1) * 0.01, 1e-9);
        // The interval ends on 1 May at midnight, before DebutPlein, hence the reduced name.
        EXPECT_STREQ(nom, Reduit);
    }
}

TEST_F(TarifTest, MonthOfMinuteUnitsCostsEveryMinute) {
    Reglage r;
    r.plein = 13;
    r.reduit = 5;
    r.debutPlein = 9;
    r.finPlein = 17;
    TForfait* f = Compte(r);
    // Friday 1 March 2002 to Monday 1 April 2002: 31 days, 21 working days
    // of 8 full hours.
    const long long pleines = 21LL * 8 * 60, reduites = 31LL * 1440 - pleines;
    EXPECT_NEAR(f->CalculerCout(nullptr, EncodeDate(2002, 3, 1), EncodeDate(2002, 4, 1)),
                (pleines * 13 + reduites * 5) * 0.01, 1e-9);
}

TEST_F(TarifTest, CoutDepuisPricesUpToTheClock) {
    TForfait* f = Compte({});
    const TDateTime debut = Mars(15, 18, 58, 30);
    const char* nom = nullptr;

    // The clock stands in for the end of the interval, so this repeats the first row of kCasCout.
    clock_.Set(Mars(15, 19, 1, 10));
    EXPECT_NEAR(f->CoutDepuis(&nom, debut), 0.35, 1e-9);
    EXPECT_STREQ(nom, Reduit);

    // The clock goes back here: each call prices again from debut and must keep nothing from the
    // one before.
    clock_.Set(Mars(15, 18, 59));
    EXPECT_NEAR(f->CoutDepuis(&nom, debut), 0.14, 1e-9);
    EXPECT_STREQ(nom, Plein);

    clock_.Set(Mars(15, 20, 0, 30));
    // Two full units run from 18:58:30 to 19:00:30, then 60 reduced ones up to 20:00:30.
    EXPECT_NEAR(f->CoutDepuis(nullptr, debut), 0.28 + 60 * 0.07, 1e-9);

    // Within the plan, the connection so far is free, dialling included.
    f->Duree = 100;
    f->DelaiConnexion = 30;
    // A TDateTime counts in days, hence the division by 86400. 69 s plus 30 of dialling make 99,
    // one below the plan of 100.
    clock_.Set(debut + 69 / 86400.0);
    EXPECT_NEAR(f->CoutDepuis(&nom, debut), 0, 1e-9);
    EXPECT_STREQ(nom, Gratuit);
    // 71 s plus 30 make 101: one second beyond the plan costs a whole full unit.
    clock_.Set(debut + 71 / 86400.0);
    EXPECT_NEAR(f->CoutDepuis(&nom, debut), 0.14, 1e-9);
    EXPECT_STREQ(nom, Plein);
}

} // namespace
