// Dial-up entries: the list (newest first), lookups by exact name, the
// "nouvelle connexion" trace, removal, unlinking of an account, and the
// list shared with the monitor thread.
#include "core/Connexions.h"
#include "core/Config.h"
#include "core/Forfait.h"
#include "platform/Thread.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Noms = std::vector<std::string>;

class ConnexionsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetMainThread();
        CheckSynchronize(); // nothing left over from another test
    }

    void TearDown() override {
        CheckSynchronize();
        ModelTest::TearDown();
    }

    // The names of the list, first to last, walked along Suivant.
    static Noms Liste() {
        VerrouListe v(VerrouConnexions());
        Noms noms;
        for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
            noms.push_back(c->Nom);
        return noms;
    }

    static Noms Lister() {
        TStringList lignes;
        TConnexion::Lister(&lignes);
        return Noms(lignes.Lines().begin(), lignes.Lines().end());
    }
};

TEST_F(ConnexionsTest, EmptyList) {
    EXPECT_EQ(PremiereConnexion, nullptr);
    EXPECT_EQ(TConnexion::Chercher("Modem"), nullptr);
    EXPECT_EQ(TConnexion::Chercher(""), nullptr);

    TStringList lignes;
    lignes.Add("reste d'avant");
    TConnexion::Lister(&lignes);
    EXPECT_EQ(lignes.Count(), 0);

    TConnexion* c = TConnexion::Trouver("Modem");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PremiereConnexion, c);
    EXPECT_EQ(c->Suivant, nullptr);
    EXPECT_EQ(TConnexion::Chercher("Modem"), c);
}

TEST_F(ConnexionsTest, NewEntryHasNoAccountNorHandleAndOwnsItsName) {
    TConnexion* ancienne = new TConnexion("Ancienne");
    TForfait* compte = new TForfait("Maison");
    ancienne->SetCompte(compte);

    char nom[] = "Wanadoo";
    TConnexion* c = new TConnexion(nom);
    std::strcpy(nom, "Changé"); // the entry keeps its own copy

    EXPECT_EQ(c->Nom, "Wanadoo");
    EXPECT_STREQ(c->GetNom(), "Wanadoo");
    EXPECT_EQ(c->Compte, nullptr);
    EXPECT_EQ(c->GetCompte(), nullptr);
    EXPECT_EQ(c->HandleRas, nullptr);
    EXPECT_EQ(c->Suivant, ancienne);
    EXPECT_EQ(PremiereConnexion, c);
    EXPECT_EQ(TConnexion::Chercher("Wanadoo"), c);
    EXPECT_EQ(TConnexion::Chercher("Changé"), nullptr);
    // The constructor itself never writes the trace line.
    EXPECT_EQ(ConsoleText(), "");

    c->SetCompte(compte);
    EXPECT_EQ(c->GetCompte(), compte);
    c->SetCompte(nullptr);
    EXPECT_EQ(c->GetCompte(), nullptr);
    EXPECT_EQ(ancienne->GetCompte(), compte);
}

struct CasTrouver {
    const char* titre;
    bool trace;
    const char* nom;
    std::string lignes; // what the two calls write
};

TEST_F(ConnexionsTest, TrouverTwiceCreatesOneEntryAndOneTraceLine) {
    const std::vector<CasTrouver> cas = {
        {"trace off", false, "Modem", ""},
        {"trace on", true, "Modem", "nouvelle connexion Modem\n"},
        // The name is an argument, never the format.
        {"percent in the name", true, "100%s %d", "nouvelle connexion 100%s %d\n"},
        {"empty name", true, "", "nouvelle connexion \n"},
    };
    for (const CasTrouver& c : cas) {
        SCOPED_TRACE(c.titre);
        ResetModel();
        memo_.Clear();
        TraceActive = c.trace;
        TConnexion* autre = new TConnexion("Autre");

        TConnexion* premiere = TConnexion::Trouver(c.nom);
        TConnexion* seconde = TConnexion::Trouver(c.nom);

        EXPECT_EQ(premiere, seconde);
        EXPECT_EQ(PremiereConnexion, premiere);
        EXPECT_EQ(Liste(), (Noms{c.nom, "Autre"}));
        EXPECT_EQ(ConsoleText(), c.lignes);

        // An entry that already existed gives no line.
        memo_.Clear();
        EXPECT_EQ(TConnexion::Trouver("Autre"), autre);
        EXPECT_EQ(ConsoleText(), "");
        EXPECT_EQ(Liste().size(), 2u);
    }
}

