/*
 * Checks the conversions between calendar fields, TDateTime values and text. A TDateTime holds
 * whole days from 30/12/1899 and the time of day as a fraction, which counts away from zero when
 * the value is negative. The DateEncoding and TimeEncoding tests work on numbers alone and need no
 * fixture. The text tests run in a fixture that sets the separators first, because the conversions
 * read global locale settings, and those that read short or missing years install a ManualClock as
 * well.
 */
#include "platform/DateTime.h"

#include "platform/Convert.h"
#include "tests/platform/LocaleGuard.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One row of expected values. Serials run through zero without a gap, so the weekday follows from
// the serial alone: 25569 leaves 5 when divided by 7, and serial 5 would be a Thursday too, day 5.
struct CalendarDay {
    int year, month, day;
    int serial;    // days since 30/12/1899
    int dayOfWeek; // 1 Sunday .. 7 Saturday
};

// Serials and weekdays worked out apart from the code under test.
const std::vector<CalendarDay> kKnownDays = {
    {1899, 12, 30, 0, 7},       {1899, 12, 31, 1, 1},     {1900, 1, 1, 2, 2},
    {1899, 12, 29, -1, 6},      {1900, 2, 28, 60, 4},     {1900, 3, 1, 61, 5},
    {1970, 1, 1, 25569, 5},     {2000, 1, 1, 36526, 7},   {2000, 2, 29, 36585, 3},
    {2000, 3, 1, 36586, 4},     {2004, 2, 29, 38046, 1},  {2008, 2, 29, 39507, 6},
    {2008, 3, 1, 39508, 7},     {2024, 1, 1, 45292, 2},   {2100, 2, 28, 73109, 1},
    {2100, 3, 1, 73110, 2},     {1789, 7, 14, -40345, 3}, {1, 1, 1, -693593, 2},
    {9999, 12, 31, 2958465, 6},
};

// The member guard_ is built before SetUp runs and lives until the test is over, so a test body
// may call LocaleGuard::Use again. A test that sets nothing itself reads and writes dates with
// "/".
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { LocaleGuard::Use("/", ','); }
    LocaleGuard guard_;
};

// The rows sit at the edges where a day count goes wrong: the epoch and its neighbours, the ends
// of February, and the first and last dates accepted. 1900 has no 29 February, so 28/2/1900 is 60
// and 1/3/1900 is 61.
TEST(DateEncoding, KnownDaysEncodeDecodeAndFallOnTheirWeekday) {
    for (const CalendarDay& c : kKnownDays) {
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.month) + "/" +
                     std::to_string(c.year));
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        uint16_t y = 0, m = 0, d = 0;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek);
        // The time of day does not move the date, on either side of the epoch.
        DecodeDate(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75, y, m, d);
        // For serial -1 the value decoded is -1.75, which is still 29/12/1899. The day comes from
        // cutting towards zero; rounding down would give -2, the day before.
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(DayOfWeek(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75), c.dayOfWeek);
    }
}

