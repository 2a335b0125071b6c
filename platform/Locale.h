// The user's regional settings that the program reads: date separator,
// decimal separator and long time format.
#pragma once

#include <string>

struct TLocaleInfo {
    std::string DateSeparator = "/"; // what the locale puts between day, month and year
    char DecimalSeparator = '.';
    char TimeSeparator = ':';
    std::string LongTimeFormat = "%H:%M:%S"; // strftime conversions
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
};

// The settings in force: read from the user's locale (LC_TIME, LC_NUMERIC)
// at first use, unless a test has set them.
const TLocaleInfo& Locale();

// Replaces the settings in force (tests, or a re-read after a change).
void SetLocale(const TLocaleInfo& info);

// Reads the settings of the locale that the environment names, without
// touching the process's C locale, so printf keeps its decimal point.
TLocaleInfo ReadUserLocale();

// The locale's date separator as the user default locale gives it.
std::string LocaleDateSeparator();

// Turns a date format of the C library (nl_langinfo D_FMT) into its separator.
std::string DateSeparatorOf(const std::string& dateFormat);
