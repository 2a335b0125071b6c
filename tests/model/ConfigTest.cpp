// The settings file "./tavelo.cfg": the general settings and their two sets
// of defaults, the account and entry sections, ranges, the order of lists
// and sections, stale sections, locales, files that cannot be written and
// damaged files.
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/IniFile.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The keys in the order in which a save writes them into a new section. The checks compare whole
// lists, so a key that is missing, extra or moved makes them fail.
const std::vector<std::string> ClesGeneral = {
    "Version",        "DureeAlerteRose",   "DureeAlerteBleue", "DeconnecterRouge",
    "JournalMensuel", "JournalConnexions", "Periode95",        "PlugInPrg",
    "PlugInLastDay",  "PlugInPeriode"};

// The keys of a new account. DerniereConnexion is not among them: it is written only once a
// connection has been booked into the account.
const std::vector<std::string> ClesCompte = {
    "DatePeriode", "Duree",     "Consomme", "Cout",        "DelaiConnexion", "Prix0",
    "PrixReduit",  "PrixPlein", "Unite0",   "UniteReduit", "UnitePlein",     "DebutPlein",
    "FinPlein",    "Mois",      "FReport",  "Report",      "UniteForfait",   "UniteForfait0"};

// A settings text as sections of key/value pairs, in file order; read here
// by hand so that the checks do not go through the class under test.
struct Section {
    std::string nom;
    // A vector and not a map, so that the order of the file and repeated keys stay visible to the
    // checks.
    std::vector<std::pair<std::string, std::string>> cles;

    std::vector<std::string> Cles() const {
        std::vector<std::string> noms;
        for (const auto& [cle, valeur] : cles)
            noms.push_back(cle);
        return noms;
    }
    // The first of several equal keys wins. A missing key gives a text that no test expects, so it
    // is not mistaken for a key without a value.
    std::string Valeur(const std::string& cle) const {
        for (const auto& [c, v] : cles)
            if (c == cle)
                return v;
        return "<absente>";
    }
};

// Splits the text at line ends, with or without a CR. A bracketed line opens a section, a line
// with an equals sign goes to the section opened last, and the rest is dropped, as is a key before
// the first section. The value is what follows the first equals sign, blanks included.
std::vector<Section> Analyser(const std::string& texte) {
    std::vector<Section> sections;
    size_t debut = 0;
    while (debut < texte.size()) {
        size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos)
            fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        debut = fin + 1;
        if (!ligne.empty() && ligne.back() == '\r')
            ligne.pop_back();
        // The length is tested first, since front and back need at least one character.
        if (ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']') {
            sections.push_back({ligne.substr(1, ligne.size() - 2), {}});
            continue;
        }
        const size_t egal = ligne.find('=');
        if (egal != std::string::npos && !sections.empty())
            sections.back().cles.emplace_back(ligne.substr(0, egal), ligne.substr(egal + 1));
    }
    return sections;
}

std::vector<std::string> NomsSections(const std::string& texte) {
    std::vector<std::string> noms;
    for (const Section& s : Analyser(texte))
        noms.push_back(s.nom);
    return noms;
}

// Gives the first section of that name. A missing one comes back with no keys and another name, so
// the check that follows fails on its comparison.
Section SectionDe(const std::string& texte, const std::string& nom) {
    for (const Section& s : Analyser(texte))
        if (s.nom == nom)
            return s;
    return {"<absente>", {}};
}

// Walks the global list from its head, where the newest account stands, so the names come in the
// reverse of the order of creation.
std::vector<std::string> Comptes() {
    std::vector<std::string> noms;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        noms.push_back(f->Nom);
    return noms;
}

std::vector<std::string> Entrees() {
    std::vector<std::string> noms;
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        noms.push_back(c->Nom);
    return noms;
}

int NombreComptes() {
    return static_cast<int>(Comptes().size());
}

class ConfigTest : public ModelTest {
protected:
    void EcrireFichier(const std::string& texte) const { dir_.Write("tavelo.cfg", texte); }
    std::string Fichier() const { return dir_.Read("tavelo.cfg"); }
    bool FichierExiste() const { return dir_.Exists("tavelo.cfg"); }

    // The account sections of a text read alone, without the period check
    // of the load, which would move a period that starts on day 0.
    void LireComptes(const std::string& texte) const {
        EcrireFichier(texte);
        TIniFile ini(FichierConfig);
        TForfait::LireIni(&ini);
    }

    // The names in the folder, to see that a failed save leaves no
    // temporary file behind.
    std::vector<std::string> Dossier() const {
        std::vector<std::string> noms;
        for (const auto& e : fs::directory_iterator(dir_.Path()))
            noms.push_back(e.path().filename().string());
        std::sort(noms.begin(), noms.end());
        return noms;
    }

    // Gives each row of a table the state of a fresh test. The return to the test's folder is
    // needed because a load without a settings file can move the process to another one, and the
    // path ./tavelo.cfg is relative. remove_all takes away the name whether it is a file or a
    // folder.
    void Recommencer() {
        ResetModel();
        fs::current_path(dir_.Path());
        std::error_code ec;
        fs::remove_all(dir_.Path() / "tavelo.cfg", ec);
        Console.Effacer();
    }
};

// Runs the save and fails both when it succeeds and when the message is another one. These
// failures are not fatal, so the caller goes on to its own checks and clean-up.
void AttendreErreurEcriture(const std::function<void()>& sauvegarde) {
    try {
        sauvegarde();
        ADD_FAILURE() << "the save did not fail";
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), "Impossible d'écrire dans ./tavelo.cfg");
    }
}

// ---- General settings ----

