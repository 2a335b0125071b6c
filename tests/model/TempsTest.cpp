#include "core/Temps.h"

#include <gtest/gtest.h>

TEST(Temps, FormatsHoursWithoutBound) {
    EXPECT_EQ(TexteTemps(360000), "100:00:00");
}
