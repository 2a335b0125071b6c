#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/Program.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Readers take it too, since they reload the hive. It is not recursive: a method that holds it
// must not call another that locks, which is why HasSubKeys, ReadBool and OpenKeyReadOnly leave
// the locking to the method they call.
std::mutex g_fileMutex; // one write sequence at a time in the process

// Gives both the file name and the root written in key lines. The current user shares the file of
// HKEY_USERS; Absolute adds the login that tells the two apart.
const char* RootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_CURRENT_USER:
    case HKEY_USERS:
        return "HKEY_USERS";
    }
    return "HKEY_USERS";
}

// Unquote undoes this. Backslashes must be doubled for that: the text C:\new is written C:\\new,
// while a single backslash before the n would read back as a line break.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n"; // a line break would end the value's line
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reads a quoted text from line[pos] (the opening quote); pos ends after
// the closing quote. False when the text does not close.
bool Unquote(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    // On failure pos keeps its value, but out may already hold part of the text, so callers must
    // rely on the result alone.
    out.clear();
    for (size_t i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else if (c == '"') {
            pos = i + 1;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// Normalises a key path: no leading, trailing or doubled backslashes.
std::string CleanPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') {
            if (!out.empty() && out.back() != '\\')
                out += '\\';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

} // namespace

// The first variable that is set and not empty decides. TAVELO_REGISTRY names the folder itself,
// while the other sources get a subfolder appended.
std::string RegistryFolder() {
    if (const char* r = std::getenv("TAVELO_REGISTRY"); r != nullptr && *r != '\0')
        return r;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0')
        return std::string(x) + "/velmor/registry";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* pw = getpwuid(geteuid());
        home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config/velmor/registry";
}

std::string MachineRegistryFolder() {
    if (const char* r = std::getenv("TAVELO_REGISTRY"); r != nullptr && *r != '\0')
        return std::string(r) + "/machine";
    return SystemRoot() + "/var/lib/velmor/registry";
}

bool MachineRegistryWritable() {
    return FolderWritable(MachineRegistryFolder());
}

std::vector<std::string> RegistryWriteFolders() {
    std::vector<std::string> folders{RegistryFolder()};
    if (MachineRegistryWritable())
        folders.push_back(MachineRegistryFolder());
    return folders;
}

int RemoveLeftoverRegistryTemporaries() {
    std::vector<std::string> files;
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS})
        files.push_back(std::string(RootName(root)) + ".reg");
    int removed = 0;
    for (const std::string& folder : RegistryWriteFolders())
        removed += RemoveLeftoverTemporaries(folder, files);
    return removed;
}

// The result is the first part of every current-user path, so a different answer leads to a
// different set of keys. The password database therefore comes before USER, and the numeric id is
// the last resort.
std::string CurrentLogin() {
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    if (const char* u = std::getenv("USER"); u != nullptr && *u != '\0')
        return u;
    return std::to_string(geteuid());
}

struct TRegistry::Hive {
    struct Item {
        // String and Dword items are written anew from their fields, Raw ones from text unchanged.
        // Lookups must skip Raw items, whose name means nothing.
        enum Kind { String, Dword, Raw } kind = Raw;
        std::string name; // value name; "" for the default value "@"
        std::string text; // the string, or the raw line
        uint32_t dword = 0;
    };
    struct Key {
        std::string path; // below the root, as first written
        std::vector<Item> items;
        // The lines from a key line that does not read to the next one
        // that does: kept in place, and no key's values.
        bool damaged = false;
    };

    std::string file;
    std::string rootName;
    bool machine = false; // the machine's file, which every user reads
    std::vector<std::string> preamble;
    std::vector<Key> keys;
    // Maps the folded path to a position in keys. Positions survive growth of the vector, where
    // pointers would not, but removing keys shifts them and calls for Reindex.
    std::unordered_map<std::string, size_t> index;

    void Reindex() {
        index.clear();
        for (size_t i = 0; i < keys.size(); ++i)
            if (!keys[i].damaged)
                index.emplace(FoldCase(keys[i].path), i);
    }

    Key* Find(const std::string& path) {
        const auto it = index.find(FoldCase(path));
        return it == index.end() ? nullptr : &keys[it->second];
    }

