// Holidays: which days bill at the reduced tariff, the text form of a
// holiday (reading and writing), and the section "Feries" of the settings
// file.
#include "core/Jour.h"
#include "core/Config.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Dates = std::vector<TDateTime>;
using Lignes = std::vector<std::string>;

// 1/1, 1/5, 8/5, 14/7, 15/8, 1/11, 11/11 and 25/12 of the year 1900.
const Dates kDefaut = {2, 122, 129, 196, 228, 306, 316, 360};

// Whole-day value, with midnight as fraction 0; the tests add a fraction for a time of day, so +
// 0.5 is noon. Day 0 is 30/12/1899, which makes D(1900, 1, 1) equal to 2.
TDateTime D(int annee, int mois, int jour) {
    return EncodeDate(annee, mois, jour);
}

// The functions under test share one global list, DatesFeries with its count NbFeries, so the
// helpers are static except those that need the settings file in dir_. DepuisLignes and VersLignes
// take the list through its text form; Charger, Ecrire and Relire take it through the section of
// the file. Liste copies the current state for comparison. Each load replaces the list, so within
// a test the order of the calls matters.
class JourTest : public ModelTest {
protected:
    // Copies the list by value, so the result stays valid after a later load or EffacerFeries. An
    // empty list returns early because DatesFeries is null then.
    static Dates Liste() {
        if (NbFeries == 0)
            return {};
        return Dates(DatesFeries, DatesFeries + NbFeries);
    }

    // Replaces the whole list by what the lines hold. The texts must use the separator in force at
    // the time of the call.
    static void DepuisLignes(std::initializer_list<std::string> lignes) {
        TStringList l;
        for (const std::string& s : lignes)
            l.Add(s);
        FeriesDepuisLignes(&l);
    }

    static Lignes VersLignes() {
        TStringList l;
        // A leftover line: it shows up in the result if FeriesVersLignes adds to the lines instead
        // of replacing them.
        l.Add("reste d'avant");
        FeriesVersLignes(&l);
        return Lignes(l.Lines().begin(), l.Lines().end());
    }

    std::string Fichier() const { return dir_.File("tavelo.cfg"); }

    // The settings file holds exactly this text; LireFeries reads it.
    void Charger(const std::string& contenu) {
        dir_.Write("tavelo.cfg", contenu);
        TIniFile ini(Fichier());
        LireFeries(&ini);
    }

    void Ecrire() {
        TIniFile ini(Fichier());
        EcrireFeries(&ini);
        // The next helper opens its own TIniFile on the same path, so the changes have to be in
        // the file before this one goes away.
        ini.UpdateFile();
    }

    void Relire() {
        TIniFile ini(Fichier());
        LireFeries(&ini);
    }

    // Puts the default table in force. The list is emptied first, so the dates compared below can
    // only come from LireFeries. A failed ASSERT leaves this helper only; the calling test goes
    // on.
    static void ListeDefaut() {
        TStringList vide;
        FeriesDepuisLignes(&vide);
        TIniFile ini("absent/tavelo.cfg"); // no file: the count reads as 0
        LireFeries(&ini);
        ASSERT_EQ(Liste(), kDefaut);
    }

    static std::string Nombre(double v) { return FloatToStr(v); }
};

// ---- Reduced days ----

TEST_F(JourTest, EmptyListReducesWeekendsOnly) {
    // The weekday results below hold only with no holiday listed, so the test stops here if the
    // fixture left some.
    ASSERT_EQ(NbFeries, 0);
    // Monday 11 to Sunday 17 March 2002.
    const bool attendu[7] = {false, false, false, false, false, true, true};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(11 + i);
        for (double heure : {0.0, 0.25, 0.5, 0.999988}) // up to 23:59:59
            EXPECT_EQ(JourReduit(D(2002, 3, 11 + i) + heure), attendu[i]) << heure;
    }
    // Both dates are Wednesdays. An empty list stays empty: JourReduit does not fall back on the
    // default table, which only LireFeries brings in.
    EXPECT_FALSE(JourReduit(D(2002, 12, 25)));
    EXPECT_FALSE(JourReduit(D(2003, 1, 1)));
}

