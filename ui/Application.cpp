#include "ui/Application.h"

#include "core/Config.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Help.h"
#include "platform/Thread.h"
#include "ui/Etat.h"

#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <clocale>
#include <deque>
#include <memory>
#include <vector>

const char* const TitreApplication = "TAVELO - Compteur de connexion INTERNET";
const char* const FichierAide = "Tavelo.hlp";

namespace {

std::vector<std::function<void()>> g_fenetres;
bool g_finDemandee = false;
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

void DemanderFinDuProgramme() {
    g_finDemandee = true;
    // Before the loop runs, quitting cannot end a question's own loop.
    for (int n = 0; n < 16; ++n) {
        auto* boite = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (boite == nullptr)
            break;
        boite->reject();
    }
}

bool FinDuProgrammeDemandee() {
    return g_finDemandee;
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

void OuvrirPageAide(const std::string& pageEtAncre, QWidget* parent) {
    std::string manquante;
    if (OpenHelpPage(pageEtAncre, &manquante) || manquante.empty())
        return;
    // Not exec(): no event loop runs inside the click or the key.
    auto* message = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(TitreApplication),
        QStringLiteral("La page d'aide %1 est introuvable.").arg(QString::fromStdString(manquante)),
        QMessageBox::Ok, parent);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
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

namespace {

// The main thread's queue is served when a post writes to an eventfd that
// the event loop watches: no polling timer, and a wake-up that any thread
// may give without going through Qt's own queue. The descriptor lives as
// long as the last wake-up that holds it.
struct Descripteur {
    explicit Descripteur(int f) : fd(f) {}
    ~Descripteur() {
        if (fd >= 0)
            close(fd);
    }
    const int fd;
};

class Reveil {
public:
    Reveil() : fd_(std::make_shared<Descripteur>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {
        if (fd_->fd < 0)
            return;
        notificateur_ = std::make_unique<QSocketNotifier>(fd_->fd, QSocketNotifier::Read);
        QObject::connect(notificateur_.get(), &QSocketNotifier::activated, [fd = fd_] {
            eventfd_t valeur;
            eventfd_read(fd->fd, &valeur);
            CheckSynchronize();
        });
    }
    std::function<void()> Signal() const {
        return [fd = fd_] {
            if (fd->fd >= 0)
                eventfd_write(fd->fd, 1);
        };
    }

private:
    std::shared_ptr<Descripteur> fd_;
    std::unique_ptr<QSocketNotifier> notificateur_;
};

std::unique_ptr<Reveil> g_reveil;

} // namespace

void InstallerCoutures() {
    AffichageEtat = AffichageEtatIcones();
    g_reveil = std::make_unique<Reveil>();
    SetMainThreadWakeup(g_reveil->Signal());
    InputQuery = [](const std::string& titre, const std::string& invite, std::string& valeur) {
        bool ok = false;
        const QString texte = QInputDialog::getText(
            nullptr, QString::fromStdString(titre), QString::fromStdString(invite),
            QLineEdit::Normal, QString::fromStdString(valeur), &ok);
        // Closed by a request to end: no answer, so that the connection is
        // offered again at the next start (a text that is no date keeps it).
        if (FinDuProgrammeDemandee()) {
            valeur.clear();
            return true;
        }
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
    g_reveil.reset();
    InputQuery = nullptr;
    RapportErreur = nullptr;
}

void MontrerErreursEnAttente() {
    MontrerErreursMaintenant();
}
