/*
 * Drives TRegistry against real files in a temporary folder and compares both the values that come
 * back and the bytes on disk. The fixture points TAVELO_REGISTRY at that folder: keys of
 * HKEY_USERS and of the current user share one file there, and those of HKEY_LOCAL_MACHINE have
 * another in its machine subfolder. Many tests write through one object and read through a fresh
 * one, so that what is compared comes from the file and not from the first object's memory.
 * Refused writes and reads of the wrong kind raise ERegistryException, whose message is compared,
 * while refused opens and deletes return false.
 */
#include "platform/Registry.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Turns a list into a vector so that one comparison checks count, order and spelling, and a
// failure prints both sides.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i));
    return out;
}

// Each test has its own registry folder, one level below a fresh
// temporary folder so that its creation is seen too.
class RegistryTest : public ::testing::Test {
protected:
    // These path helpers keep naming the fixture's folder even when a test points the variables
    // elsewhere; such a test builds its paths from dir_ itself.
    std::string Folder() const { return dir_.File("registry"); }
    std::string UsersFile() const { return Folder() + "/HKEY_USERS.reg"; }
    std::string MachineFolder() const { return Folder() + "/machine"; }
    std::string MachineFile() const { return MachineFolder() + "/HKEY_LOCAL_MACHINE.reg"; }

