// Stands for pppd in the end-to-end test, started through a link named
// "pppd" with "call NAME" on its command line. It brings up an interface
// named like a ppp unit, writes the pid file $TAVELO_RAS_ROOT/run/ppp0.pid
// as pppd does, waits for SIGTERM, then takes the interface down and
// removes the pid file.
//
// Exit status: 0 after a clean end; 2 when no interface could be made
// (a dummy interface, else a persistent tun one where the kernel has no
// dummy driver), 3 when it could not be brought up, 4 when the pid file
// could not be written, 5 when the interface could not be removed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

bool SupprimerInterface() {
    return Ip({"link", "del", Interface});
}

} // namespace

int main() {
    // SIGTERM is taken by sigwait, not by its default action.
    sigset_t fin;
    sigemptyset(&fin);
    sigaddset(&fin, SIGTERM);
    sigprocmask(SIG_BLOCK, &fin, nullptr);

    const char* racine = std::getenv("TAVELO_RAS_ROOT");
    const std::string pidFile =
        std::string(racine != nullptr ? racine : "") + "/run/" + Interface + ".pid";

    if (!Ip({"link", "add", Interface, "type", "dummy"}) &&
        !Ip({"tuntap", "add", "dev", Interface, "mode", "tun"}))
        return 2;
    if (!Ip({"link", "set", Interface, "up"})) {
        SupprimerInterface();
        return 3;
    }
    // pppd writes its pid file once the link is up.
    const int fd = open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string texte = std::to_string(getpid()) + "\n";
    const bool ecrit =
        fd >= 0 && write(fd, texte.data(), texte.size()) == static_cast<ssize_t>(texte.size());
    if (fd >= 0)
        close(fd);
    if (!ecrit) {
        SupprimerInterface();
        unlink(pidFile.c_str());
        return 4;
    }

    int signal = 0;
    while (sigwait(&fin, &signal) != 0) {
    }
    const bool supprimee = SupprimerInterface();
    unlink(pidFile.c_str());
    return supprimee ? 0 : 5;
}
