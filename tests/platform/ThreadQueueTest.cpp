/*
 * Checks the global queue through which any thread hands calls to the main thread.
 * PostToMainThread queues a call and triggers the wakeup hook on the posting thread;
 * CheckSynchronize, on the thread last named by SetMainThread, runs what is queued and tells
 * whether it ran anything. The tests cover order, concurrent posting, a change of main thread and
 * the timing of the hook.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The queue is global: each test starts with it empty and no wakeup hook.
class MainThreadQueue : public ::testing::Test {
protected:
    // This thread must become the main one first: CheckSynchronize runs nothing elsewhere, so
    // calls left in the queue would stay there.
    void SetUp() override {
        SetMainThread();
        CheckSynchronize();
        SetMainThreadWakeup(nullptr);
    }
    // Hooks set by the tests capture their local variables by reference, so none may stay
    // installed after the test that set it.
    void TearDown() override {
        SetMainThread();
        CheckSynchronize();
        SetMainThreadWakeup(nullptr);
    }
};

TEST_F(MainThreadQueue, CallsPostedElsewhereRunOnTheMainThreadInPostOrder) {
    const std::thread::id main = std::this_thread::get_id();
    std::vector<int> ran; // touched by the main thread only
    bool allOnMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i)
            PostToMainThread([&, i] {
                ran.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == main;
            });
    });
    poster.join();
    EXPECT_TRUE(ran.empty()); // a post does not run anything by itself
    EXPECT_TRUE(CheckSynchronize());
    ASSERT_EQ(ran.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_TRUE(allOnMain);
    EXPECT_FALSE(CheckSynchronize()); // nothing left
}

TEST_F(MainThreadQueue, DrainingWhileOtherThreadsPostKeepsEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    std::vector<std::pair<int, int>> ran;
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                PostToMainThread([&ran, t, i] { ran.emplace_back(t, i); });
            ++finished;
        });
    // Draining competes with the four posters here. Each one counts itself finished after its last
    // post, so once the loop ends all 8000 calls have been posted, though some may have arrived
    // after the last drain; the call below the joins runs those.
    while (finished.load() < kThreads)
        CheckSynchronize();
    for (std::thread& p : posters)
        p.join();
    CheckSynchronize();
    ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kCalls));
    // Holds the next index expected from each thread. Calls of different threads may interleave
    // freely, but those of one thread must come as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : ran)
        ASSERT_EQ(i, next[t]++) << "thread " << t;
}

TEST_F(MainThreadQueue, OffTheMainThreadCheckSynchronizeRunsNothing) {
    int ran = 0;
    PostToMainThread([&] { ++ran; });
    // Starts as true, so that the false checked below can only come from CheckSynchronize.
    bool result = true;
    std::thread other([&] { result = CheckSynchronize(); });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadQueue, SetMainThreadMovesTheMainThread) {
    int ran = 0;
    PostToMainThread([&] { ++ran; });
    bool workerIsMain = false;
    bool workerRan = false;
    std::thread worker([&] {
        SetMainThread();
        workerIsMain = IsMainThread();
        workerRan = CheckSynchronize();
    });
    worker.join();
    EXPECT_TRUE(workerIsMain);
    EXPECT_TRUE(workerRan);
    EXPECT_EQ(ran, 1);
    // The role stays with the worker's identity even after that thread has ended, so the next call
    // waits in the queue until this thread claims the role again.
    EXPECT_FALSE(IsMainThread());
    PostToMainThread([&] { ++ran; });
    EXPECT_FALSE(CheckSynchronize());
    EXPECT_EQ(ran, 1);
    SetMainThread();
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, 2);
}

TEST_F(MainThreadQueue, CallsPostedByARunningCallRunInTheSameDrain) {
    std::vector<int> ran;
    PostToMainThread([&] {
        ran.push_back(1);
        // Call 2 is already queued when call 1 runs, so the nested call lands behind it, and the
        // single drain goes on to reach it.
        PostToMainThread([&] { ran.push_back(3); });
    });
    PostToMainThread([&] { ran.push_back(2); });
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadQueue, TheWakeupHookIsCalledOnEachPostFromThePostingThread) {
    std::mutex mutex;
    std::vector<std::thread::id> wokenFrom;
    SetMainThreadWakeup([&] {
        std::lock_guard<std::mutex> lock(mutex);
        wokenFrom.push_back(std::this_thread::get_id());
    });
    int ran = 0;
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        for (int i = 0; i < 50; ++i)
            PostToMainThread([&] { ++ran; });
    });
    poster.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(wokenFrom.size(), 50u);
        for (const std::thread::id& id : wokenFrom)
            EXPECT_EQ(id, posterId);
    }
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, 50);
    SetMainThreadWakeup(nullptr);
    PostToMainThread([] {});
    EXPECT_EQ(wokenFrom.size(), 50u);
}

// A woken event loop must find the call: it is queued before the hook runs.
// The hook holds the poster until the main thread has drained.
TEST_F(MainThreadQueue, AWokenMainThreadFindsThePostedCall) {
    std::promise<void> woken;
    std::promise<void> drained;
    std::future<void> drainedSignal = drained.get_future();
    // A promise can be set only once, so this hook allows for exactly one post. The time limit
    // lets a failing test end instead of hanging.
    SetMainThreadWakeup([&] {
        woken.set_value();
        drainedSignal.wait_for(std::chrono::seconds(10));
    });
    bool ran = false;
    std::thread poster([&] { PostToMainThread([&] { ran = true; }); });
    EXPECT_EQ(woken.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const bool drainedSomething = CheckSynchronize();
    // Must come before the join, since the poster is still held inside the hook.
    drained.set_value();
    poster.join();
    EXPECT_TRUE(drainedSomething);
    EXPECT_TRUE(ran);
}

} // namespace