    // Binary mode keeps line ends and null bytes as they are on disk. A file that cannot be opened
    // reads as an empty string, so the comparison fails rather than the call.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Plants a file that TRegistry did not write, so the folder has to be made first. Opening the
    // stream empties an earlier file, which lets a loop start afresh for each case, and the
    // temporary stream is closed at the end of the statement, before anything reads the file.
    void WriteMachineFile(const std::string& content) const {
        fs::create_directories(MachineFolder());
        std::ofstream(MachineFile(), std::ios::binary) << content;
    }
    // Tells a file left alone from one replaced by a copy with the same bytes, as the copy has
    // another inode. The result is 0 when the file cannot be examined.
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        // The order of a directory listing is unspecified, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The message of the ERegistryException that a call raises; empty
    // when it raises nothing.
    template <typename Call> static std::string RaisedBy(Call call) {
        // Only ERegistryException is turned into a message; another exception goes through and
        // fails the test.
        try {
            call();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return std::string();
    }

    // The order of these two members matters: root_ takes its value from dir_, and members are
    // destroyed in reverse, so the variable is put back before the folder's object goes.
    TempDir dir_;
    ScopedEnv root_{"TAVELO_REGISTRY", dir_.File("registry")};
};

TEST_F(RegistryTest, TheFolderComesFromTheVariablesInTheirOrder) {
    struct Case {
        std::optional<std::string> registry, xdg, home;
        std::string expected;
    };
    // An empty variable must count like an absent one, so both forms are tried: with
    // TAVELO_REGISTRY empty or unset and XDG_CONFIG_HOME at /x, the folder is /x/velmor/registry.
    // Only the fallback to HOME adds .config.
    const std::vector<Case> cases = {
        {"/r/reg", "/x", "/h", "/r/reg"},
        {"", "/x", "/h", "/x/velmor/registry"},
        {std::nullopt, "/x", "/h", "/x/velmor/registry"},
        {std::nullopt, "", "/h", "/h/.config/velmor/registry"},
        {std::nullopt, std::nullopt, "/h", "/h/.config/velmor/registry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv registry("TAVELO_REGISTRY", c.registry);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(RegistryFolder(), c.expected);
    }
}

TEST_F(RegistryTest, TheMachineFolderComesFromTheVariablesInTheirOrder) {
    struct Case {
        std::optional<std::string> registry, system;
        std::string expected;
    };
    // TAVELO_REGISTRY comes first here too, with machine added below it. Otherwise
    // TAVELO_SYSTEM_ROOT is put in front of /var/lib/velmor/registry: "/s//" loses its trailing
    // slashes, and "relatif" is ignored because it is not an absolute path.
    const std::vector<Case> cases = {
        {"/r/reg", "/s", "/r/reg/machine"},
        {"", "/s", "/s/var/lib/velmor/registry"},
        {std::nullopt, "/s//", "/s/var/lib/velmor/registry"},
        {std::nullopt, "relatif", "/var/lib/velmor/registry"},
        {std::nullopt, std::nullopt, "/var/lib/velmor/registry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv registry("TAVELO_REGISTRY", c.registry);
        ScopedEnv system("TAVELO_SYSTEM_ROOT", c.system);
        EXPECT_EQ(MachineRegistryFolder(), c.expected);
    }
}

// Root's keys of the machine are one file that every user reads, whatever
// root's umask; root's own folder holds none of them.
TEST_F(RegistryTest, TheMachineKeysAreOneFileThatEveryUserReads) {
    // Under this mask new files would get at most 0600 and new folders 0700. Finding 0644 and 0755
    // below therefore shows that the rights are set explicitly and not left to the mask.
    const mode_t mask = umask(077);
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\TAVELO", true));
        reg.WriteString("Program", "/opt/TAVELO");
    }
    umask(mask);
    EXPECT_EQ(fs::status(MachineFile()).permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(fs::status(MachineFolder()).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"machine"});
    // The user's folder is listed first, and the machine's follows because this process can write
    // it.
    EXPECT_EQ(RegistryWriteFolders(), (std::vector<std::string>{Folder(), MachineFolder()}));
    // A file that lost its rights gets them back at the next write.
    fs::permissions(MachineFile(), fs::perms::owner_read | fs::perms::owner_write);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\TAVELO", false));
    reg.WriteString("Menu", "/m");
    EXPECT_EQ(fs::status(MachineFile()).permissions(), static_cast<fs::perms>(0644));
}

// Users of one machine: root writes the machine's keys; a user who cannot
// write them reads them under a store of the user's own, where that user's
// writes go, as a virtual store; another user sees only the machine's.
TEST_F(RegistryTest, AUserWhoCannotWriteTheMachineKeysWritesToAStoreOfItsOwn) {
    // The fixture's variable is taken away because it would put both stores under one folder.
    // Without it the machine's store follows TAVELO_SYSTEM_ROOT and the user's follows
    // XDG_CONFIG_HOME.
    ScopedEnv registry("TAVELO_REGISTRY", std::nullopt);
    ScopedEnv system("TAVELO_SYSTEM_ROOT", dir_.File("systeme"));
    ScopedEnv home("HOME", dir_.File("maison"));
    const std::string machine = dir_.File("systeme/var/lib/velmor/registry");
    const std::string product = "\\Software\\Velmor\\TAVELO";
    const std::string uninstall =
        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmorTAVELO";
    std::unique_ptr<ScopedEnv> user;
    // Plays another user by changing XDG_CONFIG_HOME alone; the process keeps its own rights. The
    // old guard must go first: if the new one were built before it, the old one's end would put
    // the earlier value back over the name just set.
    const auto as = [this, &user](const char* name) {
        user.reset(); // the variable as it was, before it is set again
        user = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_.File(name));
    };
    as("root");
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(product, true));
        reg.WriteString("Program", "/opt/TAVELO");
        reg.WriteString("Menu", "/usr/local/share/applications/TAVELO");
        ASSERT_TRUE(reg.OpenKey(uninstall, true));
        reg.WriteString("DisplayName", "TAVELO - Velmor");
        EXPECT_FALSE(reg.KeyReadOnly(product));
    }
    // Whoever can write the machine's folder writes there directly, so no store appears where
    // XDG_CONFIG_HOME points.
    EXPECT_FALSE(fs::exists(dir_.File("root")));
    // The bytes are kept so that the end of alice's part can show that none of her writes or
    // deletes reached this file.
    const std::string shared = Read(machine + "/HKEY_LOCAL_MACHINE.reg");
    // Only the folder loses its write bits; the file inside keeps its own, and the machine's
    // registry must count as not writable all the same.
    fs::permissions(machine, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);

    as("alice");
    EXPECT_FALSE(MachineRegistryWritable());
    EXPECT_EQ(RegistryWriteFolders(),
              std::vector<std::string>{dir_.File("alice") + "/velmor/registry"});
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A key is read-only while it exists in the machine's file alone. A key found nowhere is not,
    // and product stops being so once alice has written a value of her own in it.
    EXPECT_TRUE(reg.KeyReadOnly(product));
    EXPECT_TRUE(reg.KeyReadOnly(uninstall));
    EXPECT_FALSE(reg.KeyReadOnly("\\Software\\Absent"));
    ASSERT_TRUE(reg.OpenKey(product, false));
    EXPECT_EQ(reg.ReadString("Program"), "/opt/TAVELO");
    reg.WriteString("Program", "/home/alice/.local/opt/TAVELO");
    reg.WriteString("Version", "Version=1");
    // Reads look in the user's store first and fall back to the machine's value by value: Program
    // is now alice's, while Menu, which she never wrote, still comes from the machine.
    EXPECT_EQ(reg.ReadString("Program"), "/home/alice/.local/opt/TAVELO");
    EXPECT_EQ(reg.ReadString("Menu"), "/usr/local/share/applications/TAVELO");
    TStringList names;
    reg.GetValueNames(&names);
    // The user's names come first, in the order written, then those that only the machine has.
    // Program is in both stores and is listed once.
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Program", "Version", "Menu"}));
    EXPECT_FALSE(reg.DeleteValue("Menu")); // the machine's
    EXPECT_FALSE(reg.KeyReadOnly(product));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor\\Autre", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor", false));
    reg.GetKeyNames(&names);
    // Subkeys are merged in the same way: TAVELO is in both stores and appears once, and Autre is
    // alice's alone.
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"TAVELO", "Autre"}));
    // This key is only in the machine's file, so the user has nothing to delete and the key goes
    // on existing.
    EXPECT_FALSE(reg.DeleteKey(uninstall));
    EXPECT_TRUE(reg.KeyExists(uninstall));
    EXPECT_EQ(Read(machine + "/HKEY_LOCAL_MACHINE.reg"), shared);
    EXPECT_TRUE(fs::exists(dir_.File("alice/velmor/registry/HKEY_LOCAL_MACHINE.reg")));

    // Another user sees the machine's keys alone.
    as("bob");
    {
        TRegistry other;
        other.SetRootKey(HKEY_LOCAL_MACHINE);
        // bob has no store at all, so a read-only open has to succeed on the machine's file by
        // itself.
        ASSERT_TRUE(other.OpenKeyReadOnly(product));
        EXPECT_EQ(other.ReadString("Program"), "/opt/TAVELO");
        EXPECT_FALSE(other.ValueExists("Version"));
    }

    // The user's own key goes; the machine's shows again.
    as("alice");
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.DeleteKey(product));
    EXPECT_TRUE(reg.KeyReadOnly(product));
    ASSERT_TRUE(reg.OpenKey(product, false));
    EXPECT_EQ(reg.ReadString("Program"), "/opt/TAVELO");
    EXPECT_FALSE(reg.ValueExists("Version"));

    // Root reads the machine's file alone, never a store of its own.
    fs::permissions(machine, fs::perms::owner_write, fs::perm_options::add);
    // A store is planted where root's own would be, with another Program in it. If it were merged
    // as alice's was, "/x" would come back instead of the machine's "/opt/TAVELO".
    fs::create_directories(dir_.File("root/velmor/registry"));
    std::ofstream(dir_.File("root/velmor/registry/HKEY_LOCAL_MACHINE.reg"))
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Velmor\\TAVELO]\n\"Program\"=\"/x\"\n";
    as("root");
    TRegistry root;
    root.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(root.OpenKey(product, false));
    EXPECT_EQ(root.ReadString("Program"), "/opt/TAVELO");
}

TEST_F(RegistryTest, OpenKeyFindsOrCreatesKeysWithTheirParents) {
    TRegistry reg;
    // A new object starts at the current user, which is why many tests here never set a root key.
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey("Software\\Velmor\\Tavelo", false));
    EXPECT_FALSE(fs::exists(UsersFile())); // a failed open writes nothing
    EXPECT_FALSE(reg.KeyExists("Software"));

    // Creating a key writes it to the file at once, before it has any value; the next object finds
    // it there along with its parents.
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Velmor\\Tavelo");
    EXPECT_TRUE(fs::exists(UsersFile()));

    TRegistry other; // sees it in the file
    EXPECT_TRUE(other.KeyExists("Software"));
    EXPECT_TRUE(other.KeyExists("\\Software\\Velmor"));
    EXPECT_TRUE(other.KeyExists("Software\\Velmor\\Tavelo"));
    EXPECT_FALSE(other.KeyExists("Software\\Velmor\\Tavelo\\Plus"));
    // Names are compared part by part, so the beginning of a name does not match the key.
    EXPECT_FALSE(other.KeyExists("Software\\Velmo"));
    EXPECT_TRUE(other.OpenKey("Software\\Velmor\\Tavelo", false));
    EXPECT_TRUE(other.OpenKeyReadOnly("\\Software\\Velmor"));
    EXPECT_EQ(other.CurrentPath(), "Software\\Velmor");
}

