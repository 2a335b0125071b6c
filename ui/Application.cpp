#include "ui/Application.h"

#include "core/Config.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Thread.h"
#include "ui/Etat.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <deque>
#include <vector>

const char* const TitreApplication = "TAVELO - Compteur de connexion INTERNET";
const char* const FichierAide = "Tavelo.hlp";

namespace {

std::vector<std::function<void()>> g_fenetres;
// The main thread's queue wakes the event loop through an eventfd: a post
// from the monitor only writes to it, so no Qt object is made on that
// thread. Kept for the whole run, so a late post never meets a closed one.
int g_reveil = -1;
QSocketNotifier* g_notifieur = nullptr;
std::deque<std::string> g_erreurs;
bool g_affichageErreurs = false;

void MontrerErreursMaintenant() {
    // One box at a time: a report that comes while a box is open waits.
    if (g_affichageErreurs)
        return;
    g_affichageErreurs = true;
    while (!g_erreurs.empty()) {
        const std::string message = g_erreurs.front();
        g_erreurs.pop_front();
        MontrerErreur(message);
    }
    g_affichageErreurs = false;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tavelo"));
    // No display name: Qt would append it to every window's title, and the
    // counter's caption is the status text alone. The boxes name the title.
    setQuitOnLastWindowClosed(false);
    // Qt takes the user's locale for the C library too; the journals, the
    // report and the counter keep the point that their formats require.
    std::setlocale(LC_NUMERIC, "C");
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        MontrerException(e);
    } catch (...) {
        MontrerErreur("Erreur inconnue");
    }
    return false;
}

void EnregistrerFenetre(std::function<void()> detruire) {
    g_fenetres.push_back(std::move(detruire));
}

void DetruireFenetres() {
    while (!g_fenetres.empty()) {
        std::function<void()> detruire = std::move(g_fenetres.back());
        g_fenetres.pop_back();
        detruire();
    }
}

void MontrerException(const std::exception& e) {
    MontrerErreur(e.what());
}

void MontrerErreur(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(TitreApplication),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("BoiteErreur"));
    box.exec();
}

void InstallerCoutures() {
    AffichageEtat = AffichageEtatIcones();
    // Each post wakes the event loop once; no polling timer.
    if (g_reveil < 0)
        g_reveil = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_reveil >= 0 && g_notifieur == nullptr) {
        g_notifieur = new QSocketNotifier(g_reveil, QSocketNotifier::Read, qApp);
        QObject::connect(g_notifieur, &QSocketNotifier::activated, qApp, [] {
            uint64_t n;
            if (read(g_reveil, &n, sizeof n) < 0) {
                // Already read: the queue is drained all the same.
            }
            CheckSynchronize();
        });
    }
    if (g_notifieur != nullptr) {
        SetMainThreadWakeup([fd = g_reveil] {
            const uint64_t un = 1;
            if (write(fd, &un, sizeof un) < 0) {
                // A full counter has woken the loop already.
            }
        });
    } else {
        // No eventfd to be had: a queued call does the same.
        SetMainThreadWakeup([] {
            QMetaObject::invokeMethod(
                qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection);
        });
    }
    InputQuery = [](const std::string& titre, const std::string& invite, std::string& valeur) {
        bool ok = false;
        const QString texte = QInputDialog::getText(
            nullptr, QString::fromStdString(titre), QString::fromStdString(invite),
            QLineEdit::Normal, QString::fromStdString(valeur), &ok);
        if (ok)
            valeur = texte.toStdString();
        return ok;
    };
    // Shown once the call that reported it has returned, so that no tick,
    // menu or signal runs in the middle of a booking.
    RapportErreur = [](const std::string& message) {
        g_erreurs.push_back(message);
        QMetaObject::invokeMethod(
            qApp, [] { MontrerErreursMaintenant(); }, Qt::QueuedConnection);
    };
}

void RetirerCoutures() {
    AffichageEtat = nullptr;
    SetMainThreadWakeup(nullptr);
    delete g_notifieur;
    g_notifieur = nullptr;
    InputQuery = nullptr;
    RapportErreur = nullptr;
}

void MontrerErreursEnAttente() {
    MontrerErreursMaintenant();
}
