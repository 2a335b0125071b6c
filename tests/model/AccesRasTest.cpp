// The remote-access layer against the fake service: the record-size
// probing, the growth after 603, the phone book and the registry's
// addresses, the state of the active connection, the hang-up, the
// simulation mode, a missing library and the end of the settings load.
#include "monitor/AccesRas.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "monitor/Surveillance.h"
#include "platform/Event.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/RemoteAccess.h"
#include "platform/Thread.h"
#include "tests/support/FakeRasService.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Noms = std::vector<std::string>;
using Tailles = std::vector<DWORD>;

// Relative to the current user's root key. In the registry file the same key appears under
// HKEY_USERS followed by the login name.
const char* const CleAdresses = "RemoteAccess\\Addresses";

// Turns the plain numbers given to the fake service into handles, so that expectations can be
// written with the same number, such as 0x1001.
HRASCONN Handle(uintptr_t h) {
    return reinterpret_cast<HRASCONN>(h);
}

// Sizes de..a, both included.
Tailles Plage(DWORD de, DWORD a) {
    // The sizes a probing is expected to try, in order: Plage(1, 40) is 1, 2 and so on up to 40.
    // It is empty when de is greater than a.
    Tailles t;
    for (DWORD s = de; s <= a; ++s)
        t.push_back(s);
    return t;
}

// Adds one more try to a probing. Et(Plage(1, 40), 40) describes 40 growing tries and then a
// second call at 40, made once the buffer has room for the whole list.
Tailles Et(Tailles t, DWORD s) {
    t.push_back(s);
    return t;
}

// Gives each test an empty registry folder and a fake service of its own, on top of the model
// fixture. The service records the sizes it was asked with, which lets the tests check the path of
// the probing and not just its result.
class AccesRasTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetMainThread();
        CheckSynchronize(); // nothing left over from another test
        // The text is copied before setenv runs, since the pointer from getenv may not survive a
        // change of the variable.
        if (const char* r = std::getenv("TAVELO_REGISTRY"); r != nullptr)
            registreAvant_ = r;
        setenv("TAVELO_REGISTRY", registre_.Path().c_str(), 1);
        Charger(FAKE_RAS_PATH);
    }

    // The monitor goes first, because its thread may still be using the hook, the service and the
    // queue. The hook is removed once no thread can be inside it, and what the thread left in the
    // queue is served before the service is destroyed. The environment is restored before the base
    // class takes the model down.
    void TearDown() override {
        delete ThreadSurveillance;
        ThreadSurveillance = nullptr;
        SetEventWaitHook(nullptr);
        CheckSynchronize();
        ras_.reset();
        unsetenv("TAVELO_RAS_LIBRARY");
        RasUnloadLibrary();
        if (registreAvant_)
            setenv("TAVELO_REGISTRY", registreAvant_->c_str(), 1);
        else
            unsetenv("TAVELO_REGISTRY");
        ModelTest::TearDown();
    }

    void Charger(const char* chemin) {
        // The old service is destroyed before the new one is built. With the assignment alone,
        // both would exist for a moment.
        ras_.reset();
        ras_ = std::make_unique<FakeRasService>(chemin);
    }

    // A service library that cannot be loaded, or that lacks the functions.
    void SansService(const std::string& chemin) {
        // Leaves ras_ null, so a test must not use it afterwards without calling Charger.
        // Unloading the library makes the next remote-access call look for the one at the new
        // path.
        ras_.reset();
        setenv("TAVELO_RAS_LIBRARY", chemin.c_str(), 1);
        RasUnloadLibrary();
    }

    // Back to an empty model and a fresh service, for the next case.
    void Recommencer() {
        // ras_ is null after SansService, and this does not bring the service back: it resets one
        // that exists. remove_all copes with a missing registry file and also with the folder that
        // one test puts in its place.
        if (ras_)
            ras_->Reinitialiser();
        ResetModel();
        memo_.Clear();
        std::filesystem::remove_all(registre_.Path() / "HKEY_USERS.reg");
    }

    // Sets which record sizes the service takes for one kind of call; others are answered with the
    // refusal code.
    void Accepter(int sorte, const Tailles& tailles) {
        ras_->AccepterTailles(sorte, tailles.data(), static_cast<int>(tailles.size()));
    }

    // Sizes tried since the last OublierEssais or reset, in the order of the calls, so a repeated
    // size appears twice.
    Tailles Essais(int sorte) const {
        Tailles t;
        for (int i = 0; i < ras_->NombreEssais(sorte); ++i)
            t.push_back(ras_->Essai(sorte, i));
        return t;
    }

    // The entry list, first to last.
    static Noms Liste() {
        // The names are copied under the list's lock, because a monitor thread can add entries
        // while a test looks.
        VerrouListe v(VerrouConnexions());
        Noms noms;
        for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
            noms.push_back(c->Nom);
        return noms;
    }

    // The handle is read under the same lock as the list.
    static HRASCONN HandleDe(TConnexion* c) {
        VerrouListe v(VerrouConnexions());
        return c->HandleRas;
    }

    // Values of the current user's key of dial-up addresses, in this order.
    static void EcrireAdresses(const Noms& noms) {
        // Writes text and integer values in turn, starting with text. The order matters to the
        // callers, since entries are added in the order of the values.
        TRegistry registre;
        registre.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registre.OpenKey(CleAdresses, true));
        bool entier = false;
        // The data is never read: a value of either kind names an entry.
        for (const std::string& nom : noms) {
            if (entier)
                registre.WriteInteger(nom, 7);
            else
                registre.WriteString(nom, "adresse");
            entier = !entier;
        }
        registre.CloseKey();
    }

    std::string FichierRegistre() const { return (registre_.Path() / "HKEY_USERS.reg").string(); }

    // Holds the registry files of one test; TAVELO_REGISTRY points to it from SetUp to TearDown.
    TempDir registre_;
    // Empty when the variable was not set before the test. TearDown then removes the variable
    // instead of leaving it set to an empty string.
    std::optional<std::string> registreAvant_;
    std::unique_ptr<FakeRasService> ras_;
};

// ---- Record-size probing ----

