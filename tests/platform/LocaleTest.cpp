#include "platform/Locale.h"

#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "tests/platform/LocaleGuard.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(Locale, DateSeparatorIsTheFirstCharacterBetweenTheFields) {
    const struct {
        std::string format;
        std::string separator;
    } cases[] = {
        {"%d/%m/%Y", "/"}, {"%d.%m.%Y", "."},   {"%Y-%m-%d", "-"},
        {"%m/%d/%y", "/"}, {"%-d/%-m/%Y", "/"}, {"%Od.%Om.%EY", "."},
        {"%e.%m.%Y", "."}, {"%d %B %Y", "/"}, // no separator: the slash stands
        {"", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(DateSeparatorOf(c.format), c.separator);
    }
}

// Sets LC_ALL for the life of a scope; ReadUserLocale reads it.
class ScopedLcAll {
public:
    explicit ScopedLcAll(const std::string& name) {
        if (const char* old = std::getenv("LC_ALL"))
            saved_ = old;
        setenv("LC_ALL", name.c_str(), 1);
    }
    ~ScopedLcAll() {
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> saved_;
};

bool Installed(const std::string& name) {
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return false;
    freelocale(loc);
    return true;
}

struct UserLocaleCase {
    std::string name;
    std::string dateSeparator;
    char decimalSeparator;
    std::string longTimeFormat;
};

void PrintTo(const UserLocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class UserLocale : public ::testing::TestWithParam<UserLocaleCase> {};

TEST_P(UserLocale, SettingsComeFromTheEnvironmentsLocale) {
    const UserLocaleCase& c = GetParam();
    if (!Installed(c.name))
        GTEST_SKIP() << c.name << " is not installed here";
    ScopedLcAll lcAll(c.name);
    const TLocaleInfo info = ReadUserLocale();
    EXPECT_EQ(info.DateSeparator, c.dateSeparator);
    EXPECT_EQ(info.DecimalSeparator, c.decimalSeparator);
    EXPECT_EQ(info.LongTimeFormat, c.longTimeFormat);
    EXPECT_EQ(info.TimeSeparator, ':');
    // The process's own C locale is not touched: printf keeps its point.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

INSTANTIATE_TEST_SUITE_P(Locales, UserLocale,
                         ::testing::Values(UserLocaleCase{"C", "/", '.', "%H:%M:%S"},
                                           UserLocaleCase{"C.UTF-8", "/", '.', "%H:%M:%S"},
                                           UserLocaleCase{"fr_FR.UTF-8", "/", ',', "%H:%M:%S"},
                                           UserLocaleCase{"de_DE.UTF-8", ".", ',', "%H:%M:%S"},
                                           UserLocaleCase{"en_US.UTF-8", "/", '.', "%I:%M:%S %p"}),
                         [](const ::testing::TestParamInfo<UserLocaleCase>& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(Locale, SetLocaleIsWhatTheConversionsUse) {
    LocaleGuard guard;
    LocaleGuard::Use(".", ',');
    EXPECT_EQ(Locale().DateSeparator, ".");
    EXPECT_EQ(FloatToStr(0.5), "0,5");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
    LocaleGuard::Use("-", '.');
    EXPECT_EQ(FloatToStr(0.5), "0.5");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05-03-2024");
}

} // namespace
