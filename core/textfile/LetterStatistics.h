#pragma once
// How often each letter (ASCII ones included: they say which language a text
// is in, and so which accented letters it should have) occurs in the languages written with
// the legacy 8-bit encodings: the encoding detector's language statistics.
// core/generators/letter_statistics.cpp counts them at build time in the
// machine's own message catalogues (/usr/share/locale/*/LC_MESSAGES/*.mo),
// from half of each language's catalogues; the other half is kept for
// measuring the detector (tests/core/textfile/MoCorpus.h), so that it is
// never measured on the texts it learnt from.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qwed::letter_statistics {

struct LetterCount {
    char32_t letter;  // lower case
    std::uint32_t count;
};

struct Language {
    const char* name;      // the catalogues' folder name: "cs", "pt_BR"
    std::uint32_t total;   // letters counted
    const LetterCount* letters;  // by code point
    std::size_t size;
};

// Whether a catalogue (by its file name, "coreutils.mo") is kept for
// measuring rather than counted.
inline bool heldOutForMeasuring(std::string_view fileName) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : fileName) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return (h & 1u) != 0;
}

}  // namespace qwed::letter_statistics
