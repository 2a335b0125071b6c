/*
 * Checks how locale settings are worked out, first from strftime-style patterns held in tables,
 * then from named user locales, and last through the conversions that use them. The table tests
 * call the parsers directly, so they need no locale installed. The parameterised suite runs two
 * tests for each row of kUserLocales and skips a row whose locale the machine lacks. Its second
 * test sends dates and times through text and back. The last test changes the process-wide
 * settings and leaves it to LocaleGuard to restore them.
 */
#include "platform/Locale.h"

#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "tests/platform/LocaleGuard.h"
#include "tests/support/TestLocales.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The fallback is a slash, for patterns with no mark, with two marks or with nothing in them. In
// "%d. %b %Y" the blank after the dot is ignored, which leaves "." as the mark.
TEST(Locale, DateSeparatorIsTheOneMarkBetweenTheFirstFields) {
    const struct {
        std::string format;
        std::string separator;
    } cases[] = {
        {"%d/%m/%Y", "/"},       {"%d.%m.%Y", "."},   {"%Y-%m-%d", "-"},
        {"%m/%d/%y", "/"},       {"%-d/%-m/%Y", "/"}, {"%Od.%Om.%EY", "."},
        {"%e.%m.%Y", "."},       {"%F", "-"},         {"%D", "/"},
        {"%d. %b %Y", "."},      // blanks aside
        {"%Y. %m. %d.", "."},    //
        {"%A, %d.%m.%Y", "."},   // the weekday is no field of the date
        {"%d %B %Y", "/"},       // no mark: the slash stands
        {"%Y年%m月%d日", "/"},   // never a byte of a multibyte character
        {"%Y년 %m월 %d일", "/"}, //
        {"%d.-%m.-%Y", "/"},     // two marks are no separator
        {"%d%m%Y", "/"},         {"", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(DateSeparatorOf(c.format), c.separator);
    }
}

// TimeFormatOf both reads and fills the info: the AM and PM texts have to be there before the
// call, since they decide whether a twelve-hour pattern can be kept. A rejected pattern may still
// give its separator, as "kl. %H.%M %z" gives "%H.%M.%S".
TEST(Locale, TimeFormatIsOneThatReadsBackToTheSecond) {
    const struct {
        std::string format;
        std::string am, pm;
        std::string longTimeFormat;
        char separator;
    } cases[] = {
        {"%H:%M:%S", "", "", "%H:%M:%S", ':'},
        {"%H.%M.%S", "", "", "%H.%M.%S", '.'},
        {"%k:%M:%S", "", "", "%k:%M:%S", ':'},
        {"%-H:%M:%S", "", "", "%-H:%M:%S", ':'},
        {"%I:%M:%S %p", "AM", "PM", "%I:%M:%S %p", ':'},
        {"%p %I:%M:%S", "AM", "PM", "%p %I:%M:%S", ':'},
        {"%l:%M:%S %P", "AM", "PM", "%l:%M:%S %P", ':'},
        // Unknown fields are left out, not written as their conversion.
        {"%H:%M:%S %Z", "", "", "%H:%M:%S", ':'},
        {"%z %H:%M:%S", "", "", "%H:%M:%S", ':'},
        // What the reader cannot take back gives the separator alone.
        {"%H時%M分%S秒", "午前", "午後", "%H:%M:%S", ':'},
        {"%H时%M分%S秒", "上午", "下午", "%H:%M:%S", ':'},
        {"%H시 %M분 %S초", "오전", "오후", "%H:%M:%S", ':'},
        {"kl. %H.%M %z", "", "", "%H.%M.%S", '.'},
        {"%H:%M", "", "", "%H:%M:%S", ':'},
        {"%H h %M", "", "", "%H:%M:%S", ':'},
        {"%H:%M:%S%%", "", "", "%H:%M:%S", ':'},
        {"%H:%M.%S", "", "", "%H:%M:%S", ':'},
        {"%I:%M:%S", "AM", "PM", "%H:%M:%S", ':'},      // twelve hours, no marker
        {"%H:%M:%S %p", "AM", "PM", "%H:%M:%S", ':'},   // a marker on 24 hours
        {"%I:%M:%S %p", "", "", "%H:%M:%S", ':'},       // markers that are not there
        {"%I:%M:%S %p", "du", "dusk", "%H:%M:%S", ':'}, // one the start of the other
        {"%I:%M:%S %p", "1a", "2p", "%H:%M:%S", ':'},
        {"", "", "", "%H:%M:%S", ':'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh info for each case, so that no format or separator is left from the row before.
        TLocaleInfo info;
        info.TimeAMString = c.am;
        info.TimePMString = c.pm;
        TimeFormatOf(c.format, info);
        EXPECT_EQ(info.LongTimeFormat, c.longTimeFormat);
        EXPECT_EQ(info.TimeSeparator, c.separator);
    }
}

// The name also becomes part of the test's name, where GoogleTest takes letters, digits and
// underscores, so it carries no encoding suffix.
struct UserLocaleCase {
    std::string name;
    std::string dateSeparator;
    char decimalSeparator;
    char timeSeparator;
    std::string longTimeFormat;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UserLocaleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const UserLocaleCase& c, std::ostream* os) {
    *os << c.name;
}

// en_US is the one twelve-hour row and nb_NO the one with a dot between time fields.
const UserLocaleCase kUserLocales[] = {
    {"C", "/", '.', ':', "%H:%M:%S"},     {"de_DE", ".", ',', ':', "%H:%M:%S"},
    {"fr_FR", "/", ',', ':', "%H:%M:%S"}, {"en_US", "/", '.', ':', "%I:%M:%S %p"},
    {"nb_NO", ".", ',', '.', "%H.%M.%S"}, {"ja_JP", "/", '.', ':', "%H:%M:%S"},
    {"zh_CN", "/", '.', ':', "%H:%M:%S"}, {"zh_TW", "/", '.', ':', "%H:%M:%S"},
    {"ko_KR", "/", '.', ':', "%H:%M:%S"},
};

class UserLocale : public ::testing::TestWithParam<UserLocaleCase> {};

TEST_P(UserLocale, SettingsComeFromTheEnvironmentsLocale) {
    const UserLocaleCase& c = GetParam();
    ScopedUserLocale user(c.name);
    if (!user.Available())
        GTEST_SKIP() << user.Why();
    const TLocaleInfo info = ReadUserLocale();
    EXPECT_EQ(info.DateSeparator, c.dateSeparator);
    EXPECT_EQ(info.DecimalSeparator, c.decimalSeparator);
    EXPECT_EQ(info.LongTimeFormat, c.longTimeFormat);
    EXPECT_EQ(info.TimeSeparator, c.timeSeparator);
    EXPECT_EQ(LocaleDateSeparatorChar(), c.dateSeparator[0]);
    // The process's own C locale is not touched: printf keeps its point.
    char text[16];
    // Had the process's C locale been switched to de_DE, this would print "1,5".
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

// Every date-and-time text written under the locale is whole characters,
// holds no conversion and reads back under it to the same second.
TEST_P(UserLocale, DateAndTimeTextReadsBackToTheSecond) {
    ScopedUserLocale user(GetParam().name);
    if (!user.Available())
        GTEST_SKIP() << user.Why();
    // The hours sit around midnight and noon, where twelve-hour texts are easily misread. The days
    // cover a leap day, both ends of the calendar and day zero.
    const struct {
        TDateTime day;
        int hour, min, sec, msec;
    } moments[] = {
        {EncodeDate(2002, 3, 15), 0, 0, 1, 0},      {EncodeDate(2002, 3, 15), 9, 5, 7, 400},
        {EncodeDate(2004, 2, 29), 11, 59, 59, 999}, {EncodeDate(2004, 2, 29), 12, 0, 0, 0},
        {EncodeDate(1999, 12, 31), 12, 30, 5, 0},   {EncodeDate(1999, 12, 31), 13, 5, 9, 0},
        {EncodeDate(9999, 12, 31), 23, 59, 59, 0},  {EncodeDate(1, 1, 1), 0, 0, 59, 0},
        {EncodeDate(1899, 12, 30), 6, 0, 0, 0},
    };
    // Before 30/12/1899 the time of day counts away from the day number.
    auto moment = [](TDateTime day, TDateTime time) { return day < 0 ? day - time : day + time; };
    for (const auto& m : moments) {
        const TDateTime value = moment(m.day, EncodeTime(m.hour, m.min, m.sec, m.msec));
        // The text stops at the second, so 11:59:59.999 has to read back as 11:59:59 and not round
        // up to noon.
        const TDateTime second = moment(m.day, EncodeTime(m.hour, m.min, m.sec, 0));
        const std::string text = DateTimeToStr(value);
        SCOPED_TRACE(text);
        EXPECT_TRUE(IsUtf8(text));
        EXPECT_EQ(text.find('%'), std::string::npos);
        // None of the moments is -1, so a reader that reports success without storing a result is
        // caught.
        TDateTime read = -1, readAny = -1, date = -1, time = -1;
        ASSERT_TRUE(TryStrToDateTime(text, read));
        // In days, 1e-9 is under a tenth of a millisecond. It cannot be much tighter: near the
        // year 9999 neighbouring doubles are already about 4.7e-10 apart.
        EXPECT_NEAR(read, second, 1e-9);
        ASSERT_TRUE(TryStrToDateTimeAnyLocale(text, readAny));
        EXPECT_EQ(readAny, read);
        ASSERT_TRUE(TryStrToDate(DateToStr(value), date));
        // For days before zero the date part lies towards zero: -2.25 is day -2 at six o'clock.
        EXPECT_EQ(date, m.day);
        ASSERT_TRUE(TryStrToTime(TimeToStr(value), time));
        EXPECT_NEAR(time, EncodeTime(m.hour, m.min, m.sec, 0), 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, UserLocale, ::testing::ValuesIn(kUserLocales),
                         [](const ::testing::TestParamInfo<UserLocaleCase>& info) {
                             return info.param.name;
                         });

TEST(Locale, SetLocaleIsWhatTheConversionsUse) {
    // Has to come before the first Use, because it saves the settings it finds at that moment.
    LocaleGuard guard;
    LocaleGuard::Use(".", ',');
    EXPECT_EQ(Locale().DateSeparator, ".");
    EXPECT_EQ(FloatToStr(0.5), "0,5");
    // Use sets the format "dd/mm/yyyy"; its slashes stand for the date separator, hence the dots.
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
    LocaleGuard::Use("-", '.');
    EXPECT_EQ(FloatToStr(0.5), "0.5");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05-03-2024");
}

} // namespace
