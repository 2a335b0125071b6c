/*
 * Pins down how TIniFile reads, edits and saves an INI file, by comparing the bytes on disk as
 * well as the values read back. A typical test writes a file into the fixture's folder, edits it
 * through a TIniFile in an inner scope, and looks at the disk after that scope closes, because the
 * destructor commits what is still pending. Parameterized tables cover the file layout, the limit
 * of the section list and the places that cannot be written. Later tests provoke failing commits
 * and use FileState snapshots to show that the old file survived. Number and date texts depend on
 * the locale set through the static LocaleGuard::Use, so the fixture sets it before each test.
 */
#include "platform/IniFile.h"

#include "platform/Convert.h"
#include "tests/platform/LocaleGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a test needs to tell that a file was not touched: a rewrite through
// a temporary file changes the inode even within one mtime tick.
struct FileState {
    // Stays empty for a missing path and for a folder, which the unwritable cases use to decide
    // whether a value can be read at all.
    std::string bytes;
    ino_t inode = 0;
    timespec mtime{};
    mode_t mode = 0;

    // Reports no errors: a path that is not there gives the all-zero state, so two snapshots of a
    // missing file compare equal. stat follows links, so a link is described by its target.
    static FileState Of(const std::string& path) {
        FileState s;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            return s;
        s.inode = st.st_ino;
        s.mtime = st.st_mtim;
        // Drops the file type bits and keeps the permission bits, so that the result compares
        // directly with a literal such as 0640.
        s.mode = st.st_mode & 07777;
        // A folder in place of the file still has an inode, a time and a mode worth comparing, but
        // no bytes to read.
        if (!S_ISREG(st.st_mode))
            return s;
        std::ifstream in(path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), {});
        return s;
    }
    // timespec has no equality operator of its own, so both of its fields are compared by hand.
    // The nanoseconds matter, since a test finishes well within a second.
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && mode == o.mode;
    }
};

class IniFileTest : public ::testing::Test {
protected:
    // Expected texts such as "13,25" and "01/01/2024" hold only under these separators. A test
    // that needs others calls Use again itself.
    void SetUp() override { LocaleGuard::Use("/", ','); }

    std::string Path(const std::string& name = "tavelo.cfg") const { return dir_.File(name); }

