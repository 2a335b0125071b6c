// Any file, read as a program file that may carry a version block, never
// makes the reader fault or read past it; a block it accepts answers every
// query from inside itself.
#include "FuzzCommon.h"

#include "platform/VersionInfo.h"

#include <cstring>
#include <vector>

namespace {

void Interroger(const std::vector<unsigned char>& block) {
    static const char* const noms[] = {"\\StringFileInfo\\040C04E4\\ProductVersion",
                                       "\\StringFileInfo\\040C04E4\\FileVersion",
                                       "\\StringFileInfo\\040C04E4\\ProductName",
                                       "\\StringFileInfo\\040C04E4\\",
                                       "\\StringFileInfo\\040C04E4",
                                       "\\"};
    for (const char* nom : noms) {
        void* valeur = nullptr;
        UINT longueur = 0;
        if (VerQueryValueA(block.data(), nom, &valeur, &longueur)) {
            const auto* p = static_cast<const unsigned char*>(valeur);
            if (p < block.data() || p + longueur > block.data() + block.size() ||
                std::strlen(static_cast<const char*>(valeur)) + 1 != longueur)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PreparerFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as an image in memory, in a buffer of exactly its size.
    std::vector<unsigned char> image(data, data + size);
    size_t offset = 0, length = 0;
    if (FindElfSection(image.data(), image.size(), TAVELO_VERSION_SECTION, &offset, &length))
        VersionBlockValid(image.data() + offset, length);
    // The input as a bare block.
    if (VersionBlockValid(image.data(), image.size())) {
        uint32_t total;
        std::memcpy(&total, image.data() + 8, sizeof total);
        Interroger(std::vector<unsigned char>(image.begin(), image.begin() + total));
    }
    // The input as a program file.
    EcrireFichier("programme", data, size);
    DWORD handle = 0;
    const DWORD taille = GetFileVersionInfoSizeA("programme", &handle);
    if (taille != 0) {
        std::vector<unsigned char> block(taille);
        if (!GetFileVersionInfoA("programme", handle, taille, block.data()))
            std::abort();
        Interroger(block);
    }
    return 0;
}
