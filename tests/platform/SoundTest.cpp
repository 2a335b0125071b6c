#include "platform/Sound.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingPlayer : public SoundPlayer {
public:
    void Play(const std::string& name) override { played.push_back(name); }
    void Beep(unsigned type) override { beeps.push_back(type); }
    std::vector<std::string> played;
    std::vector<unsigned> beeps;
};

// The player is global: each test ends with the default one back.
class SoundTest : public ::testing::Test {
protected:
    void TearDown() override { SetSoundPlayer(nullptr); }
};

TEST_F(SoundTest, AReplacementPlayerGetsEverySoundWithItsArguments) {
    RecordingPlayer first;
    SetSoundPlayer(&first);
    PlaySound("/usr/share/sounds/alerte.wav");
    MessageBeep(MB_ICONEXCLAMATION);
    PlaySound("");
    MessageBeep(MB_OK);
    MessageBeep(MB_ICONHAND);
    EXPECT_EQ(first.played, (std::vector<std::string>{"/usr/share/sounds/alerte.wav", ""}));
    EXPECT_EQ(first.beeps, (std::vector<unsigned>{MB_ICONEXCLAMATION, MB_OK, MB_ICONHAND}));

    // Another replacement takes the place of the first.
    RecordingPlayer second;
    SetSoundPlayer(&second);
    PlaySound("bell");
    MessageBeep(MB_ICONASTERISK);
    EXPECT_EQ(second.played, std::vector<std::string>{"bell"});
    EXPECT_EQ(second.beeps, std::vector<unsigned>{MB_ICONASTERISK});
    EXPECT_EQ(first.played.size(), 2u);
    EXPECT_EQ(first.beeps.size(), 3u);
}

// nullptr puts the default back. Without a sound server (as here) it
// neither waits nor fails: each call returns.
TEST_F(SoundTest, NullptrPutsBackTheDefaultPlayerWhichNeverBlocks) {
    RecordingPlayer replaced;
    SetSoundPlayer(&replaced);
    SetSoundPlayer(nullptr);
    TempDir dir;
    PlaySound(dir.File("absent.wav"));
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_TRUE(replaced.played.empty());
    EXPECT_TRUE(replaced.beeps.empty());
}

} // namespace
