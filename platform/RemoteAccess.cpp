#include "platform/RemoteAccess.h"

#include "platform/Program.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

std::mutex g_mutex;
void* g_library = nullptr;
bool g_tried = false;
// Each function is looked up once, at its first call after the library is
// loaded: the probing of record sizes calls the service hundreds of times.
std::unordered_map<std::string, void*> g_functions;

void* LibraryLocked() {
    if (!g_tried) {
        g_tried = true;
        const char* named = std::getenv("TAVELO_RAS_LIBRARY");
        const std::string path = named != nullptr && *named != '\0'
                                     ? std::string(named)
                                     : FolderOfPath(ProgramFile()) + "/libras-ppp.so";
        g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return g_library;
}

void* Symbol(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_functions.find(name);
    if (it != g_functions.end())
        return it->second;
    void* library = LibraryLocked();
    void* function = library != nullptr ? dlsym(library, name) : nullptr;
    g_functions.emplace(name, function);
    return function;
}

template <typename F> F Bind(const char* name) {
    return reinterpret_cast<F>(Symbol(name));
}

} // namespace

bool RasLoadLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return LibraryLocked() != nullptr;
}

bool RasHasFunction(const char* name) {
    return Symbol(name) != nullptr;
}

void RasUnloadLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_library != nullptr)
        dlclose(g_library);
    g_library = nullptr;
    g_tried = false;
    g_functions.clear();
}

DWORD RasEnumEntriesA(const char* reserved, const char* phonebook, RASENTRYNAMEA* entries,
                      DWORD* bytes, DWORD* count) {
    const auto f = Bind<PFN_RasEnumEntriesA>("RasEnumEntriesA");
    return f != nullptr ? f(reserved, phonebook, entries, bytes, count) : ERROR_PROC_NOT_FOUND;
}

DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* bytes, DWORD* count) {
    const auto f = Bind<PFN_RasEnumConnectionsA>("RasEnumConnectionsA");
    return f != nullptr ? f(connections, bytes, count) : ERROR_PROC_NOT_FOUND;
}

DWORD RasGetConnectStatusA(HRASCONN connection, RASCONNSTATUSA* status) {
    const auto f = Bind<PFN_RasGetConnectStatusA>("RasGetConnectStatusA");
    return f != nullptr ? f(connection, status) : ERROR_PROC_NOT_FOUND;
}

DWORD RasHangUpA(HRASCONN connection) {
    const auto f = Bind<PFN_RasHangUpA>("RasHangUpA");
    return f != nullptr ? f(connection) : ERROR_PROC_NOT_FOUND;
}

DWORD RasConnectionNotificationA(HRASCONN connection, HANDLE event, DWORD flags) {
    const auto f = Bind<PFN_RasConnectionNotificationA>("RasConnectionNotificationA");
    return f != nullptr ? f(connection, event, flags) : ERROR_PROC_NOT_FOUND;
}

DWORD RasGetEntryDialParamsA(const char* phonebook, RASDIALPARAMSA* params, BOOL* passwordSaved) {
    const auto f = Bind<PFN_RasGetEntryDialParamsA>("RasGetEntryDialParamsA");
    return f != nullptr ? f(phonebook, params, passwordSaved) : ERROR_PROC_NOT_FOUND;
}