TEST_F(RegistryTest, PathsAreRelativeToTheOpenKeyUnlessTheyStartWithABackslash) {
    {
        TRegistry setup;
        ASSERT_TRUE(setup.OpenKey("\\Software\\Velmor\\Tavelo\\RemoteAccess", true));
        ASSERT_TRUE(setup.OpenKey("\\Other", true));
    }
    struct Case {
        const char* first; // opened before, from the root
        const char* path;
        bool found;
        const char* current; // the open key afterwards
    };
    const std::vector<Case> cases = {
        {"Software", "Velmor", true, "Software\\Velmor"},
        {"Software", "Velmor\\Tavelo\\RemoteAccess", true,
         "Software\\Velmor\\Tavelo\\RemoteAccess"},
        {"Software\\Velmor", "\\Software", true, "Software"},
        {"Software\\Velmor", "\\Other", true, "Other"},
        {"Software\\Velmor", "Other", false, "Software\\Velmor"},
        {"Software", "Velmor\\\\Tavelo\\", true, "Software\\Velmor\\Tavelo"},
        {"Software", "\\", true, ""},
        {"Software", "VELMOR\\tavelo", true, "Software\\VELMOR\\tavelo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.path);
        // Each case has an object of its own, so that first is opened from the root and not from
        // the key of the case before.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(c.first, false));
        EXPECT_EQ(reg.OpenKey(c.path, false), c.found);
        EXPECT_EQ(reg.CurrentPath(), c.current);
    }

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor", false));
    EXPECT_TRUE(reg.KeyExists("Tavelo"));
    // Other exists only at the root, so it is not found from Software\Velmor until the key is
    // closed or the path starts with a backslash.
    EXPECT_FALSE(reg.KeyExists("Other"));
    EXPECT_TRUE(reg.KeyExists("\\Other"));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_TRUE(reg.KeyExists("Other"));
    // With no key open, a relative path starts at the root.
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Velmor\\Tavelo");
}

TEST_F(RegistryTest, StringsAndNumbersComeBackAsTheyWereWritten) {
    // These texts clash with the syntax of the file: quotes, backslashes, line breaks, and texts
    // that look like a key line or a value line. The one that starts with a backslash and an n
    // must not come back as a line break, which works only if the backslash itself is escaped when
    // it is written.
    const std::vector<std::string> texts = {
        "",
        "Horalink",
        "avec \"guillemets\"",
        "C:\\Program Files\\Velmor\\",
        "\\\\serveur\\partage",
        "deux\nlignes",
        "fin de ligne\r\n",
        "\\n n'est pas un saut",
        "\"",
        "\\",
        "accentué, €",
        "[HKEY_USERS\\faux]",
        "\"x\"=\"y\"",
    };
    // The limits of int matter because numbers are stored as eight hexadecimal digits without a
    // sign; -1 becomes ffffffff and must come back negative.
    const std::vector<int> numbers = {0, 1, -1, 42, INT_MAX, INT_MIN, 0x7f000001};
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", true));
        for (size_t i = 0; i < texts.size(); ++i)
            reg.WriteString("Texte " + std::to_string(i), texts[i]);
        for (size_t i = 0; i < numbers.size(); ++i)
            reg.WriteInteger("Nombre " + std::to_string(i), numbers[i]);
        reg.WriteBool("Vrai", true);
        reg.WriteBool("Faux", false);
        // Names pass through the same escapes as values, as they too stand between quotes in the
        // file.
        reg.WriteString("nom \"cité\" \\ et\nsaut", "valeur");
    }
    TRegistry reg; // reads them from the file
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", false));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_TRUE(reg.ValueExists("Texte " + std::to_string(i)));
        EXPECT_EQ(reg.ReadString("Texte " + std::to_string(i)), texts[i]);
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        EXPECT_EQ(reg.ReadInteger("Nombre " + std::to_string(i)), numbers[i]);
    }
    EXPECT_TRUE(reg.ReadBool("Vrai"));
    EXPECT_FALSE(reg.ReadBool("Faux"));
    EXPECT_EQ(reg.ReadString("nom \"cité\" \\ et\nsaut"), "valeur");

    TStringList names;
    reg.GetValueNames(&names);
    // 13 texts, 7 numbers, two booleans and the quoted name make 23. A text that leaked into the
    // file as a line of its own would change the count.
    EXPECT_EQ(names.Count(), static_cast<int>(texts.size() + numbers.size() + 3));
    // Nothing that was written made a key of its own.
    TStringList keys;
    reg.GetKeyNames(&keys);
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_FALSE(reg.KeyExists("\\faux"));
}

TEST_F(RegistryTest, TheFileIsARegedit4Export) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", true));
        reg.WriteString("Nom", "a \"b\" c:\\d\ne");
        reg.WriteInteger("Compte", 42);
        reg.WriteInteger("Moins", -2);
        reg.WriteString("", "défaut");
        // The name has been written before, so its line is replaced where it stands: Nom stays
        // first in the expected file although it was written last.
        reg.WriteString("Nom", "remplacé"); // in place
        ASSERT_TRUE(reg.OpenKey("RemoteAccess", true));
        reg.WriteInteger("Addresses", 0);
    }
    // Each parent created on the way gets a line of its own, and a blank line ends each key.
    // Numbers are 32-bit hexadecimal, so 42 is 0000002a and -2 is fffffffe in two's complement.
    // The value with the empty name is written as @.
    EXPECT_EQ(Read(MachineFile()), "REGEDIT4\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Software]\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Velmor]\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\Tavelo]\n"
                                   "\"Nom\"=\"remplacé\"\n"
                                   "\"Compte\"=dword:0000002a\n"
                                   "\"Moins\"=dword:fffffffe\n"
                                   "@=\"défaut\"\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\Tavelo\\RemoteAccess]\n"
                                   "\"Addresses\"=dword:00000000\n"
                                   "\n");
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", false));
        reg.WriteString("Nom", "a \"b\" c:\\d\ne");
    }
    // A quote and a backslash each get a backslash in front, and a line break becomes a backslash
    // and an n, so that a value never takes more than one line.
    EXPECT_NE(Read(MachineFile()).find("\"Nom\"=\"a \\\"b\\\" c:\\\\d\\ne\"\n"), std::string::npos);
}