TEST_F(AccesRasTest, EntriesAreProbedFromOneAndReadAtTheAcceptedSize) {
    struct Cas {
        Tailles acceptees;
        DWORD taille; // the one the probing settles on
    };
    const DWORD sizeofEntree = sizeof(RASENTRYNAMEA);
    // The sizes lie below, at and above the structure's own, up to 511, the last one the probing
    // tries. With two accepted sizes the smaller wins, since the probing goes upwards.
    const std::vector<Cas> cas = {
        {{40}, 40},
        {{100}, 100},
        {{sizeofEntree}, sizeofEntree},
        {{300, sizeofEntree}, sizeofEntree}, // the first size accepted wins
        {{511}, 511},
    };
    // Either code means that the record size is wrong, and both have to lead to the next size
    // rather than to a failure.
    for (DWORD refus : {ERROR_INVALID_SIZE, ERROR_BUFFER_INVALID}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE("refusal " + std::to_string(refus) + ", size " + std::to_string(c.taille));
            Recommencer();
            ras_->FixerRefus(FakeEntrees, refus);
            Accepter(FakeEntrees, c.acceptees);
            for (const char* nom : {"Orange", "Free", "Club-Internet"})
                ras_->AjouterEntree(nom);

            // With size 40, sizes 1 to 39 are refused. At 40 the three entries need 120 bytes, so
            // the service answers that the buffer is too small, and a second call at 40 reads
            // them: 41 tries in all. New entries go to the head of the list, hence the reversed
            // order below.
            TConnexion::EnumererEntrees();

            // Sizes 1 to s, then s again once the list has room for three.
            EXPECT_EQ(Essais(FakeEntrees), Et(Plage(1, c.taille), c.taille));
            // Each name read s bytes after the one before; newest first.
            EXPECT_EQ(Liste(), (Noms{"Club-Internet", "Free", "Orange"}));

            // No memory of the size: the next call probes from 1 again and
            // finds the entries it already has.
            ras_->OublierEssais();
            TConnexion::EnumererEntrees();
            EXPECT_EQ(Essais(FakeEntrees), Et(Plage(1, c.taille), c.taille));
            EXPECT_EQ(Liste(), (Noms{"Club-Internet", "Free", "Orange"}));
        }
    }
}

// One call of ConnexionActive probes twice, first for the connection list and then for the status
// of its first connection. Unlike the phone book's size, both sizes are kept between calls, in
// TailleConnexionRas and TailleStatutRas. With 100 and 12 the first call makes 112 tries and the
// next one just two.
TEST_F(AccesRasTest, ConnectionAndStatusProbingStartAtTheRememberedSizes) {
    struct Cas {
        DWORD connexion, statut, refus;
    };
    const std::vector<Cas> cas = {
        {sizeof(RASCONNA), sizeof(RASCONNSTATUSA), ERROR_INVALID_SIZE},
        {sizeof(RASCONNA), sizeof(RASCONNSTATUSA), ERROR_BUFFER_INVALID},
        {100, 12, ERROR_INVALID_SIZE},
        {511, 200, ERROR_BUFFER_INVALID},
        {300, 511, ERROR_INVALID_SIZE},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE("sizes " + std::to_string(c.connexion) + "/" + std::to_string(c.statut) +
                     ", refusal " + std::to_string(c.refus));
        Recommencer();
        ras_->FixerRefus(FakeConnexions, c.refus);
        ras_->FixerRefus(FakeStatut, c.refus);
        Accepter(FakeConnexions, {c.connexion});
        Accepter(FakeStatut, {c.statut});
        ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);

        int etat = 0;
        TConnexion* c1 = TConnexion::ConnexionActive(etat);
        ASSERT_NE(c1, nullptr);
        EXPECT_EQ(c1->Nom, "Orange");
        EXPECT_EQ(etat, static_cast<int>(RASCS_Connected));
        EXPECT_EQ(Essais(FakeConnexions), Plage(1, c.connexion));
        EXPECT_EQ(Essais(FakeStatut), Plage(1, c.statut));
        EXPECT_EQ(TailleConnexionRas, static_cast<int>(c.connexion));
        EXPECT_EQ(TailleStatutRas, static_cast<int>(c.statut));

        // The next call succeeds at its first try of each kind.
        ras_->OublierEssais();
        // Cleared so that the expectation below proves that the second call writes the state
        // again.
        etat = 0;
        EXPECT_EQ(TConnexion::ConnexionActive(etat), c1);
        EXPECT_EQ(etat, static_cast<int>(RASCS_Connected));
        EXPECT_EQ(Essais(FakeConnexions), (Tailles{c.connexion}));
        EXPECT_EQ(Essais(FakeStatut), (Tailles{c.statut}));
    }
}

// The remembered size is where the next probing starts, not a fixed answer. Going from 100 to 200
// makes 101 tries, the old size included.
TEST_F(AccesRasTest, RememberedSizesOnlyGrowAndStopAt511) {
    ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);
    Accepter(FakeConnexions, {100});
    Accepter(FakeStatut, {50});
    int etat = 0;
    ASSERT_NE(TConnexion::ConnexionActive(etat), nullptr);

    // A larger size: the probing goes on from the remembered one.
    ras_->OublierEssais();
    Accepter(FakeConnexions, {200});
    Accepter(FakeStatut, {80});
    ASSERT_NE(TConnexion::ConnexionActive(etat), nullptr);
    EXPECT_EQ(Essais(FakeConnexions), Plage(100, 200));
    EXPECT_EQ(Essais(FakeStatut), Plage(50, 80));
    EXPECT_EQ(TailleConnexionRas, 200);
    EXPECT_EQ(TailleStatutRas, 80);

    // A smaller one is never tried again: every size up is refused.
    ras_->OublierEssais();
    Accepter(FakeConnexions, {150});
    // Sizes 200 to 511 are all refused, so the list is never read. The status is not asked either,
    // and its remembered size stays at 80.
    EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
    EXPECT_EQ(etat, static_cast<int>(RASCS_Disconnected));
    EXPECT_EQ(Essais(FakeConnexions), Plage(200, 511));
    EXPECT_TRUE(Essais(FakeStatut).empty());
    EXPECT_EQ(TailleConnexionRas, 511);
    EXPECT_EQ(TailleStatutRas, 80);
}

