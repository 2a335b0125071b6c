/*
 * Checks that replacing a file through AtomicFile is all or nothing: the target either holds the
 * new bytes in full, or keeps its old content and inode with no temporary file left beside it. The
 * tests work on real files in a TempDir and judge the result from outside, by inode and mode, by
 * the sorted names in the folder and by the bytes read back. Commit works alone or after Begin,
 * which already creates the temporary file; Abandon or the destructor removes it. Tests that
 * change the umask, a signal action or a resource limit restore it before they check the outcome,
 * as these belong to the whole process.
 */
#include "platform/AtomicFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Stat {
    ino_t inode = 0;
    mode_t mode = 0;
    bool exists = false;
};

// Follows links, so a link's path reports the file it points to. A path that cannot be examined
// gives the zeroed Stat, so two snapshots of a missing file agree on inode 0.
Stat StatOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    // The mask drops the file type bits and keeps the permissions: 0100640 becomes 0640.
    return {st.st_ino, static_cast<mode_t>(st.st_mode & 07777), true};
}

class AtomicFileTest : public ::testing::Test {
protected:
    // The names in a folder, to see that no temporary file is left.
    static std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting lets the tests compare against a fixed
        // list. Names that start with a dot are included, so hidden temporary files show up too.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileWhole) {
    const std::string path = dir_.File("tavelo.cfg");
    dir_.Write("tavelo.cfg", std::string(10000, 'a'));
    const Stat before = StatOf(path);
    // A reader that has the old file open keeps reading the old file.
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    AtomicFile file(path);
    EXPECT_EQ(file.Target(), path);
    ASSERT_TRUE(file.Commit("court\n"));
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "court\n"); // nothing left of the longer text
    // A different inode proves that another file took over the name, rather than the old one being
    // rewritten in place.
    EXPECT_NE(StatOf(path).inode, before.inode);
    // Five zeroed bytes for a read of four: the last one stays as the terminator.
    char old[5] = {};
    EXPECT_EQ(read(reader, old, 4), 4);
    EXPECT_EQ(std::string(old), "aaaa");
    close(reader);
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});

    // A new file, and an empty content.
    AtomicFile fresh(dir_.File("neuf.txt"));
    // The length is explicit because building the string from the literal alone would stop at the
    // embedded zero byte.
    ASSERT_TRUE(fresh.Commit(std::string("a\0b", 3)));
    EXPECT_EQ(dir_.Read("neuf.txt"), std::string("a\0b", 3));
    AtomicFile empty(path);
    ASSERT_TRUE(empty.Commit(""));
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "");
    EXPECT_EQ(Entries(dir_.Path()), (std::vector<std::string>{"neuf.txt", "tavelo.cfg"}));
}

TEST_F(AtomicFileTest, TheFileKeepsItsPermissions) {
    // 0602 reveals a mode that was merely passed through the umask: under 022 it would come out as
    // 0600. 0200 gives the owner no read permission, so the replacement must not depend on reading
    // the old file.
    for (mode_t mode : {0600u, 0640u, 0644u, 0755u, 0602u, 0200u}) {
        SCOPED_TRACE(mode);
        // The mode goes into the name in decimal, so 0600 gives "f384".
        const std::string path = dir_.File("f" + std::to_string(mode));
        dir_.Write("f" + std::to_string(mode), "avant");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        AtomicFile file(path);
        ASSERT_TRUE(file.Commit("après"));
        EXPECT_EQ(StatOf(path).mode, mode);
        // Only after the mode was checked: the 0200 file has to become readable for the test
        // itself.
        chmod(path.c_str(), 0600);
        EXPECT_EQ(dir_.Read("f" + std::to_string(mode)), "après");
    }
}

TEST_F(AtomicFileTest, ANewFileGetsTheModeThatTheUmaskLeaves) {
    for (mode_t mask : {022u, 077u, 027u}) {
        SCOPED_TRACE(mask);
        const mode_t saved = umask(mask);
        const std::string path = dir_.File("u" + std::to_string(mask));
        const bool ok = AtomicFile(path).Commit("x");
        // Restored before the ASSERT, which would leave the test early and keep the changed mask
        // for those that follow.
        umask(saved);
        ASSERT_TRUE(ok);
        // For example 0666 with mask 027 leaves 0640, and with 077 leaves 0600.
        EXPECT_EQ(StatOf(path).mode, 0666u & ~mask);
    }
}