TEST_F(RegistryTest, AHandWrittenExportReads) {
    // This file differs from what TRegistry writes itself: lines end in CRLF, DWORD and its digits
    // may be in capitals, and the parent keys have no lines. The number 0000ea60 is 60000, and
    // 000000FF is 255.
    WriteMachineFile("REGEDIT4\r\n"
                     "\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmor\\Tavelo]\r\n"
                     "\"Chemin\"=\"C:\\\\Tavelo\\\\\"\r\n"
                     "\"Delai\"=dword:0000ea60\r\n"
                     "\"Majuscules\"=DWORD:000000FF\r\n"
                     "@=\"le défaut\"\r\n"
                     "\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmor\\Tavelo\\RemoteAccess]\r\n");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", false));
    EXPECT_EQ(reg.ReadString("Chemin"), "C:\\Tavelo\\");
    EXPECT_EQ(reg.ReadInteger("Delai"), 60000);
    EXPECT_EQ(reg.ReadInteger("Majuscules"), 255);
    EXPECT_EQ(reg.ReadString(""), "le défaut");
    EXPECT_TRUE(reg.KeyExists("RemoteAccess"));
    // Software has no line of its own here; it exists because the path of a deeper key goes
    // through it.
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    TStringList names;
    reg.GetValueNames(&names);
    // The default value is listed like the others, under its empty name and in its place in the
    // file.
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Chemin", "Delai", "Majuscules", ""}));
}

TEST_F(RegistryTest, TheCurrentUserIsTheLoginsKeyInTheUsersFile) {
    const std::string login = CurrentLogin();
    ASSERT_FALSE(login.empty());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
        reg.WriteString("Qui", "moi");
    }
    // The current user's root is the login's key inside HKEY_USERS, so that key gets a line like
    // any other parent. The root HKEY_USERS itself holds no value and gets none.
    EXPECT_EQ(Read(UsersFile()), "REGEDIT4\n\n[HKEY_USERS\\" + login + "]\n\n[HKEY_USERS\\" +
                                     login + "\\Software]\n\n[HKEY_USERS\\" + login +
                                     "\\Software\\Velmor]\n\"Qui\"=\"moi\"\n\n");
    EXPECT_FALSE(fs::exists(MachineFile()));

    TRegistry users;
    users.SetRootKey(HKEY_USERS);
    EXPECT_EQ(users.RootKey(), HKEY_USERS);
    // Seen from HKEY_USERS the same key needs the login in front, which shows that both roots lead
    // to one place in one file.
    ASSERT_TRUE(users.OpenKey("\\" + login + "\\Software\\Velmor", false));
    EXPECT_EQ(users.ReadString("Qui"), "moi");
    users.CloseKey();
    // An empty path opens the root key itself. This is needed after CloseKey because nothing is
    // listed while no key is open.
    ASSERT_TRUE(users.OpenKey("", false));
    TStringList logins;
    users.GetKeyNames(&logins);
    EXPECT_EQ(Lines(logins), std::vector<std::string>{login});

    // Another login's key is not the current user's.
    ASSERT_TRUE(users.OpenKey("\\autre\\Software\\Velmor", true));
    users.WriteString("Qui", "lui");
    TRegistry me;
    ASSERT_TRUE(me.OpenKey("Software\\Velmor", false));
    EXPECT_EQ(me.ReadString("Qui"), "moi");
    // From the current user's side a leading backslash goes back to the login's key and not to
    // HKEY_USERS, so another login cannot be reached.
    EXPECT_FALSE(me.KeyExists("\\autre"));

    // The local machine lives apart.
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.KeyExists("Software"));
    ASSERT_TRUE(machine.OpenKey("Software\\Velmor", true));
    machine.WriteString("Qui", "la machine");
    EXPECT_EQ(Read(MachineFile()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Velmor]\n"
                                   "\"Qui\"=\"la machine\"\n\n");
    ASSERT_TRUE(me.OpenKey("\\Software\\Velmor", false));
    EXPECT_EQ(me.ReadString("Qui"), "moi");
}

// A root's own key holds values too: they are written under the root's
// line and read back.
TEST_F(RegistryTest, ValuesOfARootKeyItselfAreKept) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The root can be opened without the create flag even though no file exists yet.
        ASSERT_TRUE(reg.OpenKey("\\", false));
        reg.WriteString("Racine", "oui");
        ASSERT_TRUE(reg.OpenKey("Software", true));
        reg.WriteInteger("Sous", 1);
    }
    // The root gets a line here because it now holds a value; without one, the file starts
    // directly with its subkeys.
    EXPECT_EQ(Read(MachineFile()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE]\n\"Racine\"=\"oui\"\n\n"
                                   "[HKEY_LOCAL_MACHINE\\Software]\n\"Sous\"=dword:00000001\n\n");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("", false));
    EXPECT_EQ(reg.ReadString("Racine"), "oui");
    TStringList keys;
    reg.GetKeyNames(&keys);
    EXPECT_EQ(Lines(keys), std::vector<std::string>{"Software"});
    ASSERT_TRUE(reg.OpenKey("Software", false));
    EXPECT_FALSE(reg.ValueExists("Racine"));
    EXPECT_EQ(reg.ReadInteger("Sous"), 1);
}

TEST_F(RegistryTest, SetRootKeyClosesTheKey) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentPath(), "");
    // RaisedBy gives an empty string when nothing is raised, so this asks for an exception. The
    // write must not land in the key that was open under the former root, nor in the new root.
    EXPECT_NE(RaisedBy([&] { reg.WriteString("x", "y"); }), "");
    EXPECT_FALSE(fs::exists(MachineFile()));
}

