/*
 * Converts between a TDateTime, whose whole part counts days and whose fraction is the time of
 * day, and calendar fields or text. DateToStr and DateOrder share ShortDateFormat, so dates are
 * read in the field order in which they are written; separators and time formats come from the
 * locale. On the reading side a Scanner moves through the text, ScanDate and ScanTime take fields
 * from it, and ReadDate and ReadDateTime also require that nothing is left over. The Try functions
 * report failure by their result, and their StrTo and Encode counterparts raise EConvertError.
 */
#include "platform/DateTime.h"

#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Locale.h"

#include <cctype>
#include <cmath>
#include <cstdio>

std::string ShortDateFormat = "dd/mm/yyyy";

namespace {

// Days of the year that precede each month; the row is 1 for a leap year. The extra 0 in front
// lets months 1 to 12 index directly: March of a leap year has 60 days before it.
const int kDaysBefore[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

constexpr int64_t kMsPerDay = 86400000;

char DateSep() {
    return LocaleDateSeparatorChar();
}

// The separators of a date that any locale may have written: those of the
// Windows platform's locales, and the one in force.
std::string AnyDateSeparator() {
    std::string separators = "/.-";
    const char own = DateSep();
    if (separators.find(own) == std::string::npos)
        separators += own;
    return separators;
}

} // namespace

bool IsLeapYear(int year) {
    // A century is a leap year when divisible by 400: 2000 is one, 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the month from indexing outside the table.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month];
}

// On failure date keeps its former value.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    const int y = year - 1;
    // The full years before this one give 365 days each plus their leap days. For 1 March 2000, y
    // is 1999: 729635 + 499 - 19 + 4 + 60 + 1 = 730180, counting 1 January 0001 as 1; DateDelta
    // then moves this to the origin of TDateTime.
    const int days = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year)][month] +
                     day - DateDelta;
    date = days;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError("Argument de date incorrect");
    return date;
}

void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
    // Days since 1 January 0001, that day being 0.
    const double whole = std::trunc(date);
    // Written as a negation so that a NaN, for which comparisons are false, also ends here with
    // zero fields instead of reaching the integer conversion.
    if (!(whole > -DateDelta) || whole > 2958465.0) { // outside 01/01/0001 .. 31/12/9999
        year = month = day = 0;
        return;
    }
    int t = static_cast<int>(whole) + DateDelta - 1;
    int y = 1;
    // Cycles are taken off from the longest down: 146097 days in 400 years, 36524 in a century,
    // 1461 in four years, 365 in a year.
    y += (t / 146097) * 400;
    t %= 146097;
    int i = t / 36524;
    int d = t % 36524;
    // The last century of a 400-year cycle has one day more, so that cycle's final day divides to
    // 4. It is put back as day 36524 of the fourth century; without this, 31/12/2000 would fall in
    // the next year.
    if (i == 4) {
        --i;
        d += 36524;
    }
    y += i * 100;
    y += (d / 1461) * 4;
    d %= 1461;
    i = d / 365;
    d %= 365;
    // The same correction for 31 December of a leap year, the 366th day of the last year in its
    // group of four.
    if (i == 4) {
        --i;
        d += 365;
    }
    y += i;
    const int leap = IsLeapYear(y);
    int m = 1;
    // Moves on while the day lies at or past the start of the next month; the test on 12 keeps m +
    // 1 inside the table.
    while (m < 12 && d >= kDaysBefore[leap][m + 1])
        ++m;
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(d - kDaysBefore[leap][m] + 1);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999)
        return false;
    // The largest sum, 86399999, fits an int. 06:00 is 21600000 / 86400000 = 0.25.
    time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime time = 0;
    if (!TryEncodeTime(hour, min, sec, msec, time))
        throw EConvertError("Argument d'heure incorrect");
    return time;
}

void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
    // The fraction counts forward from midnight even when the day number is negative: -1.25 is day
    // -1 at 06:00. ReadDateTime builds its values by the same rule.
    const double fraction = std::fabs(time - std::trunc(time));
    // Rounds to the nearest millisecond, since a double holds most times inexactly and cutting
    // could show a second too few.
    int64_t ms = std::llround(fraction * kMsPerDay);
    if (ms >= kMsPerDay) // rounding up must not make a 24th hour
        ms = kMsPerDay - 1;
    hour = static_cast<uint16_t>(ms / 3600000);
    min = static_cast<uint16_t>(ms / 60000 % 60);
    sec = static_cast<uint16_t>(ms / 1000 % 60);
    msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(TDateTime date) {
    // 1 January 0001 was a Monday; the result runs from Sunday (1).
    const int64_t days = static_cast<int64_t>(std::trunc(date)) + DateDelta;
    // With DateDelta added, 1 January 0001 is day 1 and gives 2, Monday. Adding 7 before the
    // second remainder keeps the result in 1 to 7 for negative day counts too.
    return static_cast<int>(((days % 7) + 7) % 7) + 1;
}

