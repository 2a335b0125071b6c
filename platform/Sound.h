// Sounds, in place of PlaySoundA and MessageBeep, over libcanberra. A
// sound never makes the caller wait.
#pragma once

#include <string>

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // The name is tried as a file, then as an event of the user's sound
    // theme; the theme's "bell" plays when neither exists.
    virtual void Play(const std::string& name) = 0;
    // MB_ICONEXCLAMATION plays "dialog-warning".
    virtual void Beep(unsigned type) = 0;
};

// Installs a replacement (tests); nullptr restores libcanberra's.
void SetSoundPlayer(SoundPlayer* player);

void PlaySound(const std::string& name);
void MessageBeep(unsigned type);
