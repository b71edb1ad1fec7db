#pragma once
// Everyday files that are almost all ASCII — source code, licences, package
// documentation — with one to three typographic characters or accented
// letters put where writers put them (© before a year, ° after a number,
// “quotes” around words, an apostrophe inside a word, a dash between words or
// numbers, a bullet starting a line, an accented name), then stored in a
// legacy encoding. Built at run time from the files the machine has; nothing
// of it is stored in the repository. The same seed gives the same corpus on
// the same files.
//
// Used by the detection accuracy test and by bench/tool_detect_accuracy.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MoCorpus.h"
#include "textfile/Charsets.h"
#include "textfile/TextEncoding.h"

namespace qwed::testing {

// Reproducible on every standard library (std::uniform_int_distribution is not).
struct CorpusRandom {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
};

// Printable ASCII with tabs, line breaks and form feeds (licences have them).
inline bool isPlainAsciiText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' || b == '\f';
    });
}

enum class PlainTextKind { source, licence, documentation };

// The plain-ASCII files of one kind the machine has (at most `limit`, spread
// evenly over the sorted list, each cut to 64 KiB).
inline std::vector<std::string> plainAsciiFiles(PlainTextKind kind, size_t limit = 400) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code ec;
    auto walk = [&](const fs::path& root, int depth, const std::function<bool(const fs::path&)>& take) {
        const auto opts = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(root, opts, ec), end; !ec && it != end; it.increment(ec)) {
            if (it.depth() > depth) {
                it.disable_recursion_pending();
                continue;
            }
            std::error_code e;
            if (it->is_regular_file(e) && take(it->path())) paths.push_back(it->path());
        }
        ec.clear();
    };
    auto nameStarts = [](const fs::path& p, std::initializer_list<const char*> prefixes) {
        const std::string name = p.filename().string();
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const char* pre) { return name.rfind(pre, 0) == 0; });
    };
    switch (kind) {
    case PlainTextKind::source:
        walk("/usr/include", 4, [](const fs::path& p) {
            const auto ext = p.extension();
            return ext == ".h" || ext == ".hpp" || ext == ".c";
        });
        break;
    case PlainTextKind::licence:
        walk("/usr/share/common-licenses", 0, [](const fs::path&) { return true; });
        walk("/usr/share/doc", 1, [](const fs::path& p) { return p.filename() == "copyright"; });
        break;
    case PlainTextKind::documentation:
        walk("/usr/share/doc", 3, [&](const fs::path& p) {
            const auto ext = p.extension();
            return nameStarts(p, {"README", "AUTHORS", "TODO", "NEWS", "THANKS", "BUGS", "FAQ", "CONTRIBUTING"}) ||
                   ext == ".md" || ext == ".txt" || ext == ".rst";
        });
        break;
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    const size_t step = std::max<size_t>(1, paths.size() / std::max<size_t>(1, limit));
    for (size_t i = 0; i < paths.size() && out.size() < limit; i += step) {
        if (paths[i].extension() == ".gz") continue;
        std::ifstream in(paths[i], std::ios::binary);
        std::string data(64 * 1024, '\0');
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(in.gcount()));
        if (data.size() >= 200 && isPlainAsciiText(data)) out.push_back(std::move(data));
    }
    return out;
}

// A stretch of about `length` bytes of whole lines (one long line is cut after
// a word), starting at a random line; empty when the file has none that size.
inline std::string plainWindow(const std::string& file, size_t length, CorpusRandom& rng) {
    size_t start = rng.below(file.size());
    start = start == 0 ? 0 : file.find('\n', start);
    if (start == std::string::npos) return {};
    if (start > 0) ++start;
    std::string out;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        end = end == std::string::npos ? file.size() : end + 1;
        if (out.size() + (end - start) > length) {
            if (out.empty()) {
                const size_t cut = file.rfind(' ', start + length);
                if (cut != std::string::npos && cut > start + length / 2) out = file.substr(start, cut - start);
            }
            break;
        }
        out.append(file, start, end - start);
        start = end;
    }
    const size_t letters = std::count_if(out.begin(), out.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (out.size() < length / 2 || letters * 3 < out.size()) return {};
    return out;
}

