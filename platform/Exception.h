// The base of the errors that the platform raises, with a message in French.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Formats a message with printf conversions; used to build error texts.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
