// Counts the letters (ASCII ones too, which tell the languages apart) of the languages written with the legacy
// 8-bit encodings in the machine's message catalogues (half of them: see
// textfile/LetterStatistics.h) and writes the counts as a C++ include.
//   qwed_letter_statistics OUTPUT [LOCALE-FOLDER=/usr/share/locale]
// A language without catalogues gets no table; the detector then goes
// without its statistics.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "textfile/LetterStatistics.h"

namespace {

namespace fs = std::filesystem;

// The languages of the code pages the detector tells apart by their text.
const char* const kLanguages[] = {
    // Western (Windows-1252, ISO Latin 1 and 9, Mac OS Roman, DOS 437 and 850)
    "de", "fr", "es", "it", "pt", "pt_BR", "nl", "sv", "da", "nb", "nn", "fi", "ca", "is", "ga", "eu", "gl", "af",
    "sq", "oc", "br", "cy",
    // Central European (Windows-1250, ISO Latin 2, DOS 852, ISO 8859-16)
    "cs", "sk", "hu", "pl", "hr", "sl", "sr@latin", "bs", "ro",
    // Baltic (Windows-1257, ISO Latin 7 and 4)
    "lv", "lt", "et",
    // Turkish (Windows-1254, ISO Latin 5), Maltese and Esperanto (ISO Latin 3)
    "tr", "az", "mt", "eo",
    // Hebrew, Greek, Cyrillic, Arabic, Thai, Vietnamese
    "he", "yi", "el", "ru", "uk", "be", "bg", "mk", "sr", "ar", "fa", "ur", "th", "vi",
};

// The translated strings of a UTF-8 catalogue, appended to `out`.
void readCatalogue(const fs::path& file, std::vector<std::string>& out) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 28) return;
    auto u32 = [&](size_t at, bool swap) -> std::uint32_t {
        if (at + 4 > data.size()) return 0;
        std::uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return swap ? __builtin_bswap32(v) : v;
    };
    bool swap;
    if (u32(0, false) == 0x950412DE) swap = false;
    else if (u32(0, false) == 0xDE120495) swap = true;
    else return;
    const std::uint32_t count = u32(8, swap), originals = u32(12, swap), translations = u32(16, swap);
    std::vector<std::string> mine;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto entry = [&](std::uint32_t table, std::string& s) {
            const std::uint64_t at = table + std::uint64_t{i} * 8;
            if (at + 8 > data.size()) return false;
            const std::uint32_t len = u32(at, swap), off = u32(at + 4, swap);
            if (std::uint64_t{off} + len > data.size()) return false;
            s.assign(data, off, len);
            return true;
        };
        std::string id, str;
        if (!entry(originals, id) || !entry(translations, str)) return;
        if (id.empty()) {
            if (str.find("charset=UTF-8") == std::string::npos && str.find("charset=utf-8") == std::string::npos)
                return;
            continue;
        }
        mine.push_back(std::move(str));
    }
    out.insert(out.end(), mine.begin(), mine.end());
}

// Code points of UTF-8 text; malformed bytes are skipped.
template <typename F>
void forEachCodePoint(const std::string& s, F f) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        i += ok ? n : 1;
        if (ok) f(c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT [LOCALE-FOLDER]\n", argv[0]);
        return 2;
    }
    const fs::path root = argc == 3 ? fs::path(argv[2]) : fs::path("/usr/share/locale");
    std::string body, list;
    size_t languages = 0;
    for (const char* language : kLanguages) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::directory_iterator it(root / language / "LC_MESSAGES", ec), end; !ec && it != end; it.increment(ec))
            // The ISO code lists name countries and languages in their own
            // spellings: other languages' letters, not this one's.
            if (it->path().extension() == ".mo" && !it->path().filename().string().starts_with("iso_") &&
                !qwed::letter_statistics::heldOutForMeasuring(it->path().filename().string()))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> strings;
        for (const fs::path& f : files) readCatalogue(f, strings);
        std::map<char32_t, std::uint32_t> counts;
        std::uint64_t total = 0, nonAscii = 0;
        for (const std::string& s : strings)
            forEachCodePoint(s, [&](char32_t c) {
                if (!u_isalpha(static_cast<UChar32>(c))) return;
                ++counts[static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)))];
                if (c >= 0x80) ++nonAscii;
                ++total;
            });
        if (nonAscii < 100) continue;  // too little to say anything
        // Names and words from other languages: ASCII letters below one in a
        // thousand, and the others below one in two hundred of theirs, are
        // left to the floor every unseen letter gets.
        std::string entries;
        std::uint32_t kept = 0, size = 0;
        for (const auto& [c, n] : counts) {
            if (c < 0x80 ? std::uint64_t{n} * 1000 < total - nonAscii : n < 3 || std::uint64_t{n} * 200 < nonAscii)
                continue;
            char line[48];
            std::snprintf(line, sizeof line, "{0x%04X, %u}, ", static_cast<unsigned>(c), n);
            entries += line;
            kept += n;
            ++size;
        }
        std::string id = language;
        std::replace(id.begin(), id.end(), '@', '_');
        body += "inline constexpr LetterCount k_" + id + "[] = {" + entries + "};\n";
        list += "    {\"" + std::string(language) + "\", " + std::to_string(kept) + ", k_" + id + ", " +
                std::to_string(size) + "},\n";
        ++languages;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("// Generated at build time by core/generators/letter_statistics.cpp.\n"
               "#pragma once\n#include \"textfile/LetterStatistics.h\"\nnamespace qwed::letter_statistics {\n",
               out);
    std::fputs(body.c_str(), out);
    std::fprintf(out, "inline constexpr Language kLanguages[] = {\n%s    {nullptr, 0, nullptr, 0},\n};\n", list.c_str());
    std::fprintf(out, "inline constexpr std::size_t kLanguageCount = %zu;\n}  // namespace qwed::letter_statistics\n",
                 languages);
    return std::fclose(out) == 0 ? 0 : 1;
}
