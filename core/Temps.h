// Durations: whole seconds, shown as hours:minutes:seconds.
#pragma once

#include <cstdint>
#include <string>

class TTemps {
public:
    int Secondes;

    explicit TTemps(int secondes) : Secondes(secondes) {}
    TTemps() : Secondes(0) {}

    // "%02d:%02d:%02d", the count taken as unsigned and the hours not
    // bounded; the buffer holds at least TailleTexte characters.
    void Texte(char* tampon) const;
    // Colon-separated groups in base 60, other characters ignored.
    int Lire(const char* texte);

    // 13 characters at most (-1 gives 1193046:28:15) and the terminator.
    static constexpr int TailleTexte = 14;
};

void TexteTemps(int secondes, char* tampon);

// A sum of durations made in 64 bits, held within an int: large plans never
// overflow.
int Sature(int64_t secondes);
std::string TexteTemps(int secondes);
