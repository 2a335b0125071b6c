// Threads and the main thread's queue of calls.
//
// Other threads hand work to the main thread by posting a call; the main
// thread runs the posted calls in order when it drains the queue: the user
// interface does so from its event loop, tests by hand.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

// The thread that runs the program's start-up is the main thread; a test
// or a program that starts elsewhere names it with SetMainThread.
void SetMainThread();
bool IsMainThread();

// Queues a call for the main thread and does not wait for it.
void PostToMainThread(std::function<void()> call);

// Runs the queued calls, in the order in which they were posted, calls
// posted meanwhile included. Does nothing off the main thread. True when
// at least one call ran.
bool CheckSynchronize();

// Called after each post, from the posting thread, so that the event loop
// of the main thread can be woken; none by default.
void SetMainThreadWakeup(std::function<void()> wakeup);

// A thread with a terminate flag and synchronous calls into the main
// thread. The constructor never starts it, so that a derived class is
// whole before Execute runs: the derived constructor calls Start when it
// was not created suspended.
class TThread {
public:
    explicit TThread(bool createSuspended);
    // Asks a running thread to end and waits for it (serving the main
    // thread's queue meanwhile when called there).
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Started() const { return started_; }
    bool Finished() const { return finished_; }
    // Waits for the end of the thread. On the main thread it keeps running
    // the queued calls, so that the thread's Synchronize calls are served.
    void WaitFor();

protected:
    virtual void Execute() = 0;
    // Runs after Execute, on the thread.
    virtual void DoTerminate() {}
    // Runs the call on the main thread and waits for it; an exception that
    // leaves it is raised again here.
    void Synchronize(const std::function<void()>& call);

    const bool createSuspended_;

private:
    void Run();

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};
