// The older binary settings file "Tavelo.ini", read (never written) when
// there is no "./tavelo.cfg": general settings, accounts, entries, holidays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The older file, open for binary reading. Every read says whether the
// data was there; nothing is ever taken from beyond the end of the file.
class TFichierAncien {
public:
    explicit TFichierAncien(FILE* fichier) : fichier_(fichier) {}

    bool LireEntier(int32_t& valeur); // 4 bytes, little-endian
    bool LireReel(double& valeur);    // 8 bytes, IEEE 754, little-endian
    bool LireOctet(bool& valeur);     // 1 byte, true when not 0
    // Up to and including a line feed, at most 511 bytes, the last byte
    // dropped; the text is Windows-1252 and comes back as UTF-8, cut at a
    // zero byte. False when not one byte could be read.
    bool LireLigne(std::string& ligne);

private:
    bool Lire(void* octets, size_t taille);
    FILE* fichier_;
};

// Reads bytes up to and including a line feed, at most 511 of them, and
// drops the last byte read (the line feed of a line of normal length).
// False when not one byte could be read.
bool LireLigneBrute(FILE* fichier, std::string& ligne);

extern const char* const FichierAncien; // "Tavelo.ini"

// Finds the older file in the current folder or else in the program's
// folder (which then becomes the current folder for the rest of the run)
// and imports it. False when it was not found.
bool ImporterAncien();

// Imports an open older file into the model.
void LireAncien(TFichierAncien& fichier);
