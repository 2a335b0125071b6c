/*
 * Builds a printf-style text in two passes, the first measuring the length; a zero length or a
 * failed conversion gives an empty string.
 */
#include "platform/Exception.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // A pass uses up its argument list, so the measuring one gets a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}