TEST_F(RegistryTest, MissingValuesAndValuesOfTheOtherKind) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", true));
    reg.WriteString("Texte", "12");
    reg.WriteInteger("Nombre", 12);

    // A missing value reads as an empty string but raises when it is read as a number, so a caller
    // that wants a number must ask ValueExists first or catch the exception.
    EXPECT_EQ(reg.ReadString("Absent"), "");
    EXPECT_FALSE(reg.ValueExists("Absent"));
    struct Case {
        const char* what;
        // The call is stored and not made here, so that the loop can run it inside RaisedBy; the
        // lambdas refer to reg, which outlives the list.
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"integer of a missing value", [&] { reg.ReadInteger("Absent"); },
         "Type de données incorrect pour 'Absent'"},
        {"integer of a string", [&] { reg.ReadInteger("Texte"); },
         "Type de données incorrect pour 'Texte'"},
        {"bool of a string", [&] { reg.ReadBool("Texte"); },
         "Type de données incorrect pour 'Texte'"},
        {"string of a number", [&] { reg.ReadString("Nombre"); },
         "Type de données incorrect pour 'Nombre'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedBy(c.call), c.message);
    }
    // A value changes kind when it is written with the other kind.
    reg.WriteInteger("Texte", 7);
    EXPECT_EQ(reg.ReadInteger("Texte"), 7);
    reg.WriteString("Nombre", "sept");
    EXPECT_EQ(reg.ReadString("Nombre"), "sept");

    // With no key open nothing is there.
    reg.CloseKey();
    // With no key open, reads behave as for a missing value: the string is empty and the number
    // raises the same message.
    EXPECT_EQ(reg.ReadString("Texte"), "");
    EXPECT_FALSE(reg.ValueExists("Texte"));
    EXPECT_EQ(RaisedBy([&] { reg.ReadInteger("Texte"); }),
              "Type de données incorrect pour 'Texte'");
}

TEST_F(RegistryTest, NamesMatchWhateverTheirLetterCase) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor\\Tavelo", true));
    reg.WriteString("Plugin", "Horalink");
    reg.WriteInteger("Delai", 5);

    TRegistry other;
    ASSERT_TRUE(other.OpenKey("SOFTWARE\\velmor\\TaVeLo", false));
    EXPECT_TRUE(other.ValueExists("PLUGIN"));
    EXPECT_EQ(other.ReadString("plugin"), "Horalink");
    EXPECT_EQ(other.ReadInteger("DELAI"), 5);
    // This write reaches the existing value through another spelling; if names were compared
    // exactly, a second value called PLUGIN would appear in the list below.
    other.WriteString("PLUGIN", "Autre");

    ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor\\Tavelo", false));
    TStringList names;
    reg.GetValueNames(&names);
    // One value, under the name it was first written with.
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Plugin", "Delai"}));
    EXPECT_EQ(reg.ReadString("Plugin"), "Autre");
    EXPECT_TRUE(reg.DeleteValue("pLuGiN"));
    EXPECT_FALSE(reg.ValueExists("Plugin"));

    // A key opened with another case is the same key, not a second one.
    ASSERT_TRUE(reg.OpenKey("\\software\\VELMOR", true));
    TStringList keys;
    reg.GetKeyNames(&keys);
    EXPECT_EQ(Lines(keys), std::vector<std::string>{"Tavelo"});
}

TEST_F(RegistryTest, AccentedNamesMatchWhateverTheirLetterCase) {
    // Entry names are French: "Été" and "ÉTÉ" name one value, as in the
    // settings file.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("RemoteAccess\\Adresses Élève", true));
    reg.WriteString("Été", "x");
    // In UTF-8 é and É differ in their second byte, so a comparison that folded only the ASCII
    // letters would keep two values here. The first spelling stays and the second text replaces
    // the first.
    reg.WriteString("ÉTÉ", "y");

    TRegistry other;
    ASSERT_TRUE(other.OpenKey("remoteaccess\\adresses élève", false));
    TStringList names;
    other.GetValueNames(&names);
    EXPECT_EQ(Lines(names), std::vector<std::string>{"Été"});
    EXPECT_EQ(other.ReadString("été"), "y");
}

