// Prints how often decoding gives back the original text of texts stored in
// legacy encodings: real translated strings (tests/core/textfile/MoCorpus.h)
// and everyday mostly-ASCII files with a few typographic characters
// (tests/core/textfile/TypographicCorpus.h).
//
//   tool_detect_accuracy [samples-per-row=2000] [min-length=50] [-v] [--mo | --typographic | --regional]
//                        [--only=ROW-NAME-PART]
//
// --regional: samples of 200 and of 50 characters cut from the running text of
// the catalogues the detector's language statistics were not counted from.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "../tests/core/textfile/MoCorpus.h"
#include "../tests/core/textfile/TypographicCorpus.h"
#include "common/Unicode.h"
#include "textfile/TextFileCodec.h"

namespace {

using namespace qwed;

// The non-ASCII characters of a text with a little context, on one line.
std::string excerpts(std::u16string_view text) {
    std::u16string out;
    // End of the last excerpt. Characters before it are already shown, so neighbours share one
    // excerpt and nothing is printed twice.
    size_t shownUntil = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80 || i < shownUntil) continue;
        // Takes 25 units before the character and 25 from it on; the test against 25 keeps the
        // unsigned subtraction from wrapping. With characters at 100, 110 and 130, the first
        // excerpt covers 75 to 124, 110 is skipped, and 130 starts a new one at 125.
        const size_t from = std::max(shownUntil, i >= 25 ? i - 25 : 0);
        const size_t to = std::min(text.size(), i + 25);
        if (!out.empty()) out += u" … ";
        for (size_t j = from; j < to; ++j) out += text[j] == u'\n' ? u'|' : text[j];
        shownUntil = to;
    }
    return utf16ToUtf8(out);
}

// Prints one table row and returns the number of samples and of correct ones, which the regional
// table adds up.
std::pair<size_t, size_t> measure(const char* name, const std::vector<testing::Sample>& corpus, bool verbose,
                                  bool shortTexts) {
    size_t correct = 0;
    // Counts failures by the encoding that was guessed. The map keeps them sorted by title, so the
    // output order is stable between runs.
    std::map<std::string, size_t> wrong;
    for (const auto& s : corpus) {
        const DecodedText d = TextFileCodec::decode(s.bytes);
        // Compares the text, not the encoding: a different encoding that reads the bytes the same
        // way counts as correct. Line endings are normalized first so that they alone cannot cause
        // a mismatch.
        if (d.text == TextFileCodec::normalizeLineEndings(s.text)) {
            ++correct;
        } else {
            ++wrong[d.encoding.title()];
            if (verbose) {
                // The characters read differently, as "wanted>read".
                const std::u16string wanted = TextFileCodec::normalizeLineEndings(s.text);
                std::u16string differences;
                // Compares position by position up to the shorter length. Each difference adds
                // four units, so the list stops after ten.
                for (size_t i = 0; i < std::min(wanted.size(), d.text.size()) && differences.size() < 40; ++i)
                    if (wanted[i] != d.text[i]) differences += std::u16string{wanted[i], u'>', d.text[i], u' '};
                std::string shown = shortTexts ? utf16ToUtf8(s.text) : excerpts(s.text);
                std::replace(shown.begin(), shown.end(), '\n', '|');
                // Goes to stderr, so stdout holds only the tables and can be redirected on its
                // own.
                std::fprintf(stderr, "[%s as %s] %s {%s}\n", name, d.encoding.title().c_str(), shown.c_str(),
                             utf16ToUtf8(differences).c_str());
            }
        }
    }
    std::string guesses;
    for (const auto& [title, n] : wrong) guesses += (guesses.empty() ? "" : ", ") + title + " " + std::to_string(n);
    // An empty corpus prints 0.0% instead of dividing by zero.
    std::printf("| %s | %zu | %zu | %.1f%% | %s |\n", name, corpus.size(), correct,
                corpus.empty() ? 0.0 : 100.0 * static_cast<double>(correct) / static_cast<double>(corpus.size()),
                guesses.c_str());
    return {corpus.size(), correct};
}

}  // namespace