// Walks the format one run of equal letters at a time, the length of the run choosing the padding.
// For 5 March 2024 "dd/mm/yyyy" gives "05/03/2024" when the separator is "/", and "d-m-yy" gives
// "5-3-24".
std::string DateToStr(TDateTime date) {
    uint16_t y, m, d;
    DecodeDate(date, y, m, d);
    const std::string& f = ShortDateFormat;
    std::string out;
    char buffer[16];
    for (size_t i = 0; i < f.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == c)
            ++run;
        if (c == 'd' || c == 'm') {
            const int v = c == 'd' ? d : m;
            std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", v);
            out += buffer;
        } else if (c == 'y') {
            if (run <= 2)
                std::snprintf(buffer, sizeof buffer, "%02d", y % 100);
            else
                std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(y));
            out += buffer;
        } else if (c == '/') {
            // "/" stands for the locale's separator and is replaced; other characters go out as
            // they stand in the format.
            out.append(run, DateSep());
        } else {
            out.append(f, i, run);
        }
        i += run;
    }
    return out;
}

// Interprets the strftime-style fields of LongTimeFormat itself. For 0.25, "%H:%M:%S" gives
// "06:00:00".
std::string TimeToStr(TDateTime time) {
    uint16_t h, n, s, ms;
    DecodeTime(time, h, n, s, ms);
    const TLocaleInfo& loc = Locale();
    const std::string& f = loc.LongTimeFormat;
    // On a 12-hour clock, hours 0 and 12 both show as 12 and 13 shows as 1.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    std::string out;
    char buffer[16];
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        size_t j = i + 1;
        bool noPad = false;
        // Flags and widths between "%" and the letter are passed over; "-" alone has an effect,
        // removing the padding: "%-H" writes 6 rather than 06.
        while (j < f.size() &&
               (f[j] == '-' || f[j] == '_' || f[j] == 'O' || f[j] == 'E' || f[j] == '^' ||
                f[j] == '#' || std::isdigit(static_cast<unsigned char>(f[j])))) {
            noPad = noPad || f[j] == '-';
            ++j;
        }
        // A field cut off after its flags is dropped, while a "%" as the very last character was
        // copied by the test above.
        if (j >= f.size())
            break;
        const char* pad = noPad ? "%d" : "%02d";
        switch (f[j]) {
        case 'H':
            std::snprintf(buffer, sizeof buffer, pad, h);
            break;
        case 'k':
            std::snprintf(buffer, sizeof buffer, noPad ? "%d" : "%2d", h);
            break;
        case 'I':
            std::snprintf(buffer, sizeof buffer, pad, h12);
            break;
        case 'l':
            std::snprintf(buffer, sizeof buffer, noPad ? "%d" : "%2d", h12);
            break;
        case 'M':
            std::snprintf(buffer, sizeof buffer, pad, n);
            break;
        case 'S':
            std::snprintf(buffer, sizeof buffer, pad, s);
            break;
        case 'p':
            // Markers go straight to out, as a locale's text may be longer than buffer. Buffer is
            // emptied so that the append after the switch adds nothing.
            out += h < 12 ? loc.TimeAMString : loc.TimePMString;
            buffer[0] = '\0';
            break;
        case 'P': {
            std::string marker = h < 12 ? loc.TimeAMString : loc.TimePMString;
            for (char& c : marker)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out += marker;
            buffer[0] = '\0';
            break;
        }
        case '%':
            std::snprintf(buffer, sizeof buffer, "%%");
            break;
        default:
            // A field that the reader does not know (%z, %Z) is left out
            // rather than written as its conversion.
            buffer[0] = '\0';
            break;
        }
        out += buffer;
        // Leaves i on the field's letter; the loop's own increment then steps past it.
        i = j;
    }
    return out;
}