TEST_F(RegistryTest, NamesAreListedInTheOrderTheyWereWritten) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
    for (const char* name : {"Zeta", "Alpha", "Mu"})
        reg.WriteString(name, "x");
    reg.WriteInteger("Beta", 1);
    reg.WriteString("Alpha", "rewritten keeps its place");
    // Horalink is created only as the parent of Plus and still takes its place in the order. The
    // last path goes through the existing Tavelo in another case, so it adds no fourth name.
    for (const char* key : {"Tavelo", "Horalink\\Plus", "Aussi", "tavelo\\RemoteAccess"})
        ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor\\" + std::string(key), true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor", false));

    TStringList names;
    names.Add("left over"); // the list is cleared first
    reg.GetValueNames(&names);
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Zeta", "Alpha", "Mu", "Beta"}));

    TStringList keys;
    keys.Add("left over");
    reg.GetKeyNames(&keys);
    // Direct subkeys only, each once.
    EXPECT_EQ(Lines(keys), (std::vector<std::string>{"Tavelo", "Horalink", "Aussi"}));
    EXPECT_TRUE(reg.HasSubKeys());

    // A fresh object has only the file to go by, so the order must be that of the file.
    TRegistry fresh; // the same from the file
    ASSERT_TRUE(fresh.OpenKey("Software\\Velmor", false));
    fresh.GetKeyNames(&keys);
    EXPECT_EQ(Lines(keys), (std::vector<std::string>{"Tavelo", "Horalink", "Aussi"}));
    ASSERT_TRUE(fresh.OpenKey("Aussi", false));
    EXPECT_FALSE(fresh.HasSubKeys());
    fresh.GetKeyNames(&keys);
    fresh.GetValueNames(&names);
    EXPECT_EQ(keys.Count(), 0);
    EXPECT_EQ(names.Count(), 0);

    fresh.CloseKey(); // nothing open: nothing listed
    fresh.GetKeyNames(&keys);
    EXPECT_EQ(keys.Count(), 0);
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndNothingElse) {
    {
        TRegistry reg;
        // AB and A2 begin like A without being below it; a delete that compared only the
        // beginnings of paths would take them too.
        for (const char* key :
             {"Software\\A\\B\\C", "Software\\A\\D", "Software\\AB", "Software\\A2"})
            ASSERT_TRUE(reg.OpenKey("\\" + std::string(key), true));
        // The loop has left its last key open, so this value goes into A2.
        reg.WriteString("v", "dans A2");
        ASSERT_TRUE(reg.OpenKey("\\Software\\A\\B", false));
        reg.WriteString("v", "dans B");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", false));
    EXPECT_TRUE(reg.DeleteKey("a")); // relative, any case
    // A second delete finds nothing and returns false, so the result tells whether something was
    // removed.
    EXPECT_FALSE(reg.DeleteKey("A"));
    EXPECT_FALSE(reg.DeleteKey("Absent"));

    TRegistry fresh;
    EXPECT_FALSE(fresh.KeyExists("Software\\A"));
    EXPECT_FALSE(fresh.KeyExists("Software\\A\\B"));
    EXPECT_FALSE(fresh.KeyExists("Software\\A\\B\\C"));
    EXPECT_FALSE(fresh.KeyExists("Software\\A\\D"));
    EXPECT_TRUE(fresh.KeyExists("Software\\AB"));
    ASSERT_TRUE(fresh.OpenKey("Software\\A2", false));
    EXPECT_EQ(fresh.ReadString("v"), "dans A2");
    ASSERT_TRUE(fresh.OpenKey("\\Software", false));
    TStringList keys;
    fresh.GetKeyNames(&keys);
    EXPECT_EQ(Lines(keys), (std::vector<std::string>{"AB", "A2"}));
    // The deleted key's values must be gone from the file itself, where they would otherwise be
    // read under some other key.
    EXPECT_EQ(Read(UsersFile()).find("dans B"), std::string::npos);

    // From the root too.
    EXPECT_TRUE(fresh.DeleteKey("\\Software\\AB"));
    // A new object reads the file, so the delete made through fresh must already be on disk.
    EXPECT_FALSE(TRegistry().KeyExists("Software\\AB"));
}

TEST_F(RegistryTest, DeleteValueTakesThatValueOnly) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
        reg.WriteString("Un", "1");
        reg.WriteInteger("Deux", 2);
        reg.WriteString("Trois", "3");
    }
    TRegistry reg;
    EXPECT_FALSE(reg.DeleteValue("Deux")); // no key open
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor", false));
    EXPECT_TRUE(reg.DeleteValue("Deux"));
    EXPECT_FALSE(reg.DeleteValue("Deux"));
    EXPECT_FALSE(reg.DeleteValue("Absent"));
    EXPECT_FALSE(reg.ValueExists("Deux"));

    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey("Software\\Velmor", false));
    TStringList names;
    fresh.GetValueNames(&names);
    // The names on either side of the deleted one keep their order.
    EXPECT_EQ(Lines(names), (std::vector<std::string>{"Un", "Trois"}));
    EXPECT_EQ(fresh.ReadString("Trois"), "3");
}

// Values written by one object are seen by another that has its key open,
// as two handles on the same key see each other's changes.
TEST_F(RegistryTest, AnOpenKeySeesWhatAnotherObjectWrites) {
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey("Software\\Velmor", true));
    // Reading before the write matters: if the object kept what it had read, the checks after the
    // write would still see the old state.
    EXPECT_FALSE(reader.ValueExists("Nom"));

    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey("Software\\Velmor", false));
    writer.WriteString("Nom", "écrit ailleurs");
    writer.WriteInteger("Nombre", 3);
    ASSERT_TRUE(writer.OpenKey("Sous", true));

    // The reader neither closes nor reopens its key, so each of these calls has to notice that the
    // file has changed.
    EXPECT_TRUE(reader.ValueExists("Nom"));
    EXPECT_EQ(reader.ReadString("Nom"), "écrit ailleurs");
    EXPECT_EQ(reader.ReadInteger("Nombre"), 3);
    TStringList list;
    reader.GetValueNames(&list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Nom", "Nombre"}));
    reader.GetKeyNames(&list);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"Sous"});

    ASSERT_TRUE(writer.OpenKey("\\Software\\Velmor", false));
    EXPECT_TRUE(writer.DeleteValue("Nom"));
    // A deletion must show as well; merely adding new values to remembered ones would leave Nom
    // visible.
    EXPECT_FALSE(reader.ValueExists("Nom"));
    EXPECT_EQ(reader.ReadString("Nom"), "");
}

TEST_F(RegistryTest, AReadOnlyKeyRefusesWrites) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
        reg.WriteString("Nom", "avant");
    }
    // The whole file is compared at the end, so even a rewrite that kept the values but changed
    // the layout would be noticed.
    const std::string before = Read(UsersFile());
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Absent"));
    EXPECT_FALSE(TRegistry().KeyExists("Software\\Absent")); // not created
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Velmor"));
    EXPECT_EQ(reg.ReadString("Nom"), "avant");
    EXPECT_EQ(RaisedBy([&] { reg.WriteString("Nom", "après"); }),
              "Impossible de définir les données pour 'Nom'");
    EXPECT_EQ(RaisedBy([&] { reg.WriteInteger("Nombre", 1); }),
              "Impossible de définir les données pour 'Nombre'");
    EXPECT_EQ(RaisedBy([&] { reg.WriteBool("Oui", true); }),
              "Impossible de définir les données pour 'Oui'");
    // A refused delete returns false where a refused write raises, so the caller has to look at
    // the result.
    EXPECT_FALSE(reg.DeleteValue("Nom"));
    EXPECT_EQ(reg.ReadString("Nom"), "avant");
    EXPECT_EQ(Read(UsersFile()), before);

    // Opening it again for writing lifts the refusal.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor", false));
    reg.WriteString("Nom", "après");
    EXPECT_EQ(reg.ReadString("Nom"), "après");
}

TEST_F(RegistryTest, WritingWithNoKeyOpenRaises) {
    TRegistry reg;
    EXPECT_EQ(RaisedBy([&] { reg.WriteString("Nom", "x"); }),
              "Impossible de définir les données pour 'Nom'");
    // The refusal comes before any file is made.
    EXPECT_FALSE(fs::exists(UsersFile()));
}

