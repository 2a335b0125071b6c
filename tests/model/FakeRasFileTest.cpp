// The file mode of the fake remote-access service, by which a test drives
// a program that runs in another process: what the file holds is what the
// service answers, read again when the file changes, and a change sets the
// events registered for connection notification.
#include "platform/Event.h"
#include "platform/RemoteAccess.h"
#include "tests/support/FakeRasService.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Entrees = std::vector<std::string>;
// Name, handle and state as the status call gives it.
using Connexion = std::tuple<std::string, uintptr_t, DWORD>;
using Connexions = std::vector<Connexion>;

// Both lists keep the order of the enumeration calls, so comparing them with expected vectors
// checks order as well as content.
struct Vu {
    Entrees entrees;
    Connexions connexions;
};

class FakeRasFileTest : public ::testing::Test {
protected:
    std::string Fichier() const { return dir_.File("ras.txt"); }

    // Written whole beside it, then renamed into place.
    void Remplacer(const std::string& contenu) const {
        // The new content goes to a second name in the same directory, so the rename stays on one
        // file system and a reader polling the file finds the old text or the new, not a
        // half-written one.
        dir_.Write("ras.txt.nouveau", contenu);
        std::filesystem::rename(dir_.File("ras.txt.nouveau"), Fichier());
    }

    // What the service answers through the platform's calls.
    static Vu Lire() {
        Vu vu;
        std::vector<RASENTRYNAMEA> entrees(16);
        entrees[0].dwSize = sizeof(RASENTRYNAMEA);
        // The size is given in bytes on input and overwritten by the call, which is why it is
        // computed again before the connections are listed.
        DWORD octets = static_cast<DWORD>(entrees.size() * sizeof(RASENTRYNAMEA));
        DWORD nombre = 0;
        EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entrees.data(), &octets, &nombre), 0u);
        // EXPECT_EQ does not leave the function when the call fails, so the second bound keeps a
        // count above 16 from reading past the buffer.
        for (DWORD i = 0; i < nombre && i < entrees.size(); ++i)
            vu.entrees.push_back(entrees[i].szEntryName);

        std::vector<RASCONNA> connexions(16);
        connexions[0].dwSize = sizeof(RASCONNA);
        octets = static_cast<DWORD>(connexions.size() * sizeof(RASCONNA));
        nombre = 0;
        EXPECT_EQ(RasEnumConnectionsA(connexions.data(), &octets, &nombre), 0u);
        for (DWORD i = 0; i < nombre && i < connexions.size(); ++i) {
            RASCONNSTATUSA statut{};
            statut.dwSize = sizeof statut;
            EXPECT_EQ(RasGetConnectStatusA(connexions[i].hrasconn, &statut), 0u);
            vu.connexions.emplace_back(connexions[i].szEntryName,
                                       reinterpret_cast<uintptr_t>(connexions[i].hrasconn),
                                       statut.rasconnstate);
        }
        return vu;
    }

    static void Inscrire(TEvent& evenement) {
        // INVALID_HANDLE_VALUE asks for the notifications of all connections instead of one. A
        // failed ASSERT_EQ returns from this helper only; the calling test goes on to its waits.
        ASSERT_EQ(RasConnectionNotificationA(reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE),
                                             evenement.Handle(),
                                             RASCN_Connection | RASCN_Disconnection),
                  0u);
    }

    // The order of these members matters: the directory must exist before its path goes into the
    // variable, and the variable is set before the service is created. Destruction runs the other
    // way, the service first.
    TempDir dir_;
    ScopedEnv fichier_{"TAVELO_FAKE_RAS_FILE", dir_.File("ras.txt")};
    std::unique_ptr<FakeRasService> ras_ = std::make_unique<FakeRasService>(FAKE_RAS_PATH);
};

struct CasFichier {
    const char* nom;
    const char* contenu;
    Entrees entrees;
    Connexions connexions;
};

// The last two words of a connection line are handle and state, and what stands before them is the
// name: "Free Wanadoo 0x20 0x2001" gives handle 32 and state 8193, RASCS_Disconnected. Blanks
// around a name are dropped. The last case collects lines that must be skipped without losing the
// good ones after them: no name, handle zero, a missing state, a negative or overflowing handle,
// an unknown state word, a state of 2^32 that does not fit a DWORD, an unknown keyword and a
// capital letter in the keyword.
const CasFichier CasDeLecture[] = {
    {"fichier vide", "", {}, {}},
    {"entrees, noms avec blancs",
     "entree Orange\nentree  Free Wanadoo \n",
     {"Orange", "Free Wanadoo"},
     {}},
    {"connexion, etat decimal",
     "entree Net\nconnexion Net 17 8192\n",
     {"Net"},
     {{"Net", 17, RASCS_Connected}}},
    {"connexion, nom avec blancs, etat hexadecimal",
     "connexion Free Wanadoo 0x20 0x2001\n",
     {},
     {{"Free Wanadoo", 32, RASCS_Disconnected}}},
    {"etats nommes",
     "connexion A 1 connecte\nconnexion B 2 deconnecte\n",
     {},
     {{"A", 1, RASCS_Connected}, {"B", 2, RASCS_Disconnected}}},
    {"etat en cours d'etablissement", "connexion A 3 14\n", {}, {{"A", 3, RASCS_Authenticated}}},
    {"commentaires, lignes blanches, fins CRLF, derniere ligne sans fin",
     "# essai\r\n\r\n   \nentree A\r\n  # autre\nentree B",
     {"A", "B"},
     {}},
    {"lignes illisibles sautees, les autres gardees",
     "entree\nconnexion A 0 connecte\nconnexion A 5\nconnexion A -3 connecte\n"
     "connexion A 7 bientot\nconnexion A 99999999999999999999999 connecte\n"
     "connexion A 8 0x100000000\ninconnu B\nEntree C\nentree D\nconnexion D 9 connecte\n",
     {"D"},
     {{"D", 9, RASCS_Connected}}},
};

