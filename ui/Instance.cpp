#include "ui/Instance.h"

#include "platform/Program.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* const FichierVerrou = "tavelo.lock";

namespace {

bool Existe(const char* nom) {
    struct stat st {};
    return stat(nom, &st) == 0;
}

std::string DossierCourant() {
    char dossier[PATH_MAX];
    if (getcwd(dossier, sizeof dossier) == nullptr)
        return std::string();
    return dossier;
}

} // namespace

bool FixerDossierDonnees(std::string& erreur) {
    if (Existe("tavelo.cfg") || Existe("Tavelo.ini"))
        return true;
    const std::string dossier = UserDataFolder(true);
    if (dossier.empty()) {
        erreur = "Le dossier des données de Tavelo ne peut pas être créé.";
        return false;
    }
    if (chdir(dossier.c_str()) != 0) {
        erreur = "Le dossier " + dossier + " n'est pas accessible : " + std::strerror(errno);
        return false;
    }
    return true;
}

TInstanceUnique::TInstanceUnique() = default;

TInstanceUnique::~TInstanceUnique() {
    delete serveur_;
    if (fd_ >= 0)
        close(fd_);
}

bool TInstanceUnique::Prendre() {
    if (fd_ >= 0)
        return true;
    // Opening an existing lock file changes nothing in it.
    const int fd = open(FichierVerrou, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // a folder that cannot hold it: nothing to share it with
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

QString TInstanceUnique::NomServeur() {
    // The socket lies in the user's runtime folder, named after the data
    // folder; only its owner may connect.
    const QByteArray empreinte =
        QCryptographicHash::hash(QByteArray::fromStdString(DossierCourant()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const QString dossier = runtime != nullptr && runtime[0] == '/'
                                ? QString::fromLocal8Bit(runtime)
                                : QStringLiteral("/tmp");
    return QStringLiteral("%1/tavelo-%2-%3")
        .arg(dossier)
        .arg(getuid())
        .arg(QString::fromLatin1(empreinte));
}

bool TInstanceUnique::ReveillerAutre() {
    // The other run may have taken its lock a moment ago and not listen yet.
    for (int essai = 0; essai < 50; ++essai) {
        QLocalSocket socket;
        socket.connectToServer(NomServeur());
        if (socket.waitForConnected(1000)) {
            // Reached: the connection itself is the request.
            socket.write("ouvrir\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return true;
        }
        usleep(100 * 1000);
    }
    return false;
}

bool TInstanceUnique::Ecouter(std::function<void()> ouvrir) {
    if (serveur_ != nullptr || fd_ < 0)
        return serveur_ != nullptr;
    serveur_ = new QLocalServer();
    serveur_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket left by a run that ended is stale.
    QLocalServer::removeServer(NomServeur());
    if (!serveur_->listen(NomServeur()))
        return false;
    connect(serveur_, &QLocalServer::newConnection, this, [this, ouvrir] {
        while (QLocalSocket* client = serveur_->nextPendingConnection()) {
            // The request carries nothing to read: any connection asks.
            client->disconnectFromServer();
            client->deleteLater();
            ouvrir();
        }
    });
    return true;
}
