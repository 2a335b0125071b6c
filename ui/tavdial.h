// The main window: the counter, its menus and notification icons, the
// preferences kept in the registry, the timer that drives the status
// evaluation, and the order of the program's start-up and shutdown.
#pragma once

#include "monitor/Cycle.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>

class QActionGroup;
class QLabel;
class QMenu;
class QTimer;
class TAboutBox;
class TRegistry;

namespace Ui {
class TFormDial;
}

// Preferences of the user interface and the values read at start.
extern bool Dessus;
extern int HauteurLue, LargeurLue, HautLu, GaucheLu;
extern TModeAffichage ModeAffichageLu;
extern bool DetectionContinueLu, BeepActifLu, TraceActiveLu, DessusLu;
extern int DecompteDemarrage;

// The registry key of the preferences, under the current user.
extern const char* const ClePreferences; // "Software\Velmor\Tavelo"

// The screen's size and whether a notification area is there; replaced by
// tests.
extern std::function<QSize()> TailleEcran;
extern std::function<bool()> ZoneNotificationPresente;

class TFormDial : public QMainWindow {
    Q_OBJECT

public:
    explicit TFormDial(QWidget* parent = nullptr);
    ~TFormDial() override;

    QLabel* LabelDuree = nullptr;
    QWidget* PanelCompteur = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The status bar's one panel.
    QString TexteStatut() const;
    // The counter's font size in points.
    int TaillePolice() const { return taillePolice_; }

public slots:
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();
    void Restaurer();
    void OuvrirClick();
    void QuitterClick();
    void EcrireRegistre();
    void IconeActivee(QSystemTrayIcon::ActivationReason raison);
    // The session manager's save request: the preferences only.
    void SauverSession();

    // Menus.
    void Configuration1Click();
    void Rapport1Click();
    void MenuConnexions1Click();
    void Mensuel1Click();
    void Automatique1Click();
    void Consomm1Click();
    void Restant1Click();
    void ConsommTotal1Click();
    void RestantMoyen1Click();
    void Cout1Click();
    void Silence1Click();
    void Dessus1Click();
    void MenuConsoleClick();
    void Index1Click();
    void Detecterlaconnexion1Click();
    void DetectionClick();
    void Simulation1Click();
    void Trace1Click();
    void Infosconnexion1Click();
    void Apropos1Click();
    void AfficherMode();
    void AjusterPolice();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LirePreferences();
    void AppliquerStyle(QWidget* fenetre, bool dessus);
    void OuvrirJournal(const char* nom);
    void AppliquerTaillePolice(int points);
    void ChoisirMode(TModeAffichage mode, bool rafraichir);

    std::unique_ptr<Ui::TFormDial> ui;
    std::unique_ptr<TRegistry> registre_;
    std::unique_ptr<TMinuterie> minuterie_;
    QActionGroup* groupe1_ = nullptr;
    QActionGroup* groupe2_ = nullptr;
    QLabel* statut_ = nullptr;
    int taillePolice_ = 32;
};

extern TFormDial* FormDial;
extern TAboutBox* AboutBox;
// The second about box, made by "A propos" at its first use.
extern TAboutBox* AboutBoxAPropos;

// Prints the stored dial parameters of a phone-book entry on the console.
void InfosConnexion(const std::string& entree);

// Opens a help context in the browser; a missing page is said in a box.
void OuvrirAide(int contexte, QWidget* parent);
