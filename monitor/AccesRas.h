// The remote-access layer: the system's only contact with the dial-up
// service (TConnexion::EnumererEntrees, ConnexionActive, Raccrocher).
#pragma once

#include <atomic>

// The service is replaced by a permanent connection through the entry
// "Simulation"; written on the main thread, read on both.
extern std::atomic<bool> ModeSimulation;

// The record sizes that the service last accepted for the connection
// enumeration and the connection status; 1 at start, never smaller.
extern std::atomic<int> TailleConnexionRas;
extern std::atomic<int> TailleStatutRas;

// The work buffer's first size, and the most it grows to for a service
// that asks for more than any list of connections or entries needs.
constexpr int TailleTamponRas = 512;
constexpr unsigned TailleTamponRasMax = 16u * 1024 * 1024;
