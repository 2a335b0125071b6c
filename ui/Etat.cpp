#include "ui/Etat.h"

#include "core/Config.h"
#include "monitor/Surveillance.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/Strings.h"
#include "ui/PlacesIcones.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cmath>
#include <cstdio>

// Indexed by the TEtat value, so the rows must keep the order of that enumeration. The low byte is
// red: 0x0000FF in the last row is red, 0xFF0000 is blue.
const TLigneEtat TableEtats[6] = {
    {0x808080, "stop", "Pas de connexion,"},   {0x008000, "connecte", "Connecté,"},
    {0x00FFFF, "depasse", "Moyenne dépassé,"}, {0xFF0000, "proche", "Fin proche,"},
    {0xFF00FF, "tresproc", "Fin très proche"}, {0x0000FF, "payant", "Payant,"},
};

TTrayIcon* Icone1 = nullptr;
TTrayIcon* Icone2 = nullptr;
TEtat EtatAffiche = etStop;
int NombreAffiche = 0;

namespace {

// The icon size of the Windows default, which the drawing's origins and
// sizes are made for.
constexpr int TailleIcone = 32;
constexpr uint32_t Gris = 0x808080;
// DessinerTexte compares with this value to choose black text, so it must equal the yellow in
// TableEtats.
constexpr uint32_t Jaune = 0x00FFFF;

int g_compteurIdentifiants = 4;
// Not owned: it must outlive the calls of AfficherEtat made between InitEtat and FinEtat. Null
// skips the colouring.
QLabel* g_label = nullptr;

// The last drawing, for the re-creation after the stay-on-top switch.
struct Dernier {
    bool fait = false;
    bool minutes = true;
    std::string texte;
    std::string compte;
} g_dernier;

// The host put the second icon before the first (left of it, or above it
// in a tray that stands upright): the second shows the hours then, so that
// the two read in their order. Until a host tells, the order of adding.
bool g_secondeDevant = false;

// Points are taken at 96 dots per inch, as the Windows default.
int PixelsDePoints(int points) {
    // 20 points give 26.67, so 27 pixels; 16 points give 21.
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

void DessinerTexte(QPainter& p, const std::string& texte, uint32_t couleur) {
    if (texte.empty())
        return;
    // Fewer than three characters: 20 points from (2, 0); else 16 from (1, 4).
    const bool court = texte.size() < 3;
    const int points = court ? 20 : 16;
    const QPoint origine = court ? QPoint(2, 0) : QPoint(1, 4);
    QFont police(QStringLiteral("Liberation Sans"));
    police.setStyleHint(QFont::SansSerif);
    police.setBold(true);
    police.setPixelSize(PixelsDePoints(points));
    const QFontMetrics fm(police);
    const QString t = QString::fromStdString(texte);
    // Condensed where the text would leave the icon: three digits must fit.
    const int largeur = fm.horizontalAdvance(t);
    // 29 pixels remain for a short text, 30 for a longer one.
    const int place = TailleIcone - origine.x() - 1;
    p.save();
    // Moving before scaling keeps the origin itself from being squeezed.
    p.translate(origine.x(), origine.y());
    if (largeur > place)
        p.scale(static_cast<double>(place) / largeur, 1.0);
    p.setFont(police);
    p.setPen(couleur == Jaune ? Qt::black : Qt::white);
    p.drawText(QPoint(0, fm.ascent()), t);
    p.restore();
}

TTrayIcon*& Icone(int n) {
    return n == 1 ? Icone1 : Icone2;
}

// Reads the places of the two icons shown; true when their order changed.
// One that is not shown or not docked yet tells nothing; a host that
// tells no place at all keeps its own order, that of adding.
bool LirePlaces() {
    if (Icone1 == nullptr || Icone2 == nullptr || !Icone1->HasIcon() || !Icone2->HasIcon())
        return false;
    const QRect p1 = PlaceIcone(Icone1->Icone());
    const QRect p2 = PlaceIcone(Icone2->Icone());
    bool devant = g_secondeDevant;
    if (p1.isEmpty() && p2.isEmpty())
        devant = false;
    else if (!p1.isEmpty() && !p2.isEmpty() && p1.topLeft() != p2.topLeft() && IconesAncrees())
        devant = p2.x() < p1.x() || (p2.x() == p1.x() && p2.y() < p1.y());
    const bool change = devant != g_secondeDevant;
    g_secondeDevant = devant;
    return change;
}

// Both icons with a number: the hours (or hundreds) on the one that comes
// first on the screen, the minutes (or units) on the other; each keeps its
// own tooltip. Drawn in the order of adding.
void DessinerNombres(uint32_t couleur, int nombre, bool minutes, const char* texte,
                     const char* compte) {
    const int diviseur = minutes ? 60 : 100;
    const int heures = nombre / diviseur, reste = nombre % diviseur;
    Icone1->SetIcon(couleur, g_secondeDevant ? reste : heures, texte);
    Icone2->SetIcon(couleur, g_secondeDevant ? heures : reste, compte);
}

} // namespace

QColor CouleurEtat(uint32_t couleur) {
    return QColor(couleur & 0xFF, (couleur >> 8) & 0xFF, (couleur >> 16) & 0xFF);
}

// At most three characters come out, 1234 giving "12.", because the icon has no room for more.
std::string TexteNombre(int nombre) {
    char texte[16];
    if (nombre < 0)
        return std::string();
    if (nombre < 100)
        std::snprintf(texte, sizeof texte, "%02d", nombre);
    else if (nombre < 1000)
        std::snprintf(texte, sizeof texte, "%d", nombre);
    else if (nombre < 10000)
        std::snprintf(texte, sizeof texte, "%02d.", nombre / 100);
    else
        return "**";
    return texte;
}

QImage DessinerIcone(uint32_t couleur, int nombre, int taille) {
    const bool lisse = taille != TailleIcone;
    const qreal echelle = static_cast<qreal>(taille) / TailleIcone;
    QImage image(taille, taille, QImage::Format_ARGB32);
    image.fill(CouleurEtat(Gris));
    QPainter p(&image);
    p.scale(echelle, echelle);
    p.setRenderHint(QPainter::Antialiasing, lisse);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(CouleurEtat(couleur));
    p.drawEllipse(QRect(3, 3, TailleIcone - 6, TailleIcone - 6));
    DessinerTexte(p, TexteNombre(nombre), couleur);
    // The mask: outside the disc of the whole icon it is transparent.
    QImage masque(taille, taille, QImage::Format_ARGB32);
    masque.fill(Qt::transparent);
    {
        QPainter m(&masque);
        m.scale(echelle, echelle);
        m.setRenderHint(QPainter::Antialiasing, lisse);
        m.setPen(Qt::NoPen);
        m.setBrush(Qt::black);
        m.drawEllipse(QRect(0, 0, TailleIcone, TailleIcone));
    }
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.resetTransform();
    p.drawImage(0, 0, masque);
    return image;
}

TTrayIcon::TTrayIcon(QWidget* fenetre)
    : identifiant_(g_compteurIdentifiants++), icone_(std::make_unique<QSystemTrayIcon>()) {
    if (fenetre != nullptr) {
        // Matched by name at run time: a window without this slot still compiles, but its clicks
        // are lost.
        QObject::connect(icone_.get(), SIGNAL(activated(QSystemTrayIcon::ActivationReason)),
                         fenetre, SLOT(IconeActivee(QSystemTrayIcon::ActivationReason)));
        // Both kinds of tray host show the menu themselves on the right button.
        if (QMenu* menu = fenetre->findChild<QMenu*>(QStringLiteral("PopupMenu1")))
            icone_->setContextMenu(menu);
    }
}

TTrayIcon::~TTrayIcon() {
    icone_->hide();
}

void TTrayIcon::SetIcon(uint32_t couleur, int nombre, const char* tooltip) {
    image_ = DessinerIcone(couleur, nombre);
    ++dessins_;
    icone_->setIcon(QIcon(QPixmap::fromImage(image_)));
    if (tooltip != nullptr) {
        tooltip_ = Utf8Left(tooltip, TailleTooltip);
        icone_->setToolTip(QString::fromStdString(tooltip_));
    }
    // Shown, or modified in place when it is shown already.
    icone_->show();
}

void TTrayIcon::Remove() {
    icone_->hide();
    // A null image makes HasIcon false, which AfficherEtat relies on; SetIcon can show the icon
    // again.
    image_ = QImage();
}

void InitEtat(QWidget* fenetre, QLabel* label) {
    g_label = label;
    Icone1 = new TTrayIcon(fenetre);
    Icone2 = new TTrayIcon(fenetre);
    const uint32_t couleur = TableEtats[EtatAffiche].Couleur;
    if (!g_dernier.fait) {
        Icone1->SetIcon(couleur, -1, TableEtats[EtatAffiche].Texte);
    } else if (NombreAffiche == -1) {
        Icone1->SetIcon(couleur, -1, g_dernier.texte.c_str());
    } else {
        DessinerNombres(couleur, NombreAffiche, g_dernier.minutes, g_dernier.texte.c_str(),
                        g_dernier.compte.c_str());
    }
    // New icons dock where the host puts them: their places are read then.
    SurveillerPlaces(VerifierPlaces);
}

void FinEtat() {
    // EtatAffiche, NombreAffiche and g_dernier are left alone, because InitEtat redraws from them.
    for (int n : {1, 2}) {
        TTrayIcon*& icone = Icone(n);
        if (icone != nullptr) {
            icone->Remove();
            delete icone;
            icone = nullptr;
        }
    }
}

void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte, const char* compte) {
    if (Icone1 == nullptr || Icone2 == nullptr || etat > etPayant)
        return;
    if (etat == etStop && nombre == 0)
        nombre = -1;
    if (etat == EtatAffiche && nombre == NombreAffiche)
        return;
    NombreAffiche = nombre;
    // Added again in their order when the second is not shown: this also
    // brings the icons back after the tray host restarted.
    if (!Icone2->HasIcon())
        Icone1->Remove();
    if (Icone2->HasIcon() && etat == etStop && nombre == -1)
        Icone2->Remove();
    const uint32_t couleur = TableEtats[etat].Couleur;
    if (g_label != nullptr) {
        QPalette palette = g_label->palette();
        palette.setColor(QPalette::Window, CouleurEtat(couleur));
        g_label->setPalette(palette);
        g_label->setAutoFillBackground(true);
    }
    if (nombre == -1) {
        Icone1->SetIcon(couleur, -1, texte);
    } else {
        LirePlaces();
        DessinerNombres(couleur, nombre, minutes, texte, compte);
    }
    if (etat != EtatAffiche && BeepActif)
        PlaySound(TableEtats[etat].MotCle);
    if (EtatAffiche == etStop && etat > etStop && PlugInPeriode >= 0 && !PlugInPrg.empty()) {
        const int jour = static_cast<int>(std::floor(Date()));
        if (jour >= static_cast<int64_t>(PlugInLastDay) + PlugInPeriode) {
            PlugInLastDay = jour;
            StartProgram(PlugInPrg);
        }
    }
    EtatAffiche = etat;
    g_dernier.fait = true;
    g_dernier.minutes = minutes;
    g_dernier.texte = Utf8Left(texte != nullptr ? texte : "", TTrayIcon::TailleTooltip);
    g_dernier.compte = Utf8Left(compte != nullptr ? compte : "", TTrayIcon::TailleTooltip);
}

namespace {

// Lets the model reach the free function through TAffichageEtat. The :: in the call is needed, or
// the method would call itself without end.
class AffichageIcones : public TAffichageEtat {
public:
    void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte,
                      const char* compte) override {
        ::AfficherEtat(etat, minutes, nombre, texte, compte);
    }
};

} // namespace

TAffichageEtat* AffichageEtatIcones() {
    static AffichageIcones affichage;
    return &affichage;
}

void VerifierPlaces() {
    // Only the numbers change places: no icon is made again.
    if (LirePlaces() && Icone1->HasIcon() && Icone2->HasIcon())
        DessinerNombres(TableEtats[EtatAffiche].Couleur, NombreAffiche, g_dernier.minutes, nullptr,
                        nullptr);
}

void ReinitialiserEtat() {
    FinEtat();
    g_label = nullptr;
    g_secondeDevant = false;
    g_compteurIdentifiants = 4;
    g_dernier = Dernier();
    EtatAffiche = etStop;
    NombreAffiche = 0;
}
