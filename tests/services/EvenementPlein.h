// An event whose counter is full, so that the service's next write to it
// blocks its watcher thread until the test reads the event: meanwhile the
// kernel's queues fill, as they do when the watcher falls behind.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

inline int EvenementPlein() {
    const int fd = eventfd(0, EFD_CLOEXEC);
    const uint64_t plein = 0xfffffffffffffffe;
    if (fd >= 0 && write(fd, &plein, sizeof plein) != static_cast<ssize_t>(sizeof plein)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether another thread of this process comes to wait in write(2) within
// the bound: the watcher, stopped on the full event.
inline bool EcritureBloquee() {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string moi = std::to_string(syscall(SYS_gettid));
    while (std::chrono::steady_clock::now() < limite) {
        DIR* d = opendir("/proc/self/task");
        if (d == nullptr)
            return false;
        bool bloquee = false;
        while (dirent* e = readdir(d)) {
            const std::string tid = e->d_name;
            if (tid == "." || tid == ".." || tid == moi)
                continue;
            std::ifstream in("/proc/self/task/" + tid + "/syscall");
            long numero = -1;
            if (in >> numero && numero == SYS_write)
                bloquee = true;
        }
        closedir(d);
        if (bloquee)
            return true;
        sched_yield();
    }
    return false;
}

// Empties the full event, then counts the service's writes until there are
// as many as wanted or none comes within the bound.
inline uint64_t Ecritures(int fd, uint64_t voulues) {
    uint64_t n = 0, total = 0;
    if (read(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
        return 0;
    while (total < voulues) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1 || read(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            break;
        total += n;
    }
    return total;
}
