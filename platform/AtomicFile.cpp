#include "platform/AtomicFile.h"

#include "platform/Program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// access() lets the superuser write whatever the mode says, so Begin reads the bits themselves.
bool NoWriteBits(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

// The umask as the kernel shows it, which leaves it untouched: setting it
// to read it back would give wider rights, for that moment, to a file that
// another thread creates.
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
        // The 7 skips the line break and "Umask:"; strtoul passes the tab and reads octal.
        const size_t at = status.find("\nUmask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) : target_(path) {
    // Link by link, so that a link to a file not made yet leads to it too.
    struct stat st {};
    // Forty hops put an end to a circle of links.
    for (int hops = 0; hops < 40 && lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
         ++hops) {
        char link[PATH_MAX];
        const ssize_t n = readlink(target_.c_str(), link, sizeof link);
        // readlink adds no terminator and cuts silently, so a full buffer counts as a cut name and
        // the link is kept as it stands.
        if (n <= 0 || n == static_cast<ssize_t>(sizeof link))
            break;
        const std::string next(link, static_cast<size_t>(n));
        target_ = next[0] == '/' ? next : FolderOfPath(target_) + "/" + next;
    }
}

AtomicFile::~AtomicFile() {
    Abandon();
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        close(fd_);
        unlink(temp_.c_str());
        fd_ = -1;
    }
}

bool AtomicFile::Begin() {
    if (fd_ >= 0)
        return true;
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || NoWriteBits(st) || access(target_.c_str(), W_OK) != 0)
            return false;
    }
    const std::string folder = FolderOfPath(target_);
    struct stat fst {};
    if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) || NoWriteBits(fst))
        return false;
    const size_t slash = target_.rfind('/');
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string pattern = folder + "/." + base + ".XXXXXX";
    // The temporary file is locked while it is written: a sweep of files
    // left by a writer that died takes only those whose lock is free.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        int locked;
        do
            locked = flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        // A sweep may have taken the file between its creation and the lock.
        // Where the file system has no locks, no sweep can take it either.
        struct stat mine {};
        struct stat there {};
        if (locked != 0 || (fstat(fd, &mine) == 0 && lstat(buffer.data(), &there) == 0 &&
                            mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)) {
            fd_ = fd;
            temp_ = buffer.data();
            return true;
        }
        close(fd);
    }
    return false;
}

bool AtomicFile::Commit(const std::string& content) {
    if (!Begin())
        return false;
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Abandon();
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    struct stat st {};
    mode_t mode;
    if (mode_ != static_cast<mode_t>(-1)) {
        mode = mode_;
    } else if (stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~CurrentUmask();
    }
    if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) {
        Abandon();
        return false;
    }
    close(fd_);
    fd_ = -1;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        unlink(temp_.c_str());
        return false;
    }
    const int dir = open(FolderOfPath(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool FolderWritable(const std::string& folder) {
    std::string path = folder;
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && !NoWriteBits(st) &&
                   access(path.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT)
            return false;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1)
            return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool MakeFolders(const std::string& path, mode_t mode) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), mode) == 0) {
            if (chmod(part.c_str(), mode) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    // Close-on-exec, as every descriptor of the program: a child started
    // meanwhile by another thread keeps nothing open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A folder opens, but it is no file.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    // Filled apart, so that a failed read leaves content unchanged. Reading runs to the end
    // instead of trusting st_size, which is 0 for files of /proc.
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    content = std::move(buffer);
    return true;
}

bool IsTemporaryName(const std::string& entry, const std::string& name) {
    // ".NAME.XXXXXX", the six characters that mkostemp puts in place.
    const size_t length = name.size() + 8;
    if (entry.size() != length || entry[0] != '.' || entry.compare(1, name.size(), name) != 0 ||
        entry[name.size() + 1] != '.')
        return false;
    for (size_t i = name.size() + 2; i < length; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int RemoveLeftoverTemporaries(const std::string& folder, const std::vector<std::string>& names) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    DIR* d = fdopendir(dir);
    if (d == nullptr) {
        close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return IsTemporaryName(entry, n); }))
            continue;
        // Never through a link, never anything but a plain file.
        const int fd =
            openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat there {};
        // A writer that still runs holds its lock: its file is not left over.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dir, entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_ino == held.st_ino && there.st_dev == held.st_dev &&
            unlinkat(dir, entry.c_str(), 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}