    // The names in a folder, to see that no temporary file was left.
    static std::vector<std::string> Entries(const fs::path& folder) {
        // Gives bare names, without the folder, so that the result compares with a short literal
        // list.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no defined order, so the names are sorted
        // before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Copies the list out into a plain vector, which EXPECT_EQ can compare with a literal and
    // print on failure. The order stays that of ReadSections.
    static std::vector<std::string> Sections(const TIniFile& ini) {
        TStringList list;
        ini.ReadSections(&list);
        return {list.Lines().begin(), list.Lines().end()};
    }

    TempDir dir_;
    LocaleGuard guard_;
};

// The starting file of most tests. It mixes what a save has to preserve: comment lines, a line
// with no equals sign, blank lines between sections, and a key with blanks around both name and
// value. The layout cases cut and replace exact pieces of this text, so a change here has to be
// matched there.
const char kSettings[] = "; Tavelo\n"
                         "[General]\n"
                         "Version=17\n"
                         "DureeAlerteRose=300\n"
                         "a line the program does not know\n"
                         "\n"
                         "[Compte Net]\n"
                         "Duree=3600\n"
                         "  Cout = 12,5  \n"
                         "; a comment\n"
                         "\n"
                         "[Feries]\n"
                         "nb=0\n";

TEST_F(IniFileTest, ReadsKeysWithoutRegardToLetterCaseAndDefaultsWhatIsMissing) {
    // The extra text follows [Feries], so the second [compte net] comes last in the file. Its
    // Duree=1 must stay hidden behind the Duree=3600 of the first one.
    dir_.Write("tavelo.cfg", std::string(kSettings) +
                                 "[Général]\nÉté=oui\nQuoted=\"  padded  \"\nEmpty=\n"
                                 "=no key\nDupe=first\nDUPE=second\n[compte net]\nDuree=1\n");
    const TIniFile ini(Path());
    const struct {
        std::string section, key, expected;
    } cases[] = {
        {"General", "Version", "17"},
        {"GENERAL", "version", "17"},
        {"general", "DUREEALERTEROSE", "300"},
        {"Compte Net", "Cout", "12,5"},  // blanks around key and value fall away
        {"COMPTE NET", "duree", "3600"}, // the first of two sections that match
        {"Feries", "nb", "0"},
        {"Général", "Été", "oui"},
        {"GÉNÉRAL", "éTÉ", "oui"}, // accented letters have a case too
        {"Général", "Quoted", "  padded  "},
        {"Général", "Empty", ""}, // present and empty is not missing
        {"Général", "Dupe", "first"},
        {"General", "Missing", "<def>"},
        {"Missing", "Version", "<def>"},
        {"General", "a line the program does not know", "<def>"},
        {"Général", "", "<def>"},
        {"Compte", "Duree", "<def>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected);
        // "<def>" stands for "not there" in the table, which works because no value in the file
        // has that text. An empty value must still count as existing.
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != "<def>");
    }
    EXPECT_TRUE(ini.SectionExists("GÉNÉRAL"));
    EXPECT_FALSE(ini.SectionExists("Compte"));
    // Sections come in file order and in the file's spelling, and a second section whose name
    // differs only in letter case is listed too.
    EXPECT_EQ(Sections(ini), (std::vector<std::string>{"General", "Compte Net", "Feries", "Général",
                                                       "compte net"}));
    TStringList keys;
    // Only the first matching section gives its keys, in the file's spelling. The comment line in
    // it is not taken for a key, and neither is the Duree of the later section added.
    ini.ReadSection("compte NET", &keys);
    EXPECT_EQ(std::vector<std::string>(keys.Lines().begin(), keys.Lines().end()),
              (std::vector<std::string>{"Duree", "Cout"}));
}

// The folder is checked after the scope has closed, so the destructor has had its chance to create
// a file as well.
TEST_F(IniFileTest, AMissingFileReadsAsDefaultsAndIsNotCreatedByReading) {
    {
        const TIniFile ini(Path());
        EXPECT_EQ(ini.ReadString("General", "Version", "d"), "d");
        EXPECT_EQ(ini.ReadInteger("General", "Version", 17), 17);
        EXPECT_TRUE(Sections(ini).empty());
    }
    EXPECT_TRUE(Entries(dir_.Path()).empty());
}

// One edit of one file: the text before, the change, and the exact text expected after the save.
struct LayoutCase {
    std::string name;
    std::optional<std::string> before; // none: no file
    std::function<void(TIniFile&)> edit;
    std::string after;
};

// GoogleTest finds this overload by the argument's type and prints the case by its name. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileLayout : public IniFileTest, public ::testing::WithParamInterface<LayoutCase> {};

// A save changes the lines it must and leaves every other byte alone.
TEST_P(IniFileLayout, SaveChangesOnlyWhatWasWritten) {
    const LayoutCase& c = GetParam();
    // Without a starting text there is no file at all, and the save has to create it.
    if (c.before)
        dir_.Write("tavelo.cfg", *c.before);
    {
        TIniFile ini(Path());
        c.edit(ini);
        // Saving explicitly lets a failed commit throw here and fail the test. Left to the
        // destructor, the failure would be silent.
        ini.UpdateFile();
    }
    EXPECT_EQ(dir_.Read("tavelo.cfg"), c.after);
    // The settings file must be the only name left, so a temporary file forgotten by the save
    // would show up here.
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

// Replaces the first occurrence only and returns the text unchanged when there is none. The pieces
// passed in therefore have to be long enough to hit the intended place first.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Puts a carriage return before each line feed. The input must have plain line feeds, since an
// existing "\r\n" would come out as "\r\r\n".
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Being defined above the tables, this string is initialized before the static initializers in
// this source that build their cases from it.
const std::string kFile = kSettings;

// Each case name becomes part of a test name through the lambda at the end, so it has to be unique
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileLayout,
    ::testing::Values(
        LayoutCase{"UpdateInPlace", kFile,
                   [](TIniFile& ini) { ini.WriteString("General", "DureeAlerteRose", "250"); },
                   Replace(kFile, "DureeAlerteRose=300", "DureeAlerteRose=250")},
        LayoutCase{"OtherCaseKeepsTheFilesSpelling", kFile,
                   [](TIniFile& ini) { ini.WriteInteger("GENERAL", "dureealerterose", -5); },
                   Replace(kFile, "DureeAlerteRose=300", "DureeAlerteRose=-5")},
        LayoutCase{"SpacedLineRewrittenWhereItStands", kFile,
                   [](TIniFile& ini) { ini.WriteFloat("Compte Net", "Cout", 13.25); },
                   Replace(kFile, "  Cout = 12,5  ", "Cout=13,25")},
        LayoutCase{"NewKeyAfterTheLastLineOfItsSection", kFile,
                   [](TIniFile& ini) {
                       // A new key goes after the last line of its section that is not blank,
                       // whatever that line is. Here FReport follows "; a comment" and stands
                       // before the blank line that separates [Feries].
                       ini.WriteBool("Compte Net", "FReport", true);
                       // The same rule with a line that is neither key nor comment: Periode95
                       // lands directly after "a line the program does not know".
                       ini.WriteInteger("General", "Periode95", 0);
                   },
                   Replace(Replace(kFile, "; a comment\n", "; a comment\nFReport=1\n"), "know\n",
                           "know\nPeriode95=0\n")},
        LayoutCase{"NewSectionAtTheEnd", kFile,
                   [](TIniFile& ini) {
                       ini.WriteInteger("Compte Neuf", "Duree", 60);
                       ini.WriteString("Connexion Orange", "Compte", "Neuf");
                       // This goes back to the section created by the first write, after another
                       // one was added behind it. Mois must join Duree there instead of opening a
                       // second [Compte Neuf] at the end.
                       ini.WriteInteger("Compte Neuf", "Mois", 1);
                   },
                   kFile + "[Compte Neuf]\nDuree=60\nMois=1\n[Connexion Orange]\nCompte=Neuf\n"},
        LayoutCase{"TrailingBlanksStayLast", std::string("[A]\nk=1\n\n\n"),
                   [](TIniFile& ini) {
                       // The two blank lines at the end count as trailing space of [A], so j=2
                       // goes in front of them, while the new section [B] goes behind them.
                       ini.WriteString("A", "j", "2");
                       ini.WriteString("B", "x", "3");
                   },
                   "[A]\nk=1\nj=2\n\n\n[B]\nx=3\n"},
        LayoutCase{"NewFile", std::nullopt,
                   [](TIniFile& ini) {
                       ini.WriteInteger("General", "Version", 17);
                       ini.WriteString("General", "PlugInPrg", "../Horalink/Horalink");
                       // 45292.5 is noon on 1 January 2024, counted in days from 30 December 1899.
                       // The half day is dropped, which leaves 01/01/2024.
                       ini.WriteDate("Compte Net", "DatePeriode", 45292.5);
                   },
                   "[General]\nVersion=17\nPlugInPrg=../Horalink/Horalink\n"
                   "[Compte Net]\nDatePeriode=01/01/2024\n"},
        LayoutCase{
            "EraseSection", kFile, [](TIniFile& ini) { ini.EraseSection("compte net"); },
            Replace(kFile, "[Compte Net]\nDuree=3600\n  Cout = 12,5  \n; a comment\n\n", "")},
        LayoutCase{"EraseEveryMatchingSection", std::string("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\n"),
                   [](TIniFile& ini) { ini.EraseSection("A"); }, "[B]\nk=2\n"},
        LayoutCase{"ErasedSectionWrittenAgainGoesToTheEnd", kFile,
                   [](TIniFile& ini) {
                       // The erased section loses its place for good: written again it is a new
                       // section at the end, and holds only the key written since. The old
                       // DureeAlerteRose and the unknown line do not come back.
                       ini.EraseSection("General");
                       ini.WriteInteger("General", "Version", 17);
                   },
                   Replace(kFile,
                           "[General]\nVersion=17\nDureeAlerteRose=300\n"
                           "a line the program does not know\n\n",
                           "") +
                       "[General]\nVersion=17\n"},
        LayoutCase{"EraseOfAMissingSectionChangesNothing", kFile,
                   [](TIniFile& ini) {
                       // Neither the section nor the key exists, so both calls have to pass
                       // without an error and without touching a byte.
                       ini.EraseSection("Compte Absent");
                       ini.DeleteKey("General", "Absent");
                   },
                   kFile},
        LayoutCase{"DeleteKey", kFile,
                   [](TIniFile& ini) {
                       // Deleting finds the key without regard to letter case too. The new key
                       // then goes after the last line that remains in the section, not into the
                       // gap left by Version.
                       ini.DeleteKey("general", "VERSION");
                       ini.WriteString("General", "New", "n");
                   },
                   Replace(Replace(kFile, "Version=17\n", ""), "know\n", "know\nNew=n\n")},
        LayoutCase{"FirstOfTwoKeysIsUpdated", std::string("[A]\nk=1\nK=2\n"),
                   [](TIniFile& ini) { ini.WriteString("a", "k", "3"); }, "[A]\nk=3\nK=2\n"},
        LayoutCase{"FirstOfTwoSectionsIsUsed", std::string("[A]\nk=1\n[B]\n[a]\nk=2\n"),
                   [](TIniFile& ini) { ini.WriteString("A", "j", "3"); },
                   "[A]\nk=1\nj=3\n[B]\n[a]\nk=2\n"},
        LayoutCase{"LinesBeforeTheFirstSectionStay", std::string("; head\nstray=1\n\n[A]\nk=1\n"),
                   [](TIniFile& ini) { ini.WriteString("A", "k", "2"); },
                   "; head\nstray=1\n\n[A]\nk=2\n"},
        LayoutCase{"WindowsLineEndsStay", Crlf(kFile),
                   [](TIniFile& ini) {
                       // The three writes change a line, add a key and add a section. The added
                       // lines must take over the "\r\n" of the file, which the expected text gets
                       // by converting the whole result at once.
                       ini.WriteString("General", "DureeAlerteRose", "250");
                       ini.WriteString("Feries", "F0", "2");
                       ini.WriteString("Compte Neuf", "Duree", "60");
                   },
                   Crlf(Replace(kFile, "DureeAlerteRose=300", "DureeAlerteRose=250") +
                        "F0=2\n[Compte Neuf]\nDuree=60\n")},
        LayoutCase{"ALastLineWithoutLineEnd", std::string("[A]\nk=1"),
                   [](TIniFile& ini) { ini.WriteString("A", "j", "2"); }, "[A]\nk=1\nj=2\n"},
        LayoutCase{"BlanksInKeyNamesAreNotPartOfTheName", std::string("[A]\nk=1\n"),
                   [](TIniFile& ini) {
                       // Blanks are cut from the name before it is looked up or stored. So " j "
                       // creates j, the next write updates that same key to 3, and " k" finds the
                       // existing k.
                       ini.WriteString("A", " j ", "2");
                       ini.WriteString("A", "j", "3");
                       ini.WriteString("A", " k", "4");
                   },
                   "[A]\nk=4\nj=3\n"},
        LayoutCase{"ValuesThatWouldLoseBlanksOrQuotesAreQuoted", std::string("[A]\n"),
                   [](TIniFile& ini) {
                       // A pair of quotes is added when reading would otherwise strip something:
                       // the leading blank of " x", or the outer quotes that the text itself has.
                       // Quotes in the middle of a text are in no danger, so the last value is
                       // written bare.
                       ini.WriteString("A", "lead", " x");
                       ini.WriteString("A", "quotes", "\"x\"");
                       ini.WriteString("A", "plain", "a \"b\" c");
                   },
                   "[A]\nlead=\" x\"\nquotes=\"\"x\"\"\nplain=a \"b\" c\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(IniFileTest, SectionListFollowsErasesAndNewSections) {
    dir_.Write("tavelo.cfg", Crlf(kFile));
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Compte Net", "Cout", ""), "12,5"); // CR is no part of a value
    EXPECT_EQ(Sections(ini), (std::vector<std::string>{"General", "Compte Net", "Feries"}));
    // Erasing and writing again moves the section to the end of the list, and it takes the
    // spelling of the write, "general", instead of the old "General".
    ini.EraseSection("GENERAL");
    ini.WriteString("Compte Neuf", "Duree", "60");
    ini.WriteString("general", "Version", "17");
    EXPECT_EQ(Sections(ini),
              (std::vector<std::string>{"Compte Net", "Feries", "Compte Neuf", "general"}));
    // The old keys must be gone although a section of that name exists again. The Version read
    // next is the one written after the erase.
    EXPECT_FALSE(ini.ValueExists("General", "DureeAlerteRose"));
    EXPECT_EQ(ini.ReadString("General", "Version", ""), "17");
}

TEST_F(IniFileTest, TextValuesReadBackExactly) {
    // Values that a simple line format would damage: blanks or tabs at the ends, whole and half
    // pairs of quotes, further equals signs, text that looks like a comment or a section, and
    // accented letters. The last one has the full length that can still be read back.
    const std::vector<std::string> values = {
        "",
        "plain",
        " leading",
        "trailing ",
        "  both  ",
        "\ttab\t",
        "\"quoted\"",
        "'single'",
        "\"",
        "\"\"",
        "\" half",
        "a=b=c",
        "; not a comment",
        "[not a section]",
        "../Horalink/Horalink",
        "C:\\Program Files\\x",
        "Été, œuvre, €",
        std::string(TIniFile::MaxValueChars, 'v'),
    };
    {
        TIniFile ini(Path());
        for (size_t i = 0; i < values.size(); ++i)
            ini.WriteString("Values", "K" + std::to_string(i), values[i]);
        // Reads from the object that still holds the writes uncommitted. The second loop below
        // reads the same values from disk, so quoting has to hold both in memory and in the file.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(ini.ReadString("Values", "K" + std::to_string(i), "<def>"), values[i]);
    }
    const TIniFile again(Path());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("[" + values[i] + "]");
        EXPECT_EQ(again.ReadString("Values", "K" + std::to_string(i), "<def>"), values[i]);
    }
}

// The limit counts characters, not bytes: 2047 times é is 4094 bytes of UTF-8 and still comes back
// whole.
TEST_F(IniFileTest, ValuesAreReadUpTo2047Characters) {
    const std::string e = "\xc3\xa9"; // é
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // The last two cases put a character of several bytes at the limit. After 2046 letters the
    // first é is character 2047 and is kept with both its bytes, and so is the three-byte euro
    // sign, while whatever follows is dropped.
    const struct {
        std::string written, read;
    } cases[] = {
        {std::string(2047, 'a'), std::string(2047, 'a')},
        {std::string(2048, 'a'), std::string(2047, 'a')},
        {std::string(5000, 'a'), std::string(2047, 'a')},
        {repeat(e, 2047), repeat(e, 2047)},
        {repeat(e, 2048), repeat(e, 2047)},
        {std::string(2046, 'a') + e + e, std::string(2046, 'a') + e},
        {std::string(2046, 'a') + "\xe2\x82\xac" + "b", std::string(2046, 'a') + "\xe2\x82\xac"},
    };
    {
        TIniFile ini(Path());
        for (size_t i = 0; i < std::size(cases); ++i)
            ini.WriteString("Long", "K" + std::to_string(i), cases[i].written);
    }
    // A new object, so that the values have gone through the file and the cut is made while
    // reading from disk.
    const TIniFile ini(Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::string read = ini.ReadString("Long", "K" + std::to_string(i), "");
        // Comparing the sizes first shows how far off the cut is, which is hard to see in two
        // strings of thousands of equal letters.
        EXPECT_EQ(read.size(), cases[i].read.size());
        EXPECT_EQ(read, cases[i].read);
    }
}

// A line break would end the line in the file; it must not be able to
// open a section or a key of its own there.
TEST_F(IniFileTest, LineBreaksInNamesOrValuesCannotOpenASection) {
    // Each carriage return and each line feed becomes one blank, so "\r\n[Evil]" reads back as two
    // blanks and "[Evil]". The names with brackets also show that a section name runs to the last
    // "]" of its line: "[Compte F]  [Evil]" is one section.
    const struct {
        std::string section, key, value;
        std::string sectionRead, keyRead, valueRead;
    } cases[] = {
        {"Compte A", "K", "x\n[Evil]\ny=1", "Compte A", "K", "x [Evil] y=1"},
        {"Compte B", "K", "\r\n[Evil]", "Compte B", "K", "  [Evil]"},
        {"Compte C", "K", "v\n", "Compte C", "K", "v "},
        {"Compte D", "K\n[Evil]", "v", "Compte D", "K [Evil]", "v"},
        {"Compte E\n[Evil]", "K", "v", "Compte E [Evil]", "K", "v"},
        {"\n[Evil]", "K", "v", " [Evil]", "K", "v"},
        {"Compte F]\r\n[Evil", "K", "v", "Compte F]  [Evil", "K", "v"},
    };
    {
        TIniFile ini(Path());
        for (const auto& c : cases)
            ini.WriteString(c.section, c.key, c.value);
    }
    const TIniFile ini(Path());
    // The sections must come back in the order of the writes with none in between. An extra entry
    // would mean that a line break had got through.
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.sectionRead);
    EXPECT_EQ(Sections(ini), expected);
    EXPECT_FALSE(ini.SectionExists("Evil"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectionRead);
        TStringList keys;
        ini.ReadSection(c.sectionRead, &keys);
        // Exactly one key per section shows that text after the break, such as "y=1" in the first
        // case, did not become a key. The check has to stop the test, since the next line takes
        // the first entry.
        ASSERT_EQ(keys.Count(), 1);
        EXPECT_EQ(keys.Get(0), c.keyRead);
        EXPECT_EQ(ini.ReadString(c.sectionRead, c.keyRead, "<def>"), c.valueRead);
        // The writer's own names still find the value.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.valueRead);
    }
}

// A file with one section for each length, and how many of those sections the list is expected to
// hold.
struct SectionListCase {
    std::string name;
    std::vector<size_t> lengths; // of the names, in file order
    size_t listed;               // how many ReadSections gives
};

void PrintTo(const SectionListCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileSectionList : public IniFileTest,
                           public ::testing::WithParamInterface<SectionListCase> {};

// The list holds each name and its zero byte within 16384 bytes; a name
// that does not fit whole is left out, and so is everything after it.
TEST_P(IniFileSectionList, ListsTheNamesThatFitIn16384Bytes) {
    // Only the number of listed names varies between the cases. Which ones they are is fixed: the
    // first ones, without gaps.
    const SectionListCase& c = GetParam();
    std::string text;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        // The index in front makes each name unique. A length must be at least that of the prefix,
        // or the subtraction below wraps around: the shortest used is 3, just enough for "16_".
        std::string name = std::to_string(i) + "_";
        name += std::string(c.lengths[i] - name.size(), 'n');
        names.push_back(name);
        text += "[" + name + "]\nk=" + std::to_string(i) + "\n";
    }
    dir_.Write("tavelo.cfg", text);
    const TIniFile ini(Path());
    // Takes the first c.listed names, so that count must not exceed the number of lengths.
    std::vector<std::string> listed(names.begin(), names.begin() + c.listed);
    EXPECT_EQ(Sections(ini), listed);
    // A section left out of the list is still read by its name.
    EXPECT_EQ(ini.ReadInteger(names.back(), "k", -1), static_cast<int>(names.size() - 1));
}

// A name costs its length plus one byte, so 16 names of 1023 take 16 * 1024 = 16384. Of the 5000
// names of 7 bytes, at 8 bytes each, 2048 fit.
INSTANTIATE_TEST_SUITE_P(Cases, IniFileSectionList,
                         ::testing::Values(
                             // 16 names of 1023 bytes fill the list exactly.
                             SectionListCase{"ExactlyFull", std::vector<size_t>(16, 1023), 16},
                             SectionListCase{"OneByteOver",
                                             [] {
                                                 std::vector<size_t> v(15, 1023);
                                                 // The 15 names before it take 15360 bytes and leave
                                                 // 1024. This name needs 1025 with its zero byte, so
                                                 // it misses by one.
                                                 v.push_back(1024);
                                                 return v;
                                             }(),
                                             15},
                             SectionListCase{"NothingAfterANameThatDidNotFit",
                                             [] {
                                                 std::vector<size_t> v(15, 1023);
                                                 v.push_back(1024);
                                                 // This one would need only 4 of the 1024 bytes still
                                                 // free, but the list has already ended at the name
                                                 // before it.
                                                 v.push_back(3);
                                                 return v;
                                             }(),
                                             15},
                             SectionListCase{"ShortNameAfterAFullList",
                                             [] {
                                                 std::vector<size_t> v(16, 1023);
                                                 // Here the list is full to the last byte, so even a
                                                 // short name has no room.
                                                 v.push_back(3);
                                                 return v;
                                             }(),
                                             16},
                             SectionListCase{"ManyShortNames", std::vector<size_t>(5000, 7), 2048}),
                         [](const ::testing::TestParamInfo<SectionListCase>& info) {
                             return info.param.name;
                         });

TEST_F(IniFileTest, IntegersAndBooleansReadTheirTextForms) {
    // The whole text has to be a decimal or hexadecimal integer that fits an int. "12abc" and "0x"
    // are refused as a whole, and 2147483648, one more than the largest int, gives the default
    // instead of wrapping. Booleans go by the integer, so 2 and -5 are true while the word "true"
    // is not a number and gives the default.
    const struct {
        std::string text;
        int integer;  // with the default 99
        bool boolean; // with the default true; false when the text reads as 0
    } cases[] = {
        {"17", 17, true},         {"-5", -5, true},
        {"0", 0, false},          {"1", 1, true},
        {"2", 2, true},           {"0x1F", 31, true},
        {"0X10", 16, true},       {"0x0", 0, false},
        {"  42  ", 42, true},     {"2147483647", 2147483647, true},
        {"2147483648", 99, true}, {"", 99, true},
        {"abc", 99, true},        {"12abc", 99, true},
        {"1.5", 99, true},        {"1,5", 99, true},
        {"true", 99, true},       {"0x", 99, true},
    };
    std::string text = "[V]\n";
    // The lines are put together by hand instead of through WriteString, so that "  42  " reaches
    // the reader with its bare blanks.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "K" + std::to_string(i) + "=" + cases[i].text + "\n";
    dir_.Write("tavelo.cfg", text);
    const TIniFile ini(Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("'" + cases[i].text + "'");
        const std::string key = "K" + std::to_string(i);
        EXPECT_EQ(ini.ReadInteger("V", key, 99), cases[i].integer);
        EXPECT_EQ(ini.ReadBool("V", key, true), cases[i].boolean);
        // A text that is no integer gives the default, whichever it is.
        if (cases[i].integer == 99) {
            // The table was read with the default true, which cannot be told apart from a text
            // that really means true. Asking again with false settles it. No text in the table has
            // the value 99, so 99 marks these cases.
            EXPECT_FALSE(ini.ReadBool("V", key, false));
        }
    }
    EXPECT_EQ(ini.ReadInteger("V", "Missing", -7), -7);
    EXPECT_TRUE(ini.ReadBool("V", "Missing", true));
    // K0 exists in [V] but not in [Missing], so the key must not be found across sections.
    EXPECT_FALSE(ini.ReadBool("Missing", "K0", false));
}

TEST_F(IniFileTest, IntegersAndBooleansAreWrittenInDecimal) {
    {
        TIniFile ini(Path());
        ini.WriteInteger("V", "neg", -300);
        // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, so
        // its negation would have a wider type.
        ini.WriteInteger("V", "min", -2147483647 - 1);
        ini.WriteBool("V", "yes", true);
        ini.WriteBool("V", "no", false);
    }
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "[V]\nneg=-300\nmin=-2147483648\nyes=1\nno=0\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("V", "min", 0), -2147483647 - 1);
    EXPECT_TRUE(ini.ReadBool("V", "yes", false));
    EXPECT_FALSE(ini.ReadBool("V", "no", true));
}

// A price written under a French locale reads as the default under a
// locale with a point; a whole value reads the same under both.
// Written with the locale's separator, read back under either one: a file
// saved under one locale loads under another.
TEST_F(IniFileTest, FloatsAreWrittenInTheLocalesFormAndReadInAnyLocales) {
    // Numbers are written with 15 significant digits, without a plus sign or padding in the
    // exponent. That is why 1/3 has its own value in the read column: the 15 digits in the file do
    // not give back exactly the double that was written.
    const struct {
        double value;
        std::string text; // as written under ','
        double read;      // under either separator
    } cases[] = {
        {12.5, "12,5", 12.5}, {0.15, "0,15", 0.15},
        {-3.0, "-3", -3.0},   {45292.0, "45292", 45292.0},
        {1e20, "1E20", 1e20}, {1.0 / 3.0, "0,333333333333333", 0.333333333333333},
        {0.0, "0", 0.0},      {-1.5e-7, "-1,5E-7", -1.5e-7},
    };
    LocaleGuard::Use("/", ',');
    {
        TIniFile ini(Path());
        for (size_t i = 0; i < std::size(cases); ++i)
            ini.WriteFloat("F", "K" + std::to_string(i), cases[i].value);
    }
    std::string expected = "[F]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        expected += "K" + std::to_string(i) + "=" + cases[i].text + "\n";
    EXPECT_EQ(dir_.Read("tavelo.cfg"), expected);
    // The file holds commas. Reading it while the locale says '.' shows that the reader does not
    // depend on the separator in force.
    for (char separator : {',', '.'}) {
        LocaleGuard::Use("/", separator);
        const TIniFile ini(Path());
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(1, separator) + " " + cases[i].text);
            // No case has the value -1.0, so a number that could not be read cannot pass for a
            // correct one.
            EXPECT_EQ(ini.ReadFloat("F", "K" + std::to_string(i), -1.0), cases[i].read);
        }
        EXPECT_EQ(ini.ReadFloat("F", "Missing", 2.5), 2.5);
    }
}

