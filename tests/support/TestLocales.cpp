/*
 * Puts a real system locale in force for a scope and checks text for valid UTF-8. The constructor
 * saves the environment and settings, has the locale compiled if its folder is not there yet,
 * points LOCPATH and LC_ALL at it, proves that it loads and only then reads it into the program's
 * settings. Compiled folders are shared between processes through a file lock and stay for later
 * runs. Environment and settings belong to the whole process, so scopes must nest.
 */
#include "tests/support/TestLocales.h"

#include "platform/DateTime.h"

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sources that localedef reads, where Debian's "locales" puts them.
const char* const SourceFolder = "/usr/share/i18n";

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// An unset variable is removed again, not set to an empty string, because the two can mean
// different things to the reader of the environment.
void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Looks for an executable localedef in each PATH folder, as posix_spawnp will, so that a missing
// tool is told apart from a failed compilation. Empty PATH entries are skipped.
bool LocaledefFound() {
    const std::optional<std::string> path = Env("PATH");
    std::istringstream folders(path.value_or("/usr/bin:/bin"));
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((fs::path(folder) / "localedef").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs localedef into the folder; its messages go to a log beside it.
bool Compile(const std::string& name, const fs::path& target, const fs::path& log,
             std::string& why) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: standard output is opened on the log first, then standard error is
    // duplicated from it, so both land in the same file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // argv takes non-const pointers, so these copies supply the buffers and must live until the
    // spawn call returns.
    std::string input = name, out = target.string();
    char* argv[] = {const_cast<char*>("localedef"),
                    const_cast<char*>("-c"),
                    const_cast<char*>("-i"),
                    input.data(),
                    const_cast<char*>("-f"),
                    const_cast<char*>("UTF-8"),
                    out.data(),
                    nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid runs only if the spawn succeeded, since pid names no child otherwise. The exit
    // status is collected but does not decide the result.
    if (rc != 0 || waitpid(pid, &status, 0) != pid) {
        why = "localedef could not be run";
        return false;
    }
    // Warnings give status 1 with the locale written (-c); only the files count.
    if (!fs::exists(target / "LC_TIME") || !fs::exists(target / "LC_NUMERIC")) {
        std::ifstream in(log);
        std::ostringstream text;
        text << in.rdbuf();
        why = "localedef -i " + name + " failed: " + text.str();
        return false;
    }
    return true;
}

// The folder holding NAME.UTF-8, compiled under a lock so that the test
// processes that ctest runs side by side compile each locale once.
bool Compiled(const std::string& name, std::string& why) {
    const fs::path root = TAVELO_TEST_LOCALES;
    std::error_code ec;
    fs::create_directories(root, ec);
    const int lock = open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // LOCK_EX blocks while another process compiles. The existence check below must come after it,
    // so that a process that waited finds the finished folder and does not compile again.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        why = "cannot lock " + root.string();
        if (lock >= 0)
            close(lock);
        return false;
    }
    const fs::path target = root / (name + ".UTF-8");
    bool ok = fs::exists(target / "LC_TIME");
    if (!ok) {
        // A folder only appears whole: an interrupted run leaves a partial one.
        const fs::path partial = root / (name + ".partial");
        fs::remove_all(partial, ec);
        ok = Compile(name, partial, root / (name + ".log"), why);
        if (ok) {
            // Renaming within the same root makes the finished locale appear in one step, which is
            // why finding LC_TIME alone is enough to accept a folder.
            fs::rename(partial, target, ec);
            ok = !ec;
            if (!ok)
                why = "cannot rename " + partial.string() + ": " + ec.message();
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    return ok;
}

} // namespace

// glibc's newlocale keeps its copy of LOCPATH (setlocale frees its own);
// the compiled locales need LOCPATH, and that copy is none of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_create_sep\nleak:__argz_add_sep\n";
}

// Everything is saved before the first change. The early returns below still leave a constructed
// object, so the destructor restores the saved values on every path.
ScopedUserLocale::ScopedUserLocale(const std::string& name)
    : locPath_(Env("LOCPATH")), lcAll_(Env("LC_ALL")), savedLocale_(Locale()),
      savedFormat_(ShortDateFormat) {
    if (name != "C" && name != "POSIX") {
        if (!LocaledefFound()) {
            why_ = "localedef is missing";
            return;
        }
        if (!fs::exists(fs::path(SourceFolder) / "locales" / name)) {
            why_ = "the sources of " + name + " are missing under " + SourceFolder;
            return;
        }
        std::string failure;
        // Missing tools or sources only fill why_, letting the test skip; from here on a problem
        // is also recorded as a test failure.
        if (!Compiled(name, failure)) {
            ADD_FAILURE() << failure;
            why_ = failure;
            return;
        }
        setenv("LOCPATH", TAVELO_TEST_LOCALES, 1);
        setenv("LC_ALL", (name + ".UTF-8").c_str(), 1);
    } else {
        setenv("LC_ALL", name.c_str(), 1);
    }
    // The locale must be the one read, not the C fallback of a failed load.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    // An empty name makes newlocale take the locale from the environment just set, and it returns
    // null if a category cannot be loaded. The object is only a probe and is freed at once.
    if (loc == static_cast<locale_t>(nullptr)) {
        ADD_FAILURE() << name << " does not load";
        why_ = name + " does not load";
        return;
    }
    freelocale(loc);
    SetLocale(ReadUserLocale());
    ShortDateFormat = "dd/mm/yyyy";
    available_ = true;
}

ScopedUserLocale::~ScopedUserLocale() {
    Restore("LOCPATH", locPath_);
    Restore("LC_ALL", lcAll_);
    SetLocale(savedLocale_);
    ShortDateFormat = savedFormat_;
}

const std::vector<std::string>& TestLocaleNames() {
    static const std::vector<std::string> names = {"C",     "de_DE", "fr_FR", "en_US", "nb_NO",
                                                   "ja_JP", "zh_CN", "zh_TW", "ko_KR"};
    return names;
}

// Walks the text one character at a time, the lead byte giving the number of continuation bytes.
// For C3 A9, C3 asks for one, A9 masked with C0 gives 80, and i moves on by 2. An empty text
// passes.
bool IsUtf8(const std::string& text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t follow;
        if (c < 0x80)
            follow = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        // i is below n, so n - 1 - i cannot wrap and is the number of bytes left after the lead. A
        // text ending in C3 has 0 left but needs 1, and is refused before the loop could read past
        // the end.
        if (follow > n - 1 - i)
            return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}
