// Stands for pppd in the end-to-end test, started through a link named
// "pppd" (so that its command is pppd) with pppd's options. As pppd does,
// it makes its unit, a PPP link ppp0 (here a tun interface of link type
// ARPHRD_PPP, as no PPP driver is needed), writes its pid file
// $TAVELO_RAS_ROOT/run/ppp0.pid, and waits. SIGUSR1 plays IPCP coming up:
// the addresses are set and the link goes up. SIGTERM ends it: the pid
// file goes, and the link with the process.
//
// FAKE_PPPD_KEEP=1 makes the link outlive the process (a persistent tun),
// as a link whose end nothing but the process's own end tells.
// FAKE_PPPD_IDLE=1 makes no link at all: a pppd that only runs.
//
// Exit status: 0 after a clean end; 2 when no link could be made, 3 when
// its addresses could not be set, 4 when the pid file could not be written.
#include "tests/services/LienPpp.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const Interface = "ppp0";

// Runs ip with these arguments; true when it succeeded.
bool Ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t vide;
    sigemptyset(&vide);
    posix_spawnattr_setsigmask(&attributs, &vide);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int erreur = posix_spawnp(&pid, "ip", nullptr, &attributs, argv.data(), environ);
    posix_spawnattr_destroy(&attributs);
    if (erreur != 0)
        return false;
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0) {
    }
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

bool Option(const char* nom) {
    const char* v = std::getenv(nom);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

} // namespace

int main() {
    // The signals are taken by sigwait, not by their default action.
    sigset_t signaux;
    sigemptyset(&signaux);
    sigaddset(&signaux, SIGTERM);
    sigaddset(&signaux, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signaux, nullptr);

    if (Option("FAKE_PPPD_IDLE")) {
        int signal = 0;
        while (sigwait(&signaux, &signal) != 0 || signal != SIGTERM) {
        }
        return 0;
    }

    const char* racine = std::getenv("TAVELO_RAS_ROOT");
    const std::string pidFile =
        std::string(racine != nullptr ? racine : "") + "/run/" + Interface + ".pid";

    const int unite = FaireLien(Interface, true, Option("FAKE_PPPD_KEEP"));
    if (unite < 0)
        return 2;
    // pppd writes its pid file as it makes the unit, before any IPCP.
    const int fd = open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string texte = std::to_string(getpid()) + "\n";
    const bool ecrit =
        fd >= 0 && write(fd, texte.data(), texte.size()) == static_cast<ssize_t>(texte.size());
    if (fd >= 0)
        close(fd);
    if (!ecrit) {
        unlink(pidFile.c_str());
        return 4;
    }

    for (;;) {
        int signal = 0;
        if (sigwait(&signaux, &signal) != 0)
            continue;
        if (signal == SIGTERM)
            break;
        if (!Ip({"addr", "add", "10.0.0.2", "peer", "10.0.0.1", "dev", Interface}) ||
            !Ip({"link", "set", Interface, "up"})) {
            unlink(pidFile.c_str());
            return 3;
        }
    }
    unlink(pidFile.c_str());
    close(unite);
    return 0;
}
