// Accounts (subscription plans): the record, the list of all accounts,
// billing periods and their closure, totals, euro conversion; pricing,
// booking, the report and the settings sections are members too.
#pragma once

#include "platform/DateTime.h"
#include "platform/Strings.h"

#include <cstdint>
#include <string>

class TIniFile;
class TFichierAncien;

typedef uint32_t DWORD;

class TForfait {
public:
    TForfait* Suivant;
    std::string Nom;
    TDateTime DatePeriode; // first day of the current period, at midnight
    int Duree;             // plan time per period, seconds; 0: no plan
    int Consomme;          // billed time of the current period, seconds
    int Report;            // plan time carried over, seconds
    int DelaiConnexion;    // seconds added to every connection (dialling)
    double Cout;           // cost of the current period, currency units
    int Mois;              // period length, 1 to 12 months
    double Prix0;          // first unit once the plan is used up, hundredths
    double PrixPlein;      // per unit at the full tariff, hundredths
    double PrixReduit;     // per unit at the reduced tariff, hundredths
    int DebutPlein;        // hour at which the full tariff starts, 0 to 24
    int FinPlein;          // hour at which it ends, 0 to 24
    int UniteForfait0;     // minimum billed time of a connection, seconds
    int UniteForfait;      // billed time is rounded up to this step, >= 1
    int Unite0;            // length of the first unit; 0: none
    int UnitePlein;        // unit length at the full tariff; 0: free
    int UniteReduit;       // unit length at the reduced tariff; 0: free
    bool FReport;          // unspent plan time carries over
    // Start of the last connection booked into it, saved with it: a
    // recovery after a crash finds there whether the booking had landed.
    TDateTime DerniereConnexion;

    // A new account starts today and goes first in the list; its creator
    // sets UniteForfait0 and the fields that it holds.
    explicit TForfait(const char* nom);
    // Leaves every entry billed to it without account, then leaves the list.
    ~TForfait();
    TForfait(const TForfait&) = delete;
    TForfait& operator=(const TForfait&) = delete;

    const char* GetNom() const { return Nom.c_str(); }
    void SetNom(const char* nom);

    TDateTime FinPeriode() const;
    bool NouvellePeriode(bool cloture);
    void ConvertirEuro();

    static TForfait* Chercher(const char* nom);
    static void Lister(TStrings* liste);
    static void VerifierPeriodes(bool cloture);
    static void Totaux(int* consomme, int* forfaits, int* moyenne, double* cout);
    static void ConvertirTousEuro();

    // Tariffs: the cost in currency units of a connection from debut to fin.
    double CalculerCout(const char** tarif, TDateTime debut, TDateTime fin) const;
    double CoutDepuis(const char** tarif, TDateTime debut) const;
    const char* NomTarif(TDateTime t) const;

    // Books a finished connection: cost, billed time, journal, save. A
    // recovery whose journal line is already written passes journal false.
    void AjouterConnexion(DWORD tickDebut, DWORD tickFin, TDateTime debut, TDateTime fin,
                          bool journal = true);

    static void RapportGeneral();
    void Rapport() const;

    // Settings file: one section "Compte " + name per account.
    void Sauver();
    static void LireIni(TIniFile* ini);
    void EcrireIni(TIniFile* ini) const;
    static void EcrireTousIni(TIniFile* ini);

    // The accounts block of the older binary file.
    static void LireAncien(TFichierAncien& fichier, int version);

    // Whether each field lies within the range that the period arithmetic,
    // the cost engine and the booking need.
    static bool MoisValide(int v) { return v >= 1 && v <= 12; }
    static bool UniteForfaitValide(int v) { return v >= 1; }
    static bool HeureValide(int v) { return v >= 0 && v <= 24; }
    static bool DureeValide(int v) { return v >= 0; }
    static bool MontantValide(double v);
    static bool DateValide(TDateTime v);
};

extern TForfait* PremierForfait;

// The four tariff names: free, single, reduced, full.
extern const char* const NomsTarifs[4];

// The franc amount in euros, rounded to a multiple of the step.
double ArrondiEuro(double pas, double montant);

// Journal file names, in the current folder.
extern const char* const FichierConnexions; // "Connexions.txt"
extern const char* const FichierMensuel;    // "Mensuel.txt"

// Appends one whole line to a journal; a line that cannot be written whole
// is taken back, so the file never holds half a line. False on failure.
bool AjouterAuJournal(const char* fichier, const std::string& ligne);

// Whether "Connexions.txt" holds the line of the connection of that start
// booked into that account.
bool JournalContient(TDateTime debut, const std::string& compte);

// The steps of a booking, where a test stops the program the hard way.
enum class EtapeReservation {
    EcritureFin, // the recovery file with the end is being written
    FinNotee,    // the recovery file holds the end
    JournalEcrit,
    Sauvee,     // the account's save has landed
    CrashRetire // the recovery file is gone
};
extern void (*PointReservation)(EtapeReservation);
inline void Etape(EtapeReservation etape) {
    if (PointReservation != nullptr)
        PointReservation(etape);
}

// Where a journal ends now, so that the lines written after it can be
// taken back (a booking undone).
class TMarqueJournal {
public:
    explicit TMarqueJournal(const char* fichier);
    void Reprendre() const;

private:
    const char* fichier_;
    long long taille_; // -1: the journal did not exist
};