// --- Where writers put typographic characters ------------------------------

namespace typographic {

inline bool isAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
inline bool isSpace(char16_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline char16_t at(const std::u16string& t, size_t i) { return i < t.size() ? t[i] : u' '; }
inline char16_t before(const std::u16string& t, size_t i) { return i > 0 ? t[i - 1] : u' '; }

// Positions where `pred` holds, one picked at random; npos when none.
template <class Pred>
size_t pick(const std::u16string& t, CorpusRandom& rng, Pred pred) {
    std::vector<size_t> hits;
    for (size_t i = 0; i < t.size(); ++i)
        if (pred(i)) hits.push_back(i);
    return hits.empty() ? std::u16string::npos : hits[rng.below(hits.size())];
}

inline bool startsWithAt(const std::u16string& t, size_t i, std::u16string_view s) {
    return t.compare(i, s.size(), s) == 0;
}

// Start of a standalone number (not part of an identifier such as x86 or utf8).
inline bool numberStart(const std::u16string& t, size_t i) {
    const char16_t b = before(t, i);
    return isDigit(t[i]) && !isDigit(b) && !isAsciiLetter(b) && b != '_' && b != '.' && b != '-' && b != '#' &&
           b != '$';
}
inline size_t numberEnd(const std::u16string& t, size_t i) {
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}
inline bool standaloneNumber(const std::u16string& t, size_t i) {
    if (!numberStart(t, i)) return false;
    const char16_t after = at(t, numberEnd(t, i));
    return !isAsciiLetter(after) && after != '_' && after != '.' && after < 0x80;
}
// The length of the word of ASCII letters starting at i (0 when none starts there).
inline size_t wordLength(const std::u16string& t, size_t i) {
    if (isAsciiLetter(before(t, i)) || !isAsciiLetter(t[i])) return 0;
    size_t j = i;
    while (j < t.size() && isAsciiLetter(t[j])) ++j;
    return j - i;
}

// A whole word of at least three letters, not part of an identifier.
inline bool wholeWord(const std::u16string& t, size_t i) {
    const size_t n = wordLength(t, i);
    const char16_t b = before(t, i), a = at(t, i + n);
    return n >= 3 && !isDigit(a) && a != '_' && a < 0x80 && !isDigit(b) && b != '_' && b < 0x80;
}

// Each edit returns how many non-ASCII characters it added (0: no place for it).
using Edit = size_t (*)(std::u16string&, CorpusRandom&);

inline size_t copyrightSign(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) { return startsWithAt(t, i, u"(c)") || startsWithAt(t, i, u"(C)"); });
    if (p != std::u16string::npos) return t.replace(p, 3, u"©"), 1;
    p = pick(t, rng, [&](size_t i) {
        return (startsWithAt(t, i, u"Copyright ") || startsWithAt(t, i, u"copyright ")) && isDigit(at(t, i + 10));
    });
    if (p != std::u16string::npos) return t.insert(p + 10, u"© "), 1;
    p = pick(t, rng, [&](size_t i) {
        return numberStart(t, i) && numberEnd(t, i) == i + 4 && (t[i] == '1' || t[i] == '2') && isSpace(before(t, i));
    });
    if (p != std::u16string::npos) return t.insert(p, u"© "), 1;
    return 0;
}

inline size_t degreeSign(std::u16string& t, CorpusRandom& rng) {
    const size_t p = pick(t, rng, [&](size_t i) { return standaloneNumber(t, i) && numberEnd(t, i) - i <= 3; });
    if (p == std::u16string::npos) return 0;
    const size_t end = numberEnd(t, p);
    t.insert(end, rng.chance(50) && isSpace(at(t, end)) ? (rng.chance(50) ? u"°C" : u"°F") : u"°");
    return 1;
}

