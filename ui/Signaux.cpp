/*
 * Carries a signal to the main thread as one byte: Gestionnaire writes its number to the pipe, the
 * notifier wakes Lire, and Lire passes it to the callback. The pipe is global, so only one
 * TSignaux may live at a time.
 */
#include "ui/Signaux.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

int g_tube[2] = {-1, -1};
const int Signaux[] = {SIGTERM, SIGHUP, SIGINT};

void Gestionnaire(int signal) {
    const unsigned char octet = static_cast<unsigned char>(signal);
    // The interrupted code may still need errno, which write can change.
    const int sauve = errno;
    if (write(g_tube[1], &octet, 1) < 0) {
        // A full pipe already holds a request to end.
    }
    errno = sauve;
}

} // namespace

TSignaux::TSignaux(std::function<void(int)> rappel) : rappel_(std::move(rappel)) {
    if (pipe2(g_tube, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notificateur_ = new QSocketNotifier(g_tube[0], QSocketNotifier::Read, this);
    connect(notificateur_, &QSocketNotifier::activated, this, &TSignaux::Lire);
    struct sigaction action {};
    action.sa_handler = Gestionnaire;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : Signaux)
        sigaction(s, &action, nullptr);
}

TSignaux::~TSignaux() {
    // The default actions return before the pipe closes, so the handler cannot write to a closed
    // descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : Signaux)
        sigaction(s, &action, nullptr);
    delete notificateur_;
    for (int& fd : g_tube) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void TSignaux::Lire() {
    unsigned char octet = 0;
    while (read(g_tube[0], &octet, 1) == 1)
        rappel_(octet);
}