TEST_F(ConfigTest, DefaultsOfAnEmptyGeneralSectionDifferFromThoseWithoutAnyFile) {
    struct Cas {
        const char* nom;
        bool fichier;
        int bleue;
        bool connexions;
        int periode95;
        int plugInPeriode;
        int nbFeries;
        const char* console;
    };
    // A file that exists, even with an empty section, gives one set of defaults; no file at all
    // gives the other. They differ in DureeAlerteBleue, 500 or 900, in the connection journal, on
    // or off, in Periode95, 0 or 5, in PlugInPeriode, 0 or -1, and in the holidays, 8 or none.
    const std::vector<Cas> cas = {
        {"an empty General section", true, 500, true, 0, 0, 8, ""},
        {"no settings file at all", false, 900, false, 5, -1, 0,
         "Fichier tavelo.ini introuvable\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        if (c.fichier)
            EcrireFichier("[General]\n");

        LireConfig();

        EXPECT_EQ(DureeAlerteRose, 300);
        EXPECT_EQ(DureeAlerteBleue, c.bleue);
        EXPECT_FALSE(DeconnecterRouge);
        EXPECT_TRUE(JournalMensuel);
        EXPECT_EQ(JournalConnexions, c.connexions);
        EXPECT_EQ(Periode95, c.periode95);
        EXPECT_EQ(PlugInPrg, "../Horalink/Horalink");
        EXPECT_EQ(PlugInLastDay, 0);
        EXPECT_EQ(PlugInPeriode, c.plugInPeriode);
        EXPECT_EQ(PremierForfait, nullptr);
        EXPECT_EQ(PremiereConnexion, nullptr);
        EXPECT_EQ(NbFeries, c.nbFeries);
        // This compares addresses, not dates: with the default holidays DatesFeries points to the
        // default table itself.
        if (c.nbFeries == 8) {
            EXPECT_EQ(DatesFeries, FeriesDefaut);
        }
        EXPECT_EQ(ConsoleText(), c.console);

        // The next full save writes all ten keys, in order, with those values,
        // into the folder that the load settled in.
        EcrireConfig();
        // The load without a file has changed folder, so Fichier, which reads in the test's
        // folder, would not find the new file.
        const Section general =
            SectionDe(c.fichier ? Fichier() : dir_.Read("xdg/tavelo/tavelo.cfg"), "General");
        EXPECT_EQ(general.Cles(), ClesGeneral);
        EXPECT_EQ(general.cles, (std::vector<std::pair<std::string, std::string>>{
                                    {"Version", "17"},
                                    {"DureeAlerteRose", "300"},
                                    {"DureeAlerteBleue", std::to_string(c.bleue)},
                                    {"DeconnecterRouge", "0"},
                                    {"JournalMensuel", "1"},
                                    {"JournalConnexions", c.connexions ? "1" : "0"},
                                    {"Periode95", std::to_string(c.periode95)},
                                    {"PlugInPrg", "../Horalink/Horalink"},
                                    {"PlugInLastDay", "0"},
                                    {"PlugInPeriode", std::to_string(c.plugInPeriode)}}));
    }
}

TEST_F(ConfigTest, GeneralKeysAreReadWhateverTheVersion) {
    // DureeAlerteBleue is in hexadecimal, 0x258 = 600, and DeconnecterRouge holds 2. The save does
    // not give these forms back: it writes 600 and 1, the plain form of what was understood.
    const std::string suite = "DureeAlerteRose=120\n"
                              "DureeAlerteBleue=0x258\n"
                              "DeconnecterRouge=2\n"
                              "JournalMensuel=0\n"
                              "JournalConnexions=0\n"
                              "Periode95=-2\n"
                              "PlugInPrg=/usr/bin/horloge --vite\n"
                              "PlugInLastDay=37330\n"
                              "PlugInPeriode=7\n";
    // Version does not decide how the keys are read: an older, a newer, an unreadable and an
    // absent number give the same settings, and the save writes 17 in each case.
    for (const char* version :
         {"Version=17\n", "Version=16\n", "Version=99\n", "Version=abc\n", ""}) {
        SCOPED_TRACE(version);
        Recommencer();
        EcrireFichier(std::string("[General]\n") + version + suite);

        LireConfig();

        EXPECT_EQ(DureeAlerteRose, 120);
        EXPECT_EQ(DureeAlerteBleue, 600); // hexadecimal after 0x
        EXPECT_TRUE(DeconnecterRouge);    // any integer but 0
        EXPECT_FALSE(JournalMensuel);
        EXPECT_FALSE(JournalConnexions);
        EXPECT_EQ(Periode95, -2);
        EXPECT_EQ(PlugInPrg, "/usr/bin/horloge --vite");
        EXPECT_EQ(PlugInLastDay, 37330);
        EXPECT_EQ(PlugInPeriode, 7);

        DureeAlerteRose = 60;
        PlugInPrg.clear();
        EcrireConfig();
        const Section general = SectionDe(Fichier(), "General");
        EXPECT_EQ(general.Valeur("Version"), "17");
        EXPECT_EQ(general.Valeur("DureeAlerteRose"), "60");
        EXPECT_EQ(general.Valeur("DureeAlerteBleue"), "600");
        EXPECT_EQ(general.Valeur("DeconnecterRouge"), "1");
        EXPECT_EQ(general.Valeur("Periode95"), "-2");
        EXPECT_EQ(general.Valeur("PlugInPrg"), "");

        // An empty plug-in stays empty: it is not the default.
        ResetModel();
        LireConfig();
        EXPECT_EQ(PlugInPrg, "");
    }
}

// ---- Account sections ----

TEST_F(ConfigTest, WindowsDefaultPlugInReadsAsTheLinuxOne) {
    // A file written by the Windows program names the default with its
    // folder separator and ".exe"; any other program is kept as written.
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"..\\Horalink\\Horalink.exe", "../Horalink/Horalink"},
        {"..\\Horalink\\Autre.exe", "..\\Horalink\\Autre.exe"},
        {"/usr/bin/horalink", "/usr/bin/horalink"},
        {"", ""},
    };
    // Only the complete default path is translated. The second row shares its folder but keeps its
    // backslashes, since another program's path is not converted.
    for (const auto& [lu, attendu] : cas) {
        SCOPED_TRACE(lu);
        Recommencer();
        EcrireFichier("[General]\nPlugInPrg=" + lu + "\n");
        LireConfig();
        EXPECT_EQ(PlugInPrg, attendu);
    }
}

