// What the benchmarks share: a fixed clock and a current folder of their own.
#pragma once

#include "platform/Clock.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>

// Friday 15 March 2002 at noon, the ticks where the caller puts them.
class FixedClock : public Clock {
public:
    explicit FixedClock(uint32_t ticks = 0) : ticks_(ticks) {}
    TDateTime Now() override { return EncodeDate(2002, 3, 15) + 0.5; }
    uint32_t Ticks() override { return ticks_; }

private:
    uint32_t ticks_;
};

// The data files of a benchmark go into a folder of its own.
class BenchDir {
public:
    BenchDir() {
        char pattern[] = "/tmp/tavelo-bench-XXXXXX";
        path_ = mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~BenchDir() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

private:
    std::filesystem::path path_, previous_;
};
