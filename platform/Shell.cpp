#include "platform/Shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

std::mutex g_mutex;
std::function<bool(const std::string&)> g_opener;
std::function<bool(const std::string&)> g_starter;

// A waiter per child, so no child stays a zombie; a SIGCHLD handler would
// also take the children of other parts of the program.
void Reap(pid_t pid) {
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until this process ends.
    }
}

// Starts argv[0] (along PATH when search) without waiting; the child gets
// descriptors 0-2 only, no blocked signal and the default handlers.
bool Spawn(const char* file, char* const argv[], bool search) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    const bool ready =
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
        posix_spawnattr_setsigmask(&attr, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    // glibc reports a failed exec as the result of posix_spawn.
    const int rc = ready ? (search ? posix_spawnp(&pid, file, &actions, &attr, argv, environ)
                                   : posix_spawn(&pid, file, &actions, &attr, argv, environ))
                         : -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    Reap(pid);
    return true;
}

bool RealShellOpen(const std::string& target) {
    std::string opener = "xdg-open";
    std::string argument = target;
    char* argv[] = {opener.data(), argument.data(), nullptr};
    return Spawn("xdg-open", argv, true);
}

bool RealStartProgram(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        return false;
    // A name without a slash is still taken from the current folder: posix_spawn
    // never searches PATH.
    std::string argument = path;
    char* argv[] = {argument.data(), nullptr};
    return Spawn(path.c_str(), argv, false);
}

} // namespace

bool ShellOpen(const std::string& target) {
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        opener = g_opener;
    }
    return opener ? opener(target) : RealShellOpen(target);
}

bool StartProgram(const std::string& path) {
    std::function<bool(const std::string&)> starter;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        starter = g_starter;
    }
    return starter ? starter(path) : RealStartProgram(path);
}

bool ReplaceProcess(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    return false;
}

void SetShellOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opener = std::move(opener);
}

void SetProgramStarter(std::function<bool(const std::string&)> starter) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_starter = std::move(starter);
}
