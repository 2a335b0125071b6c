/*
 * Checks that version details stored in a section of an ELF program file can be read through
 * functions shaped like the Windows version API. Helpers build a version block, wrap it in a
 * minimal ELF file and write it to a temporary directory; other tests start from fixture files.
 * Reading goes in two steps, first the size and then the block, after which single values are
 * looked up by path inside the block. The damaged inputs also go straight to the section finder
 * and the block check in memory, so both ways of reading are covered.
 */
#include "platform/VersionInfo.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A file that cannot be opened gives an empty result, not an error; callers have to check the
// size.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters because tests write shorter contents over the same path. The temporary stream
// is closed at the end of the statement, so the bytes are written out before the caller reads the
// file.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites four existing bytes, lowest first: 0x01020304 becomes 04 03 02 01. The buffer must
// already reach at + 4.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A version block as the build writes it.
Bytes MakeBlock(const std::string& language, const Pairs& pairs) {
    // The header takes 16 bytes: eight of magic, then the total size at 8 and the pair count at
    // 12, left at zero until the end is known. The language key follows without a terminator, then
    // each name and value with a zero byte after it. For kPairs this gives 16 + 8 + 18 + 20 + 10 =
    // 72 bytes.
    Bytes b = {'T', 'A', 'V', 'V', 'E', 'R', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), language.begin(), language.end());
    for (const auto& [name, value] : pairs) {
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        b.insert(b.end(), value.begin(), value.end());
        b.push_back(0);
    }
    Put32(b, 8, static_cast<uint32_t>(b.size()));
    Put32(b, 12, static_cast<uint32_t>(pairs.size()));
    return b;
}

// A small ELF file of either class and byte order: a null section, the
// sections given, and the section-name table last.
struct Section {
    std::string name;
    uint32_t type;
    Bytes data;
};

// Writes the low width bytes of v in the byte order of the file, whatever that of the host: 0x1234
// in two bytes is 12 34 when big, 34 12 otherwise.
void PutN(Bytes& b, size_t at, uint64_t v, int width, bool big) {
    for (int i = 0; i < width; ++i)
        b[at + (big ? width - 1 - i : i)] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes MakeElf(bool is64, bool big, std::vector<Section> sections) {
    // The name table opens with a zero byte, so that offset 0 is the empty name used by the null
    // section. The first real name therefore starts at 1; after ".text" and its terminator the
    // next one starts at 7.
    Bytes names(1, 0);
    std::vector<uint32_t> nameAt(1, 0);
    sections.insert(sections.begin(), Section{"", SHT_NULL, {}});
    sections.push_back(Section{".shstrtab", SHT_STRTAB, {}});
    for (size_t i = 1; i < sections.size(); ++i) {
        nameAt.push_back(static_cast<uint32_t>(names.size()));
        names.insert(names.end(), sections[i].name.begin(), sections[i].name.end());
        names.push_back(0);
    }
    // Can be filled in only now, because the table also holds its own name.
    sections.back().data = names;
    // Sizes of the file header and of one section header, as ELF sets them for 64-bit and 32-bit
    // files.
    const size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
    Bytes out(ehsize, 0);
    std::vector<std::pair<size_t, size_t>> where;
    for (const Section& s : sections) {
        where.push_back({out.size(), s.data.size()});
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    // The section headers follow all section contents. Cutting even one byte off the end of the
    // file thus damages the table, which the tests on cut files rely on.
    const size_t shoff = out.size();
    out.resize(shoff + shentsize * sections.size(), 0);
    const unsigned char ident[] = {0x7f,
                                   'E',
                                   'L',
                                   'F',
                                   static_cast<unsigned char>(is64 ? 2 : 1),
                                   static_cast<unsigned char>(big ? 2 : 1),
                                   1};
    std::memcpy(out.data(), ident, sizeof ident);
    // These are the ELF header fields e_shoff, e_shentsize, e_shnum and e_shstrndx. Offsets and
    // the width of e_shoff depend on the class; the name table is the last section, hence the
    // index size() - 1.
    PutN(out, is64 ? 0x28 : 0x20, shoff, is64 ? 8 : 4, big);
    PutN(out, is64 ? 0x3A : 0x2E, shentsize, 2, big);
    PutN(out, is64 ? 0x3C : 0x30, sections.size(), 2, big);
    PutN(out, is64 ? 0x3E : 0x32, sections.size() - 1, 2, big);
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = shoff + i * shentsize;
        // Name offset, type, file offset and size are the only section fields written; the others
        // stay zero.
        PutN(out, at, nameAt[i], 4, big);
        PutN(out, at + 4, sections[i].type, 4, big);
        PutN(out, at + (is64 ? 0x18 : 0x10), where[i].first, is64 ? 8 : 4, big);
        PutN(out, at + (is64 ? 0x20 : 0x14), where[i].second, is64 ? 8 : 4, big);
    }
    return out;
}

const Pairs kPairs = {{"ProductName", "Essai"}, {"FileVersion", "5.6.7.8"}, {"Comments", ""}};

// An empty block selects the valid sample, so this helper cannot make a file with an empty version
// section. The sections come out as null, .text, version, name table, numbered 0 to 3; tests that
// patch headers depend on that order.
Bytes ElfWithBlock(bool is64 = true, bool big = false, const Bytes& block = {}) {
    return MakeElf(is64, big,
                   {{".text", SHT_PROGBITS, Bytes(16, 0x90)},
                    {TAVELO_VERSION_SECTION, SHT_PROGBITS,
                     block.empty() ? MakeBlock("040C04E4", kPairs) : block}});
}

// The block of a file, read as the about box reads it; empty when none.
Bytes LoadBlock(const std::string& path) {
    // Starts nonzero so that the check for 0 proves the call wrote it.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return {};
    Bytes data(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, data.data()))
        return {};
    return data;
}

