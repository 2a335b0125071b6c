// Reader and writer of the profile ("ini") format.
//
// The file is read once when the object is made. Writes change the copy in
// memory and are committed atomically (temporary file in the same folder,
// fsync, rename) at UpdateFile and when the object is released, so a crash
// or a full disk never leaves a half-written file. A save keeps the other
// sections, keys, their order and unknown lines as they were.
//
// Properties the program relies on:
//  - [name] opens a section, key=value holds a value;
//  - section and key names match without regard to letter case;
//  - a missing key, section or file reads as the caller's default;
//  - a write replaces a key where it stands or adds it at the end of its
//    section; a new section goes at the end of the file;
//  - ReadSections lists the sections in file order, as far as the names
//    with their terminating zero byte fit in 16 384 bytes;
//  - EraseSection removes a section with its keys;
//  - UpdateFile makes sure the writes have reached the disk;
//  - a text value reads back up to 2047 characters.
#pragma once

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Strings.h"

#include <memory>
#include <string>

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    static constexpr int SectionListBytes = 16384;
    static constexpr int MaxValueChars = 2047;

    explicit TIniFile(const std::string& fileName);
    // Commits what is not committed yet; an error is lost here, so callers
    // that must know run UpdateFile first.
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const;

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    // Floats and dates are written in the locale's form and read in the
    // form of any locale (a comma or a point; "/", "." or "-"), so that a
    // file saved under one locale loads under another; a value that still
    // does not read gives def.
    double ReadFloat(const std::string& section, const std::string& ident, double def) const;
    TDateTime ReadDate(const std::string& section, const std::string& ident, TDateTime def) const;

    // The first write of a file or folder that cannot be written raises
    // EIniFileException "Impossible d'écrire dans %s" and changes nothing.
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    void WriteFloat(const std::string& section, const std::string& ident, double value);
    void WriteDate(const std::string& section, const std::string& ident, TDateTime value);

    void ReadSections(TStrings* strings) const;
    // The key names of one section, in file order.
    void ReadSection(const std::string& section, TStrings* strings) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);

    // Commits the writes; raises EIniFileException when they cannot reach
    // the disk, leaving the file as it was.
    void UpdateFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