// One day to ask about, which may carry a time of day, and whether it bills at the reduced tariff.
struct CasJour {
    TDateTime jour;
    bool reduit;
};

// A date in 1900 stands for its day and month in every year: the entry 196 is 14/7/1900 and makes
// 14/7/2003 and 14/7/2004 reduced. The expected hits are mostly weekdays, since a weekend would be
// reduced without the list; the neighbouring days check that a match does not spill over.
TEST_F(JourTest, DefaultListReducesTheYearlyDatesOfEveryYear) {
    ListeDefaut();
    const std::vector<CasJour> cas = {
        {D(2002, 12, 25), true}, // Wednesday
        {D(2003, 12, 25), true}, // Thursday
        {D(2030, 12, 25), true}, // Wednesday
        {D(1900, 12, 25), true}, // the listed value itself
        {D(2003, 7, 14), true},  // Monday
        {D(2004, 7, 14), true},  // Wednesday
        {D(2003, 1, 1), true},   // the other yearly dates, on weekdays
        {D(2002, 5, 1), true},   //
        {D(2002, 5, 8), true},   //
        {D(2002, 8, 15), true},  //
        {D(2002, 11, 1), true},  //
        {D(2002, 11, 11), true}, //
        {D(2002, 12, 25) + 0.999, true},
        {D(2002, 12, 26), false}, // Thursday
        {D(2002, 12, 24), false}, // Tuesday
        {D(2004, 7, 13), false},  // Tuesday
        {D(2003, 1, 2), false},   // Thursday
        {D(2002, 12, 26) + 0.0001, false},
        {D(2002, 3, 15), false}, // Friday
        {D(2002, 3, 16), true},  // Saturday
    };
    for (const CasJour& c : cas) {
        SCOPED_TRACE(DateToStr(c.jour));
        EXPECT_EQ(JourReduit(c.jour), c.reduit);
    }
}

// 1900 was not a leap year, so 29 February has no yearly form and can only be listed with its
// year.
TEST_F(JourTest, TwentyNinthOfFebruary) {
    ListeDefaut();
    EXPECT_FALSE(JourReduit(D(2008, 2, 29))); // a Friday
    EXPECT_FALSE(JourReduit(D(2008, 2, 29) + 0.5));

    DepuisLignes({"29/2/2008"});
    ASSERT_EQ(Liste(), (Dates{D(2008, 2, 29)}));
    EXPECT_TRUE(JourReduit(D(2008, 2, 29)));
    EXPECT_TRUE(JourReduit(D(2008, 2, 29) + 0.75));
    EXPECT_FALSE(JourReduit(D(2008, 2, 28)));
    EXPECT_FALSE(JourReduit(D(2012, 2, 29))); // a Wednesday: one-off, not yearly
    EXPECT_EQ(ConsoleText(), "");

    // Whatever the list holds, 29 February matches only its own date: the
    // day before the calendar's origin is no stand-in for a missing yearly form.
    DepuisLignes({"29/12/1899", "1/1"});
    // 29/12/1899 is the day before day 0, hence -1, a valid entry; 1/1 without a year is 1/1/1900,
    // hence 2.
    ASSERT_EQ(Liste(), (Dates{-1, 2}));
    EXPECT_TRUE(JourReduit(-1)); // a Friday, listed
    EXPECT_FALSE(JourReduit(D(2008, 2, 29)));
    EXPECT_FALSE(JourReduit(D(2012, 2, 29)));
}

