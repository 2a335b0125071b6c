// The settings file "./tavelo.cfg" and the general settings it holds.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// General settings, written on the main thread only.
extern int DureeAlerteRose;        // remaining plan time at or below which the state is pink
extern int DureeAlerteBleue;       // ... blue
extern bool DeconnecterRouge;      // a connection in the red state is hung up
extern bool JournalMensuel;        // a "Mensuel.txt" line at each period closure
extern bool JournalConnexions;     // a "Connexions.txt" line for each booked connection
extern std::atomic<int> Periode95; // polling period (s) without connection notification
extern std::string PlugInPrg;      // program started when a connection starts; empty for none
extern int PlugInLastDay;          // day number of the last start of that program
extern int PlugInPeriode;          // days between two starts; -1 never, 0 every connection

// Fixed for the run: the default plug-in program, relative to the current folder.
extern std::string PlugInDefaut;
// The plug-in program as a settings file names it: the Windows program's
// default "..\Horalink\Horalink.exe" stands for PlugInDefaut here.
std::string PlugInLu(const std::string& lu);
// The remote-access service can signal connection events; set by each load.
extern std::atomic<bool> NotificationRas;

// The trace switch of the user interface; the detailed lines of the
// connection detection are written only while it is on.
extern std::atomic<bool> TraceActive;

// The settings file, in the current folder.
extern const char* const FichierConfig; // "./tavelo.cfg"

void LireConfig();
void EcrireConfig();

// At start, once the data folder is this run's alone: the temporary files
// that an earlier run left there and in the registry's folder when it died.
void RetirerTemporairesOublies();

// How an error that the user must see (a failed save at the end of a
// connection or at a period closure) reaches the user interface, which
// shows it in its error box. Without one it goes to the trace console.
extern std::function<void(const std::string& message)> RapportErreur;
void SignalerErreur(const std::string& message);

// Start-up and exit of the module: the start values of the settings.
void InitConfig();
void FinConfig();

// Empties the whole model and puts every setting back to its start value,
// as at program start (tests, and a fresh load).
void ResetModel();
