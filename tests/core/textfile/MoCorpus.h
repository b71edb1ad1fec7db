#pragma once
// A corpus of real translated texts, built at run time from the compiled
// message catalogues (.mo files) the machine has, for measuring encoding
// detection. Nothing of it is stored in the repository.
//
// Used by the detection accuracy test and by bench/tool_detect_accuracy.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/Unicode.h"
#include "textfile/Charsets.h"
#include "textfile/LetterStatistics.h"
#include "textfile/TextEncoding.h"

namespace qwed::testing {

// The translated strings (msgstr, plural forms split) of one .mo file, as UTF-8.
// Catalogues in other charsets than UTF-8, and damaged files, give nothing.
inline std::vector<std::string> readMoStrings(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 28) return out;
    auto u32 = [&](size_t at, bool swap) -> std::uint32_t {
        if (at + 4 > data.size()) return 0;
        std::uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        if (swap) v = __builtin_bswap32(v);
        return v;
    };
    const std::uint32_t magic = u32(0, false);
    bool swap;
    if (magic == 0x950412DE) swap = false;
    else if (magic == 0xDE120495) swap = true;
    else return out;
    const std::uint32_t count = u32(8, swap);
    const std::uint32_t originals = u32(12, swap);
    const std::uint32_t translations = u32(16, swap);
    auto entry = [&](std::uint32_t table, std::uint32_t i, std::string_view& s) {
        const std::uint64_t at = table + std::uint64_t{i} * 8;
        if (at + 8 > data.size()) return false;
        const std::uint32_t len = u32(at, swap), off = u32(at + 4, swap);
        if (std::uint64_t{off} + len > data.size()) return false;
        s = std::string_view(data).substr(off, len);
        return true;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view id, str;
        if (!entry(originals, i, id) || !entry(translations, i, str)) return {};
        if (id.empty()) {  // the header: only UTF-8 catalogues are used
            if (str.find("charset=UTF-8") == std::string_view::npos &&
                str.find("charset=utf-8") == std::string_view::npos)
                return {};
            continue;
        }
        size_t start = 0;
        while (start <= str.size()) {
            size_t end = str.find('\0', start);
            if (end == std::string_view::npos) end = str.size();
            if (end > start) out.emplace_back(str.substr(start, end - start));
            start = end + 1;
        }
    }
    return out;
}

struct Sample {
    std::u16string text;
    std::string bytes;  // the text in the corpus's encoding
};

inline size_t codePoints(std::u16string_view s) {
    size_t n = 0;
    for (char16_t c : s) n += !(c >= 0xDC00 && c <= 0xDFFF);
    return n;
}

// Up to `limit` distinct texts of at least `minLength` characters from the
// catalogues of `locales`, each representable in `encoding` and holding at
// least one non-ASCII byte there (pure ASCII is valid UTF-8 and never reaches
// detection). Locales take turns so that each gets its share.
inline std::vector<Sample> buildCorpus(EncodingId encoding, const std::vector<std::string>& locales,
                                       size_t limit, size_t minLength = 50,
                                       const std::filesystem::path& root = "/usr/share/locale") {
    namespace fs = std::filesystem;
    std::vector<std::vector<Sample>> perLocale;
    std::set<std::u16string> seen;
    const size_t share = std::max<size_t>(1, limit / std::max<size_t>(1, locales.size()) + 1);
    for (const std::string& locale : locales) {
        std::vector<Sample> mine;
        std::error_code ec;
        const fs::path dir = root / locale / "LC_MESSAGES";
        std::vector<fs::path> files;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".mo") files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            for (const std::string& s : readMoStrings(f)) {
                if (mine.size() >= share) break;
                std::u16string text = utf8ToUtf16(s);
                if (codePoints(text) < minLength || utf16ToUtf8(text) != s) continue;
                if (seen.count(text)) continue;
                auto bytes = Charsets::encode(encoding, text);
                if (!bytes) continue;
                if (std::none_of(bytes->begin(), bytes->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                    continue;
                seen.insert(text);
                mine.push_back({std::move(text), std::move(*bytes)});
            }
            if (mine.size() >= share) break;
        }
        perLocale.push_back(std::move(mine));
    }
    std::vector<Sample> out;
    for (size_t i = 0; out.size() < limit; ++i) {
        bool any = false;
        for (auto& v : perLocale) {
            if (i < v.size() && out.size() < limit) {
                out.push_back(std::move(v[i]));
                any = true;
            }
        }
        if (!any) break;
    }
    return out;
}

struct SampleSet {
    const char* name;
    EncodingId encoding;
    std::vector<std::string> locales;
};

inline const std::vector<SampleSet>& sampleSets() {
    static const std::vector<std::string> western{"de", "fr", "es", "it", "pt", "pt_BR", "nl", "sv", "da", "fi", "ca", "is"};
    static const std::vector<SampleSet> sets{
        {"Windows-1252", Encodings::windowsCP1252, western},
        {"ISO Latin 1", Encodings::isoLatin1, western},
        {"Mac OS Roman", Encodings::macOSRoman, western},
        {"Windows-1251", Encodings::windowsCP1251, {"ru", "uk", "bg", "be", "sr", "mk"}},
        {"KOI8-R", Encodings::koi8R, {"ru"}},
        {"Shift JIS", Encodings::shiftJIS, {"ja"}},
        {"EUC-JP", Encodings::japaneseEUC, {"ja"}},
        {"GB 18030", Encodings::gb18030, {"zh_CN"}},
        {"Big5", Encodings::big5, {"zh_TW", "zh_HK"}},
        {"EUC-KR", Encodings::eucKR, {"ko"}},
    };
    return sets;
}