// An entry with a year other than 1900 matches on the full date. All the days asked about are
// weekdays, so a true result can only come from the list.
TEST_F(JourTest, OneOffDateMatchesThatDayOnly) {
    DepuisLignes({"1/4/2002"});
    EXPECT_TRUE(JourReduit(D(2002, 4, 1))); // Monday
    EXPECT_TRUE(JourReduit(D(2002, 4, 1) + 0.99));
    EXPECT_FALSE(JourReduit(D(2003, 4, 1))); // Tuesday, a year later
    EXPECT_FALSE(JourReduit(D(2002, 4, 2)));
    EXPECT_FALSE(JourReduit(D(2004, 4, 1))); // Thursday
}

// The day asked about is reduced to a whole number before the comparison, but the listed value is
// not: an entry of noon on 25/12/2002 equals neither that midnight nor that noon. Such entries can
// come from the file, since LireFeries keeps fractions.
TEST_F(JourTest, ListedValueWithATimeOfDayMatchesNoDay) {
    const TDateTime noel = D(2002, 12, 25);
    Charger("[Feries]\nnb=2\nF0=" + Nombre(noel + 0.5) + "\nF1=" + Nombre(360.25) + "\n");
    ASSERT_EQ(Liste(), (Dates{noel + 0.5, 360.25}));
    EXPECT_FALSE(JourReduit(noel));
    EXPECT_FALSE(JourReduit(noel + 0.5));
    EXPECT_FALSE(JourReduit(D(2003, 12, 25)));

    // The holiday page shows the whole day; applying it stores that day.
    const Lignes lignes = VersLignes();
    // The text form has no time, so the fraction is lost here: 360.25 is written as "25/12" and
    // comes back as 360, which matches every year again.
    EXPECT_EQ(lignes, (Lignes{"25/12/2002", "25/12"}));
    TStringList memo;
    for (const std::string& l : lignes)
        memo.Add(l);
    FeriesDepuisLignes(&memo);
    EXPECT_EQ(Liste(), (Dates{noel, 360}));
    EXPECT_TRUE(JourReduit(noel));
    EXPECT_TRUE(JourReduit(D(2003, 12, 25)));
    EXPECT_EQ(ConsoleText(), "");
}

// ---- Text form ----

struct CasDate {
    std::string texte; // '/' stands for the separator in force
    TDateTime date;    // 0: no date
    bool rejetee;      // with the console line
};

