// Import of the older binary file "Tavelo.ini": the fields of each format
// version, names in Windows-1252, links by name, the search in the
// program's folder, and files that are empty, cut or hold wrong counts.
#include "core/Ancien.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Writes the fields of the older file: little-endian int32 and float64,
// single bytes, and lines ending in a line feed alone.
class Binaire {
public:
    // The bytes are cut from the value by unsigned shifts, so the result doesn't depend on the
    // byte order of the machine running the tests. Entier(240) appends F0 00 00 00 and Entier(-1)
    // appends FF FF FF FF.
    Binaire& Entier(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            octets_ += static_cast<char>((u >> (8 * i)) & 0xFF);
        return *this;
    }
    // The bit pattern is copied, not converted, so NaN and the infinities reach the file
    // unchanged; the range tests rely on that.
    Binaire& Reel(double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int i = 0; i < 8; ++i)
            octets_ += static_cast<char>((u >> (8 * i)) & 0xFF);
        return *this;
    }
    Binaire& Octet(uint8_t v) {
        octets_ += static_cast<char>(v);
        return *this;
    }
    // The text goes in byte for byte, zero bytes and Windows-1252 letters included. A line feed
    // inside it would end the line early and shift each field after it.
    Binaire& Ligne(const std::string& texte) {
        octets_ += texte;
        octets_ += '\n';
        return *this;
    }
    // Size so far, which is also the offset where the next field will begin. Reperes is filled
    // with these values.
    size_t Taille() const { return octets_.size(); }
    // Returns a reference into the object. On a temporary such as Binaire().Entier(16).Octets(),
    // it must be used or copied within the same expression.
    const std::string& Octets() const { return octets_; }

private:
    std::string octets_;
};

// What a format version holds, from the tables of the format.
struct Disposition {
    // The flags follow the order of the format's blocks, and the rows of Versions are filled by
    // position, so moving or inserting a member here means changing each row too. tailleRecord is
    // written out by hand instead of being computed, which makes it an independent check on
    // EcrireCompte.
    int version;
    bool reserveApresBleue; // an int32, below 12
    bool journaux;          // from 6
    bool periode95;         // from 7
    bool plugIn;            // from 8: a line and two int32
    bool reserve14;         // a line and an int32, 14 only
    bool tarifs;            // from 5: cost, prices, units, hours; the holiday block too
    bool mois;              // from 9
    bool report;            // from 10
    bool uniteForfait;      // from 11
    bool uniteForfait0;     // from 16
    size_t tailleRecord;    // bytes of an account record after its name line
};

// The last number adds up from the flags. Version 4 has a date (8), two durations (8) and the
// delay (4), 20 bytes. Version 5 adds the cost (8), three prices (24), three units (12) and two
// hours (8), 72. Then come the month (4), the carry-over byte and int32 (5) and two more int32,
// giving 76, 81, 85 and 89.
const std::vector<Disposition> Versions = {
    {4, true, false, false, false, false, false, false, false, false, false, 20},
    {5, true, false, false, false, false, true, false, false, false, false, 72},
    {6, true, true, false, false, false, true, false, false, false, false, 72},
    {7, true, true, true, false, false, true, false, false, false, false, 72},
    {8, true, true, true, true, false, true, false, false, false, false, 72},
    {9, true, true, true, true, false, true, true, false, false, false, 76},
    {10, true, true, true, true, false, true, true, true, false, false, 81},
    {11, true, true, true, true, false, true, true, true, true, false, 85},
    {12, false, true, true, true, false, true, true, true, true, false, 85},
    {13, false, true, true, true, false, true, true, true, true, false, 85},
    {14, false, true, true, true, true, true, true, true, true, false, 85},
    {15, false, true, true, true, false, true, true, true, true, false, 85},
    {16, false, true, true, true, false, true, true, true, true, true, 89},
    {20, false, true, true, true, false, true, true, true, true, true, 89},
};

// The search result is dereferenced without a test, so the row for version 16 has to stay in
// Versions. The reference points into that constant table and can be kept for a whole test.
const Disposition& Version16() {
    return *std::find_if(Versions.begin(), Versions.end(),
                         [](const Disposition& d) { return d.version == 16; });
}

// Values unlike every start value, so that a field read from the wrong
// place or not read shows.
struct General {
    int32_t rose = 240;
    int32_t bleue = 720;
    uint8_t deconnecter = 1;
    // The two journal bytes hold opposite values, so a reader that swaps them fails the test.
    uint8_t mensuel = 0;
    uint8_t connexions = 1;
    int32_t periode95 = 9;
    std::string plugIn = "C:\\Horloge\\horloge.exe";
    int32_t dernierJour = 37000;
    int32_t periode = 3;
};

// Members are in the order that Wanadoo() and Free() fill them by position. The order in the file
// is the one in EcrireCompte.
struct CompteAncien {
    std::string nom;
    double date;
    int32_t duree, consomme;
    double cout;
    int32_t delai;
    double prix0, prixReduit, prixPlein;
    int32_t unite0, uniteReduit, unitePlein, debutPlein, finPlein, mois;
    uint8_t freport;
    int32_t report, uniteForfait, uniteForfait0;
};

// The integers differ from each other (60 and 45 for the two plan units, 61 to 63 for the price
// units), so two exchanged fields can't cancel out. Each value is within its range, so the range
// tests can start from this record and spoil one field at a time.
CompteAncien Wanadoo() {
    return {"Wanadoo", 37316 /* 01/03/2002 */,
            36000,     1200,
            4.25,      25,
            11.5,      5.25,
            9.75,      61,
            62,        63,
            7,         21,
            2,         1,
            300,       60,
            45};
}

// This record sits on some limits: month 12, a zero carry-over flag beside a report of 5, and a
// uniteForfait0 of 0. That last zero must come back as 0 from version 16 on; it isn't replaced by
// uniteForfait, whereas a negative value is.
CompteAncien Free() {
    return {"Free", 37318 /* 03/03/2002 */,
            7200,   60,
            0.5,    10,
            1.25,   2.5,
            3.75,   1,
            2,      3,
            9,      18,
            12,     0,
            5,      30,
            0};
}

