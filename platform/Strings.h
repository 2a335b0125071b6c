// Lists of text lines, in place of the class library's string lists.
#pragma once

#include "platform/Exception.h"

#include <deque>
#include <string>

// An index outside the list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// An abstract list of lines: what a memo or a list box shows of its text.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    virtual void Add(const std::string& s) = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // Adds the lines of another list at the end, in order. A list that
    // refuses a line refuses the rest too.
    virtual void AddStrings(const TStrings& other);
};

// A list of lines held in memory (a deque, so a full memo drops its first
// line in constant time). With a capacity it behaves like a memo
// that is full: once it holds that many lines, Add leaves the count as it
// was and AddStrings adds only as many lines as fit. -1 means no limit.
class TStringList : public TStrings {
public:
    explicit TStringList(int capacity = -1) : capacity_(capacity) {}

    int Count() const override { return static_cast<int>(lines_.size()); }
    void Add(const std::string& s) override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override { lines_.clear(); }
    void AddStrings(const TStrings& other) override;

    int Capacity() const { return capacity_; }
    const std::deque<std::string>& Lines() const { return lines_; }

private:
    bool Full() const { return capacity_ >= 0 && Count() >= capacity_; }

    int capacity_;
    std::deque<std::string> lines_; // the oldest line goes in constant time
};

// The first chars characters of a UTF-8 text, cut on a character boundary.
std::string Utf8Left(const std::string& s, size_t chars);
// The longest start of a UTF-8 text that holds at most bytes bytes and
// ends on a character boundary.
std::string Utf8LeftBytes(const std::string& s, size_t bytes);
// A Windows-1252 text as UTF-8 (the five bytes that the code page leaves
// undefined keep their C1 code points).
std::string Cp1252ToUtf8(const std::string& s);
// The text without the blanks (spaces and tabs) at either end.
std::string TrimBlanks(const std::string& s);
// A UTF-8 name folded to small letters, so that names compare without
// regard to letter case: ASCII and the letters of Windows-1252 (the set
// the older files came in), accented ones included.
std::string FoldCase(const std::string& s);