TEST_F(IniFileTest, FloatsThatAreNoNumberReadAsTheDefault) {
    // Covers an empty value, plain text, text after a number, a second separator, and 1E400, which
    // is too large for a double. Only f is a number, with blanks around it that are cut.
    dir_.Write("tavelo.cfg", "[F]\na=\nb=abc\nc=1,5x\nd=1.5.2\ne=1E400\nf= 2,5 \n");
    const TIniFile ini(Path());
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.ReadFloat("F", key, 7.25), 7.25);
    }
    EXPECT_EQ(ini.ReadFloat("F", "f", 7.25), 2.5);
}

TEST_F(IniFileTest, DatesAreTheDateAloneWithTheLocaleSeparator) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    const struct {
        std::string separator;
        std::string text;
    } settings[] = {{"/", "05/03/2024"}, {".", "05.03.2024"}, {"-", "05-03-2024"}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.separator);
        LocaleGuard::Use(s.separator, ',');
        // The loop variable refers to the array element itself, so the pointer difference is its
        // index. It gives dates0.cfg to dates2.cfg, a new file for each separator.
        const std::string name = Path("dates" + std::to_string(&s - settings) + ".cfg");
        {
            TIniFile ini(name);
            ini.WriteDate("D", "DatePeriode", day + 0.75); // the time of day is left out
            // Day zero is 30 December 1899, so 0.0 is an ordinary date that has to be written and
            // read back, not treated as "no date".
            ini.WriteDate("D", "Epoch", 0.0);
        }
        const TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("D", "DatePeriode", ""), s.text);
        EXPECT_EQ(ini.ReadString("D", "Epoch", ""),
                  "30" + s.separator + "12" + s.separator + "1899");
        // The default -5.0 is unlike both dates, so reading day or 0.0 proves that the text was
        // parsed.
        EXPECT_EQ(ini.ReadDate("D", "DatePeriode", -5.0), day);
        EXPECT_EQ(ini.ReadDate("D", "Epoch", -5.0), 0.0);
    }
    // Any locale's separator reads, the same one between all three fields.
    LocaleGuard::Use(".", ',');
    // Each key has one flaw or one allowed variation: c is a day that February does not have, e
    // has a time behind the date, h mixes two separators, i and j use a blank and a colon. The
    // forms without leading zeros and with "/" or "-" are accepted although the locale says ".".
    dir_.Write("bad.cfg", "[D]\na=\nb=05/03/2024\nc=31.02.2024\nd=hier\ne=05.03.2024 10:00\n"
                          "f=5.3.2024\ng=05-03-2024\nh=05.03/2024\ni=05 03 2024\nj=05:03:2024\n");
    const TIniFile ini(Path("bad.cfg"));
    for (const char* key : {"a", "c", "d", "e", "h", "i", "j", "Missing"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.ReadDate("D", key, -5.0), -5.0);
    }
    for (const char* key : {"b", "f", "g"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.ReadDate("D", key, -5.0), day);
    }
}