// The file links an entry to its account by the account's name, not by an index. An empty compte
// is still written, as a line holding just its line feed.
struct EntreeAncienne {
    std::string nom;
    std::string compte;
};

// Where the fields that a cut file is checked against begin.
struct Reperes {
    // Offsets count from the start of the file. A block that the version doesn't have leaves its
    // offset at 0.
    size_t plugIn = 0;
    size_t nombreComptes = 0;
    // Both vectors run parallel to the list of accounts written: the first byte of the name line,
    // and the offset just past the record. Record i is whole in a file cut to n bytes when
    // finsComptes[i] <= n.
    std::vector<size_t> nomsComptes, finsComptes;
    size_t nombreEntrees = 0;
    std::vector<size_t> nomsEntrees, finsEntrees;
    size_t nombreFeries = 0;
};

// The version comes first because the presence of later fields depends on it. r may be null; here
// it receives just the offset of the plug-in line.
void EcrireGeneral(Binaire& b, const Disposition& d, const General& g, Reperes* r = nullptr) {
    b.Entier(d.version).Entier(g.rose).Entier(g.bleue);
    // The reserved fields get non-zero filler. A reader that fails to skip them takes these bytes
    // for the next fields, and the comparison shows it.
    if (d.reserveApresBleue)
        b.Entier(0x01010101);
    b.Octet(g.deconnecter);
    if (d.journaux)
        b.Octet(g.mensuel).Octet(g.connexions);
    if (d.periode95)
        b.Entier(g.periode95);
    if (d.plugIn) {
        // The offset is taken before the line is written, so it marks the line's first byte.
        if (r != nullptr)
            r->plugIn = b.Taille();
        b.Ligne(g.plugIn).Entier(g.dernierJour).Entier(g.periode);
    }
    if (d.reserve14)
        b.Ligne("reserve").Entier(0x01020304);
}

// The record's field order differs from the account's.
size_t EcrireCompte(Binaire& b, const Disposition& d, const CompteAncien& c) {
    // The name has a variable length and stays outside the returned size, so debut is taken after
    // it.
    b.Ligne(c.nom);
    const size_t debut = b.Taille();
    b.Reel(c.date).Entier(c.duree).Entier(c.consomme);
    if (d.tarifs)
        b.Reel(c.cout);
    // The delay stands between the cost and the prices, though both of those belong to the same
    // version step. Grouping them in one block would shift the delay by 8 bytes from version 5 on.
    b.Entier(c.delai);
    if (d.tarifs) {
        b.Reel(c.prix0).Reel(c.prixReduit).Reel(c.prixPlein);
        b.Entier(c.unite0).Entier(c.uniteReduit).Entier(c.unitePlein);
        b.Entier(c.debutPlein).Entier(c.finPlein);
    }
    if (d.mois)
        b.Entier(c.mois);
    if (d.report)
        b.Octet(c.freport).Entier(c.report);
    if (d.uniteForfait)
        b.Entier(c.uniteForfait);
    if (d.uniteForfait0)
        b.Entier(c.uniteForfait0);
    return b.Taille() - debut;
}

// Builds a whole file: general part, accounts, entries, then holidays, each list preceded by its
// int32 count. Below version 5 the feries argument is ignored and not even a count is written.
// Offsets are appended to the vectors of r, so the caller passes a fresh Reperes for each file.
std::string Fichier(const Disposition& d, const General& g,
                    const std::vector<CompteAncien>& comptes,
                    const std::vector<EntreeAncienne>& entrees, const std::vector<double>& feries,
                    Reperes* r = nullptr) {
    // Stands in when the caller wants no offsets, so the code below can write through r without
    // testing it each time.
    Reperes local;
    if (r == nullptr)
        r = &local;
    Binaire b;
    EcrireGeneral(b, d, g, r);
    r->nombreComptes = b.Taille();
    b.Entier(static_cast<int32_t>(comptes.size()));
    for (const CompteAncien& c : comptes) {
        r->nomsComptes.push_back(b.Taille());
        // Checks the writer itself: a mistake in EcrireCompte shows here as a size difference and
        // not as a puzzling import failure. EXPECT is needed because the fatal ASSERT form can't
        // be used in a function that returns a value.
        EXPECT_EQ(EcrireCompte(b, d, c), d.tailleRecord) << "version " << d.version;
        r->finsComptes.push_back(b.Taille());
    }
    r->nombreEntrees = b.Taille();
    b.Entier(static_cast<int32_t>(entrees.size()));
    for (const EntreeAncienne& e : entrees) {
        r->nomsEntrees.push_back(b.Taille());
        b.Ligne(e.nom).Ligne(e.compte);
        r->finsEntrees.push_back(b.Taille());
    }
    if (d.tarifs) {
        r->nombreFeries = b.Taille();
        b.Entier(static_cast<int32_t>(feries.size()));
        for (double f : feries)
            b.Reel(f);
    }
    return b.Octets();
}

