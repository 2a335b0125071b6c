/*
 * Runs a private X display for tests and lets them look at it and act on it. Bureau starts Xvfb,
 * learns the display number through a pipe, then starts a notification area on that display and
 * waits for its panel window. Each query or action runs a command-line tool through Sortie, which
 * returns the tool's output only if it ended in time with status 0; LireArbre and LirePpm turn
 * such text into windows and pixels. Lancer starts every process in its own process group, so a
 * whole group can be killed at once. Waiting is done by polling against a deadline, and setup
 * failures are left in erreur_.
 */
#include "tests/desktop/Bureau.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Horloge = std::chrono::steady_clock;

const Duree Pas(20);

std::string Nom(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

} // namespace

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep. A slow condition can overrun the limit, since the clock is read
// only between calls.
bool AttendreQue(const std::function<bool()>& condition, Duree limite) {
    const auto fin = Horloge::now() + limite;
    for (;;) {
        if (condition())
            return true;
        if (Horloge::now() >= fin)
            return false;
        std::this_thread::sleep_for(Pas);
    }
}

// Inherited variables named in either list are left out, then poses is appended. With poses
// {"DISPLAY=:7"}, an inherited DISPLAY=:0 is dropped, so the child does not receive both. Names
// are compared whole, up to the first '='.
std::vector<std::string> Environnement(const std::vector<std::string>& poses,
                                       const std::vector<std::string>& retires) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string nom = Nom(*e);
        bool garde = true;
        for (const std::string& r : retires)
            garde = garde && r != nom;
        for (const std::string& p : poses)
            garde = garde && Nom(p) != nom;
        if (garde)
            env.emplace_back(*e);
    }
    env.insert(env.end(), poses.begin(), poses.end());
    return env;
}

// An empty PATH entry stands for the current directory: "/a::/b" tries /a, then ".", then /b. The
// result is empty when nothing executable is found; execve then fails in the child, which ends
// with 127.
std::string Chercher(const std::string& programme) {
    const char* path = std::getenv("PATH");
    std::stringstream dossiers(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dossiers, d, ':');) {
        const std::string chemin = (d.empty() ? "." : d) + "/" + programme;
        if (access(chemin.c_str(), X_OK) == 0)
            return chemin;
    }
    return std::string();
}

// ---- Processus ----

namespace {

// The child's side of a start: nothing here may allocate.
[[noreturn]] void Executer(char* const* argv, char* const* envp, const char* dossier,
                           const char* journal, int descripteur, int sortie) {
    // A group of its own, so that kill(-pid) reaches the process and its descendants in that group
    // but not the test itself.
    setpgid(0, 0);
    if (dossier != nullptr && chdir(dossier) != 0)
        _exit(126);
    const int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    int vers = nul;
    if (journal != nullptr)
        vers = open(journal, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // An unopenable log does not stop the start; the output falls back to /dev/null.
    if (vers < 0)
        vers = nul;
    // With a pipe in sortie only standard output goes there; errors still go to the log or
    // /dev/null and never mix with the text read back.
    dup2(sortie >= 0 ? sortie : vers, 1);
    dup2(vers, 2);
    if (descripteur >= 0)
        dup2(descripteur, 3);
    // Nothing else of the test reaches the child.
    for (int fd = 4; fd < 1024; ++fd)
        close(fd);
    // The loop above begins at 4 to spare descriptor 3, which is kept only when the caller passed
    // one.
    if (descripteur < 0)
        close(3);
    execve(argv[0], argv, envp);
    _exit(127);
}

// The null-terminated array execve expects. The pointers lead into textes, which is complete
// before they are taken and must not change afterwards; a copy of this struct would still point at
// the strings of the original.
struct Tableau {
    std::vector<std::string> textes;
    std::vector<char*> pointeurs;
    explicit Tableau(const std::vector<std::string>& t) : textes(t) {
        for (std::string& s : textes)
            pointeurs.push_back(s.data());
        pointeurs.push_back(nullptr);
    }
};

pid_t Lancer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dossier, const std::string& journal, int descripteur, int sortie) {
    // Built before fork, because the child may not allocate.
    Tableau a(argv), e(env);
    const pid_t pid = fork();
    if (pid == 0)
        Executer(a.pointeurs.data(), e.pointeurs.data(),
                 dossier.empty() ? nullptr : dossier.c_str(),
                 journal.empty() ? nullptr : journal.c_str(), descripteur, sortie);
    if (pid > 0)
        setpgid(pid, pid); // as the child does, whichever runs first
    return pid;
}

} // namespace

