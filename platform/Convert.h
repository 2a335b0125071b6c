// Conversions between text and numbers, with the class library's errors.
#pragma once

#include "platform/Exception.h"

#include <string>

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$";
// blanks before the number are skipped. Raises EConvertError with
// "'%s' n'est pas une valeur entière correcte".
int StrToInt(const std::string& s);
bool TryStrToInt(const std::string& s, int& value);
int StrToIntDef(const std::string& s, int def);
std::string IntToStr(int value);

// Decimal with the locale's decimal separator and an optional exponent;
// blanks around it are skipped. Raises EConvertError with
// "'%s' n'est pas une valeur en virgule flottante correcte".
double StrToFloat(const std::string& s);
bool TryStrToFloat(const std::string& s, double& value);
// The same with a comma or a point as the decimal separator, whatever the
// locale: what the settings file holds after a save under any locale (it
// has no thousands separators).
bool TryStrToFloatAnyLocale(const std::string& s, double& value);
// The general format with at most 15 significant digits and the locale's
// decimal separator: 12.5 is "12,5" under a French locale, 1e20 is "1E20".
std::string FloatToStr(double value);

// printf's "%*.*f" with a point for the decimals whatever the process's
// number locale (a toolkit may set it from the environment): the amounts
// of the journals, the report and the counter keep their point.
std::string FixedPoint(double value, int decimals, int width = 0);
