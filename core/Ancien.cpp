/*
 * Imports the older binary settings: ImporterAncien finds and opens the file, then LireAncien
 * takes the general settings and hands the same reader on to the accounts, the entries and the
 * holidays. The file has no field names, so the position in it is the only guide. The version
 * number at its head says which fields are there, and each must be read in file order even when
 * its value is then refused. Accounts come before entries, which look theirs up by name.
 */
#include "core/Ancien.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/Program.h"
#include "platform/Strings.h"

#include <unistd.h>

#include <cstring>

const char* const FichierAncien = "Tavelo.ini";

bool TFichierAncien::Lire(void* octets, size_t taille) {
    return std::fread(octets, 1, taille, fichier_) == taille;
}

bool TFichierAncien::LireEntier(int32_t& valeur) {
    unsigned char o[4];
    if (!Lire(o, sizeof o))
        return false;
    // The bytes 2C 01 00 00 (hexadecimal) give 0x12C, or 300. Each is widened before its shift, as
    // a last byte of 80 or more would overflow a signed int.
    const uint32_t u = static_cast<uint32_t>(o[0]) | static_cast<uint32_t>(o[1]) << 8 |
                       static_cast<uint32_t>(o[2]) << 16 | static_cast<uint32_t>(o[3]) << 24;
    valeur = static_cast<int32_t>(u);
    return true;
}

bool TFichierAncien::LireReel(double& valeur) {
    unsigned char o[8];
    if (!Lire(o, sizeof o))
        return false;
    uint64_t u = 0;
    // Starts at the last byte, the highest one, so that o[0] ends in the lowest eight bits.
    for (int i = 7; i >= 0; --i)
        u = u << 8 | o[i];
    std::memcpy(&valeur, &u, sizeof valeur);
    return true;
}

bool TFichierAncien::LireOctet(bool& valeur) {
    unsigned char o;
    if (!Lire(&o, 1))
        return false;
    valeur = o != 0;
    return true;
}

