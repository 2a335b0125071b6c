// Where a run keeps its data, and one run per data folder: a second start
// in the same folder would book every connection twice and overwrite the
// first run's saves.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QLocalServer;

// The lock file of a data folder.
extern const char* const FichierVerrou; // "tavelo.lock"

// Settles the current folder: it stays when it holds "tavelo.cfg" or
// "Tavelo.ini"; otherwise the user's data folder, made when missing,
// becomes the current folder. False, with the reason, when it cannot.
bool FixerDossierDonnees(std::string& erreur);

class TInstanceUnique : public QObject {
    Q_OBJECT

public:
    TInstanceUnique();
    ~TInstanceUnique() override;

    // Takes the lock of the current folder for the life of the object;
    // false when another run holds it.
    bool Prendre();
    // Asks the run that holds the lock of the current folder to bring its
    // main window forward; false when it cannot be reached.
    static bool ReveillerAutre();
    // Serves the requests of later starts with the given call.
    bool Ecouter(std::function<void()> ouvrir);

    // The name of the local socket for the current folder and user.
    static QString NomServeur();

private:
    int fd_ = -1;
    QLocalServer* serveur_ = nullptr;
};