TEST_F(AtomicFileTest, ALinkIsFollowedAndStaysALink) {
    fs::create_directories(dir_.Path() / "real" / "deep");
    dir_.Write("real/deep/tavelo.cfg", "avant");
    const fs::path target = dir_.Path() / "real" / "deep" / "tavelo.cfg";
    fs::create_symlink("real/deep/tavelo.cfg", dir_.Path() / "link.cfg");    // relative
    fs::create_symlink(dir_.Path() / "link.cfg", dir_.Path() / "link2.cfg"); // a chain
    chmod(target.c_str(), 0640);

    for (const char* name : {"link.cfg", "link2.cfg"}) {
        SCOPED_TRACE(name);
        // The content differs in each round, so the second link cannot pass on what the first one
        // wrote.
        const std::string content = std::string("par ") + name;
        AtomicFile file(dir_.File(name));
        // Compares the file itself, not the spelling of the path, so Target may return any path
        // that leads there.
        EXPECT_TRUE(fs::equivalent(file.Target(), target));
        ASSERT_TRUE(file.Commit(content));
        EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link.cfg"));
        EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link2.cfg"));
        EXPECT_EQ(dir_.Read("real/deep/tavelo.cfg"), content);
        EXPECT_EQ(StatOf(target.string()).mode, 0640u);
        // The temporary file was made beside the target, and is gone.
        EXPECT_EQ(Entries(dir_.Path() / "real" / "deep"), std::vector<std::string>{"tavelo.cfg"});
        EXPECT_EQ(Entries(dir_.Path()),
                  (std::vector<std::string>{"link.cfg", "link2.cfg", "real"}));
    }
}

// A link whose file does not exist yet: the file is made where the link
// points, and the link stays.
TEST_F(AtomicFileTest, ALinkToAMissingFileMakesThatFile) {
    fs::create_directory(dir_.Path() / "real");
    fs::create_symlink("real/tavelo.cfg", dir_.Path() / "link.cfg");
    AtomicFile file(dir_.File("link.cfg"));
    ASSERT_TRUE(file.Commit("neuf"));
    EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link.cfg"));
    EXPECT_EQ(dir_.Read("real/tavelo.cfg"), "neuf");
    EXPECT_EQ(Entries(dir_.Path() / "real"), std::vector<std::string>{"tavelo.cfg"});
}

// A file or folder without any write bit counts as read-only, even for the
// superuser; a missing folder cannot take a file.
TEST_F(AtomicFileTest, BeginIsFalseWhereTheFileCannotBeWritten) {
    fs::create_directory(dir_.Path() / "ro");
    dir_.Write("ro/dans.txt", "avant");
    dir_.Write("lecture.txt", "avant");
    chmod(dir_.File("lecture.txt").c_str(), 0444);
    chmod(dir_.File("ro").c_str(), 0555);
    fs::create_directory(dir_.Path() / "dossier");
    struct Case {
        const char* what;
        std::string path;
        std::string folder; // whose entries must not change
    };
    // The first case sits in a writable folder, where the system would allow a rename over it; the
    // refusal has to come from the mode of the file itself.
    const std::vector<Case> cases = {
        {"read-only file", dir_.File("lecture.txt"), dir_.Path().string()},
        {"file in a read-only folder", dir_.File("ro/dans.txt"), dir_.File("ro")},
        {"new file in a read-only folder", dir_.File("ro/neuf.txt"), dir_.File("ro")},
        {"missing folder", dir_.File("absent/neuf.txt"), dir_.Path().string()},
        {"a folder", dir_.File("dossier"), dir_.Path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Entries(c.folder);
        const Stat statBefore = StatOf(c.path);
        {
            AtomicFile file(c.path);
            EXPECT_FALSE(file.Begin());
            EXPECT_FALSE(file.Commit("après"));
            // Checked while the object still lives, then again after its destructor, so a
            // temporary file cannot hide behind a late cleanup.
            EXPECT_EQ(Entries(c.folder), before);
        }
        EXPECT_EQ(Entries(c.folder), before);
        EXPECT_EQ(StatOf(c.path).inode, statBefore.inode);
    }
    EXPECT_EQ(dir_.Read("lecture.txt"), "avant");
    EXPECT_EQ(dir_.Read("ro/dans.txt"), "avant");
    EXPECT_FALSE(dir_.Exists("absent"));
}

TEST_F(AtomicFileTest, AbandonAndTheDestructorLeaveNoTemporaryFile) {
    dir_.Write("tavelo.cfg", "avant");
    const std::string path = dir_.File("tavelo.cfg");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.Begin());
        ASSERT_TRUE(file.Begin()); // begun once only
        const std::vector<std::string> during = Entries(dir_.Path());
        ASSERT_EQ(during.size(), 2u); // the file and one temporary file
        file.Abandon();
        EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
        file.Abandon(); // again: nothing to do
        // Abandoned, it can still begin again and commit.
        ASSERT_TRUE(file.Commit("après"));
    }
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "après");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.Begin());
        AtomicFile newFile(dir_.File("neuf.txt"));
        ASSERT_TRUE(newFile.Begin());
        // tavelo.cfg and one temporary file for each writer; neuf.txt itself does not appear
        // before a commit.
        EXPECT_EQ(Entries(dir_.Path()).size(), 3u);
    }
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "après");
}