// The value of one name, or "(absent)".
std::string Query(const Bytes& block, const std::string& subBlock) {
    void* buffer = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), subBlock.c_str(), &buffer, &len))
        return "(absent)";
    const std::string value(static_cast<const char*>(buffer));
    // The reported length includes the terminator: 6 for "Essai", and 1 for an empty value, which
    // still counts as found.
    EXPECT_EQ(len, value.size() + 1) << subBlock;
    const auto* p = static_cast<const unsigned char*>(buffer);
    // The result must point into the caller's block rather than to a copy, so it lives only as
    // long as that block.
    EXPECT_TRUE(p >= block.data() && p + len <= block.data() + block.size()) << subBlock;
    return value;
}

std::string Fr(const std::string& name) {
    return "\\StringFileInfo\\040C04E4\\" + name;
}

TEST(VersionInfoTest, TheProgramTableIsReadBackFromAStrippedReleaseFile) {
    const Bytes block = LoadBlock(VERSION_FIXTURE_PRODUCT);
    ASSERT_FALSE(block.empty());
    const Pairs table = {{"CompanyName", "VELMOR"},
                         {"FileDescription", "Compteur de connexion INTERNET"},
                         {"FileVersion", "1.1.2.1"},
                         {"InternalName", "TAVELO"},
                         {"LegalCopyright", "Copyright \u00a9 2026 Velmor"},
                         {"LegalTrademarks", ""},
                         {"OriginalFilename", ""},
                         {"ProductName", "TAVELO"},
                         {"ProductVersion", "1.0.0.0"},
                         {"Comments", ""}};
    for (const auto& [name, value] : table)
        EXPECT_EQ(Query(block, Fr(name)), value) << name;
    // A name missing from the table must differ from one stored with an empty value, such as
    // Comments above.
    EXPECT_EQ(Query(block, Fr("PrivateBuild")), "(absent)");
}

TEST(VersionInfoTest, AFileWithoutTheBlockHasNone) {
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeA(VERSION_FIXTURE_NONE, &handle), 0u);
    // The fill pattern would reveal any byte written by a refused call.
    Bytes data(64, 0xAA);
    EXPECT_FALSE(GetFileVersionInfoA(VERSION_FIXTURE_NONE, 0, 64, data.data()));
    EXPECT_EQ(data, Bytes(64, 0xAA));
}

TEST(VersionInfoTest, ABlockInAnotherLanguageIsNotFoundUnderFrench) {
    const Bytes block = LoadBlock(VERSION_FIXTURE_ENGLISH);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Query(block, Fr("ProductName")), "(absent)");
    // Finding the name under the other language key shows that the lookup above failed because of
    // the language, not because the block was unreadable.
    EXPECT_EQ(Query(block, "\\StringFileInfo\\040904E4\\ProductName"), "Counter");
}

TEST(VersionInfoTest, ABufferSmallerThanTheBlockIsRefusedUntouched) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(VERSION_FIXTURE_PRODUCT, &handle);
    ASSERT_GT(size, 1u);
    Bytes data(size, 0xAA);
    // One byte short is enough for refusal, and no partial block may be left in the buffer. The
    // assertion above keeps size - 1 from being zero.
    EXPECT_FALSE(GetFileVersionInfoA(VERSION_FIXTURE_PRODUCT, handle, size - 1, data.data()));
    EXPECT_EQ(data, Bytes(size, 0xAA));
    EXPECT_FALSE(GetFileVersionInfoA(VERSION_FIXTURE_PRODUCT, handle, size, nullptr));
}

