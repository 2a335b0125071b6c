#include "platform/Thread.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A thread whose body the test gives. Like the program's threads, it starts
// itself from its own constructor unless created suspended, and waits for
// its end in its own destructor, since the body is one of its members.
class BodyThread : public TThread {
public:
    using Body = std::function<void(BodyThread&)>;

    explicit BodyThread(Body body, bool createSuspended = false,
                        std::function<void()> onTerminate = nullptr)
        : TThread(createSuspended), body_(std::move(body)), onTerminate_(std::move(onTerminate)) {
        if (!createSuspended_)
            Start();
    }
    ~BodyThread() override {
        Terminate();
        WaitFor();
    }

    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }
    void DoTerminate() override {
        if (onTerminate_)
            onTerminate_();
    }

private:
    Body body_;
    std::function<void()> onTerminate_;
};

// Counts its runs; never starts itself.
class Counting : public TThread {
public:
    explicit Counting(bool createSuspended) : TThread(createSuspended) {}
    ~Counting() override { WaitFor(); }
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMain{true};

protected:
    void Execute() override {
        ranOnMain = IsMainThread();
        ++runs;
    }
};

// The queue of the main thread is global: each test starts and ends with
// it empty, on this thread.
class TThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        CheckSynchronize();
    }
    void TearDown() override {
        SetMainThread();
        CheckSynchronize();
    }
};

TEST_F(TThreadTest, TheConstructorNeverStartsTheThreadAndExecuteRunsOnce) {
    for (bool suspended : {false, true}) {
        SCOPED_TRACE(suspended);
        Counting thread(suspended);
        EXPECT_FALSE(thread.Started());
        thread.WaitFor(); // never started: returns at once
        EXPECT_FALSE(thread.Finished());
        EXPECT_EQ(thread.runs.load(), 0);

        thread.Start();
        EXPECT_TRUE(thread.Started());
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        EXPECT_EQ(thread.runs.load(), 1);
        EXPECT_FALSE(thread.ranOnMain.load());

        thread.Start(); // a second start does nothing
        thread.WaitFor();
        EXPECT_EQ(thread.runs.load(), 1);
    }
}

TEST_F(TThreadTest, AThreadNeverStartedIsDestroyedAtOnce) {
    auto thread = std::make_unique<Counting>(true);
    thread.reset();
    SUCCEED();
}

TEST_F(TThreadTest, TheThreadSeesTerminate) {
    std::atomic<int> turns{0};
    BodyThread thread([&](BodyThread& self) {
        while (!self.Terminated())
            ++turns;
    });
    EXPECT_FALSE(thread.Terminated());
    while (turns.load() == 0) // it runs
        std::this_thread::yield();
    EXPECT_FALSE(thread.Finished());
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());

    // Terminated before it starts: the body sees it at once.
    std::atomic<bool> sawTerminated{false};
    BodyThread late([&](BodyThread& self) { sawTerminated = self.Terminated(); }, true);
    late.Terminate();
    late.Start();
    late.WaitFor();
    EXPECT_TRUE(sawTerminated.load());
}

