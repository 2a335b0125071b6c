#include "platform/Help.h"

#include "platform/Program.h"
#include "platform/Shell.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A program in a folder of its own with the help pages beside it; the
// opener only records the addresses.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Install("programme");
        SetShellOpener([this](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
    }
    void TearDown() override {
        SetShellOpener({});
        SetProgramFile("");
    }
    void Install(const std::string& folder) {
        bin = dir.Path() / folder;
        fs::create_directories(bin / "aide");
        for (const char* page : {"index.html", "principale.html", "configuration.html"})
            dir.Write(folder + "/aide/" + page, "<html></html>");
        SetProgramFile((bin / "tavelo").string());
    }
    TempDir dir;
    fs::path bin;
    std::vector<std::string> opened;
    bool opens = true;
};

TEST_F(HelpTest, TheFolderIsBesideTheProgram) {
    EXPECT_EQ(HelpFolder(), (bin / "aide").string());
}

TEST_F(HelpTest, EachContextOpensItsPageAtItsAnchor) {
    const struct {
        int context;
        std::string page;
    } cases[] = {
        {0, "index.html"},
        {29, "principale.html#contexte-29"},
        {17, "configuration.html#contexte-17"},
        {50, "configuration.html#contexte-50"},
        {19, "configuration.html#contexte-19"},
        {20, "configuration.html#contexte-20"},
        {47, "configuration.html#contexte-47"},
        // Unknown contexts: the contents.
        {1, "index.html"},
        {-1, "index.html"},
        {30, "index.html"},
        {100000, "index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpPage(c.context), c.page) << c.context;
        opened.clear();
        std::string missing = "unchanged";
        EXPECT_TRUE(OpenHelp(c.context, &missing)) << c.context;
        EXPECT_EQ(missing, "unchanged");
        EXPECT_EQ(opened,
                  (std::vector<std::string>{"file://" + (bin / "aide").string() + "/" + c.page}))
            << c.context;
    }
}

TEST_F(HelpTest, TheAddressEncodesThePathButNotTheAnchor) {
    Install("mes programmes/é#1%");
    ASSERT_TRUE(OpenHelp(29, nullptr));
    EXPECT_EQ(opened, (std::vector<std::string>{"file://" + dir.Path().string() +
                                                "/mes%20programmes/%C3%A9%231%25/aide/"
                                                "principale.html#contexte-29"}));
}

TEST_F(HelpTest, AMissingPageIsNamedAndNotOpened) {
    fs::remove(bin / "aide" / "configuration.html");
    std::string missing;
    EXPECT_FALSE(OpenHelp(47, &missing));
    EXPECT_EQ(missing, (bin / "aide" / "configuration.html").string());
    EXPECT_FALSE(OpenHelpPage("velmor.html", &missing));
    EXPECT_EQ(missing, (bin / "aide" / "velmor.html").string());
    // A folder of that name is no page either; no place to report is fine.
    fs::create_directory(bin / "aide" / "plugin.html");
    EXPECT_FALSE(OpenHelpPage("plugin.html#choix", nullptr));
    EXPECT_TRUE(opened.empty());
}

TEST_F(HelpTest, AnyPageOfTheFolderOpensWithItsAnchor) {
    dir.Write("programme/aide/velmor.html", "<html></html>");
    EXPECT_TRUE(OpenHelpPage("velmor.html", nullptr));
    EXPECT_TRUE(OpenHelpPage("index.html#sommaire", nullptr));
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "file://" + (bin / "aide").string() + "/velmor.html",
                          "file://" + (bin / "aide").string() + "/index.html#sommaire"}));
}

TEST_F(HelpTest, AnOpenerThatFailsIsFalseWithNothingMissing) {
    opens = false;
    std::string missing;
    EXPECT_FALSE(OpenHelp(0, &missing));
    EXPECT_EQ(missing, "");
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