std::string DateTimeToStr(TDateTime dateTime) {
    std::string text = DateToStr(dateTime);
    // A time of exactly midnight is left out; reading the date alone gives the same value back,
    // because ReadDateTime then takes a time of 0.
    if (dateTime != std::trunc(dateTime)) {
        text += ' ';
        text += TimeToStr(dateTime);
    }
    return text;
}

namespace {

// A small scanner over the text, in the manner of the class library.
struct Scanner {
    // A reference, so the text must outlive the scanner. pos moves forward only, and a failed
    // match may still have skipped blanks.
    const std::string& s;
    size_t pos = 0;

    void Blanks() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
    }
    bool AtEnd() {
        Blanks();
        return pos >= s.size();
    }
    bool Number(int& value, int& digits) {
        Blanks();
        value = 0;
        digits = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            // Digits past the sixth or so are counted but no longer added, which prevents
            // overflow: "12345678" stays at 123456, still far beyond any accepted year, hour or
            // minute.
            if (value < 100000)
                value = value * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        return digits > 0;
    }
    bool Char(char c) {
        Blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // One of the characters of a set; found tells which.
    bool OneOf(const std::string& set, char& found) {
        Blanks();
        if (pos < s.size() && set.find(s[pos]) != std::string::npos) {
            found = s[pos++];
            return true;
        }
        return false;
    }
    bool Word(const std::string& w) {
        Blanks();
        // An empty word does not match; otherwise a locale without AM and PM texts would find its
        // marker everywhere.
        if (w.empty() || pos + w.size() > s.size())
            return false;
        for (size_t k = 0; k < w.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(s[pos + k])) !=
                std::tolower(static_cast<unsigned char>(w[k])))
                return false;
        pos += w.size();
        return true;
    }
};

// The order of day, month and year in ShortDateFormat: "dmy", "mdy" or "ymd".
std::string DateOrder() {
    std::string order;
    for (char c : ShortDateFormat) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos)
            order += l;
    }
    // A format that lacks one of the three letters falls back to day, month, year.
    return order.size() == 3 ? order : "dmy";
}

// The separators are those given; the second one, when there is one, is
// the same as the first.
bool ScanDate(Scanner& sc, TDateTime& date, const std::string& separators) {
    char sep = 0;
    int n[3] = {0, 0, 0};
    int len[3] = {0, 0, 0};
    // "12:30" fails here at the separator, after its first number is consumed; ReadDateTime then
    // tries it as a time.
    if (!sc.Number(n[0], len[0]) || !sc.OneOf(separators, sep) || !sc.Number(n[1], len[1]))
        return false;
    int fields = 2;
    // With another second separator, as in "12/05-2024", the date ends after two fields, and the
    // rest is left for the caller to refuse.
    if (sc.Char(sep)) {
        if (!sc.Number(n[2], len[2]))
            return false;
        fields = 3;
    }
    const std::string order = DateOrder();
    int y = 0, m = 0, d = 0;
    // Stays at 4 when no year is given, so that the current year skips the two-digit rule below.
    int yearDigits = 4;
    if (fields == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'd')
                d = n[k];
            else if (order[k] == 'm')
                m = n[k];
            else {
                y = n[k];
                yearDigits = len[k];
            }
        }
    } else {
        // Without a year the first two fields of the format are read in
        // their order and the year is the current one.
        uint16_t cy, cm, cd;
        DecodeDate(Date(), cy, cm, cd);
        y = cy;
        // With the order "ymd" the year is passed over, and "03/05" is month 3, day 5.
        int k = 0;
        for (char c : order) {
            if (c == 'y')
                continue;
            (c == 'd' ? d : m) = n[k++];
        }
    }
    if (yearDigits <= 2) {
        // Two-digit years fall within the 50 years before or after today.
        uint16_t cy, cm, cd;
        DecodeDate(Date(), cy, cm, cd);
        // In 2024 the threshold is 1974: 80 becomes 1980, while 30 gives 1930, below the
        // threshold, and so 2030.
        const int threshold = cy - 50;
        y += threshold / 100 * 100;
        if (y < threshold)
            y += 100;
    }
    return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& sc, TDateTime& time) {
    const TLocaleInfo& loc = Locale();
    int h = 0, n = 0, s = 0, ms = 0, len = 0;
    int ampm = -1; // -1 none, 0 AM, 1 PM
    // Tries the locale's own texts as well as "AM" and "PM". It is called before the hour and, if
    // nothing was found, again after the other fields.
    auto marker = [&]() {
        if (sc.Word(loc.TimeAMString) || sc.Word("AM"))
            ampm = 0;
        else if (sc.Word(loc.TimePMString) || sc.Word("PM"))
            ampm = 1;
    };
    marker();
    if (!sc.Number(h, len))
        return false;
    bool minutes = false;
    // A colon is accepted beside the locale's separator, so "12:30" can be read under any locale.
    if (sc.Char(loc.TimeSeparator) || (loc.TimeSeparator != ':' && sc.Char(':'))) {
        if (!sc.Number(n, len))
            return false;
        minutes = true;
        if (sc.Char(loc.TimeSeparator) || (loc.TimeSeparator != ':' && sc.Char(':'))) {
            if (!sc.Number(s, len))
                return false;
            if (sc.Char('.') && !sc.Number(ms, len))
                return false;
        }
    }
    if (ampm < 0)
        marker();
    // A lone number is a time when a marker goes with it: "8 PM" is 20:00, "8" is refused.
    if (!minutes && ampm < 0)
        return false;
    if (ampm >= 0) {
        if (h < 1 || h > 12)
            return false;
        // The remainder turns 12 into 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
        h = h % 12 + (ampm == 1 ? 12 : 0);
    }
    return TryEncodeTime(h, n, s, ms, time);
}

} // namespace