// Walks the whole calendar, years 1 to 9999, one day at a time with a
// calendar of its own, so that every month end and leap day is crossed.
TEST(DateEncoding, EveryDayFromYearOneToYear9999RoundTrips) {
    // The walk needs its own leap rule: calling IsLeapYear here would let one mistake cancel
    // another.
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    // Entry 0 is a filler, so that the month number 1 to 12 is the index.
    const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = 1, m = 1, d = 1;
    int weekday = 2; // 1/1/0001 was a Monday
    int failures = 0;
    // Stops soon after a systematic error instead of reporting millions of days. One day can add
    // up to three failures, so the count may end at 7 rather than 5.
    for (int serial = -693593; serial <= 2958465 && failures < 5; ++serial) {
        // A value outside the range walked, so that a refused date cannot pass for the serial
        // expected.
        TDateTime encoded = -1e9;
        if (!TryEncodeDate(y, m, d, encoded) || encoded != serial) {
            ADD_FAILURE() << "encode " << d << "/" << m << "/" << y << " gave " << encoded
                          << ", not " << serial;
            ++failures;
        }
        uint16_t dy = 0, dm = 0, dd = 0;
        DecodeDate(serial, dy, dm, dd);
        if (dy != y || dm != m || dd != d) {
            ADD_FAILURE() << "decode " << serial << " gave " << dd << "/" << dm << "/" << dy;
            ++failures;
        }
        if (DayOfWeek(serial) != weekday) {
            ADD_FAILURE() << "weekday of " << serial << " is " << DayOfWeek(serial);
            ++failures;
        }
        // Moves on within 1 to 7: 6 becomes 7, and 7 % 7 + 1 brings Saturday back to Sunday, 1.
        weekday = weekday % 7 + 1;
        // The leap test applies to February only; in every other month the table decides.
        const int length = m == 2 && leap(y) ? 29 : lengths[m];
        if (++d > length) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    // After serial 2958465 the walk steps from 31/12/9999 to 1/1/10000. Any other year means that
    // the loop stopped early or that the serial range and the calendar do not cover the same
    // number of days.
    EXPECT_EQ(y, 10000); // the walk reached the end of 9999
}

TEST(DateEncoding, LeapYearsFollowTheGregorianRule) {
    // Covers each branch of the rule: 2004 divides by 4, 1900 by 100 but not by 400, 2000 by 400.
    // Years before the Gregorian reform, such as 4, follow the same rule.
    const struct {
        int year;
        bool leap;
    } cases[] = {{2000, true},  {1900, false}, {2100, false}, {2004, true}, {2008, true},
                 {2001, false}, {1600, true},  {1700, false}, {2400, true}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(IsLeapYear(c.year), c.leap);
        EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28);
        TDateTime date = 0;
        // 29 February must be accepted in exactly the years that IsLeapYear names, so the three
        // functions have to agree.
        EXPECT_EQ(TryEncodeDate(c.year, 2, 29, date), c.leap);
    }
}

// Each row breaks one limit: the year outside 1 to 9999, the month outside 1 to 12, or the day
// outside its own month. A day too many must not roll over, so 31/4/2024 is refused and does not
// become 1 May.
TEST(DateEncoding, InvalidDatesAreRefused) {
    const struct {
        int year, month, day;
    } cases[] = {{0, 1, 1},     {10000, 1, 1}, {-1, 6, 1},    {2024, 0, 1},  {2024, 13, 1},
                 {2024, 1, 0},  {2024, 1, 32}, {2023, 2, 29}, {1900, 2, 29}, {2100, 2, 29},
                 {2024, 4, 31}, {2024, 2, 30}, {2024, 6, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.month) + "/" +
                     std::to_string(c.year));
        // The starting value is no result of the call, so a write on the failure path would show.
        TDateTime date = 123.0;
        EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, date));
        EXPECT_EQ(date, 123.0); // left as it was
        EXPECT_THROW(EncodeDate(c.year, c.month, c.day), EConvertError);
    }
}

TEST(TimeEncoding, FieldsRoundTripAndInvalidTimesAreRefused) {
    const struct {
        int h, n, s, ms;
        double fraction;
    } valid[] = {{0, 0, 0, 0, 0.0},
                 {6, 0, 0, 0, 0.25},
                 {12, 0, 0, 0, 0.5},
                 {18, 0, 0, 0, 0.75},
                 {23, 59, 59, 999, 86399999.0 / 86400000.0},
                 {10, 20, 30, 400, (37230400.0) / 86400000.0}};
    for (const auto& c : valid) {
        SCOPED_TRACE(c.fraction);
        EXPECT_DOUBLE_EQ(EncodeTime(c.h, c.n, c.s, c.ms), c.fraction);
        // The date part is ignored, and a negative date counts its fraction
        // away from zero.
        for (double date : {0.0, 45292.0, -700.0}) {
            // Starts from values that no valid time has, so a field that DecodeTime fails to write
            // is noticed.
            uint16_t h = 99, n = 99, s = 99, ms = 9999;
            // With the date -700 and the time 06:00 the value is -700.25, not -699.75. Near 45292
            // a double is exact only to a little under a microsecond, so the decoder has to round
            // to the nearest millisecond to return 999.
            DecodeTime(date < 0 ? date - c.fraction : date + c.fraction, h, n, s, ms);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(n, c.n);
            EXPECT_EQ(s, c.s);
            EXPECT_EQ(ms, c.ms);
        }
    }
    // Each field is taken just past one of its limits while the others stay at zero. Second 60 is
    // refused, so a leap second cannot be encoded.
    const struct {
        int h, n, s, ms;
    } invalid[] = {{24, 0, 0, 0},   {-1, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0},
                   {0, 0, 0, 1000}, {0, -1, 0, 0}, {0, 0, 0, -1}};
    for (const auto& c : invalid) {
        TDateTime time = 7.0;
        EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, time));
        EXPECT_EQ(time, 7.0);
        EXPECT_THROW(EncodeTime(c.h, c.n, c.s, c.ms), EConvertError);
    }
}

