#include "core/Console.h"

#include "platform/Strings.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lignes = std::vector<std::string>;

Lignes LignesDe(const TStrings& liste) {
    Lignes lignes;
    for (int i = 0; i < liste.Count(); ++i)
        lignes.push_back(liste.Get(i));
    return lignes;
}

// Each text goes through Printf as an argument, so that a percent sign or a
// carriage return in it is placed as it is.
void Ecrire(TConsole& console, const Lignes& textes) {
    for (const std::string& t : textes)
        console.Printf("%s", t.c_str());
}

// Whether the memo's last line is open, seen from outside: a probe text
// continues an open line and starts a new one otherwise. The probe stays.
bool DerniereLigneOuverte(TConsole& console, const TStrings& memo) {
    const Lignes avant = LignesDe(memo);
    console.Printf("#");
    const Lignes apres = LignesDe(memo);
    if (!avant.empty() && apres.size() == avant.size() && apres.back() == avant.back() + "#")
        return true;
    EXPECT_EQ(apres.size(), avant.size() + 1) << "the probe neither continued nor added a line";
    return false;
}

// A console of its own on an unbounded memo; the global Console is left alone.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        CheckSynchronize(); // leftovers of earlier tests
        console.SetMemo(&memo);
    }
    void TearDown() override {
        console.SetMemo(nullptr);
        CheckSynchronize();
    }

    TStringList memo;
    TConsole console;
};

struct CasLignes {
    const char* nom;
    Lignes textes;
    Lignes attendu;
    bool ouverte; // the last line continues with the next text
};

const std::vector<CasLignes> kCasLignes = {
    {"pieces", {"a\nb\nc"}, {"a", "b", "c"}, true},
    {"pieces then continuation", {"a\nb\nc", "d\n"}, {"a", "b", "cd"}, false},
    {"fragments join", {"ab", "cd\n"}, {"abcd"}, false},
    {"three fragments", {"Pas ", "de ", "connexion"}, {"Pas de connexion"}, true},
    {"final line feed leaves nothing open", {"x\n"}, {"x"}, false},
    {"two line feeds", {"x\n\n"}, {"x", ""}, false},
    {"line feed alone adds an empty line", {"\n"}, {""}, false},
    {"line feed alone finishes an open line", {"ab", "\n"}, {"ab"}, false},
    {"carriage return replaces the open line", {"ab", "\rcd"}, {"cd"}, true},
    {"carriage return then finished", {"x", "\ry\n"}, {"y"}, false},
    {"carriage return with no line open", {"x\n", "\ry\n"}, {"x", "y"}, false},
    {"carriage return alone empties the open line", {"x", "\r"}, {""}, true},
    {"carriage return inside a line stays", {"a\rb\n"}, {"a\rb"}, false},
    {"only the first carriage return goes", {"x", "\r\ry\n"}, {"\ry"}, false},
    {"carriage return of a later piece", {"x", "1\n\r2"}, {"x1", "2"}, true},
    {"empty text with no line open", {""}, {""}, true},
    {"empty text after a finished line", {"x\n", ""}, {"x", ""}, true},
    {"empty text with a line open", {"x", ""}, {"x"}, true},
    {"percent signs pass through", {"Compte 100% nuit\n"}, {"Compte 100% nuit"}, false},
};

TEST_F(ConsoleTest, PlacesTextsByTheLineRules) {
    for (const CasLignes& c : kCasLignes) {
        SCOPED_TRACE(c.nom);
        TStringList m;
        TConsole cons;
        cons.SetMemo(&m);
        Ecrire(cons, c.textes);
        EXPECT_EQ(LignesDe(m), c.attendu);
        EXPECT_EQ(DerniereLigneOuverte(cons, m), c.ouverte);
        cons.SetMemo(nullptr);
    }
}

TEST_F(ConsoleTest, PrintfFormatsArgumentsAndReturnsTheLength) {
    EXPECT_EQ(console.Printf("Compte %s : %d%%\n", "Tarif 100%d nuit", 5), 29);
    EXPECT_EQ(console.Printf("%s", "\xC3\xA9t\xC3\xA9"), 5); // bytes, not characters
    EXPECT_EQ(console.Printf("%s", ""), 0);
    EXPECT_EQ(LignesDe(memo), (Lignes{"Compte Tarif 100%d nuit : 5%", "\xC3\xA9t\xC3\xA9"}));
}

