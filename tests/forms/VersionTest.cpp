/*
 * Loads TVersion from copies of small fixture programs and checks the texts, the base name and the
 * data block it ends up with. Copy places a fixture in the test's own folder under a chosen name,
 * since the name decides NomBase and can also stand in for the product name. TextsOf turns the
 * object's pointers into strings, so whole results are compared by content. Where the address
 * matters, because one text must be shared with another or lie within the block, the tests compare
 * the pointers themselves.
 */
#include "ui/Version.h"

#include "platform/Program.h"
#include "platform/VersionInfo.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The seven texts of a TVersion, in their order.
struct Texts {
    // Holds copies and not pointers, so a value taken from a TVersion stays valid after the next
    // Load.
    std::string productVersion, fileVersion, productName, fileDescription, companyName,
        legalCopyright, legalTrademarks;
    bool operator==(const Texts&) const = default;
};

// A std::string is built from each pointer, so none may be null: a text that is not known has to
// be an empty string.
Texts TextsOf(const TVersion& v) {
    return {v.ProductVersion, v.FileVersion,    v.ProductName,    v.FileDescription,
            v.CompanyName,    v.LegalCopyright, v.LegalTrademarks};
}

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as Texts. Without it a failed comparison would show raw bytes.
void PrintTo(const Texts& t, std::ostream* os) {
    *os << "{" << t.productVersion << "|" << t.fileVersion << "|" << t.productName << "|"
        << t.fileDescription << "|" << t.companyName << "|" << t.legalCopyright << "|"
        << t.legalTrademarks << "}";
}

// Fixture program files copied under the names a test needs.
class VersionTest : public ::testing::Test {
protected:
    // The name may contain folders, which are created first. An existing copy is overwritten, so a
    // test can use a name twice.
    std::string Copy(const char* fixture, const std::string& name) {
        const fs::path path = dir.Path() / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(fixture, path, fs::copy_options::overwrite_existing);
        return path.string();
    }
    // The program file is set for the whole process, so it is cleared here to keep one test's
    // choice from reaching the next.
    void TearDown() override { SetProgramFile(""); }
    TempDir dir;
};

// The end is excluded: a pointer equal to block + size is already outside.
bool Inside(const char* text, const char* block, size_t size) {
    return text >= block && text < block + size;
}

TEST_F(VersionTest, TheProgramValuesAreReadIntoTheBlock) {
    const std::string path = Copy(VERSION_FIXTURE_PRODUCT, "tavelo");
    TVersion v;
    v.Load(path);
    EXPECT_EQ(TextsOf(v), (Texts{"1.0.0.0", "1.1.2.1", "TAVELO", "Compteur de connexion INTERNET",
                                 "VELMOR", "Copyright \u00a9 2026 Velmor", ""}));
    EXPECT_STREQ(v.NomBase, "tavelo");
    ASSERT_NE(v.Donnees, nullptr);
    const size_t size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    // All seven texts, the empty trademark included, must point into Donnees. They are therefore
    // valid no longer than the block is.
    for (const char* text : {v.ProductVersion, v.FileVersion, v.ProductName, v.FileDescription,
                             v.CompanyName, v.LegalCopyright, v.LegalTrademarks})
        EXPECT_TRUE(Inside(text, v.Donnees, size));
}

TEST_F(VersionTest, TheDefaultObjectReadsTheRunningProgram) {
    // The program file has to be set before v is built, because the constructor does the loading:
    // Load is not called here.
    SetProgramFile(Copy(VERSION_FIXTURE_PRODUCT, "opt/tavelo"));
    TVersion v;
    EXPECT_STREQ(v.ProductName, "TAVELO");
    EXPECT_STREQ(v.FileVersion, "1.1.2.1");
    EXPECT_STREQ(v.NomBase, "tavelo");
}