namespace {

bool ReadDate(const std::string& s, TDateTime& date, const std::string& separators) {
    Scanner sc{s};
    // Read into a local, so that trailing text makes the call fail without changing the caller's
    // date.
    TDateTime d = 0;
    if (!ScanDate(sc, d, separators) || !sc.AtEnd())
        return false;
    date = d;
    return true;
}

bool ReadDateTime(const std::string& s, TDateTime& dateTime, const std::string& separators) {
    Scanner sc{s};
    TDateTime date = 0, time = 0;
    // Accepts a date, a date followed by a time, or a time alone. The date is tried first, so a
    // text that fits both forms is a date.
    if (ScanDate(sc, date, separators)) {
        if (!sc.AtEnd() && (!ScanTime(sc, time) || !sc.AtEnd()))
            return false;
    } else {
        // A new scanner, because the failed attempt at a date has already moved the first one.
        Scanner timeOnly{s};
        if (!ScanTime(timeOnly, time) || !timeOnly.AtEnd())
            return false;
    }
    // The time extends the day number away from zero: day -2 at 06:00 is -2.25, which DecodeTime
    // reads back as 06:00. Adding it would give -1.75, another day and another hour.
    dateTime = date < 0 ? date - time : date + time;
    return true;
}

} // namespace

bool TryStrToDate(const std::string& s, TDateTime& date) {
    return ReadDate(s, date, std::string(1, DateSep()));
}

bool TryStrToDateAnyLocale(const std::string& s, TDateTime& date) {
    // Separators are relaxed here, but the order of day, month and year still follows
    // ShortDateFormat.
    return ReadDate(s, date, AnyDateSeparator());
}

TDateTime StrToDate(const std::string& s) {
    TDateTime date = 0;
    if (!TryStrToDate(s, date))
        throw EConvertError(FormatMessage("'%s' n'est pas une date correcte", s.c_str()));
    return date;
}

// Unlike TryStrToDateTime, refuses a text that starts with a date.
bool TryStrToTime(const std::string& s, TDateTime& time) {
    Scanner sc{s};
    TDateTime t = 0;
    if (!ScanTime(sc, t) || !sc.AtEnd())
        return false;
    time = t;
    return true;
}

TDateTime StrToTime(const std::string& s) {
    TDateTime time = 0;
    if (!TryStrToTime(s, time))
        throw EConvertError(FormatMessage("'%s' n'est pas une heure correcte", s.c_str()));
    return time;
}

bool TryStrToDateTime(const std::string& s, TDateTime& dateTime) {
    return ReadDateTime(s, dateTime, std::string(1, DateSep()));
}

bool TryStrToDateTimeAnyLocale(const std::string& s, TDateTime& dateTime) {
    return ReadDateTime(s, dateTime, AnyDateSeparator());
}

TDateTime StrToDateTime(const std::string& s) {
    TDateTime dateTime = 0;
    if (!TryStrToDateTime(s, dateTime))
        throw EConvertError(FormatMessage("'%s' n'est pas une date correcte", s.c_str()));
    return dateTime;
}