TEST_F(RegistryTest, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
        reg.WriteString("Nom", "avant");
        reg.WriteInteger("Nombre", 1);
    }
    const std::string before = Read(UsersFile());
    // With equal bytes alone, a file replaced by an identical copy would pass; the inode shows
    // that it was not touched.
    const ino_t inode = Inode(UsersFile());
    TRegistry reg;
    // The key is opened while the folder can still be written, so that the failures below come
    // from the writes and not from the open.
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor", false));
    // No write bits at all: refused even to the superuser.
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_EQ(RaisedBy([&] { reg.WriteString("Nom", "après"); }),
              "Impossible de définir les données pour 'Nom'");
    EXPECT_EQ(RaisedBy([&] { reg.WriteInteger("Nombre", 2); }),
              "Impossible de définir les données pour 'Nombre'");
    EXPECT_EQ(RaisedBy([&] { reg.WriteString("Nouveau", "x"); }),
              "Impossible de définir les données pour 'Nouveau'");
    EXPECT_FALSE(reg.OpenKey("Sous", true));
    // A create that fails must leave the earlier key open, or later writes would go to a key that
    // is not in the file.
    EXPECT_EQ(reg.CurrentPath(), "Software\\Velmor");
    EXPECT_FALSE(reg.DeleteValue("Nom"));
    EXPECT_FALSE(reg.DeleteKey("\\Software"));

    EXPECT_EQ(Read(UsersFile()), before);
    EXPECT_EQ(Inode(UsersFile()), inode);
    // An attempt that fails must not leave a temporary file behind in the folder.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"HKEY_USERS.reg"});
    // What failed is not seen as written, by this object or another.
    const auto check = [](TRegistry& r) {
        ASSERT_TRUE(r.OpenKey("\\Software\\Velmor", false));
        EXPECT_EQ(r.ReadString("Nom"), "avant");
        EXPECT_EQ(r.ReadInteger("Nombre"), 1);
        EXPECT_FALSE(r.ValueExists("Nouveau"));
        EXPECT_FALSE(r.KeyExists("Sous"));
        TStringList keys;
        r.GetKeyNames(&keys);
        EXPECT_EQ(keys.Count(), 0);
    };
    // The object that failed comes first: it must not show a value it could not store. The fresh
    // one then confirms what the file holds.
    check(reg);
    TRegistry fresh;
    check(fresh);
}

TEST_F(RegistryTest, AFileWithoutWriteBitsIsNotReplaced) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Velmor", true));
        reg.WriteString("Nom", "avant");
    }
    // The folder stays writable. Putting a new file in place of this one needs only the folder's
    // rights, so the write is refused here only if the file's own bits are looked at.
    fs::permissions(UsersFile(), fs::perms::owner_read | fs::perms::group_read);
    const std::string before = Read(UsersFile());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Velmor", false));
    EXPECT_EQ(RaisedBy([&] { reg.WriteString("Nom", "après"); }),
              "Impossible de définir les données pour 'Nom'");
    EXPECT_EQ(Read(UsersFile()), before);
    EXPECT_EQ(reg.ReadString("Nom"), "avant");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"HKEY_USERS.reg"});
}

TEST_F(RegistryTest, AMissingFolderIsMadeAtTheFirstWrite) {
    // Takes the place of the fixture's variable until the end of this test. Neither a, b, registry
    // nor machine exists yet, so the write has to make the whole chain of folders.
    ScopedEnv deeper("TAVELO_REGISTRY", dir_.File("a/b/registry"));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteString("Nom", "x");
    EXPECT_TRUE(fs::exists(dir_.File("a/b/registry/machine/HKEY_LOCAL_MACHINE.reg")));
}

// Each write reads the file again and puts it back whole: two threads that
// write to the same file lose nothing of each other's.
TEST_F(RegistryTest, WritesFromTwoThreadsAreAllKept) {
    // Each thread has its own object and its own key, so the file is all they share. If one read
    // the file before the other's write and put it back after it, that write would be lost and a
    // count below would fall short of 40.
    constexpr int kWrites = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([t] {
            TRegistry reg;
            // The thread just stops here; the main thread notices when it cannot open the key or
            // counts too few names.
            if (!reg.OpenKey("Software\\Velmor\\T" + std::to_string(t), true))
                return;
            for (int i = 0; i < kWrites; ++i)
                reg.WriteInteger("V" + std::to_string(i), t * 1000 + i);
        });
    for (std::thread& w : writers)
        w.join();
    TRegistry reg;
    for (int t = 0; t < 2; ++t) {
        ASSERT_TRUE(reg.OpenKey("\\Software\\Velmor\\T" + std::to_string(t), false));
        TStringList names;
        reg.GetValueNames(&names);
        ASSERT_EQ(names.Count(), kWrites);
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(reg.ReadInteger("V" + std::to_string(i)), t * 1000 + i);
    }
    // Whatever the writes use to take turns must leave no other file in the folder.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"HKEY_USERS.reg"});
}