TEST_F(FakeRasFileTest, EachLineOfTheFileIsWhatTheServiceAnswers) {
    for (const CasFichier& cas : CasDeLecture) {
        SCOPED_TRACE(cas.nom);
        // All cases run in one fixture, so the service is reset before each file is put in place.
        ras_->Reinitialiser();
        Remplacer(cas.contenu);
        const Vu vu = Lire();
        EXPECT_EQ(vu.entrees, cas.entrees);
        EXPECT_EQ(vu.connexions, cas.connexions);
    }
}

TEST_F(FakeRasFileTest, AMissingFileHoldsNothingWhateverWasScripted) {
    ras_->AjouterEntree("Scriptee");
    ras_->AjouterConnexion("Scriptee", 5, RASCS_Connected);
    // The variable names a path where no file was written. File mode still applies, and the
    // scripted entry and connection stay hidden.
    const Vu vu = Lire();
    EXPECT_TRUE(vu.entrees.empty());
    EXPECT_TRUE(vu.connexions.empty());
}

TEST_F(FakeRasFileTest, WithoutTheVariableTheScriptedServiceAnswers) {
    Remplacer("entree DuFichier\n");
    // The variable goes away after the service was created, so the choice between file and script
    // has to be made at the call. The file stays in place, which shows that it is then ignored.
    unsetenv("TAVELO_FAKE_RAS_FILE");
    ras_->AjouterEntree("Scriptee");
    EXPECT_EQ(Lire().entrees, Entrees{"Scriptee"});
}

TEST_F(FakeRasFileTest, EachChangeOfTheFileIsReadAtTheNextCall) {
    Remplacer("entree A\n");
    EXPECT_EQ(Lire().entrees, Entrees{"A"});
    Remplacer("entree A\nconnexion A 4 connecte\n");
    EXPECT_EQ(Lire().connexions, (Connexions{{"A", 4, RASCS_Connected}}));
    // Rewritten in place, with another size.
    dir_.Write("ras.txt", "entree Bien plus long\n");
    // The text shrinks from 32 bytes to 22, so the size tells the two versions apart even if their
    // time stamps are equal.
    EXPECT_EQ(Lire().entrees, Entrees{"Bien plus long"});
    EXPECT_TRUE(Lire().connexions.empty());
    std::filesystem::remove(Fichier());
    EXPECT_TRUE(Lire().entrees.empty());
}

TEST_F(FakeRasFileTest, AHangUpHoldsUntilTheFileChanges) {
    Remplacer("connexion A 4 connecte\n");
    ASSERT_EQ(Lire().connexions.size(), 1u);
    EXPECT_EQ(RasHangUpA(reinterpret_cast<HRASCONN>(uintptr_t{4})), 0u);
    // The file still lists handle 4 here; the service itself has to remember the hang-up until new
    // content arrives.
    EXPECT_TRUE(Lire().connexions.empty());
    Remplacer("connexion A 5 connecte\n");
    EXPECT_EQ(Lire().connexions, (Connexions{{"A", 5, RASCS_Connected}}));
}

TEST_F(FakeRasFileTest, ReplacingTheFileSetsTheRegisteredEvents) {
    Remplacer("entree A\n");
    // This read makes the present content the known one, so that the registrations below find no
    // change to report.
    Lire();
    TEvent premier, second;
    Inscrire(premier);
    Inscrire(second);
    // Nothing changed since the last read: no event is set yet.
    EXPECT_EQ(premier.WaitFor(0), TEvent::wrTimeout);
    EXPECT_EQ(second.WaitFor(0), TEvent::wrTimeout);
    Remplacer("entree A\nconnexion A 4 connecte\n");
    // No call to the service is made between the replacement and this wait, so the event must be
    // set without one. Ten seconds is only the upper limit; the wait ends as soon as the event is
    // set.
    EXPECT_EQ(premier.WaitFor(10000), TEvent::wrSignaled);
    EXPECT_EQ(second.WaitFor(10000), TEvent::wrSignaled);
    EXPECT_EQ(Lire().connexions, (Connexions{{"A", 4, RASCS_Connected}}));
    // Again after the events were reset, for a file that did not exist.
    std::filesystem::remove(Fichier());
    EXPECT_EQ(premier.WaitFor(10000), TEvent::wrSignaled);
    EXPECT_TRUE(Lire().connexions.empty());
    Remplacer("connexion A 6 connecte\n");
    EXPECT_EQ(premier.WaitFor(10000), TEvent::wrSignaled);
}

TEST_F(FakeRasFileTest, AChangeBeforeTheRegistrationIsNotLost) {
    Remplacer("entree A\n");
    Lire();
    Remplacer("connexion A 4 connecte\n");
    TEvent evenement;
    Inscrire(evenement);
    // With a timeout of zero the event must already be set when the registration returns, so
    // registering has to notice that the file differs from the one last read.
    EXPECT_EQ(evenement.WaitFor(0), TEvent::wrSignaled);
}

} // namespace