// What the account holds after the import of a record of that version.
void VerifierCompte(const TForfait* f, const Disposition& d, const CompteAncien& c) {
    // A fatal check leaves this helper alone, and the calling test goes on. It keeps the lines
    // below from reading through a null pointer.
    ASSERT_NE(f, nullptr);
    SCOPED_TRACE("compte " + f->Nom);
    EXPECT_EQ(f->DatePeriode, c.date);
    EXPECT_EQ(f->Duree, c.duree);
    EXPECT_EQ(f->Consomme, c.consomme);
    EXPECT_EQ(f->DelaiConnexion, c.delai);
    // From here on, a field that the version lacks is expected to hold the account's start value,
    // 0 for costs, prices and units.
    EXPECT_EQ(f->Cout, d.tarifs ? c.cout : 0);
    EXPECT_EQ(f->Prix0, d.tarifs ? c.prix0 : 0);
    EXPECT_EQ(f->PrixReduit, d.tarifs ? c.prixReduit : 0);
    EXPECT_EQ(f->PrixPlein, d.tarifs ? c.prixPlein : 0);
    EXPECT_EQ(f->Unite0, d.tarifs ? c.unite0 : 0);
    EXPECT_EQ(f->UniteReduit, d.tarifs ? c.uniteReduit : 0);
    EXPECT_EQ(f->UnitePlein, d.tarifs ? c.unitePlein : 0);
    // Without the tariff block the full-price hours keep their start values, 8 and 19, not 0.
    EXPECT_EQ(f->DebutPlein, d.tarifs ? c.debutPlein : 8);
    EXPECT_EQ(f->FinPlein, d.tarifs ? c.finPlein : 19);
    EXPECT_EQ(f->Mois, d.mois ? c.mois : 1);
    EXPECT_EQ(f->FReport, d.report && c.freport != 0);
    EXPECT_EQ(f->Report, d.report ? c.report : 0);
    // The two plan units fall back in a chain: an absent UniteForfait is 1, and an absent
    // UniteForfait0 takes whatever UniteForfait ended up with. For Wanadoo() this gives 1 and 1 in
    // version 10, 60 and 60 in version 11, 60 and 45 in version 16.
    const int uniteForfait = d.uniteForfait ? c.uniteForfait : 1;
    EXPECT_EQ(f->UniteForfait, uniteForfait);
    EXPECT_EQ(f->UniteForfait0, d.uniteForfait0 ? c.uniteForfait0 : uniteForfait);
}

// Names in list order, which is newest first: a file holding Wanadoo then Free gives {"Free",
// "Wanadoo"}. Duplicate names are kept.
std::vector<std::string> Comptes() {
    std::vector<std::string> noms;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        noms.push_back(f->Nom);
    return noms;
}

// The entries in the order of the file: the list runs newest first.
std::vector<TConnexion*> EntreesDansLOrdreDuFichier() {
    // Holds pointers to the entries in the model's list, not copies, so the result is of use until
    // the model is next reset.
    std::vector<TConnexion*> entrees;
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        entrees.push_back(c);
    std::reverse(entrees.begin(), entrees.end());
    return entrees;
}

// After the reversal, index i is the i-th record of the file. The cut-file test needs this because
// its names may be shortened, which rules out a search by name.
std::vector<TForfait*> ComptesDansLOrdreDuFichier() {
    std::vector<TForfait*> comptes;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        comptes.push_back(f);
    std::reverse(comptes.begin(), comptes.end());
    return comptes;
}

// Copies the first NbFeries dates and leaves out whatever the table holds beyond that count.
std::vector<TDateTime> Feries() {
    return std::vector<TDateTime>(DatesFeries, DatesFeries + NbFeries);
}

// The eight yearly dates, read when needed: the table is filled at start-up.
std::vector<TDateTime> Defaut() {
    return std::vector<TDateTime>(FeriesDefaut, FeriesDefaut + 8);
}

class AncienTest : public ModelTest {
protected:
    // nom is a path inside the test's folder. The default puts the file in the current folder;
    // "xdg/tavelo/Tavelo.ini" puts it in the user data folder.
    void EcrireAncien(const std::string& octets, const std::string& nom = "Tavelo.ini") const {
        dir_.Write(nom, octets);
    }

    // Calls the import directly and so skips the search for a settings file that LireConfig makes.
    // The model and console are cleared first, which lets a test call this in a loop without
    // values carried over. The result is expected to be true even for empty or damaged bytes: it
    // tells that a file was found, not that its content was whole.
    void Importer(const std::string& octets) {
        ResetModel();
        Console.Effacer();
        EcrireAncien(octets);
        EXPECT_TRUE(ImporterAncien());
    }

    // A date in 1900 stands for a yearly holiday, so it's kept although it is long past. A one-off
    // date such as reveillon_ is kept because it lies after the test's current day, 15/03/2002.
    const TDateTime noel_ = EncodeDate(1900, 12, 25);
    const TDateTime reveillon_ = EncodeDate(2002, 12, 24);
};

// ---- The fields of each version ----

TEST_F(AncienTest, EachVersionHoldsTheFieldsOfItsTables) {
    const General g;
    // The three links cover an exact name, an empty line and a name that differs by case alone.
    const std::vector<EntreeAncienne> entrees = {
        {"Modem", "Wanadoo"}, {"RNIS", ""}, {"Numeris", "free"}};
    for (const Disposition& d : Versions) {
        SCOPED_TRACE("version " + std::to_string(d.version));
        ResetModel();
        Console.Effacer();
        // The third date, 01/01/2002, is a one-off before the test's current day and is there to
        // be dropped.
        std::string octets = Fichier(d, g, {Wanadoo(), Free()}, entrees,
                                     {noel_, reveillon_, EncodeDate(2002, 1, 1)});
        if (!d.tarifs) // what would be a holiday block is not read
            octets += Binaire().Entier(1).Reel(reveillon_).Octets();
        EcrireAncien(octets);

        LireConfig();

        EXPECT_EQ(DureeAlerteRose, 240);
        EXPECT_EQ(DureeAlerteBleue, 720);
        EXPECT_TRUE(DeconnecterRouge);
        // The file holds 0 for the monthly journal while the start value is true, so the setting
        // is true exactly when the version lacks the field. JournalConnexions is the mirror case:
        // 1 in the file, false at the start.
        EXPECT_EQ(JournalMensuel, !d.journaux);
        EXPECT_EQ(JournalConnexions, d.journaux);
        EXPECT_EQ(Periode95, d.periode95 ? 9 : 5);
        EXPECT_EQ(PlugInPrg, d.plugIn ? g.plugIn : "../Horalink/Horalink");
        EXPECT_EQ(PlugInLastDay, d.plugIn ? 37000 : 0);
        EXPECT_EQ(PlugInPeriode, d.plugIn ? 3 : -1);

        // ASSERT stops the test here if an account is missing, before the checks that look
        // accounts up by name.
        ASSERT_EQ(Comptes(), (std::vector<std::string>{"Free", "Wanadoo"}));
        VerifierCompte(TForfait::Chercher("Wanadoo"), d, Wanadoo());
        VerifierCompte(TForfait::Chercher("Free"), d, Free());

        const std::vector<TConnexion*> lues = EntreesDansLOrdreDuFichier();
        ASSERT_EQ(lues.size(), 3u);
        EXPECT_EQ(lues[0]->Nom, "Modem");
        EXPECT_EQ(lues[0]->Compte, TForfait::Chercher("Wanadoo"));
        EXPECT_EQ(lues[1]->Nom, "RNIS");
        EXPECT_EQ(lues[1]->Compte, nullptr);
        EXPECT_EQ(lues[2]->Nom, "Numeris");
        EXPECT_EQ(lues[2]->Compte, nullptr); // "free" is not "Free"

        // The past one-off date is dropped.
        EXPECT_EQ(Feries(), d.tarifs ? std::vector<TDateTime>({noel_, reveillon_}) : Defaut());
        EXPECT_EQ(ConsoleText(), "");
        // Nothing is written: the periods are current.
        EXPECT_FALSE(dir_.Exists("tavelo.cfg"));
    }
}

