// The configuration dialog: accounts and the entries billed to them, the
// alert thresholds, the plug-in, the polling period, the holidays, the
// journals and the euro conversion. Modeless; made once, on first use.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <memory>

namespace Ui {
class TFormConfiguration;
}

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TForfait;

// The help context of a widget: its own, or that of its nearest container
// that has one; 0 for none.
int ContexteAide(const QWidget* w);

// The name of the dynamic property that holds a widget's help context.
extern const char* const ProprieteContexte; // "helpContext"

class TFormConfiguration : public QDialog {
    Q_OBJECT

public:
    explicit TFormConfiguration(QWidget* parent = nullptr);
    ~TFormConfiguration() override;

    // Shows an account and makes it the one being edited.
    void AfficherCompte(TForfait* compte);

    // The account being edited; none while a new one is entered.
    TForfait* CompteCourant = nullptr;

    QTabWidget* PageControl1;
    QPushButton* ButtonAnnuler;
    QPushButton* ButtonAppliquer;
    QPushButton* ButtonOK;
    // Page "Connexions".
    QComboBox* Connexion;
    QPushButton* DetruireConnexion;
    QGroupBox* GroupBoxCompte;
    QComboBox* Forfait;
    QPushButton* ButtonDetruire;
    QPushButton* ButtonNouveau;
    QLineEdit* DateDebut;
    QLineEdit* DelaiConnexionStr;
    QPushButton* ButtonForfait;
    QPushButton* ButtonInternetEuro;
    QLineEdit* Heures;
    QLineEdit* Mois;
    QCheckBox* CheckBoxReport;
    QLineEdit* UniteForfait0;
    QLineEdit* UniteForfait;
    QLineEdit* Consomme;
    QLineEdit* Cout;
    QPushButton* ButtonEpuiser;
    QLineEdit* Report;
    QLineEdit* Prix0;
    QLineEdit* Unite0;
    QLineEdit* PrixReduit;
    QLineEdit* UniteReduit;
    QLineEdit* DebutPlein;
    QLineEdit* FinPlein;
    QLineEdit* PrixPlein;
    QLineEdit* UnitePlein;
    // Page "Couleurs".
    QCheckBox* CheckBoxDeconnecter;
    QLineEdit* AlerteRose;
    QLineEdit* AlerteBleue;
    // Page "Activations".
    QLineEdit* PlugInPeriode;
    QLineEdit* PlugInPrg;
    QPushButton* Parcourir;
    QLabel* Label39;
    QGroupBox* GroupBox95;
    QLineEdit* Periode95;
    QFileDialog* OpenDialog1 = nullptr; // made at the first "Parcourir"
    // Page "Jours fériés".
    QPushButton* ButtonFerieAujourdhui;
    QPushButton* ButtonAjouterDemain;
    QPlainTextEdit* MemoFerie;
    // Page "Journaux".
    QCheckBox* JournalMensuel;
    QCheckBox* JournalConnexions;
    // Page "Euros".
    QPlainTextEdit* Memo1;
    QPushButton* ButtonEuro;

public slots:
    void FormShow();
    void ConnexionChange();
    void ForfaitChange();
    void ButtonDetruireClick();
    void DetruireConnexionClick();
    void ButtonNouveauClick();
    void ButtonEpuiserClick();
    void ButtonForfaitClick();
    void ButtonInternetEuroClick();
    void ButtonAppliquerClick();
    void ButtonOKClick();
    void ButtonAnnulerClick();
    void ButtonFerieAujourdhuiClick();
    void ButtonAjouterDemainClick();
    void ParcourirClick();
    void ButtonEuroClick();
    void Label39Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreerOpenDialog1();
    void ListerConnexions();
    void ListerForfaits();
    void AppliquerCompte(TForfait* compte);
    void AppliquerPages();
    void AfficherPages();
    // Whether a field is to be stored: always for an account that was not
    // shown, else only when its text changed since it was shown.
    bool Change(const QWidget* champ) const;
    void Retenir(const QWidget* champ);
    void OublierAffichage();

    std::unique_ptr<Ui::TFormConfiguration> ui_;
    // What AfficherCompte wrote into each field, for the account affiche_.
    QHash<const QWidget*, QString> affiche_;
    TForfait* afficheDe_ = nullptr;
};

extern TFormConfiguration* FormConfiguration;
