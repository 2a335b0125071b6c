#include "platform/AtomicFile.h"

#include "platform/Program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

bool NoWriteBits(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

// The umask as the kernel shows it, which leaves it untouched: setting it
// to read it back would give wider rights, for that moment, to a file that
// another thread creates.
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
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
    for (int hops = 0; hops < 40 && lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
         ++hops) {
        char link[PATH_MAX];
        const ssize_t n = readlink(target_.c_str(), link, sizeof link);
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
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = fd;
    temp_ = buffer.data();
    return true;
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
