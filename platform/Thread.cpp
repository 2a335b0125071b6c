#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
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
// Wakes a main thread that waits for a thread's end (TThread::WaitFor)
// when a call is queued or a thread ends.
std::condition_variable g_queueChanged;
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
    g_queueChanged.notify_all();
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

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {}

TThread::~TThread() {
    if (started_ && !finished_) {
        Terminate();
        WaitFor();
    }
    if (thread_.joinable())
        thread_.join();
}

void TThread::Start() {
    if (started_.exchange(true))
        return;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        // An error that leaves the thread's body ends the thread only.
    }
    DoTerminate();
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        finished_ = true;
    }
    g_queueChanged.notify_all();
}

void TThread::WaitFor() {
    if (!started_)
        return;
    if (IsMainThread()) {
        for (;;) {
            CheckSynchronize();
            std::unique_lock<std::mutex> lock(g_queueMutex);
            g_queueChanged.wait(lock, [this] { return finished_.load() || !g_queue.empty(); });
            if (finished_ && g_queue.empty())
                break;
        }
        CheckSynchronize();
    } else {
        std::unique_lock<std::mutex> lock(g_queueMutex);
        g_queueChanged.wait(lock, [this] { return finished_.load(); });
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TThread::Synchronize(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    struct Attente {
        std::mutex mutex;
        std::condition_variable fait;
        bool termine = false;
        std::exception_ptr erreur;
    };
    auto attente = std::make_shared<Attente>();
    PostToMainThread([attente, call] {
        try {
            call();
        } catch (...) {
            attente->erreur = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(attente->mutex);
            attente->termine = true;
        }
        attente->fait.notify_all();
    });
    std::unique_lock<std::mutex> lock(attente->mutex);
    attente->fait.wait(lock, [&] { return attente->termine; });
    // Taken out under the lock, so that the main thread, which may drop the
    // last copy of the call later, never touches the exception again.
    std::exception_ptr erreur = std::move(attente->erreur);
    attente->erreur = nullptr;
    lock.unlock();
    if (erreur)
        std::rethrow_exception(erreur);
}
