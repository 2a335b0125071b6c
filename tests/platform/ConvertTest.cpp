/*
 * Checks conversions between text and numbers against tables of exact results. The integer tests
 * need no separator, while the floating-point ones call LocaleGuard::Use to choose the decimal
 * mark before converting. A refusal shows as false from a Try function and as an EConvertError
 * whose message quotes the text. Writing is checked by exact text, by reading back, and for
 * FixedPoint against printf.
 */
#include "platform/Convert.h"

#include "tests/platform/LocaleGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

class ConvertTest : public ::testing::Test {
protected:
    // Built before each test's body and destroyed after it, so it surrounds the Use calls made
    // there.
    LocaleGuard guard_;
};

TEST(StrToInt, ReadsDecimalAndHexadecimal) {
    // Hexadecimal fills the 32 bits and may come out negative: 0xFFFFFFFF is 4294967295, less 2^32
    // gives -1. A minus sign negates the value read, so -0x10 is -16.
    const struct {
        std::string text;
        int value;
    } cases[] = {
        {"0", 0},
        {"17", 17},
        {"-5", -5},
        {"+5", 5},
        {"  42", 42},
        {"007", 7},
        {"2147483647", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$10", 16},
        {"0x7FFFFFFF", std::numeric_limits<int>::max()},
        {"0xFFFFFFFF", -1}, // hexadecimal names the 32 bits
        {"0x80000000", std::numeric_limits<int>::min()},
        {"-0x10", -16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
        // 99 is no value of the table, so falling back to the default would show.
        EXPECT_EQ(StrToIntDef(c.text, 99), c.value);
    }
}

TEST(StrToInt, RefusesWhatIsNoIntegerWithTheTextInTheMessage) {
    // Decimal must fit a signed int: 2147483648 is refused, although the same number reads as
    // 0x80000000. Spaces are accepted before the digits but not after them or behind the sign. The
    // last entry is a digit outside ASCII.
    const std::vector<std::string> cases = {
        "",
        " ",
        "-",
        "+",
        "abc",
        "12abc",
        "1.5",
        "1,5",
        "12 ",
        "0x",
        "0xG1",
        "$",
        "- 5",
        "1e3",
        "--1",
        "2147483648",
        "-2147483649",
        "4294967296",
        "0x100000000",
        "99999999999999999999",
        "-0xFFFFFFFF",
        "٣",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("'" + text + "'");
        int value = 7;
        EXPECT_FALSE(TryStrToInt(text, value));
        EXPECT_EQ(StrToIntDef(text, -3), -3);
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            // The text is quoted as it was given, spaces included: "12 " appears as '12 '.
            EXPECT_EQ(e.Message(), "'" + text + "' n'est pas une valeur entière correcte");
        }
    }
}

TEST_F(ConvertTest, StrToFloatReadsTheLocaleDecimalSeparator) {
    // Unlike StrToInt, spaces on both sides are accepted, and digits may be absent on one side of
    // the mark. 1.7976931348623157E308 is the largest finite double, so the slightest rounding
    // upwards would overflow.
    const struct {
        char separator;
        std::string text;
        double value;
    } cases[] = {
        {',', "12,5", 12.5},
        {',', "-0,15", -0.15},
        {',', "3", 3.0},
        {',', " 1,25 ", 1.25},
        {',', "1E20", 1e20},
        {',', "1,5e-3", 0.0015},
        {',', "+2", 2.0},
        {',', ",5", 0.5},
        {',', "5,", 5.0},
        {'.', "12.5", 12.5},
        {'.', "-0.15", -0.15},
        {'.', "1.7976931348623157E308", 1.7976931348623157e308},
        {'.', "1E-300", 1e-300},
        {'.', "0", 0.0},
        {'.', "123456789012345", 123456789012345.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator) + " " + c.text);
        LocaleGuard::Use("/", c.separator);
        EXPECT_EQ(StrToFloat(c.text), c.value);
    }
}

TEST_F(ConvertTest, StrToFloatRefusesOtherFormsWithTheTextInTheMessage) {
    // strtod alone would read nan, inf and 0x10, and turn 1E400 into infinity, so its acceptance
    // is not enough. An exponent needs digits after it and a mantissa before it.
    const struct {
        char separator;
        std::string text;
    } cases[] = {
        {',', "12.5"},  {'.', "12,5"},   {',', ""},    {',', " "},   {',', "abc"},  {',', "1,2,3"},
        {',', "1e"},    {',', "1e+"},    {',', "e5"},  {',', ","},   {',', "-"},    {',', "1 000"},
        {',', "1E400"}, {',', "-1E400"}, {',', "nan"}, {',', "inf"}, {',', "0x10"}, {',', "12,5x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator) + " '" + c.text + "'");
        LocaleGuard::Use("/", c.separator);
        double value = 7.0;
        EXPECT_FALSE(TryStrToFloat(c.text, value));
        // A refusal leaves the caller's variable as it was.
        EXPECT_EQ(value, 7.0);
        try {
            StrToFloat(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      "'" + c.text + "' n'est pas une valeur en virgule flottante correcte");
        }
    }
}

// What the settings file holds after a save under any locale: a comma or
// a point, one at most, and never a thousands separator.
TEST_F(ConvertTest, AnyLocalesDecimalSeparatorReadsWhereAFileIsRead) {
    // NaN can mark a refusal because no accepted text yields it. It never equals itself, hence the
    // isnan tests below.
    const struct {
        std::string text;
        double value; // NaN: refused
    } cases[] = {
        {"12,5", 12.5},
        {"12.5", 12.5},
        {"-0,15", -0.15},
        {" 0.15 ", 0.15},
        {"1,5E-7", 1.5e-7},
        {",5", 0.5},
        {"5.", 5.0},
        {"45292", 45292.0},
        {"1,5,0", std::nan("")},
        {"1.234,5", std::nan("")},
        {"1 000", std::nan("")},
        {"12;5", std::nan("")},
        {"12,5x", std::nan("")},
        {"", std::nan("")},
        {",", std::nan("")},
    };
    // The semicolon stands for a locale whose mark is neither comma nor point; both must still
    // read under it.
    for (char own : {',', '.', ';'}) {
        LocaleGuard::Use("/", own);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(1, own) + " '" + c.text + "'");
            // The separator in force reads too, even one no other locale has.
            const bool ownMark = own == ';' && c.text == "12;5";
            double value = 7.0;
            EXPECT_EQ(TryStrToFloatAnyLocale(c.text, value), !std::isnan(c.value) || ownMark);
            // Three outcomes: 12.5 for the mark in force, the initial 7.0 after a refusal,
            // otherwise the table's value.
            EXPECT_EQ(value, ownMark ? 12.5 : std::isnan(c.value) ? 7.0 : c.value);
        }
    }
}