// Adding a date costs the fraction some precision, and this shows that no second of the day is
// lost by it.
TEST(TimeEncoding, EverySecondOfTheDayRoundTrips) {
    int failures = 0;
    for (int second = 0; second < 86400 && failures < 5; ++second) {
        // Splits the second count into fields: 86399 gives hour 23, then 1439 % 60 = 59 minutes
        // and 59 seconds.
        const TDateTime t =
            EncodeDate(2024, 3, 31) + EncodeTime(second / 3600, second / 60 % 60, second % 60, 0);
        uint16_t h, n, s, ms;
        DecodeTime(t, h, n, s, ms);
        // The milliseconds must be zero as well. A value that falls just short would otherwise
        // decode as the second before with 999 milliseconds.
        if (h * 3600 + n * 60 + s != second || ms != 0) {
            ADD_FAILURE() << second << " decoded as " << h << ":" << n << ":" << s << "." << ms;
            ++failures;
        }
    }
}

// The two settings are put in force before the value is converted. The last three fields are the
// texts expected from DateToStr, TimeToStr and DateTimeToStr, in that order.
struct FormatCase {
    std::string dateSeparator;
    std::string longTimeFormat;
    TDateTime value;
    std::string date, time, dateTime;
};

// DateTimeToStr leaves the time out when the value is a whole day, though TimeToStr still writes
// 00:00:00 for it. The 12-hour rows cover both twelves: hour 0 is 12 AM and hour 12 is 12 PM. For
// -1.25 the day is -1, 29/12/1899, and the fraction 0.25 is 06:00.
TEST_F(DateTimeTest, TextFollowsTheLocaleSettings) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    const std::vector<FormatCase> cases = {
        {"/", "%H:%M:%S", day + EncodeTime(13, 5, 9, 0), "05/03/2024", "13:05:09",
         "05/03/2024 13:05:09"},
        {".", "%H:%M:%S", day + EncodeTime(13, 5, 9, 0), "05.03.2024", "13:05:09",
         "05.03.2024 13:05:09"},
        {"-", "%H:%M:%S", day, "05-03-2024", "00:00:00", "05-03-2024"},
        {"/", "%I:%M:%S %p", day + EncodeTime(13, 5, 9, 0), "05/03/2024", "01:05:09 PM",
         "05/03/2024 01:05:09 PM"},
        {"/", "%I:%M:%S %p", day + EncodeTime(0, 0, 1, 0), "05/03/2024", "12:00:01 AM",
         "05/03/2024 12:00:01 AM"},
        {"/", "%I:%M:%S %p", day + 0.5, "05/03/2024", "12:00:00 PM", "05/03/2024 12:00:00 PM"},
        {"/", "%H:%M:%S", 0.0, "30/12/1899", "00:00:00", "30/12/1899"},
        {"/", "%H:%M:%S", -1.25, "29/12/1899", "06:00:00", "29/12/1899 06:00:00"},
        {"/", "%H:%M:%S", EncodeDate(1, 1, 1), "01/01/0001", "00:00:00", "01/01/0001"},
        {"/", "%H:%M:%S", EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0), "31/12/9999",
         "23:59:59", "31/12/9999 23:59:59"},
        // A field that the reader does not know is left out.
        {"/", "%H:%M:%S %Z", day + EncodeTime(13, 5, 9, 0), "05/03/2024", "13:05:09 ",
         "05/03/2024 13:05:09 "},
        {"/", "%z%H:%M:%S%n", day + EncodeTime(13, 5, 9, 0), "05/03/2024", "13:05:09",
         "05/03/2024 13:05:09"},
        // Just after midnight is not midnight: the time is shown.
        {"/", "%H:%M:%S", day + EncodeTime(0, 0, 0, 1), "05/03/2024", "00:00:00",
         "05/03/2024 00:00:00"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.dateTime);
        // The settings are global and stay from row to row, so each row must set both of its own
        // before any conversion.
        LocaleGuard::Use(c.dateSeparator, ',', c.longTimeFormat);
        EXPECT_EQ(DateToStr(c.value), c.date);
        EXPECT_EQ(TimeToStr(c.value), c.time);
        EXPECT_EQ(DateTimeToStr(c.value), c.dateTime);
    }
}

