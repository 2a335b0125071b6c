#include "platform/Thread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::thread::id& MainId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

// Made during static initialisation, which runs on the main thread.
const std::thread::id g_initialMain = MainId();

std::mutex g_idMutex;
std::mutex g_queueMutex;
std::deque<std::function<void()>> g_queue;
std::function<void()> g_wakeup;

} // namespace

void SetMainThread() {
    std::lock_guard<std::mutex> lock(g_idMutex);
    MainId() = std::this_thread::get_id();
}

bool IsMainThread() {
    std::lock_guard<std::mutex> lock(g_idMutex);
    return MainId() == std::this_thread::get_id();
}

void PostToMainThread(std::function<void()> call) {
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.push_back(std::move(call));
        wakeup = g_wakeup;
    }
    if (wakeup)
        wakeup();
}

bool CheckSynchronize() {
    if (!IsMainThread())
        return false;
    bool ran = false;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            if (g_queue.empty())
                break;
            call = std::move(g_queue.front());
            g_queue.pop_front();
        }
        call();
        ran = true;
    }
    return ran;
}

void SetMainThreadWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_wakeup = std::move(wakeup);
}