TEST_F(AncienTest, PlugInLineIsReadAsIs) {
    struct Cas {
        const char* nom;
        std::string ligne;
        std::string attendu;
    };
    // The s suffix keeps the bytes after the zero, which a plain literal would lose. The value
    // stops at the zero ("horloge"), but the line must still be consumed up to its line feed, or
    // the two int32 after it would be read from the wrong place.
    const std::vector<Cas> cas = {
        {"a line feed alone", "", ""},
        {"Windows-1252", "C:\\Programmes\\Horloge\xE9.exe", "C:\\Programmes\\Horlogeé.exe"},
        {"cut at a zero byte", "horloge\0--vite"s, "horloge"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        General g;
        g.plugIn = c.ligne;
        Importer(Fichier(Version16(), g, {Wanadoo()}, {}, {}));
        EXPECT_EQ(PlugInPrg, c.attendu);
        // The fields after the line are still in place.
        EXPECT_EQ(PlugInLastDay, 37000);
        EXPECT_EQ(PlugInPeriode, 3);
        VerifierCompte(PremierForfait, Version16(), Wanadoo());
    }
}

// ---- Names and links ----

TEST_F(AncienTest, NamesAreWindows1252AndComeBackAsUtf8) {
    CompteAncien cafe = Wanadoo();
    // Byte 80 is the euro sign in Windows-1252 and a control character in Latin-1, so this name
    // tells the two encodings apart. E9 alone would not, being é in both.
    cafe.nom = "Caf\xE9 \x80";
    CompteAncien coupe = Free();
    // Account and link are both cut at their zero byte, so "Ab\0cd" and "Ab\0zz" each become "Ab"
    // and match. Comparing the raw lines would leave the entry without an account.
    coupe.nom = "Ab\0cd"s;

    Importer(Fichier(Version16(), General(), {cafe, coupe},
                     {{"Acc\xE8s", "Caf\xE9 \x80"}, {"Z\xE9ro", "Ab\0zz"s}, {"\x9C\x8A", ""}}, {}));

    EXPECT_EQ(Comptes(), (std::vector<std::string>{"Ab", "Café €"}));
    const std::vector<TConnexion*> lues = EntreesDansLOrdreDuFichier();
    ASSERT_EQ(lues.size(), 3u);
    EXPECT_EQ(lues[0]->Nom, "Accès");
    EXPECT_EQ(lues[0]->Compte, TForfait::Chercher("Café €"));
    EXPECT_EQ(lues[1]->Nom, "Zéro");
    EXPECT_EQ(lues[1]->Compte, TForfait::Chercher("Ab"));
    EXPECT_EQ(lues[2]->Nom, "œŠ");
    VerifierCompte(TForfait::Chercher("Café €"), Version16(), cafe);
}

TEST_F(AncienTest, EntriesLinkByExactNameAndAnEmptyLineToTheAccountWithoutName) {
    // The same six entries are read twice, because an empty link line means two things: the
    // account whose name is empty if there is one, otherwise no account.
    for (bool compteSansNom : {true, false}) {
        SCOPED_TRACE(compteSansNom ? "an account without name" : "no account without name");
        CompteAncien net = Wanadoo();
        net.nom = "Net";
        CompteAncien vide = Free();
        vide.nom = "";
        std::vector<CompteAncien> comptes = {net};
        if (compteSansNom)
            comptes.push_back(vide);

        Importer(Fichier(Version16(), General(), comptes,
                         {{"Exact", "Net"},
                          {"Casse", "net"},
                          {"Inconnu", "Autre"},
                          {"Vide", ""},
                          {"Double", "Net"},
                          {"Double", ""}},
                         {}));

        const std::vector<TConnexion*> lues = EntreesDansLOrdreDuFichier();
        ASSERT_EQ(lues.size(), 6u);
        TForfait* sansNom = compteSansNom ? TForfait::Chercher("") : nullptr;
        if (compteSansNom) {
            // Without this check, a failed search would make sansNom null, and the comparisons
            // below would pass for entries that were linked to nothing.
            ASSERT_NE(sansNom, nullptr);
        }
        EXPECT_EQ(lues[0]->Compte, TForfait::Chercher("Net"));
        EXPECT_EQ(lues[1]->Compte, nullptr);
        EXPECT_EQ(lues[2]->Compte, nullptr);
        EXPECT_EQ(lues[3]->Compte, sansNom);
        // Two records of one name give two entries.
        EXPECT_EQ(lues[4]->Nom, "Double");
        EXPECT_EQ(lues[5]->Nom, "Double");
        EXPECT_NE(lues[4], lues[5]);
        EXPECT_EQ(lues[4]->Compte, TForfait::Chercher("Net"));
        EXPECT_EQ(lues[5]->Compte, sansNom);
    }
}

TEST_F(AncienTest, EntryLinksToTheNewestOfTwoAccountsOfOneName) {
    Importer(Fichier(Version16(), General(), {Wanadoo(), Wanadoo()}, {{"Modem", "Wanadoo"}}, {}));

    ASSERT_EQ(Comptes(), (std::vector<std::string>{"Wanadoo", "Wanadoo"}));
    // Accounts are compared by address since their names are equal. PremierForfait is the second
    // record of the file, as the list runs newest first.
    EXPECT_EQ(PremiereConnexion->Compte, PremierForfait);
}

// ---- Where the file is found ----

TEST_F(AncienTest, FileOnlyInTheUserDataFolderIsImportedAndTheDataFilesGoThere) {
    const fs::path donnees = UserData();
    // The folder has to exist before the older file can be placed in it; the current folder stays
    // without one.
    fs::create_directories(donnees);
    const std::string octets =
        Fichier(Version16(), General(), {Wanadoo()}, {{"Modem", "Wanadoo"}}, {noel_});
    EcrireAncien(octets, "xdg/tavelo/Tavelo.ini");

    LireConfig();

    // The import makes the folder of the file found the current one. The data files are written
    // relative to it, which is why they appear there further down.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), donnees));
    EXPECT_EQ(ConsoleText(), "");
    VerifierCompte(TForfait::Chercher("Wanadoo"), Version16(), Wanadoo());
    ASSERT_NE(PremiereConnexion, nullptr);
    EXPECT_EQ(PremiereConnexion->Compte, PremierForfait);

    // A booking triggers the saving. The first two arguments are milliseconds, 95000 for 95 s; the
    // last two are dates counted in days, hence the division by 86400.
    PremierForfait->AjouterConnexion(0, 95000, Now(), Now() + 95.25 / 86400);

    EXPECT_TRUE(fs::exists(donnees / "tavelo.cfg"));
    EXPECT_TRUE(fs::exists(donnees / "Connexions.txt"));
    EXPECT_FALSE(dir_.Exists("tavelo.cfg"));
    EXPECT_FALSE(dir_.Exists("Connexions.txt"));
    // The older file is still the same byte for byte: the import reads it and the saving goes to
    // other files.
    EXPECT_EQ(dir_.Read("xdg/tavelo/Tavelo.ini"), octets);
}

TEST_F(AncienTest, FileInTheCurrentFolderComesFirst) {
    fs::create_directories(UserData());
    // Two files that differ in a single value, 111 against 222, so the value read tells which one
    // was chosen.
    General ici, la;
    ici.rose = 111;
    la.rose = 222;
    EcrireAncien(Fichier(Version16(), ici, {}, {}, {}));
    EcrireAncien(Fichier(Version16(), la, {}, {}, {}), "xdg/tavelo/Tavelo.ini");

    LireConfig();

    EXPECT_EQ(DureeAlerteRose, 111);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_.Path()));
}

