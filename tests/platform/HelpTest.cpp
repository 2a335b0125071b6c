/*
 * Checks how a help context number becomes the address of a page and what the caller learns when
 * that page cannot be shown. HelpTest points the program path at a temporary folder with stub
 * pages and replaces the shell opener with a recorder, so whole addresses can be compared and
 * nothing is launched. HelpPagesTest reads the real pages under TAVELO_HELP_SOURCE and follows
 * their links, so the contexts in the code and the anchors in the HTML cannot drift apart
 * unnoticed. The opener and the program path are shared by the whole process, hence the setting
 * before and the clearing after each HelpTest case.
 */
#include "platform/Help.h"

#include "platform/Program.h"
#include "platform/Shell.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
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
        // The lambda holds the fixture's address, so it must be gone before the fixture is;
        // TearDown sees to that. It reads opens at each call, which lets a test make the opener
        // fail after SetUp.
        SetShellOpener([this](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
    }
    void TearDown() override {
        SetShellOpener({});
        SetProgramFile("");
    }
    // A test may call this again to move the program; bin follows. The program file itself is not
    // created, since only its folder matters here.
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

TEST_F(HelpTest, InstalledPagesLieBesideTheProgramItself) {
    const fs::path installe = dir.Path() / "opt";
    fs::create_directories(installe);
    SetProgramFile((installe / "tavelo").string());
    // Without the contents page there, the usual folder is named.
    EXPECT_EQ(HelpFolder(), (installe / "aide").string());
    dir.Write("opt/index.html", "<html></html>");
    EXPECT_EQ(HelpFolder(), installe.string());
    // The aide folder wins as soon as it exists, even empty and with index.html still beside the
    // program.
    fs::create_directories(installe / "aide");
    EXPECT_EQ(HelpFolder(), (installe / "aide").string());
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
        // The recorder accumulates, so it is emptied for each context; comparing the whole list
        // then proves that exactly one address was opened.
        opened.clear();
        // A preset text shows that a successful call leaves the report alone.
        std::string missing = "unchanged";
        EXPECT_TRUE(OpenHelp(c.context, &missing)) << c.context;
        EXPECT_EQ(missing, "unchanged");
        EXPECT_EQ(opened,
                  (std::vector<std::string>{FileAddress((bin / "aide").string()) + "/" + c.page}))
            << c.context;
    }
}

TEST_F(HelpTest, TheAddressEncodesThePathButNotTheAnchor) {
    Install("mes programmes/é#1%");
    ASSERT_TRUE(OpenHelp(29, nullptr));
    // Wherever the test's folder lies.
    EXPECT_EQ(opened, (std::vector<std::string>{FileAddress(dir.Path().string()) +
                                                "/mes%20programmes/%C3%A9%231%25/aide/"
                                                "principale.html#contexte-29"}));
    EXPECT_EQ(FileAddress("/tmp/a b/c"), "file:///tmp/a%20b/c");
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
                          FileAddress((bin / "aide").string()) + "/velmor.html",
                          FileAddress((bin / "aide").string()) + "/index.html#sommaire"}));
}

TEST_F(HelpTest, AnOpenerThatFailsIsFalseWithNothingMissing) {
    opens = false;
    std::string missing;
    EXPECT_FALSE(OpenHelp(0, &missing));
    // False with an empty report is how a caller tells an opener that failed from a page that is
    // not there.
    EXPECT_EQ(missing, "");
    EXPECT_EQ(opened.size(), 1u);
}

// The pages as written: every link of a page reaches a page and an anchor
// that exist, no link leaves the help, and every context has its anchor.
class HelpPagesTest : public ::testing::Test {
protected:
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::set<std::string> Ids(const std::string& page) {
        std::set<std::string> ids;
        // The regex iterator refers to the text it searches, so the page is held in a variable
        // that outlives the loop.
        const std::string html = Read(fs::path(TAVELO_HELP_SOURCE) / page);
        const std::regex id("id=\"([^\"]+)\"");
        for (std::sregex_iterator i(html.begin(), html.end(), id), end; i != end; ++i)
            ids.insert((*i)[1]);
        return ids;
    }
    // Whether "page#anchor" (or "page") names a page and anchor that exist.
    static bool Exists(const std::string& target) {
        // For "index.html#sommaire" hash is 10, giving the page "index.html" and the anchor
        // "sommaire". Without a # it is npos, and substr then returns the whole target.
        const size_t hash = target.find('#');
        const std::string page = target.substr(0, hash);
        if (!fs::is_regular_file(fs::path(TAVELO_HELP_SOURCE) / page))
            return false;
        return hash == std::string::npos || Ids(page).count(target.substr(hash + 1)) == 1;
    }
};

TEST_F(HelpPagesTest, EveryContextHasItsPageAndAnchor) {
    for (int context : {0, 29, 17, 50, 19, 20, 47})
        EXPECT_TRUE(Exists(HelpPage(context))) << context << " " << HelpPage(context);
    // The about box's pages.
    EXPECT_TRUE(Exists("velmor.html"));
    EXPECT_TRUE(Exists("index.html"));
}

TEST_F(HelpPagesTest, EveryLinkStaysInTheHelpAndReachesItsTarget) {
    int pages = 0;
    const std::regex link("(?:href|src)=\"([^\"]*)\"");
    for (const auto& entry : fs::directory_iterator(TAVELO_HELP_SOURCE)) {
        if (entry.path().extension() != ".html")
            continue;
        ++pages;
        const std::string name = entry.path().filename();
        const std::string html = Read(entry.path());
        // This covers the whole text of the page, not only its links.
        EXPECT_EQ(html.find("://"), std::string::npos) << name;
        for (std::sregex_iterator i(html.begin(), html.end(), link), end; i != end; ++i) {
            const std::string target = (*i)[1];
            ASSERT_FALSE(target.empty()) << name;
            // A link such as "#sommaire" points into its own page, so the page's name is put in
            // front before the lookup.
            EXPECT_TRUE(Exists(target[0] == '#' ? name + target : target))
                << name << " -> " << target;
        }
    }
    // Without a minimum, a folder with no pages would pass with nothing checked.
    EXPECT_GE(pages, 5);
}

} // namespace
