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

// The date separator as one character: the first one of the settings in
// force when it is an ASCII mark (no letter, digit or blank), else "/".
// Half of a multibyte character must never reach a file.
char LocaleDateSeparatorChar();

// Turns a date format of the C library (nl_langinfo D_FMT) into its
// separator: the one ASCII mark between the first two fields, blanks
// aside; "/" when the format has none ("%Y年%m月%d日", "%d %B %Y").
std::string DateSeparatorOf(const std::string& dateFormat);

// Turns a time format of the C library (nl_langinfo T_FMT, %T, %R and %r
// spelled out) into the long time format and the time separator of info,
// whose AM and PM strings it relies on. The separator is the one ASCII
// mark between the first two fields, else ":". Conversions that the time
// reader does not know are left out; a format that would not read back to
// the same second (text between or around the fields, no seconds, hours
// without their AM/PM marker) becomes hours, minutes and seconds with the
// separator alone, as the Windows platform gives them.
void TimeFormatOf(const std::string& timeFormat, TLocaleInfo& info);
