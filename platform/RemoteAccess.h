// The remote-access (dial-up) service: records, error codes and the six
// functions of the service, bound at their first call from the service's
// library (TAVELO_RAS_LIBRARY, else libras-ppp.so beside the program).
// A missing library or function makes the call fail with
// ERROR_PROC_NOT_FOUND, as a failure of the service would.
#pragma once

#include "platform/RasRecords.h"

DWORD RasEnumEntriesA(const char* reserved, const char* phonebook, RASENTRYNAMEA* entries,
                      DWORD* bytes, DWORD* count);
DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* bytes, DWORD* count);
DWORD RasGetConnectStatusA(HRASCONN connection, RASCONNSTATUSA* status);
DWORD RasHangUpA(HRASCONN connection);
DWORD RasConnectionNotificationA(HRASCONN connection, HANDLE event, DWORD flags);
DWORD RasGetEntryDialParamsA(const char* phonebook, RASDIALPARAMSA* params, BOOL* passwordSaved);

// Loads the service's library once for the run (LoadLibraryA); false when
// it is missing.
bool RasLoadLibrary();
// Whether the loaded library exports a function of that name (GetProcAddress).
bool RasHasFunction(const char* name);
// Forgets the library and every binding, so that the next call loads the
// library that TAVELO_RAS_LIBRARY then names (tests).
void RasUnloadLibrary();