    // A key exists when it was written or when one below it was.
    bool Exists(const std::string& path) {
        if (path.empty() || Find(path) != nullptr)
            return true;
        const std::string prefix = FoldCase(path) + "\\";
        for (const Key& k : keys)
            if (!k.damaged && FoldCase(k.path).compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    // Returns the existing key when there is one. The reference holds only until keys grows again.
    // An empty path creates the root's own key.
    Key& Create(const std::string& path) {
        // Every key above it is written too, as an export has them.
        size_t start = 0;
        // For "anna\Software\App" the rounds handle "anna", "anna\Software" and then the whole
        // path.
        for (;;) {
            const size_t slash = path.find('\\', start);
            const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
            if (Find(part) == nullptr) {
                keys.push_back(Key{part, {}});
                index.emplace(FoldCase(part), keys.size() - 1);
            }
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        // Looked up only now, because the additions above may have moved the keys in memory.
        return *Find(path);
    }

    // Adds to what the hive holds, so Load clears it first. The key pointer stays valid because
    // keys grows only at the places that set it again. A key line that appears twice adds its
    // values to the same key.
    void Parse(const std::string& data) {
        Key* key = nullptr;
        size_t start = 0;
        bool first = true;
        while (start < data.size()) {
            size_t end = data.find('\n', start);
            if (end == std::string::npos)
                end = data.size();
            std::string line = data.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (first) {
                first = false;
                // Text writes this header itself, so it is dropped here. Any other first line is
                // treated like the rest and kept.
                if (line == "REGEDIT4")
                    continue;
            }
            if (line.empty())
                continue;
            if (line.front() == '[' && line.back() == ']') {
                const std::string full = FoldCase(line.substr(1, line.size() - 2));
                const std::string root = FoldCase(rootName);
                // The root's own key is "[ROOT]" ("[ROOT\]" as earlier writes had it).
                if (full == root || full.compare(0, root.size() + 1, root + "\\") == 0) {
                    // The text is cut from line and not from full, which keeps the key's spelling.
                    // With root HKEY_USERS, "[HKEY_USERS\Anna]" leaves "\Anna", and CleanPath
                    // removes the backslash.
                    key =
                        &Create(CleanPath(line.substr(1 + root.size(), full.size() - root.size())));
                    continue;
                }
            }
            if (line.front() == '[') {
                // A bracket line of another root or without its closing bracket opens a damaged
                // block. The line falls through to become the block's first raw item, so Text
                // needs no key line for it.
                keys.push_back(Key{std::string(), {}, true});
                key = &keys.back();
            }
            Item item;
            item.text = line;
            if (key != nullptr && !key->damaged && ParseValue(line, item)) {
                key->items.push_back(item);
                continue;
            }
            // ParseValue may have changed the item before it gave up, so kind and text are set
            // back.
            item.kind = Item::Raw;
            item.text = line;
            if (key != nullptr)
                key->items.push_back(item);
            else
                preamble.push_back(line);
        }
    }

    // Accepts a quoted string or a dword after the equals sign; other types give false and stay
    // raw. The line must not be empty, as its first character is read unchecked.
    static bool ParseValue(const std::string& line, Item& item) {
        size_t pos = 0;
        if (line[0] == '@') {
            item.name.clear();
            pos = 1;
        } else if (!Unquote(line, pos, item.name)) {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=')
            return false;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
            std::string text;
            // Text after the closing quote makes the line unreadable as a value, so that it is
            // kept whole and not cut short.
            if (!Unquote(line, pos, text) || pos != line.size())
                return false;
            item.kind = Item::String;
            item.text = text;
            return true;
        }
        const std::string rest = line.substr(pos);
        // The sizes allow one to eight characters after "dword:", so "dword:0000000a" with its 14
        // characters is the longest form and gives 10.
        if (rest.size() > 6 && FoldCase(rest.substr(0, 6)) == "dword:" && rest.size() <= 14) {
            char* endp = nullptr;
            const unsigned long v = std::strtoul(rest.c_str() + 6, &endp, 16);
            if (endp != nullptr && *endp == '\0') {
                item.kind = Item::Dword;
                item.dword = static_cast<uint32_t>(v);
                return true;
            }
        }
        return false;
    }

    // The counterpart of Parse. The blank line after each key is skipped on reading, so repeated
    // loads and saves do not pile up empty lines.
    std::string Text() const {
        std::string out = "REGEDIT4\n\n";
        for (const std::string& line : preamble)
            out += line + "\n";
        for (const Key& k : keys) {
            if (!k.damaged)
                out += "[" + rootName + (k.path.empty() ? "" : "\\" + k.path) + "]\n";
            for (const Item& item : k.items) {
                std::string name = "@";
                if (!item.name.empty()) {
                    name = "\"";
                    name += Escape(item.name);
                    name += '"';
                }
                if (item.kind == Item::String) {
                    out += name + "=\"" + Escape(item.text) + "\"\n";
                } else if (item.kind == Item::Dword) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08x", item.dword);
                    out += name + "=dword:" + hex + "\n";
                } else {
                    out += item.text + "\n";
                }
            }
            out += "\n";
        }
        return out;
    }

    void Load() {
        preamble.clear();
        keys.clear();
        index.clear();
        std::string data;
        if (ReadWholeFile(file, data))
            Parse(data);
    }

    bool Save() {
        const std::string folder = FolderOfPath(file);
        AtomicFile out(file);
        if (machine) {
            // Read by every user, whatever root's umask.
            if (!MakeFolders(folder, 0755))
                return false;
            out.SetMode(0644);
        } else {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
        }
        return out.Commit(Text());
    }

    // The pointer leads into the hive and is good only until the next Load or change of its items.
    // Names are compared without case, and the first match wins.
    Item* FindValue(const std::string& path, const std::string& name) {
        Key* k = Find(path);
        if (k == nullptr)
            return nullptr;
        const std::string lower = FoldCase(name);
        for (Item& item : k->items)
            if (item.kind != Item::Raw && FoldCase(item.name) == lower)
                return &item;
        return nullptr;
    }

    // In the user's store first, then in the machine's file beneath it.
    static const Item* FindValueIn(Hive* top, Hive* below, const std::string& path,
                                   const std::string& name) {
        const Item* item = top->FindValue(path, name);
        return item == nullptr && below != nullptr ? below->FindValue(path, name) : item;
    }
};

TRegistry::TRegistry() : hive_(std::make_unique<Hive>()) {
    SetRootKey(HKEY_CURRENT_USER);
}

// Defined here because destroying hive_ needs the complete Hive type.
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
    root_ = root;
    CloseKey();
    hive_->rootName = RootName(root);
    const std::string name = "/" + hive_->rootName + ".reg";
    hive_->file = RegistryFolder() + name;
    hive_->machine = false;
    below_.reset();
    if (root != HKEY_LOCAL_MACHINE)
        return;
    if (MachineRegistryWritable()) {
        hive_->file = MachineRegistryFolder() + name;
        hive_->machine = true;
        return;
    }
    // The user's own store is written; the machine's file is read beneath.
    below_ = std::make_unique<Hive>();
    below_->rootName = hive_->rootName;
    below_->file = MachineRegistryFolder() + name;
    below_->machine = true;
}

// A leading backslash starts at the root, otherwise the key lies below the open one; "" gives the
// open key itself. With login anna and "Software" open, "App" becomes "anna\Software\App" for the
// current user and "Software\App" for the local machine.
std::string TRegistry::Absolute(const std::string& key) const {
    std::string path;
    if (root_ == HKEY_CURRENT_USER)
        path = CurrentLogin();
    const std::string relative = !key.empty() && key[0] == '\\' ? key : current_ + "\\" + key;
    const std::string clean = CleanPath(relative);
    if (!clean.empty())
        path = path.empty() ? clean : path + "\\" + clean;
    return path;
}

void TRegistry::Load() {
    hive_->Load();
    if (below_)
        below_->Load();
}

bool TRegistry::Exists(const std::string& path) {
    return hive_->Exists(path) || (below_ && below_->Exists(path));
}

bool TRegistry::KeyReadOnly(const std::string& key) {
    if (!below_)
        return false;
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    const std::string path = Absolute(key);
    return !hive_->Exists(path) && below_->Exists(path);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    const bool fromRoot = !key.empty() && key[0] == '\\';
    const std::string next = CleanPath(fromRoot ? key : (open_ ? current_ + "\\" : "") + key);
    Load();
    const std::string absolute = Absolute("\\" + next);
    if (!Exists(absolute)) {
        if (!canCreate)
            return false;
        hive_->Create(absolute);
        if (!hive_->Save())
            return false;
    }
    current_ = next;
    open_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!OpenKey(key, false))
        return false;
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey() {
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    return Exists(Absolute(key));
}

bool TRegistry::ValueExists(const std::string& name) {
    if (!open_)
        return false;
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    return Hive::FindValueIn(hive_.get(), below_.get(), Absolute(""), name) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    const std::string path = Absolute(key);
    // An empty path is the root of the whole file, which is never deleted.
    if (path.empty() || !hive_->Exists(path))
        return false;
    const std::string lower = FoldCase(path);
    std::vector<Hive::Key> kept;
    for (Hive::Key& k : hive_->keys) {
        const std::string l = FoldCase(k.path);
        // Drops the key and everything below it: for "a\b", "a\b\c" goes and "a\bc" stays. Damaged
        // blocks have no path to compare and are kept.
        if (k.damaged || (l != lower && l.compare(0, lower.size() + 1, lower + "\\") != 0))
            kept.push_back(std::move(k));
    }
    hive_->keys = std::move(kept);
    hive_->Reindex();
    return hive_->Save();
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!open_ || readOnly_)
        return false;
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    Hive::Key* k = hive_->Find(Absolute(""));
    if (k == nullptr)
        return false;
    const std::string lower = FoldCase(name);
    for (size_t i = 0; i < k->items.size(); ++i) {
        if (k->items[i].kind != Hive::Item::Raw && FoldCase(k->items[i].name) == lower) {
            k->items.erase(k->items.begin() + static_cast<long>(i));
            return hive_->Save();
        }
    }
    return false;
}

