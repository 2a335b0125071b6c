// Replacing a file as a whole or not at all: the new content goes into a
// temporary file of the same folder, reaches the disk, and only then takes
// the file's name. A crash or a full disk leaves the old file as it was.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    // Drops a temporary file that was never committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file; false when the file or its folder cannot
    // be written (a file or folder without any write bit counts as
    // read-only, even for the superuser). Does nothing when already begun.
    bool Begin();
    // Writes the content and puts it in place; the file keeps its
    // permissions. False on failure, the old file untouched. Begins when
    // that was not done.
    bool Commit(const std::string& content);
    void Abandon();
    // The permissions that the file takes at the commit, whatever it had
    // and whatever the umask (a file that other users read).
    void SetMode(mode_t mode) { mode_ = mode; }

    const std::string& Target() const { return target_; }

private:
    std::string target_; // a symbolic link is followed to the file it names
    std::string temp_;
    int fd_ = -1;
    mode_t mode_ = static_cast<mode_t>(-1); // -1: kept, or from the umask
};

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);
// Whether anything of that name is there.
bool FileExists(const std::string& path);

// Whether a folder's entry is the name of a temporary file that AtomicFile
// makes for the file called name: ".NAME.XXXXXX".
bool IsTemporaryName(const std::string& entry, const std::string& name);
// Removes, from that folder, the temporary files of those names that a
// writer left when it died: plain files only, never through a link, never
// one that a writer still holds. Returns how many went.
int RemoveLeftoverTemporaries(const std::string& folder, const std::vector<std::string>& names);

// Whether this user can write in the folder, or make it in its nearest
// existing parent; a folder without any write bit counts as read-only,
// even for the superuser.
bool FolderWritable(const std::string& folder);
// Makes the folder and its missing parents, each with exactly these
// permissions whatever the umask; true when the folder is there.
bool MakeFolders(const std::string& path, mode_t mode);