// Every case, with "/" and with two other separators.
TEST_F(JourTest, LireDate) {
    // Three outcomes: a date, a silent 0, or a 0 with a console line. In these cases a stray
    // character or a third separator is refused once a field is nonzero ("1x"), but gives a silent
    // 0 while all fields are zero ("/x"). Blanks are skipped even inside a number, so "1 2/1" is
    // 12/1. A missing or zero year means 1900. Fields wrap at 65536 before the date is checked:
    // 65548 is month 12 and 67538 is year 2002, while "65536/1" becomes day 0 and is refused.
    const std::vector<CasDate> cas = {
        // Nothing: 0 without a line.
        {"", 0, false},
        {"   ", 0, false},
        {" \t\n\v\f\r", 0, false},
        {"/", 0, false},
        {"//", 0, false},
        {"///", 0, false},   // a third separator, but three zero fields
        {"0/0/0", 0, false}, //
        {"0/00/0000", 0, false},
        {"Noel 25/12", 0, false}, // first character a letter
        {" x25/12", 0, false},
        {"/x", 0, false},
        {"\xC3\xA9t\xC3\xA9", 0, false}, // above 127, first
        {"65536/65536/65536", 0, false}, // each field wraps to 0
        // Dates.
        {"25/12", D(1900, 12, 25), false},
        {"25/12/", D(1900, 12, 25), false},
        {"25 / 12 / 2003", D(2003, 12, 25), false},
        {" 25/12/2003 \r\n", D(2003, 12, 25), false},
        {"1 2/1", D(1900, 1, 12), false},
        {"1\t2/ 1 2 /2 0 0 2", D(2002, 12, 12), false},
        {"01/05", D(1900, 5, 1), false},
        {"1 /5 ", D(1900, 5, 1), false},
        {"29/2/2004", D(2004, 2, 29), false},
        {"30/4", D(1900, 4, 30), false},
        {"31/12/99", D(99, 12, 31), false}, // taken as written
        {"1/1/1", D(1, 1, 1), false},
        {"31/12/9999", D(9999, 12, 31), false},
        {"1/1/0", D(1900, 1, 1), false}, // year 0 is 1900
        {"30/12/1899", 0, false},        // the origin: day number 0
        {"65537/1", D(1900, 1, 1), false},
        {"1/65548", D(1900, 12, 1), false},
        {"1/1/67538", D(2002, 1, 1), false},
        {"1/1/65537", D(1, 1, 1), false},
        // Refused.
        {"/5", 0, true}, // day 0
        {"29/2", 0, true},
        {"29/2/1900", 0, true},
        {"29/2/2003", 0, true},
        {"1/2/3/4", 0, true},
        {"25/12/2003/", 0, true},
        {"1x", 0, true},
        {"25/12x", 0, true},
        {"25/1 2b/2003", 0, true},
        {"50%", 0, true},
        {"25/12 %s%n", 0, true},
        {"1\xC3\xA9", 0, true},
        {"0/5", 0, true},
        {"5", 0, true},
        {"5/0", 0, true},
        {"32/1", 0, true},
        {"31/4", 0, true},
        {"1/13", 0, true},
        {"1/1/10000", 0, true},
        {"65536/1", 0, true},
    };
    for (char separateur : {'/', '-', '.'}) {
        SeparateurDate = separateur;
        for (const CasDate& c : cas) {
            std::string texte = c.texte;
            for (char& ch : texte)
                if (ch == '/')
                    ch = separateur;
            SCOPED_TRACE("\"" + texte + "\"");
            // Empties the console so that the comparison below sees the output of this case alone.
            memo_.Clear();
            EXPECT_EQ(LireDate(texte.c_str()), c.date);
            // The console line repeats the text exactly as passed, blanks and percent signs
            // included: "25/12 %s%n" must come out unchanged and not be taken as a format.
            EXPECT_EQ(ConsoleText(), c.rejetee ? "date " + texte + " rejetée\n" : "");
        }
    }
}

struct CasSeparateur {
    char separateur;
    const char* texte;
    TDateTime date;
    bool rejetee;
};

// A separator other than the one in force is an ordinary stray character. After a digit it gets
// the text refused, as "25-12" under '/'; as the first character it gives a silent 0, as "-25/12"
// under '/'.
TEST_F(JourTest, LireDateKnowsOnlyTheSeparatorInForce) {
    const std::vector<CasSeparateur> cas = {
        {'-', "25/12", 0, true},      {'-', "25-12-2003", D(2003, 12, 25), false},
        {'-', "25-12/2003", 0, true}, {'-', "/25-12", 0, false},
        {'/', "25-12", 0, true},      {'/', "25.12.2003", 0, true},
        {'/', "-25/12", 0, false},    {'.', "25.12.2003", D(2003, 12, 25), false},
        {'.', "25/12", 0, true},
    };
    for (const CasSeparateur& c : cas) {
        SCOPED_TRACE(std::string(1, c.separateur) + " \"" + c.texte + "\"");
        SeparateurDate = c.separateur;
        memo_.Clear();
        EXPECT_EQ(LireDate(c.texte), c.date);
        EXPECT_EQ(ConsoleText(), c.rejetee ? std::string("date ") + c.texte + " rejetée\n" : "");
    }
}