// A way to make writing impossible, together with the file name that the error message must
// repeat.
struct UnwritableCase {
    std::string name;
    // Makes the place unwritable and gives the file name to open, as the
    // caller spells it, relative to the test's folder.
    std::function<std::string(const fs::path&)> prepare;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class IniFileUnwritable : public IniFileTest,
                          public ::testing::WithParamInterface<UnwritableCase> {};

// The first write raises, whatever it is, and the file stays as it was.
TEST_P(IniFileUnwritable, FirstWriteRaisesAndTheFileStaysAsItWas) {
    // The names that prepare returns are relative, so the current directory has to be the test's
    // folder before the snapshot is taken or the file is opened.
    const ScopedCurrentDir here(dir_.Path());
    const std::string name = GetParam().prepare(dir_.Path());
    const std::string message = "Impossible d'écrire dans " + name;
    const FileState before = FileState::Of(name);
    // In one case the folder does not exist, and iterating it would throw. An empty list stands
    // for it, both here and in the check after each edit.
    const fs::path folder = fs::path(name).parent_path();
    const std::vector<std::string> entries =
        fs::exists(folder) ? Entries(folder) : std::vector<std::string>{};
    // Every kind of edit has to raise, even one that would change nothing, such as writing the
    // value already there or erasing a section that a missing file cannot have.
    const std::vector<std::function<void(TIniFile&)>> firstWrites = {
        [](TIniFile& ini) { ini.WriteInteger("General", "Version", 17); },
        [](TIniFile& ini) { ini.WriteString("Nouvelle", "k", "v"); },
        [](TIniFile& ini) { ini.WriteInteger("General", "Version", 17); }, // same value
        [](TIniFile& ini) { ini.EraseSection("General"); },
        [](TIniFile& ini) { ini.DeleteKey("General", "Version"); },
    };
    for (size_t i = 0; i < firstWrites.size(); ++i) {
        SCOPED_TRACE(i);
        {
            // Opens the file anew for each edit, so that each one really is the first write. The
            // read below also shows that a refused edit leaves no trace in memory: after a failed
            // erase Version is still 17, and after a failed write to a missing file it is still
            // absent.
            TIniFile ini(name);
            try {
                firstWrites[i](ini);
                ADD_FAILURE() << "the first write did not raise";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(e.Message(), message);
            }
            // What can be read is still read, and a commit has nothing to do.
            EXPECT_EQ(ini.ReadString("General", "Version", "none"),
                      before.bytes.empty() ? "none" : "17");
            EXPECT_NO_THROW(ini.UpdateFile());
        }
        // Compared after the object is gone, so a late attempt to save from the destructor would
        // be noticed as well.
        EXPECT_TRUE(FileState::Of(name) == before);
        EXPECT_EQ(fs::exists(folder) ? Entries(folder) : std::vector<std::string>{}, entries);
    }
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// caller changes its mode. Version=17 is the value that the unwritable cases expect to read.
void MakeFile(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "[General]\r\nVersion=17\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileUnwritable,
    ::testing::Values(UnwritableCase{"ReadOnlyFile",
                                     [](const fs::path& root) {
                                         fs::create_directory(root / "ro");
                                         MakeFile(root / "ro" / "tavelo.cfg");
                                         // The mode is changed last, once the contents are in
                                         // place. The folder around the file stays writable.
                                         chmod((root / "ro" / "tavelo.cfg").c_str(), 0444);
                                         return std::string("./ro/tavelo.cfg");
                                     }},
                      UnwritableCase{
                          "MissingFolder",
                          [](const fs::path&) { return std::string("./absent/tavelo.cfg"); }},
                      UnwritableCase{"FolderWithoutWriteBits",
                                     [](const fs::path& root) {
                                         fs::create_directory(root / "locked");
                                         MakeFile(root / "locked" / "tavelo.cfg");
                                         // The reverse of the case before: the file keeps its
                                         // write permission, but no name can be created or
                                         // replaced in its folder. It has to be locked after the
                                         // file is made.
                                         chmod((root / "locked").c_str(), 0555);
                                         return std::string("locked/tavelo.cfg");
                                     }},
                      UnwritableCase{"NewFileInAFolderWithoutWriteBits",
                                     [](const fs::path& root) {
                                         fs::create_directory(root / "locked");
                                         // There is no file yet, and none can be created here, so
                                         // reading gives defaults and the first write has to
                                         // raise.
                                         chmod((root / "locked").c_str(), 0555);
                                         return std::string("locked/tavelo.cfg");
                                     }},
                      UnwritableCase{"AFolderInPlaceOfTheFile",
                                     [](const fs::path& root) {
                                         // Creates a folder called tavelo.cfg where the file
                                         // should be. It exists but holds no bytes, so Version
                                         // reads as missing.
                                         fs::create_directories(root / "dir" / "tavelo.cfg");
                                         return std::string("dir/tavelo.cfg");
                                     }}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

TEST_F(IniFileTest, TheMessageNamesTheFileAsTheCallerGaveIt) {
    const ScopedCurrentDir here(dir_.Path());
    MakeFile(dir_.Path() / "tavelo.cfg");
    chmod(Path().c_str(), 0444);
    // Four spellings of one and the same file. The message has to repeat each as given, neither
    // shortened nor made absolute.
    for (const std::string& name :
         std::vector<std::string>{"./tavelo.cfg", "tavelo.cfg", Path(),
                                  "./../" + dir_.Path().filename().string() + "/tavelo.cfg"}) {
        SCOPED_TRACE(name);
        TIniFile ini(name);
        try {
            ini.WriteInteger("General", "Version", 18);
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), "Impossible d'écrire dans " + name);
        }
    }
}

// Holds the file size limit of the process low for the life of a scope,
// so that writes fail as on a full disk.
class ScopedFileSizeLimit {
public:
    // The limit holds for each file the process writes, not just the one under test, so the scope
    // should stay short. The object may fail to set it, and then ok() is false and the test would
    // prove nothing.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error instead. It has to be ignored before the limit
        // goes down.
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit low = saved_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        low.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    ~ScopedFileSizeLimit() {
        // Undone in reverse order: the limit goes back up before the signal gets its old handling,
        // so there is no moment when a low limit could end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
    bool ok_ = false;
};

TEST_F(IniFileTest, AFailedCommitLeavesTheFileAndNoTemporaryFile) {
    dir_.Write("tavelo.cfg", kSettings);
    const FileState before = FileState::Of(Path());
    // 65536 bytes cannot fit under the limit of 4096 set below, while the starting file is far
    // smaller. Any attempt to write the new contents is bound to fail.
    const std::string big(64 * 1024, 'x');
    {
        TIniFile ini(Path());
        ini.WriteString("General", "DureeAlerteRose", "1");
        ini.WriteString("Big", "k", big);
        {
            // Covers only the failing commit and the checks after it. The second UpdateFile has to
            // run after this scope, with the old limit back.
            ScopedFileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            try {
                ini.UpdateFile();
                ADD_FAILURE() << "the commit did not fail";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(e.Message(), "Impossible d'écrire dans " + Path());
            }
            EXPECT_TRUE(FileState::Of(Path()) == before);
            EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
        }
        // The writes are kept: once there is room the commit goes through.
        ini.UpdateFile();
    }
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("General", "DureeAlerteRose", ""), "1");
    // The value written has 65536 characters, but a read gives at most 2047 of them.
    EXPECT_EQ(ini.ReadString("Big", "k", "").size(), 2047u);
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

TEST_F(IniFileTest, AFailedCommitAtReleaseIsSilentAndLeavesTheFile) {
    dir_.Write("tavelo.cfg", kSettings);
    const FileState before = FileState::Of(Path());
    {
        // Declared before the TIniFile, so it is destroyed after it. The commit in the destructor
        // of ini therefore still runs under the low limit, and an exception leaving that
        // destructor would end the process.
        ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        TIniFile ini(Path());
        ini.WriteString("Big", "k", std::string(8192, 'x'));
    }
    EXPECT_TRUE(FileState::Of(Path()) == before);
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

// A small tmpfs is a real full disk; mounting needs privileges that a
// machine may not give.
TEST_F(IniFileTest, AFullFileSystemLeavesTheFileAndNoTemporaryFile) {
    const fs::path mountPoint = dir_.Path() / "small";
    fs::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounts on each way out of the test, also when an exception leaves it. MNT_DETACH takes the
    // mount out of the tree even if something in it is still in use.
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string name = (mountPoint / "tavelo.cfg").string();
    std::ofstream(name, std::ios::binary) << kSettings;
    const FileState before = FileState::Of(name);
    {
        TIniFile ini(name);
        // 256 KiB is eight times what the tmpfs can hold.
        ini.WriteString("Big", "k", std::string(256 * 1024, 'x'));
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "the commit did not fail";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), "Impossible d'écrire dans " + name);
        }
        EXPECT_TRUE(FileState::Of(name) == before);
        EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{"tavelo.cfg"});
    }
    // Checked again after the scope, because the writes stay pending after a failed commit and the
    // destructor tries once more. That attempt must leave the file alone too.
    EXPECT_TRUE(FileState::Of(name) == before);
    EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{"tavelo.cfg"});
}