struct CasCoupe {
    const char* nom;
    std::string texte;
    size_t garde; // bytes kept
};

std::string As(size_t n) {
    return std::string(n, 'a');
}

const std::string kE = "\xC3\xA9";            // é, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";     // €, 3 bytes
const std::string kClef = "\xF0\x9F\x94\x91"; // 🔑, 4 bytes

const std::vector<CasCoupe> kCasCoupe = {
    {"fits exactly", As(1998), 1998},
    {"one byte over", As(1999), 1998},
    {"far over", As(5000), 1998},
    {"two-byte character ends at the limit", As(1996) + kE + "b", 1998},
    {"two-byte character straddles", As(1997) + kE, 1997},
    {"three-byte character straddles by one", As(1996) + kEuro, 1996},
    {"three-byte character straddles by two", As(1997) + kEuro, 1997},
    {"three-byte character ends at the limit", As(1995) + kEuro + "b", 1998},
    {"four-byte character straddles", As(1995) + kClef, 1995},
    {"four-byte character straddles late", As(1997) + kClef, 1997},
    {"multibyte throughout",
     [] {
         std::string s;
         for (int i = 0; i < 700; ++i)
             s += kEuro;
         return s;
     }(),
     1998},
    {"multibyte throughout, straddling",
     [] {
         std::string s;
         for (int i = 0; i < 1000; ++i)
             s += kE;
         return "a" + s;
     }(),
     1997},
};

// A longer text keeps its first 1998 bytes, less a character that the limit
// would split: the line stays valid UTF-8.
TEST_F(ConsoleTest, CutsLongTextsOnACharacterBoundary) {
    for (const CasCoupe& c : kCasCoupe) {
        SCOPED_TRACE(c.nom);
        memo.Clear();
        console.Effacer();
        EXPECT_EQ(console.Printf("%s", c.texte.c_str()), static_cast<int>(c.garde));
        ASSERT_EQ(memo.Count(), 1);
        const std::string ligne = memo.Get(0);
        EXPECT_EQ(ligne.size(), c.garde);
        EXPECT_TRUE(ligne == c.texte.substr(0, c.garde)) << "not the text's start";
    }
}

// The long text's tail reaches the console through its own argument.
TEST_F(ConsoleTest, CutAppliesToTheFormattedTextNotTheFormat) {
    const std::string nom = As(3000);
    EXPECT_EQ(console.Printf("Compte %s\n", nom.c_str()), 1998);
    ASSERT_EQ(memo.Count(), 1);
    EXPECT_TRUE(memo.Get(0) == "Compte " + As(1991));
}

// The console window's life: attach and hold at creation, flush at each
// showing, detach before its memo goes.
TEST_F(ConsoleTest, ConsoleWindowLifecycle) {
    TStringList fenetre;
    TConsole cons;
    cons.Printf("avant la fenetre\n"); // no memo yet: lost
    cons.SetMemo(&fenetre);
    cons.Retenir();
    cons.Printf("ligne 1\n");
    cons.Printf("ligne %d\n", 2);
    cons.Printf("Pas de connexion");
    EXPECT_EQ(fenetre.Count(), 0) << "held lines showed before the window";

    cons.Relacher(); // first showing
    EXPECT_EQ(LignesDe(fenetre), (Lignes{"ligne 1", "ligne 2", "Pas de connexion"}));
    cons.Printf(", suite\n");
    cons.Relacher(); // a second showing adds nothing
    cons.Printf("directe\n");
    EXPECT_EQ(LignesDe(fenetre),
              (Lignes{"ligne 1", "ligne 2", "Pas de connexion, suite", "directe"}));

    cons.SetMemo(nullptr); // destruction of the window
    cons.Printf("erreur de temps %d\n", 3);
    cons.Effacer();
    EXPECT_EQ(fenetre.Count(), 4);
}

TEST_F(ConsoleTest, RapportAsTheFirstShowingLeavesTheReportAlone) {
    console.Retenir();
    console.Printf("trace 1\n");
    console.Printf("trace 2");
    console.Relacher();
    console.Effacer();
    console.Printf("Rapport\n");
    EXPECT_EQ(LignesDe(memo), (Lignes{"Rapport"}));
}

struct CasRetenue {
    const char* nom;
    Lignes avant;  // written before holding begins
    Lignes retenu; // written while holding
    Lignes memoRetenu;
    Lignes apres; // the memo after the flush
    bool ouverte;
};

