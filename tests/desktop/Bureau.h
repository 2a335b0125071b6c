// A real X display for the desktop test: an Xvfb server on a free display
// number, a notification area (trayer) docked in it, and what the test
// reads back from it through the X tools (xwininfo, xdotool, import).
// Every process started here is ended by its owner's destructor, also when
// a test fails half-way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Duree = std::chrono::milliseconds;

// Polls a condition until it holds or the time runs out.
bool AttendreQue(const std::function<bool()>& condition, Duree limite);

// The environment of this process, with some variables set (NAME=value)
// and others removed (NAME).
std::vector<std::string> Environnement(const std::vector<std::string>& poses,
                                       const std::vector<std::string>& retires);

// The full path of a program found along PATH; empty when there is none.
std::string Chercher(const std::string& programme);

// One child process, in a process group of its own; ended (SIGTERM, then
// SIGKILL after a bounded wait) and reaped by the destructor.
class Processus {
public:
    // Runs argv[0] (a path) in dossier (empty: this one), its output and
    // errors appended to journal (empty: discarded); descripteur, when not
    // -1, is given to the child as its descriptor 3.
    Processus(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& dossier = std::string(),
              const std::string& journal = std::string(), int descripteur = -1);
    ~Processus();
    Processus(const Processus&) = delete;
    Processus& operator=(const Processus&) = delete;

    pid_t Pid() const { return pid_; }
    bool EnVie();
    void Signaler(int signal);
    // The wait status when the process ended within the time.
    std::optional<int> Attendre(Duree limite);
    // SIGTERM to the group, SIGKILL after a bounded wait; reaps.
    void Arreter();
    // The wait status once the process has ended.
    std::optional<int> Statut() const { return statut_; }

private:
    pid_t pid_ = -1;
    std::optional<int> statut_;
};

// Runs a tool to its end (killed after limite) and returns its output;
// nullopt when it failed or did not end in time.
std::optional<std::string> Sortie(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, Duree limite);

// One window of the display's tree, as xwininfo lists it.
struct Fenetre {
    unsigned long id = 0;
    int profondeur = 0;
    std::string nom, instance, classe;
    int largeur = 0, hauteur = 0, x = 0, y = 0; // x, y: on the screen
};

// The whole tree, parents before their children, from xwininfo's listing.
std::vector<Fenetre> LireArbre(const std::string& listing);

// A picture in 8-bit RGB, read from a binary PPM.
struct Image {
    int largeur = 0, hauteur = 0;
    std::vector<unsigned char> rgb;
    // Pixels of exactly this colour.
    int Compter(unsigned char r, unsigned char g, unsigned char b) const;
};
std::optional<Image> LirePpm(const std::string& donnees);

class Bureau {
public:
    // Starts Xvfb and trayer; logs go into dossier.
    explicit Bureau(const std::string& dossier);
    ~Bureau();

    // "" when the display or the notification area did not come up.
    const std::string& Erreur() const { return erreur_; }
    const std::string& Affichage() const { return affichage_; }

    std::vector<Fenetre> Arbre() const;
    // The windows of the program named instance (its WM_CLASS instance)
    // docked in the notification area, left to right.
    std::vector<Fenetre> IconesDockees(const std::string& instance) const;
    // Mapped windows of the process, with their titles (_NET_WM_NAME).
    std::vector<std::pair<unsigned long, std::string>> FenetresVisibles(pid_t pid) const;
    // A left click at the middle of a window; at a point of a window.
    bool Cliquer(const Fenetre& fenetre) const;
    bool CliquerDans(unsigned long fenetre, int x, int y) const;
    // Keys (xdotool's names) for the window that has the focus.
    bool Touches(const std::vector<std::string>& touches) const;
    // The tray host ends and a new one starts, as when a panel restarts;
    // false when the new one does not come up.
    bool RedemarrerZone();
    std::optional<Image> Capturer(unsigned long fenetre) const;

    // The environment of a program shown on this display.
    std::vector<std::string> Env(const std::vector<std::string>& poses) const;

private:
    bool PanneauPresent() const;
    bool DemarrerZone();

    std::string dossier_, affichage_, erreur_;
    std::unique_ptr<Processus> xvfb_, trayer_;
};