// A damaged file reads as far as it is sound; a write keeps the lines that
// did not read, each where it was, and adds nothing that reads otherwise.
TEST_F(RegistryTest, ADamagedFileReadsAsFarAsItIsSoundAndIsNeverMadeWorse) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> kept;                            // lines found again after a write
        std::vector<std::pair<std::string, std::string>> strings; // name, value in Tavelo
        std::vector<std::string> absent;                          // names not read as values
        std::vector<std::string> keys;                            // subkeys of Software
    };
    const std::string head = "[HKEY_LOCAL_MACHINE\\Software\\Tavelo]\n";
    // A line that does not read is dropped alone and the next line starts afresh: after the
    // unclosed B, C still reads as 3. Text after a closing quote spoils its line, and a line
    // without a name must not pass for the default value. For dword, no digits, letters outside
    // hexadecimal and nine digits are all refused. N4 is not among the kept lines because the test
    // writes it. The byte string is given its length, as its leading null would otherwise end it.
    const std::vector<Case> cases = {
        {"garbage lines",
         "REGEDIT4\n\nce n'est pas une ligne\n" + head +
             "\"A\"=\"1\"\n%%% rien\n=\"sans nom\"\n\"B\"=\"2\"\n\"C\"=\"3\" suite\n",
         {"ce n'est pas une ligne", "%%% rien", "=\"sans nom\"", "\"C\"=\"3\" suite"},
         {{"A", "1"}, {"B", "2"}},
         {"C", ""},
         {"Tavelo"}},
        {"an unclosed string",
         "REGEDIT4\n\n" + head + "\"A\"=\"1\"\n\"B\"=\"pas de fin\n\"C\"=\"3\"\n\"D=\"4\"\n",
         {"\"B\"=\"pas de fin", "\"D=\"4\""},
         {{"A", "1"}, {"C", "3"}},
         {"B", "D"},
         {"Tavelo"}},
        {"no header line", head + "\"A\"=\"1\"\n", {}, {{"A", "1"}}, {}, {"Tavelo"}},
        {"another header line",
         "REGEDIT5\n" + head + "\"A\"=\"1\"\n",
         {"REGEDIT5"},
         {{"A", "1"}},
         {},
         {"Tavelo"}},
        {"binary bytes",
         "REGEDIT4\n\n" + head + "\"A\"=\"1\"\n" + std::string("\0\x01\xff\xfe", 4) +
             "\n\"B\"=\"2\"\n\"\xc3\x28\"=\"\xff\"\n",
         {std::string("\0\x01\xff\xfe", 4)},
         {{"A", "1"}, {"B", "2"}, {"\xc3\x28", "\xff"}},
         {},
         {"Tavelo"}},
        {"bad numbers",
         "REGEDIT4\n\n" + head +
             "\"N1\"=dword:\n\"N2\"=dword:xyz\n\"N3\"=dword:123456789\n\"N4\"=dword:10\n",
         {"\"N1\"=dword:", "\"N2\"=dword:xyz", "\"N3\"=dword:123456789"},
         {},
         {"N1", "N2", "N3"},
         {"Tavelo"}},
        {"a cut-off file",
         "REGEDIT4\n\n" + head + "\"A\"=\"1\"\n\"B\"=\"2",
         {"\"B\"=\"2"},
         {{"A", "1"}},
         {"B"},
         {"Tavelo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteMachineFile(c.content);
        // Runs before and after the writes, so that a write can neither change what the sound
        // lines mean nor bring a dropped line back as a value.
        const auto check = [&](TRegistry& reg) {
            ASSERT_TRUE(reg.OpenKey("\\Software\\Tavelo", false));
            for (const auto& [name, value] : c.strings) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(reg.ValueExists(name));
                EXPECT_EQ(reg.ReadString(name), value);
            }
            for (const std::string& name : c.absent) {
                SCOPED_TRACE(name);
                EXPECT_FALSE(reg.ValueExists(name));
            }
            ASSERT_TRUE(reg.OpenKey("\\Software", false));
            TStringList keys;
            reg.GetKeyNames(&keys);
            EXPECT_EQ(Lines(keys), c.keys);
        };
        {
            TRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            check(reg);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Tavelo", false));
            reg.WriteString("Nouveau", "écrit");
            reg.WriteInteger("N4", 17);
        }
        const std::string written = Read(MachineFile());
        for (const std::string& line : c.kept) {
            SCOPED_TRACE(line);
            // The line breaks around the text demand the line whole and unaltered. For the cut-off
            // file this also means that a write ends the last line, so that nothing added can run
            // into it.
            EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos);
        }
        // The header takes 10 characters with its blank line and must come first even if the file
        // had none; a foreign header such as REGEDIT5 stays below it as a line that does not read.
        EXPECT_EQ(written.compare(0, 10, "REGEDIT4\n\n"), 0);
        {
            TRegistry reg; // what was sound still reads, and the new values too
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            check(reg);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Tavelo", false));
            EXPECT_EQ(reg.ReadString("Nouveau"), "écrit");
            EXPECT_EQ(reg.ReadInteger("N4"), 17);
            reg.WriteString("Nouveau", "écrit"); // the same again changes nothing
        }
        // The file that the first writes produced is stable: reading it and storing the same value
        // again gives the same bytes.
        EXPECT_EQ(Read(MachineFile()), written);
    }
}

// Values after a key line that does not read belong to that key, not to
// the one before it; they stay where they are.
TEST_F(RegistryTest, ValuesUnderADamagedKeyLineAreNotTakenByTheKeyBefore) {
    struct Case {
        const char* what;
        std::string line;
    };
    // Each line fails for a reason of its own: no closing bracket, a root that belongs to the
    // other file, no path at all, and text after the bracket.
    const std::vector<Case> cases = {
        {"unclosed", "[HKEY_LOCAL_MACHINE\\Software\\Casse"},
        {"another root", "[HKEY_USERS\\Software\\Casse]"},
        {"empty brackets", "[]"},
        {"trailing text", "[HKEY_LOCAL_MACHINE\\Software\\Casse] x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // B stands under the damaged line. If that line were merely skipped, B would become a
        // value of Tavelo; Apres then shows that a sound key line makes reading resume.
        WriteMachineFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tavelo]\n\"A\"=\"1\"\n\n" +
                         c.line +
                         "\n\"B\"=\"2\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Apres]\n\"C\"=\"3\"\n");
        {
            TRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(reg.OpenKey("Software\\Tavelo", false));
            TStringList names;
            reg.GetValueNames(&names);
            EXPECT_EQ(Lines(names), std::vector<std::string>{"A"});
            EXPECT_FALSE(reg.ValueExists("B"));
            reg.WriteString("Nouveau", "x");
            ASSERT_TRUE(reg.OpenKey("\\Software\\Apres", false));
            EXPECT_EQ(reg.ReadString("C"), "3");
        }
        const std::string written = Read(MachineFile());
        // The damaged line and B are looked for together, so the write must not have come between
        // them or moved either one.
        const size_t line = written.find("\n" + c.line + "\n\"B\"=\"2\"\n");
        EXPECT_NE(line, std::string::npos) << written;
        // The new value went to its key, before the damaged lines.
        const size_t added = written.find("\"Nouveau\"=\"x\"\n");
        // A text that is not found gives npos, the largest size_t, so this comparison also fails
        // when the new value was not written at all.
        EXPECT_LT(added, line) << written;
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Tavelo", false));
        EXPECT_EQ(reg.ReadString("Nouveau"), "x");
        // B must stay out of Tavelo after the rewrite as well, as seen by an object that has only
        // the new file.
        EXPECT_FALSE(reg.ValueExists("B"));
    }
}

} // namespace
