/*
 * Launches real shell scripts from a temporary folder and judges the launch by what the scripts
 * write back. A test writes a script with WriteProgram, starts it, waits for its mark file, then
 * compares the mark's lines with the expected argument zero, count and arguments, or looks in them
 * for leaked descriptors. Child processes and descriptors are read from /proc, so the tests need
 * Linux. The fixture holds the folder and puts the real opener and starter back after each test.
 */
#include "platform/Shell.h"

#include "platform/AtomicFile.h"
#include "platform/Event.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A script that writes its argument zero, its argument count, then each
// argument on a line of its own into the mark file, in one rename so a
// reader never sees half of it.
std::string MarkScript(const std::string& mark) {
    // printf reuses its format until its operands run out, so a single '%s\n' gives one line per
    // value. The mark's path stands between single quotes in the script and so must hold none
    // itself.
    return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > '" + mark + ".tmp'\nmv '" + mark +
           ".tmp' '" + mark + "'\n";
}

// A script that writes the targets of its open descriptors into the mark.
std::string DescriptorScript(const std::string& mark) {
    // $$ is the shell's own process number, so the links read are the shell's and not those of the
    // readlink it runs. The script and the .tmp file can be in the list too, which is why the
    // tests look for unwanted names instead of comparing the whole list.
    return "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + mark +
           ".tmp'\nmv '" + mark + ".tmp' '" + mark + "'\n";
}

void WriteProgram(const std::string& path, const std::string& text, fs::perms perms) {
    // The stream is a temporary, closed at the end of this statement. That matters because Linux
    // refuses to exec a file still open for writing. The permissions come afterwards, so even a
    // read-only file can be filled first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

// Read permission is needed as well as execute: the interpreter opens the script by itself.
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read;

// Waits (at most ten seconds) for a child to leave its mark.
bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The closing newline gives no extra entry: "a\n0\n" becomes {"a", "0"}. An empty argument stays
// as an empty line, but one holding a newline would be split in two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The processes whose parent is this one, zombies included.
int ChildCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid: comm may hold blanks, so read after the last ')'.
        const size_t close = stat.rfind(')');
        // A process can vanish between the listing and this read; its text is then empty and it is
        // skipped.
        if (close == std::string::npos)
            continue;
        // For "42 (a b) Z 7 ..." this leaves " Z 7 ...", so state is "Z" and ppid is 7.
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == getpid())
            ++count;
    }
    return count;
}