const std::vector<CasRetenue> kCasRetenue = {
    {"nothing held", {"m\n"}, {}, {"m"}, {"m"}, false},
    {"finished lines", {}, {"a\n", "b\n"}, {}, {"a", "b"}, false},
    {"last held line unfinished", {}, {"a\n", "b"}, {}, {"a", "b"}, true},
    {"held fragments join", {}, {"a", "b", "c\nd"}, {}, {"abc", "d"}, true},
    {"first held line continues the open memo line",
     {"m1\n", "m2"},
     {"a\n", "b\n"},
     {"m1", "m2"},
     {"m1", "m2a", "b"},
     false},
    {"open memo line, last held unfinished", {"m"}, {"a\n", "b"}, {"m"}, {"ma", "b"}, true},
    {"open memo line, one held line finished", {"m"}, {"a\n"}, {"m"}, {"ma"}, false},
    {"open memo line, one held fragment", {"m"}, {"a"}, {"m"}, {"ma"}, true},
    {"finished memo line stays apart", {"m\n"}, {"a"}, {"m"}, {"m", "a"}, true},
    {"carriage return replaces the open held line",
     {},
     {"a\n", "b", "\rc\n"},
     {},
     {"a", "c"},
     false},
    {"carriage return deletes the open memo line",
     {"m1\n", "m2"},
     {"\rx\n"},
     {"m1"},
     {"m1", "x"},
     false},
    {"empty held text", {}, {""}, {}, {""}, true},
};

TEST_F(ConsoleTest, HoldsLinesUntilReleased) {
    for (const CasRetenue& c : kCasRetenue) {
        SCOPED_TRACE(c.nom);
        TStringList m;
        TConsole cons;
        cons.SetMemo(&m);
        Ecrire(cons, c.avant);
        cons.Retenir();
        Ecrire(cons, c.retenu);
        EXPECT_EQ(LignesDe(m), c.memoRetenu);
        cons.Relacher();
        EXPECT_EQ(LignesDe(m), c.apres);
        cons.Relacher(); // nothing left to move
        EXPECT_EQ(LignesDe(m), c.apres);
        EXPECT_EQ(DerniereLigneOuverte(cons, m), c.ouverte);
        cons.SetMemo(nullptr);
    }
}

// ViderTampon moves the lines but leaves holding on.
TEST_F(ConsoleTest, ViderTamponKeepsHolding) {
    console.Retenir();
    console.Printf("a\nb");
    console.ViderTampon();
    EXPECT_EQ(LignesDe(memo), (Lignes{"a", "b"}));
    console.Printf("c\nd\n");
    EXPECT_EQ(LignesDe(memo), (Lignes{"a", "b"})) << "still holding";
    console.Relacher();
    EXPECT_EQ(LignesDe(memo), (Lignes{"a", "bc", "d"}));
}

struct CasEffacer {
    const char* nom;
    bool retenir;
    Lignes avant;
    Lignes apres; // written after Effacer
    Lignes memoApres;
    Lignes final; // after Relacher
};

const std::vector<CasEffacer> kCasEffacer = {
    {"empty memo", false, {}, {}, {}, {}},
    {"closes the open memo line", false, {"a\n", "b"}, {"c\n"}, {"c"}, {"c"}},
    {"carriage return after it deletes nothing", false, {"a"}, {"\rc\n"}, {"c"}, {"c"}},
    {"while holding clears both stores", true, {"m"}, {"x\n"}, {}, {"x"}},
    {"while holding closes the open held line", true, {"h"}, {"y"}, {}, {"y"}},
};

TEST_F(ConsoleTest, EffacerClearsWithoutChangingHolding) {
    for (const CasEffacer& c : kCasEffacer) {
        SCOPED_TRACE(c.nom);
        TStringList m;
        TConsole cons;
        cons.SetMemo(&m);
        if (c.retenir) {
            cons.Printf("m"); // an open memo line under the held ones
            cons.Retenir();
        }
        Ecrire(cons, c.avant);
        cons.Effacer();
        EXPECT_EQ(m.Count(), 0);
        Ecrire(cons, c.apres);
        EXPECT_EQ(LignesDe(m), c.memoApres);
        cons.Relacher();
        EXPECT_EQ(LignesDe(m), c.final);
        cons.SetMemo(nullptr);
    }
}