TEST_F(AccesRasTest, EveryEntrySizeRefusedFailsAtEveryCall) {
    TraceActive = true;
    // 512 is one more than the last size tried, so no try can succeed.
    Accepter(FakeEntrees, {512});
    ras_->AjouterEntree("Orange");
    // The second pass gives the same 511 tries, since a failed probing of the phone book leaves no
    // trace for the next call.
    for (int appel = 0; appel < 2; ++appel) {
        SCOPED_TRACE(appel);
        ras_->OublierEssais();
        memo_.Clear();
        TConnexion::EnumererEntrees();
        // The failure message has no line end, so this closes its line before the text is
        // compared.
        Console.Printf("\n");
        EXPECT_EQ(Essais(FakeEntrees), Plage(1, 511));
        EXPECT_EQ(ConsoleText(), "Pas de connexion\n");
        EXPECT_TRUE(Liste().empty());
    }
}

TEST_F(AccesRasTest, EveryConnectionSizeRefusedLeaves511) {
    for (DWORD refus : {ERROR_INVALID_SIZE, ERROR_BUFFER_INVALID}) {
        SCOPED_TRACE(refus);
        Recommencer();
        TraceActive = true;
        ras_->FixerRefus(FakeConnexions, refus);
        Accepter(FakeConnexions, {512});
        ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);

        // 42 is no state used here: it shows that the call sets etat even when it finds nothing.
        int etat = 42;
        EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
        EXPECT_EQ(etat, static_cast<int>(RASCS_Disconnected));
        EXPECT_EQ(Essais(FakeConnexions), Plage(1, 511));
        EXPECT_TRUE(Essais(FakeStatut).empty());
        EXPECT_EQ(TailleConnexionRas, 511);
        EXPECT_TRUE(Liste().empty());
        EXPECT_EQ(ConsoleText(), "");

        // A later call tries 511 alone.
        ras_->OublierEssais();
        // The size stays at the upper limit, so failing again costs a single try instead of 511.
        EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
        EXPECT_EQ(Essais(FakeConnexions), (Tailles{511}));
        EXPECT_EQ(TailleConnexionRas, 511);
    }
}

// ---- Growth after 603 ----

TEST_F(AccesRasTest, TwoConnectionsGrowTheBufferAndOnlyTheFirstCounts) {
    struct Cas {
        const char* nom;
        DWORD taille;
        RASCONNSTATE premier, second;
        bool trouve;
        int etat;
        std::string fragment;
    };
    const std::vector<Cas> cas = {
        {"first connected", sizeof(RASCONNA), RASCS_Connected, RASCS_ConnectDevice, true,
         static_cast<int>(RASCS_Connected), ""},
        // The status asked is the first one's: the second, connected, is ignored.
        {"first dialling", sizeof(RASCONNA), RASCS_ConnectDevice, RASCS_Connected, false, 2,
         "état connexion=2,"},
        {"smaller records", 64, RASCS_Connected, RASCS_Connected, true,
         static_cast<int>(RASCS_Connected), ""},
    };
    // With records of 64 bytes, the try at 64 is told that two of them need 128 bytes, and the
    // second call at 64 gets the whole list. The trace gives the full count of 2 but names the
    // first connection alone, and the second one gets no entry in the list.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TraceActive = true;
        Accepter(FakeConnexions, {c.taille});
        ras_->AjouterConnexion("First", 0x1001, c.premier);
        ras_->AjouterConnexion("Second", 0x2002, c.second);

        int etat = 42;
        TConnexion* entree = TConnexion::ConnexionActive(etat);

        // One record's byte count at size s, answered 603, then the whole list.
        EXPECT_EQ(Essais(FakeConnexions), Et(Plage(1, c.taille), c.taille));
        EXPECT_EQ(TailleConnexionRas, static_cast<int>(c.taille));
        EXPECT_EQ(etat, c.etat);
        TConnexion* first = TConnexion::Chercher("First");
        ASSERT_NE(first, nullptr);
        // A connection that is still dialling gives a null result, yet its entry exists and has
        // its handle, as the next lines check.
        EXPECT_EQ(entree, c.trouve ? first : nullptr);
        EXPECT_EQ(HandleDe(first), Handle(0x1001));
        EXPECT_EQ(Liste(), (Noms{"First"}));
        Console.Printf("\n");
        EXPECT_EQ(ConsoleText(), "Recherche 2 connexion(s) First\n" + c.fragment + "\n");
    }
}

// Two records of 60 bytes ask for 120. Cutting the buffer down to that would leave no room for the
// 500 bytes of the status, so a request for growth must never make it smaller.
TEST_F(AccesRasTest, StatusRecordLargerThanTheGrownListStaysInTheBuffer) {
    // Two small connection records need less room than the first buffer;
    // the status call then writes a record of 500 bytes into the same one.
    Accepter(FakeConnexions, {60});
    Accepter(FakeStatut, {500});
    ras_->AjouterConnexion("First", 0x1001, RASCS_Connected);
    ras_->AjouterConnexion("Second", 0x2002, RASCS_Connected);

    int etat = 0;
    TConnexion* entree = TConnexion::ConnexionActive(etat);

    ASSERT_NE(entree, nullptr);
    // The status record overwrites the connection records in the shared buffer, so the name has to
    // be taken out before the status is asked.
    EXPECT_STREQ(entree->GetNom(), "First");
    EXPECT_EQ(etat, static_cast<int>(RASCS_Connected));
    EXPECT_EQ(TailleStatutRas, 500);
}

// The trace lists the entries in the order of the service, while the list shows them reversed
// because each new one is put at the head.
TEST_F(AccesRasTest, ThreePhoneBookEntriesGrowTheBuffer) {
    TraceActive = true;
    Accepter(FakeEntrees, {sizeof(RASENTRYNAMEA)});
    for (const char* nom : {"Orange", "Free", "Wanadoo"})
        ras_->AjouterEntree(nom);

    TConnexion::EnumererEntrees();

    const DWORD s = sizeof(RASENTRYNAMEA);
    EXPECT_EQ(Essais(FakeEntrees), Et(Plage(1, s), s));
    EXPECT_EQ(Liste(), (Noms{"Wanadoo", "Free", "Orange"}));
    EXPECT_EQ(ConsoleText(), "nouvelle connexion Orange\n"
                             "nouvelle connexion Free\n"
                             "nouvelle connexion Wanadoo\n");
}

