/*
 * Turns an eventfd counter into an auto-reset event: setting adds to the counter, and a wait polls
 * the descriptor and then reads it, which brings the counter back to zero. Waits pass through a
 * program-wide hook when one is installed and otherwise go straight to the poll loop.
 */
#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

TEvent::TEvent(const std::string& name, bool initialState)
    : fd_(eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(name) {}

TEvent::~TEvent() {
    if (fd_ >= 0)
        close(fd_);
}

void TEvent::SetEvent() {
    if (fd_ < 0)
        return;
    // An eventfd takes eight-byte writes and adds them up. Three sets before a wait make the
    // counter 3, and one read clears it, so they wake a single waiter.
    const uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TEvent::ResetEvent() {
    if (fd_ < 0)
        return;
    uint64_t value;
    while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

namespace {

std::mutex g_hookMutex;
TEventWaitHook g_hook;

} // namespace

void SetEventWaitHook(TEventWaitHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

TEvent::TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
    TEventWaitHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // Copied so that the hook runs with the mutex released: it may wait for long, or install
        // another hook, without a deadlock.
        hook = g_hook;
    }
    if (hook)
        return hook(*this, timeoutMs);
    return WaitForEventReally(*this, timeoutMs);
}

TEvent::TWaitResult WaitForEventReally(TEvent& event, uint32_t timeoutMs) {
    return event.Poll(timeoutMs);
}

TEvent::TWaitResult TEvent::Poll(uint32_t timeoutMs) {
    if (fd_ < 0)
        return wrError;
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that an interrupted poll or a lost race does not start the time-out afresh.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs != INFINITE) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait =
                left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)) : 0;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return wrError;
        }
        if (r == 0)
            return wrTimeout;
        uint64_t value;
        // The descriptor is non-blocking, so a waiter that lost the race gets EAGAIN here instead
        // of hanging past its deadline.
        if (read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
            return wrSignaled;
        if (errno != EAGAIN && errno != EINTR)
            return wrError;
        // Another waiter took it first: wait again for what time is left.
    }
}

HANDLE TEvent::Handle() const {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_));
}