TEST_F(ConfigTest, AccountKeysThatAreMissingReadAsTheTableDefaults) {
    // A section without a single key still makes an account.
    LireComptes("[Compte Net]\n");

    ASSERT_EQ(Comptes(), std::vector<std::string>{"Net"});
    const TForfait* f = PremierForfait;
    EXPECT_EQ(f->DatePeriode, 0.0); // 30/12/1899, not today
    EXPECT_EQ(f->Duree, 0);
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    EXPECT_EQ(f->DelaiConnexion, 0); // not the new account's 30
    EXPECT_EQ(f->Prix0, 0.0);
    EXPECT_EQ(f->PrixReduit, 0.0);
    EXPECT_EQ(f->PrixPlein, 0.0);
    EXPECT_EQ(f->Unite0, 0);
    EXPECT_EQ(f->UniteReduit, 0);
    EXPECT_EQ(f->UnitePlein, 0);
    EXPECT_EQ(f->DebutPlein, 0); // not 8
    EXPECT_EQ(f->FinPlein, 0);   // not 19
    EXPECT_EQ(f->Mois, 1);
    EXPECT_FALSE(f->FReport);
    EXPECT_EQ(f->Report, 0);
    EXPECT_EQ(f->UniteForfait, 1);
    EXPECT_EQ(f->UniteForfait0, 1);
}

// The start of the last connection booked into an account, which a
// recovery after a crash compares to the millisecond.
TEST_F(ConfigTest, StartOfTheLastBookingGoesThroughTheFile) {
    TForfait* f = new TForfait("Wanadoo");
    EcrireConfig();
    EXPECT_EQ(SectionDe(Fichier(), "Compte Wanadoo").Cles(), ClesCompte); // none booked yet

    // The last millisecond of the day, so that a loss of digits in the text would show, or even
    // move the start to the next day.
    const TDateTime debut = EncodeDate(2002, 3, 15) + EncodeTime(23, 59, 59, 999);
    f->DerniereConnexion = debut;
    EcrireConfig();
    ResetModel();
    LireConfig();
    ASSERT_NE(PremierForfait, nullptr);
    // The difference in days times 86400000 gives milliseconds. Doubles near 37330 lie about
    // 0.0006 ms apart, so 0.01 ms allows for rounding and still catches a lost millisecond.
    EXPECT_NEAR((PremierForfait->DerniereConnexion - debut) * 86400000.0, 0.0, 0.01);

    // A value that is no date reads as none.
    for (const char* valeur : {"demain", "1E300", "nan", "-1E7"}) {
        SCOPED_TRACE(valeur);
        dir_.Write("tavelo.cfg",
                   std::string("[Compte Wanadoo]\nDerniereConnexion=") + valeur + "\n");
        ResetModel();
        LireConfig();
        ASSERT_NE(PremierForfait, nullptr);
        EXPECT_EQ(PremierForfait->DerniereConnexion, 0);
    }
}

TEST_F(ConfigTest, EveryAccountFieldGoesThroughTheFile) {
    TForfait* f = new TForfait("Wanadoo");
    // Each field gets a value that no other field has, so that two keys mixed up by the save or
    // the load show. The text is checked before the reload, since a mix-up on both sides would
    // cancel out in the round trip.
    f->DatePeriode = EncodeDate(2002, 3, 1);
    f->Duree = 36000;
    f->Consomme = 1234;
    f->Cout = 12.5;
    f->DelaiConnexion = 25;
    f->Prix0 = 0.15;
    f->PrixReduit = 7.5;
    f->PrixPlein = 12.25;
    f->Unite0 = 60;
    f->UniteReduit = 120;
    f->UnitePlein = 180;
    f->DebutPlein = 9;
    f->FinPlein = 20;
    f->Mois = 3;
    f->FReport = true;
    f->Report = 600;
    f->UniteForfait = 30;
    f->UniteForfait0 = 90;

    EcrireConfig();

    const Section s = SectionDe(Fichier(), "Compte Wanadoo");
    EXPECT_EQ(s.Cles(), ClesCompte);
    const std::vector<std::string> valeurs = {"01/03/2002", "36000", "1234", "12.5", "25",  "0.15",
                                              "7.5",        "12.25", "60",   "120",  "180", "9",
                                              "20",         "3",     "1",    "600",  "30",  "90"};
    for (size_t i = 0; i < ClesCompte.size(); ++i)
        EXPECT_EQ(s.Valeur(ClesCompte[i]), valeurs[i]) << ClesCompte[i];

    const std::string avant = Fichier();
    ResetModel();
    LireConfig();

    ASSERT_EQ(Comptes(), std::vector<std::string>{"Wanadoo"});
    f = PremierForfait;
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 3, 1));
    EXPECT_EQ(f->Duree, 36000);
    EXPECT_EQ(f->Consomme, 1234);
    EXPECT_EQ(f->Cout, 12.5);
    EXPECT_EQ(f->DelaiConnexion, 25);
    EXPECT_EQ(f->Prix0, 0.15);
    EXPECT_EQ(f->PrixReduit, 7.5);
    EXPECT_EQ(f->PrixPlein, 12.25);
    EXPECT_EQ(f->Unite0, 60);
    EXPECT_EQ(f->UniteReduit, 120);
    EXPECT_EQ(f->UnitePlein, 180);
    EXPECT_EQ(f->DebutPlein, 9);
    EXPECT_EQ(f->FinPlein, 20);
    EXPECT_EQ(f->Mois, 3);
    EXPECT_TRUE(f->FReport);
    EXPECT_EQ(f->Report, 600);
    EXPECT_EQ(f->UniteForfait, 30);
    EXPECT_EQ(f->UniteForfait0, 90);
    // The period is current: the load saves nothing.
    EXPECT_EQ(Fichier(), avant);
}

