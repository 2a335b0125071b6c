// Reduced-tariff days: Saturdays, Sundays and the holiday list. A date of
// the year 1900 in the list stands for that day in every year.
#pragma once

#include "platform/DateTime.h"
#include "platform/Strings.h"

class TIniFile;
class TFichierAncien;

extern int NbFeries;
extern TDateTime* DatesFeries; // NbFeries dates: an owned block or FeriesDefaut
extern TDateTime FeriesDefaut[8];
// The separator of the holiday texts: "/" until the settings load.
extern char SeparateurDate;

bool JourReduit(TDateTime t);
// One holiday from its text form; 0 for no date ("date %s rejetée" when wrong).
TDateTime LireDate(const char* texte);
void FeriesDepuisLignes(TStrings* lignes);
void FeriesVersLignes(TStrings* lignes);
void EffacerFeries();
void LireFeries(TIniFile* ini);
void EcrireFeries(TIniFile* ini);
void LireFeriesAncien(TFichierAncien& fichier, int version);
void InitFeries();
