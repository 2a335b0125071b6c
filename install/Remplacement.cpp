/*
 * Puts new content in place of a file by way of a temporary neighbour. Commencer creates it,
 * Ecrire appends to it as often as needed and Terminer renames it, in that order. The descriptor
 * and the temporary name carry the state between calls; whatever they still hold at the end, the
 * destructor closes and unlinks.
 */
#include "install/Remplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

TRemplacement::~TRemplacement() {
    if (fd_ >= 0)
        close(fd_);
    if (!temporaire_.empty())
        unlink(temporaire_.c_str());
}

bool TRemplacement::Commencer(mode_t mode) {
    struct stat st {};
    // A folder or a device in the way is never replaced.
    if (lstat(destination_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;
    std::vector<char> modele(destination_.begin(), destination_.end());
    const std::string suffixe = ".tmp-XXXXXX";
    modele.insert(modele.end(), suffixe.begin(), suffixe.end());
    modele.push_back('\0');
    // mkostemp: O_CREAT | O_EXCL, so no link of another user is followed.
    const int fd = mkostemp(modele.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = fd;
    temporaire_ = modele.data();
    // fchmod takes the mode as given, without the umask, which is why CreateShortcut passes it
    // through ModeCopie first.
    if (fchmod(fd_, mode) != 0)
        return false;
    return true;
}

bool TRemplacement::Ecrire(const char* octets, size_t taille) {
    if (fd_ < 0)
        return false;
    while (taille > 0) {
        const ssize_t n = write(fd_, octets, taille);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        octets += n;
        taille -= static_cast<size_t>(n);
    }
    return true;
}

bool TRemplacement::Terminer() {
    if (fd_ < 0)
        return false;
    const bool ecrit = fsync(fd_) == 0;
    const bool ferme = close(fd_) == 0;
    fd_ = -1;
    if (!ecrit || !ferme || rename(temporaire_.c_str(), destination_.c_str()) != 0)
        return false;
    // An empty name tells the destructor that nothing is left to unlink.
    temporaire_.clear();
    return true;
}

mode_t ModeCopie(mode_t source) {
    // The umask can be read only by setting it, hence the second call that puts it back. Under
    // 027, 0755 gives 0750.
    const mode_t masque = umask(0);
    umask(masque);
    return source & 0777 & ~masque;
}
