/*
 * Turns text into numbers and back without the C library's locale, taking the decimal separator
 * from Locale() instead. The Try functions do the parsing and report failure by their result,
 * leaving the caller's value as it was; StrToInt and StrToFloat wrap them and raise EConvertError,
 * and StrToIntDef gives a default. Real numbers are first rewritten in C form by ReadFloat, then
 * handed to from_chars.
 */
#include "platform/Convert.h"

#include "platform/Locale.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool TryStrToInt(const std::string& s, int& value) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix: "-$10" is -16.
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with no digit after it is refused.
    if (i >= s.size())
        return false;
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Tested at each digit, so magnitude is at most 32 bits wide before the next
        // multiplication and the 64-bit value cannot overflow.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16 && !negative) {
        // A hexadecimal text names the 32 bits: $FFFFFFFF is -1.
        value = static_cast<int>(static_cast<uint32_t>(magnitude));
        return true;
    }
    const int64_t signedValue =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // "-2147483648" passes and "2147483648" fails; a negative hexadecimal text is held to the same
    // range.
    if (signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

int StrToInt(const std::string& s) {
    int value = 0;
    if (!TryStrToInt(s, value))
        throw EConvertError(FormatMessage("'%s' n'est pas une valeur entière correcte", s.c_str()));
    return value;
}

int StrToIntDef(const std::string& s, int def) {
    int value = 0;
    return TryStrToInt(s, value) ? value : def;
}

std::string IntToStr(int value) {
    return std::to_string(value);
}

namespace {

// The decimal separator is any character of separators.
bool ReadFloat(const std::string& s, double& value, const std::string& separators) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && IsBlank(s[i]))
        ++i;
    // A leading "+" is read but not copied, because from_chars refuses it. With a comma as
    // separator, "+12,5" becomes "12.5".
    std::string c; // the same number in the C form, for from_chars
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-')
            c += '-';
        ++i;
    }
    int digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
        c += s[i++];
        ++digits;
    }
    if (i < n && separators.find(s[i]) != std::string::npos) {
        c += '.';
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
            c += s[i++];
            ++digits;
        }
    }
    // One digit on either side of the separator is enough: ",5" and "5," pass, "," alone does not.
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        c += 'e';
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+'))
            c += s[i++];
        int expDigits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
            c += s[i++];
            ++expDigits;
        }
        // An "e" must be followed by digits, so "12e" is refused rather than read as 12.
        if (expDigits == 0)
            return false;
    }
    while (i < n && IsBlank(s[i]))
        ++i;
    if (i != n)
        return false;
    double result = 0;
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), result);
    // Catches numbers out of a double's range, such as "1e999", which from_chars reports through
    // ec.
    if (ec != std::errc() || end != c.data() + c.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

} // namespace

bool TryStrToFloat(const std::string& s, double& value) {
    return ReadFloat(s, value, std::string(1, Locale().DecimalSeparator));
}

bool TryStrToFloatAnyLocale(const std::string& s, double& value) {
    std::string separators = ",.";
    const char own = Locale().DecimalSeparator;
    // Added for a locale whose separator is neither of the two, so that its own texts can still be
    // read.
    if (separators.find(own) == std::string::npos)
        separators += own;
    return ReadFloat(s, value, separators);
}

double StrToFloat(const std::string& s) {
    double value = 0;
    if (!TryStrToFloat(s, value))
        throw EConvertError(
            FormatMessage("'%s' n'est pas une valeur en virgule flottante correcte", s.c_str()));
    return value;
}

std::string FloatToStr(double value) {
    // to_chars ignores the C locale, which a toolkit may have changed.
    char buffer[64];
    // Fifteen digits hide the binary rounding: 0.1 + 0.2 gives "0.3".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // The exponent is written "E", without "+" and without leading zeros.
    const size_t e = text.find('e');
    // to_chars writes at least two exponent digits: 1e-7 comes as "1e-07" and leaves as "1E-7".
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            negative = exponent[0] == '-';
            exponent.erase(0, 1);
        }
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    const size_t point = text.find('.');
    if (point != std::string::npos)
        text[point] = Locale().DecimalSeparator;
    return text;
}

std::string FixedPoint(double value, int decimals, int width) {
    char buffer[400];
    // The largest double has 309 digits before the point, so 400 characters leave room for
    // ordinary decimals; a result that does not fit becomes "0".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
    // Width is a minimum: 3.14159 with 2 decimals and width 8 gives four blanks and "3.14", while
    // a longer text is not cut.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}