TEST_F(ConvertTest, FloatToStrWritesTheGeneralFormat) {
    // At most 15 significant digits, without trailing zeros: 0.1 + 0.2 is stored slightly above
    // 0.3 and still gives 0,3. 123456789012345 has 15 digits before the mark and stays plain,
    // while 1e15 has 16 and takes an exponent, written with neither plus sign nor padding.
    const struct {
        char separator;
        double value;
        std::string text;
    } cases[] = {
        {',', 0.0, "0"},
        {',', 12.5, "12,5"},
        {'.', 12.5, "12.5"},
        {',', -0.15, "-0,15"},
        {',', 3.0, "3"},
        {',', 100.0, "100"},
        {',', 1e20, "1E20"},
        {',', -1e20, "-1E20"},
        {',', 1.5e300, "1,5E300"},
        {',', 1.5e-7, "1,5E-7"},
        {',', 1e15, "1E15"},
        {',', 123456789012345.0, "123456789012345"},
        {',', 1234567890123456789.0, "1,23456789012346E18"},
        {',', 1.0 / 3.0, "0,333333333333333"},
        {',', 2.0 / 3.0, "0,666666666666667"},
        {',', 0.1 + 0.2, "0,3"},
        {',', 0.0001, "0,0001"},
        {'.', 45292.75, "45292.75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LocaleGuard::Use("/", c.separator);
        EXPECT_EQ(FloatToStr(c.value), c.text);
    }
}

// Any value of at most 15 significant digits comes back exactly.
TEST_F(ConvertTest, FloatToStrReadsBackThroughStrToFloat) {
    std::mt19937_64 random(20240305);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<double> values = {0.0, 0.15, 1e20, -1e-20, 99999.99, 0.5, 1e15, 123456789.123456};
    for (int i = 0; i < 2000; ++i) {
        char text[64];
        // One digit before the point and 14 after make 15 significant digits. Reading them back
        // gives a double that 15 digits can name; a raw random double may need 17 and would not
        // survive the round trip.
        std::snprintf(text, sizeof text, "%.14e",
                      mantissa(random) * std::pow(10.0, exponent(random)));
        values.push_back(std::strtod(text, nullptr));
    }
    for (char separator : {',', '.'}) {
        LocaleGuard::Use("/", separator);
        int failures = 0;
        for (double v : values) {
            const std::string text = FloatToStr(v);
            if (text.find(separator == ',' ? '.' : ',') != std::string::npos ||
                StrToFloat(text) != v) {
                // 17 digits identify a double exactly, where fewer could print two neighbours
                // alike.
                ADD_FAILURE() << std::setprecision(17) << v << " written " << text;
                // Leaves the loop over the values only; the other separator still runs, with its
                // own count.
                if (++failures == 5)
                    break;
            }
        }
    }
}

TEST(IntToStr, WritesDecimalWithAMinusSign) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-5), "-5");
    // The smallest int has no positive counterpart in 32 bits, so its digits cannot come from
    // simply negating it.
    EXPECT_EQ(IntToStr(std::numeric_limits<int>::min()), "-2147483648");
    EXPECT_EQ(StrToInt(IntToStr(std::numeric_limits<int>::min())), std::numeric_limits<int>::min());
}

} // namespace

// The amounts of the journals and the report: printf's "%*.2f" in the C
// locale, which FixedPoint keeps whatever the process's number locale.
TEST(FixedPoint, WritesAsPrintfInTheCLocale) {
    // The width is a minimum: 12.5 at 9 gets four spaces, while 1234567.5 at 3 is written whole.
    // Rounding follows the stored binary value: 0.125 is an exact tie and goes to the even 0.12,
    // whereas 2.675 is stored just below and gives 2.67. The sign survives rounding to zero, as in
    // -0.00.
    const struct {
        double valeur;
        int largeur;
    } cas[] = {{0, 0},      {0, 5},      {12.5, 5},  {12.5, 9},       {0.125, 0}, {0.135, 0},
               {-0.004, 0}, {-3.999, 7}, {1e15, 0},  {123456.785, 9}, {2.675, 5}, {99.995, 0},
               {1e-320, 5}, {-12.5, 9},  {0.005, 0}, {1234567.5, 3}};
    for (const auto& c : cas) {
        char attendu[64];
        // Writes a point as long as the process keeps the C number locale, the one a program
        // starts with.
        std::snprintf(attendu, sizeof attendu, "%*.2f", c.largeur, c.valeur);
        SCOPED_TRACE(attendu);
        EXPECT_EQ(FixedPoint(c.valeur, 2, c.largeur), attendu);
    }
}
