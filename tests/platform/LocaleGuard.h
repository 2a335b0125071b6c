// Puts back the locale settings and the short date format that a test
// changes, so that tests do not leak them into each other.
#pragma once

#include "platform/DateTime.h"
#include "platform/Locale.h"

#include <string>

class LocaleGuard {
public:
    LocaleGuard() : saved_(Locale()), format_(ShortDateFormat) {}
    ~LocaleGuard() {
        SetLocale(saved_);
        ShortDateFormat = format_;
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

    // Known settings, whatever the machine's locale is.
    static TLocaleInfo Settings(const std::string& dateSeparator, char decimalSeparator,
                                const std::string& longTimeFormat = "%H:%M:%S") {
        TLocaleInfo info;
        info.DateSeparator = dateSeparator;
        info.DecimalSeparator = decimalSeparator;
        info.TimeSeparator = ':';
        info.LongTimeFormat = longTimeFormat;
        info.TimeAMString = "AM";
        info.TimePMString = "PM";
        return info;
    }
    static void Use(const std::string& dateSeparator, char decimalSeparator,
                    const std::string& longTimeFormat = "%H:%M:%S") {
        SetLocale(Settings(dateSeparator, decimalSeparator, longTimeFormat));
        ShortDateFormat = "dd/mm/yyyy";
    }

private:
    TLocaleInfo saved_;
    std::string format_;
};