// Samples of exactly `length` characters cut from the running text of the
// catalogues of `locales` (each translation on a line of its own) that the
// detector's language statistics were not counted from
// (textfile/LetterStatistics.h): up to `limit` of them, each representable in
// `encoding` with at least one byte from 0x80 up. Translations the encoding
// cannot hold are left out of the running text. Locales take turns.
inline std::vector<Sample> buildHeldOutCorpus(EncodingId encoding, const std::vector<std::string>& locales,
                                              size_t length, size_t limit,
                                              const std::filesystem::path& root = "/usr/share/locale") {
    namespace fs = std::filesystem;
    std::vector<std::vector<Sample>> perLocale;
    const size_t share = std::max<size_t>(1, limit / std::max<size_t>(1, locales.size()) + 1);
    for (const std::string& locale : locales) {
        std::vector<Sample> mine;
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(root / locale / "LC_MESSAGES", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".mo" &&
                letter_statistics::heldOutForMeasuring(it->path().filename().string()))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        std::u16string running;
        size_t runningPoints = 0;
        std::set<std::u16string> seen;
        for (const fs::path& f : files) {
            for (const std::string& s : readMoStrings(f)) {
                if (mine.size() >= share) break;
                std::u16string text = utf8ToUtf16(s);
                if (utf16ToUtf8(text) != s || !seen.insert(text).second || !Charsets::encode(encoding, text)) continue;
                running += text;
                running += u'\n';
                runningPoints += codePoints(text) + 1;
                while (runningPoints >= length && mine.size() < share) {
                    size_t units = 0;
                    for (size_t points = 0; points < length; ++points)
                        units += (running[units] >= 0xD800 && running[units] <= 0xDBFF) ? 2 : 1;
                    std::u16string piece = running.substr(0, units);
                    running.erase(0, units);
                    runningPoints -= length;
                    auto bytes = Charsets::encode(encoding, piece);
                    if (!bytes || std::none_of(bytes->begin(), bytes->end(),
                                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                        continue;
                    mine.push_back({std::move(piece), std::move(*bytes)});
                }
            }
            if (mine.size() >= share) break;
        }
        perLocale.push_back(std::move(mine));
    }
    std::vector<Sample> out;
    for (size_t i = 0; out.size() < limit; ++i) {
        bool any = false;
        for (auto& v : perLocale) {
            if (i < v.size() && out.size() < limit) {
                out.push_back(std::move(v[i]));
                any = true;
            }
        }
        if (!any) break;
    }
    return out;
}

// The languages and code pages of old files beyond Western Europe (and a few
// Western ones, which must stay as they are), one row per pair.
inline const std::vector<SampleSet>& regionalSets() {
    using namespace Encodings;
    static const std::vector<SampleSet> sets{
        {"Czech, Windows-1250", windowsCP1250, {"cs"}},
        {"Czech, ISO 8859-2", isoLatin2, {"cs"}},
        {"Czech, DOS 852", dosLatin2, {"cs"}},
        {"Slovak, Windows-1250", windowsCP1250, {"sk"}},
        {"Polish, Windows-1250", windowsCP1250, {"pl"}},
        {"Polish, ISO 8859-2", isoLatin2, {"pl"}},
        {"Polish, DOS 852", dosLatin2, {"pl"}},
        {"Hungarian, Windows-1250", windowsCP1250, {"hu"}},
        {"Hungarian, ISO 8859-2", isoLatin2, {"hu"}},
        {"Croatian, Windows-1250", windowsCP1250, {"hr"}},
        {"Slovenian, Windows-1250", windowsCP1250, {"sl"}},
        {"Romanian, ISO 8859-16", isoLatin10, {"ro"}},
        {"Latvian, Windows-1257", windowsBalticRim, {"lv"}},
        {"Lithuanian, Windows-1257", windowsBalticRim, {"lt"}},
        {"Lithuanian, ISO 8859-13", isoLatin7, {"lt"}},
        {"Turkish, Windows-1254", windowsCP1254, {"tr"}},
        {"Turkish, ISO 8859-9", isoLatin5, {"tr"}},
        {"Hebrew, Windows-1255", windowsHebrew, {"he"}},
        {"Hebrew, ISO 8859-8", isoLatinHebrew, {"he"}},
        {"Greek, Windows-1253", windowsCP1253, {"el"}},
        {"Greek, ISO 8859-7", isoLatinGreek, {"el"}},
        {"Thai, TIS-620 (Windows-874)", dosThai, {"th"}},
        {"Arabic, Windows-1256", windowsArabic, {"ar"}},
        {"Russian, Windows-1251", windowsCP1251, {"ru"}},
        {"Ukrainian, Windows-1251", windowsCP1251, {"uk"}},
        {"Bulgarian, Windows-1251", windowsCP1251, {"bg"}},
        {"Russian, KOI8-R", koi8R, {"ru"}},
        {"German, Windows-1252", windowsCP1252, {"de"}},
        {"French, Windows-1252", windowsCP1252, {"fr"}},
        {"Spanish, Windows-1252", windowsCP1252, {"es"}},
        {"Portuguese, Windows-1252", windowsCP1252, {"pt", "pt_BR"}},
        {"Swedish, Windows-1252", windowsCP1252, {"sv"}},
        {"Icelandic, Windows-1252", windowsCP1252, {"is"}},
        {"French, Mac OS Roman", macOSRoman, {"fr"}},
        {"German, DOS 437", dosLatinUS, {"de"}},
        {"French, DOS 437", dosLatinUS, {"fr"}},
        {"Spanish, DOS 437", dosLatinUS, {"es"}},
    };
    return sets;
}

}  // namespace qwed::testing