TEST_F(ConsoleTest, DetachedMemoDropsWritesAndKeepsState) {
    console.Printf("m1\n");
    console.Printf("ouverte");
    console.SetMemo(nullptr);
    console.Printf("perdue\n");
    console.Printf("\rperdue aussi");
    console.ViderTampon();
    console.Relacher();
    console.SetMemo(&memo);
    // The open line survived the detachment.
    console.Printf(" suite\n");
    EXPECT_EQ(LignesDe(memo), (Lignes{"m1", "ouverte suite"}));
}

TEST_F(ConsoleTest, DetachedWhileHoldingKeepsTheHeldLines) {
    console.Retenir();
    console.Printf("h1\n");
    console.SetMemo(nullptr);
    console.Printf("perdue\n");
    console.SetMemo(&memo);
    console.Relacher();
    EXPECT_EQ(LignesDe(memo), (Lignes{"h1"}));
}

TEST_F(ConsoleTest, EffacerWhileDetachedClearsOnlyTheHeldLines) {
    console.Printf("m1\n");
    console.Printf("ouverte");
    console.Retenir();
    console.Printf("h1\n");
    console.SetMemo(nullptr);
    console.Effacer();
    EXPECT_EQ(LignesDe(memo), (Lignes{"m1", "ouverte"}));
    console.SetMemo(&memo);
    console.Relacher();
    EXPECT_EQ(LignesDe(memo), (Lignes{"m1", "ouverte"}));
    // Effacer closed the memo's open line even though it kept it.
    console.Printf("x\n");
    EXPECT_EQ(LignesDe(memo), (Lignes{"m1", "ouverte", "x"}));
}

struct CasCapacite {
    const char* nom;
    int capacite;
    Lignes textes;
    Lignes attendu;
};

const std::vector<CasCapacite> kCasCapacite = {
    {"oldest lines go", 3, {"1\n", "2\n", "3\n", "4\n", "5\n"}, {"3", "4", "5"}},
    {"one text of many lines", 2, {"a\nb\nc\nd\n"}, {"c", "d"}},
    {"continuing the open line deletes nothing", 2, {"a\n", "b", "c\n"}, {"a", "bc"}},
    {"carriage return replaces in a full memo", 2, {"a\n", "b", "\rz\n"}, {"a", "z"}},
    {"capacity one", 1, {"a\n", "b", "c\n", "d"}, {"d"}},
    {"capacity zero adds nothing", 0, {"a\n", "b", "c\n", "\rd", "\n", ""}, {}},
};

TEST_F(ConsoleTest, FullMemoLosesItsOldestLines) {
    for (const CasCapacite& c : kCasCapacite) {
        SCOPED_TRACE(c.nom);
        TStringList m(c.capacite);
        TConsole cons;
        cons.SetMemo(&m);
        for (const std::string& t : c.textes) {
            const int avant = m.Count();
            cons.Printf("%s", t.c_str());
            EXPECT_LE(m.Count(), std::max(avant, c.capacite));
        }
        EXPECT_EQ(LignesDe(m), c.attendu);
        cons.SetMemo(nullptr);
    }
}

// One new line in a full memo: the count never grows by more than one, and
// exactly the oldest line goes.
TEST_F(ConsoleTest, AjouterLigneMakesRoomOneLineAtATime) {
    TStringList m(4);
    console.SetMemo(&m);
    for (int i = 0; i < 10; ++i) {
        const int avant = m.Count();
        console.AjouterLigne(std::to_string(i));
        EXPECT_LE(m.Count(), avant + 1);
        EXPECT_EQ(m.Get(m.Count() - 1), std::to_string(i));
    }
    EXPECT_EQ(LignesDe(m), (Lignes{"6", "7", "8", "9"}));

    TStringList zero(0);
    console.SetMemo(&zero);
    console.AjouterLigne("refusee"); // must end
    EXPECT_EQ(zero.Count(), 0);
}

struct CasVidage {
    const char* nom;
    int capacite;
    Lignes avant;
    Lignes retenu;
    Lignes apres;
};

Lignes Numerotees(const char* prefixe, int n) {
    Lignes l;
    for (int i = 1; i <= n; ++i)
        l.push_back(prefixe + std::to_string(i) + "\n");
    return l;
}

