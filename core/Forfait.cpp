/*
 * Keeps the accounts in a linked list, prices connections, books them, closes billing periods and
 * prints the report. A finished connection goes through AjouterConnexion, which prices it with
 * CalculerCout against the time used so far, then adds to Cout and Consomme, writes the journal
 * line and saves. NouvellePeriode moves the period start and, on closure, writes the period's
 * totals to the monthly journal before clearing them. Prices are held in hundredths and costs in
 * currency units, while moments are turned into whole milliseconds before any tariff arithmetic.
 */
#include "core/Forfait.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Jour.h"
#include "core/Temps.h"
#include "monitor/Surveillance.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Head of the list chained through Suivant. Constructors insert at the front, so walks meet the
// newest account first.
TForfait* PremierForfait = nullptr;
void (*PointReservation)(EtapeReservation) = nullptr;

// NomTarif picks from this table by index, so the order matters. Callers receive pointers into it
// and have nothing to free.
const char* const NomsTarifs[4] = {"Tarif gratuit", "Tarif unique", "Tarif réduit", "Plein tarif"};

const char* const FichierConnexions = "Connexions.txt";
const char* const FichierMensuel = "Mensuel.txt";

namespace {

constexpr int64_t MsParJour = 86400000;
constexpr int64_t MsParHeure = 3600000;

// A moment in whole milliseconds, the finest step that the clock and
// EncodeTime give. Moments are compared and moved in this form: a time of
// day such as 19/24 has no exact double, so in days 19:00:00 could read as
// hour 18 and a whole hour as 3599.999 s, a unit more at each segment end.
int64_t EnMs(TDateTime t) {
    constexpr double Limite = 3.0e6; // days: just beyond 31/12/9999 and 01/01/0001
    if (!(t < Limite))
        t = t > 0 ? Limite : 0; // NaN as 0
    else if (t < -Limite)
        t = -Limite;
    return std::llround(t * static_cast<double>(MsParJour));
}

// The day of a moment in milliseconds, as whole days since 30/12/1899.
int64_t JourDe(int64_t ms) {
    const int64_t jour = ms / MsParJour;
    // Division truncates toward zero, so a negative remainder needs one day less: -1 ms gives day
    // -1, and HeureDe then gives hour 23.
    return ms % MsParJour < 0 ? jour - 1 : jour;
}

// The whole hours of the time of day, 0 to 23.
int HeureDe(int64_t ms) {
    return static_cast<int>((ms - JourDe(ms) * MsParJour) / MsParHeure);
}

// Seconds between two moments, truncated toward zero.
int64_t Secondes(TDateTime debut, TDateTime fin) {
    return (EnMs(fin) - EnMs(debut)) / 1000;
}

// A line of "Connexions.txt": its start date and time, and its account.
std::string DebutLigneJournal(TDateTime debut) {
    // Shared by the writer and by JournalContient, so that a line is searched for in exactly the
    // form in which it was written.
    return DateToStr(debut) + "\t" + TimeToStr(debut) + "\t";
}
std::string FinLigneJournal(const std::string& compte) {
    return "\t\"" + compte + "\"\r\n";
}

const char* const LigneRapport = "---------------------------------------------\n"; // 45 dashes

// The head of the report, which the euro conversion writes too.
void EnTeteRapport() {
    Console.Printf("Rapport:\n");
    Console.Printf("%s", LigneRapport);
}

} // namespace

bool TForfait::MontantValide(double v) {
    return std::isfinite(v);
}

// Refuses NaN and infinities. The time of day is dropped before the comparison, so any hour of the
// last day passes.
bool TForfait::DateValide(TDateTime v) {
    // From 01/01/0001 to 31/12/9999, the dates that the calendar can write.
    return std::isfinite(v) && std::trunc(v) >= -693593.0 && std::trunc(v) <= 2958465.0;
}