// WaitFor on the main thread serves the queue, so that the thread's
// Synchronize calls run there while the main thread waits for it.
TEST_F(TThreadTest, SynchronizeRunsTheCallOnTheMainThreadDuringWaitFor) {
    const std::thread::id main = std::this_thread::get_id();
    std::vector<int> calls; // changed by the calls, read by the thread afterwards
    std::vector<size_t> seenAfter;
    bool allOnMain = true;
    bool allOnMainThreadId = true;
    BodyThread thread([&](BodyThread& self) {
        for (int i = 0; i < 5; ++i) {
            self.Synchronize([&, i] {
                calls.push_back(i);
                allOnMain = allOnMain && IsMainThread();
                allOnMainThreadId = allOnMainThreadId && std::this_thread::get_id() == main;
            });
            seenAfter.push_back(calls.size()); // the call has run when Synchronize returns
        }
    });
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(seenAfter, (std::vector<size_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(allOnMainThreadId);
    EXPECT_FALSE(CheckSynchronize()); // nothing left behind
}

// Calls posted without waiting before the thread ended have run when
// WaitFor returns.
TEST_F(TThreadTest, WaitForRunsWhatTheThreadPostedBeforeItsEnd) {
    std::vector<int> ran;
    BodyThread thread([&](BodyThread&) {
        for (int i = 0; i < 3; ++i)
            PostToMainThread([&ran, i] { ran.push_back(i); });
    });
    thread.WaitFor();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

struct Custom {
    int code;
};

TEST_F(TThreadTest, AnExceptionOfTheCallIsRaisedAgainInTheThread) {
    std::string message;
    int code = 0;
    bool afterwards = false;
    bool continued = false;
    BodyThread thread([&](BodyThread& self) {
        try {
            self.Synchronize([] { throw Exception("Impossible d'écrire dans x"); });
        } catch (const Exception& e) {
            message = e.Message();
        }
        try {
            self.Synchronize([] { throw Custom{7}; });
        } catch (const Custom& c) {
            code = c.code;
        }
        self.Synchronize([&] { afterwards = true; });
        continued = true;
    });
    thread.WaitFor();
    EXPECT_EQ(message, "Impossible d'écrire dans x");
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(afterwards);
    EXPECT_TRUE(continued);
}

TEST_F(TThreadTest, SynchronizeOnTheMainThreadRunsTheCallAtOnce) {
    BodyThread thread([](BodyThread&) {}, true);
    bool ran = false;
    thread.Synchronize([&] { ran = IsMainThread(); });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(CheckSynchronize()); // not queued
    EXPECT_THROW(thread.Synchronize([] { throw std::runtime_error("direct"); }),
                 std::runtime_error);
}

// Its body uses nothing of a derived class, so that the base destructor
// alone ends it; the counts are kept outside.
std::atomic<bool> g_looping{false};
std::atomic<int> g_loopCalls{0};
std::atomic<bool> g_loopEnded{false};
std::atomic<bool> g_loopCallsOnMain{true};

class Looper : public TThread {
public:
    Looper() : TThread(false) { Start(); }

protected:
    void Execute() override {
        g_looping = true;
        while (!Terminated())
            Synchronize([] {
                ++g_loopCalls;
                if (!IsMainThread())
                    g_loopCallsOnMain = false;
            });
        g_loopEnded = true;
    }
};

// The destructor of a running thread asks it to end and waits for it,
// serving its Synchronize calls meanwhile, or both would wait forever.
TEST_F(TThreadTest, TheDestructorEndsARunningThreadAndWaitsForIt) {
    g_looping = false;
    g_loopCalls = 0;
    g_loopEnded = false;
    g_loopCallsOnMain = true;
    auto thread = std::make_unique<Looper>();
    while (g_loopCalls.load() < 3)
        CheckSynchronize();
    EXPECT_FALSE(g_loopEnded.load());
    thread.reset();
    EXPECT_TRUE(g_loopEnded.load());
    EXPECT_TRUE(g_loopCallsOnMain.load());
    EXPECT_FALSE(CheckSynchronize());
}

TEST_F(TThreadTest, DoTerminateRunsOnTheThreadAfterExecuteEvenWhenItRaised) {
    const std::vector<std::string> ended = {"Execute", "DoTerminate"};
    struct Case {
        const char* what;
        std::function<void()> body;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"normal end", [] {}, {"Execute", "after", "DoTerminate"}},
        {"std exception", [] { throw std::runtime_error("fin"); }, ended},
        {"platform exception", [] { throw Exception("fin"); }, ended},
        {"anything", [] { throw 42; }, ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps; // the thread's only until WaitFor returns
        std::thread::id executeOn, terminateOn;
        {
            BodyThread thread(
                [&](BodyThread&) {
                    executeOn = std::this_thread::get_id();
                    steps.push_back("Execute");
                    c.body();
                    steps.push_back("after");
                },
                false,
                [&] {
                    terminateOn = std::this_thread::get_id();
                    steps.push_back("DoTerminate");
                });
            thread.WaitFor();
            EXPECT_TRUE(thread.Finished());
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(executeOn, terminateOn);
        EXPECT_NE(executeOn, std::this_thread::get_id());
    }
}

// An error that leaves Execute ends that thread only: the program and the
// other threads go on.
TEST_F(TThreadTest, AnExceptionLeavingExecuteEndsThatThreadOnly) {
    std::atomic<bool> otherDone{false};
    BodyThread failing([](BodyThread&) { throw std::runtime_error("perdu"); });
    BodyThread other([&](BodyThread& self) {
        self.Synchronize([] {});
        otherDone = true;
    });
    failing.WaitFor();
    EXPECT_TRUE(failing.Finished());
    other.WaitFor();
    EXPECT_TRUE(otherDone.load());

    Counting after(true);
    after.Start();
    after.WaitFor();
    EXPECT_EQ(after.runs.load(), 1);
}

TEST_F(TThreadTest, WaitForOffTheMainThreadWaitsForTheEnd) {
    BodyThread worker([](BodyThread& self) {
        while (!self.Terminated())
            std::this_thread::yield();
    });
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        worker.WaitFor();
        waited = worker.Finished();
    });
    worker.Terminate();
    waiter.join();
    EXPECT_TRUE(waited.load());
}

} // namespace