const std::vector<CasVidage> kCasVidage = {
    {"full memo, more held than fit",
     3,
     {"m1\n", "m2\n", "m3\n"},
     Numerotees("h", 5),
     {"h3", "h4", "h5"}},
    {"partly full memo", 4, {"m1\n"}, Numerotees("h", 4), {"h1", "h2", "h3", "h4"}},
    {"room for some", 4, {"m1\n"}, Numerotees("h", 2), {"m1", "h1", "h2"}},
    {"exactly fills", 3, {"m1\n"}, Numerotees("h", 2), {"m1", "h1", "h2"}},
    {"one over", 3, {"m1\n", "m2\n"}, Numerotees("h", 2), {"m2", "h1", "h2"}},
    {"open memo line in a full memo",
     3,
     {"m1\n", "m2\n", "x"},
     {"a\n", "b\n", "c"},
     {"xa", "b", "c"}},
    {"capacity one", 1, {"m\n"}, Numerotees("h", 6), {"h6"}},
    {"far more held than fit",
     5,
     {},
     Numerotees("h", 1000),
     {"h996", "h997", "h998", "h999", "h1000"}},
    {"capacity zero", 0, {"m\n"}, {"a\n", "b\n", "c"}, {}},
};

// The newest lines survive a flush into a small memo, in their order.
TEST_F(ConsoleTest, FlushIntoASmallMemoKeepsTheNewestLines) {
    for (const CasVidage& c : kCasVidage) {
        SCOPED_TRACE(c.nom);
        TStringList m(c.capacite);
        TConsole cons;
        cons.SetMemo(&m);
        Ecrire(cons, c.avant);
        cons.Retenir();
        Ecrire(cons, c.retenu);
        cons.Relacher();
        EXPECT_EQ(LignesDe(m), c.apres);
        EXPECT_LE(m.Count(), c.capacite);
        cons.SetMemo(nullptr);
    }
}

// The memo that records which thread touches it. Its own lock only keeps
// the record sound should the console misbehave.
class MemoTemoin : public TStrings {
public:
    int Count() const override {
        Noter();
        return lignes_.Count();
    }
    void Add(const std::string& s) override {
        Noter();
        lignes_.Add(s);
    }
    std::string Get(int index) const override {
        Noter();
        return lignes_.Get(index);
    }
    void Put(int index, const std::string& s) override {
        Noter();
        lignes_.Put(index, s);
    }
    void Delete(int index) override {
        Noter();
        lignes_.Delete(index);
    }
    void Clear() override {
        Noter();
        lignes_.Clear();
    }
    void AddStrings(const TStrings& other) override {
        Noter();
        lignes_.AddStrings(other);
    }

    // Calls made from a thread other than the one named.
    int AppelsHors(std::thread::id principal) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::thread::id& id : appelants_)
            n += id != principal;
        return n;
    }
    Lignes Contenu() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return LignesDe(lignes_);
    }

private:
    void Noter() const {
        std::lock_guard<std::mutex> lock(mutex_);
        appelants_.push_back(std::this_thread::get_id());
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::thread::id> appelants_;
    TStringList lignes_;
};

// Lines written on another thread wait for the main thread's drain.
class ConsoleThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        CheckSynchronize();
        principal = std::this_thread::get_id();
        console.SetMemo(&memo);
    }
    void TearDown() override {
        console.SetMemo(nullptr);
        CheckSynchronize();
        EXPECT_EQ(memo.AppelsHors(principal), 0) << "memo touched off the main thread";
    }

    // Runs f on a second thread and waits for it to end.
    template <typename F> static void SurUnAutreThread(F f) {
        std::thread t(f);
        t.join();
    }

    std::thread::id principal;
    MemoTemoin memo;
    TConsole console;
};

TEST_F(ConsoleThreadTest, OtherThreadsTextWaitsForTheMainThread) {
    SurUnAutreThread([this] {
        EXPECT_EQ(console.Printf("du moniteur %d\n", 1), 14);
        console.Printf("du moniteur 2\n");
    });
    EXPECT_TRUE(memo.Contenu().empty()) << "placed before the main thread drained";
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(memo.Contenu(), (Lignes{"du moniteur 1", "du moniteur 2"}));
}

// Each burst from the other thread reaches the memo through the main
// thread's queue alone, the first burst's drain having run.
TEST_F(ConsoleThreadTest, EveryBurstIsDrained) {
    for (int salve = 0; salve < 3; ++salve) {
        SCOPED_TRACE(salve);
        SurUnAutreThread([this, salve] { console.Printf("salve %d\n", salve); });
        EXPECT_EQ(memo.Contenu().size(), static_cast<size_t>(salve));
        EXPECT_TRUE(CheckSynchronize());
        EXPECT_EQ(memo.Contenu().size(), static_cast<size_t>(salve + 1));
    }
    EXPECT_EQ(memo.Contenu(), (Lignes{"salve 0", "salve 1", "salve 2"}));
}