TEST_F(DateTimeTest, TextReadsBackToTheSameValue) {
    // Times stop at whole seconds because the text carries nothing finer; a value with
    // milliseconds could not read back equal.
    const std::vector<TDateTime> values = {
        0.0,
        1.0,
        -1.0,
        2.0,
        EncodeDate(2000, 2, 29),
        EncodeDate(2004, 2, 29) + EncodeTime(23, 59, 59, 0),
        EncodeDate(2100, 3, 1) + EncodeTime(0, 0, 1, 0),
        EncodeDate(2024, 12, 31) + EncodeTime(12, 30, 0, 0),
        -1.25,
        EncodeDate(1, 1, 1),
        EncodeDate(9999, 12, 31) + EncodeTime(6, 7, 8, 0),
    };
    const struct {
        std::string sep;
        std::string timeFormat;
    } settings[] = {{"/", "%H:%M:%S"}, {".", "%H:%M:%S"}, {"-", "%I:%M:%S %p"}};
    for (const auto& setting : settings) {
        LocaleGuard::Use(setting.sep, ',', setting.timeFormat);
        for (TDateTime v : values) {
            SCOPED_TRACE(DateTimeToStr(v));
            // The date text drops the time, so the value read is the day cut towards zero: -1.25
            // is written as 29/12/1899 and reads back as -1.
            EXPECT_EQ(StrToDate(DateToStr(v)), std::trunc(v));
            EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v)), v);
            // Within a millisecond: the fraction of a large day number is inexact.
            EXPECT_NEAR(StrToTime(TimeToStr(v)), std::fabs(v - std::trunc(v)), 1e-8);
        }
    }
}

TEST_F(DateTimeTest, TextThatIsNoDateRaisesWithTheTextInTheMessage) {
    // With "/" in force, dates written with "-" or "." belong here. So do dates with one field too
    // many or too few, days and months out of range, a year past 9999 and valid dates followed by
    // anything else, even a time.
    const std::vector<std::string> notDates = {
        "",           "abc",          "32/01/2024",          "29/02/2023",       "01/13/2024",
        "00/01/2024", "1/2/3/4",      "01-02-2024",          "01.02.2024",       "01/02/2024x",
        "01/",        "/01/2024",     "01/02/2024 25:00:00", "01/02/2024 10:61", "01/02/10000",
        "12:30:00",   "01/02/2024 x", "31/04/2024",
    };
    for (const std::string& text : notDates) {
        SCOPED_TRACE("'" + text + "'");
        TDateTime date = 42;
        EXPECT_FALSE(TryStrToDate(text, date));
        // A refused text leaves the output as it was, and callers can keep a default there.
        EXPECT_EQ(date, 42);
        try {
            StrToDate(text);
            ADD_FAILURE() << "StrToDate accepted it";
        } catch (const EConvertError& e) {
            // The message quotes the text exactly as it was given, so the reader must not trim or
            // alter it before raising.
            EXPECT_EQ(e.Message(), "'" + text + "' n'est pas une date correcte");
        }
    }
    // StrToDateTime takes a time alone, but not the rest.
    for (const std::string& text : notDates) {
        // A time alone is valid for StrToDateTime, although StrToDate refuses it in the loop
        // above.
        if (text == "12:30:00")
            continue;
        SCOPED_TRACE("'" + text + "'");
        try {
            StrToDateTime(text);
            ADD_FAILURE() << "StrToDateTime accepted it";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + text + "' n'est pas une date correcte");
        }
    }
    // Minutes are required, so "12" alone is no time, and an hour of 13 does not go with PM. The
    // message here says "heure" where the date readers say "date".
    for (const std::string text : {"", "25:00:00", "12:60", "12", "13:00 PM", "x"}) {
        SCOPED_TRACE("'" + text + "'");
        try {
            StrToTime(text);
            ADD_FAILURE() << "StrToTime accepted it";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + text + "' n'est pas une heure correcte");
        }
    }
}

