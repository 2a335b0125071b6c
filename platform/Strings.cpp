#include "platform/Strings.h"

#include "platform/Exception.h"

#include <stdexcept>

void TStrings::AddStrings(const TStrings& other) {
    const int n = other.Count();
    for (int i = 0; i < n; ++i) {
        const int before = Count();
        Add(other.Get(i));
        if (Count() == before)
            break;
    }
}

void TStringList::Add(const std::string& s) {
    if (!Full())
        lines_.push_back(s);
}

static void CheckIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw EStringListError("Index de liste hors limites (" + std::to_string(index) + ")");
}

std::string TStringList::Get(int index) const {
    CheckIndex(index, Count());
    return lines_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::string& s) {
    CheckIndex(index, Count());
    lines_[static_cast<size_t>(index)] = s;
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    lines_.erase(lines_.begin() + index);
}

void TStringList::AddStrings(const TStrings& other) {
    if (&other == this) {
        const TStringList copy(*this);
        AddStrings(copy);
        return;
    }
    const int n = other.Count();
    for (int i = 0; i < n && !Full(); ++i)
        lines_.push_back(other.Get(i));
}

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

std::string Utf8Left(const std::string& s, size_t chars) {
    size_t i = 0;
    size_t count = 0;
    while (i < s.size()) {
        if (count == chars)
            return s.substr(0, i);
        ++i;
        while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i])))
            ++i;
        ++count;
    }
    return s;
}

std::string Utf8LeftBytes(const std::string& s, size_t bytes) {
    if (s.size() <= bytes)
        return s;
    size_t end = bytes;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(s[end])))
        --end;
    return s.substr(0, end);
}

std::string Cp1252ToUtf8(const std::string& s) {
    static const char16_t haut[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const unsigned cp = c >= 0x80 && c < 0xA0 ? haut[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

std::string FoldCase(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (i + 1 < out.size() && (c == 0xC3 || c == 0xC5)) {
            unsigned char& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) { // À..Þ but ×
                next = static_cast<unsigned char>(next + 0x20);
            } else if (c == 0xC5 && (next == 0x92 || next == 0xA0 || next == 0xBD)) { // Œ Š Ž
                next = static_cast<unsigned char>(next + 1);
            } else if (c == 0xC5 && next == 0xB8) { // Ÿ is ÿ, U+00FF
                out[i] = static_cast<char>(0xC3);
                next = 0xBF;
            }
            ++i;
        }
    }
    return out;
}
