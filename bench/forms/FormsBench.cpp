// The forms' hot paths: one drawing of both notification icons for a new
// number, and one tick of the main window while it is shown during a
// connection. Offscreen, with the fake remote-access service in its file
// mode, no sound and no plug-in.
#include "bench/BenchSupport.h"
#include "core/Config.h"
#include "monitor/Surveillance.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Etat.h"
#include "ui/about.h"
#include "ui/tavdial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

class Muet : public SoundPlayer {
public:
    void Play(const std::string&) override {}
    void Beep(unsigned) override {}
};

void Ecrire(const std::string& nom, const std::string& contenu) {
    std::ofstream(nom, std::ios::binary) << contenu;
}

// Whether the monitor holds the connection of the service's file.
bool Connecte() {
    if (ThreadSurveillance == nullptr)
        return false;
    TConnexion* courante = nullptr;
    DWORD tick;
    TDateTime debut;
    ThreadSurveillance->LireEnCours(courante, tick, debut);
    return courante != nullptr;
}

void BM_AfficherEtat_NouveauNombre(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        // Both icons redrawn: hours and minutes of a new number each time.
        AfficherEtat(etConnecte, true, 61 + n, "Reste sur le forfait", "Net");
        n = (n + 61) % 6000;
    }
}
BENCHMARK(BM_AfficherEtat_NouveauNombre);

void BM_Timer1Timer_FenetreVisible(benchmark::State& state) {
    for (auto _ : state)
        FormDial->Timer1Timer();
}
BENCHMARK(BM_Timer1Timer_FenetreVisible);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    BenchDir dossier;
    const std::string ici = std::filesystem::current_path().string();
    Ecrire("tavelo.cfg", "[General]\nJournalConnexions=0\nPlugInPeriode=-1\n"
                         "[Compte Net]\nDatePeriode=15/03/2002\nDuree=360000\nMois=1\n"
                         "UniteForfait=1\nUniteForfait0=1\n"
                         "[Connexion Fournisseur]\nCompte=Net\n");
    Ecrire("ras.txt", "entree Fournisseur\n");
    setenv("TAVELO_REGISTRY", (ici + "/registre").c_str(), 1);
    setenv("TAVELO_RAS_LIBRARY", FAKE_RAS_PATH, 1);
    setenv("TAVELO_FAKE_RAS_FILE", (ici + "/ras.txt").c_str(), 1);

    SetMainThread();
    InitConfig();
    int code = 0;
    {
        TApplication application(argc, argv);
        Muet muet;
        SetSoundPlayer(&muet);
        SetProgramStarter([](const std::string&) { return true; });
        InstallerCoutures();
        CreerFenetre(AboutBox);
        CreerFenetre(FormDial);
        FormDial->OuvrirClick();
        // A connection that is up before the monitor starts waits for the
        // service's next event: it comes up now.
        Ecrire("ras.nouveau", "entree Fournisseur\nconnexion Fournisseur 4242 connecte\n");
        std::filesystem::rename("ras.nouveau", "ras.txt");
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Connecte() && std::chrono::steady_clock::now() < fin) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (Connecte() && FormDial->isVisible()) {
            benchmark::RunSpecifiedBenchmarks();
        } else {
            std::fprintf(stderr, "connexion vue : %d, fenêtre visible : %d\n", Connecte(),
                         FormDial->isVisible());
            code = 1;
        }
        FormDial->QuitterClick();
        DetruireFenetres();
        RetirerCoutures();
        SetProgramStarter(nullptr);
        SetSoundPlayer(nullptr);
    }
    FinConfig();
    benchmark::Shutdown();
    return code;
}