// The write itself fails (here past the file size limit, as on a full
// disk): the old file stays and the temporary file goes.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile) {
    dir_.Write("tavelo.cfg", "avant");
    const std::string path = dir_.File("tavelo.cfg");
    const Stat before = StatOf(path);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, it lets the write fail with an
    // error that Commit can report.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    // Only the soft limit goes down, so the process may raise it again without privileges. 4096 is
    // well below the 100000 bytes to be written.
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    bool committed;
    {
        AtomicFile file(path);
        committed = file.Commit(std::string(100000, 'x'));
    }
    // Lifted before the checks, since the limit applies to whatever file the process writes, test
    // reports included.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(committed);
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "avant");
    EXPECT_EQ(StatOf(path).inode, before.inode);
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

TEST_F(AtomicFileTest, ReadWholeFileReadsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // 200259 bytes in all: zero bytes, line ends and a length beyond a small buffer must come
    // through unchanged.
    bytes += "\r\n\n" + std::string(200000, 'z');
    dir_.Write("binaire", bytes);
    dir_.Write("vide", "");
    std::string content = "left over";
    ASSERT_TRUE(ReadWholeFile(dir_.File("binaire"), content));
    EXPECT_EQ(content, bytes);
    ASSERT_TRUE(ReadWholeFile(dir_.File("vide"), content));
    EXPECT_EQ(content, "");

    content = "untouched";
    EXPECT_FALSE(ReadWholeFile(dir_.File("absent"), content));
    EXPECT_EQ(content, "untouched");
    fs::create_directory(dir_.Path() / "dossier");
    // Linux lets a folder be opened for reading and fails only the read, so the string must still
    // be intact at that later point.
    EXPECT_FALSE(ReadWholeFile(dir_.File("dossier"), content));
    EXPECT_EQ(content, "untouched");
}

// What a writer that died leaves goes; what is not its own, or not left
// over, stays.
TEST_F(AtomicFileTest, LeftoverTemporariesGoAndNothingElse) {
    struct Cas {
        const char* nom;
        bool part;
    };
    // A leftover is a dot, a listed file name, a dot and six letters or digits. Each name that
    // stays breaks this in one way: five or seven characters at the end, a hyphen, a missing dot,
    // an unlisted name, or no ending.
    const std::vector<Cas> cas = {
        {".crash.txt.aZ09bY", true},   {".tavelo.cfg.QWERTY", true}, {".crash.txt.aZ09b", false},
        {".crash.txt.aZ09bYx", false}, {".crash.txt.aZ-9bY", false}, {"crash.txt.aZ09bY", false},
        {".autre.txt.aZ09bY", false},  {".crash.txtXaZ09bY", false}, {"crash.txt", false},
        {".crash.txt.", false},
    };
    for (const Cas& c : cas)
        dir_.Write(c.nom, "x");
    // A link of that name, to a file of its own that must stay whole, and
    // a folder of that name.
    dir_.Write("cible", "garde");
    // LIEN00 and DOSSIE both have six fitting characters, so only the kind of entry keeps the link
    // and the folder from being removed.
    fs::create_symlink(dir_.File("cible"), dir_.File(".crash.txt.LIEN00"));
    fs::create_directory(dir_.Path() / ".crash.txt.DOSSIE");
    // A writer that still runs holds its file.
    AtomicFile vivant(dir_.File("tavelo.cfg"));
    ASSERT_TRUE(vivant.Begin());
    // Taken after Begin, so the list holds the running writer's temporary file, which must survive
    // although its target is among the names given below.
    const std::vector<std::string> avant = Entries(dir_.Path());

    // The result counts the removed files: one for crash.txt and one for tavelo.cfg.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir_.Path().string(), {"crash.txt", "tavelo.cfg"}), 2);

    std::vector<std::string> attendu;
    for (const std::string& nom : avant)
        if (nom != ".crash.txt.aZ09bY" && nom != ".tavelo.cfg.QWERTY")
            attendu.push_back(nom);
    EXPECT_EQ(Entries(dir_.Path()), attendu);
    EXPECT_EQ(dir_.Read("cible"), "garde");
    // The writer's commit still lands.
    EXPECT_TRUE(vivant.Commit("neuf"));
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "neuf");

    // A missing folder counts as nothing to remove.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir_.File("absent"), {"crash.txt"}), 0);
}

} // namespace