// Seconds are optional, AM and PM are understood, and blanks around or between the parts do not
// matter. In "29/12/1899 06:00" the time is taken away from the day, -1 - 0.25 = -1.25; adding it
// would give -0.75, which is 18:00 on 30/12/1899.
TEST_F(DateTimeTest, TimesAloneAndDatesWithTimesAreRead) {
    const struct {
        std::string text;
        TDateTime expected;
    } cases[] = {
        {"12:30", EncodeTime(12, 30, 0, 0)},
        {"12:30:15", EncodeTime(12, 30, 15, 0)},
        {"1:02:03 PM", EncodeTime(13, 2, 3, 0)},
        {"12:00 AM", 0.0},
        {"05/03/2024 08:15", EncodeDate(2024, 3, 5) + EncodeTime(8, 15, 0, 0)},
        {" 5/3/2024  8:15:30 ", EncodeDate(2024, 3, 5) + EncodeTime(8, 15, 30, 0)},
        {"29/12/1899 06:00", -1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(StrToDateTime(c.text), c.expected);
    }
}

struct CenturyCase {
    TDateTime today;
    std::string text;
    int year; // 0: not a date
};

// Two-digit years fall within 50 years of the current one, and a date
// without a year is in the current year: both come from the clock.
TEST_F(DateTimeTest, ShortAndMissingYearsComeFromTheClock) {
    const TDateTime in2024 = EncodeDate(2024, 6, 15) + 0.5;
    const TDateTime in2023 = EncodeDate(2023, 1, 1);
    const TDateTime in2050 = EncodeDate(2050, 12, 31);
    // The window of one hundred years opens 50 years before the current one. In 2024 it runs from
    // 1974 to 2073, so "74" is 1974 and "73" is 2073; in 2050 it runs from 2000 to 2099. Three or
    // more digits are taken as the year itself, so "0099" is 99. A missing year must still give a
    // real date: "29/02" fails in 2023.
    const std::vector<CenturyCase> cases = {
        {in2024, "01/02/99", 1999}, {in2024, "01/02/74", 1974}, {in2024, "01/02/73", 2073},
        {in2024, "01/02/00", 2000}, {in2024, "01/02/24", 2024}, {in2024, "01/02/5", 2005},
        {in2050, "01/02/99", 2099}, {in2050, "01/02/00", 2000}, {in2050, "01/02/01", 2001},
        {in2024, "05/03", 2024},    {in2050, "05/03", 2050},    {in2024, "29/02", 2024},
        {in2023, "29/02", 0},       {in2024, "01/02/0099", 99}, {in2024, "01/02/024", 24},
    };
    ManualClock clock;
    // Declared after the clock it points to, so it is destroyed first and the installed clock
    // never outlives its object.
    ScopedClock installed(&clock);
    for (const CenturyCase& c : cases) {
        clock.Set(c.today);
        SCOPED_TRACE(c.text + " seen in " + DateToStr(c.today));
        TDateTime date = 0;
        const bool ok = TryStrToDate(c.text, date);
        ASSERT_EQ(ok, c.year != 0);
        if (!ok)
            continue;
        uint16_t y, m, d;
        DecodeDate(date, y, m, d);
        EXPECT_EQ(y, c.year);
        // Every text in the table starts with a two-digit day, a separator and a two-digit month.
        // A new row must keep that form, or these positions read the wrong characters.
        EXPECT_EQ(m, std::stoi(c.text.substr(3, 2)));
        EXPECT_EQ(d, std::stoi(c.text.substr(0, 2)));
    }
}

// The readers of the settings file and the recovery answer take the date
// as any locale writes it, whatever the separator in force; the strict
// readers take the separator in force only.
TEST_F(DateTimeTest, AnyLocalesDateSeparatorReadsWhereAFileIsRead) {
    const TDateTime day = EncodeDate(2002, 3, 15);
    const TDateTime noon = day + 13.0 / 24;
    const struct {
        std::string text;
        TDateTime date;     // -1: not a date for TryStrToDateAnyLocale
        TDateTime dateTime; // -1: not a date and time for TryStrToDateTimeAnyLocale
    } cases[] = {
        {"15/03/2002", day, day},
        {"15.03.2002", day, day},
        {"15-03-2002", day, day},
        {" 15 . 3 . 2002 ", day, day},
        {"15.03", day, day}, // the year of the clock
        {"15.03.2002 13:00:00", -1, noon},
        {"15-03-2002 1:00:00 PM", -1, noon},
        {"13:00", -1, 13.0 / 24},
        {"15.03/2002", -1, -1}, // one separator for both pairs
        {"15/03-2002 13:00", -1, -1},
        {"15 03 2002", -1, -1},
        {"15,03,2002", -1, -1},
        {"15:03:2002", -1, -1},
        {"15_03_2002", -1, -1},
        {"15.03.2002x", -1, -1},
        {"", -1, -1},
    };
    // Puts the current year at 2002, which "15.03" needs to come out as the day expected.
    ManualClock clock(day + 0.5);
    ScopedClock installed(&clock);
    for (const char* own : {"/", ".", "-", "_"}) {
        LocaleGuard::Use(own, ',');
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(own) + " '" + c.text + "'");
            // The separator in force reads too, even one no other locale has.
            const bool ownUnderscore = std::string(own) == "_" && c.text == "15_03_2002";
            // The start value -5 differs from the -1 that marks a refusal in the table, and the
            // checks below expect it untouched after a refusal.
            TDateTime date = -5, dateTime = -5;
            EXPECT_EQ(TryStrToDateAnyLocale(c.text, date), c.date >= 0 || ownUnderscore);
            EXPECT_EQ(TryStrToDateTimeAnyLocale(c.text, dateTime),
                      c.dateTime >= 0 || ownUnderscore);
            // For this one text the table holds -1 although both readers accept it, so there is no
            // value to compare with.
            if (ownUnderscore)
                continue;
            EXPECT_EQ(date, c.date >= 0 ? c.date : -5);
            EXPECT_DOUBLE_EQ(dateTime, c.dateTime >= 0 ? c.dateTime : -5);
            // The strict reader accepts a date only if it is written with the separator in force:
            // "15.03.2002" reads under "." and is refused under "/", "-" and "_".
            const bool strictDate = c.date >= 0 && c.text.find(own) != std::string::npos;
            EXPECT_EQ(TryStrToDate(c.text, date), strictDate);
        }
    }
}

TEST_F(DateTimeTest, FieldOrderFollowsTheShortDateFormat) {
    ShortDateFormat = "yyyy/mm/dd";
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "2024/03/05");
    EXPECT_EQ(StrToDate("2024/03/05"), EncodeDate(2024, 3, 5));
    // The slash in the format stands for the separator in force, so with "-" the text is 3-5-24. A
    // single m or d writes no leading zero, unlike the mm and dd above.
    ShortDateFormat = "m/d/yy";
    SetLocale(LocaleGuard::Settings("-", '.'));
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "3-5-24");
    // The year is written with two digits here, so reading it back depends on the clock.
    ManualClock clock(EncodeDate(2024, 1, 1));
    ScopedClock installed(&clock);
    EXPECT_EQ(StrToDate("3-5-24"), EncodeDate(2024, 3, 5));
}

} // namespace