Processus::Processus(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& dossier, const std::string& journal, int descripteur) {
    pid_ = Lancer(argv, env, dossier, journal, descripteur, -1);
}

Processus::~Processus() {
    Arreter();
}

// Also collects the ended child: the first successful waitpid stores the status, and later calls
// answer from statut_ without asking again. A failed fork (pid_ <= 0) counts as not alive.
bool Processus::EnVie() {
    if (pid_ <= 0 || statut_)
        return false;
    int s;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
        statut_ = s;
        return false;
    }
    return true;
}

void Processus::Signaler(int signal) {
    // Once collected, the pid may be given to another process, hence the check before the signal.
    // Only the process itself is signalled here, not its group.
    if (EnVie())
        kill(pid_, signal);
}

// Gives the raw waitpid status, to be read with WIFEXITED and the like, or nothing if the process
// still runs at the limit or never started.
std::optional<int> Processus::Attendre(Duree limite) {
    AttendreQue([this] { return !EnVie(); }, limite);
    return statut_;
}

void Processus::Arreter() {
    if (!EnVie())
        return;
    // The negative pid addresses the whole group. It has five seconds to end before SIGKILL, after
    // which the blocking waitpid collects the process.
    kill(-pid_, SIGTERM);
    if (!Attendre(Duree(5000))) {
        kill(-pid_, SIGKILL);
        int s;
        if (waitpid(pid_, &s, 0) == pid_)
            statut_ = s;
    }
    // Whatever the process left in its group goes with it.
    kill(-pid_, SIGKILL);
}