inline size_t bullet(std::u16string& t, CorpusRandom& rng) {
    auto lineStart = [&](size_t i) { return i == 0 || t[i - 1] == '\n'; };
    size_t p = pick(t, rng, [&](size_t i) {
        if (!lineStart(i)) return false;
        size_t j = i;
        while (j < t.size() && t[j] == ' ') ++j;
        return (at(t, j) == '*' || at(t, j) == '-' || at(t, j) == '+' || at(t, j) == 'o') && at(t, j + 1) == ' ' &&
               isAsciiLetter(at(t, j + 2));
    });
    if (p != std::u16string::npos) {
        while (t[p] == ' ') ++p;
        return t[p] = u'•', 1;
    }
    p = pick(t, rng, [&](size_t i) { return lineStart(i) && wordLength(t, i) >= 2 && t[i] >= 'A' && t[i] <= 'Z'; });
    if (p == std::u16string::npos) return 0;
    return t.insert(p, u"• "), 1;
}

inline size_t plusMinus(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) { return startsWithAt(t, i, u"+/-"); });
    if (p != std::u16string::npos) return t.replace(p, 3, u"±"), 1;
    p = pick(t, rng, [&](size_t i) {
        return standaloneNumber(t, i) && numberEnd(t, i) - i <= 3 && isSpace(before(t, i));
    });
    if (p == std::u16string::npos) return 0;
    return t.insert(p, rng.chance(50) ? u"±" : u"± "), 1;
}

inline size_t tradeMark(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) { return startsWithAt(t, i, u"(TM)") || startsWithAt(t, i, u"(tm)"); });
    if (p != std::u16string::npos) return t.replace(p, 4, u"™"), 1;
    // After a name: capital first, then small letters only.
    p = pick(t, rng, [&](size_t i) {
        const size_t n = wordLength(t, i);
        if (n < 4 || t[i] < 'A' || t[i] > 'Z') return false;
        for (size_t j = i + 1; j < i + n; ++j)
            if (t[j] < 'a') return false;
        return isSpace(at(t, i + n)) || at(t, i + n) == ',' || at(t, i + n) == '.';
    });
    if (p == std::u16string::npos) return 0;
    return t.insert(p + wordLength(t, p), u"™"), 1;
}

inline size_t euroSign(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) { return t[i] == '$' && isDigit(at(t, i + 1)); });
    if (p != std::u16string::npos) return t[p] = u'€', 1;
    p = pick(t, rng, [&](size_t i) {
        return standaloneNumber(t, i) && numberEnd(t, i) - i <= 3 && isSpace(before(t, i));
    });
    if (p == std::u16string::npos) return 0;
    if (rng.chance(50)) t.insert(p, u"€");
    else t.insert(numberEnd(t, p), u" €");
    return 1;
}

inline size_t ellipsis(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) { return startsWithAt(t, i, u"...") && at(t, i + 3) != '.'; });
    if (p != std::u16string::npos) return t.replace(p, 3, u"…"), 1;
    p = pick(t, rng, [&](size_t i) { return t[i] == '.' && isAsciiLetter(before(t, i)) && isSpace(at(t, i + 1)); });
    if (p == std::u16string::npos) return 0;
    return t[p] = u'…', 1;
}

inline size_t apostrophe(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) {
        return t[i] == '\'' && isAsciiLetter(before(t, i)) && isAsciiLetter(at(t, i + 1));
    });
    if (p != std::u16string::npos) return t[p] = u'’', 1;
    // A possessive: "the user's".
    p = pick(t, rng, [&](size_t i) {
        const size_t n = wordLength(t, i);
        if (n < 5 || t[i + n - 1] != 's' || !isSpace(at(t, i + n))) return false;
        const char16_t last = t[i + n - 2];
        return last != 's' && last != 'u' && last != 'i' && last != 'a' && last != 'y';
    });
    if (p == std::u16string::npos) return 0;
    return t.insert(p + wordLength(t, p) - 1, u"’"), 1;
}

