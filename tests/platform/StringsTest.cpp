/*
 * Checks capped string lists and the cutting of UTF-8 text by characters or bytes. The list tests
 * fill small lists past their capacity, where surplus lines are dropped without an error, and use
 * indexes outside the list, where an exception is expected. A second list class, built here on the
 * same base, lets lines be copied to and from something that is not a TStringList.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

TEST(StringList, FullListRefusesLinesAndAddStringsTakesWhatFits) {
    TStringList list(2);
    list.Add("a");
    list.Add("b");
    list.Add("c");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), "b");

    TStringList other;
    other.Add("x");
    other.Add("y");
    other.Add("z");
    TStringList three(3);
    three.Add("a");
    // One of the three places is taken, so x and y fit and z is dropped: a copy that does not fit
    // whole still keeps its first lines.
    three.AddStrings(other);
    EXPECT_EQ(three.Count(), 3);
    EXPECT_EQ(three.Get(2), "y");
}

TEST(StringList, GetPutDeleteKeepOrderAndRefuseIndexesOutside) {
    TStringList list;
    for (const char* s : {"a", "b", "c"})
        list.Add(s);
    list.Put(1, "B");
    list.Delete(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "B");
    EXPECT_EQ(list.Get(1), "c");
    // Two lines are left, so -1 lies just below the range and 2, equal to Count(), is the first
    // index past its end.
    for (int bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(list.Get(bad), EStringListError);
        EXPECT_THROW(list.Put(bad, "x"), EStringListError);
        EXPECT_THROW(list.Delete(bad), EStringListError);
    }
    EXPECT_EQ(list.Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Get(0), EStringListError);
}

TEST(StringList, DeletingFromAFullListMakesRoomAgain) {
    TStringList list(2);
    list.Add("a");
    list.Add("b");
    list.Delete(0);
    list.Add("c");
    list.Add("d");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "b");
    EXPECT_EQ(list.Get(1), "c");

    TStringList none(0);
    none.Add("x");
    EXPECT_EQ(none.Count(), 0);
}

TEST(StringList, AddStringsOfItselfDoublesWhatFits) {
    TStringList list;
    list.Add("a");
    list.Add("b");
    // Source and target are one list, so the copy must end after the two lines present at the
    // start, not follow a count that grows with each line added.
    list.AddStrings(list);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(2), "a");
    EXPECT_EQ(list.Get(3), "b");

    TStringList capped(3);
    capped.Add("a");
    capped.Add("b");
    capped.AddStrings(capped);
    ASSERT_EQ(capped.Count(), 3);
    EXPECT_EQ(capped.Get(2), "a");
}

// A list of lines that is not a TStringList, to reach the base AddStrings.
class CappedLines : public TStrings {
public:
    explicit CappedLines(int capacity) : capacity_(capacity) {}
    int Count() const override { return static_cast<int>(lines_.size()); }
    void Add(const std::string& s) override {
        // A refused line raises nothing; an unchanged Count() is the only sign a caller gets.
        if (Count() < capacity_)
            lines_.push_back(s);
    }
    std::string Get(int index) const override { return lines_.at(index); }
    void Put(int index, const std::string& s) override { lines_.at(index) = s; }
    void Delete(int index) override { lines_.erase(lines_.begin() + index); }
    void Clear() override { lines_.clear(); }

private:
    int capacity_;
    std::deque<std::string> lines_;
};

TEST(Strings, BaseAddStringsStopsAtTheFirstRefusedLine) {
    TStringList source;
    for (const char* s : {"x", "y", "z"})
        source.Add(s);
    CappedLines target(2);
    target.AddStrings(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Get(0), "x");
    EXPECT_EQ(target.Get(1), "y");

    TStringList into;
    CappedLines from(5);
    from.Add("p");
    from.Add("q");
    into.AddStrings(from);
    ASSERT_EQ(into.Count(), 2);
    EXPECT_EQ(into.Get(1), "q");
}

TEST(Utf8, CutsOnCharacterBoundaries) {
    const std::string e = "\xc3\xa9";            // é, two bytes
    const std::string euro = "\xe2\x82\xac";     // €, three bytes
    const std::string clef = "\xf0\x9d\x84\x9e"; // 𝄞, four bytes
    // The same limit counts characters for byChars and bytes for byBytes. For "a€b" and 4, all
    // three characters fit, while the bytes are used up by 1 + 3 and leave "a€". With 2, the byte
    // cut drops the whole euro sign, since only one of its three bytes would fit.
    const struct {
        std::string text;
        size_t limit;
        std::string byChars, byBytes;
    } cases[] = {
        {"abc", 2, "ab", "ab"},
        {"abc", 3, "abc", "abc"},
        {"abc", 10, "abc", "abc"},
        {"", 0, "", ""},
        {"abc", 0, "", ""},
        {e + e + e, 2, e + e, e},
        {e + e + e, 3, e + e + e, e},
        {"a" + e, 2, "a" + e, "a"},
        {"a" + euro + "b", 2, "a" + euro, "a"},
        {"a" + euro + "b", 4, "a" + euro + "b", "a" + euro},
        {clef + "x", 1, clef, ""},
        {clef + "x", 4, clef + "x", clef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
        EXPECT_EQ(Utf8Left(c.text, c.limit), c.byChars);
        EXPECT_EQ(Utf8LeftBytes(c.text, c.limit), c.byBytes);
    }
}