// Waits (at most ten seconds) until every child is gone.
bool WaitForNoChild() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A zombie counts until it has been waited for, so reaching zero shows the children were
    // reaped and not merely ended. Any other child of the test process would hold this up too.
    while (ChildCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ShellTest : public ::testing::Test {
protected:
    // Runs even when a fatal assertion has cut the test short. Replacements may capture the test's
    // locals by reference, so they must not outlive it.
    void TearDown() override {
        SetShellOpener({});
        SetProgramStarter({});
    }
    TempDir dir;
};

TEST_F(ShellTest, StartProgramGivesThePathAsArgumentZeroAndNoOther) {
    const std::string program = dir.File("greffon");
    WriteProgram(program, MarkScript(dir.File("mark")), kExecutable);
    ASSERT_TRUE(StartProgram(program));
    ASSERT_TRUE(WaitForFile(dir.File("mark")));
    EXPECT_EQ(Lines(dir.Read("mark")), (std::vector<std::string>{program, "0"}));
}

TEST_F(ShellTest, ARelativePathIsTakenFromTheCurrentFolder) {
    fs::create_directory(dir.Path() / "sous");
    WriteProgram(dir.File("greffon"), MarkScript(dir.File("mark-nu")), kExecutable);
    WriteProgram(dir.File("sous/greffon"), MarkScript(dir.File("mark-sous")), kExecutable);
    ScopedCurrentDir here(dir.Path());
    // Neither is along PATH: only the current folder can hold them.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    ASSERT_TRUE(StartProgram("greffon"));
    ASSERT_TRUE(StartProgram("sous/greffon"));
    ASSERT_TRUE(WaitForFile(dir.File("mark-nu")));
    ASSERT_TRUE(WaitForFile(dir.File("mark-sous")));
    // The script sees the path just as it was given to StartProgram, with no folder put in front.
    EXPECT_EQ(Lines(dir.Read("mark-nu")), (std::vector<std::string>{"greffon", "0"}));
    EXPECT_EQ(Lines(dir.Read("mark-sous")), (std::vector<std::string>{"sous/greffon", "0"}));
}

TEST_F(ShellTest, ANameFoundOnlyAlongPathIsNotStarted) {
    fs::create_directory(dir.Path() / "bin");
    fs::create_directory(dir.Path() / "ailleurs");
    WriteProgram(dir.File("bin/seulement-path"), MarkScript(dir.File("mark")), kExecutable);
    ScopedEnv path("PATH", dir.File("bin"));
    // The current folder must not be bin, or the name would be found there without PATH.
    ScopedCurrentDir here(dir.Path() / "ailleurs");
    EXPECT_FALSE(StartProgram("seulement-path"));
}

TEST_F(ShellTest, AProgramThatCannotBeStartedIsFalse) {
    WriteProgram(dir.File("lecture-seule"), MarkScript(dir.File("mark")), fs::perms::owner_read);
    // Executable, but neither a script nor a program file: exec itself refuses it.
    WriteProgram(dir.File("pas-un-programme"), std::string("\x01\x02garbage\n", 10), kExecutable);
    fs::create_directory(dir.Path() / "dossier");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", dir.File("absent")},
        {"not executable", dir.File("lecture-seule")},
        {"not a program", dir.File("pas-un-programme")},
        {"a folder", dir.File("dossier")},
        {"empty", ""},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(StartProgram(c.path)) << c.name;
    // A failed start must not leave a child behind either.
    EXPECT_TRUE(WaitForNoChild());
}

TEST_F(ShellTest, EveryChildIsReaped) {
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        WriteProgram(dir.File("p" + n), MarkScript(dir.File("mark" + n)), kExecutable);
        ASSERT_TRUE(StartProgram(dir.File("p" + n)));
    }
    // A mark appears while its script is still finishing, so the children may outlive this loop
    // for a moment.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitForFile(dir.File("mark" + std::to_string(i))));
    // Once the children have ended, none of them stays a zombie.
    EXPECT_TRUE(WaitForNoChild());
}