// The default UniteForfait of 1 matters: AjouterConnexion divides by it.
TForfait::TForfait(const char* nom)
    : Suivant(PremierForfait), Nom(nom), DatePeriode(Date()), Duree(0), Consomme(0), Report(0),
      DelaiConnexion(30), Cout(0), Mois(1), Prix0(0), PrixPlein(0), PrixReduit(0), DebutPlein(8),
      FinPlein(19), UniteForfait0(1), UniteForfait(1), Unite0(0), UnitePlein(0), UniteReduit(0),
      FReport(false), DerniereConnexion(0) {
    PremierForfait = this;
}

TForfait::~TForfait() {
    TConnexion::OublierCompte(this);
    // Walking the links rather than the accounts lets the head be unlinked like any other element.
    for (TForfait** lien = &PremierForfait; *lien != nullptr; lien = &(*lien)->Suivant) {
        if (*lien == this) {
            *lien = Suivant;
            break;
        }
    }
}

void TForfait::SetNom(const char* nom) {
    VerrouListe v(VerrouConnexions()); // the monitor reads the name at a connection's start
    Nom = nom;
}

TDateTime TForfait::FinPeriode() const {
    uint16_t a, m, j;
    DecodeDate(DatePeriode, a, m, j);
    // The day is capped at 28, which every month has: a one-month period from 31/01/2002 ends on
    // 28/02/2002, and the following ones then run from the 28th.
    int annee = a, mois = m + Mois, jour = j > 28 ? 28 : j;
    // One subtraction is enough as long as Mois is at most 12: December plus 12 gives 24, hence
    // December of the next year.
    if (mois > 12) {
        mois -= 12;
        ++annee;
    }
    TDateTime fin;
    if (!TryEncodeDate(annee, mois, jour, fin))
        fin = DatePeriode + 28.0 * Mois; // beyond the calendar: still ahead of the start
    return fin;
}

bool TForfait::NouvellePeriode(bool cloture) {
    const TDateTime aujourdhui = Date();
    bool deplace = false;
    // Catches up on several elapsed periods. It ends because FinPeriode lies after DatePeriode
    // when Mois is at least 1. The end date itself already belongs to the new period.
    for (TDateTime fin = FinPeriode(); aujourdhui >= fin; fin = FinPeriode()) {
        DatePeriode = fin;
        deplace = true;
    }
    // Without closure the start date moves but the time and cost counters stay. With closure,
    // several elapsed periods still give a single journal line and a single reset.
    if (!deplace || !cloture)
        return deplace;

    // The part of a connection in progress on this account that lies
    // before the closure goes into the closing period.
    if (ThreadSurveillance != nullptr)
        ThreadSurveillance->CloturerConnexion(this);

    if (JournalMensuel) {
        AjouterAuJournal(FichierMensuel,
                         FormatMessage("%s\t%s\t%s\t\"%s\"\r\n", DateToStr(aujourdhui).c_str(),
                                       TexteTemps(Consomme).c_str(), FixedPoint(Cout, 2).c_str(),
                                       Nom.c_str()));
    }
    {
        VerrouListe v(VerrouConnexions());
        // Must precede the reset of Consomme. The old carry-over is not added, so it cannot pile
        // up: a 36000 s plan with 30000 s used carries 6000 s.
        Report = FReport && Consomme < Duree ? Duree - Consomme : 0;
    }
    Consomme = 0;
    Cout = 0;
    return true;
}

// Cout is rounded to 0.001 unit, prices to a tenth of a hundredth: a price of 28 becomes 4.3. Each
// call divides again, so it is meant for amounts still in francs.
void TForfait::ConvertirEuro() {
    Cout = ArrondiEuro(0.001, Cout);
    Prix0 = ArrondiEuro(0.1, Prix0);
    PrixPlein = ArrondiEuro(0.1, PrixPlein);
    PrixReduit = ArrondiEuro(0.1, PrixReduit);
}

// The match is exact, case included, and nom must not be null. Returns null when no account has
// the name.
TForfait* TForfait::Chercher(const char* nom) {
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        if (f->Nom == nom)
            return f;
    return nullptr;
}

void TForfait::Lister(TStrings* liste) {
    liste->Clear();
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        liste->Add(f->Nom);
}

void TForfait::VerifierPeriodes(bool cloture) {
    bool deplace = false;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        if (f->NouvellePeriode(cloture))
            deplace = true;
    // One save covers all the accounts that moved, with or without closure.
    if (deplace)
        EcrireConfig();
}

