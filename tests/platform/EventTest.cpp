#include "platform/Event.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int Fd(const TEvent& event) {
    return static_cast<int>(reinterpret_cast<intptr_t>(event.Handle()));
}

// What a service library does with the handle it was given.
void SignalThroughHandle(HANDLE handle) {
    const uint64_t one = 1;
    ASSERT_EQ(write(static_cast<int>(reinterpret_cast<intptr_t>(handle)), &one, sizeof one),
              static_cast<ssize_t>(sizeof one));
}

// The wait hook is global: every test leaves it empty.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override { SetEventWaitHook(nullptr); }
    void TearDown() override { SetEventWaitHook(nullptr); }
};

TEST_F(EventTest, TheInitialStateIsKeptUntilAWaitTakesIt) {
    TEvent unset("Off");
    ASSERT_TRUE(unset.Valid());
    EXPECT_EQ(unset.Name(), "Off");
    EXPECT_EQ(unset.WaitFor(0), TEvent::wrTimeout);

    TEvent set("On", true);
    ASSERT_TRUE(set.Valid());
    EXPECT_EQ(set.WaitFor(0), TEvent::wrSignaled);
    EXPECT_EQ(set.WaitFor(0), TEvent::wrTimeout); // auto-reset
}

TEST_F(EventTest, OneWaitTakesOneSettingHoweverManyTimesItWasSet) {
    TEvent event;
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);

    // Set twice before a wait: still one setting, as an event is not a count.
    event.SetEvent();
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(INFINITE), TEvent::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);

    // Set again after a wait: seen again.
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(3), TEvent::wrSignaled);
}

TEST_F(EventTest, ResetEventClearsASettingAndLeavesAnUnsetEventAlone) {
    TEvent event("", true);
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
    event.ResetEvent(); // an unset event: nothing to take, no wait
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrSignaled);
}

TEST_F(EventTest, AShortWaitOnAnUnsetEventTimesOut) {
    TEvent event;
    for (uint32_t timeout : {0u, 1u, 5u}) {
        SCOPED_TRACE(timeout);
        EXPECT_EQ(event.WaitFor(timeout), TEvent::wrTimeout);
    }
    // Not set by the time-out.
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
}

TEST_F(EventTest, ASettingFromAnotherThreadEndsAnEndlessWait) {
    TEvent event;
    std::thread setter([&] { event.SetEvent(); });
    EXPECT_EQ(event.WaitFor(INFINITE), TEvent::wrSignaled);
    setter.join();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
}

TEST_F(EventTest, AWaiterOnAnotherThreadIsWokenBySetEvent) {
    TEvent event;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.WaitFor(INFINITE); });
    event.SetEvent();
    waiter.join();
    EXPECT_EQ(result.load(), TEvent::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
}

// Two waiters and two settings: each setting is taken once, none is left.
TEST_F(EventTest, EachSettingWakesOneWaiter) {
    TEvent event;
    std::atomic<int> signaled{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.WaitFor(INFINITE) == TEvent::wrSignaled)
                ++signaled;
        });
    event.SetEvent();
    // The second setting only once the first was taken, so that they are
    // not one.
    while (signaled.load() < 1)
        std::this_thread::yield();
    event.SetEvent();
    for (std::thread& w : waiters)
        w.join();
    EXPECT_EQ(signaled.load(), 2);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);
}

TEST_F(EventTest, TheHandleIsAnEventfdThatAServiceCanSignal) {
    TEvent event;
    TEvent other;
    const int fd = Fd(event);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, Fd(other));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(),
              "anon_inode:[eventfd]");
    // Not handed on to a program that the process starts.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    SignalThroughHandle(event.Handle());
    EXPECT_EQ(other.WaitFor(0), TEvent::wrTimeout);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TEvent::wrTimeout);

    // From another thread, while the main thread waits without end.
    std::thread service([&] { SignalThroughHandle(event.Handle()); });
    EXPECT_EQ(event.WaitFor(INFINITE), TEvent::wrSignaled);
    service.join();
}

TEST_F(EventTest, TheDescriptorIsClosedWithTheEvent) {
    int fd = -1;
    {
        TEvent event;
        fd = Fd(event);
        ASSERT_GE(fcntl(fd, F_GETFD), 0);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// Without a descriptor to spare the event is not made; it then fails its
// waits instead of blocking or crashing.
TEST_F(EventTest, AnEventTheSystemRefusedFailsItsWaits) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    TEvent event("Refused", true);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(event.Valid());
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), TEvent::wrError);
    EXPECT_EQ(event.WaitFor(INFINITE), TEvent::wrError);
    EXPECT_EQ(event.Name(), "Refused");
}

TEST_F(EventTest, AWaitHookSeesEachWaitAndDecidesItsOutcome) {
    struct Seen {
        TEvent* event;
        uint32_t timeout;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    SetEventWaitHook([&](TEvent& e, uint32_t timeout) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({&e, timeout});
        return TEvent::wrTimeout;
    });
    TEvent first("", true);
    TEvent second;
    // The hook replaces the wait: an endless wait on an unset event returns.
    EXPECT_EQ(second.WaitFor(INFINITE), TEvent::wrTimeout);
    EXPECT_EQ(first.WaitFor(5000), TEvent::wrTimeout);
    std::thread other([&] { second.WaitFor(60000); });
    other.join();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, &second);
    EXPECT_EQ(seen[0].timeout, INFINITE);
    EXPECT_EQ(seen[1].event, &first);
    EXPECT_EQ(seen[1].timeout, 5000u);
    EXPECT_EQ(seen[2].event, &second);
    EXPECT_EQ(seen[2].timeout, 60000u);
    // The hook did not take the setting: the real wait still finds it.
    EXPECT_EQ(WaitForEventReally(first, 0), TEvent::wrSignaled);

    // A hook may hand the wait on, with a time-out of its own.
    std::vector<uint32_t> asked;
    SetEventWaitHook([&](TEvent& e, uint32_t timeout) {
        asked.push_back(timeout);
        return WaitForEventReally(e, 0);
    });
    second.SetEvent();
    EXPECT_EQ(second.WaitFor(INFINITE), TEvent::wrSignaled);
    EXPECT_EQ(second.WaitFor(INFINITE), TEvent::wrTimeout);
    EXPECT_EQ(asked, (std::vector<uint32_t>{INFINITE, INFINITE}));

    // nullptr puts the real waits back.
    SetEventWaitHook(nullptr);
    first.SetEvent();
    EXPECT_EQ(first.WaitFor(0), TEvent::wrSignaled);
    EXPECT_EQ(first.WaitFor(1), TEvent::wrTimeout);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