int main(int argc, char** argv) {
    size_t limit = 2000, minLength = 50;
    // Each table switch works by turning the other two tables off, so pass at most one of them.
    bool verbose = false, mo = true, typographic = true, regional = true;
    // Filters the regional rows alone; empty means no filter.
    std::string only;  // rows whose name holds it
    // The first argument that is no known switch sets limit, and later ones set minLength. strtoul
    // gives 0 for text that is not a number.
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else if (std::strcmp(argv[i], "--mo") == 0) typographic = regional = false;
        else if (std::strcmp(argv[i], "--typographic") == 0) mo = regional = false;
        else if (std::strcmp(argv[i], "--regional") == 0) mo = typographic = false;
        else if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (positional++ == 0) limit = std::strtoul(argv[i], nullptr, 10);
        else minLength = std::strtoul(argv[i], nullptr, 10);
    }
    if (mo) {
        std::printf("Translated strings:\n\n");
        std::printf("| Encoding | Samples | Correct | Accuracy | Wrong guesses |\n");
        std::printf("|---|---:|---:|---:|---|\n");
        for (const auto& set : testing::sampleSets())
            measure(set.name, testing::buildCorpus(set.encoding, set.locales, limit, minLength), verbose, true);
    }
    if (regional) {
        // One table for each length, with its own totals. The length takes the place of minLength,
        // which only the translated strings use.
        for (size_t length : {size_t{200}, size_t{50}}) {
            std::printf("%sHeld-out catalogue text, %zu characters:\n\n", mo || length == 50 ? "\n" : "", length);
            std::printf("| Language, encoding | Samples | Correct | Accuracy | Wrong guesses |\n");
            std::printf("|---|---:|---:|---:|---|\n");
            size_t all = 0, right = 0;
            for (const auto& set : testing::regionalSets()) {
                if (!only.empty() && std::string(set.name).find(only) == std::string::npos) continue;
                // An encoding this build cannot convert still gets a row, but adds nothing to the
                // totals.
                if (!Encodings::isSupported(set.encoding)) {
                    std::printf("| %s | — | — | — | not convertible in this build |\n", set.name);
                    continue;
                }
                const auto [n, c] = measure(set.name, testing::buildHeldOutCorpus(set.encoding, set.locales, length, limit),
                                            verbose, true);
                all += n;
                right += c;
            }
            // Pooled over samples rather than averaged over rows, so a language with more samples
            // weighs more.
            std::printf("| **All** | %zu | %zu | %.1f%% | |\n", all, right,
                        all ? 100.0 * static_cast<double>(right) / static_cast<double>(all) : 0.0);
        }
    }
    if (typographic) {
        // The blank line is needed only after another table. This one runs without the translated
        // strings only under --typographic, where nothing is printed before it.
        std::printf("%sMostly-ASCII files with 1-3 typographic characters:\n\n", mo ? "\n" : "");
        std::printf("| Encoding, length | Samples | Correct | Accuracy | Wrong guesses |\n");
        std::printf("|---|---:|---:|---:|---|\n");
        const std::pair<const char*, EncodingId> encodings[] = {{"Windows-1252", Encodings::windowsCP1252},
                                                                {"Mac OS Roman", Encodings::macOSRoman}};
        for (const auto& [name, id] : encodings)
            for (size_t length : testing::kTypographicLengths) {
                const std::string row = std::string(name) + ", " + std::to_string(length) + " bytes";
                // Passes false for shortTexts, so verbose output shows only the surroundings of
                // the few non-ASCII characters instead of the whole file.
                measure(row.c_str(), testing::buildTypographicCorpus(id, length, limit), verbose, false);
            }
    }
    // The accuracy does not affect the exit code: the tool reports and does not judge.
    return 0;
}
