#include "core/Temps.h"

#include <climits>
#include <cstdint>
#include <cstdio>

void TTemps::Texte(char* tampon) const {
    const uint32_t s = static_cast<uint32_t>(Secondes);
    std::snprintf(tampon, TailleTexte, "%02u:%02u:%02u", s / 3600, s % 3600 / 60, s % 60);
}

int TTemps::Lire(const char* texte) {
    // Sums are held in 64 bits and stopped at the largest int, so that a
    // text too large for 32 bits reads as the longest duration, not as a
    // wrapped (negative) one.
    const int64_t max = INT_MAX;
    int64_t acc = 0;
    int64_t v = 0;
    for (const char* p = texte; *p != '\0'; ++p) {
        if (*p == ':') {
            acc = acc * 60 + v;
            if (acc > max)
                acc = max;
            v = 0;
        } else if (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            if (v > max)
                v = max;
        }
    }
    int64_t result = acc * 60 + v;
    if (result > max)
        result = max;
    Secondes = static_cast<int>(result);
    return Secondes;
}

int Sature(int64_t secondes) {
    if (secondes > INT_MAX)
        return INT_MAX;
    if (secondes < INT_MIN)
        return INT_MIN;
    return static_cast<int>(secondes);
}

void TexteTemps(int secondes, char* tampon) {
    TTemps(secondes).Texte(tampon);
}

std::string TexteTemps(int secondes) {
    char tampon[TTemps::TailleTexte];
    TexteTemps(secondes, tampon);
    return tampon;
}