TEST_F(AncienTest, NoFileAnywhereLeavesTheStartValuesInANewUserDataFolder) {
    // The folder must be absent at the start, or finding it afterwards would not show that the
    // search created it.
    ASSERT_FALSE(fs::exists(UserData()));

    LireConfig();
    // ConsoleText ends an unfinished line with a line feed too, as the next test shows, so text
    // alone can't reveal whether the message ended its line. Printing a mark right after it does.
    Console.Printf("|\n");

    // The message has no line end: the next text continues its line.
    EXPECT_EQ(ConsoleText(), "Fichier tavelo.ini introuvable|\n");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), UserData()));
    EXPECT_EQ(DureeAlerteRose, 300);
    EXPECT_EQ(DureeAlerteBleue, 900);
    EXPECT_FALSE(JournalConnexions);
    EXPECT_EQ(Periode95, 5);
    EXPECT_EQ(PlugInPrg, "../Horalink/Horalink");
    EXPECT_EQ(PlugInPeriode, -1);
    EXPECT_EQ(PremierForfait, nullptr);
    EXPECT_EQ(PremiereConnexion, nullptr);
    // No file at all leaves the holiday table empty, unlike an empty file that was found, which
    // brings in the eight default dates.
    EXPECT_EQ(NbFeries, 0);

    EcrireConfig();
    EXPECT_TRUE(fs::exists(UserData() / "tavelo.cfg"));
    EXPECT_FALSE(dir_.Exists("tavelo.cfg"));
}

TEST_F(AncienTest, UserDataFolderThatCannotBeMadeLeavesTheCurrentFolder) {
    // A regular file stands where a parent folder would be needed, so creating anything below
    // "fichier/xdg" fails whatever the user's rights are.
    dir_.Write("fichier", "");
    // setenv copies the string, so the temporary path may go after the call. The final 1 replaces
    // a value already set.
    setenv("XDG_DATA_HOME", dir_.File("fichier/xdg").c_str(), 1);

    EXPECT_FALSE(ImporterAncien());

    EXPECT_EQ(ConsoleText(), "Fichier tavelo.ini introuvable\n");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_.Path()));
}

TEST_F(AncienTest, OlderFileIsNotReadOnceTheSettingsFileExists) {
    EcrireAncien(Fichier(Version16(), General(), {Wanadoo()}, {}, {}));
    // The two files disagree, 77 against 240 for the rose alert, and just the older one holds an
    // account, so a mix of both would show.
    dir_.Write("tavelo.cfg", "[General]\nDureeAlerteRose=77\n");

    LireConfig();

    EXPECT_EQ(DureeAlerteRose, 77);
    EXPECT_EQ(PremierForfait, nullptr);
}