TEST_F(IniFileTest, UpdateFileMakesTheWritesVisibleToAnotherReader) {
    dir_.Write("tavelo.cfg", kSettings);
    TIniFile writer(Path());
    writer.WriteString("General", "Version", "18");
    writer.WriteString("Compte Neuf", "Duree", "60");
    // Opens a second object while the writer still holds its changes. It sees the old 17, so
    // writes stay in memory until they are committed.
    EXPECT_EQ(TIniFile(Path()).ReadString("General", "Version", ""), "17"); // not yet
    writer.UpdateFile();
    {
        const TIniFile reader(Path());
        EXPECT_EQ(reader.ReadString("General", "Version", ""), "18");
        EXPECT_EQ(reader.ReadString("Compte Neuf", "Duree", ""), "60");
    }
    // Writes after a commit are committed in their turn.
    writer.WriteString("General", "Version", "19");
    writer.UpdateFile();
    EXPECT_EQ(TIniFile(Path()).ReadString("General", "Version", ""), "19");
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

TEST_F(IniFileTest, ReleaseCommitsWhatIsNotCommitted) {
    {
        TIniFile ini(Path());
        ini.WriteInteger("General", "Version", 17);
    }
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "[General]\nVersion=17\n");
    {
        TIniFile ini(Path());
        ini.WriteInteger("General", "Version", 18);
        ini.UpdateFile();
        // Written after the explicit commit, so it is still pending when the scope closes. The
        // file must end up with the results of both commits.
        ini.WriteInteger("General", "Periode95", 1);
    }
    EXPECT_EQ(dir_.Read("tavelo.cfg"), "[General]\nVersion=18\nPeriode95=1\n");
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
}

