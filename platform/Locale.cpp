#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
bool g_loaded = false;
TLocaleInfo g_info;

std::string Expand(const std::string& format, locale_t loc);

} // namespace

std::string DateSeparatorOf(const std::string& dateFormat) {
    // The first character that is neither a conversion nor a letter or digit.
    for (size_t i = 0; i < dateFormat.size(); ++i) {
        const char c = dateFormat[i];
        if (c == '%') {
            ++i;
            // Flags and modifiers of glibc (%-d, %Ey, %Od) come before the letter.
            while (i < dateFormat.size() && std::strchr("-_0^#EO", dateFormat[i]) != nullptr)
                ++i;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ')
            return std::string(1, c);
    }
    return "/";
}

namespace {

std::string Expand(const std::string& format, locale_t loc) {
    // %T, %R and %r stand for other formats; spell them out so that the
    // time separator can be found and the formatter stays simple.
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == 'T') {
                out += "%H:%M:%S";
                ++i;
                continue;
            }
            if (c == 'R') {
                out += "%H:%M";
                ++i;
                continue;
            }
            if (c == 'r') {
                const char* ampm = nl_langinfo_l(T_FMT_AMPM, loc);
                std::string sub = ampm != nullptr && *ampm != '\0' && std::string(ampm) != "%r"
                                      ? std::string(ampm)
                                      : std::string("%I:%M:%S %p");
                out += Expand(sub, loc);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

char TimeSeparatorOf(const std::string& timeFormat) {
    for (size_t i = 0; i < timeFormat.size(); ++i) {
        if (timeFormat[i] == '%') {
            ++i;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(timeFormat[i])) && timeFormat[i] != ' ')
            return timeFormat[i];
    }
    return ':';
}

} // namespace

TLocaleInfo ReadUserLocale() {
    TLocaleInfo info;
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return info;
    if (const char* d = nl_langinfo_l(D_FMT, loc))
        info.DateSeparator = DateSeparatorOf(d);
    if (const char* t = nl_langinfo_l(T_FMT, loc); t != nullptr && *t != '\0')
        info.LongTimeFormat = Expand(t, loc);
    info.TimeSeparator = TimeSeparatorOf(info.LongTimeFormat);
    if (const char* am = nl_langinfo_l(AM_STR, loc); am != nullptr && *am != '\0')
        info.TimeAMString = am;
    if (const char* pm = nl_langinfo_l(PM_STR, loc); pm != nullptr && *pm != '\0')
        info.TimePMString = pm;
    if (const char* r = nl_langinfo_l(RADIXCHAR, loc); r != nullptr && r[0] != '\0' && r[1] == '\0')
        info.DecimalSeparator = r[0];
    freelocale(loc);
    return info;
}

const TLocaleInfo& Locale() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) {
        g_info = ReadUserLocale();
        g_loaded = true;
    }
    return g_info;
}

void SetLocale(const TLocaleInfo& info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_info = info;
    g_loaded = true;
}

std::string LocaleDateSeparator() {
    return Locale().DateSeparator;
}
