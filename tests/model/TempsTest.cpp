#include "core/Temps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CasTexte {
    int secondes;
    const char* attendu;
};

// Hours neither wrap at 24 nor stop at two digits; a negative count shows
// as its unsigned 32-bit value.
const std::vector<CasTexte> kCasTexte = {
    {0, "00:00:00"},           {1, "00:00:01"},           {59, "00:00:59"},
    {60, "00:01:00"},          {90, "00:01:30"},          {3599, "00:59:59"},
    {3600, "01:00:00"},        {3661, "01:01:01"},        {86399, "23:59:59"},
    {86400, "24:00:00"},       {359999, "99:59:59"},      {360000, "100:00:00"},
    {INT_MAX, "596523:14:07"}, {INT_MIN, "596523:14:08"}, {-3600, "1193045:28:16"},
    {-1, "1193046:28:15"},
};

TEST(TempsTexte, FormatsEachCase) {
    for (const CasTexte& c : kCasTexte) {
        SCOPED_TRACE(c.secondes);
        char tampon[TTemps::TailleTexte];
        TTemps(c.secondes).Texte(tampon);
        EXPECT_STREQ(tampon, c.attendu);

        char libre[TTemps::TailleTexte];
        TexteTemps(c.secondes, libre);
        EXPECT_STREQ(libre, c.attendu);
        EXPECT_EQ(TexteTemps(c.secondes), c.attendu);
    }
}

// The longest text must fit the 14-character buffer that callers own:
// nothing may be written beyond it.
TEST(TempsTexte, LongestTextStaysWithinFourteenCharacters) {
    ASSERT_EQ(TTemps::TailleTexte, 14);
    char zone[TTemps::TailleTexte + 8];
    std::memset(zone, '#', sizeof zone);
    TexteTemps(-1, zone);
    EXPECT_EQ(std::strlen(zone), 13u);
    EXPECT_STREQ(zone, "1193046:28:15");
    for (size_t i = TTemps::TailleTexte; i < sizeof zone; ++i)
        EXPECT_EQ(zone[i], '#') << "byte " << i << " written";
}

struct CasLire {
    const char* texte;
    int attendu;
};

const std::vector<CasLire> kCasLire = {
    {"12:34:56", 45296},
    {"0:0:5", 5},
    {"1:30", 90},
    {"1:30:00", 5400},
    {"20", 20},
    {"1:75", 135},
    {"1:0:0:0", 216000},
    {"1:", 60},
    {":5", 5},
    {"1::", 3600},
    {"-5", 5},
    {"2 h 30", 230},
    {" 01 : 02 : 03 ", 3723},
    {"abc", 0},
    {"", 0},
    {"::", 0},
    {"\xC3\xA9"
     "5",
     5}, // bytes above 127 are skipped
    {"00:00:00", 0},
    {"100:00:00", 360000},
    {"596523:14:07", INT_MAX},
    // Beyond 32 bits the largest duration, never a wrapped one.
    {"596523:14:08", INT_MAX},
    {"2147483647", INT_MAX},
    {"2147483648", INT_MAX},
    {"4294967296", INT_MAX},
    {"4294967301", INT_MAX}, // 2^32 + 5 would wrap to 5
    {"99999999999999999999999999", INT_MAX},
    {"35791394:8", INT_MAX},
    {"99999999999:0:0", INT_MAX},
    {"1193046:28:15", INT_MAX},
    // Groups have no limit in number: each colon multiplies by 60.
    {"1:::::::::::::::::::::", INT_MAX},
    {"99999999999:::::::::::::::::::::", INT_MAX},
};

TEST(TempsLire, ReadsEachCaseAndStoresIt) {
    for (const CasLire& c : kCasLire) {
        SCOPED_TRACE(std::string("\"") + c.texte + "\"");
        TTemps t(12345); // an earlier value must not leak into the result
        EXPECT_EQ(t.Lire(c.texte), c.attendu);
        EXPECT_EQ(t.Secondes, c.attendu);
        TTemps vide;
        EXPECT_EQ(vide.Lire(c.texte), c.attendu);
    }
}

struct CasAllerRetour {
    const char* lu;
    const char* normalise;
};

// What the configuration dialog reads is shown back in its normal form.
const std::vector<CasAllerRetour> kCasAllerRetour = {
    {"1:75", "00:02:15"},       {"12:34:56", "12:34:56"},
    {"0:0:5", "00:00:05"},      {"90", "00:01:30"},
    {"1:0:0:0", "60:00:00"},    {"2 h 30", "00:03:50"},
    {"", "00:00:00"},           {"1:", "00:01:00"},
    {"100:00:00", "100:00:00"}, {"99999999999", "596523:14:07"},
};

TEST(TempsLire, FormattingWhatWasReadGivesTheNormalisedText) {
    for (const CasAllerRetour& c : kCasAllerRetour) {
        SCOPED_TRACE(std::string("\"") + c.lu + "\"");
        TTemps t;
        t.Lire(c.lu);
        char tampon[TTemps::TailleTexte];
        t.Texte(tampon);
        EXPECT_STREQ(tampon, c.normalise);
    }
}

// Every text that Texte writes for a non-negative count reads back as that count.
TEST(TempsLire, ReadsBackWhatTexteWrote) {
    for (const CasTexte& c : kCasTexte) {
        if (c.secondes < 0)
            continue;
        SCOPED_TRACE(c.attendu);
        TTemps t;
        EXPECT_EQ(t.Lire(c.attendu), c.secondes);
    }
}

} // namespace