// Reading, or writing what the file already holds, leaves the file alone.
TEST_F(IniFileTest, NothingIsWrittenWhenNothingChanged) {
    dir_.Write("tavelo.cfg", kSettings);
    // Holds the inode and the time as well as the bytes, so even a rewrite with identical contents
    // counts as a change.
    const FileState before = FileState::Of(Path());
    const std::vector<std::function<void(TIniFile&)>> edits = {
        [](TIniFile& ini) { ini.ReadString("General", "Version", ""); },
        [](TIniFile&) {},
        [](TIniFile& ini) { ini.UpdateFile(); },
        [](TIniFile& ini) {
            ini.WriteInteger("General", "Version", 17);
            ini.WriteString("general", "DUREEALERTEROSE", "300");
            // The line in the file is "  Cout = 12,5  ". The comparison goes by value, so this
            // equal value must not cause the line to be rewritten as "Cout=12,5".
            ini.WriteFloat("Compte Net", "Cout", 12.5);
            ini.WriteInteger("Feries", "nb", 0);
            ini.UpdateFile();
        },
        [](TIniFile& ini) {
            // An erase or a deletion that finds nothing must not mark the file as changed, whether
            // the key or its whole section is missing.
            ini.EraseSection("Compte Absent");
            ini.DeleteKey("General", "Absent");
            ini.DeleteKey("Absent", "Version");
        },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        {
            TIniFile ini(Path());
            edits[i](ini);
        }
        EXPECT_TRUE(FileState::Of(Path()) == before);
        EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"tavelo.cfg"});
    }
}