TEST_F(AncienTest, FirstBookingAfterTheImportSavesEverything) {
    const std::string octets =
        Fichier(Version16(), General(), {Wanadoo(), Free()},
                {{"Modem", "Wanadoo"}, {"RNIS", "Free"}, {"Autre", ""}}, {noel_, reveillon_});
    EcrireAncien(octets);
    LireConfig();
    // 95 s, 25 s of delay, rounded to the minute: 120 s within the plan.
    TForfait::Chercher("Wanadoo")->AjouterConnexion(1000, 96000, Now(), Now() + 95.25 / 86400);
    // The booking has saved the new files by now, and the older file is still unchanged.
    EXPECT_EQ(dir_.Read("Tavelo.ini"), octets);

    // From now on the settings file is read, the older file no more.
    General autre;
    // If the older file were read again, the rose alert would be 1 and there would be no accounts.
    autre.rose = 1;
    EcrireAncien(Fichier(Version16(), autre, {}, {}, {}));
    // Emptying the model makes sure that the values checked below come from the saved files and
    // not from memory.
    ResetModel();
    LireConfig();

    const General g;
    EXPECT_EQ(DureeAlerteRose, g.rose);
    EXPECT_EQ(DureeAlerteBleue, g.bleue);
    EXPECT_TRUE(DeconnecterRouge);
    EXPECT_FALSE(JournalMensuel);
    EXPECT_TRUE(JournalConnexions);
    EXPECT_EQ(Periode95, 9);
    EXPECT_EQ(PlugInPrg, g.plugIn);
    EXPECT_EQ(PlugInLastDay, 37000);
    EXPECT_EQ(PlugInPeriode, 3);
    CompteAncien wanadoo = Wanadoo();
    // 1200 + 120 = 1320 s, still under the plan's 36000 s, so the cost is expected to stay at
    // 4.25. VerifierCompte checks the other fields for having survived saving and reading.
    wanadoo.consomme += 120;
    VerifierCompte(TForfait::Chercher("Wanadoo"), Version16(), wanadoo);
    VerifierCompte(TForfait::Chercher("Free"), Version16(), Free());
    ASSERT_NE(TConnexion::Chercher("Modem"), nullptr);
    EXPECT_EQ(TConnexion::Chercher("Modem")->Compte, TForfait::Chercher("Wanadoo"));
    EXPECT_EQ(TConnexion::Chercher("RNIS")->Compte, TForfait::Chercher("Free"));
    // The entry must exist before its null link means anything: it was saved without an account,
    // not lost.
    ASSERT_NE(TConnexion::Chercher("Autre"), nullptr);
    EXPECT_EQ(TConnexion::Chercher("Autre")->Compte, nullptr);
    // Yearly and one-off dates both survive the saving, in the same order.
    EXPECT_EQ(Feries(), (std::vector<TDateTime>{noel_, reveillon_}));
}

// ---- Short, cut and damaged files ----

