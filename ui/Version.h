// The version texts of a program file, as the about box and the installer
// window show them.
#pragma once

#include <string>

class TVersion {
public:
    // Reads the version information of the running program.
    TVersion();
    ~TVersion();
    TVersion(const TVersion&) = delete;
    TVersion& operator=(const TVersion&) = delete;

    // Fills the object from the file at path; nothing is reported.
    void Load(const std::string& path);

    char* Donnees = nullptr; // the whole version block, owned; null when none
    char* NomBase = nullptr; // the file name without folder, up to its first ".", owned
    // The texts point into Donnees, into NomBase (ProductName) or to one
    // shared empty text; they stay valid as long as the object lives.
    const char* ProductVersion;
    const char* FileVersion;
    const char* ProductName;
    const char* FileDescription;
    const char* CompanyName;
    const char* LegalCopyright;
    const char* LegalTrademarks;
};
