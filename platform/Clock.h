// Every reading of the clock goes through one replaceable clock, so that
// tests can run days in microseconds and never sleep to let time pass.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time.
    virtual TDateTime Now() = 0;
    // Milliseconds since the system started, modulo 2^32.
    virtual uint32_t Ticks() = 0;
};

// Installs a replacement; nullptr restores the system's clock. The clock
// installed must outlive its use, from any thread.
void SetClock(Clock* clock);

TDateTime Now();
TDateTime Date(); // today at midnight
uint32_t timeGetTime();