// Accounts without a plan add their cost and any carried time, but neither their used time nor a
// share of the average.
void TForfait::Totaux(int* consomme, int* forfaits, int* moyenne, double* cout) {
    int64_t totalConsomme = 0, totalForfaits = 0, totalMoyenne = 0;
    double totalCout = 0;
    const TDateTime demain = Date() + 1;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant) {
        const int64_t forfait = static_cast<int64_t>(f->Duree) + f->Report;
        if (f->Duree != 0) {
            totalConsomme += f->Consomme;
            // Share of the plan matching the days elapsed, today included: on the 15th of a 30-day
            // period begun on the 1st, 36000 s give 18000 s.
            const double part = (demain - f->DatePeriode) * static_cast<double>(forfait) /
                                (f->FinPeriode() - f->DatePeriode);
            const double somme = static_cast<double>(totalMoyenne) + part;
            // Converting a double outside the int64_t range is undefined, so a sum that large or
            // not finite leaves the total as it was.
            totalMoyenne = std::isfinite(somme) && std::fabs(somme) < 9.0e18
                               ? static_cast<int64_t>(somme)
                               : totalMoyenne;
        }
        totalForfaits += forfait;
        totalCout += f->Cout;
    }
    *consomme = Sature(totalConsomme);
    *forfaits = Sature(totalForfaits);
    *moyenne = Sature(totalMoyenne);
    *cout = totalCout;
}

void TForfait::ConvertirTousEuro() {
    EnTeteRapport();
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        f->ConvertirEuro();
    EcrireConfig();
}

double ArrondiEuro(double pas, double montant) {
    // Rounds to the nearest step, halves upward: 100 francs with a step of 0.001 give 15.245. The
    // step must not be zero.
    return pas * std::floor(montant / 6.55957 / pas + 0.5);
}

// ---- Tariffs ----

const char* TForfait::NomTarif(TDateTime t) const {
    // With equal prices the hour and day make no difference; the first unit's price then decides
    // between free and single.
    if (PrixReduit == PrixPlein)
        return Prix0 == 0 && PrixReduit == 0 ? NomsTarifs[0] : NomsTarifs[1];
    const int64_t ms = EnMs(t);
    const int h = HeureDe(ms);
    // Same test as in CalculerCout, so name and price agree. The end hour is excluded: with
    // FinPlein 19, 19:00:00 is already reduced.
    if (h < DebutPlein || h >= FinPlein || JourReduit(static_cast<TDateTime>(JourDe(ms))))
        return NomsTarifs[2];
    return NomsTarifs[3];
}

