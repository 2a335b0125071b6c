// A small registry of keys holding string and DWORD values, kept as text
// files in the REGEDIT4 export form, one per root, in
// $TAVELO_REGISTRY, else $XDG_CONFIG_HOME/velmor/registry, else
// ~/.config/velmor/registry. HKEY_CURRENT_USER is the current login's key
// under HKEY_USERS. Names of keys and values match without regard to
// letter case. Every write replaces the file atomically; lines that do not
// read are kept as they are, so a damaged file is never made worse.
#pragma once

#include "platform/Exception.h"
#include "platform/Strings.h"

#include <cstdint>
#include <memory>
#include <string>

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

    void GetValueNames(TStrings* names);
    void GetKeyNames(TStrings* names);
    bool HasSubKeys();

private:
    struct Hive;
    std::string Absolute(const std::string& key) const;
    void Write(const std::string& name, bool dword, const std::string& text, uint32_t value);
    void Load();

    HKEY root_ = HKEY_CURRENT_USER;
    std::string current_; // path of the open key below the root; empty: none
    bool open_ = false;
    bool readOnly_ = false;
    std::unique_ptr<Hive> hive_;
};

// The folder that holds the files of the registry.
std::string RegistryFolder();
// Removes the temporary files that a writer of the registry left in its
// folder when it died; returns how many went.
int RemoveLeftoverRegistryTemporaries();
// The login whose key HKEY_CURRENT_USER is.
std::string CurrentLogin();