bool LireLigneBrute(FILE* fichier, std::string& ligne) {
    std::string octets;
    // What lies beyond 511 bytes stays in the file and is the start of the next line read.
    while (octets.size() < 511) {
        const int c = std::fgetc(fichier);
        if (c == EOF)
            break;
        octets += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (octets.empty())
        return false;
    octets.pop_back();
    ligne = octets;
    return true;
}

bool TFichierAncien::LireLigne(std::string& ligne) {
    std::string octets;
    if (!LireLigneBrute(fichier_, octets))
        return false;
    const size_t zero = octets.find('\0');
    if (zero != std::string::npos)
        octets.resize(zero);
    ligne = Cp1252ToUtf8(octets);
    return true;
}

bool ImporterAncien() {
    FILE* f = std::fopen(FichierAncien, "rbe");
    if (f == nullptr) {
        // The user's data folder becomes the current folder for the whole
        // run, found or not, and with it the data files: the program's own
        // folder is not the user's to write here.
        const std::string dossier = UserDataFolder(true);
        if (dossier.empty() || chdir(dossier.c_str()) != 0) {
            // Stays in the current folder.
        }
        // The name has no folder, so after a successful chdir this looks in the new current
        // folder.
        f = std::fopen(FichierAncien, "rbe");
    }
    if (f == nullptr) {
        Console.Printf("Fichier tavelo.ini introuvable");
        return false;
    }
    TFichierAncien fichier(f);
    LireAncien(fichier);
    // The reader only borrows the file and does not close it.
    std::fclose(f);
    return true;
}

void LireAncien(TFichierAncien& fichier) {
    int32_t version = 0;
    // When even this is missing, version stays 0 and the reads that follow fail too, so the
    // settings keep their values.
    fichier.LireEntier(version);
    int32_t e;
    bool b;
    std::string ligne;
    if (fichier.LireEntier(e))
        DureeAlerteRose = e;
    if (fichier.LireEntier(e))
        DureeAlerteBleue = e;
    if (version < 12)
        fichier.LireEntier(e); // reserved
    if (fichier.LireOctet(b))
        DeconnecterRouge = b;
    if (version >= 6) {
        if (fichier.LireOctet(b))
            JournalMensuel = b;
        if (fichier.LireOctet(b))
            JournalConnexions = b;
    }
    if (version >= 7 && fichier.LireEntier(e))
        Periode95 = e;
    if (version >= 8) {
        // From version 8 on, a missing line leaves no plug-in at all; an older file leaves the one
        // set before.
        PlugInPrg.clear();
        if (fichier.LireLigne(ligne))
            PlugInPrg = PlugInLu(ligne);
        if (fichier.LireEntier(e))
            PlugInLastDay = e;
        if (fichier.LireEntier(e))
            PlugInPeriode = e;
    }
    if (version == 14) { // reserved
        // Version 14 alone holds these two; reading them brings the file to the accounts' count.
        fichier.LireLigne(ligne);
        fichier.LireEntier(e);
    }
    TForfait::LireAncien(fichier, version);
    TConnexion::LireAncien(fichier, version);
    LireFeriesAncien(fichier, version);
}

namespace {

// A field read from the file that lies outside its range takes the value
// it has when the file's version does not hold it.
void Entier(TFichierAncien& fichier, int& champ, bool (*valide)(int)) {
    int32_t e;
    // The read comes before the test, so a refused value is still passed over and the next field
    // starts in the right place.
    if (fichier.LireEntier(e) && valide(e))
        champ = e;
}

void Montant(TFichierAncien& fichier, double& champ) {
    double d;
    if (fichier.LireReel(d) && TForfait::MontantValide(d))
        champ = d;
}

} // namespace

void TForfait::LireAncien(TFichierAncien& fichier, int version) {
    int32_t nombre;
    if (!fichier.LireEntier(nombre))
        return;
    // A count larger than the file ends at the first name that cannot be read; zero or a negative
    // one gives no account.
    for (int32_t i = 0; i < nombre; ++i) {
        std::string nom;
        if (!fichier.LireLigne(nom))
            return;
        // A new account already holds the values of the fields that an
        // older version lacks, but for UniteForfait0, set below.
        TForfait* f = new TForfait(nom.c_str());
        double date;
        if (fichier.LireReel(date) && DateValide(date))
            f->DatePeriode = date;
        Entier(fichier, f->Duree, DureeValide);
        Entier(fichier, f->Consomme, DureeValide);
        if (version >= 5)
            Montant(fichier, f->Cout);
        Entier(fichier, f->DelaiConnexion, DureeValide);
        if (version >= 5) {
            Montant(fichier, f->Prix0);
            Montant(fichier, f->PrixReduit);
            Montant(fichier, f->PrixPlein);
            Entier(fichier, f->Unite0, DureeValide);
            Entier(fichier, f->UniteReduit, DureeValide);
            Entier(fichier, f->UnitePlein, DureeValide);
            Entier(fichier, f->DebutPlein, HeureValide);
            Entier(fichier, f->FinPlein, HeureValide);
        }
        if (version >= 9)
            Entier(fichier, f->Mois, MoisValide);
        if (version >= 10) {
            bool b;
            if (fichier.LireOctet(b))
                f->FReport = b;
            Entier(fichier, f->Report, DureeValide);
        }
        if (version >= 11)
            Entier(fichier, f->UniteForfait, UniteForfaitValide);
        // Must come after UniteForfait is read. Versions before 16 hold one unit for both; from 16
        // on, this is what remains when the second is missing or refused.
        f->UniteForfait0 = f->UniteForfait;
        if (version >= 16)
            Entier(fichier, f->UniteForfait0, DureeValide);
    }
}

void TConnexion::LireAncien(TFichierAncien& fichier, int /*version*/) {
    int32_t nombre;
    if (!fichier.LireEntier(nombre))
        return;
    for (int32_t i = 0; i < nombre; ++i) {
        std::string nom;
        if (!fichier.LireLigne(nom))
            return;
        TConnexion* c = new TConnexion(nom.c_str());
        std::string compte;
        if (fichier.LireLigne(compte))
            c->SetCompte(TForfait::Chercher(compte.c_str()));
    }
}