// Day and month are padded with blanks to two places and the year to four, so the columns line up:
// 1/5/2003 becomes "1 /5 /2003" and year 99 becomes "99  ". Dates in 1900 are written without the
// year. LireDate skips the blanks, so the padding does no harm on the way back.
TEST_F(JourTest, FeriesVersLignesFormats) {
    EXPECT_EQ(VersLignes(), Lignes{}); // an empty list clears the lines

    ListeDefaut();
    EXPECT_EQ(VersLignes(),
              (Lignes{"1 /1 ", "1 /5 ", "8 /5 ", "14/7 ", "15/8 ", "1 /11", "11/11", "25/12"}));

    DepuisLignes({"25/12/2002", "1/5/2003", "31/12/99", "1/1/1", "9/9/9999", "29/2/2004", "14/7"});
    ASSERT_EQ(NbFeries, 7);
    EXPECT_EQ(VersLignes(), (Lignes{"25/12/2002", "1 /5 /2003", "31/12/99  ", "1 /1 /1   ",
                                    "9 /9 /9999", "29/2 /2004", "14/7 "}));

    // The list holds day numbers, not text, so a new separator changes the next output without a
    // reload.
    SeparateurDate = '-';
    EXPECT_EQ(VersLignes(), (Lignes{"25-12-2002", "1 -5 -2003", "31-12-99  ", "1 -1 -1   ",
                                    "9 -9 -9999", "29-2 -2004", "14-7 "}));
}

TEST_F(JourTest, FeriesVersLignesReadsBackThroughLireDate) {
    // Lines written and read with the separator in force.
    for (char separateur : {'/', '.'}) {
        SCOPED_TRACE(separateur);
        for (bool defaut : {true, false}) {
            // The literals below are written with '/', so the list is built under that separator
            // first; the one being tested is set only before the writing and reading.
            SeparateurDate = '/';
            if (defaut)
                ListeDefaut();
            else
                DepuisLignes({"25/12/2002", "31/12/99", "29/2/2004", "1/1/1", "1/5"});
            const Dates avant = Liste();
            SeparateurDate = separateur;
            TStringList memo;
            FeriesVersLignes(&memo);
            FeriesDepuisLignes(&memo);
            EXPECT_EQ(Liste(), avant);
            if (defaut) {
                // This list now comes from the lines and no longer from the table, yet it must
                // hold the same eight values in the same order.
                EXPECT_EQ(Liste(), kDefaut);
            }
        }
    }
    EXPECT_EQ(ConsoleText(), "");
}

// Of the ten lines, five give a date. Blank lines and "Noël" drop out silently, "29/2" is refused
// with a console line, and "30/12/1899" reads as 0, which counts as no date. Unlike LireFeries,
// this path does not filter out days that are over.
TEST_F(JourTest, FeriesDepuisLignes) {
    ListeDefaut();
    DepuisLignes({"25/12", "", "   ", "29/2", "1/1/2000", "Noël", "14/7", "25/12", "30/12/1899",
                  "14/3/2002"});
    // Past one-off dates stay, doubles stay, the order is the lines' order.
    EXPECT_EQ(Liste(), (Dates{360, D(2000, 1, 1), 196, 360, D(2002, 3, 14)}));
    EXPECT_EQ(ConsoleText(), "date 29/2 rejetée\n");
    EXPECT_TRUE(JourReduit(D(2002, 12, 25)));

    // No default table here: lines without a date leave the list empty.
    memo_.Clear();
    DepuisLignes({"", "abc", "31/2"});
    EXPECT_EQ(NbFeries, 0);
    // Emptied this way, the list has a null pointer as well as a zero count, the same state
    // EffacerFeries leaves.
    EXPECT_EQ(DatesFeries, nullptr);
    EXPECT_FALSE(JourReduit(D(2002, 12, 25)));
    EXPECT_EQ(ConsoleText(), "date 31/2 rejetée\n");

    DepuisLignes({});
    EXPECT_EQ(NbFeries, 0);
}

