/*
 * Finds the version section of an ELF file, checks the block in it and answers text lookups from
 * it. ReadBlock opens the file and lets FindSection walk the section table through a Source, which
 * refuses reads outside the file; VersionBlockValid must accept the bytes before they are used.
 * The size call and the copy call each read the file afresh, with no shared state. VerQueryValueA
 * then works on the caller's copy alone and checks it again before walking its pairs.
 */
#include "platform/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Has no terminating NUL, so it is compared with memcmp over its 8 bytes, not as a string.
constexpr char kMagic[8] = {'T', 'A', 'V', 'V', 'E', 'R', 'S', '1'};
// 24 bytes: magic at 0, size at 8, count at 12, language at 16. The first key starts right after.
constexpr size_t kHeader = 8 + 4 + 4 + 8;
// A block larger than this is no block of ours (and no reason to allocate).
constexpr uint64_t kMaxBlock = 1 << 20;

uint32_t Le32(const unsigned char* p) {
    // Built byte by byte, so p needs no alignment and the host's byte order does not matter.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of an ELF file, from memory or from a descriptor; every read is
// checked against the size.
class Source {
public:
    virtual ~Source() = default;
    virtual bool Read(uint64_t offset, size_t length, void* out) const = 0;
    // Set by the derived constructors; while it is 0, a read of one byte or more fails.
    uint64_t size = 0;
    bool Fits(uint64_t offset, uint64_t length) const {
        // Subtracts instead of adding, so a huge offset or length cannot wrap. With size 100,
        // offset 90 and length 20, 20 <= 10 is false.
        return offset <= size && length <= size - offset;
    }
};

class MemorySource : public Source {
public:
    // Borrows data, which must outlive this object.
    MemorySource(const unsigned char* data, size_t n) : data_(data) { size = n; }
    bool Read(uint64_t offset, size_t length, void* out) const override {
        if (!Fits(offset, length))
            return false;
        if (length > 0)
            std::memcpy(out, data_ + offset, length);
        return true;
    }

private:
    const unsigned char* data_;
};

class FileSource : public Source {
public:
    explicit FileSource(int fd) : fd_(fd) {
        struct stat st;
        // Anything but a regular file keeps size 0, so FindSection fails at the first header read.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            size = static_cast<uint64_t>(st.st_size);
    }
    bool Read(uint64_t offset, size_t length, void* out) const override {
        if (!Fits(offset, length))
            return false;
        size_t done = 0;
        // pread may deliver less than asked, so the loop goes on from done; a return of 0 means
        // the file ends sooner than fstat said.
        while (done < length) {
            const ssize_t n = pread(fd_, static_cast<char*>(out) + done, length - done,
                                    static_cast<off_t>(offset + done));
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    // Borrowed: ReadBlock opens and closes it.
    int fd_;
};

// Reads an unsigned integer of width bytes in the file's byte order.
bool ReadUint(const Source& src, uint64_t offset, int width, bool big, uint64_t* value) {
    // width must not exceed 8. The callers pass 2, 4 or 8.
    unsigned char b[8];
    if (!src.Read(offset, static_cast<size_t>(width), b))
        return false;
    uint64_t v = 0;
    // Byte i of the value, lowest first, comes from the far end when big is set: 01 02 gives 02,
    // then 01 << 8, so 0x0102.
    for (int i = 0; i < width; ++i)
        v |= uint64_t(b[big ? width - 1 - i : i]) << (8 * i);
    *value = v;
    return true;
}

struct SectionHeader {
    uint64_t name, type, offset, size, link;
};

struct ElfLayout {
    bool is64, big;
    uint64_t shoff, shentsize, shnum, shstrndx;
};

bool ReadSection(const Source& src, const ElfLayout& elf, uint64_t index, SectionHeader* sh) {
    if (index >= elf.shnum)
        return false;
    const uint64_t at = elf.shoff + index * elf.shentsize;
    const bool big = elf.big;
    // The 64-bit header has 8-byte flags and address fields before the offset, which moves it from
    // 0x10 to 0x18.
    if (elf.is64)
        return ReadUint(src, at + 0x00, 4, big, &sh->name) &&
               ReadUint(src, at + 0x04, 4, big, &sh->type) &&
               ReadUint(src, at + 0x18, 8, big, &sh->offset) &&
               ReadUint(src, at + 0x20, 8, big, &sh->size) &&
               ReadUint(src, at + 0x28, 4, big, &sh->link);
    return ReadUint(src, at + 0x00, 4, big, &sh->name) &&
           ReadUint(src, at + 0x04, 4, big, &sh->type) &&
           ReadUint(src, at + 0x10, 4, big, &sh->offset) &&
           ReadUint(src, at + 0x14, 4, big, &sh->size) &&
           ReadUint(src, at + 0x18, 4, big, &sh->link);
}

bool ReadLayout(const Source& src, ElfLayout* elf) {
    unsigned char ident[16];
    if (!src.Read(0, sizeof ident, ident) || ident[0] != 0x7f || ident[1] != 'E' ||
        ident[2] != 'L' || ident[3] != 'F')
        return false;
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), byte 5 the byte order (1 little, 2 big).
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return false;
    elf->is64 = ident[4] == 2;
    elf->big = ident[5] == 2;
    const bool big = elf->big;
    const bool ok = elf->is64 ? ReadUint(src, 0x28, 8, big, &elf->shoff) &&
                                    ReadUint(src, 0x3A, 2, big, &elf->shentsize) &&
                                    ReadUint(src, 0x3C, 2, big, &elf->shnum) &&
                                    ReadUint(src, 0x3E, 2, big, &elf->shstrndx)
                              : ReadUint(src, 0x20, 4, big, &elf->shoff) &&
                                    ReadUint(src, 0x2E, 2, big, &elf->shentsize) &&
                                    ReadUint(src, 0x30, 2, big, &elf->shnum) &&
                                    ReadUint(src, 0x32, 2, big, &elf->shstrndx);
    // An offset of 0 means there is no section table. Entries may be larger than the known header
    // but not smaller, which also keeps the division by shentsize below from being by zero.
    if (!ok || elf->shoff == 0 || elf->shentsize < (elf->is64 ? 0x40u : 0x28u))
        return false;
    // Many sections: the true count and string-table index sit in section 0.
    if (elf->shnum == 0 || elf->shstrndx == 0xffff) {
        SectionHeader first;
        const uint64_t shnum = elf->shnum;
        // ReadSection refuses an index not below shnum, so a count of 1 lets section 0 through
        // until the real count is set.
        elf->shnum = 1;
        if (!ReadSection(src, *elf, 0, &first))
            return false;
        elf->shnum = shnum == 0 ? first.size : shnum;
        if (elf->shstrndx == 0xffff)
            elf->shstrndx = first.link;
    }
    // The whole table lies inside the file (which also bounds the count).
    return elf->shnum <= src.size / elf->shentsize &&
           src.Fits(elf->shoff, elf->shnum * elf->shentsize);
}

bool FindSection(const Source& src, const char* name, uint64_t* offset, uint64_t* length) {
    ElfLayout elf;
    SectionHeader names;
    if (!ReadLayout(src, &elf) || !ReadSection(src, elf, elf.shstrndx, &names) ||
        !src.Fits(names.offset, names.size))
        return false;
    // The terminator is compared too, so a longer name that merely starts with the wanted one does
    // not match.
    const size_t wanted = std::strlen(name) + 1;
    std::vector<char> text(wanted);
    for (uint64_t i = 0; i < elf.shnum; ++i) {
        SectionHeader sh;
        if (!ReadSection(src, elf, i, &sh))
            return false;
        const uint64_t sht_nobits = 8;
        // A NOBITS section has no bytes in the file. The name offset is tested before the
        // subtraction, which would otherwise wrap.
        if (sh.type == sht_nobits || sh.name >= names.size || names.size - sh.name < wanted)
            continue;
        if (!src.Read(names.offset + sh.name, wanted, text.data()) ||
            std::memcmp(text.data(), name, wanted) != 0)
            continue;
        // The first section of that name decides: if it reaches outside the file, the search fails
        // instead of going on.
        if (!src.Fits(sh.offset, sh.size))
            return false;
        *offset = sh.offset;
        *length = sh.size;
        return true;
    }
    return false;
}

// Reads the version section of the file at path: the whole block, or
// nothing.
std::vector<unsigned char> ReadBlock(const char* path) {
    std::vector<unsigned char> block;
    if (path == nullptr)
        return block;
    // Non-blocking, so that a FIFO given as the path does not hang the open.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return block;
    FileSource src(fd);
    uint64_t offset = 0, length = 0;
    if (FindSection(src, TAVELO_VERSION_SECTION, &offset, &length) && length >= kHeader &&
        length <= kMaxBlock) {
        block.resize(static_cast<size_t>(length));
        // Validation comes before the final resize because it proves that the size field is at
        // most length. The resize then only drops trailing bytes: a 64-byte section whose size
        // field says 60 yields 60.
        if (!src.Read(offset, block.size(), block.data()) ||
            !VersionBlockValid(block.data(), block.size()))
            block.clear();
        else
            block.resize(Le32(block.data() + 8));
    }
    close(fd);
    return block;
}

} // namespace

bool FindElfSection(const unsigned char* image, size_t size, const char* name, size_t* offset,
                    size_t* length) {
    if (image == nullptr || name == nullptr)
        return false;
    // The offset and length found lie within size, so the casts back to size_t lose nothing.
    MemorySource src(image, size);
    uint64_t o = 0, l = 0;
    if (!FindSection(src, name, &o, &l))
        return false;
    *offset = static_cast<size_t>(o);
    *length = static_cast<size_t>(l);
    return true;
}

bool VersionBlockValid(const void* block, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    if (p == nullptr || size < kHeader || std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return false;
    const uint32_t total = Le32(p + 8);
    const uint32_t count = Le32(p + 12);
    // From here on total, not size, bounds the scan; bytes of the buffer beyond it are ignored.
    if (total < kHeader || total > size || total > kMaxBlock)
        return false;
    size_t at = kHeader;
    // Each pair needs two terminators. The product is 64-bit because a count of 0x80000000 doubled
    // in 32 bits would be 0 and pass unchecked. A count too large for the block ends at the first
    // text without a NUL before total.
    for (uint64_t i = 0; i < 2ull * count; ++i) {
        const void* end = std::memchr(p + at, 0, total - at);
        if (end == nullptr)
            return false;
        at = static_cast<size_t>(static_cast<const unsigned char*>(end) - p) + 1;
    }
    return true;
}

DWORD GetFileVersionInfoSizeA(const char* path, DWORD* handle) {
    if (handle != nullptr)
        *handle = 0;
    return static_cast<DWORD>(ReadBlock(path).size());
}

BOOL GetFileVersionInfoA(const char* path, DWORD, DWORD len, void* data) {
    const std::vector<unsigned char> block = ReadBlock(path);
    // The file is read again here and may have changed since the size was asked, so len is checked
    // against the block just read.
    if (data == nullptr || block.empty() || len < block.size())
        return 0;
    std::memcpy(data, block.data(), block.size());
    return 1;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || len == nullptr)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(block);
    // The block's own size bounds every read: first its header alone.
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return 0;
    // No buffer length is passed in, so the caller's buffer must hold as many bytes as this field
    // says.
    const uint32_t total = Le32(p + 8);
    if (!VersionBlockValid(block, total))
        return 0;
    static const char prefix[] = "\\StringFileInfo\\";
    const size_t prefixLength = sizeof prefix - 1;
    if (std::strncmp(subBlock, prefix, prefixLength) != 0)
        return 0;
    const char* language = subBlock + prefixLength;
    // The length test comes first so that language[8] and the 8 compared characters exist. The
    // comparison is exact: "040c04e4" does not match "040C04E4".
    if (std::strlen(language) < 9 || language[8] != '\\' || std::memcmp(language, p + 16, 8) != 0)
        return 0;
    const char* key = language + 9;
    const uint32_t count = Le32(p + 12);
    const char* at = reinterpret_cast<const char*>(p + kHeader);
    // strlen stays inside the block because VersionBlockValid found two terminators for each pair.
    for (uint32_t i = 0; i < count; ++i) {
        const char* value = at + std::strlen(at) + 1;
        const size_t valueLength = std::strlen(value);
        // Keys match with case, and the first of duplicate keys wins. The value is not copied, so
        // *buffer lasts only as long as the caller's block; "1.2" gives a length of 4.
        if (std::strcmp(at, key) == 0) {
            *buffer = const_cast<char*>(value);
            *len = static_cast<UINT>(valueLength + 1);
            return 1;
        }
        at = value + valueLength + 1;
    }
    return 0;
}