TEST_F(ShellTest, AChildInheritsNoDescriptorBeyondTheStandardOnes) {
    dir.Write("sonde", "x");
    // Opened the way a careless caller would: without close-on-exec.
    const int file = open(dir.File("sonde").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    int tube[2];
    ASSERT_EQ(pipe(tube), 0);
    struct stat st;
    ASSERT_EQ(fstat(tube[0], &st), 0);
    // Both ends of a pipe share one inode, so this single name, such as "pipe:[4711]", covers
    // tube[0] and tube[1].
    const std::string pipeName = "pipe:[" + std::to_string(st.st_ino) + "]";

    const std::string mark = dir.File("fds");
    WriteProgram(dir.File("liste"), DescriptorScript(mark), kExecutable);
    // The descriptors must be open during the start. The results are kept in variables so that the
    // descriptors are closed before an assertion can leave the test.
    const bool started = StartProgram(dir.File("liste"));
    const bool marked = started && WaitForFile(mark);
    close(file);
    close(tube[0]);
    close(tube[1]);
    ASSERT_TRUE(marked);
    const std::vector<std::string> open = Lines(dir.Read("fds"));
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(open.empty());
    for (const std::string& target : open) {
        EXPECT_NE(target, dir.File("sonde"));
        EXPECT_NE(target, pipeName);
    }
}

TEST_F(ShellTest, ShellOpenGivesTheTargetUnparsedToTheOpenerAlongPath) {
    fs::create_directory(dir.Path() / "bin");
    WriteProgram(dir.File("bin/xdg-open"), MarkScript(dir.File("mark")), kExecutable);
    // The test's bin comes first, so its xdg-open wins over an installed one; the other folders
    // let the script find mv.
    ScopedEnv path("PATH", dir.File("bin") + ":/usr/bin:/bin");
    // A shell would split or expand this text. It must arrive as one argument, hence the count "1"
    // below.
    const std::string target = "file:///tmp/mon dossier/l'aide \"v2\"; rm -rf $HOME `id` &.html";
    ASSERT_TRUE(ShellOpen(target));
    // The kernel hands a script its own path as $0: the one found along PATH.
    ASSERT_TRUE(WaitForFile(dir.File("mark")));
    EXPECT_EQ(Lines(dir.Read("mark")),
              (std::vector<std::string>{dir.File("bin/xdg-open"), "1", target}));
    EXPECT_TRUE(WaitForNoChild());
}

TEST_F(ShellTest, ShellOpenWithoutAnOpenerIsFalse) {
    fs::create_directory(dir.Path() / "vide");
    ScopedEnv path("PATH", dir.File("vide"));
    EXPECT_FALSE(ShellOpen("file:///tmp/index.html"));
}

TEST_F(ShellTest, ReplacementsTakeTheCallsUntilRemoved) {
    std::vector<std::string> opened, started;
    SetShellOpener([&](const std::string& t) {
        opened.push_back(t);
        return false;
    });
    SetProgramStarter([&](const std::string& p) {
        started.push_back(p);
        return true;
    });
    EXPECT_FALSE(ShellOpen("file:///a.html"));
    // The program does not exist, so true can only come from the replacement.
    EXPECT_TRUE(StartProgram(dir.File("absent")));
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///a.html"}));
    EXPECT_EQ(started, (std::vector<std::string>{dir.File("absent")}));

    // Removed: the real calls again, which find no opener and no program.
    SetShellOpener({});
    SetProgramStarter({});
    fs::create_directory(dir.Path() / "vide");
    ScopedEnv path("PATH", dir.File("vide"));
    EXPECT_FALSE(ShellOpen("file:///b.html"));
    EXPECT_FALSE(StartProgram(dir.File("absent")));
    // Still one entry each: the second pair of calls did not reach the removed replacements.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(ShellTest, ReplaceProcessRunsTheProgramWithTheArgumentsGiven) {
    const std::string program = dir.File("suivant");
    WriteProgram(program, MarkScript(dir.File("mark")), kExecutable);
    // A successful ReplaceProcess does not return, so it runs in a forked child to keep the test
    // runner alive.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplaceProcess(program, {"suivant", "un deux", "; trois"});
        // Reached only if the replacement failed. _exit leaves without running the exit handlers
        // copied from the test runner, and 99 tells this apart from the script's own status.
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The script's last command is the mv, so status 0 after waitpid means the mark is in place
    // and needs no polling.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A script sees its path as $0 whatever argument zero was.
    EXPECT_EQ(Lines(dir.Read("mark")),
              (std::vector<std::string>{program, "2", "un deux", "; trois"}));
}

TEST_F(ShellTest, TheProgramThatReplacesUsKeepsNoDescriptorOfThePlatform) {
    const std::string mark = dir.File("fds");
    WriteProgram(dir.File("liste"), DescriptorScript(mark), kExecutable);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An event and a settings file being written, both held open.
        TEvent event;
        AtomicFile settings(dir.File("tavelo.cfg"));
        std::string content;
        // Status 98 marks a failed setup, as distinct from 99 for a failed replacement.
        if (!event.Valid() || !settings.Begin() || !ReadWholeFile("/proc/self/status", content))
            _exit(98);
        // exec runs no destructors, so event and settings are still alive here and their cleanup
        // cannot be what closes the descriptors.
        ReplaceProcess(dir.File("liste"), {"liste"});
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> open = Lines(dir.Read("fds"));
    ASSERT_FALSE(open.empty());
    for (const std::string& target : open) {
        // Such a link reads "anon_inode:[eventfd]", hence a search inside the text. The same
        // search on the settings path also catches longer names that contain it.
        EXPECT_EQ(target.find("eventfd"), std::string::npos) << target;
        EXPECT_EQ(target.find(dir.File("tavelo.cfg")), std::string::npos) << target;
    }
}

TEST_F(ShellTest, ReplaceProcessThatFailsReturnsFalseAndTheProcessGoesOn) {
    // No fork here: both calls must fail, since a success would replace the test runner itself.
    EXPECT_FALSE(ReplaceProcess(dir.File("absent"), {"absent"}));
    EXPECT_FALSE(ReplaceProcess(dir.Path().string(), {"dossier"}));
}

} // namespace