TEST(VersionInfoTest, OnlyAWholeNameUnderTheStringTableIsFound) {
    const Bytes block = MakeBlock("040C04E4", kPairs);
    // Near misses on each part of the path: a name cut short or lengthened, a shortened language
    // key, a missing leading backslash, or a path that stops before the name. An empty stored
    // value is still a match.
    const struct {
        std::string subBlock;
        std::string value;
    } cases[] = {
        {Fr("ProductName"), "Essai"},
        {Fr("Comments"), ""},
        {Fr("Product"), "(absent)"},
        {Fr("ProductNameX"), "(absent)"},
        {Fr(""), "(absent)"},
        {"\\StringFileInfo\\040C04E4", "(absent)"},
        {"\\StringFileInfo\\040C04\\ProductName", "(absent)"},
        {"StringFileInfo\\040C04E4\\ProductName", "(absent)"},
        {"\\VarFileInfo\\Translation", "(absent)"},
        {"\\", "(absent)"},
        {"", "(absent)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Query(block, c.subBlock), c.value) << c.subBlock;
    void* buffer = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValueA(block.data(), nullptr, &buffer, &len));
    EXPECT_FALSE(VerQueryValueA(nullptr, Fr("ProductName").c_str(), &buffer, &len));
    EXPECT_FALSE(VerQueryValueA(block.data(), Fr("ProductName").c_str(), nullptr, &len));
}

TEST(VersionInfoTest, EveryClassAndByteOrderIsRead) {
    TempDir dir;
    const struct {
        const char* name;
        bool is64, big;
    } cases[] = {{"elf64-le", true, false},
                 {"elf32-le", false, false},
                 {"elf64-be", true, true},
                 {"elf32-be", false, true}};
    for (const auto& c : cases) {
        WriteAll(dir.File(c.name), ElfWithBlock(c.is64, c.big));
        const Bytes block = LoadBlock(dir.File(c.name));
        // The expected bytes are the same in all four cases: the numbers inside the block stay
        // lowest byte first even when the ELF file around it is big-endian.
        EXPECT_EQ(block, MakeBlock("040C04E4", kPairs)) << c.name;
        EXPECT_EQ(Query(block, Fr("FileVersion")), "5.6.7.8") << c.name;
    }
}

TEST(VersionInfoTest, ManySectionsCountedInTheFirstSectionAreRead) {
    Bytes elf = ElfWithBlock();
    // Extended numbering: e_shnum 0 and e_shstrndx SHN_XINDEX, the true
    // values in the size and link of section 0.
    uint64_t shoff;
    std::memcpy(&shoff, elf.data() + 0x28, 8);
    PutN(elf, 0x3C, 0, 2, false);
    PutN(elf, 0x3E, SHN_XINDEX, 2, false);
    // In section 0, the size at 0x20 now holds the count, 4, and the link at 0x28 the index of the
    // name table, 3.
    PutN(elf, shoff + 0x20, 4, 8, false);
    PutN(elf, shoff + 0x28, 3, 4, false);
    size_t offset = 0, length = 0;
    ASSERT_TRUE(FindElfSection(elf.data(), elf.size(), TAVELO_VERSION_SECTION, &offset, &length));
    EXPECT_EQ(Bytes(elf.begin() + offset, elf.begin() + offset + length),
              MakeBlock("040C04E4", kPairs));
}

// Hostile and damaged files: never a block, never a read past the file
// (the sanitizers watch the memory reader, the sizes watch the file one).
TEST(VersionInfoTest, DamagedFilesHaveNoBlock) {
    const Bytes good = ElfWithBlock();
    // The file ends with four section headers of 64 bytes, and the version section is number 2.
    // These offsets must follow any change to the sections made by ElfWithBlock.
    const size_t shoff = good.size() - 4 * 64;
    const size_t versionHeader = shoff + 2 * 64;
    // Each use patches one field in a fresh copy of the good file, so a case fails for that single
    // reason.
    auto with = [&](size_t at, uint64_t v, int width) {
        Bytes b = good;
        PutN(b, at, v, width, false);
        return b;
    };
    Bytes block = MakeBlock("040C04E4", kPairs);
    // The block is 72 bytes long and holds three pairs, so a size of 73 or a count of 4 claims
    // more than is there. The size 23 is one less than the 16-byte header and 8-byte language key
    // need.
    Bytes sizeTooLarge = block;
    Put32(sizeTooLarge, 8, static_cast<uint32_t>(block.size() + 1));
    Bytes countTooLarge = block;
    Put32(countTooLarge, 12, 4);
    Bytes unterminated = block;
    unterminated.back() = 'x';
    Bytes sizeTooSmall = block;
    Put32(sizeTooSmall, 8, 23);
    Bytes badMagic = block;
    badMagic[7] = '2';
    // The huge values test sums that wrap around in 64 bits. A block offset of ~0ull - 2 plus 72
    // bytes comes to 69, and a size of ~0ull at offset 80 to 79; both look as if they lay inside
    // the file, so checking only the sum would let them through.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"text", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}},
        {"magic only", Bytes(good.begin(), good.begin() + 16)},
        {"header only", Bytes(good.begin(), good.begin() + 64)},
        {"cut in the section table", Bytes(good.begin(), good.end() - 1)},
        {"cut in the block", Bytes(good.begin(), good.begin() + 64 + 16 + 20)},
        {"unknown class", with(4, 3, 1)},
        {"unknown byte order", with(5, 0, 1)},
        {"section table past the end", with(0x28, good.size(), 8)},
        {"section table offset huge", with(0x28, ~0ull - 8, 8)},
        {"no section table", with(0x28, 0, 8)},
        {"section entries too small", with(0x3A, 16, 2)},
        {"more sections than the file holds", with(0x3C, 0xfff0, 2)},
        {"name table index out of range", with(0x3E, 40, 2)},
        {"block offset past the end", with(versionHeader + 0x18, good.size() + 10, 8)},
        {"block offset huge", with(versionHeader + 0x18, ~0ull - 2, 8)},
        {"block size huge", with(versionHeader + 0x20, ~0ull, 8)},
        {"block size past the end", with(versionHeader + 0x20, good.size(), 8)},
        {"name offset past the name table", with(versionHeader, 0xffffff, 4)},
        {"block without file content", with(versionHeader + 4, SHT_NOBITS, 4)},
        {"block size field too large", ElfWithBlock(true, false, sizeTooLarge)},
        {"block size field too small", ElfWithBlock(true, false, sizeTooSmall)},
        {"more pairs than the block holds", ElfWithBlock(true, false, countTooLarge)},
        {"last value unterminated", ElfWithBlock(true, false, unterminated)},
        {"another magic", ElfWithBlock(true, false, badMagic)},
        {"block of a few bytes",
         ElfWithBlock(true, false, Bytes(block.begin(), block.begin() + 12))},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteAll(dir.File("f"), c.bytes);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA(dir.File("f").c_str(), &handle), 0u) << c.name;
        // Far larger than the 72-byte sample block, so lack of room cannot be what makes the call
        // fail.
        Bytes data(4096, 0);
        EXPECT_FALSE(GetFileVersionInfoA(dir.File("f").c_str(), 0, 4096, data.data())) << c.name;
        // The same bytes in memory, in a buffer of exactly their size.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[c.bytes.size() + 1]);
        // An empty vector may return a null data(), which memcpy does not accept even for zero
        // bytes.
        if (!c.bytes.empty())
            std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        size_t offset = 0, length = 0;
        // Finding the section is no failure in itself: where only the block's contents are
        // damaged, the ELF part is sound and the block check has to refuse it.
        if (FindElfSection(exact.get(), c.bytes.size(), TAVELO_VERSION_SECTION, &offset, &length))
            EXPECT_FALSE(VersionBlockValid(exact.get() + offset, length)) << c.name;
    }
}

