#include "core/Jour.h"

#include "core/Ancien.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int NbFeries = 0;
TDateTime* DatesFeries = nullptr;
TDateTime FeriesDefaut[8];
char SeparateurDate = '/';

namespace {

std::vector<TDateTime> g_bloc; // the list's own dates, when not the default table

struct InitialisationFeries {
    InitialisationFeries() { InitFeries(); }
} g_initialisation;

void Adopter(std::vector<TDateTime>&& dates) {
    EffacerFeries();
    if (dates.empty())
        return;
    g_bloc = std::move(dates);
    DatesFeries = g_bloc.data();
    NbFeries = static_cast<int>(g_bloc.size());
}

// What a load kept, or the default table when it kept nothing.
void AdopterOuDefaut(std::vector<TDateTime>&& dates) {
    Adopter(std::move(dates));
    if (NbFeries == 0) {
        DatesFeries = FeriesDefaut;
        NbFeries = 8;
    }
}

// The key of a date: "F" and its index.
std::string Cle(int index) {
    std::string cle = "F";
    cle += std::to_string(index);
    return cle;
}

// The load keeps yearly dates (below 400) and one-off dates from today on;
// a value outside the dates that can be written is no date (0).
bool Garder(TDateTime date, TDateTime aujourdhui, TDateTime& garde) {
    garde = TForfait::DateValide(date) ? date : 0;
    return garde < 400 || garde >= aujourdhui;
}

} // namespace

void InitFeries() {
    static const int jours[8][2] = {{1, 1},  {1, 5},  {8, 5},   {14, 7},
                                    {15, 8}, {1, 11}, {11, 11}, {25, 12}};
    for (int i = 0; i < 8; ++i)
        FeriesDefaut[i] = EncodeDate(1900, jours[i][1], jours[i][0]);
}

void EffacerFeries() {
    g_bloc.clear();
    g_bloc.shrink_to_fit();
    NbFeries = 0;
    DatesFeries = nullptr;
}

bool JourReduit(TDateTime t) {
    const TDateTime jour = std::trunc(t);
    const int semaine = DayOfWeek(jour);
    if (semaine == 1 || semaine == 7)
        return true;
    uint16_t a, m, j;
    DecodeDate(jour, a, m, j);
    // 29 February has no yearly form; no stand-in value either, since any
    // value may be listed (-1 is 29 December 1899).
    TDateTime annuelle = 0;
    const bool aAnnuelle = !(m == 2 && j == 29) && m != 0 && TryEncodeDate(1900, m, j, annuelle);
    for (int i = 0; i < NbFeries; ++i)
        if (DatesFeries[i] == jour || (aAnnuelle && DatesFeries[i] == annuelle))
            return true;
    return false;
}

TDateTime LireDate(const char* texte) {
    uint16_t champs[3] = {0, 0, 0};
    int courant = 0;
    bool erreur = false;
    for (const char* p = texte; *p != '\0'; ++p) {
        const char c = *p;
        if (c == SeparateurDate) {
            if (++courant > 2) {
                erreur = true;
                break;
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            continue;
        } else if (c >= '0' && c <= '9') {
            champs[courant] = static_cast<uint16_t>(champs[courant] * 10 + (c - '0'));
        } else {
            erreur = true;
            break;
        }
    }
    const int jour = champs[0], mois = champs[1];
    int annee = champs[2];
    if (jour == 0 && mois == 0 && annee == 0)
        return 0;
    if (annee == 0)
        annee = 1900;
    TDateTime date = 0;
    if (!erreur && TryEncodeDate(annee, mois, jour, date))
        return date;
    Console.Printf("date %s rejetée\n", texte);
    return 0;
}

void FeriesDepuisLignes(TStrings* lignes) {
    std::vector<TDateTime> dates;
    const int n = lignes->Count();
    for (int i = 0; i < n; ++i) {
        const TDateTime date = LireDate(lignes->Get(i).c_str());
        if (date != 0)
            dates.push_back(date);
    }
    Adopter(std::move(dates));
}

void FeriesVersLignes(TStrings* lignes) {
    lignes->Clear();
    char ligne[32];
    for (int i = 0; i < NbFeries; ++i) {
        uint16_t a, m, j;
        DecodeDate(DatesFeries[i], a, m, j);
        if (a == 1900)
            std::snprintf(ligne, sizeof ligne, "%-2d%c%-2d", j, SeparateurDate, m);
        else
            std::snprintf(ligne, sizeof ligne, "%-2d%c%-2d%c%-4d", j, SeparateurDate, m,
                          SeparateurDate, a);
        lignes->Add(ligne);
    }
}

void LireFeries(TIniFile* ini) {
    const TDateTime aujourdhui = Date();
    EffacerFeries();
    int nombre = ini->ReadInteger("Feries", "nb", 0);
    // A count beyond the last date of the file claims dates that it does
    // not hold: the count stops after the highest key "F" present (below
    // it, a missing key reads 0 as any other).
    TStringList cles;
    ini->ReadSection("Feries", &cles);
    int presentes = 0;
    for (int i = 0; i < cles.Count(); ++i) {
        // A date key is "F" and an index written as Cle writes it.
        const std::string cle = cles.Get(i);
        int index = 0;
        if (!cle.empty() && (cle[0] == 'F' || cle[0] == 'f') && TryStrToInt(cle.substr(1), index) &&
            index >= presentes && cle.substr(1) == std::to_string(index))
            presentes = index + 1;
    }
    if (nombre > presentes)
        nombre = presentes;
    std::vector<TDateTime> dates;
    for (int i = 0; i < nombre; ++i) {
        TDateTime garde;
        if (Garder(ini->ReadFloat("Feries", Cle(i), 0), aujourdhui, garde))
            dates.push_back(garde);
    }
    AdopterOuDefaut(std::move(dates));
}

void EcrireFeries(TIniFile* ini) {
    ini->WriteInteger("Feries", "nb", NbFeries);
    for (int i = 0; i < NbFeries; ++i)
        ini->WriteFloat("Feries", Cle(i), DatesFeries[i]);
}

void LireFeriesAncien(TFichierAncien& fichier, int version) {
    const TDateTime aujourdhui = Date();
    EffacerFeries();
    std::vector<TDateTime> dates;
    int32_t nombre = 0;
    if (version >= 5 && fichier.LireEntier(nombre)) {
        // The count is not trusted: the reading stops where the data ends.
        for (int32_t i = 0; i < nombre; ++i) {
            double date;
            if (!fichier.LireReel(date))
                break;
            TDateTime garde;
            if (Garder(date, aujourdhui, garde))
                dates.push_back(garde);
        }
    }
    AdopterOuDefaut(std::move(dates));
}