TEST_F(AccesRasTest, GrowthBeyondSixteenMegabytesFails) {
    // 511-byte records: the list asks for a little more than 16 MB.
    TraceActive = true;
    Accepter(FakeEntrees, {511});
    // The division rounds down and one record is added, so the total passes the limit by 1 to 511
    // bytes, whatever the limit is. The size itself is accepted at 511; it is the growth that is
    // refused, and the result is the same as for a phone book that cannot be read.
    const int nombre = static_cast<int>(TailleTamponRasMax / 511) + 1;
    for (int i = 0; i < nombre; ++i)
        ras_->AjouterEntree(("E" + std::to_string(i)).c_str());

    TConnexion::EnumererEntrees();

    EXPECT_EQ(Essais(FakeEntrees), Plage(1, 511)); // no second call
    EXPECT_TRUE(Liste().empty());
    Console.Printf("\n");
    EXPECT_EQ(ConsoleText(), "Pas de connexion\n");
}

// ---- EnumererEntrees ----

TEST_F(AccesRasTest, PhoneBookEntriesAreAddedOnceWithTheirTraceLine) {
    for (bool trace : {true, false}) {
        SCOPED_TRACE(trace ? "trace on" : "trace off");
        Recommencer();
        TraceActive = trace;
        // The constructor links the entry into the list, so nothing else has to hold the pointer.
        // Being there first, "Free" stays last in the list, is not announced in the trace and
        // remains the same object.
        TConnexion* free = new TConnexion("Free");
        for (const char* nom : {"Orange", "Free", "Wanadoo"})
            ras_->AjouterEntree(nom);

        TConnexion::EnumererEntrees();

        EXPECT_EQ(Liste(), (Noms{"Wanadoo", "Orange", "Free"}));
        EXPECT_EQ(TConnexion::Chercher("Free"), free);
        EXPECT_EQ(ConsoleText(), trace ? "nouvelle connexion Orange\n"
                                         "nouvelle connexion Wanadoo\n"
                                       : "");
    }
}

TEST_F(AccesRasTest, FailedPhoneBookPrintsAFragmentAndGoesOnWithTheRegistry) {
    for (bool trace : {true, false}) {
        SCOPED_TRACE(trace ? "trace on" : "trace off");
        Recommencer();
        TraceActive = trace;
        ras_->AjouterEntree("Orange");
        // The code is neither a refused size nor a request for more room, so no further size is
        // tried and the registry is read next.
        ras_->FixerEchec(FakeEntrees, ERROR_CANNOT_OPEN_PHONEBOOK);
        EcrireAdresses({"Club"});

        TConnexion::EnumererEntrees();

        // A failure once the size is accepted ends the probing.
        EXPECT_EQ(Essais(FakeEntrees), Plage(1, sizeof(RASENTRYNAMEA)));
        EXPECT_EQ(Liste(), (Noms{"Club"}));
        // No line end: the registry's line continues it.
        EXPECT_EQ(ConsoleText(), trace ? "Pas de connexionnouvelle connexion Club\n" : "");
    }
}

