// The installer: its command-line modes, its window, and the installation
// list "install.ini" with the file operations that it drives. Every
// operation reports on the trace console, which writes into the window.
#pragma once

#include "platform/Strings.h"

#include <QDialog>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class TFormInstall;
}

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMemoLignes;
class TVersion;

// Decides the mode from the first argument of the command line (compared
// whole and exactly); true when an installer mode ran: no counter form may
// then be made. The window, when there is one, is the run's main form.
bool ModeInstallation();
// The same for these arguments (those after the program's name).
bool ModeInstallation(const std::vector<std::string>& arguments);

// Replacements (tests): the end of the running process in favour of the
// copy, and the error box of "-uninstall". Empty: the real ones.
using RemplacementProcessus =
    std::function<bool(const std::string&, const std::vector<std::string>&)>;
using BoiteErreur = std::function<void(const std::string& titre, const std::string& texte)>;
void SetRemplacementProcessus(RemplacementProcessus remplacer);
void SetBoiteErreurInstallation(BoiteErreur boite);

// The temporary folder of "-uninstall": $TMPDIR, $TEMP, $TMP, else /tmp.
std::string DossierTemporaire();

// -- The installation list.

// One line of a shortcut section: the name before the first "=", the
// target up to the next blank, the arguments after the blanks that follow.
// False for a line that makes no shortcut (empty, or without "=").
struct LigneRaccourci {
    std::string nom, cible;
    std::optional<std::string> arguments;
};
bool DecouperRaccourci(const std::string& ligne, LigneRaccourci& raccourci);

// Reads a section's count (0 when it cannot be read) and one line (false at
// the end of the list).
int LireCompte(std::FILE* liste);
bool LireLigne(std::FILE* liste, std::string& ligne);

void LireTexte(TStrings* memo, std::FILE* liste);
void SauterSection(std::FILE* liste);
bool CopierFichiers(const std::string& dossier, std::FILE* liste);
// crees, when given, receives the file name of each shortcut made.
bool CreerRaccourcis(const std::string& dossierRaccourcis, const std::string& dossierInstallation,
                     std::FILE* liste, std::vector<std::string>* crees = nullptr);
void SupprimerRaccourcis(std::FILE* liste, const std::string& dossierRaccourcis);

// -- The file operations.

void CreerRepertoire(const std::string& chemin);
bool CopierFichier(const std::string& source, const std::string& destination);
bool ViderRepertoire(const std::string& dossier);

// Whether a folder may be emptied by the uninstallation: it holds this
// product's program file (the running program's file name, of the same
// ProductName) and is neither the root, a home nor a system folder. Else
// the reason, for the trace.
bool DossierInstallationSur(const std::string& dossier, std::string& raison);

// -- The window.

extern bool EnInstallation;
extern std::FILE* FichierInstall;

class TFormInstall : public QDialog {
    Q_OBJECT

public:
    explicit TFormInstall(QWidget* parent = nullptr);
    ~TFormInstall() override;

    QPushButton* ButtonInstaller;
    QLabel* ProgramIcon;
    QLabel* Copyright;
    QLabel* Societe;
    QLabel* ProductName;
    QPushButton* ButtonCancel;
    QPlainTextEdit* MemoTexte;
    QLabel* Version;
    QLabel* TradeMark;
    QLabel* Description;
    QGroupBox* GroupBox1;
    QLabel* LabelRepertoire;
    QLineEdit* Repertoire;
    QLabel* Label1;
    QLineEdit* Menu;
    QPushButton* ButtonParcourirRepertoire;
    QPushButton* ButtonParcourirMenu;
    QLabel* Label2;

signals:
    // The window was closed; the installer's run ends with it.
    void fermee();

public slots:
    void ButtonInstallerClick();
    void ButtonCancelClick();
    void ButtonParcourirRepertoireClick();
    void ButtonParcourirMenuClick();
    void Label2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void Installer();
    void Desinstaller();
    void Colorer(int r, int g, int b);
    std::string Produit() const;

    std::unique_ptr<Ui::TFormInstall> ui_;
    std::unique_ptr<TMemoLignes> memoLines_;
    TVersion* InfosVersion = nullptr;
};

extern TFormInstall* FormInstall;