TEST_F(ConfigTest, ValuesOutsideTheirRangeReadAsTheKeysDefault) {
    using Champ = std::function<double(const TForfait&)>;
    struct Cas {
        const char* cle;
        const char* valeur;
        // Returns a double, which holds the ints, the flag, the amounts and the dates exactly, so
        // that one table serves fields of several types.
        Champ champ;
        double attendu;
    };
    const Champ mois = [](const TForfait& f) { return f.Mois; };
    const Champ unite = [](const TForfait& f) { return f.UniteForfait; };
    const Champ unite0 = [](const TForfait& f) { return f.UniteForfait0; };
    const Champ debut = [](const TForfait& f) { return f.DebutPlein; };
    const Champ fin = [](const TForfait& f) { return f.FinPlein; };
    const Champ duree = [](const TForfait& f) { return f.Duree; };
    const Champ cout = [](const TForfait& f) { return f.Cout; };
    const Champ date = [](const TForfait& f) { return f.DatePeriode; };
    // A value out of range is not moved to the nearest limit but replaced by the default of its
    // key: Mois=13 reads as 1, not 12, and DebutPlein=25 as 0, not 24. The limits themselves, 12
    // and 24, are accepted. 2147483648 is one more than an int holds. UniteForfait must be at
    // least 1, as billed time is rounded up to a multiple of it, while UniteForfait0 may be 0,
    // which means no minimum.
    const std::vector<Cas> cas = {
        {"Mois", "0", mois, 1},
        {"Mois", "13", mois, 1},
        {"Mois", "-1", mois, 1},
        {"Mois", "12", mois, 12},
        {"UniteForfait", "0", unite, 1},
        {"UniteForfait", "-60", unite, 1},
        {"UniteForfait", "60", unite, 60},
        {"UniteForfait0", "-1", unite0, 1},
        {"UniteForfait0", "0", unite0, 0},
        {"DebutPlein", "25", debut, 0},
        {"DebutPlein", "-1", debut, 0},
        {"DebutPlein", "24", debut, 24},
        {"FinPlein", "25", fin, 0},
        {"FinPlein", "24", fin, 24},
        {"Duree", "-1", duree, 0},
        {"Duree", "2147483648", duree, 0}, // beyond an int
        {"Duree", "0x10", duree, 16},
        {"Duree", "1h", duree, 0},
        {"Consomme", "-3600", [](const TForfait& f) { return f.Consomme; }, 0},
        {"Report", "-1", [](const TForfait& f) { return f.Report; }, 0},
        {"DelaiConnexion", "-30", [](const TForfait& f) { return f.DelaiConnexion; }, 0},
        {"Unite0", "-1", [](const TForfait& f) { return f.Unite0; }, 0},
        {"UniteReduit", "-1", [](const TForfait& f) { return f.UniteReduit; }, 0},
        {"UnitePlein", "-1", [](const TForfait& f) { return f.UnitePlein; }, 0},
        {"Cout", "1e400", cout, 0},
        {"Cout", "nan", cout, 0},
        {"Cout", "inf", cout, 0},
        // Either decimal separator reads, but nothing more than one of them.
        {"Prix0", "1,5", [](const TForfait& f) { return f.Prix0; }, 1.5},
        {"Prix0", "1,5,0", [](const TForfait& f) { return f.Prix0; }, 0},
        {"Cout", "1.234,5", cout, 0},
        {"DatePeriode", "32/01/2002", date, 0},
        {"DatePeriode", "15.03/2002", date, 0},
        {"DatePeriode", "15 03 2002", date, 0},
        {"DatePeriode", "01/01/10000", date, 0},
        {"DatePeriode", "hier", date, 0},
        {"DatePeriode", "15/03/2002", date, EncodeDate(2002, 3, 15)},
        {"FReport", "oui", [](const TForfait& f) { return f.FReport; }, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.cle) + "=" + c.valeur);
        ResetModel();
        LireComptes(std::string("[Compte Net]\n") + c.cle + "=" + c.valeur + "\n");
        ASSERT_NE(PremierForfait, nullptr);
        EXPECT_EQ(c.champ(*PremierForfait), c.attendu);
    }
}

// ---- Order of lists and sections ----

