// Threads and the main thread's queue of calls.
//
// Other threads hand work to the main thread by posting a call; the main
// thread runs the posted calls in order when it drains the queue: the user
// interface does so from its event loop, tests by hand.
#pragma once

#include <functional>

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
