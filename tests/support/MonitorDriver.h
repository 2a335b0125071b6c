// Drives the monitor thread one wait at a time through the event wait
// hook: every wait of the "RasNotification" event is recorded with its
// time-out and blocks until the test ends it, as signalled, as a time-out,
// or as the real event says. Posts to the main thread are counted, so that
// a test can see the monitor waiting for its hand-over without serving it.
//
// Stop and delete the monitor before the driver: the hook refers to it.
#pragma once

#include "platform/Event.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class MonitorDriver {
public:
    // How a wait ends: as signalled or timed out whatever the event holds,
    // or as the event really is (polled without waiting).
    enum class Fin { Signal, Delai, Reel };

    static constexpr std::chrono::seconds Limite{10};

    MonitorDriver() {
        SetMainThreadWakeup([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++posts_;
            changed_.notify_all();
        });
        SetEventWaitHook([this](TEvent& event, uint32_t timeout) { return Hook(event, timeout); });
    }

    ~MonitorDriver() {
        LetGo();
        SetEventWaitHook(nullptr);
        SetMainThreadWakeup(nullptr);
    }

    MonitorDriver(const MonitorDriver&) = delete;
    MonitorDriver& operator=(const MonitorDriver&) = delete;

    // Until the monitor blocks in a wait that the test has not ended yet;
    // serves the main thread's queue meanwhile unless told not to. False
    // at the deadline.
    bool AwaitWait(bool serve = true) {
        const bool ok = Until([this] { return timeouts_.size() > ends_.size(); }, serve);
        // What the monitor posted before that wait (trace lines, the early
        // tick) is queued by now.
        if (serve)
            CheckSynchronize();
        return ok;
    }

    // Ends the pending wait.
    void Release(Fin fin) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (timeouts_.size() > ends_.size())
            ends_.push_back(fin);
        changed_.notify_all();
    }

    // Ends the pending wait and waits for the next one.
    bool Pass(Fin fin, bool serve = true) {
        Release(fin);
        return AwaitWait(serve);
    }

    // The time-out of the pending wait (of the last one when none is pending).
    uint32_t Pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_.empty() ? 0 : timeouts_.back();
    }

    bool Waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_.size() > ends_.size();
    }

    // Every time-out asked for, in order.
    std::vector<uint32_t> Timeouts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }

    size_t Waits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_.size();
    }

    // The descriptor of the event that the monitor last waited on.
    HANDLE LastEvent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return event_;
    }

    // Calls posted to the main thread since the driver was made.
    int Posts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

    // Until that many calls have been posted, without serving them.
    bool AwaitPosts(int count) {
        return Until([this, count] { return posts_ >= count; }, false);
    }

    // Until the thread has ended, serving the queue (its hand-over) meanwhile.
    bool AwaitEnd(const TThread& thread) {
        return Until([&thread] { return thread.Finished(); }, true);
    }

    // From now on every wait is a real one, the pending wait included, so
    // that a stop request (terminate flag and event) ends the thread.
    void LetGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

    // Back to driven waits, with a clean record, for the next monitor;
    // only while no monitor runs.
    void Restart() {
        std::lock_guard<std::mutex> lock(mutex_);
        letGo_ = false;
        timeouts_.clear();
        ends_.clear();
        event_ = nullptr;
    }

private:
    TEvent::TWaitResult Hook(TEvent& event, uint32_t timeout) {
        if (event.Name() != "RasNotification")
            return WaitForEventReally(event, timeout);
        std::unique_lock<std::mutex> lock(mutex_);
        if (letGo_) {
            lock.unlock();
            return WaitForEventReally(event, timeout);
        }
        const size_t index = timeouts_.size();
        timeouts_.push_back(timeout);
        event_ = event.Handle();
        changed_.notify_all();
        changed_.wait(lock, [&] { return ends_.size() > index || letGo_; });
        if (ends_.size() <= index) {
            lock.unlock();
            return WaitForEventReally(event, timeout);
        }
        const Fin fin = ends_[index];
        lock.unlock();
        switch (fin) {
        case Fin::Signal:
            return TEvent::wrSignaled;
        case Fin::Delai:
            return TEvent::wrTimeout;
        case Fin::Reel:
            break;
        }
        return WaitForEventReally(event, 0);
    }

    // Short slices, so that a thread's end (which notifies no one here) is
    // seen too; every post wakes the loop at once.
    template <typename Pred> bool Until(Pred pred, bool serve) {
        const auto deadline = std::chrono::steady_clock::now() + Limite;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (pred())
                return true;
            const int seen = posts_;
            if (serve) {
                lock.unlock();
                CheckSynchronize();
                lock.lock();
                if (pred())
                    return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            const auto slice = std::min(deadline, now + std::chrono::milliseconds(20));
            changed_.wait_until(lock, slice, [&] { return pred() || posts_ != seen; });
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> timeouts_;
    std::vector<Fin> ends_;
    HANDLE event_ = nullptr;
    int posts_ = 0;
    bool letGo_ = false;
};
