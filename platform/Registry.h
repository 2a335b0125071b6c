// A small registry of keys holding string and DWORD values, kept as text
// files in the REGEDIT4 export form, one per root. HKEY_USERS lies in the
// user's folder (RegistryFolder); HKEY_CURRENT_USER is the current login's
// key under it. HKEY_LOCAL_MACHINE lies in the machine's folder, which
// every user reads and root writes (files 0644); a user who cannot write
// it has the writes go to a store of the user's own (HKEY_LOCAL_MACHINE.reg
// in the user's folder), read before the machine's file, as a virtual
// store. Names of keys and values match without regard to letter case.
// Every write replaces the file atomically; lines that do not read are
// kept as they are, so a damaged file is never made worse.
#pragma once

#include "platform/Exception.h"
#include "platform/Strings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root);

    // A path that starts with "\" is taken from the root, any other from the
    // key that is open. False when the key does not exist and may not be
    // created, or cannot be created.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    const std::string& CurrentPath() const { return current_; }

    bool KeyExists(const std::string& key);
    bool ValueExists(const std::string& name);
    // Deletes a key with all its subkeys; false when it did not exist or
    // the file could not be written.
    bool DeleteKey(const std::string& key);
    bool DeleteValue(const std::string& name);

    // A missing value reads as the empty text; a value of another kind
    // raises "Type de données incorrect pour '%s'".
    std::string ReadString(const std::string& name);
    // A missing value, or one of another kind, raises ERegistryException.
    int ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);

    // Raises ERegistryException when no key is open for writing or the file
    // cannot be written.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);

    // The names of the open key's values or subkeys; under a user's own
    // store of machine keys, those of both files, each once.
    void GetValueNames(TStrings* names);
    void GetKeyNames(TStrings* names);
    bool HasSubKeys();

    // Whether the key is there only in the machine's file, which this user
    // cannot write: it is read, but neither deleted nor changed for the
    // others.
    bool KeyReadOnly(const std::string& key);

private:
    struct Hive;
    std::string Absolute(const std::string& key) const;
    void Write(const std::string& name, bool dword, const std::string& text, uint32_t value);
    void Load();
    bool Exists(const std::string& path);

    HKEY root_ = HKEY_CURRENT_USER;
    std::string current_; // path of the open key below the root; empty: none
    bool open_ = false;
    bool readOnly_ = false;
    std::unique_ptr<Hive> hive_;  // the file written
    std::unique_ptr<Hive> below_; // the machine's, read under the user's store; or none
};

// The user's folder of the registry: $TAVELO_REGISTRY, else
// $XDG_CONFIG_HOME/velmor/registry, else ~/.config/velmor/registry.
std::string RegistryFolder();
// The machine's folder, for HKEY_LOCAL_MACHINE: $TAVELO_REGISTRY/machine,
// else /var/lib/velmor/registry under SystemRoot().
std::string MachineRegistryFolder();
// Whether this user writes the machine's folder (or can make it).
bool MachineRegistryWritable();
// Every folder that this user's registry writes to: the user's folder
// (HKEY_USERS and the user's own store of machine keys), and the
// machine's when this user writes it.
std::vector<std::string> RegistryWriteFolders();
// Removes the temporary files that a writer of the registry left in its
// folder when it died; returns how many went.
int RemoveLeftoverRegistryTemporaries();
// The login whose key HKEY_CURRENT_USER is.
std::string CurrentLogin();
