// Real locales for the tests: compiled from the system's sources with
// localedef, once per build tree, into a folder of the tests' own that
// serves as LOCPATH.
#pragma once

#include "platform/Locale.h"

#include <optional>
#include <string>
#include <vector>

// Makes a locale the user's for a scope, as a start under LANG=NAME would:
// LOCPATH and LC_ALL set, the settings read from it in force (ReadUserLocale,
// SetLocale) with the program's short date format; all put back afterwards.
// name is "C" or a locale of the system's sources such as "de_DE", compiled
// for UTF-8 at first use.
class ScopedUserLocale {
public:
    explicit ScopedUserLocale(const std::string& name);
    ~ScopedUserLocale();
    ScopedUserLocale(const ScopedUserLocale&) = delete;
    ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

    // False when localedef or the locale's sources are missing here: the
    // one reason to skip. A compilation that fails otherwise is a failure.
    bool Available() const { return available_; }
    const std::string& Why() const { return why_; }

private:
    bool available_ = false;
    std::string why_;
    std::optional<std::string> locPath_, lcAll_;
    TLocaleInfo savedLocale_;
    std::string savedFormat_;
};

// Every locale the tests run under: C, Western ones with their own
// separators, and the CJK ones whose formats hold no ASCII separator.
const std::vector<std::string>& TestLocaleNames();

// Whether a text is well-formed UTF-8 (no lone byte of a character).
bool IsUtf8(const std::string& text);