inline size_t doubleQuotes(std::u16string& t, CorpusRandom& rng) {
    size_t p = pick(t, rng, [&](size_t i) {
        if (t[i] != '"' || isAsciiLetter(before(t, i)) || !isAsciiLetter(at(t, i + 1))) return false;
        const size_t close = t.find(u'"', i + 1);
        return close != std::u16string::npos && close - i < 60 && t.find(u'\n', i) > close &&
               !isAsciiLetter(at(t, close + 1));
    });
    if (p != std::u16string::npos) {
        const size_t close = t.find(u'"', p + 1);
        t[p] = u'“';
        t[close] = u'”';
        return 2;
    }
    if (rng.chance(30)) {  // single quotes around a word
        p = pick(t, rng, [&](size_t i) { return wholeWord(t, i) && isSpace(before(t, i)); });
        if (p == std::u16string::npos) return 0;
        t.insert(p + wordLength(t, p), u"’");
        t.insert(p, u"‘");
        return 2;
    }
    p = pick(t, rng, [&](size_t i) { return wholeWord(t, i) && isSpace(before(t, i)); });
    if (p == std::u16string::npos) return 0;
    t.insert(p + wordLength(t, p), u"”");
    t.insert(p, u"“");
    return 2;
}

inline size_t dash(std::u16string& t, CorpusRandom& rng, char16_t which) {
    // A hyphen or two standing for a dash between words, a range of numbers
    // (en dash only), or a dash where a comma was.
    size_t p = pick(t, rng, [&](size_t i) { return t[i] == '-' && before(t, i) == ' ' && at(t, i + 1) == ' '; });
    if (p != std::u16string::npos) return t[p] = which, 1;
    p = pick(t, rng, [&](size_t i) {
        if (!startsWithAt(t, i, u"--")) return false;
        const char16_t b = before(t, i), a = at(t, i + 2);
        return (isAsciiLetter(b) && isAsciiLetter(a)) || (b == ' ' && a == ' ');
    });
    if (p != std::u16string::npos) return t.replace(p, 2, std::u16string(1, which)), 1;
    if (which == u'–') {
        p = pick(t, rng, [&](size_t i) {
            if (t[i] != '-' || !isDigit(before(t, i)) || !isDigit(at(t, i + 1))) return false;
            size_t j = i;
            while (j > 0 && isDigit(t[j - 1])) --j;
            const char16_t after = at(t, numberEnd(t, i + 1));
            return numberStart(t, j) && !isAsciiLetter(after) && after != '_' && after != '.' && after != '-';
        });
        if (p != std::u16string::npos) return t[p] = which, 1;
    }
    p = pick(t, rng, [&](size_t i) {
        return t[i] == ',' && isAsciiLetter(before(t, i)) && at(t, i + 1) == ' ' && isAsciiLetter(at(t, i + 2));
    });
    if (p == std::u16string::npos) return 0;
    t.replace(p, 2, rng.chance(50) ? std::u16string{u' ', which, u' '} : std::u16string(1, which));
    return 1;
}
inline size_t enDash(std::u16string& t, CorpusRandom& rng) { return dash(t, rng, u'–'); }
inline size_t emDash(std::u16string& t, CorpusRandom& rng) { return dash(t, rng, u'—'); }

