// A clock that tests set and move by hand.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>

class ManualClock : public Clock {
public:
    explicit ManualClock(TDateTime now = 0, uint32_t ticks = 0) : now_(now), ticks_(ticks) {}

    TDateTime Now() override { return now_.load(); }
    uint32_t Ticks() override { return ticks_.load(); }

    void Set(TDateTime now) { now_.store(now); }
    void SetTicks(uint32_t ticks) { ticks_.store(ticks); }
    // Moves both the date and the ticks forward.
    void Advance(double seconds) {
        now_.store(now_.load() + seconds / 86400.0);
        ticks_.store(ticks_.load() + static_cast<uint32_t>(seconds * 1000.0));
    }

private:
    std::atomic<TDateTime> now_;
    std::atomic<uint32_t> ticks_;
};

// Installs a clock for the life of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) { SetClock(clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
