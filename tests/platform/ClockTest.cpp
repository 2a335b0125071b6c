#include "platform/Clock.h"

#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

TEST(Clock, AReplacementClockIsReadUntilTheSystemClockIsRestored) {
    const TDateTime when = EncodeDate(1950, 6, 15) + 0.75;
    ManualClock clock(when, 0xFFFFFFF0u);
    SetClock(&clock);
    EXPECT_EQ(Now(), when);
    EXPECT_EQ(Date(), EncodeDate(1950, 6, 15));
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    clock.Advance(6 * 3600.0); // across midnight and the 2^32 wrap
    EXPECT_EQ(Date(), EncodeDate(1950, 6, 16));
    EXPECT_EQ(timeGetTime(), 6u * 3600u * 1000u - 16u);
    SetClock(nullptr);
    // The system clock reads today, far from 1950.
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
    EXPECT_LT(Now(), EncodeDate(2200, 1, 1));
}

TEST(Clock, DateIsTheDayOfNow) {
    ManualClock clock;
    ScopedClock installed(&clock);
    const struct {
        TDateTime now;
        TDateTime day;
    } cases[] = {
        {0.0, 0.0},
        {0.999999, 0.0},
        {45292.0, 45292.0},
        {45292.5, 45292.0},
        {45292.99999999, 45292.0},
        // Before the epoch the day is the whole part too: -1.25 is 29/12/1899 at 6:00.
        {-1.25, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        clock.Set(c.now);
        EXPECT_EQ(Date(), c.day);
    }
}

TEST(Clock, SystemClockIsLocalTime) {
    SetClock(nullptr);
    // Read the C library's local date around the reading, so that a
    // midnight in between cannot fail the test.
    auto today = []() {
        const time_t t = time(nullptr);
        tm local{};
        localtime_r(&t, &local);
        return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    };
    const TDateTime before = today();
    const TDateTime date = Date();
    const TDateTime after = today();
    EXPECT_TRUE(date == before || date == after) << date;
    EXPECT_EQ(std::trunc(Now()) >= before, true);
}

} // namespace