// Names and loanwords with the accented letters Western encodings share.
inline size_t accentedWord(std::u16string& t, CorpusRandom& rng) {
    static const std::u16string_view names[] = {
        u"José",  u"René",   u"André", u"Müller", u"Jürgen", u"Zoë",   u"Søren", u"François",
        u"Gödel", u"Björn",  u"Sébastien", u"João", u"Gómez", u"Peña", u"Weiß",  u"Jörg",
        u"Brontë", u"Renée", u"Hoß",   u"Anaïs",  u"Muñoz",  u"Côté",  u"Núñez", u"Hélène",
    };
    static const std::u16string_view words[][2] = {
        {u"cafe", u"café"},     {u"naive", u"naïve"},   {u"resume", u"résumé"}, {u"facade", u"façade"},
        {u"cliche", u"cliché"}, {u"uber", u"über"},     {u"Zurich", u"Zürich"}, {u"Muller", u"Müller"},
        {u"Jose", u"José"},     {u"entree", u"entrée"}, {u"role", u"rôle"},     {u"Francois", u"François"},
    };
    auto nonAscii = [](std::u16string_view w) {
        return static_cast<size_t>(std::count_if(w.begin(), w.end(), [](char16_t c) { return c >= 0x80; }));
    };
    for (const auto& w : words) {
        const size_t p =
            pick(t, rng, [&](size_t i) { return wordLength(t, i) == w[0].size() && startsWithAt(t, i, w[0]); });
        if (p != std::u16string::npos) return t.replace(p, w[0].size(), w[1]), nonAscii(w[1]);
    }
    const std::u16string_view name = names[rng.below(std::size(names))];
    // After "by", "to", "from", "Author:": a name.
    size_t p = pick(t, rng, [&](size_t i) {
        return (startsWithAt(t, i, u"by ") || startsWithAt(t, i, u"to ") || startsWithAt(t, i, u"from ") ||
                startsWithAt(t, i, u"Author: ")) &&
               !isAsciiLetter(before(t, i));
    });
    if (p != std::u16string::npos) {
        const size_t nameAt = t.find(u' ', p) + 1;
        return t.insert(nameAt, std::u16string(name) + u" "), nonAscii(name);
    }
    // Else a capitalised word becomes a name.
    p = pick(t, rng, [&](size_t i) {
        return wordLength(t, i) >= 4 && t[i] >= 'A' && t[i] <= 'Z' && t[i + 1] >= 'a';
    });
    if (p == std::u16string::npos) return 0;
    return t.replace(p, wordLength(t, p), name), nonAscii(name);
}

inline const std::vector<Edit>& edits() {
    static const std::vector<Edit> list{copyrightSign, degreeSign, bullet,       plusMinus, tradeMark, euroSign,
                                        ellipsis,      apostrophe, doubleQuotes, enDash,    emDash,    accentedWord};
    return list;
}

}  // namespace typographic

// Up to `limit` distinct texts of about `length` bytes, each with one to
// three typographic characters or accented letters, stored in `encoding`
// (texts it cannot hold are left out). Source code, licences and
// documentation take turns.
inline std::vector<Sample> buildTypographicCorpus(EncodingId encoding, size_t length, size_t limit,
                                                  std::uint64_t seed = 2026) {
    static const std::vector<std::string> files[3] = {
        plainAsciiFiles(PlainTextKind::source),
        plainAsciiFiles(PlainTextKind::licence),
        plainAsciiFiles(PlainTextKind::documentation),
    };
    CorpusRandom rng{seed * 1000003 + length};
    std::vector<Sample> out;
    std::set<std::u16string> seen;
    const auto& edits = typographic::edits();
    for (size_t attempt = 0; out.size() < limit && attempt < limit * 20; ++attempt) {
        const auto& pool = files[attempt % 3];
        if (pool.empty()) continue;
        const std::string window = plainWindow(pool[rng.below(pool.size())], length, rng);
        if (window.empty()) continue;
        std::u16string text(window.begin(), window.end());
        const size_t wanted = 1 + rng.below(3);
        size_t added = 0;
        for (int tries = 0; added < wanted && tries < 12; ++tries) {
            std::u16string edited = text;
            const size_t n = edits[rng.below(edits.size())](edited, rng);
            if (n == 0 || added + n > wanted) continue;
            text = std::move(edited);
            added += n;
        }
        if (added == 0 || !seen.insert(text).second) continue;
        auto bytes = Charsets::encode(encoding, text);
        if (!bytes) continue;
        out.push_back({std::move(text), std::move(*bytes)});
    }
    return out;
}

// The lengths the corpus is measured at: a short note, a paragraph, a page.
inline constexpr size_t kTypographicLengths[] = {80, 300, 1500};

}  // namespace qwed::testing