TEST_F(ConfigTest, ListsRunInTheReverseOfTheFileAndSectionsKeepTheirPlace) {
    // Accounts, connections and an unknown section are interleaved, so a save that grouped the
    // sections by kind would be seen to change their order.
    const std::string texte = "[General]\n"
                              "[Compte A]\nDatePeriode=01/03/2002\n"
                              "[Connexion X]\nCompte=A\n"
                              "[Compte B]\nDatePeriode=01/03/2002\n"
                              "[Autre]\ncle=1\n"
                              "[Connexion Y]\nCompte=B\n"
                              "[Compte C]\nDatePeriode=01/03/2002\n";
    EcrireFichier(texte);

    LireConfig();

    // Each account read goes in at the head of the list, so the last section of the file comes
    // first.
    EXPECT_EQ(Comptes(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(Entrees(), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(TConnexion::Chercher("X")->Compte, TForfait::Chercher("A"));
    EXPECT_EQ(TConnexion::Chercher("Y")->Compte, TForfait::Chercher("B"));
    EXPECT_EQ(Fichier(), texte);

    EcrireConfig();
    // Each section is rewritten where it stands; only the missing Feries is added, at the end.
    EXPECT_EQ(NomsSections(Fichier()),
              (std::vector<std::string>{"General", "Compte A", "Connexion X", "Compte B", "Autre",
                                        "Connexion Y", "Compte C", "Feries"}));
    EXPECT_EQ(SectionDe(Fichier(), "Autre").cles,
              (std::vector<std::pair<std::string, std::string>>{{"cle", "1"}}));
}

TEST_F(ConfigTest, SaveThatCreatesTheFileWritesSectionsInListOrder) {
    new TForfait("A");
    new TForfait("B");
    new TConnexion("X");
    new TConnexion("Y");

    EcrireConfig();

    // In a new file the sections follow the lists, newest first: B, then A. A load reverses that
    // again, so the accounts change their order in memory when such a file is read back.
    EXPECT_EQ(NomsSections(Fichier()),
              (std::vector<std::string>{"General", "Compte B", "Compte A", "Connexion Y",
                                        "Connexion X", "Feries"}));
}

// ---- Section names ----

TEST_F(ConfigTest, OnlyExactPrefixesNameAccountsAndEntriesAndOthersStay) {
    // The prefixes are "Compte " and "Connexion ", with their blank and their capital. A section
    // that lacks either is not read into the model, and the save has to leave it alone like any
    // foreign section.
    EcrireFichier("[compte Net]\nDuree=1\n"
                  "[Compte]\nDuree=2\n"
                  "[CompteNet]\nDuree=3\n"
                  "[Compte ]\nDatePeriode=01/03/2002\nDuree=3600\n"
                  "[connexion Modem]\nCompte=\n"
                  "[Connexion]\nCompte=\n"
                  "[ConnexionRNIS]\nCompte=\n");

    LireConfig();

    // "[Compte ]" is the account with an empty name.
    ASSERT_EQ(Comptes(), std::vector<std::string>{""});
    EXPECT_EQ(PremierForfait->Duree, 3600);
    EXPECT_EQ(PremiereConnexion, nullptr);

    // Raised from 3600 to 7200 so that the save has something to change, while the three sections
    // with similar names must keep their 1, 2 and 3.
    PremierForfait->Duree = 7200;
    EcrireConfig();
    const std::string texte = Fichier();
    EXPECT_EQ(
        NomsSections(texte),
        (std::vector<std::string>{"compte Net", "Compte", "CompteNet", "Compte ", "connexion Modem",
                                  "Connexion", "ConnexionRNIS", "General", "Feries"}));
    EXPECT_EQ(SectionDe(texte, "compte Net").Valeur("Duree"), "1");
    EXPECT_EQ(SectionDe(texte, "Compte").Valeur("Duree"), "2");
    EXPECT_EQ(SectionDe(texte, "CompteNet").Valeur("Duree"), "3");
    EXPECT_EQ(SectionDe(texte, "Compte ").Valeur("Duree"), "7200");

    ResetModel();
    LireConfig();
    ASSERT_EQ(Comptes(), std::vector<std::string>{""});
    EXPECT_EQ(PremierForfait->Duree, 7200);
}

TEST_F(ConfigTest, AccountWithAnEmptyNameIsCreatedAndReadBack) {
    TForfait* f = new TForfait("");
    f->Duree = 1800;

    EcrireConfig();
    EXPECT_EQ(SectionDe(Fichier(), "Compte ").Cles(), ClesCompte);

    ResetModel();
    LireConfig();
    ASSERT_EQ(Comptes(), std::vector<std::string>{""});
    EXPECT_EQ(PremierForfait->Duree, 1800);
}

TEST_F(ConfigTest, EntriesLinkToTheAccountOfExactlyTheirName) {
    // Names are compared letter for letter, so net does not find Net. An entry whose account is
    // not found is still loaded, just without a link.
    EcrireFichier("[Compte Net]\nDatePeriode=01/03/2002\n"
                  "[Compte ]\nDatePeriode=01/03/2002\n"
                  "[Connexion Exact]\nCompte=Net\n"
                  "[Connexion Casse]\nCompte=net\n"
                  "[Connexion Inconnu]\nCompte=Autre\n"
                  "[Connexion Vide]\nCompte=\n"
                  "[Connexion Sans]\n");

    LireConfig();

    EXPECT_EQ(TConnexion::Chercher("Exact")->Compte, TForfait::Chercher("Net"));
    EXPECT_EQ(TConnexion::Chercher("Casse")->Compte, nullptr);
    EXPECT_EQ(TConnexion::Chercher("Inconnu")->Compte, nullptr);
    // An empty value links to nothing, even with an account of empty name.
    EXPECT_EQ(TConnexion::Chercher("Vide")->Compte, nullptr);
    EXPECT_EQ(TConnexion::Chercher("Sans")->Compte, nullptr);

    EcrireConfig();
    const std::string texte = Fichier();
    EXPECT_EQ(SectionDe(texte, "Connexion Exact").Valeur("Compte"), "Net");
    for (const char* nom :
         {"Connexion Casse", "Connexion Inconnu", "Connexion Vide", "Connexion Sans"})
        EXPECT_EQ(SectionDe(texte, nom).Valeur("Compte"), "") << nom;
}

TEST_F(ConfigTest, EntryLinksToTheNewestOfTwoAccountsOfOneName) {
    // Both sections make an account. The second goes in ahead of the first, and the search starts
    // at the head of the list, so the link goes to the later one.
    EcrireFichier("[Compte Net]\nDatePeriode=01/03/2002\n"
                  "[Compte Net]\nDatePeriode=01/03/2002\n"
                  "[Connexion Modem]\nCompte=Net\n");

    LireConfig();

    ASSERT_EQ(Comptes(), (std::vector<std::string>{"Net", "Net"}));
    EXPECT_EQ(PremiereConnexion->Compte, PremierForfait);
}

// ---- Stale sections ----

TEST_F(ConfigTest, FullSaveRemovesTheSectionsOfDeletedAndRenamedItems) {
    EcrireFichier("[General]\n"
                  "[Compte A]\nDatePeriode=01/03/2002\nDuree=100\n"
                  "[Compte B]\nDatePeriode=01/03/2002\nDuree=200\n"
                  "[Compte C]\nDatePeriode=01/03/2002\nDuree=300\n"
                  "[Connexion X]\nCompte=A\n"
                  "[Connexion Y]\nCompte=B\n"
                  "[Connexion Z]\nCompte=C\n"
                  "[Perso]\nnote=garde\n");
    LireConfig();

    // Entry X is linked to this account and must come out of the deletion without a link, because
    // the save takes the name it writes from the linked account.
    delete TForfait::Chercher("A");
    delete TConnexion::Chercher("Y");
    TForfait::Chercher("B")->SetNom("b"); // a change of letter case only
    TForfait::Chercher("C")->SetNom("Cbis");

    EcrireConfig();

    const std::string texte = Fichier();
    // Deleted items lose their sections, and a renamed account gets a new one at the end, in list
    // order: Cbis before b. Names that differ only in case count as different, so Compte B goes
    // and Compte b is added. Entries X and Z and the foreign [Perso] keep their order.
    EXPECT_EQ(NomsSections(texte),
              (std::vector<std::string>{"General", "Connexion X", "Connexion Z", "Perso",
                                        "Compte Cbis", "Compte b", "Feries"}));
    EXPECT_EQ(SectionDe(texte, "Compte b").Cles(), ClesCompte);
    EXPECT_EQ(SectionDe(texte, "Compte b").Valeur("Duree"), "200");
    EXPECT_EQ(SectionDe(texte, "Compte Cbis").Cles(), ClesCompte);
    EXPECT_EQ(SectionDe(texte, "Connexion X").Valeur("Compte"), "");
    // Entry Z follows the new name because it holds the account and not its name.
    EXPECT_EQ(SectionDe(texte, "Connexion Z").Valeur("Compte"), "Cbis");
    EXPECT_EQ(SectionDe(texte, "Perso").Valeur("note"), "garde");

    ResetModel();
    LireConfig();
    EXPECT_EQ(Comptes(), (std::vector<std::string>{"b", "Cbis"}));
    EXPECT_EQ(TForfait::Chercher("b")->Duree, 200);
    EXPECT_EQ(TConnexion::Chercher("Z")->Compte, TForfait::Chercher("Cbis"));
    EXPECT_EQ(TConnexion::Chercher("X")->Compte, nullptr);
    EXPECT_EQ(TConnexion::Chercher("Y"), nullptr);
}

// ---- Locale ----

TEST_F(ConfigTest, DateSeparatorIsTheFirstCharacterOfTheLocales) {
    struct Cas {
        const char* locale;
        // A slash is the fallback when the locale's text gives no usable character; of a longer
        // text such as ".-" only the first character counts.
        char attendu;
    };
    // Never a byte of a multibyte character, a letter or a blank.
    const std::vector<Cas> cas = {
        {".", '.'}, {"-", '-'}, {".-", '.'}, {"", '/'}, {"\xE5\xB9\xB4", '/'},
        {" ", '/'}, {"a", '/'}, {"1", '/'}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.locale);
        Recommencer();
        TLocaleInfo locale = Locale();
        locale.DateSeparator = c.locale;
        SetLocale(locale);
        EcrireFichier("[General]\n");

        LireConfig();

        EXPECT_EQ(SeparateurDate, c.attendu);
    }
}

TEST_F(ConfigTest, PeriodStartIsReadAndWrittenWithTheLocalesSeparator) {
    TLocaleInfo locale = Locale();
    locale.DateSeparator = ".";
    SetLocale(locale);
    EcrireFichier("[Compte Net]\nDatePeriode=01.03.2002\nDuree=60\n");

    LireConfig();

    ASSERT_NE(PremierForfait, nullptr);
    EXPECT_EQ(PremierForfait->DatePeriode, EncodeDate(2002, 3, 1));
    EXPECT_EQ(SeparateurDate, '.');
    PremierForfait->DatePeriode = EncodeDate(2002, 3, 2);
    EcrireConfig();
    EXPECT_EQ(SectionDe(Fichier(), "Compte Net").Valeur("DatePeriode"), "02.03.2002");
}

TEST_F(ConfigTest, FractionWrittenUnderAnotherDecimalSeparatorReadsTheSame) {
    TLocaleInfo locale = Locale();
    locale.DecimalSeparator = ',';
    SetLocale(locale);
    TForfait* f = new TForfait("Net");
    f->DatePeriode = EncodeDate(2002, 3, 1);
    f->Prix0 = 0.15;
    f->Cout = 12.5;
    f->PrixPlein = 2;
    TStringList lignes;
    // A date without a year is kept under 1900, one with a year as that very day. Both have to
    // survive the change of locale as well as the prices do.
    lignes.Add("25/12");
    lignes.Add("24/12/2002");
    FeriesDepuisLignes(&lignes);
    EcrireConfig();
    const std::string texte = Fichier();
    EXPECT_EQ(SectionDe(texte, "Compte Net").Valeur("Prix0"), "0,15");
    EXPECT_EQ(SectionDe(texte, "Compte Net").Valeur("Cout"), "12,5");

    // The file still has commas. The load has to accept them under a locale with a point, or the
    // prices would fall back to 0 when the system settings change.
    locale.DecimalSeparator = '.';
    SetLocale(locale);
    ResetModel();
    LireConfig();

    ASSERT_NE(PremierForfait, nullptr);
    EXPECT_EQ(PremierForfait->Prix0, 0.15);
    EXPECT_EQ(PremierForfait->Cout, 12.5);
    EXPECT_EQ(PremierForfait->PrixPlein, 2.0);
    ASSERT_EQ(NbFeries, 2);
    EXPECT_EQ(DatesFeries[0], EncodeDate(1900, 12, 25));
    EXPECT_EQ(DatesFeries[1], EncodeDate(2002, 12, 24));
}

// ---- Holidays ----

TEST_F(ConfigTest, ShorterHolidayListLeavesTheOldKeysAndLoadsItsCount) {
    TStringList lignes;
    for (const char* l : {"1/1", "1/5", "8/5", "14/7", "15/8"})
        lignes.Add(l);
    FeriesDepuisLignes(&lignes);
    EcrireConfig();
    // The second list takes the place of the first, 2 holidays instead of 5. The save overwrites
    // F0 and F1 and leaves F2 to F4, so only nb tells a reader where the valid dates end.
    lignes.Clear();
    lignes.Add("25/12");
    lignes.Add("26/12");
    FeriesDepuisLignes(&lignes);
    EcrireConfig();

    const Section feries = SectionDe(Fichier(), "Feries");
    EXPECT_EQ(feries.Cles(), (std::vector<std::string>{"nb", "F0", "F1", "F2", "F3", "F4"}));
    EXPECT_EQ(feries.Valeur("nb"), "2");

    ResetModel();
    LireConfig();
    ASSERT_EQ(NbFeries, 2);
    EXPECT_EQ(DatesFeries[0], EncodeDate(1900, 12, 25));
    EXPECT_EQ(DatesFeries[1], EncodeDate(1900, 12, 26));
}

TEST_F(ConfigTest, HolidayCountIsNeverBelievedBeyondTheKeys) {
    struct Cas {
        const char* nom;
        const char* section;
        std::vector<TDateTime> attendu;
    };
    // The 8 default holidays, which replace a list whose count is unusable or whose dates have all
    // passed.
    const std::vector<TDateTime> defaut(FeriesDefaut, FeriesDefaut + 8);
    // Days count from 30/12/1899: 2 is 1 January 1900 and 122 is 1 May 1900, and the year 1900
    // marks a date that is not tied to one year. 37000 and 37329 lie before the fixture's day,
    // 37330, and are dropped as past. An unreadable value counts as day 0 and keeps its place in
    // the list.
    const std::vector<Cas> cas = {
        // The count stops after the last date key of the file.
        {"huge count", "nb=2147483647\nF0=2\nF1=122\n", {2, 122}},
        {"negative count", "nb=-3\nF0=2\n", defaut},
        {"count not a number", "nb=deux\nF0=2\n", defaut},
        {"past one-off dates only", "nb=2\nF0=37000\nF1=37329\n", defaut},
        {"today is kept", "nb=2\nF0=37329\nF1=37330\n", {37330}},
        {"not a date", "nb=2\nF0=1e300\nF1=-1e300\n", {0, 0}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        EcrireFichier(std::string("[Feries]\n") + c.section);
        LireConfig();
        // Copied into a vector, so that the dates are compared and not the addresses.
        EXPECT_EQ(std::vector<TDateTime>(DatesFeries, DatesFeries + NbFeries), c.attendu);
    }
}

// ---- Failed saves ----

TEST_F(ConfigTest, ReadOnlyFileStopsTheFullSaveAndStaysUnchanged) {
    EcrireFichier("[General]\nDureeAlerteRose=120\n"
                  "[Compte Net]\nDatePeriode=01/03/2002\nConsomme=600\n"
                  "[Connexion Modem]\nCompte=Net\n");
    LireConfig();
    const std::string avant = Fichier();
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);
    DureeAlerteRose = 60;
    TForfait::Chercher("Net")->Consomme = 900;
    // An account without a section yet, so that the save would have to add one as well as change
    // others.
    new TForfait("Nouveau");
    const std::vector<std::string> dossier = Dossier();

    AttendreErreurEcriture([] { EcrireConfig(); });
    AttendreErreurEcriture([] { TForfait::Chercher("Net")->Sauver(); });

    EXPECT_EQ(Fichier(), avant);
    EXPECT_EQ(Dossier(), dossier); // no temporary file left behind
    // The save changes nothing in memory.
    EXPECT_EQ(DureeAlerteRose, 60);
    EXPECT_EQ(Comptes(), (std::vector<std::string>{"Nouveau", "Net"}));
    EXPECT_EQ(TForfait::Chercher("Net")->Consomme, 900);
    EXPECT_EQ(TConnexion::Chercher("Modem")->Compte, TForfait::Chercher("Net"));
}

TEST_F(ConfigTest, UnwritableFolderStopsTheSaveOfOneAccount) {
    for (bool existe : {true, false}) {
        SCOPED_TRACE(existe ? "the file exists" : "no file yet");
        Recommencer();
        TForfait* f = new TForfait("Net");
        if (existe)
            EcrireConfig();
        const std::string avant = existe ? Fichier() : "";
        f->Consomme = 3600;
        // The folder is closed to writing while the file keeps its own rights, so the failure
        // comes from the folder alone.
        ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);

        AttendreErreurEcriture([f] { f->Sauver(); });

        const std::vector<std::string> dossier = Dossier();
        // Opened again at once, because the next row has to remove the file and the test its
        // folder. The checks before this line do not stop the test, so the rights are put back
        // even when one of them fails.
        ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
        EXPECT_EQ(FichierExiste(), existe);
        if (existe) {
            EXPECT_EQ(Fichier(), avant);
        }
        EXPECT_EQ(dossier,
                  existe ? std::vector<std::string>{"tavelo.cfg"} : std::vector<std::string>{});
        EXPECT_EQ(f->Consomme, 3600);
    }
}

// ---- Damaged files ----

TEST_F(ConfigTest, DamagedFilesLoadWithDefaultsAndWithoutCrash) {
    std::string bruit;
    // A fixed seed gives the same 8192 bytes on each run, so a failure can be repeated. The
    // unsigned product wraps round by definition, and each byte is taken from bits 16 to 23, as
    // the low bits of such a generator repeat quickly.
    uint32_t graine = 12345;
    for (int i = 0; i < 8192; ++i) {
        graine = graine * 1103515245u + 12345u;
        bruit += static_cast<char>(graine >> 16);
    }
    // Garbage that holds a few lines that look right.
    std::string bruitEtSections = bruit.substr(0, 3000) + "\n[Compte Net]\nMois=0\nDuree=-5\n" +
                                  bruit.substr(3000) + "\n[General]\nDureeAlerteRose=77\n";

    struct Cas {
        const char* nom;
        std::string contenu;
        // Looks at the model right after the load. An ASSERT in it leaves only the lambda, so the
        // save and the reload of the row still run.
        std::function<void()> verifier;
    };
    const std::vector<Cas> cas = {
        {"binary garbage", bruit, [] {}},
        {"garbage around sections", bruitEtSections,
         [] {
             EXPECT_EQ(DureeAlerteRose, 77);
             ASSERT_NE(TForfait::Chercher("Net"), nullptr);
             // Values from a damaged file go through the same range checks as others: 0 months
             // reads as 1, and -5 seconds as 0.
             EXPECT_EQ(TForfait::Chercher("Net")->Mois, 1);
             EXPECT_EQ(TForfait::Chercher("Net")->Duree, 0);
         }},
        {"cut inside a value",
         "[General]\nDureeAlerteRose=123\n[Compte Net]\nDatePeriode=01/03/2002\nDuree=36",
         [] {
             EXPECT_EQ(DureeAlerteRose, 123);
             ASSERT_EQ(Comptes(), std::vector<std::string>{"Net"});
             // The last line has no line feed and its number may be cut short; it is read as it
             // stands, 36.
             EXPECT_EQ(PremierForfait->Duree, 36);
         }},
        {"cut inside a section name", "[General]\nDureeAlerteRose=123\n[Compte Ne",
         [] {
             EXPECT_EQ(DureeAlerteRose, 123);
             // A header without its closing bracket opens no section, so no account appears and
             // the settings before it are kept.
             EXPECT_EQ(PremierForfait, nullptr);
         }},
        {"a 100 KB line",
         "[General]\nPlugInPrg=" + std::string(100000, 'x') + "\nDureeAlerteRose=42\n",
         [] {
             // Only the first 2047 characters of the value are kept. The rest of the line does not
             // disturb what follows, since the next key still gets its value.
             EXPECT_EQ(PlugInPrg, std::string(2047, 'x'));
             EXPECT_EQ(DureeAlerteRose, 42);
         }},
        {"a 100 KB section name",
         "[Compte " + std::string(100000, 'y') + "]\nDuree=5\n[General]\nDureeAlerteRose=42\n",
         [] { EXPECT_EQ(DureeAlerteRose, 42); }},
        {"no General section", "[Compte Net]\nDatePeriode=01/03/2002\nDuree=3600\n",
         [] {
             EXPECT_EQ(DureeAlerteRose, 300);
             EXPECT_EQ(DureeAlerteBleue, 500);
             EXPECT_TRUE(JournalConnexions);
             EXPECT_EQ(Periode95, 0);
             EXPECT_EQ(PlugInPeriode, 0);
             ASSERT_EQ(Comptes(), std::vector<std::string>{"Net"});
             EXPECT_EQ(PremierForfait->Duree, 3600);
             EXPECT_EQ(NbFeries, 8);
         }},
        {"zero bytes and CR LF",
         "[General]\r\nDureeAlerteRose=77\r\n\0\0\0\r\n"s +
             "[Compte Net]\r\nDatePeriode=01/03/2002\r\nMois=2\r\n",
         [] {
             // The text is a std::string literal because it holds zero bytes, at which a plain C
             // string would end. The account section after them is still read.
             EXPECT_EQ(DureeAlerteRose, 77);
             ASSERT_EQ(Comptes(), std::vector<std::string>{"Net"});
             EXPECT_EQ(PremierForfait->Mois, 2);
         }},
        {"lines without structure", "=\n[\n]\n[]\nclé\n=5\n[General\nDureeAlerteRose=5\n",
         [] {
             // The header [General has no closing bracket, so the key below it does not count as a
             // general setting and 5 is not taken.
             EXPECT_EQ(DureeAlerteRose, 300);
             EXPECT_EQ(PremierForfait, nullptr);
         }},
        {"empty file", "",
         [] {
             EXPECT_EQ(DureeAlerteBleue, 500);
             EXPECT_EQ(NbFeries, 8);
         }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        EcrireFichier(c.contenu);

        LireConfig();

        c.verifier();
        VerifierBornes();
        // What was loaded saves and loads again.
        EcrireConfig();
        // Counted before the reset: names made of noise must go out to the file and come back as
        // the same number of accounts.
        const int comptes = NombreComptes();
        ResetModel();
        LireConfig();
        EXPECT_EQ(NombreComptes(), comptes);
        VerifierBornes();
    }
}

TEST_F(ConfigTest, FileThatCannotBeReadLoadsAsAnEmptyOne) {
    // A folder of that name exists but cannot be read as a file. It counts as an existing file,
    // hence 500 and 8 holidays, not the 900 and none of a missing one.
    fs::create_directory(dir_.Path() / "tavelo.cfg");

    LireConfig();

    EXPECT_EQ(DureeAlerteBleue, 500);
    EXPECT_TRUE(JournalConnexions);
    EXPECT_EQ(Periode95, 0);
    EXPECT_EQ(PlugInPeriode, 0);
    EXPECT_EQ(PremierForfait, nullptr);
    EXPECT_EQ(NbFeries, 8);
    EXPECT_EQ(ConsoleText(), ""); // no import was tried
    AttendreErreurEcriture([] { EcrireConfig(); });
}

// ---- The period check of the load ----

TEST_F(ConfigTest, LoadClosesAPeriodThatStartsOnDayZeroOnceAndSaves) {
    // No DatePeriode is given, so the period starts on day 0, more than a century before the
    // fixture's day.
    EcrireFichier("[General]\n"
                  "[Compte Net]\nDuree=3600\nConsomme=600\nCout=2.5\nFReport=1\n");

    LireConfig();

    ASSERT_NE(PremierForfait, nullptr);
    const TForfait* f = PremierForfait;
    // From 30/12/1899 the start moves on the 28th of each month.
    EXPECT_EQ(f->DatePeriode, EncodeDate(2002, 2, 28));
    EXPECT_EQ(f->Consomme, 0);
    EXPECT_EQ(f->Cout, 0.0);
    // 3600 s of plan less 600 s used leaves 3000 s, carried over because FReport is set.
    EXPECT_EQ(f->Report, 3000);
    // A single closing line for the 600 s and the 2.50 used, even though more than 1200 months are
    // passed over on the way.
    EXPECT_EQ(dir_.Read("Mensuel.txt"), "15/03/2002\t00:10:00\t2.50\t\"Net\"\r\n");
    const std::string texte = Fichier();
    EXPECT_EQ(SectionDe(texte, "General").Cles(), ClesGeneral);
    const Section s = SectionDe(texte, "Compte Net");
    // Keys already there keep their place; the others are added.
    std::vector<std::string> cles = s.Cles(), toutes = ClesCompte;
    std::sort(cles.begin(), cles.end());
    std::sort(toutes.begin(), toutes.end());
    EXPECT_EQ(cles, toutes);
    EXPECT_EQ(s.Valeur("DatePeriode"), "28/02/2002");
    EXPECT_EQ(s.Valeur("Consomme"), "0");
    EXPECT_EQ(s.Valeur("Report"), "3000");
    EXPECT_EQ(NomsSections(texte).back(), "Feries");
}

TEST_F(ConfigTest, LoadWhoseClosureCannotBeSavedKeepsTheModelAndRaises) {
    EcrireFichier("[Compte Net]\nDuree=3600\nConsomme=600\n[Connexion Modem]\nCompte=Net\n");
    const std::string avant = Fichier();
    ASSERT_EQ(chmod(FichierConfig, 0444), 0);

    // The exception comes only once the load is complete, not at the closing of the account, so a
    // caller that catches it has a whole model in memory and the old file on disk.
    AttendreErreurEcriture([] { LireConfig(); });

    // The load went to its end: accounts closed, entries linked, holidays.
    ASSERT_NE(PremierForfait, nullptr);
    EXPECT_EQ(PremierForfait->DatePeriode, EncodeDate(2002, 2, 28));
    // Closed in memory although the file still says 600; another load would start from that file
    // and close the period again.
    EXPECT_EQ(PremierForfait->Consomme, 0);
    ASSERT_NE(PremiereConnexion, nullptr);
    EXPECT_EQ(PremiereConnexion->Compte, PremierForfait);
    EXPECT_EQ(NbFeries, 8);
    EXPECT_EQ(Fichier(), avant);
}

TEST_F(ConfigTest, LoadOfCurrentPeriodsWritesNothing) {
    // The text lacks General and most of the account keys, which a full save would add, so an
    // equal text shows that none took place.
    const std::string texte = "[Compte Net]\nDatePeriode=01/03/2002\nConsomme=600\n";
    EcrireFichier(texte);

    LireConfig();

    EXPECT_EQ(PremierForfait->Consomme, 600);
    EXPECT_EQ(Fichier(), texte);
    EXPECT_FALSE(dir_.Exists("Mensuel.txt"));
}

} // namespace
