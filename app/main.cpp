// The program entry: the counter in the notification area.
#include "core/Config.h"
#include "install/Install.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Instance.h"
#include "ui/Signaux.h"
#include "ui/about.h"
#include "ui/tavdial.h"
#include "ui/winconsole.h"

#include <QSessionManager>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The machine's autostart value of older installations goes at every start.
void OublierDemarrageMachine() {
    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_LOCAL_MACHINE);
        if (registre.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false)) {
            registre.DeleteValue("Tavelo");
            registre.CloseKey();
        }
    } catch (const std::exception&) {
        // Ignored, as a key that cannot be opened.
    }
}

bool AffichagePresent() {
    for (const char* nom : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* valeur = std::getenv(nom);
        if (valeur != nullptr && valeur[0] != 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Held back until the loop can read them: a request to end during the
    // start-up waits for it.
    sigset_t fin;
    sigemptyset(&fin);
    for (int s : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&fin, s);
    pthread_sigmask(SIG_BLOCK, &fin, nullptr);
    SetMainThread();
    OublierDemarrageMachine();
    if (!AffichagePresent()) {
        std::fprintf(stderr, "Tavelo : aucun affichage graphique (DISPLAY n'est pas défini).\n");
        return 1;
    }
    InitConfig();
    TApplication application(argc, argv);
    // A request to end that comes before the loop (during the recovery
    // question, say) must still end the run once the forms exist.
    TSignaux signaux([](int) {
        DemanderFinDuProgramme();
        if (FormDial != nullptr)
            FormDial->QuitterClick();
        else
            QCoreApplication::quit();
    });
    pthread_sigmask(SIG_UNBLOCK, &fin, nullptr);
    try {
        // The installer's modes: its window alone, or nothing after
        // "-uninstall"; no data folder, no lock, no counter.
        if (ModeInstallation()) {
            if (FormInstall != nullptr)
                application.exec();
            DetruireFenetres();
            FinConfig();
            return 0;
        }
        std::string erreur;
        if (!FixerDossierDonnees(erreur)) {
            MontrerErreur(erreur);
            return 1;
        }
        TInstanceUnique instance;
        if (!instance.Prendre()) {
            if (!TInstanceUnique::ReveillerAutre())
                std::fprintf(stderr, "Tavelo fonctionne déjà pour ce dossier de données.\n");
            return 0;
        }
        RetirerTemporairesOublies();
        // A later start asks for the main window, also during this start-up.
        bool ouvrirDemande = false;
        bool formesPretes = false;
        instance.Ecouter([&ouvrirDemande, &formesPretes] {
            if (formesPretes && FormDial != nullptr)
                FormDial->Restaurer();
            else
                ouvrirDemande = true;
        });
        InstallerCoutures();

        CreerFenetre(AboutBox);
        QObject::connect(AboutBox, &TAboutBox::fermee, &application, &QCoreApplication::quit);
        CreerFenetre(FormDial);
        CreerFenetre(FormConsole);
        formesPretes = true;
        if (ouvrirDemande && FormDial != nullptr)
            FormDial->Restaurer();
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                         [](QSessionManager&) {
                             if (FormDial != nullptr)
                                 FormDial->SauverSession();
                         });

        if (FinDuProgrammeDemandee() && FormDial != nullptr)
            FormDial->QuitterClick();
        if (!FinDuProgrammeDemandee())
            application.exec();
        DetruireFenetres();
        MontrerErreursEnAttente();
    } catch (const std::exception& e) {
        MontrerException(e);
    }
    RetirerCoutures();
    FinConfig();
    return 0;
}