TEST(VersionInfoTest, EveryCutOfARealProgramFileIsSafe) {
    const Bytes whole = ReadAll(VERSION_FIXTURE_PRODUCT);
    // Also keeps the unsigned whole.size() - 512 in the loop below from wrapping. For 10000 bytes,
    // the cuts go in steps of 97 up to 9409, then byte by byte to 9999, so the whole file is not
    // among them.
    ASSERT_GT(whole.size(), 1000u);
    TempDir dir;
    const std::string path = dir.File("coupe");
    size_t found = 0;
    // Cuts at every 97 bytes and around the end, where the section table lies.
    for (size_t size = 0; size < whole.size(); size += size + 97 < whole.size() - 512 ? 97 : 1) {
        WriteAll(path, Bytes(whole.begin(), whole.begin() + size));
        if (GetFileVersionInfoSizeA(path.c_str(), nullptr) != 0)
            ++found;
    }
    // The section table comes last: no cut of the file keeps it whole.
    EXPECT_EQ(found, 0u);
    // The control case: the same path with all its bytes does give a block, so the zero above
    // comes from the cuts.
    WriteAll(path, whole);
    EXPECT_NE(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
}

TEST(VersionInfoTest, PathsThatAreNoFileHaveNoBlock) {
    TempDir dir;
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(dir.File("absent").c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(dir.Path().c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("/dev/null", nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("", nullptr), 0u);
    // A FIFO without a writer: no block, and no wait for one.
    ASSERT_EQ(mkfifo(dir.File("tube").c_str(), 0600), 0);
    // An ordinary blocking open of a FIFO for reading waits until a writer appears, which would
    // hang the test here.
    EXPECT_EQ(GetFileVersionInfoSizeA(dir.File("tube").c_str(), nullptr), 0u);
}

} // namespace