// Reads Consomme as the time used before this connection and changes nothing, so it can be called
// repeatedly while a connection runs. tarif may be null.
double TForfait::CalculerCout(const char** tarif, TDateTime debut, TDateTime fin) const {
    // Set first so that the early returns below report the free tariff.
    if (tarif != nullptr)
        *tarif = NomsTarifs[0];
    if (Prix0 == 0 && PrixReduit == 0 && PrixPlein == 0)
        return 0;
    if (!std::isfinite(debut) || !std::isfinite(fin))
        return 0;
    // Moments in milliseconds from here on (EnMs).
    int64_t t = EnMs(debut) - static_cast<int64_t>(DelaiConnexion) * 1000;
    const int64_t finMs = EnMs(fin);
    // The start was moved back by DelaiConnexion, so the dialling time is both counted against the
    // plan and priced.
    int64_t d = (finMs - t) / 1000;
    int64_t utilise = Consomme;
    const int64_t disponible = static_cast<int64_t>(Duree) + Report;
    // Wholly inside the plan: with 3600 s available and 3500 used, a 60 s connection costs
    // nothing.
    if (utilise + d < disponible)
        return 0;
    double cout = 0;
    // The first unit is charged when the plan is already used up at the start, which includes
    // accounts without a plan. A connection that runs out of plan on the way does not pay it.
    if (disponible <= utilise && Unite0 != 0) {
        cout += Prix0;
        d -= Unite0;
        utilise += Unite0;
        t += static_cast<int64_t>(Unite0) * 1000;
        if (d <= 0) {
            if (tarif != nullptr)
                *tarif = NomTarif(static_cast<double>(t) / MsParJour);
            return cout * 0.01;
        }
    }
    // Skips what is left of the plan: with 3600 s available and 3400 used, pricing starts 200 s
    // later.
    if (disponible >= utilise) {
        t += (disponible - utilise) * 1000;
        utilise = disponible;
    }
    // Each pass prices the stretch up to the next tariff change or the end, at the tariff in force
    // when the stretch begins.
    while (t < finMs) {
        const int64_t jour = JourDe(t) * MsParJour;
        double prix;
        int64_t unite;
        int64_t finSegment;
        const int h = HeureDe(t);
        const bool reduit = JourReduit(static_cast<TDateTime>(JourDe(t)));
        if (reduit || h >= FinPlein || h < DebutPlein) {
            prix = PrixReduit;
            unite = UniteReduit;
            // Up to DebutPlein o'clock: today's in the morning of a working
            // day, otherwise the next day's.
            finSegment = !reduit && h < DebutPlein ? jour + DebutPlein * MsParHeure
                                                   : jour + MsParJour + DebutPlein * MsParHeure;
        } else {
            prix = PrixPlein;
            unite = UnitePlein;
            // The hour is below FinPlein here, so the segment end lies ahead of t.
            finSegment = jour + FinPlein * MsParHeure;
        }
        if (finSegment > finMs)
            finSegment = finMs;
        int64_t s = (finSegment - t) / 1000;
        // Less than a second remains. Counting it as one makes t advance, without which the loop
        // would not end.
        if (s <= 0)
            s = 1;
        if (unite != 0) {
            // Started units are due in full: 130 s in units of 60 s make 3 units, and t moves on
            // by 180 s. The last unit may run past the tariff change, and the next stretch starts
            // where it ends.
            const int64_t n = (s + unite - 1) / unite;
            cout += static_cast<double>(n) * prix;
            t += n * unite * 1000;
        } else {
            t += s * 1000;
        }
    }
    // Names the tariff at the end of the connection, even if the cost mixes several.
    if (tarif != nullptr)
        *tarif = NomTarif(fin);
    return cout * 0.01;
}

double TForfait::CoutDepuis(const char** tarif, TDateTime debut) const {
    return CalculerCout(tarif, debut, Now());
}

// ---- Booking ----