std::string TRegistry::ReadString(const std::string& name) {
    std::unique_lock<std::mutex> lock(g_fileMutex);
    if (open_)
        Load();
    const Hive::Item* item =
        open_ ? Hive::FindValueIn(hive_.get(), below_.get(), Absolute(""), name) : nullptr;
    if (item == nullptr)
        return std::string();
    if (item->kind != Hive::Item::String)
        throw ERegistryException(
            FormatMessage("Type de données incorrect pour '%s'", name.c_str()));
    return item->text;
}

int TRegistry::ReadInteger(const std::string& name) {
    std::unique_lock<std::mutex> lock(g_fileMutex);
    if (open_)
        Load();
    const Hive::Item* item =
        open_ ? Hive::FindValueIn(hive_.get(), below_.get(), Absolute(""), name) : nullptr;
    if (item == nullptr || item->kind != Hive::Item::Dword)
        throw ERegistryException(
            FormatMessage("Type de données incorrect pour '%s'", name.c_str()));
    return static_cast<int>(item->dword);
}

bool TRegistry::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

namespace {

[[noreturn]] void WriteFailed(const std::string& name) {
    throw ERegistryException(
        FormatMessage("Impossible de définir les données pour '%s'", name.c_str()));
}

} // namespace

void TRegistry::Write(const std::string& name, bool dword, const std::string& text,
                      uint32_t value) {
    if (!open_ || readOnly_)
        WriteFailed(name);
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    // Creates the key again if it has vanished from the file since it was opened. FindValue adds
    // no keys, so k stays valid below.
    Hive::Key& k = hive_->Create(Absolute(""));
    Hive::Item* item = hive_->FindValue(Absolute(""), name);
    if (item == nullptr) {
        k.items.push_back(Hive::Item{});
        item = &k.items.back();
        // Only a new item takes the caller's spelling; an existing one keeps its own.
        item->name = name;
    }
    item->kind = dword ? Hive::Item::Dword : Hive::Item::String;
    item->text = text;
    item->dword = value;
    // The exception releases the lock. The unsaved change stays in the hive only until the next
    // Load.
    if (!hive_->Save())
        WriteFailed(name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    Write(name, false, value, 0);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    Write(name, true, std::string(), static_cast<uint32_t>(value));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::GetValueNames(TStrings* names) {
    names->Clear();
    if (!open_)
        return;
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    std::vector<std::string> seen; // folded
    for (Hive* hive : {hive_.get(), below_.get()}) {
        const Hive::Key* k = hive != nullptr ? hive->Find(Absolute("")) : nullptr;
        if (k == nullptr)
            continue;
        for (const Hive::Item& item : k->items) {
            const std::string folded = FoldCase(item.name);
            if (item.kind == Hive::Item::Raw ||
                std::find(seen.begin(), seen.end(), folded) != seen.end())
                continue;
            seen.push_back(folded);
            names->Add(item.name);
        }
    }
}

void TRegistry::GetKeyNames(TStrings* names) {
    names->Clear();
    if (!open_)
        return;
    std::lock_guard<std::mutex> lock(g_fileMutex);
    Load();
    const std::string base = Absolute("");
    const std::string prefix = base.empty() ? std::string() : FoldCase(base) + "\\";
    std::vector<std::string> seen; // folded
    for (Hive* hive : {hive_.get(), below_.get()}) {
        if (hive == nullptr)
            continue;
        for (const Hive::Key& k : hive->keys) {
            const std::string lower = FoldCase(k.path);
            if (k.damaged || lower.compare(0, prefix.size(), prefix) != 0 ||
                lower.size() == prefix.size())
                continue;
            const std::string rest = k.path.substr(prefix.size());
            const std::string child = rest.substr(0, rest.find('\\'));
            if (std::find(seen.begin(), seen.end(), FoldCase(child)) != seen.end())
                continue;
            seen.push_back(FoldCase(child));
            names->Add(child);
        }
    }
}

bool TRegistry::HasSubKeys() {
    TStringList names;
    GetKeyNames(&names);
    return names.Count() > 0;
}