// The last slash is found before the first dot, so the dot in "dossier.d" does not cut the name:
// "dossier.d/sous/prog.1.2" gives "prog". A name that starts with its dot gives an empty base, and
// the product name is then empty as well.
TEST_F(VersionTest, TheBaseNameIsTheFileNameUpToItsFirstDot) {
    const struct {
        std::string name;
        std::string base;
    } cases[] = {
        {"tavelo", "tavelo"},
        {"tavelo.exe", "tavelo"},
        {"a.b.exe", "a"},
        {"dossier.d/sous/tavelo", "tavelo"},
        {"dossier.d/sous/prog.1.2", "prog"},
        // Only "/" separates folders: a "\" is part of the name.
        {"C:\\Program Files\\tavelo.exe", "C:\\Program Files\\tavelo"},
        {"sous/a\\b.c", "a\\b"},
        {".cache", ""},
    };
    for (const auto& c : cases) {
        const std::string path = Copy(VERSION_FIXTURE_NONE, c.name);
        TVersion v;
        v.Load(path);
        EXPECT_STREQ(v.NomBase, c.base.c_str()) << c.name;
        // Without version information the name stands for the product.
        EXPECT_STREQ(v.ProductName, c.base.c_str()) << c.name;
        // This compares addresses, not characters: the product name is the very text of NomBase,
        // not a copy of it.
        EXPECT_EQ(v.ProductName, v.NomBase) << c.name;
    }
    // A relative path without any folder.
    ScopedCurrentDir here(dir.Path());
    // The loop above has already copied a fixture as "a.b.exe", so the relative path names a real
    // file.
    TVersion v;
    v.Load("a.b.exe");
    EXPECT_STREQ(v.NomBase, "a");
}

TEST_F(VersionTest, AMissingFileVersionIsTheProductVersion) {
    TVersion v;
    v.Load(Copy(VERSION_FIXTURE_SANS_FILEVERSION, "sans.bin"));
    EXPECT_EQ(TextsOf(v), (Texts{"2.0.0.0", "2.0.0.0", "Sans", "", "VELMOR", "", ""}));
    // The two fields share one address, so the fallback reuses the product version's text.
    EXPECT_EQ(v.FileVersion, v.ProductVersion);
}

// An empty value in the block is treated like an absent one: the name "vide" is used although the
// other texts of the block are kept.
TEST_F(VersionTest, AnEmptyProductNameIsTheBaseName) {
    TVersion v;
    v.Load(Copy(VERSION_FIXTURE_PRODUCTNAME_VIDE, "vide.bin"));
    EXPECT_EQ(TextsOf(v), (Texts{"4.0.0.0", "4.1.0.0", "vide", "Vide", "", "", ""}));
    EXPECT_EQ(v.ProductName, v.NomBase);
}

// A block in another language is still loaded, so Donnees is set while the texts stay empty. A
// missing file and a folder are no errors either: they leave Donnees null. The path ending in a
// slash has no file name.
TEST_F(VersionTest, WithoutFrenchInformationOnlyTheNameIsKnown) {
    const struct {
        const char* name;
        std::string path;
        bool hasBlock;
    } cases[] = {
        {"no block", Copy(VERSION_FIXTURE_NONE, "nu.bin"), false},
        {"another language", Copy(VERSION_FIXTURE_ENGLISH, "anglais.bin"), true},
        {"missing file", (dir.Path() / "absent.bin").string(), false},
        {"a folder", dir.Path().string() + "/", false},
    };
    for (const auto& c : cases) {
        TVersion v;
        v.Load(c.path);
        const std::string base = v.NomBase;
        EXPECT_EQ(TextsOf(v), (Texts{"", "", base, "", "", "", ""})) << c.name;
        EXPECT_EQ(v.Donnees != nullptr, c.hasBlock) << c.name;
    }
}

// The second load has to clear both the texts and the block pointer of the first, or stale values
// would remain. The third shows that an object emptied this way can be filled again.
TEST_F(VersionTest, LoadingAgainReplacesEverything) {
    TVersion v;
    v.Load(Copy(VERSION_FIXTURE_PRODUCT, "tavelo"));
    v.Load(Copy(VERSION_FIXTURE_NONE, "autre.x"));
    EXPECT_EQ(TextsOf(v), (Texts{"", "", "autre", "", "", "", ""}));
    EXPECT_EQ(v.Donnees, nullptr);
    v.Load(Copy(VERSION_FIXTURE_SANS_FILEVERSION, "sans"));
    EXPECT_STREQ(v.ProductName, "Sans");
    EXPECT_STREQ(v.NomBase, "sans");
}

} // namespace
