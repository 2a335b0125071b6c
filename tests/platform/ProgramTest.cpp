/*
 * Checks which folder UserDataFolder picks from XDG_DATA_HOME and HOME, and that its argument
 * decides whether the folder is made. Environment changes are scoped, and the folders lie in a
 * temporary one.
 */
#include "platform/Program.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

TEST(UserDataFolder, FollowsXdgDataHomeElseTheHomeFolder) {
    TempDir dir;
    const std::string xdg = dir.File("xdg");
    const std::string xdgSlash = xdg + "/";
    const std::string home = dir.File("home");
    const struct {
        const char* nom;
        const char* xdg;
        std::string attendu;
    } cas[] = {
        {"XDG_DATA_HOME", xdg.c_str(), xdg + "/tavelo"},
        {"with a final slash", xdgSlash.c_str(), xdg + "/tavelo"},
        {"relative XDG_DATA_HOME is ignored", "relatif/xdg", home + "/.local/share/tavelo"},
        {"empty XDG_DATA_HOME", "", home + "/.local/share/tavelo"},
        {"no XDG_DATA_HOME", nullptr, home + "/.local/share/tavelo"},
    };
    ScopedEnv h("HOME", home);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // nullopt stands for a variable that is not set, which differs from an empty one.
        ScopedEnv x("XDG_DATA_HOME",
                    c.xdg != nullptr ? std::optional<std::string>(c.xdg) : std::nullopt);
        EXPECT_EQ(UserDataFolder(false), c.attendu);
        // Has to run before the call with true, which makes the folder.
        EXPECT_FALSE(fs::exists(c.attendu));
        EXPECT_EQ(UserDataFolder(true), c.attendu);
        EXPECT_TRUE(fs::is_directory(c.attendu));
        // Again: the folder is there, nothing changes.
        EXPECT_EQ(UserDataFolder(true), c.attendu);
        // Several rows expect the same folder, so it is removed for the next row to start without
        // it.
        fs::remove_all(dir.Path() / "xdg");
        fs::remove_all(dir.Path() / "home");
    }
}

TEST(UserDataFolder, FolderThatCannotBeMadeIsEmpty) {
    TempDir dir;
    // A plain file in the middle of the path, so no folder can be made below it.
    dir.Write("fichier", "");
    ScopedEnv x("XDG_DATA_HOME", dir.File("fichier/xdg"));
    EXPECT_EQ(UserDataFolder(true), "");
    EXPECT_EQ(UserDataFolder(false), dir.File("fichier/xdg") + "/tavelo");
}