TEST_F(AncienTest, EmptyFileImportsNothingAndGivesTheDefaultHolidays) {
    // Without even a version number the settings keep their start values, but the file counts as
    // found: no message is printed and the default holidays are set.
    Importer("");

    EXPECT_EQ(DureeAlerteRose, 300);
    EXPECT_EQ(DureeAlerteBleue, 900);
    EXPECT_FALSE(DeconnecterRouge);
    EXPECT_TRUE(JournalMensuel);
    EXPECT_FALSE(JournalConnexions);
    EXPECT_EQ(Periode95, 5);
    EXPECT_EQ(PlugInPrg, "../Horalink/Horalink");
    EXPECT_EQ(PlugInPeriode, -1);
    EXPECT_EQ(PremierForfait, nullptr);
    EXPECT_EQ(PremiereConnexion, nullptr);
    EXPECT_EQ(Feries(), Defaut());
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(AncienTest, FileCutAnywhereKeepsWhatWasReadBeforeTheCut) {
    const General g;
    const std::vector<CompteAncien> comptes = {Wanadoo(), Free()};
    const std::vector<EntreeAncienne> entrees = {
        {"Modem", "Wanadoo"}, {"RNIS", ""}, {"Numeris", "Free"}};
    const std::vector<double> feries = {noel_, reveillon_};
    Reperes r;
    // The offsets in r describe the whole file; each shorter prefix below is judged against them.
    const std::string complet = Fichier(Version16(), g, comptes, entrees, feries, &r);

    // Tries each length from 0 to the full size, both included, so the last round is the uncut
    // file and each field is cut at each of its bytes.
    for (size_t n = 0; n <= complet.size(); ++n) {
        SCOPED_TRACE("the first " + std::to_string(n) + " bytes");
        Importer(complet.substr(0, n));

        // A line cut by the end of the file is read up to there, its last
        // byte dropped like a line feed.
        auto ligne = [n](const std::string& texte, size_t debut) {
            // "Wanadoo" needs 8 bytes with its line feed. With 7 present it comes back as
            // "Wanado", with 1 present as an empty name. The line must have begun (debut < n): at
            // n == debut the subtraction would wrap around and give the whole text, so the callers
            // test that first.
            return debut + texte.size() + 1 <= n ? texte : texte.substr(0, n - debut - 1);
        };
        // The rose alert ends at byte 8, after the 4 bytes of the version.
        EXPECT_EQ(DureeAlerteRose, n >= 8 ? g.rose : 300);
        // Below 4 bytes no version is known and the plug-in keeps its start value. Once the
        // version is read as 16, the plug-in line is expected, and a file that ends before it
        // gives an empty text.
        if (n < 4) {
            EXPECT_EQ(PlugInPrg, "../Horalink/Horalink");
        } else if (n <= r.plugIn) {
            EXPECT_EQ(PlugInPrg, "");
        } else {
            EXPECT_EQ(PlugInPrg, ligne(g.plugIn, r.plugIn));
        }

        // Never more accounts or entries than name lines begun.
        size_t nbComptes = 0, nbEntrees = 0;
        // A count cut short gives no records, hence the 4 bytes. After that, one byte of a name
        // line is enough for a record to be created.
        if (n >= r.nombreComptes + 4)
            nbComptes = std::count_if(r.nomsComptes.begin(), r.nomsComptes.end(),
                                      [n](size_t debut) { return debut < n; });
        if (n >= r.nombreEntrees + 4)
            nbEntrees = std::count_if(r.nomsEntrees.begin(), r.nomsEntrees.end(),
                                      [n](size_t debut) { return debut < n; });
        const std::vector<TForfait*> lus = ComptesDansLOrdreDuFichier();
        // Fatal, because the loop below indexes lus by the expected number.
        ASSERT_EQ(lus.size(), nbComptes);
        for (size_t i = 0; i < nbComptes; ++i) {
            EXPECT_EQ(lus[i]->Nom, ligne(comptes[i].nom, r.nomsComptes[i]));
            // A record cut after its name is compared by name alone; its values are predicted just
            // when the whole record is there.
            if (r.finsComptes[i] <= n)
                VerifierCompte(lus[i], Version16(), comptes[i]);
        }
        VerifierBornes();
        const std::vector<TConnexion*> lues = EntreesDansLOrdreDuFichier();
        ASSERT_EQ(lues.size(), nbEntrees);
        for (size_t i = 0; i < nbEntrees; ++i) {
            EXPECT_EQ(lues[i]->Nom, ligne(entrees[i].nom, r.nomsEntrees[i]));
            // Only a whole account line finds its account.
            EXPECT_EQ(lues[i]->Compte, r.finsEntrees[i] <= n
                                           ? TForfait::Chercher(entrees[i].compte.c_str())
                                           : nullptr);
        }

        size_t dates = 0;
        // The integer division drops a partial date: 15 bytes after the count give one date, 7
        // give none. With none, the defaults are expected even though the count says 2.
        if (n >= r.nombreFeries + 4)
            dates = std::min(feries.size(), (n - r.nombreFeries - 4) / 8);
        EXPECT_EQ(Feries(),
                  dates == 0 ? Defaut()
                             : std::vector<TDateTime>(feries.begin(),
                                                      feries.begin() + static_cast<long>(dates)));
    }
}

TEST_F(AncienTest, CountsAreNotBelievedBeyondTheData) {
    const Disposition& d = Version16();
    struct Cas {
        const char* nom;
        // Writes what follows the general part. The case itself supplies each count, so a count
        // can disagree with the data behind it.
        std::function<void(Binaire&)> blocs;
        size_t comptes;
        size_t entrees;
        std::vector<TDateTime> feries;
    };
    // One complete version 16 record; the size that EcrireCompte returns isn't needed here.
    const auto compte = [&d](Binaire& b) { EcrireCompte(b, d, Wanadoo()); };
    const std::vector<Cas> cas = {
        {"huge account count",
         [&](Binaire& b) {
             // The count promises over two billion accounts and two follow. Reading has to stop at
             // the end of the data with those two.
             b.Entier(std::numeric_limits<int32_t>::max());
             compte(b);
             compte(b);
         },
         2, 0, Defaut()},
        {"negative account count",
         [&](Binaire& b) {
             // A negative count acts as zero and skips no bytes, so the next int32 is the entry
             // count. Reading it as a large unsigned number would turn "Modem" into an account.
             b.Entier(std::numeric_limits<int32_t>::min());
             b.Entier(1).Ligne("Modem").Ligne("Wanadoo");
             b.Entier(0);
         },
         0, 1, Defaut()},
        {"negative entry count",
         [&](Binaire& b) {
             b.Entier(1);
             compte(b);
             // After a negative entry count the holiday block is still read in its place, which
             // the single date confirms.
             b.Entier(-1);
             b.Entier(1).Reel(noel_);
         },
         1,
         0,
         {noel_}},
        {"huge entry count",
         [&](Binaire& b) {
             b.Entier(1);
             compte(b);
             b.Entier(std::numeric_limits<int32_t>::max());
             b.Ligne("Modem").Ligne("Wanadoo").Ligne("RNIS").Ligne("");
         },
         1, 2, Defaut()},
        {"huge holiday count",
         [&](Binaire& b) {
             b.Entier(0).Entier(0);
             b.Entier(std::numeric_limits<int32_t>::max()).Reel(noel_).Reel(reveillon_);
         },
         0,
         0,
         {noel_, reveillon_}},
        {"negative holiday count",
         [&](Binaire& b) { b.Entier(0).Entier(0).Entier(-7).Reel(noel_); }, 0, 0, Defaut()},
        {"holiday cut inside a date",
         [&](Binaire& b) {
             b.Entier(0).Entier(0).Entier(2).Reel(noel_);
             // An int32 supplies 4 of the 8 bytes of the second date. The first date is kept and
             // the broken one is left out.
             b.Entier(1234); // half a date
         },
         0,
         0,
         {noel_}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Binaire b;
        EcrireGeneral(b, d, General());
        c.blocs(b);

        Importer(b.Octets());

        EXPECT_EQ(Comptes().size(), c.comptes);
        EXPECT_EQ(EntreesDansLOrdreDuFichier().size(), c.entrees);
        EXPECT_EQ(Feries(), c.feries);
    }
}

TEST_F(AncienTest, ValuesOutsideTheirRangeTakeTheValueOfAnAbsentField) {
    // The test's current day, which replaces a period date that can't be used.
    const double aujourdhui = EncodeDate(2002, 3, 15);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Cas {
        const char* nom;
        // fichier alters the record that is written, attendu the one that is expected. Both start
        // from Wanadoo(), so each case also checks that the neighbouring fields are left alone.
        std::function<void(CompteAncien&)> fichier;
        std::function<void(CompteAncien&)> attendu;
    };
    // The replacement isn't always 0: the hours go back to 8 and 19, the delay to 30, the month
    // and UniteForfait to 1. UniteForfait0 takes the record's own UniteForfait, 60 here. A NaN
    // must be replaced for the comparison to pass at all, since NaN is never equal to itself.
    const std::vector<Cas> cas = {
        {"Mois 0", [](CompteAncien& c) { c.mois = 0; }, [](CompteAncien& c) { c.mois = 1; }},
        {"Mois 13", [](CompteAncien& c) { c.mois = 13; }, [](CompteAncien& c) { c.mois = 1; }},
        {"DebutPlein 25", [](CompteAncien& c) { c.debutPlein = 25; },
         [](CompteAncien& c) { c.debutPlein = 8; }},
        {"DebutPlein -1", [](CompteAncien& c) { c.debutPlein = -1; },
         [](CompteAncien& c) { c.debutPlein = 8; }},
        {"FinPlein 25", [](CompteAncien& c) { c.finPlein = 25; },
         [](CompteAncien& c) { c.finPlein = 19; }},
        {"UniteForfait 0", [](CompteAncien& c) { c.uniteForfait = 0; },
         [](CompteAncien& c) { c.uniteForfait = 1; }},
        {"UniteForfait0 -1", [](CompteAncien& c) { c.uniteForfait0 = -1; },
         [](CompteAncien& c) { c.uniteForfait0 = c.uniteForfait; }},
        {"Duree -1", [](CompteAncien& c) { c.duree = -1; }, [](CompteAncien& c) { c.duree = 0; }},
        {"Consomme -1", [](CompteAncien& c) { c.consomme = -1; },
         [](CompteAncien& c) { c.consomme = 0; }},
        {"DelaiConnexion -5", [](CompteAncien& c) { c.delai = -5; },
         [](CompteAncien& c) { c.delai = 30; }},
        {"Report -1", [](CompteAncien& c) { c.report = -1; },
         [](CompteAncien& c) { c.report = 0; }},
        {"Unite0 -1", [](CompteAncien& c) { c.unite0 = -1; },
         [](CompteAncien& c) { c.unite0 = 0; }},
        {"UniteReduit -1", [](CompteAncien& c) { c.uniteReduit = -1; },
         [](CompteAncien& c) { c.uniteReduit = 0; }},
        {"UnitePlein min", [](CompteAncien& c) { c.unitePlein = INT32_MIN; },
         [](CompteAncien& c) { c.unitePlein = 0; }},
        {"Cout NaN", [nan](CompteAncien& c) { c.cout = nan; }, [](CompteAncien& c) { c.cout = 0; }},
        {"Prix0 infinite", [inf](CompteAncien& c) { c.prix0 = inf; },
         [](CompteAncien& c) { c.prix0 = 0; }},
        {"PrixPlein -infinite", [inf](CompteAncien& c) { c.prixPlein = -inf; },
         [](CompteAncien& c) { c.prixPlein = 0; }},
        {"DatePeriode NaN", [nan](CompteAncien& c) { c.date = nan; },
         [aujourdhui](CompteAncien& c) { c.date = aujourdhui; }},
        {"DatePeriode after 9999", [](CompteAncien& c) { c.date = 1e10; },
         [aujourdhui](CompteAncien& c) { c.date = aujourdhui; }},
        {"DatePeriode before year 1", [](CompteAncien& c) { c.date = -700000; },
         [aujourdhui](CompteAncien& c) { c.date = aujourdhui; }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        CompteAncien lu = Wanadoo(), attendu = Wanadoo();
        c.fichier(lu);
        c.attendu(attendu);

        Importer(Fichier(Version16(), General(), {lu}, {}, {}));

        VerifierCompte(PremierForfait, Version16(), attendu);
    }
}

TEST_F(AncienTest, DamagedFilesImportWithoutCrash) {
    std::string bruit;
    // A fixed seed gives the same noise in each run, so a failure can be repeated. The arithmetic
    // wraps at 32 bits, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    uint32_t graine = 4242;
    for (int i = 0; i < 4096; ++i) {
        graine = graine * 1664525u + 1013904223u;
        bruit += static_cast<char>(graine >> 24);
    }
    const General g;
    Binaire longue;
    EcrireGeneral(longue, Version16(), g);
    // The file ends right after the long name, so the record has no numeric fields of its own.
    longue.Entier(1).Ligne(std::string(600, 'n'));
    Binaire negative;
    EcrireGeneral(
        negative,
        Disposition{-3, true, false, false, false, false, false, false, false, false, false, 20},
        g);
    // The body follows the layout of version 4: a 20-byte record (date, two durations, delay) and
    // then an entry count of 0.
    negative.Entier(1).Ligne("Net").Reel(37316).Entier(60).Entier(0).Entier(30).Entier(0);

    Binaire feries;
    EcrireGeneral(feries, Version16(), g);
    // No accounts, no entries and three holidays. The case below appends 24 bytes of FF, which
    // make three doubles that are each NaN.
    feries.Entier(0).Entier(0).Entier(3);

    struct Cas {
        const char* nom;
        std::string octets;
    };
    const std::vector<Cas> cas = {
        {"garbage", bruit},
        {"garbage after a version 16 header", Binaire().Entier(16).Octets() + bruit},
        {"a name longer than a line", longue.Octets()},
        {"a negative version", negative.Octets()},
        {"holiday block of garbage doubles", feries.Octets() + std::string(24, '\xFF')},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);

        Importer(c.octets);

        // The values read from noise can't be predicted, so these checks deal with limits instead:
        // values in range, and no more records or dates than the bytes could hold.
        VerifierBornes();
        // Every account and entry needs at least its line feed or the end.
        EXPECT_LE(Comptes().size() + EntreesDansLOrdreDuFichier().size(), c.octets.size());
        // Each date takes 8 bytes of the file. The floor of 8 allows for the default holidays,
        // which may appear in a file of any size.
        EXPECT_LE(NbFeries, static_cast<int>(std::max<size_t>(8, c.octets.size() / 8)));
        for (int i = 0; i < NbFeries; ++i)
            EXPECT_TRUE(TForfait::DateValide(DatesFeries[i]));
    }
    // The name of the long line holds its first 510 bytes.
    Importer(longue.Octets());
    ASSERT_NE(PremierForfait, nullptr);
    // The list runs newest first, so back() is the first account of the file.
    EXPECT_EQ(Comptes().back(), std::string(510, 'n'));
}

} // namespace