// Clears the list in both of its forms: one built from lines, and the default table itself.
TEST_F(JourTest, EffacerFeries) {
    DepuisLignes({"25/12", "1/4/2002"});
    EffacerFeries();
    EXPECT_EQ(NbFeries, 0);
    EXPECT_EQ(DatesFeries, nullptr);

    ListeDefaut();
    // DatesFeries points at the table, not at a copy. Clearing must therefore only let go of the
    // pointer; releasing or overwriting the values would spoil the next default load.
    EXPECT_EQ(DatesFeries, FeriesDefaut);
    EffacerFeries();
    EXPECT_EQ(NbFeries, 0);
    EXPECT_EQ(DatesFeries, nullptr);
    EXPECT_FALSE(JourReduit(D(2002, 12, 25)));
    // The table itself is kept for the next load.
    EXPECT_EQ(Dates(FeriesDefaut, FeriesDefaut + 8), kDefaut);
    ListeDefaut();
}

// ---- Section "Feries" ----

struct CasLecture {
    // Shown in the trace when the case fails.
    const char* titre;
    std::string contenu;
    Dates dates;
};

TEST_F(JourTest, LireFeries) {
    // Midnight of the current day. With the clock at noon, an entry equal to this value is kept,
    // so the limit is the start of today and not the present moment.
    const TDateTime aujourdhui = D(2002, 3, 15); // the fixture's clock, at noon
    const std::string hier = Nombre(aujourdhui - 1);
    // Values below 400 are kept whatever the clock says, which covers the yearly dates and also
    // -5; from 400 on, an entry must not be before today. A value that cannot be used reads as 0,
    // and 0 is below 400, so it stays in the list as an entry. nb limits the indexes read, and the
    // highest date key limits nb: with F0 and F2 present, a count of 1000000 gives three entries,
    // the middle one 0. The default table steps in when no entry is left, as with nb=0 or only
    // past dates.
    const std::vector<CasLecture> cas = {
        {"today kept, yesterday dropped",
         "[Feries]\nnb=6\nF0=360\nF1=" + hier + "\nF2=" + Nombre(aujourdhui) +
             "\nF3=" + Nombre(aujourdhui + 0.75) + "\nF4=" + Nombre(aujourdhui - 0.25) +
             "\nF5=" + Nombre(D(2003, 1, 1)) + "\n",
         {360, aujourdhui, aujourdhui + 0.75, D(2003, 1, 1)}},
        {"yearly and old values below 400 kept",
         "[Feries]\nnb=4\nF0=399\nF1=-5\nF2=" + Nombre(D(99, 12, 31)) + "\nF3=400\n",
         {399, -5, D(99, 12, 31)}},
        {"count 0", "[Feries]\nnb=0\nF0=360\n", kDefaut},
        {"no section", "[General]\nnb=3\nF0=360\n", kDefaut},
        {"no file content", "", kDefaut},
        {"only past one-off dates", "[Feries]\nnb=2\nF0=" + hier + "\nF1=" + Nombre(D(2000, 1, 1)),
         kDefaut},
        {"count not a number", "[Feries]\nnb=deux\nF0=360\nF1=196\n", kDefaut},
        {"negative count", "[Feries]\nnb=-3\nF0=360\nF1=196\n", kDefaut},
        {"keys by index, not by place", "[Feries]\nF1=196\nnb=2\nF0=360\n", {360, 196}},
        {"count below the keys",
         "[Feries]\nnb=2\nF0=360\nF1=196\nF2=2\nF3=122\nF4=129\n",
         {360, 196}},
        {"missing key reads 0", "[Feries]\nnb=3\nF0=360\nF2=196\n", {360, 0, 196}},
        {"non-numeric values read 0", "[Feries]\nnb=3\nF0=abc\nF1=25/12\nF2=\n", {0, 0, 0}},
        {"not finite or beyond the calendar reads 0",
         "[Feries]\nnb=4\nF0=nan\nF1=inf\nF2=1E300\nF3=3000000\n",
         {0, 0, 0, 0}},
        // The count stops after the highest date key of the file.
        {"huge count, few keys: capped", "[Feries]\nnb=1000000\nF0=360\nF1=196\n", {360, 196}},
        {"largest count", "[Feries]\nnb=2147483647\nF0=360\n", {360}},
        {"huge count, a gap below the last key",
         "[Feries]\nnb=1000000\nF0=360\nF2=196\n",
         {360, 0, 196}},
        {"count without any date key",
         "[Feries]\nnb=2\nautre=5\n",
         {2, 122, 129, 196, 228, 306, 316, 360}},
        {"keys with leading zeros are not dates", "[Feries]\nnb=5\nF0=360\nF04=196\n", {360}},
    };
    for (const CasLecture& c : cas) {
        SCOPED_TRACE(c.titre);
        DepuisLignes({"8/5"}); // replaced, whatever it was
        Charger(c.contenu);
        EXPECT_EQ(Liste(), c.dates);
    }
    // Unusable values in the file are dropped or read as 0 without a console line, unlike refused
    // text in LireDate.
    EXPECT_EQ(ConsoleText(), "");
}

