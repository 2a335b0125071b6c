// The remote-access (dial-up) service as the program and a service
// library both see it: records, states, error codes and the functions
// that a service exports. A service includes this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

typedef uint32_t DWORD;
typedef int BOOL;
typedef void* HANDLE;
typedef struct HRASCONN__* HRASCONN;
typedef uint32_t RASCONNSTATE;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Lengths of the text fields, without their terminator.
constexpr int RAS_MaxEntryName = 256;
constexpr int RAS_MaxDeviceType = 16;
constexpr int RAS_MaxDeviceName = 128;
constexpr int RAS_MaxPhoneNumber = 128;
constexpr int RAS_MaxCallbackNumber = 128;
constexpr int UNLEN = 256;
constexpr int PWLEN = 256;
constexpr int DNLEN = 15;

// Every record starts with dwSize: the size of the record as the caller
// knows it; the service refuses sizes that it does not know.
struct RASENTRYNAMEA {
    DWORD dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
};

struct RASCONNA {
    DWORD dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_MaxEntryName + 1];
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASCONNSTATUSA {
    DWORD dwSize;
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    char szDeviceType[RAS_MaxDeviceType + 1];
    char szDeviceName[RAS_MaxDeviceName + 1];
};

// 1060 bytes; the older layout stops before dwSubEntry, at 1052.
struct RASDIALPARAMSA {
    DWORD dwSize;
    char szEntryName[RAS_MaxEntryName + 1];
    char szPhoneNumber[RAS_MaxPhoneNumber + 1];
    char szCallbackNumber[RAS_MaxCallbackNumber + 1];
    char szUserName[UNLEN + 1];
    char szPassword[PWLEN + 1];
    char szDomain[DNLEN + 1];
    DWORD dwSubEntry;
    DWORD dwCallbackId;
};
constexpr DWORD TailleDialParams = 1060;
constexpr DWORD TailleDialParamsAncienne = 1052;
static_assert(sizeof(RASDIALPARAMSA) == TailleDialParams, "record size known to the service");

// Connection states; the low 16 bits of rasconnstate.
constexpr RASCONNSTATE RASCS_OpenPort = 0;
constexpr RASCONNSTATE RASCS_ConnectDevice = 2;
constexpr RASCONNSTATE RASCS_Authenticated = 14;
constexpr RASCONNSTATE RASCS_Connected = 0x2000;
constexpr RASCONNSTATE RASCS_Disconnected = 0x2001;

// Events of RasConnectionNotificationA.
constexpr DWORD RASCN_Connection = 0x1;
constexpr DWORD RASCN_Disconnection = 0x2;

// Results.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_BUFFER_INVALID = 610;
constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_INVALID_SIZE = 632;

extern "C" {
// The functions a service library exports, by these names.
typedef DWORD (*PFN_RasEnumEntriesA)(const char* reserved, const char* phonebook,
                                     RASENTRYNAMEA* entries, DWORD* bytes, DWORD* count);
typedef DWORD (*PFN_RasEnumConnectionsA)(RASCONNA* connections, DWORD* bytes, DWORD* count);
typedef DWORD (*PFN_RasGetConnectStatusA)(HRASCONN connection, RASCONNSTATUSA* status);
typedef DWORD (*PFN_RasHangUpA)(HRASCONN connection);
typedef DWORD (*PFN_RasConnectionNotificationA)(HRASCONN connection, HANDLE event, DWORD flags);
typedef DWORD (*PFN_RasGetEntryDialParamsA)(const char* phonebook, RASDIALPARAMSA* params,
                                            BOOL* passwordSaved);
}

// For a service: copies a text into a field of a record of the size the
// caller declared, cut to fit and always ended with a zero.
inline void EcrireChampRas(unsigned char* record, DWORD taille, size_t champ, size_t longueur,
                           const std::string& texte) {
    if (champ >= taille)
        return;
    const size_t place = taille - champ < longueur ? taille - champ : longueur;
    const size_t n = place - 1 < texte.size() ? place - 1 : texte.size();
    std::memcpy(record + champ, texte.data(), n);
    record[champ + n] = 0;
}