TEST_F(IniFileTest, ASaveKeepsThePermissionsOfTheFile) {
    // Under a umask such as 022, a newly created file could not get 0664, so a save that makes a
    // new file has to set the mode explicitly. Each mode lets the owner read and write, so the
    // next round can fill the file again.
    for (mode_t mode : {0600, 0640, 0664, 0604}) {
        SCOPED_TRACE(mode);
        dir_.Write("tavelo.cfg", kSettings);
        chmod(Path().c_str(), mode);
        {
            TIniFile ini(Path());
            // The mode serves as the value, for example 384 for 0600. It is never the 17 already
            // in the file, so each round really saves.
            ini.WriteInteger("General", "Version", static_cast<int>(mode));
        }
        EXPECT_EQ(FileState::Of(Path()).mode, mode);
        EXPECT_EQ(TIniFile(Path()).ReadInteger("General", "Version", 0), static_cast<int>(mode));
    }
}

TEST_F(IniFileTest, ANewFileGetsTheModeThatTheUmaskLeaves) {
    // The umask belongs to the whole process. With 027 a file created with 0666 ends up as 0640.
    const mode_t saved = umask(027);
    {
        TIniFile ini(Path());
        ini.WriteInteger("General", "Version", 17);
    }
    // Restored only after the scope above, since the file is created by the commit in the
    // destructor and the umask has to be in force then.
    umask(saved);
    EXPECT_EQ(FileState::Of(Path()).mode, 0640u);
}