bool AjouterAuJournal(const char* fichier, const std::string& ligne) {
    const int fd = open(fichier, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    // Size before the write, needed to cut off a partial line; -1 when unknown, and then nothing
    // is cut.
    const off_t taille = fstat(fd, &st) == 0 ? st.st_size : -1;
    const char* p = ligne.data();
    size_t reste = ligne.size();
    bool ok = true;
    // write may take only part of the bytes, so the rest is sent again. An interrupted call is
    // retried; a return of zero counts as failure so the loop cannot spin.
    while (reste > 0) {
        const ssize_t n = write(fd, p, reste);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        reste -= static_cast<size_t>(n);
    }
    if (!ok && taille >= 0 && ftruncate(fd, taille) != 0) {
        // The file keeps the part of the line that went in; nothing more to do.
    }
    close(fd);
    return ok;
}

// Keeps the pointer, not a copy: the name must outlive the mark.
TMarqueJournal::TMarqueJournal(const char* fichier) : fichier_(fichier), taille_(-1) {
    struct stat st {};
    if (stat(fichier, &st) == 0 && S_ISREG(st.st_mode))
        taille_ = st.st_size;
}

void TMarqueJournal::Reprendre() const {
    struct stat st {};
    if (stat(fichier_, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // A journal that did not exist is deleted again. Otherwise it is cut only if it has grown,
    // since truncate would pad a shorter file with zero bytes.
    if (taille_ < 0) {
        std::remove(fichier_);
    } else if (st.st_size > taille_ && truncate(fichier_, static_cast<off_t>(taille_)) != 0) {
        // The line stays; nothing more can be done.
    }
}

void TForfait::AjouterConnexion(DWORD tickDebut, DWORD tickFin, TDateTime debut, TDateTime fin,
                                bool journal) {
    // The unsigned subtraction survives a wrap of the tick counter: from 4294966296 to 2000 gives
    // 3000 ms, so 3 s. The signed cast shows a backward step as negative, and limits the span to
    // about 24 days.
    int64_t r = static_cast<int32_t>(tickFin - tickDebut) / 1000;
    const int64_t c = Secondes(debut, fin);
    // A zero end tick stands for no tick measure, and the clock times give the duration instead.
    if (tickFin == 0)
        r = c;
    // Both durations are truncated, so one second of difference is normal. A larger gap is
    // reported, but the billed time still follows r.
    const int64_t ecart = c > r ? c - r : r - c;
    if (ecart > 1)
        Console.Printf("erreur de temps %d\n", Sature(ecart));
    // Must come before Consomme grows, or the connection would be counted twice against the plan.
    const double cout = CalculerCout(nullptr, debut, fin);
    Cout += cout;
    if (r < 0)
        r = 0; // a clock set back must not take time off the account
    r += DelaiConnexion;
    if (r < UniteForfait0)
        r = UniteForfait0;
    // Rounds up to the step: 95 s plus a 30 s delay make 125 s, billed as 180 s with a step of 60.
    r = (r + UniteForfait - 1) / UniteForfait * UniteForfait;
    Consomme = Sature(static_cast<int64_t>(Consomme) + r);
    // Set before Sauver so that the start and the new totals are saved together.
    DerniereConnexion = debut;
    if (JournalConnexions && journal) {
        // The result is not checked: a failed journal write does not stop the booking.
        AjouterAuJournal(FichierConnexions, DebutLigneJournal(debut) + TexteTemps(Sature(r)) +
                                                "\t" + FixedPoint(cout, 2) + FinLigneJournal(Nom));
        Etape(EtapeReservation::JournalEcrit);
    }
    Sauver();
}

// Duration and cost are not compared, only the start and the account. A journal that cannot be
// read counts as not holding the line.
bool JournalContient(TDateTime debut, const std::string& compte) {
    std::string texte;
    if (!ReadWholeFile(FichierConnexions, texte))
        return false;
    const std::string tete = DebutLigneJournal(debut);
    const std::string queue = FinLigneJournal(compte);
    for (size_t at = 0; at < texte.size();) {
        size_t fin = texte.find('\n', at);
        fin = fin == std::string::npos ? texte.size() : fin + 1;
        const std::string ligne = texte.substr(at, fin - at);
        // The length test keeps head and tail from overlapping. A last line without its line
        // ending cannot match, because the tail includes it.
        if (ligne.size() >= tete.size() + queue.size() &&
            ligne.compare(0, tete.size(), tete) == 0 &&
            ligne.compare(ligne.size() - queue.size(), queue.size(), queue) == 0)
            return true;
        at = fin;
    }
    return false;
}

// ---- Report ----

void TForfait::Rapport() const {
    Console.Printf("%s / %3d heures (coût %s) sur %s ", TexteTemps(Consomme).c_str(),
                   static_cast<int>((static_cast<int64_t>(Duree) + Report) / 3600),
                   FixedPoint(Cout, 2, 5).c_str(), Nom.c_str());
    TConnexion::ListerPourCompte(const_cast<TForfait*>(this));
    Console.Printf("\n");
}

// The total line can show less time than the accounts above it add up to, since Totaux leaves out
// time used on accounts without a plan.
void TForfait::RapportGeneral() {
    EnTeteRapport();
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        f->Rapport();
    int consomme, forfaits, moyenne;
    double cout;
    Totaux(&consomme, &forfaits, &moyenne, &cout);
    Console.Printf("%s", LigneRapport);
    Console.Printf("%s / %3d heures (coût %s) au total\n", TexteTemps(consomme).c_str(),
                   forfaits / 3600, FixedPoint(cout, 2, 5).c_str());
    Console.Printf("%s / %s de moyenne autorisée\n", TexteTemps(consomme).c_str(),
                   TexteTemps(moyenne).c_str());
}
