// The state display: the two notification-area icons (a disc in the state
// colour with hours and minutes, or hundreds and units of the cost), the
// colour of the main window's counter, the state sounds and the start of
// the plug-in program when a connection begins. Main thread only.
#pragma once

#include "monitor/Cycle.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QSystemTrayIcon;
class QWidget;

struct TLigneEtat {
    uint32_t Couleur; // 0x00BBGGRR
    const char* MotCle;
    const char* Texte;
};
extern const TLigneEtat TableEtats[6];

// The colour of the table as Qt sees it.
QColor CouleurEtat(uint32_t couleur);

// The text drawn for a number: "" below 0, "05", "425", "12.", "**".
std::string TexteNombre(int nombre);
// The 32 x 32 picture of one icon: a grey ring, a disc in the colour and
// the number's text; transparent outside the disc. At another size (the
// program's picture) the same drawing is scaled and smoothed.
QImage DessinerIcone(uint32_t couleur, int nombre, int taille = 32);

// One notification-area icon. Its clicks go to the window it was made for
// (the slot IconeActivee), its context menu is the window's PopupMenu1.
class TTrayIcon {
public:
    explicit TTrayIcon(QWidget* fenetre);
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // Draws and shows (or updates) the icon; a null tooltip keeps the last.
    void SetIcon(uint32_t couleur, int nombre, const char* tooltip);
    void Remove();
    bool HasIcon() const { return !image_.isNull(); }

    int Identifiant() const { return identifiant_; }
    const QImage& Image() const { return image_; }
    const std::string& Tooltip() const { return tooltip_; }
    QSystemTrayIcon* Icone() const { return icone_.get(); }
    // Drawings made since creation (tests and benchmarks).
    int Dessins() const { return dessins_; }

    // The tooltip holds at most 63 characters.
    static constexpr size_t TailleTooltip = 63;

private:
    int identifiant_;
    std::unique_ptr<QSystemTrayIcon> icone_;
    QImage image_;
    std::string tooltip_;
    int dessins_ = 0;
};

extern TTrayIcon* Icone1;
extern TTrayIcon* Icone2;
extern TEtat EtatAffiche;
extern int NombreAffiche;

void InitEtat(QWidget* fenetre, QLabel* label);
void FinEtat();
void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte, const char* compte);
// Reads again where the host put the two icons; when their order changed,
// the hours move to the icon that now comes first. Called whenever the
// places may have changed.
void VerifierPlaces();

// The model's seam to the state display.
TAffichageEtat* AffichageEtatIcones();

// Back to the start of a run: no icon, no label, nothing drawn (tests).
void ReinitialiserEtat();
