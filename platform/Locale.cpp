#include "platform/Locale.h"

#include "platform/Strings.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
bool g_loaded = false;
TLocaleInfo g_info;

// A character that can stand between two fields: one byte of ASCII that
// is no letter, digit, blank or control. A byte above 127 is part of a
// multibyte character and never qualifies.
bool IsMark(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::isalnum(u);
}

// One token of a strftime format: a conversion (its letter, with the whole
// text "%-H" kept) or the literal text up to the next conversion.
struct Token {
    char letter = 0; // 0 for literal text
    std::string text;
};

std::vector<Token> Tokens(const std::string& format) {
    std::vector<Token> tokens;
    auto literal = [&tokens](char c) {
        if (tokens.empty() || tokens.back().letter != 0)
            tokens.push_back({});
        tokens.back().text += c;
    };
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            literal(format[i++]);
            continue;
        }
        size_t j = i + 1;
        // Flags, width and the E and O modifiers of glibc come before the letter.
        while (j < format.size() && (std::strchr("-_0^#EO", format[j]) != nullptr ||
                                     std::isdigit(static_cast<unsigned char>(format[j]))))
            ++j;
        if (j >= format.size())
            break;
        if (format[j] == '%') {
            literal('%');
        } else {
            tokens.push_back({format[j], format.substr(i, j + 1 - i)});
        }
        i = j + 1;
    }
    return tokens;
}

// The mark in the literal text right after the first conversion of the
// given letters, or 0.
char MarkAfterFirstField(const std::vector<Token>& tokens, const char* letters) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].letter == 0 || std::strchr(letters, tokens[k].letter) == nullptr)
            continue;
        if (k + 1 >= tokens.size() || tokens[k + 1].letter != 0)
            return 0;
        const std::string between = TrimBlanks(tokens[k + 1].text);
        return between.size() == 1 && IsMark(between[0]) ? between[0] : 0;
    }
    return 0;
}

// %T, %R, %r, %D and %F stand for other formats; spelling them out lets
// the separators be found and keeps the formatter simple.
std::string Expand(const std::string& format, locale_t loc) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            const char* spelled = c == 'T'   ? "%H:%M:%S"
                                  : c == 'R' ? "%H:%M"
                                  : c == 'D' ? "%m/%d/%y"
                                  : c == 'F' ? "%Y-%m-%d"
                                             : nullptr;
            if (spelled != nullptr) {
                out += spelled;
                ++i;
                continue;
            }
            if (c == 'r') {
                const char* ampm = loc != static_cast<locale_t>(nullptr)
                                       ? nl_langinfo_l(T_FMT_AMPM, loc)
                                       : nullptr;
                const bool usable =
                    ampm != nullptr && *ampm != '\0' && std::strstr(ampm, "%r") == nullptr;
                out += Expand(usable ? std::string(ampm) : std::string("%I:%M:%S %p"), loc);
                ++i;
                continue;
            }
            if (c == '%') {
                out += "%%";
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// A marker that the time reader finds again: not empty, not starting with
// a digit, and told apart from the other one.
bool MarkersReadBack(const std::string& am, const std::string& pm) {
    auto startsWith = [](const std::string& text, const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    };
    return !am.empty() && !pm.empty() && !std::isdigit(static_cast<unsigned char>(am[0])) &&
           !std::isdigit(static_cast<unsigned char>(pm[0])) && !startsWith(am, pm) &&
           !startsWith(pm, am);
}

// Whether the time reader takes back, to the second, what the tokens
// write: an optional marker, hours, the separator, minutes, the separator,
// seconds and an optional marker, with blanks anywhere between.
bool ReadsBack(const std::vector<Token>& tokens, char separator, const TLocaleInfo& info) {
    std::string shape; // one letter per token: h H m s p, or the separator
    for (const Token& token : tokens) {
        if (token.letter == 0) {
            const std::string text = TrimBlanks(token.text);
            if (text.empty())
                continue;
            if (text.size() != 1 || text[0] != separator)
                return false;
            shape += ':';
        } else if (token.letter == 'H' || token.letter == 'k') {
            shape += 'H';
        } else if (token.letter == 'I' || token.letter == 'l') {
            shape += 'h';
        } else if (token.letter == 'p' || token.letter == 'P') {
            shape += 'p';
        } else {
            shape += token.letter;
        }
    }
    if (shape == "H:M:S")
        return true;
    const bool twelve = shape == "h:M:Sp" || shape == "ph:M:S";
    return twelve && MarkersReadBack(info.TimeAMString, info.TimePMString);
}

} // namespace

std::string DateSeparatorOf(const std::string& dateFormat) {
    const char mark = MarkAfterFirstField(Tokens(Expand(dateFormat, nullptr)), "dmyYeCbBh");
    return mark != 0 ? std::string(1, mark) : "/";
}

void TimeFormatOf(const std::string& timeFormat, TLocaleInfo& info) {
    std::vector<Token> tokens;
    for (Token& token : Tokens(timeFormat))
        if (token.letter == 0 || std::strchr("HkIlMSpP", token.letter) != nullptr)
            tokens.push_back(std::move(token));
    const char mark = MarkAfterFirstField(tokens, "HkIlMS");
    const char separator = mark != 0 ? mark : ':';
    info.TimeSeparator = separator;
    if (!ReadsBack(tokens, separator, info)) {
        const std::string sep(1, separator);
        info.LongTimeFormat = "%H" + sep + "%M" + sep + "%S";
        return;
    }
    std::string format;
    for (const Token& token : tokens) {
        if (token.letter != 0) {
            format += token.text;
            continue;
        }
        for (char c : token.text)
            format += c == '%' ? std::string("%%") : std::string(1, c);
    }
    info.LongTimeFormat = TrimBlanks(format);
}

TLocaleInfo ReadUserLocale() {
    TLocaleInfo info;
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return info;
    if (const char* d = nl_langinfo_l(D_FMT, loc))
        info.DateSeparator = DateSeparatorOf(d);
    if (const char* am = nl_langinfo_l(AM_STR, loc); am != nullptr && *am != '\0')
        info.TimeAMString = am;
    if (const char* pm = nl_langinfo_l(PM_STR, loc); pm != nullptr && *pm != '\0')
        info.TimePMString = pm;
    const char* t = nl_langinfo_l(T_FMT, loc);
    TimeFormatOf(Expand(t != nullptr && *t != '\0' ? t : "%H:%M:%S", loc), info);
    if (const char* r = nl_langinfo_l(RADIXCHAR, loc); r != nullptr && IsMark(r[0]) && r[1] == '\0')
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

char LocaleDateSeparatorChar() {
    const std::string& separator = Locale().DateSeparator;
    return !separator.empty() && IsMark(separator[0]) ? separator[0] : '/';
}