TEST_F(ConnexionsTest, NamesCompareExactly) {
    TraceActive = true;
    TConnexion* modem = TConnexion::Trouver("Modem");
    TConnexion* minuscule = TConnexion::Trouver("modem");

    EXPECT_NE(modem, minuscule);
    EXPECT_EQ(Liste(), (Noms{"modem", "Modem"}));
    EXPECT_EQ(ConsoleText(), "nouvelle connexion Modem\nnouvelle connexion modem\n");
    EXPECT_EQ(TConnexion::Chercher("Modem"), modem);
    EXPECT_EQ(TConnexion::Chercher("modem"), minuscule);
    for (const char* nom : {"MODEM", "Mode", "Modem ", " Modem", "Modems", ""}) {
        SCOPED_TRACE(nom);
        EXPECT_EQ(TConnexion::Chercher(nom), nullptr);
    }
}

TEST_F(ConnexionsTest, ListRunsNewestFirst) {
    new TConnexion("A");
    TConnexion::Trouver("B");
    new TConnexion("C");

    EXPECT_EQ(Liste(), (Noms{"C", "B", "A"}));
    EXPECT_EQ(Lister(), (Noms{"C", "B", "A"}));

    // Lister replaces what the list held.
    TStringList lignes;
    lignes.Add("x");
    lignes.Add("y");
    lignes.Add("z");
    lignes.Add("w");
    TConnexion::Lister(&lignes);
    EXPECT_EQ(Noms(lignes.Lines().begin(), lignes.Lines().end()), (Noms{"C", "B", "A"}));
}

TEST_F(ConnexionsTest, ChercherFindsTheNewestOfTwoEqualNames) {
    TConnexion* ancienne = new TConnexion("Double");
    TConnexion* recente = new TConnexion("Double");
    EXPECT_EQ(TConnexion::Chercher("Double"), recente);
    EXPECT_EQ(TConnexion::Trouver("Double"), recente);
    delete recente;
    EXPECT_EQ(TConnexion::Chercher("Double"), ancienne);
}

struct CasSuppression {
    const char* detruite;
    Noms reste;
};

TEST_F(ConnexionsTest, DestroyingAnEntryKeepsTheOthersInOrder) {
    const std::vector<CasSuppression> cas = {
        {"D", {"C", "B", "A"}}, // the first
        {"C", {"D", "B", "A"}}, // a middle one
        {"B", {"D", "C", "A"}}, // another middle one
        {"A", {"D", "C", "B"}}, // the last
    };
    for (const CasSuppression& c : cas) {
        SCOPED_TRACE(c.detruite);
        ResetModel();
        TForfait* compte = new TForfait("Maison");
        for (const char* nom : {"A", "B", "C", "D"})
            (new TConnexion(nom))->SetCompte(compte);

        delete TConnexion::Chercher(c.detruite);

        EXPECT_EQ(Liste(), c.reste);
        EXPECT_EQ(Lister(), c.reste);
        EXPECT_EQ(TConnexion::Chercher(c.detruite), nullptr);
        // The account is not touched, and the others keep their link.
        EXPECT_EQ(PremierForfait, compte);
        EXPECT_EQ(compte->Nom, "Maison");
        for (const std::string& nom : c.reste)
            EXPECT_EQ(TConnexion::Chercher(nom.c_str())->GetCompte(), compte) << nom;

        // The list stays sound down to the last entry.
        for (const std::string& nom : c.reste)
            delete TConnexion::Chercher(nom.c_str());
        EXPECT_EQ(PremiereConnexion, nullptr);
    }
}

TEST_F(ConnexionsTest, OnlyEntry) {
    TConnexion* seule = new TConnexion("Seule");
    delete seule;
    EXPECT_EQ(PremiereConnexion, nullptr);
    EXPECT_EQ(TConnexion::Trouver("Seule")->Suivant, nullptr);
}