TEST_F(IniFileTest, AFileReachedThroughALinkIsReplacedAndTheLinkStays) {
    fs::create_directory(dir_.Path() / "real");
    dir_.Write("real/tavelo.cfg", kSettings);
    fs::create_symlink(dir_.Path() / "real" / "tavelo.cfg", dir_.Path() / "link.cfg");
    {
        // Reads and writes go through the link. Replacing the path as given would turn link.cfg
        // into a regular file and leave the real one at its old contents.
        TIniFile ini(Path("link.cfg"));
        EXPECT_EQ(ini.ReadInteger("General", "Version", 0), 17);
        ini.WriteInteger("General", "Version", 18);
    }
    EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link.cfg"));
    EXPECT_EQ(dir_.Read("real/tavelo.cfg"), Replace(kFile, "Version=17", "Version=18"));
    // The real folder must hold no temporary file either.
    EXPECT_EQ(Entries(dir_.Path() / "real"), std::vector<std::string>{"tavelo.cfg"});
}

} // namespace

// A file that is there but cannot be read reads as empty; writing to it
// must not replace it by the few keys written, which would lose the rest.
// Root reads every file, so the check runs as an unprivileged user then.
TEST_F(IniFileTest, AFileThatCannotBeReadIsNotReplacedByAWrite) {
    const std::string path = Path();
    {
        std::ofstream out(path);
        out << kSettings;
    }
    // Anyone may write the file and the folder, nobody may read the file.
    ASSERT_EQ(chmod(path.c_str(), 0222), 0);
    // Lets the unprivileged user create and replace names in the folder, so that the refusal comes
    // from the unreadable file and not from a locked folder.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);

    // Gives its result as a number because it may run in a child process, which can hand only an
    // exit status to the parent: 0 for the expected refusal, 1 if nothing was raised, 2 if the
    // file could be read, 3 for another message.
    auto essai = [&path]() -> int {
        TIniFile ini(path);
        if (ini.ReadInteger("General", "DureeAlerteRose", -1) != -1)
            return 2; // it could be read after all
        try {
            ini.WriteInteger("General", "DureeAlerteRose", 1);
            ini.UpdateFile();
        } catch (const EIniFileException& e) {
            return e.Message() == "Impossible d'écrire dans " + path ? 0 : 3;
        }
        return 1;
    };

    int resultat;
    // Privileges that were given up with setuid cannot be taken back, so a child process gives
    // them up and the test itself stays root.
    if (geteuid() == 0) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first, because after setuid the process may no longer change it. Exit
            // status 4 tells this failure apart from the results of essai.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(4);
            // _exit skips the destructors and exit handlers that the child shares by copy with the
            // parent, so the child neither cleans up the fixture nor goes on with the remaining
            // tests.
            _exit(essai());
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status, so this has to hold before the status is
        // taken apart.
        ASSERT_TRUE(WIFEXITED(status));
        resultat = WEXITSTATUS(status);
    } else {
        resultat = essai();
    }
    EXPECT_EQ(resultat, 0);
    // Gives back the read permission, without which the comparison below could not open the file
    // when the test does not run as root.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(dir_.Read("tavelo.cfg"), kSettings);
}
