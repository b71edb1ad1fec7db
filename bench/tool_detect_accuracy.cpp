// Prints how often decoding gives back the original text of real translated
// strings stored in legacy encodings (see tests/core/textfile/MoCorpus.h).
//
//   tool_detect_accuracy [samples-per-encoding=2000] [min-length=50] [-v]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "../tests/core/textfile/MoCorpus.h"
#include "common/Unicode.h"
#include "textfile/TextFileCodec.h"

int main(int argc, char** argv) {
    using namespace qwed;
    size_t limit = 2000, minLength = 50;
    bool verbose = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else if (positional++ == 0) limit = std::strtoul(argv[i], nullptr, 10);
        else minLength = std::strtoul(argv[i], nullptr, 10);
    }
    std::printf("| Encoding | Samples | Correct | Accuracy | Wrong guesses |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    for (const auto& set : testing::sampleSets()) {
        const auto corpus = testing::buildCorpus(set.encoding, set.locales, limit, minLength);
        size_t correct = 0;
        std::map<std::string, size_t> wrong;
        for (const auto& s : corpus) {
            const DecodedText d = TextFileCodec::decode(s.bytes);
            if (d.text == TextFileCodec::normalizeLineEndings(s.text)) {
                ++correct;
            } else {
                ++wrong[d.encoding.title()];
                if (verbose)
                    std::fprintf(stderr, "[%s as %s] %s\n", set.name, d.encoding.title().c_str(),
                                 utf16ToUtf8(s.text).c_str());
            }
        }
        std::string guesses;
        for (const auto& [name, n] : wrong) guesses += (guesses.empty() ? "" : ", ") + name + " " + std::to_string(n);
        std::printf("| %s | %zu | %zu | %.1f%% | %s |\n", set.name, corpus.size(), correct,
                    corpus.empty() ? 0.0 : 100.0 * static_cast<double>(correct) / static_cast<double>(corpus.size()),
                    guesses.c_str());
    }
    return 0;
}
