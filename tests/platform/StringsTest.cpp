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
    three.AddStrings(other);
    EXPECT_EQ(three.Count(), 3);
    EXPECT_EQ(three.Get(2), "y");
}