TEST_F(ConnexionsTest, OublierCompteUnlinksOnlyThatAccount) {
    TForfait* maison = new TForfait("Maison");
    TForfait* bureau = new TForfait("Bureau");
    TForfait* inutilise = new TForfait("Inutilisé");
    TConnexion* m1 = new TConnexion("M1");
    TConnexion* b1 = new TConnexion("B1");
    TConnexion* libre = new TConnexion("Libre");
    TConnexion* m2 = new TConnexion("M2");
    m1->SetCompte(maison);
    m2->SetCompte(maison);
    b1->SetCompte(bureau);

    TConnexion::OublierCompte(inutilise);
    EXPECT_EQ(m1->GetCompte(), maison);
    EXPECT_EQ(m2->GetCompte(), maison);
    EXPECT_EQ(b1->GetCompte(), bureau);
    EXPECT_EQ(libre->GetCompte(), nullptr);

    TConnexion::OublierCompte(maison);
    EXPECT_EQ(m1->GetCompte(), nullptr);
    EXPECT_EQ(m2->GetCompte(), nullptr);
    EXPECT_EQ(b1->GetCompte(), bureau);
    EXPECT_EQ(libre->GetCompte(), nullptr);
    // Entries and accounts all stay.
    EXPECT_EQ(Liste(), (Noms{"M2", "Libre", "B1", "M1"}));
    EXPECT_EQ(TForfait::Chercher("Maison"), maison);

    // Destroying an account unlinks its entries the same way.
    m1->SetCompte(bureau);
    delete bureau;
    EXPECT_EQ(m1->GetCompte(), nullptr);
    EXPECT_EQ(b1->GetCompte(), nullptr);
    EXPECT_EQ(Liste(), (Noms{"M2", "Libre", "B1", "M1"}));
}

// The monitor thread looks its connection up (Chercher, a new entry when
// missing, the handle recorded) and the phone-book enumeration runs Trouver,
// while the main thread lists, links, unlinks, creates and destroys entries
// and prints the report.
TEST_F(ConnexionsTest, ListIsSafeWhileTheMonitorThreadUsesIt) {
    constexpr int kTours = 3000;
    constexpr int kNomsMoniteur = 64;
    TraceActive = true;
    TForfait* compte = new TForfait("Maison");
    TConnexion* fixe = new TConnexion("Fixe");
    fixe->SetCompte(compte);

    std::atomic<bool> fini{false};
    std::atomic<int> erreurs{0};
    std::thread moniteur([&] {
        for (int i = 0; i < kTours; ++i) {
            const std::string suffixe = std::to_string((i / 2) % kNomsMoniteur);
            const std::string nom = "T" + suffixe;
            if (i % 2 == 0) {
                if (TConnexion::Trouver(nom.c_str())->Nom != nom)
                    ++erreurs;
            } else {
                const std::string actif = "Actif" + suffixe;
                VerrouListe v(VerrouConnexions());
                TConnexion* c = TConnexion::Chercher(actif.c_str());
                if (c == nullptr)
                    c = new TConnexion(actif.c_str());
                c->HandleRas = reinterpret_cast<HRASCONN>(static_cast<uintptr_t>(i));
            }
            if (TConnexion::Chercher("Fixe") != fixe)
                ++erreurs;
        }
        fini = true;
    });

    TStringList lignes;
    for (int i = 0; !fini || i < kTours; ++i) {
        TConnexion* passage = new TConnexion(("M" + std::to_string(i)).c_str());
        passage->SetCompte(compte);
        TConnexion::Lister(&lignes);
        if (TConnexion::Chercher("Fixe") != fixe)
            ++erreurs;
        TConnexion::OublierCompte(compte);
        fixe->SetCompte(compte);
        if (i % 256 == 0)
            TForfait::RapportGeneral(); // walks the list too
        delete passage;
        CheckSynchronize(); // the monitor's trace lines
        if (i > 100 * kTours)
            break; // bounded even if the other thread were stuck
    }
    moniteur.join();
    CheckSynchronize();
    ASSERT_TRUE(fini);
    EXPECT_EQ(erreurs, 0);

    // Each name of the monitor is there once, the main thread's are gone.
    std::map<std::string, int> vus;
    for (const std::string& nom : Liste())
        ++vus[nom];
    EXPECT_EQ(vus.size(), 1u + 2u * kNomsMoniteur);
    EXPECT_EQ(vus["Fixe"], 1);
    for (int i = 0; i < kNomsMoniteur; ++i) {
        EXPECT_EQ(vus["T" + std::to_string(i)], 1) << i;
        EXPECT_EQ(vus["Actif" + std::to_string(i)], 1) << i;
    }
    EXPECT_EQ(fixe->GetCompte(), compte);

    // One trace line per entry that Trouver created, none for the others.
    // A line of the other thread may join a report line that the main
    // thread had open (the report writes a line in several calls), so the
    // trace text is looked for at the end of each line.
    const std::string marque = "nouvelle connexion ";
    std::map<std::string, int> traces;
    for (const std::string& ligne : memo_.Lines()) {
        const size_t p = ligne.rfind(marque);
        if (p != std::string::npos)
            ++traces[ligne.substr(p + marque.size())];
    }
    EXPECT_EQ(traces.size(), static_cast<size_t>(kNomsMoniteur));
    for (int i = 0; i < kNomsMoniteur; ++i)
        EXPECT_EQ(traces["T" + std::to_string(i)], 1) << i;
}

} // namespace