std::optional<std::string> Sortie(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, Duree limite) {
    int tube[2];
    if (pipe2(tube, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = Lancer(argv, env, std::string(), std::string(), -1, tube[1]);
    // The parent's copy of the write end must go, or read would never report the end of the
    // output.
    close(tube[1]);
    if (pid < 0) {
        close(tube[0]);
        return std::nullopt;
    }
    std::string sortie;
    const auto fin = Horloge::now() + limite;
    bool finie = false;
    while (!finie) {
        const auto reste = std::chrono::duration_cast<Duree>(fin - Horloge::now()).count();
        if (reste <= 0)
            break;
        pollfd p{tube[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again and ends the loop if used up.
        if (poll(&p, 1, static_cast<int>(reste)) <= 0)
            continue;
        char tampon[65536];
        const ssize_t n = read(tube[0], tampon, sizeof tampon);
        if (n > 0)
            sortie.append(tampon, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            finie = true;
    }
    close(tube[0]);
    // Out of time: the group is killed first so that the waitpid below can return.
    if (!finie)
        kill(-pid, SIGKILL);
    int s = 0;
    waitpid(pid, &s, 0);
    if (!finie || !WIFEXITED(s) || WEXITSTATUS(s) != 0)
        return std::nullopt;
    return sortie;
}

// ---- Reading the display ----

std::vector<Fenetre> LireArbre(const std::string& listing) {
    // 0x400006 "name": ("instance" "class")  22x30+0+0  +501+737
    static const std::regex ligne(
        R"re(^( *)(0x[0-9a-fA-F]+) (?:"(.*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\) +)re"
        R"re((\d+)x(\d+)[+-]-?\d+[+-]-?\d+ +[+-](-?\d+)[+-](-?\d+))re");
    std::vector<Fenetre> arbre;
    std::stringstream lignes(listing);
    for (std::string l; std::getline(lignes, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, ligne))
            continue;
        Fenetre f;
        // The indent in spaces, not a level count: only comparisons between lines mean anything.
        f.profondeur = static_cast<int>(m[1].length());
        f.id = std::stoul(m[2].str(), nullptr, 16);
        f.nom = m[3].str();
        f.instance = m[4].str();
        f.classe = m[5].str();
        f.largeur = std::stoi(m[6].str());
        f.hauteur = std::stoi(m[7].str());
        f.x = std::stoi(m[8].str());
        f.y = std::stoi(m[9].str());
        arbre.push_back(f);
    }
    return arbre;
}

int Image::Compter(unsigned char r, unsigned char g, unsigned char b) const {
    int n = 0;
    // Three bytes per pixel, and only exact colours count. The i + 2 bound ignores an incomplete
    // last pixel and copes with an empty image, where size() - 2 would wrap around.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
}

std::optional<Image> LirePpm(const std::string& donnees) {
    // P6 <width> <height> <max> and one blank, then the pixels.
    std::istringstream in(donnees);
    std::string magie;
    int largeur = 0, hauteur = 0, max = 0;
    in >> magie >> largeur >> hauteur >> max;
    // A maximum of 255 means one byte per channel, which the size computation relies on.
    if (!in || magie != "P6" || largeur <= 0 || hauteur <= 0 || max != 255 || largeur > 16384 ||
        hauteur > 16384)
        return std::nullopt;
    // Exactly one blank is dropped, since the first pixel byte may itself have the value of a
    // blank. For "P6 2 1 255" and a newline, debut is 11 and taille 6, so 17 bytes are needed. If
    // the data stops at the header, tellg gives -1, which becomes a huge debut and is refused
    // below.
    in.get();
    const size_t debut = static_cast<size_t>(in.tellg());
    const size_t taille = static_cast<size_t>(largeur) * static_cast<size_t>(hauteur) * 3;
    if (debut > donnees.size() || donnees.size() - debut < taille)
        return std::nullopt;
    Image image;
    image.largeur = largeur;
    image.hauteur = hauteur;
    image.rgb.assign(donnees.begin() + static_cast<long>(debut),
                     donnees.begin() + static_cast<long>(debut + taille));
    return image;
}

// ---- Bureau ----

Bureau::Bureau(const std::string& dossier) : dossier_(dossier) {
    int tube[2];
    if (pipe2(tube, O_CLOEXEC) != 0) {
        erreur_ = "pipe";
        return;
    }
    // -displayfd: the server picks a free display and writes its number.
    xvfb_ = std::make_unique<Processus>(
        std::vector<std::string>{Chercher("Xvfb"), "-displayfd", "3", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"},
        Environnement({}, {}), std::string(), dossier + "/Xvfb.log", tube[1]);
    // With this copy closed, a server that dies early shows up as end of file instead of using up
    // the whole wait.
    close(tube[1]);
    std::string numero;
    bool lu = false;
    AttendreQue(
        [&] {
            pollfd p{tube[0], POLLIN, 0};
            // Polling with no delay before each one-byte read keeps the condition from blocking,
            // so the limit holds even if the number arrives in pieces.
            while (!lu && poll(&p, 1, 0) > 0) {
                char c;
                if (read(tube[0], &c, 1) != 1 || c == '\n')
                    lu = true; // the number, or the end of a server that failed
                else
                    numero += c;
            }
            return lu;
        },
        Duree(20000));
    close(tube[0]);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) {
        erreur_ = "Xvfb n'a pas donné de numéro d'affichage (voir " + dossier + "/Xvfb.log)";
        return;
    }
    // Must be set before DemarrerZone, whose Env call puts it in DISPLAY.
    affichage_ = ":" + numero;
    if (!DemarrerZone())
        erreur_ =
            "la zone de notification (trayer) n'est pas apparue (voir " + dossier + "/trayer.log)";
}

bool Bureau::PanneauPresent() const {
    for (const Fenetre& f : Arbre())
        if (f.instance == "panel" && f.classe == "trayer")
            return true;
    return false;
}

bool Bureau::DemarrerZone() {
    trayer_ = std::make_unique<Processus>(
        std::vector<std::string>{Chercher("trayer"), "--SetDockType", "true", "--transparent",
                                 "false", "--expand", "true", "--widthtype", "request", "--height",
                                 "32", "--edge", "bottom", "--align", "center"},
        Env({}), std::string(), dossier_ + "/trayer.log");
    return AttendreQue([this] { return PanneauPresent(); }, Duree(20000));
}

bool Bureau::RedemarrerZone() {
    // Assigning a new process to trayer_ would start it before the old one was stopped, so the old
    // one is ended here explicitly.
    trayer_.reset();
    // The old panel gone first, so that the new one is the one found.
    return AttendreQue([this] { return !PanneauPresent(); }, Duree(20000)) && DemarrerZone();
}

Bureau::~Bureau() {
    // The panel stops while its display still exists, then the server.
    trayer_.reset();
    xvfb_.reset();
}

std::vector<std::string> Bureau::Env(const std::vector<std::string>& poses) const {
    std::vector<std::string> p = {"DISPLAY=" + affichage_, "QT_QPA_PLATFORM=xcb",
                                  // No session bus: the icons go to the XEmbed area.
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dossier_ + "/pas-de-bus"};
    p.insert(p.end(), poses.begin(), poses.end());
    // These would tie a started program to the session the tests run from, rather than to this
    // display.
    return Environnement(p, {"WAYLAND_DISPLAY", "SESSION_MANAGER", "XAUTHORITY", "DESKTOP_SESSION",
                             "XDG_CURRENT_DESKTOP"});
}

// A failed or timed-out listing gives an empty tree, the same as one without windows.
std::vector<Fenetre> Bureau::Arbre() const {
    const auto listing = Sortie({Chercher("xwininfo"), "-root", "-tree"}, Env({}), Duree(10000));
    return listing ? LireArbre(*listing) : std::vector<Fenetre>();
}

std::vector<Fenetre> Bureau::IconesDockees(const std::string& instance) const {
    const std::vector<Fenetre> arbre = Arbre();
    std::vector<Fenetre> icones;
    for (size_t i = 0; i < arbre.size(); ++i) {
        if (arbre[i].instance != "panel" || arbre[i].classe != "trayer")
            continue;
        // Descendants follow their parent directly, with a deeper indent. After a panel at 5,
        // lines at 8 and 11 are inside it, and the next line at 5 ends the walk. Windows one pixel
        // wide or high are not taken as icons.
        for (size_t j = i + 1; j < arbre.size() && arbre[j].profondeur > arbre[i].profondeur; ++j)
            if (arbre[j].instance == instance && arbre[j].largeur > 1 && arbre[j].hauteur > 1)
                icones.push_back(arbre[j]);
    }
    std::sort(icones.begin(), icones.end(),
              [](const Fenetre& a, const Fenetre& b) { return a.x < b.x; });
    return icones;
}

std::vector<std::pair<unsigned long, std::string>> Bureau::FenetresVisibles(pid_t pid) const {
    std::vector<std::pair<unsigned long, std::string>> fenetres;
    const auto ids =
        Sortie({Chercher("xdotool"), "search", "--onlyvisible", "--pid", std::to_string(pid)},
               Env({}), Duree(10000));
    if (!ids)
        return fenetres;
    std::stringstream in(*ids);
    for (std::string id; in >> id;) {
        const auto nom = Sortie({Chercher("xdotool"), "getwindowname", id}, Env({}), Duree(10000));
        // A window may close between the search and this query; it is then left out and the others
        // are kept.
        if (!nom)
            continue;
        std::string titre = *nom;
        if (!titre.empty() && titre.back() == '\n')
            titre.pop_back();
        // These ids are read as decimal, unlike the hexadecimal ones in LireArbre.
        fenetres.emplace_back(std::stoul(id), titre);
    }
    return fenetres;
}

// Clicks the centre in screen coordinates: 22x30 at 501,737 gives 512,752. The position is the one
// recorded when the tree was read, so read it again if the window may have moved. True means the
// tool succeeded, not that the program reacted.
bool Bureau::Cliquer(const Fenetre& fenetre) const {
    return Sortie({Chercher("xdotool"), "mousemove", "--sync",
                   std::to_string(fenetre.x + fenetre.largeur / 2),
                   std::to_string(fenetre.y + fenetre.hauteur / 2), "click", "1"},
                  Env({}), Duree(10000))
        .has_value();
}

// Here x and y count from the window's own top left corner, so its place on the screen need not be
// known.
bool Bureau::CliquerDans(unsigned long fenetre, int x, int y) const {
    return Sortie({Chercher("xdotool"), "mousemove", "--sync", "--window", std::to_string(fenetre),
                   std::to_string(x), std::to_string(y), "click", "1"},
                  Env({}), Duree(10000))
        .has_value();
}

// No window is named, so the keys go to whichever has the focus. Each element is one key or
// combination, sent in order.
bool Bureau::Touches(const std::vector<std::string>& touches) const {
    std::vector<std::string> argv = {Chercher("xdotool"), "key", "--delay", "80"};
    argv.insert(argv.end(), touches.begin(), touches.end());
    return Sortie(argv, Env({}), Duree(10000)).has_value();
}

// The 8-bit depth matches the maximum of 255 that LirePpm insists on, and "ppm:-" writes to the
// standard output that Sortie collects.
std::optional<Image> Bureau::Capturer(unsigned long fenetre) const {
    const auto ppm =
        Sortie({Chercher("import"), "-window", std::to_string(fenetre), "-depth", "8", "ppm:-"},
               Env({}), Duree(20000));
    return ppm ? LirePpm(*ppm) : std::nullopt;
}
