/*
 * Answers each time request through the Clock held in g_clock, an atomic pointer, so that SetClock
 * can swap it while other threads read. Now follows the wall clock and Ticks the time since boot,
 * so setting the system's date does not disturb measured durations.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

class SystemClock : public Clock {
public:
    TDateTime Now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        TDateTime date = 0;
        TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
        // A leap second (tm_sec 60) is held at the last second of the minute.
        const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
        const long ms =
            (local.tm_hour * 3600L + local.tm_min * 60L + sec) * 1000L + ts.tv_nsec / 1000000L;
        return date + static_cast<double>(ms) / 86400000.0;
    }

    uint32_t Ticks() override {
        timespec ts{};
        // Unlike CLOCK_MONOTONIC, this clock also counts the time spent suspended.
        clock_gettime(CLOCK_BOOTTIME, &ts);
        const uint64_t ms =
            static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        // Wraps after about 49.7 days; an unsigned subtraction of two readings stays right across
        // one wrap.
        return static_cast<uint32_t>(ms);
    }
};

SystemClock g_system;
std::atomic<Clock*> g_clock{&g_system};

} // namespace

void SetClock(Clock* clock) {
    g_clock.store(clock != nullptr ? clock : &g_system);
}

TDateTime Now() {
    return g_clock.load()->Now();
}

TDateTime Date() {
    return std::trunc(Now());
}

uint32_t timeGetTime() {
    return g_clock.load()->Ticks();
}
