// Writes the traditional forms of the encoding detector's frequent Chinese
// characters as a C++ include, using the machine's ICU at build time.
//   qwed_traditional_hanzi OUTPUT
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

#include "textfile/FrequentHanzi.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    icu::UnicodeString list(qwed::frequent_hanzi::kSimplified);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Simplified-Traditional", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !t) {
        std::fprintf(stderr, "ICU has no Simplified-Traditional transliterator: %s\n", u_errorName(status));
        return 1;
    }
    t->transliterate(list);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("// Generated at build time by core/generators/traditional_hanzi.cpp.\n"
               "#pragma once\nnamespace qwed::frequent_hanzi {\ninline constexpr char16_t kTraditional[] = u\"",
               out);
    for (int32_t i = 0; i < list.length(); i = list.moveIndex32(i, 1)) {
        const UChar32 c = list.char32At(i);
        std::fprintf(out, c > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
    }
    std::fputs("\";\n}  // namespace qwed::frequent_hanzi\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