// The defaults are the table itself, in calendar order, and the text form keeps that order.
TEST_F(JourTest, DefaultsComeInTheirOrder) {
    Charger("[Feries]\nnb=0\n");
    EXPECT_EQ(NbFeries, 8);
    EXPECT_EQ(DatesFeries, FeriesDefaut);
    EXPECT_EQ(VersLignes(),
              (Lignes{"1 /1 ", "1 /5 ", "8 /5 ", "14/7 ", "15/8 ", "1 /11", "11/11", "25/12"}));
}

// The same file is loaded one second before midnight and at midnight. The one-off date lasts
// through its whole day and goes as soon as the next begins; 360 stays because it is yearly.
TEST_F(JourTest, TodayIsTakenFromTheClock) {
    const std::string contenu = "[Feries]\nnb=2\nF0=" + Nombre(D(2008, 2, 29)) + "\nF1=360\n";
    SetNow(2008, 2, 29, 23, 59, 59);
    Charger(contenu);
    EXPECT_EQ(Liste(), (Dates{D(2008, 2, 29), 360}));
    SetNow(2008, 3, 1, 0, 0, 0);
    Charger(contenu);
    EXPECT_EQ(Liste(), (Dates{360}));
}

TEST_F(JourTest, EcrireFeriesThenLireFeries) {
    const Dates dates = {360, D(2002, 12, 25) + 0.5, D(99, 12, 31), D(2002, 3, 15), 196};
    Charger("[General]\nNom=x\n");
    {
        // Values as a hand-edited file may hold them, fractions included.
        TIniFile ini(Fichier());
        // Written key by key, because the text form cannot carry the fraction in the second date.
        ini.WriteInteger("Feries", "nb", static_cast<int>(dates.size()));
        for (size_t i = 0; i < dates.size(); ++i)
            ini.WriteFloat("Feries", "F" + std::to_string(i), dates[i]);
        ini.UpdateFile();
    }
    Relire();
    // Nothing is filtered: 360, 196 and the year 99 date are below 400, 15/3/2002 is the fixture's
    // today and 25/12/2002 is still to come.
    ASSERT_EQ(Liste(), dates);

    // Written back: the same values, exactly.
    Ecrire();
    {
        TIniFile ini(Fichier());
        // The fallback -1 is not among the values expected here, so a missing key cannot pass for
        // a saved one.
        EXPECT_EQ(ini.ReadInteger("Feries", "nb", -1), 5);
        for (size_t i = 0; i < dates.size(); ++i)
            EXPECT_EQ(ini.ReadFloat("Feries", "F" + std::to_string(i), -1), dates[i]) << i;
        EXPECT_EQ(ini.ReadString("General", "Nom", ""), "x"); // other sections untouched
    }
    // With the list emptied, the dates compared below must have come from the file.
    EffacerFeries();
    Relire();
    EXPECT_EQ(Liste(), dates);
}

