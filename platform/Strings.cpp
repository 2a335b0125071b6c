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
