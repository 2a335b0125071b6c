// An auto-reset event over eventfd: a wait that sees it set resets it and
// wakes one waiter. Its handle is the eventfd, so that a remote-access
// service in another library can signal it by writing to that descriptor.
#pragma once

#include "platform/RemoteAccess.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
public:
    enum TWaitResult { wrSignaled, wrTimeout, wrError };

    // The name is kept for the trace; events are not shared between processes.
    explicit TEvent(const std::string& name = std::string(), bool initialState = false);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // False when the system refused to create it.
    bool Valid() const { return fd_ >= 0; }
    void SetEvent();
    void ResetEvent();
    // Waits until the event is set (and resets it) or the time runs out.
    TWaitResult WaitFor(uint32_t timeoutMs);
    HANDLE Handle() const;
    const std::string& Name() const { return name_; }

private:
    friend TWaitResult WaitForEventReally(TEvent&, uint32_t);
    TWaitResult Poll(uint32_t timeoutMs);

    int fd_;
    std::string name_;
};

// Tests replace the waits of every event, to see each time-out asked for
// and to decide when a wait ends, without letting real time pass. An empty
// function puts the real waits back.
using TEventWaitHook = std::function<TEvent::TWaitResult(TEvent& event, uint32_t timeoutMs)>;
void SetEventWaitHook(TEventWaitHook hook);
// The real wait, for a hook that wants it.
TEvent::TWaitResult WaitForEventReally(TEvent& event, uint32_t timeoutMs);