// Saving overwrites F0 up to the new count and nb, but does not remove the keys above. With nb=2,
// F2 to F4 from the five-date save remain in the file and the load stops before them.
TEST_F(JourTest, ShorterListLeavesOldKeysThatNoLoadReads) {
    DepuisLignes({"25/12", "14/7", "1/1/2003", "1/5", "15/8/2002"});
    Ecrire();
    DepuisLignes({"11/11", "24/12/2002"});
    Ecrire();
    {
        TIniFile ini(Fichier());
        EXPECT_EQ(ini.ReadInteger("Feries", "nb", -1), 2);
        EXPECT_EQ(ini.ReadFloat("Feries", "F0", -1), 316);
        EXPECT_EQ(ini.ReadFloat("Feries", "F1", -1), D(2002, 12, 24));
        EXPECT_EQ(ini.ReadFloat("Feries", "F2", -1), D(2003, 1, 1));
        EXPECT_EQ(ini.ReadFloat("Feries", "F3", -1), 122);
        EXPECT_EQ(ini.ReadFloat("Feries", "F4", -1), D(2002, 8, 15));
        EXPECT_FALSE(ini.ValueExists("Feries", "F5"));
    }
    EffacerFeries();
    Relire();
    EXPECT_EQ(Liste(), (Dates{316, D(2002, 12, 24)}));
}

TEST_F(JourTest, PastDatesLeaveAtTheNextLoadAndSave) {
    // Lines keep past dates, so the list starts with all four; the load is what drops 1/1/2000 and
    // 14/3/2002, both before the fixture's 15/3/2002.
    DepuisLignes({"1/1/2000", "25/12", "15/3/2002", "14/3/2002"});
    Ecrire();
    Relire();
    EXPECT_EQ(Liste(), (Dates{360, D(2002, 3, 15)}));
    // The second save renumbers the remaining dates from F0 and lowers nb to 2, so 25/12 moves
    // from F1 to F0.
    Ecrire();
    TIniFile ini(Fichier());
    EXPECT_EQ(ini.ReadInteger("Feries", "nb", -1), 2);
    EXPECT_EQ(ini.ReadFloat("Feries", "F0", -1), 360);
    EXPECT_EQ(ini.ReadFloat("Feries", "F1", -1), D(2002, 3, 15));
}

// An empty list does not survive a restart: it is saved as nb=0, which LireFeries treats like a
// missing section and answers with the default table.
TEST_F(JourTest, EmptyListSavedLoadsBackAsTheDefaults) {
    DepuisLignes({"25/12"});
    Ecrire();
    // Saved over a list of one date, so the 0 read below must have replaced an earlier count of 1.
    DepuisLignes({});
    Ecrire();
    {
        TIniFile ini(Fichier());
        EXPECT_EQ(ini.ReadInteger("Feries", "nb", -1), 0);
    }
    Relire();
    EXPECT_EQ(Liste(), kDefaut);
    // The default table, saved, comes back the same.
    Ecrire();
    EffacerFeries();
    Relire();
    EXPECT_EQ(Liste(), kDefaut);
}

TEST_F(JourTest, MissingKeyShowsAsTheOriginAndIsDroppedByTheNextApply) {
    Charger("[Feries]\nnb=2\nF0=360\nF1=x\n");
    // "x" is not a number and reads as 0; being below 400, it is kept as an entry beside 360.
    ASSERT_EQ(Liste(), (Dates{360, 0}));
    EXPECT_FALSE(JourReduit(D(2002, 3, 15)));
    const Lignes lignes = VersLignes();
    // Day 0 lies in 1899, not 1900, so it is written with its year. Read back, it gives 0 again,
    // which FeriesDepuisLignes takes as no date, leaving only 360.
    EXPECT_EQ(lignes, (Lignes{"25/12", "30/12/1899"}));
    TStringList memo;
    for (const std::string& l : lignes)
        memo.Add(l);
    FeriesDepuisLignes(&memo);
    EXPECT_EQ(Liste(), (Dates{360}));
    EXPECT_EQ(ConsoleText(), "");
}

} // namespace
