// A file replaced whole: the new content goes into a temporary file made
// exclusively beside the destination, never through a symbolic link, and
// takes the destination's name only once complete. Until then the old file
// stays as it was (a running program keeps its mapped file), and a failure
// leaves no temporary file behind.
#pragma once

#include <string>
#include <sys/types.h>

class TRemplacement {
public:
    explicit TRemplacement(std::string destination) : destination_(std::move(destination)) {}
    ~TRemplacement();
    TRemplacement(const TRemplacement&) = delete;
    TRemplacement& operator=(const TRemplacement&) = delete;

    // Makes the temporary file with these permission bits (the umask
    // applies); false when it cannot be made, or the destination is there
    // as something other than a file or a link.
    bool Commencer(mode_t mode);
    // Writes the whole buffer; false when anything falls short.
    bool Ecrire(const char* octets, size_t taille);
    // Flushes to the disk and renames over the destination.
    bool Terminer();

private:
    std::string destination_;
    std::string temporaire_;
    int fd_ = -1;
};

// The permission bits of a new file made from one with these: read, write
// and execute bits under the umask; set-id and sticky bits dropped.
mode_t ModeCopie(mode_t source);