// The phone book comes first and the registry after it. "Orange" is in both and is added once, by
// the phone book, which is why its trace line comes before that of "Club".
TEST_F(AccesRasTest, RegistryAddressesAreAddedOnceInTheirOrder) {
    TraceActive = true;
    ras_->AjouterEntree("Orange");
    EcrireAdresses({"Club", "Orange", "Maison"});
    // Kept to show that the enumeration does not rewrite the file.
    const std::string fichier = registre_.Read("HKEY_USERS.reg");

    TConnexion::EnumererEntrees();

    EXPECT_EQ(Liste(), (Noms{"Maison", "Club", "Orange"}));
    EXPECT_EQ(ConsoleText(), "nouvelle connexion Orange\n"
                             "nouvelle connexion Club\n"
                             "nouvelle connexion Maison\n");
    EXPECT_EQ(registre_.Read("HKEY_USERS.reg"), fichier); // read only

    // Again: nothing new.
    memo_.Clear();
    TConnexion::EnumererEntrees();
    EXPECT_EQ(Liste(), (Noms{"Maison", "Club", "Orange"}));
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(AccesRasTest, NoAddressKeyAddsAndPrintsNothing) {
    struct Cas {
        const char* nom;
        const char* cle; // another key written; none when null
    };
    // Each case puts a value near the wanted key but not in it, so a search by partial path or
    // under a wrong parent would wrongly add "Club".
    const std::vector<Cas> cas = {
        {"no registry at all", nullptr},
        {"a sibling key", "RemoteAccess\\Profile"},
        {"the parent only", "RemoteAccess"},
        {"the same name under another key", "Software\\RemoteAccess\\Addresses"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TraceActive = true;
        if (c.cle != nullptr) {
            // No root key is set here nor in the check further down, so both work from the
            // registry's default root.
            TRegistry registre;
            ASSERT_TRUE(registre.OpenKey(c.cle, true));
            registre.WriteString("Club", "adresse");
        }

        TConnexion::EnumererEntrees();

        EXPECT_TRUE(Liste().empty());
        EXPECT_EQ(ConsoleText(), "");
        // The key is not created by its reading.
        TRegistry registre;
        EXPECT_FALSE(registre.KeyExists(CleAdresses));
        // The file exists just in the cases that wrote a key themselves: looking for the addresses
        // must not create it.
        EXPECT_EQ(std::filesystem::exists(FichierRegistre()), c.cle != nullptr);
    }
}

TEST_F(AccesRasTest, DamagedRegistryNeverFailsTheEnumeration) {
    const std::string entete = "[HKEY_USERS\\" + CurrentLogin() + "\\RemoteAccess\\Addresses]\n";
    std::string bruit;
    // A fixed seed gives the same noise at each run, so a failure can be repeated. The unsigned
    // product wraps around by definition, and the byte is taken from bit 16 upwards because the
    // low bits of such a generator repeat quickly.
    uint32_t graine = 4321;
    for (int i = 0; i < 4096; ++i) {
        graine = graine * 1103515245u + 12345u;
        bruit += static_cast<char>(graine >> 16);
    }
    struct Cas {
        const char* nom;
        std::string contenu; // the registry file's text
        bool dossier;        // the file is a folder instead
        Noms attendu;
    };
    // Damage ends the reading without undoing what was read before it: "Club" counts when its line
    // is whole. "Orange" comes from the phone book and is expected in all the cases, whatever the
    // state of the registry file.
    const std::vector<Cas> cas = {
        {"garbage only", bruit, false, {"Orange"}},
        {"a sound value before the damage",
         "REGEDIT4\n\n" + entete + "\"Club\"=\"x\"\n\"coupe=\n[HKEY_USERS\\" + bruit + "\n",
         false,
         {"Club", "Orange"}},
        {"a key header cut short",
         "REGEDIT4\n\n[HKEY_USERS\\" + CurrentLogin() + "\\Remote",
         false,
         {"Orange"}},
        {"a folder in the file's place", "", true, {"Orange"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        ras_->AjouterEntree("Orange");
        // The path exists but cannot be read as a file. The folder is removed by Recommencer or
        // with the temporary folder.
        if (c.dossier)
            std::filesystem::create_directory(FichierRegistre());
        else
            registre_.Write("HKEY_USERS.reg", c.contenu);

        EXPECT_NO_THROW(TConnexion::EnumererEntrees());

        EXPECT_EQ(Liste(), c.attendu);
        if (!c.dossier) {
            EXPECT_EQ(registre_.Read("HKEY_USERS.reg"), c.contenu); // never made worse
        }
    }
}

// ---- ConnexionActive ----

TEST_F(AccesRasTest, ConnectionStateDecidesTheResult) {
    struct Cas {
        const char* nom;
        RASCONNSTATE brut;
        bool trouve;
        int etat;
        std::string fragment;
    };
    // An entry is returned for the connected state alone. The disconnected state adds nothing to
    // the trace, the authenticated one has its own word, and others are printed as a decimal
    // number, so 0x1000 appears as 4096. The state is cut to 16 bits before it is compared:
    // 0x7A5A2000 gives 0x2000, and 0x30002 gives 2.
    const std::vector<Cas> cas = {
        {"connected", RASCS_Connected, true, 0x2000, ""},
        {"disconnected", RASCS_Disconnected, false, 0x2001, ""},
        {"authenticated", RASCS_Authenticated, false, 14, "Authentifié,"},
        {"port opening", RASCS_OpenPort, false, 0, "état connexion=0,"},
        {"dialling", RASCS_ConnectDevice, false, 2, "état connexion=2,"},
        {"paused", 0x1000, false, 4096, "état connexion=4096,"},
        // Only the low 16 bits are the state.
        {"connected, high bits", 0x7A5A2000, true, 0x2000, ""},
        {"disconnected, high bits", 0xFFFF2001, false, 0x2001, ""},
        {"authenticated, high bits", 0x1000E, false, 14, "Authentifié,"},
        {"dialling, high bits", 0x30002, false, 2, "état connexion=2,"},
    };
    for (bool trace : {true, false}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(std::string(c.nom) + (trace ? ", trace on" : ", trace off"));
            Recommencer();
            TraceActive = trace;
            ras_->AjouterConnexion("Orange", 0x1001, c.brut);

            int etat = 42;
            TConnexion* entree = TConnexion::ConnexionActive(etat);
            // The next fragment of the trace goes on the same line.
            Console.Printf(" à 00:00:05\n");

            TConnexion* orange = TConnexion::Chercher("Orange");
            ASSERT_NE(orange, nullptr);
            EXPECT_EQ(entree, c.trouve ? orange : nullptr);
            EXPECT_EQ(etat, c.etat);
            EXPECT_EQ(HandleDe(orange), Handle(0x1001)); // whatever the state
            EXPECT_EQ(ConsoleText(),
                      trace ? "Recherche 1 connexion(s) Orange\n" + c.fragment + " à 00:00:05\n"
                            : " à 00:00:05\n");
        }
    }
}

// A fragment has no line end, so the next search goes on behind it on the same line. The text
// expected here depends on that.
TEST_F(AccesRasTest, AuthenticationFragmentsFollowEachOther) {
    TraceActive = true;
    ras_->AjouterConnexion("Orange", 0x1001, RASCS_Authenticated);
    int etat = 0;
    EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
    ras_->FixerEtat(0x1001, RASCS_ConnectDevice);
    EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
    Console.Printf("\n");
    EXPECT_EQ(ConsoleText(), "Recherche 1 connexion(s) Orange\n"
                             "Authentifié,Recherche 1 connexion(s) Orange\n"
                             "état connexion=2,\n");
}

TEST_F(AccesRasTest, UnreadableStatusCountsAsConnected) {
    struct Cas {
        const char* nom;
        DWORD echec;     // returned once the size is accepted; 0: none
        bool toutRefuse; // every status size refused
    };
    // Once the size is accepted, any failure ends the status call, even 603, which makes the
    // buffer grow when it answers an enumeration. The size 600 in the last case is out of reach,
    // as the probing stops at 511.
    const std::vector<Cas> cas = {
        {"failure code", ERROR_INVALID_HANDLE, false},
        {"603 is a failure here", ERROR_BUFFER_TOO_SMALL, false},
        {"no library function", ERROR_PROC_NOT_FOUND, false},
        {"every size refused", 0, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TraceActive = true;
        ras_->AjouterConnexion("Orange", 0x1001, RASCS_ConnectDevice);
        if (c.echec != 0)
            ras_->FixerEchec(FakeStatut, c.echec);
        if (c.toutRefuse)
            Accepter(FakeStatut, {600});

        int etat = 42;
        TConnexion* entree = TConnexion::ConnexionActive(etat);

        // The entry is returned although etat says disconnected. A caller therefore cannot tell
        // from etat alone whether a connection was found.
        ASSERT_NE(entree, nullptr);
        EXPECT_EQ(entree->Nom, "Orange");
        EXPECT_EQ(etat, static_cast<int>(RASCS_Disconnected));
        EXPECT_EQ(HandleDe(entree), Handle(0x1001));
        // The size is remembered although the call failed, because a failure other than a refusal
        // shows that the size was right.
        const DWORD taille = c.toutRefuse ? 511 : sizeof(RASCONNSTATUSA);
        EXPECT_EQ(Essais(FakeStatut), Plage(1, taille));
        EXPECT_EQ(TailleStatutRas, static_cast<int>(taille));
        Console.Printf("\n");
        EXPECT_EQ(ConsoleText(), "Recherche 1 connexion(s) Orange\n\n");

        // Remembered: a later call starts there.
        ras_->OublierEssais();
        EXPECT_EQ(TConnexion::ConnexionActive(etat), entree);
        EXPECT_EQ(Essais(FakeStatut), (Tailles{taille}));
    }
}

TEST_F(AccesRasTest, NoConnectionOrAFailedEnumerationGivesNone) {
    struct Cas {
        const char* nom;
        bool connexion; // one in the service's list
        DWORD echec;    // of the enumeration once its size is accepted
    };
    const std::vector<Cas> cas = {
        {"no connection", false, 0},
        {"failed enumeration", true, ERROR_INVALID_HANDLE},
        {"enumeration answers 621", true, ERROR_CANNOT_OPEN_PHONEBOOK},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TraceActive = true;
        if (c.connexion)
            ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);
        // A code of 0 means no failure, so the first case has a working service with an empty
        // list.
        ras_->FixerEchec(FakeConnexions, c.echec);

        int etat = 42;
        EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
        EXPECT_EQ(etat, static_cast<int>(RASCS_Disconnected));
        // The probing ends at the structure's size in all three cases, and that size is
        // remembered. No status is asked without a connection, so its size is still at the
        // starting value of 1.
        EXPECT_EQ(Essais(FakeConnexions), Plage(1, sizeof(RASCONNA)));
        EXPECT_EQ(TailleConnexionRas, static_cast<int>(sizeof(RASCONNA)));
        EXPECT_TRUE(Essais(FakeStatut).empty());
        EXPECT_EQ(TailleStatutRas, 1);
        EXPECT_TRUE(Liste().empty());
        EXPECT_EQ(ConsoleText(), "");
    }
}

// An entry found through a live connection is added at the head without an account. Unlike the
// phone book's entries it gets no "nouvelle connexion" line; just its name appears after the
// search.
TEST_F(AccesRasTest, ConnectionOfAnUnknownEntryCreatesItSilently) {
    TraceActive = true;
    TForfait* net = new TForfait("Net");
    TConnexion* maison = new TConnexion("Maison");
    maison->SetCompte(net);
    ras_->AjouterConnexion("Inconnue", 0x1001, RASCS_Connected);

    int etat = 0;
    TConnexion* inconnue = TConnexion::ConnexionActive(etat);

    ASSERT_NE(inconnue, nullptr);
    EXPECT_EQ(inconnue->Nom, "Inconnue");
    EXPECT_EQ(inconnue->GetCompte(), nullptr);
    EXPECT_EQ(Liste(), (Noms{"Inconnue", "Maison"})); // first in the list
    EXPECT_EQ(ConsoleText(), "Recherche 1 connexion(s) Inconnue\n");

    // Known from then on, and a known entry keeps its account.
    EXPECT_EQ(TConnexion::ConnexionActive(etat), inconnue);
    // Replaces the live connection by one of the other entry. The search updates the entry it
    // finds and does not clear the handle of the one seen before.
    ras_->RetirerConnexions();
    ras_->AjouterConnexion("Maison", 0x2002, RASCS_Connected);
    EXPECT_EQ(TConnexion::ConnexionActive(etat), maison);
    EXPECT_EQ(maison->GetCompte(), net);
    EXPECT_EQ(HandleDe(maison), Handle(0x2002));
    EXPECT_EQ(HandleDe(inconnue), Handle(0x1001)); // the last handle seen stays
    EXPECT_EQ(Liste(), (Noms{"Inconnue", "Maison"}));
}

TEST_F(AccesRasTest, SimulationAnswersConnectedWithoutTheService) {
    struct Cas {
        const char* nom;
        Noms avant;   // the list before, first to last
        Noms attendu; // after
    };
    const std::vector<Cas> cas = {
        {"empty list", {}, {"Simulation"}},
        {"other entries", {"Orange", "Free"}, {"Simulation", "Orange", "Free"}},
        {"entry known", {"Orange", "Simulation"}, {"Orange", "Simulation"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TraceActive = true;
        // Each new entry goes to the head, so the names are added from last to first to obtain the
        // order written in the case.
        for (auto nom = c.avant.rbegin(); nom != c.avant.rend(); ++nom)
            new TConnexion(nom->c_str());
        // Null except in the case that already has the entry; there, the simulation must reuse it
        // instead of adding a second.
        TConnexion* connue = TConnexion::Chercher("Simulation");
        // A real connection is available, so an answer naming "Orange" or a recorded try would
        // show that the service was asked in spite of the mode.
        ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);
        ModeSimulation = true;

        TConnexion* premiere = nullptr;
        for (int appel = 0; appel < 3; ++appel) {
            SCOPED_TRACE(appel);
            int etat = 42;
            TConnexion* e = TConnexion::ConnexionActive(etat);
            ASSERT_NE(e, nullptr);
            if (premiere == nullptr)
                premiere = e;
            EXPECT_EQ(e, premiere); // created once
            EXPECT_EQ(e->Nom, "Simulation");
            EXPECT_EQ(etat, static_cast<int>(RASCS_Connected));
        }
        if (connue != nullptr) {
            EXPECT_EQ(premiere, connue);
        }
        EXPECT_EQ(Liste(), c.attendu);
        EXPECT_EQ(premiere->GetCompte(), nullptr);
        // The simulated entry has no handle, which is why hanging it up cannot go through the
        // service.
        EXPECT_EQ(HandleDe(premiere), nullptr);
        for (int sorte : {FakeEntrees, FakeConnexions, FakeStatut})
            EXPECT_EQ(ras_->NombreEssais(sorte), 0);
        EXPECT_EQ(ConsoleText(), "");

        // Mode off: the service answers again.
        ModeSimulation = false;
        int etat = 0;
        TConnexion* orange = TConnexion::ConnexionActive(etat);
        ASSERT_NE(orange, nullptr);
        EXPECT_EQ(orange->Nom, "Orange");
    }
}

// ---- Raccrocher ----

TEST_F(AccesRasTest, HangUpUsesTheLastHandleSeen) {
    ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);
    int etat = 0;
    TConnexion* orange = TConnexion::ConnexionActive(etat);
    ASSERT_NE(orange, nullptr);

    EXPECT_TRUE(orange->Raccrocher());
    EXPECT_EQ(ras_->NombreRaccrochages(), 1);
    EXPECT_EQ(ras_->DernierRaccrochage(), 0x1001u);

    // The connection is gone; its handle stays, and the service refuses it.
    EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
    EXPECT_EQ(HandleDe(orange), Handle(0x1001));
    // The count goes up to 2 because refused calls reach the service too. The entry does not
    // remember that its connection has ended.
    EXPECT_FALSE(orange->Raccrocher());
    EXPECT_EQ(ras_->NombreRaccrochages(), 2);

    // A new connection of the entry: its handle replaces the old one.
    ras_->AjouterConnexion("Orange", 0x3003, RASCS_ConnectDevice);
    // A dialling connection gives no entry, but the search has already stored its handle. That is
    // what lets Raccrocher stop a call before it is connected.
    EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
    EXPECT_TRUE(orange->Raccrocher());
    EXPECT_EQ(ras_->NombreRaccrochages(), 3);
    EXPECT_EQ(ras_->DernierRaccrochage(), 0x3003u);
}

// An entry never seen connected has a null handle, and Raccrocher fails before calling the
// service, as the count of 0 shows.
TEST_F(AccesRasTest, HangUpWithoutHandleFails) {
    TConnexion* maison = new TConnexion("Maison");
    EXPECT_FALSE(maison->Raccrocher());
    EXPECT_EQ(ras_->NombreRaccrochages(), 0);
}

TEST_F(AccesRasTest, HangUpInSimulationEndsIt) {
    // Whatever the entry: its handle is not used.
    ras_->AjouterConnexion("Orange", 0x1001, RASCS_Connected);
    int etat = 0;
    TConnexion* orange = TConnexion::ConnexionActive(etat);
    ASSERT_NE(orange, nullptr);
    TConnexion* sans = new TConnexion("Maison");

    // One entry has a handle and the other has none. Both succeed, since the mode is checked
    // before the handle and clearing it is the hang-up.
    for (TConnexion* c : {orange, sans}) {
        SCOPED_TRACE(c->Nom);
        ModeSimulation = true;
        EXPECT_TRUE(c->Raccrocher());
        EXPECT_FALSE(ModeSimulation);
        EXPECT_EQ(ras_->NombreRaccrochages(), 0);
    }
    // The real connection was left alone and is found again as soon as the mode is off.
    EXPECT_EQ(TConnexion::ConnexionActive(etat), orange);
}

TEST_F(AccesRasTest, HangUpInSimulationBeforeTheMonitorRuns) {
    // Created suspended: the thread and its event do not exist yet.
    ThreadSurveillance = new TSurveillance(true);
    ModeSimulation = true;
    int etat = 0;
    TConnexion* simulation = TConnexion::ConnexionActive(etat);
    ASSERT_NE(simulation, nullptr);

    // Raccrocher wakes the monitor through its event when it ends a simulation. Here the monitor
    // object exists while Evenement is still null, so testing the object alone would not be
    // enough.
    EXPECT_TRUE(simulation->Raccrocher());
    EXPECT_FALSE(ModeSimulation);
    EXPECT_EQ(ThreadSurveillance->Evenement, nullptr);
    EXPECT_FALSE(ThreadSurveillance->Started());
}

// The monitor thread, each of its waits held until the test lets it end.
class AccesRasSurveillanceTest : public AccesRasTest {
protected:
    // Upper limit of each wait between the threads, so that a monitor that never arrives makes the
    // test fail instead of hanging.
    static constexpr auto Delai = std::chrono::seconds(10);

    void SetUp() override {
        AccesRasTest::SetUp();
        // Runs on the thread that waits. Each wait takes the next index and is held until more
        // than that many have been released, so wait 0 ends once liberees_ is 1. The real event is
        // then polled without delay, which turns the timing of the monitor into steps that the
        // test controls.
        SetEventWaitHook([this](TEvent& evenement, uint32_t) {
            std::unique_lock<std::mutex> l(mutex_);
            const size_t index = attentes_++;
            change_.notify_all();
            change_.wait_for(l, Delai, [&] { return fin_ || liberees_ > index; });
            // The lock is dropped around the call into the event, then taken again to record the
            // result.
            l.unlock();
            // Ends as signalled when the event was set meanwhile.
            const TEvent::TWaitResult r = WaitForEventReally(evenement, 0);
            l.lock();
            resultats_.push_back(r);
            change_.notify_all();
            return r;
        });
    }

    void TearDown() override {
        {
            std::lock_guard<std::mutex> l(mutex_);
            // Ends the wait in progress and lets later ones through. Without it, deleting the
            // monitor in the base class would have to sit out the time limit of a held wait.
            fin_ = true;
        }
        change_.notify_all();
        AccesRasTest::TearDown(); // stops the monitor, then removes the hook
    }

    // Waits until the monitor is in its n-th wait, serving the main
    // thread's queue meanwhile.
    bool AttendreAttente(size_t n) {
        // The count never goes down, so this returns at once if the monitor has already reached
        // that wait.
        return Attendre([&] { return attentes_ >= n; });
    }

    // Lets the next wait end, and waits until it has.
    bool Liberer() {
        // The n-th release matches the n-th result because one thread alone is waiting. Returning
        // after the result is recorded makes it possible to read it with Resultat straight away.
        size_t n;
        {
            std::lock_guard<std::mutex> l(mutex_);
            n = ++liberees_;
        }
        change_.notify_all();
        return Attendre([&] { return resultats_.size() >= n; });
    }

    // Counts from zero, unlike AttendreAttente: Resultat(0) belongs to the first wait.
    TEvent::TWaitResult Resultat(size_t i) {
        std::lock_guard<std::mutex> l(mutex_);
        return resultats_.at(i);
    }

    // The current connection is read through the monitor's own method; the tick and the start time
    // it also returns are not needed here.
    TConnexion* Courante() {
        TConnexion* courante;
        DWORD tick;
        TDateTime debut;
        ThreadSurveillance->LireEnCours(courante, tick, debut);
        return courante;
    }

private:
    template <typename Condition> bool Attendre(Condition condition) {
        // Returns false at the time limit. The mutex is released while the queue is served,
        // because calls queued for the main thread run right here and the monitor may need the
        // mutex meanwhile. The waits last 20 ms at most, so the queue is served regularly even if
        // nobody signals the condition.
        const auto limite = std::chrono::steady_clock::now() + Delai;
        std::unique_lock<std::mutex> l(mutex_);
        while (!condition()) {
            l.unlock();
            CheckSynchronize();
            l.lock();
            if (change_.wait_for(l, std::chrono::milliseconds(20), condition))
                break;
            if (std::chrono::steady_clock::now() > limite)
                return false;
        }
        return true;
    }

    // Guards the counters, the flag and the results below, which the hook changes on the monitor's
    // thread and the test reads on its own.
    std::mutex mutex_;
    std::condition_variable change_;
    // Waits begun so far, whereas liberees_ counts those allowed to end. The monitor is held as
    // long as the first is ahead of the second and fin_ is false.
    size_t attentes_ = 0;
    size_t liberees_ = 0;
    bool fin_ = false;
    std::vector<TEvent::TWaitResult> resultats_;
};

TEST_F(AccesRasSurveillanceTest, HangUpInSimulationWakesTheMonitor) {
    ModeSimulation = true;
    ThreadSurveillance = new TSurveillance(false);

    // A first wait that nobody signals: the monitor finds the simulation.
    ASSERT_TRUE(AttendreAttente(1));
    // With the event not set, the released wait counts as a timeout and the monitor makes its
    // first search. Being in the second wait then means that this search is finished, so its
    // effects can be checked.
    ASSERT_TRUE(Liberer());
    EXPECT_EQ(Resultat(0), TEvent::wrTimeout);
    ASSERT_TRUE(AttendreAttente(2));
    TConnexion* simulation = TConnexion::Chercher("Simulation");
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(Courante(), simulation);
    EXPECT_EQ(ras_->NombreEssais(FakeConnexions), 0);

    // The monitor is held in its second wait, so the event is set during that wait and has to be
    // seen when it ends.
    EXPECT_TRUE(simulation->Raccrocher());
    EXPECT_FALSE(ModeSimulation);

    // The wait in progress ends as signalled, and the monitor, back on the
    // service, sees the end of the simulated connection.
    ASSERT_TRUE(Liberer());
    EXPECT_EQ(Resultat(1), TEvent::wrSignaled);
    // The third wait begins after a full pass on the service. That service has no connection, so
    // the current one is null, and the tries recorded now show that it was really asked.
    ASSERT_TRUE(AttendreAttente(3));
    EXPECT_EQ(Courante(), nullptr);
    EXPECT_GT(ras_->NombreEssais(FakeConnexions), 0);
    EXPECT_EQ(ras_->NombreRaccrochages(), 0);
}

// ---- Missing service ----

TEST_F(AccesRasTest, MissingServiceFailsEveryOperationQuietly) {
    struct Cas {
        const char* nom;
        std::string chemin;
    };
    // The library can be absent, or it can load but lack the functions, as the mathematics library
    // does. Both have to give the same results.
    const std::vector<Cas> cas = {
        {"no library", dir_.File("absent.so")},
        {"a library without the functions", "libm.so.6"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        SansService(c.chemin);
        TraceActive = true;
        EcrireAdresses({"Club"});

        EXPECT_NO_THROW(TConnexion::EnumererEntrees());
        EXPECT_EQ(Liste(), (Noms{"Club"}));
        // The missing service reads like a phone book that cannot be opened, and the registry's
        // entries are added all the same.
        EXPECT_EQ(ConsoleText(), "Pas de connexionnouvelle connexion Club\n");

        memo_.Clear();
        int etat = 42;
        EXPECT_EQ(TConnexion::ConnexionActive(etat), nullptr);
        EXPECT_EQ(etat, static_cast<int>(RASCS_Disconnected));
        EXPECT_EQ(TailleConnexionRas, 1); // the failure is no refused size
        EXPECT_EQ(ConsoleText(), "");

        TConnexion* club = TConnexion::Chercher("Club");
        {
            VerrouListe v(VerrouConnexions());
            // Set by hand, since no service could supply a handle. With a null one Raccrocher
            // would fail earlier and the missing library would not be put to the test.
            club->HandleRas = Handle(0x1001);
        }
        EXPECT_FALSE(club->Raccrocher());
        ModeSimulation = true;
        EXPECT_TRUE(club->Raccrocher());
        EXPECT_FALSE(ModeSimulation);

        // The settings load completes.
        ResetModel();
        // Set to the opposite of the expected value, so that the check proves that the load writes
        // it.
        NotificationRas = true;
        EXPECT_NO_THROW(LireConfig());
        EXPECT_FALSE(NotificationRas);
        EXPECT_EQ(Liste(), (Noms{"Club"}));
    }
}

// ---- End of the settings load ----

TEST_F(AccesRasTest, SettingsLoadTakesNotificationFromTheLibraryAndListsEntries) {
    struct Cas {
        const char* chemin;
        bool notification;
    };
    const std::vector<Cas> cas = {
        {FAKE_RAS_PATH, true},
        {FAKE_RAS_SANS_NOTIFICATION_PATH, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.chemin);
        Recommencer();
        // Recommencer resets the service of the case before; this one then replaces it, since the
        // notification depends on the library that is loaded.
        Charger(c.chemin);
        dir_.Write("tavelo.cfg", "[Connexion Maison]\nCompte=\n");
        ras_->AjouterEntree("Orange");
        EcrireAdresses({"Club"});
        // Starts from the wrong value in both cases, so a load that did not touch the flag would
        // fail the test.
        NotificationRas = !c.notification;

        LireConfig();

        EXPECT_EQ(NotificationRas, c.notification);
        // Read from the end, this is the order of the load: "Maison" from the settings, "Orange"
        // from the phone book, then "Club" from the registry.
        EXPECT_EQ(Liste(), (Noms{"Club", "Orange", "Maison"}));
    }
}

TEST_F(AccesRasTest, SettingsLoadListsEntriesBeforeRaisingTheSaveError) {
    // A period that ended on 1 March: its closure saves the whole file.
    dir_.Write("tavelo.cfg", "[Compte Net]\nDatePeriode=01/02/2002\nMois=1\nConsomme=600\n"
                             "[Connexion Maison]\nCompte=Net\n");
    // The file stays readable, so the load goes through, but the save that follows the closure
    // cannot write to it.
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    ras_->AjouterEntree("Orange");
    EcrireAdresses({"Club"});

    // The exception has to come out of LireConfig, but after the rest of the load. The checks that
    // follow would fail if it left the function at the moment of the save.
    try {
        LireConfig();
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Impossible d'écrire dans ./tavelo.cfg");
    }

    EXPECT_TRUE(NotificationRas);
    EXPECT_EQ(Liste(), (Noms{"Club", "Orange", "Maison"}));
    TForfait* net = TForfait::Chercher("Net");
    ASSERT_NE(net, nullptr);
    // The 600 read from the file are reset although the save failed, so memory and file differ at
    // this point.
    EXPECT_EQ(net->Consomme, 0); // closed in memory
    TConnexion* maison = TConnexion::Chercher("Maison");
    ASSERT_NE(maison, nullptr);
    EXPECT_EQ(maison->GetCompte(), net);
}

} // namespace
