#include "tests/forms/FormsFixture.h"
#include "tests/forms/FormsSupport.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "core/Temps.h"
#include "monitor/Surveillance.h"
#include "platform/Convert.h"
#include "platform/Help.h"
#include "platform/IniFile.h"
#include "platform/Thread.h"
#include "ui/Application.h"
#include "ui/Configuration.h"
#include "ui/Echelle.h"

#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two accounts and three entries, one of them billed to each account.
const char* const DeuxComptes = "[General]\n"
                                "DureeAlerteRose=240\nDureeAlerteBleue=1200\n"
                                "DeconnecterRouge=1\nJournalConnexions=1\nJournalMensuel=0\n"
                                "Periode95=7\nPlugInPrg=/opt/horloge\nPlugInPeriode=3\n"
                                "[Compte Wanadoo]\nDatePeriode=01/03/2002\nDuree=72000\n"
                                "Report=600\nConsomme=3600\nCout=1.5\nMois=1\nPrix0=10.7\n"
                                "PrixPlein=2.1\nPrixReduit=1.05\nUnite0=60\nUnitePlein=60\n"
                                "UniteReduit=120\nUniteForfait=30\nUniteForfait0=60\n"
                                "DebutPlein=8\nFinPlein=19\nDelaiConnexion=20\nReport=600\n"
                                "[Compte Free]\nDatePeriode=10/03/2002\nDuree=5400\nMois=2\n"
                                "[Connexion Modem]\nCompte=Wanadoo\n"
                                "[Connexion Bureau]\nCompte=Free\n"
                                "[Connexion Seule]\n";

// Modal boxes are answered as they open: message boxes are recorded and
// closed, a file dialog gets the answer the test gives.
class Repondeur {
public:
    struct Boite {
        std::string titre, texte;
    };

    Repondeur() {
        QObject::connect(&minuterie_, &QTimer::timeout, [this] { Repondre(); });
        minuterie_.start(2);
    }

    std::function<void(QFileDialog*)> fichier;
    std::vector<Boite> boites;

private:
    void Repondre() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* b = qobject_cast<QMessageBox*>(w)) {
                boites.push_back({b->windowTitle().toStdString(), b->text().toStdString()});
                b->done(QMessageBox::Ok);
            }
        }
        if (FormConfiguration != nullptr && fichier)
            for (QFileDialog* d : FormConfiguration->findChildren<QFileDialog*>())
                if (d->isVisible())
                    fichier(d);
    }

    QTimer minuterie_;
};

} // namespace

class ConfigurationTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        SetMainThread();
        shortDate_ = ShortDateFormat;
        ShortDateFormat = "dd/mm/yyyy";
        ras_.AjouterEntree("Modem");
    }

    void TearDown() override {
        delete FormConfiguration;
        FormConfiguration = nullptr;
        ThreadSurveillance = nullptr;
        ShortDateFormat = shortDate_;
        FormsTest::TearDown();
    }

    void Charger(const char* reglages = DeuxComptes) {
        dir_.Write("tavelo.cfg", reglages);
        LireConfig();
    }

    // The dialog made and shown as the menu item does.
    TFormConfiguration* Ouvrir() {
        if (FormConfiguration == nullptr)
            FormConfiguration = new TFormConfiguration();
        FormConfiguration->show();
        Traiter();
        return FormConfiguration;
    }
    TFormConfiguration* D() const { return FormConfiguration; }

    // Choosing an item of a combo box's list, as the user does.
    static void Choisir(QComboBox* boite, const QString& texte) {
        const int i = boite->findText(texte);
        ASSERT_GE(i, 0) << texte.toStdString();
        boite->setCurrentIndex(i);
        emit boite->activated(i);
    }
    // Typing into a combo box's field, key by key.
    static void Taper(QComboBox* boite, const QString& texte) {
        for (const QChar c : texte) {
            QKeyEvent appui(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(boite->lineEdit(), &appui);
        }
    }
    static void Remplacer(QComboBox* boite, const QString& texte) {
        boite->lineEdit()->selectAll();
        Taper(boite, texte);
    }

    static std::vector<std::string> Liste(const QComboBox* boite) {
        std::vector<std::string> v;
        for (int i = 0; i < boite->count(); ++i)
            v.push_back(boite->itemText(i).toStdString());
        return v;
    }

    // Presses "Appliquer" as the user does; what it raises is returned.
    std::string Appliquer() {
        try {
            D()->ButtonAppliquerClick();
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }

    std::string Config() const { return dir_.Exists("tavelo.cfg") ? dir_.Read("tavelo.cfg") : ""; }

    std::string shortDate_;
};

// ---- The frame ----

TEST_F(ConfigurationTest, EveryTextWholeAndNoControlCutOrOverlappingOnEachPage) {
    Charger();
    Ouvrir();
    for (int page = 0; page < D()->PageControl1->count(); ++page) {
        SCOPED_TRACE(D()->PageControl1->tabText(page).toStdString());
        D()->PageControl1->setCurrentIndex(page);
        Traiter();
        VerifierTextesEntiers(D()->PageControl1->currentWidget());
        // What the person sees: the controls of the page and of the frame.
        QList<QWidget*> vus;
        for (QWidget* w : WidgetsDuForm(D()))
            if (w->isVisibleTo(D()) && w->parentWidget() != D()->PageControl1 &&
                !w->parentWidget()->inherits("QStackedWidget") &&
                !w->parentWidget()->inherits("QTabBar"))
                vus.append(w);
        for (QWidget* w : vus) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
            for (QWidget* autre : vus)
                if (autre != w && autre->parentWidget() == w->parentWidget())
                    EXPECT_FALSE(w->geometry().intersects(autre->geometry()))
                        << "over " << autre->objectName().toStdString();
        }
    }
    // The frame's buttons below the pages.
    for (QPushButton* b : {D()->ButtonAnnuler, D()->ButtonAppliquer, D()->ButtonOK})
        EXPECT_GE(b->y(), D()->PageControl1->geometry().bottom());
    EXPECT_TRUE(D()->rect().contains(D()->ButtonOK->geometry()));
}

TEST_F(ConfigurationTest, DISABLED_Photos) {
    Charger();
    Ouvrir();
    Choisir(D()->Connexion, QStringLiteral("Modem"));
    for (int page = 0; page < D()->PageControl1->count(); ++page) {
        D()->PageControl1->setCurrentIndex(page);
        Traiter();
        D()->grab().save(QStringLiteral("/tmp/h8/page%1.png").arg(page));
    }
}
