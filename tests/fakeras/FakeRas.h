// The control side of the fake remote-access service: the tests script
// what it holds and answers, and read back what it was asked.
#pragma once

#include "platform/RasRecords.h"

#include <cstdint>

// Kinds of call whose record sizes are probed.
enum FakeRasSorte { FakeEntrees = 0, FakeConnexions = 1, FakeStatut = 2, FakeParametres = 3 };

extern "C" {
typedef void (*PFN_FakeRas_Reinitialiser)();
typedef void (*PFN_FakeRas_AjouterEntree)(const char* nom);
typedef void (*PFN_FakeRas_AjouterConnexion)(const char* nom, uintptr_t handle, DWORD etat);
typedef void (*PFN_FakeRas_RetirerConnexions)();
typedef void (*PFN_FakeRas_FixerEtat)(uintptr_t handle, DWORD etat);
// Sizes that the service accepts for one kind; none: the size of the record
// (the dial parameters accept both of their sizes until told otherwise).
typedef void (*PFN_FakeRas_AccepterTailles)(int sorte, const DWORD* tailles, int nombre);
// The answer to a refused size: 632 (default) or 610.
typedef void (*PFN_FakeRas_FixerRefus)(int sorte, DWORD code);
// A failure returned once the size is accepted; 0 for none.
typedef void (*PFN_FakeRas_FixerEchec)(int sorte, DWORD code);
typedef int (*PFN_FakeRas_NombreEssais)(int sorte);
typedef DWORD (*PFN_FakeRas_Essai)(int sorte, int index);
typedef void (*PFN_FakeRas_OublierEssais)();
typedef int (*PFN_FakeRas_NombreRaccrochages)();
typedef uintptr_t (*PFN_FakeRas_DernierRaccrochage)();
// A hang-up removes the connection from the service's list (default: yes).
typedef void (*PFN_FakeRas_RaccrocherRetire)(int oui);
typedef int (*PFN_FakeRas_NombreNotifications)();
// Sets every event registered by RasConnectionNotificationA.
typedef void (*PFN_FakeRas_Signaler)();
// Called at the start of every RasEnumConnectionsA, on the caller's thread.
typedef void (*PFN_FakeRas_FixerAvantEnumeration)(void (*rappel)(void*), void* contexte);
// Called at the start of every RasGetConnectStatusA, on the caller's thread.
typedef void (*PFN_FakeRas_FixerAvantStatut)(void (*rappel)(void*), void* contexte);
typedef void (*PFN_FakeRas_FixerParametres)(const char* entree, const char* numero,
                                            const char* utilisateur, int motDePasse);
}
