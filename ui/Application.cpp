#include "ui/Application.h"

#include "core/Config.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Help.h"
#include "platform/Thread.h"
#include "ui/Etat.h"

#include <QDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTranslator>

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
    // The whole interface is French: Qt's own texts too, whatever the locale.
    ChargerTraductionQt(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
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

bool ChargerTraductionQt(const QString& dossier) {
    auto traduction = std::make_unique<QTranslator>(qApp);
    if (!traduction->load(QStringLiteral("qtbase_fr"), dossier) ||
        !QCoreApplication::installTranslator(traduction.get()))
        return false;
    traduction.release(); // the application's child from now on
    return true;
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
        // Without an owner Qt centres the box on the screen.
        QInputDialog boite;
        boite.setObjectName(QStringLiteral("InputQuery"));
        boite.setWindowTitle(QString::fromStdString(titre));
        boite.setLabelText(QString::fromStdString(invite));
        boite.setTextValue(QString::fromStdString(valeur));
        if (auto* champ = boite.findChild<QLineEdit*>())
            champ->setMaxLength(255);
        const bool ok = boite.exec() == QDialog::Accepted;
        const QString texte = boite.textValue();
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