// The main thread's own write places the earlier queued text first.
TEST_F(ConsoleThreadTest, MainThreadWritePlacesEarlierTextsFirst) {
    SurUnAutreThread([this] { console.Printf("Authentifi\xC3\xA9,"); });
    console.Printf(" connect\xC3\xA9\n");
    EXPECT_EQ(memo.Contenu(), (Lignes{"Authentifi\xC3\xA9, connect\xC3\xA9"}));
    CheckSynchronize(); // the posted drain finds nothing left
    EXPECT_EQ(memo.Contenu(), (Lignes{"Authentifi\xC3\xA9, connect\xC3\xA9"}));
}

struct CasOperation {
    const char* nom;
    bool retenir; // holding on before the other thread writes
    void (*operation)(TConsole&);
    Lignes memoApres; // right after the operation, before any drain
};

const std::vector<CasOperation> kCasOperation = {
    {"Effacer", false, [](TConsole& c) { c.Effacer(); }, {}},
    {"Retenir", false, [](TConsole& c) { c.Retenir(); }, {"x"}},
    {"Relacher", true, [](TConsole& c) { c.Relacher(); }, {"x"}},
    {"ViderTampon", true, [](TConsole& c) { c.ViderTampon(); }, {"x"}},
    {"SetMemo", false, [](TConsole& c) { c.SetMemo(nullptr); }, {"x"}},
};

// These operations first place what is waiting, so a text written before
// them is treated as written before them.
TEST_F(ConsoleThreadTest, OperationsPlaceWaitingTextsFirst) {
    for (const CasOperation& c : kCasOperation) {
        SCOPED_TRACE(c.nom);
        MemoTemoin m;
        TConsole cons;
        cons.SetMemo(&m);
        if (c.retenir)
            cons.Retenir();
        SurUnAutreThread([&cons] { cons.Printf("x\n"); });
        c.operation(cons);
        EXPECT_EQ(m.Contenu(), c.memoApres);
        CheckSynchronize();
        EXPECT_EQ(m.Contenu(), c.memoApres) << "the text was placed a second time or late";
        cons.SetMemo(nullptr);
        EXPECT_EQ(m.AppelsHors(principal), 0);
    }
}

// A drain call still queued when its console goes must do nothing.
TEST_F(ConsoleThreadTest, DrainAfterTheConsoleIsGoneIsHarmless) {
    MemoTemoin m;
    {
        TConsole cons;
        cons.SetMemo(&m);
        SurUnAutreThread([&cons] { cons.Printf("tard\n"); });
    }
    CheckSynchronize();
    EXPECT_TRUE(m.Contenu().empty());
}

// Both threads write whole tagged lines at once; every line arrives whole,
// each thread's in its order, none lost, and the memo is changed on the
// main thread only.
TEST_F(ConsoleThreadTest, TwoThreadsWritingAtOnce) {
    constexpr int kLignes = 2000;
    std::atomic<bool> fini{false};
    std::thread moniteur([this, &fini] {
        for (int i = 0; i < kLignes; ++i)
            console.Printf("T%d %s\n", i, "surveillance");
        fini = true;
    });
    for (int i = 0; i < kLignes; ++i) {
        console.Printf("M%d %s\n", i, "principal");
        if (i % 16 == 0)
            CheckSynchronize();
    }
    // Bounded drain: the other thread's writes need no help from this one to end.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fini && std::chrono::steady_clock::now() < limite) {
        CheckSynchronize();
        std::this_thread::yield();
    }
    moniteur.join();
    CheckSynchronize();
    ASSERT_TRUE(fini);

    const Lignes lignes = memo.Contenu();
    ASSERT_EQ(lignes.size(), 2u * kLignes);
    int suivantT = 0;
    int suivantM = 0;
    for (const std::string& l : lignes) {
        if (l == "T" + std::to_string(suivantT) + " surveillance")
            ++suivantT;
        else if (l == "M" + std::to_string(suivantM) + " principal")
            ++suivantM;
        else
            ADD_FAILURE() << "out of order or torn: \"" << l << "\" (next T" << suivantT
                          << ", next M" << suivantM << ")";
    }
    EXPECT_EQ(suivantT, kLignes);
    EXPECT_EQ(suivantM, kLignes);
}

} // namespace
