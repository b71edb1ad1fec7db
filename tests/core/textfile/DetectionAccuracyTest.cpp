// Encoding detection on texts stored in legacy encodings: real translated
// texts (the machine's message catalogues), and everyday mostly-ASCII files
// of the machine with a few typographic characters put in. Decoding must give
// back the original text for nearly all of them.
#include <gtest/gtest.h>

#include "MoCorpus.h"
#include "TypographicCorpus.h"
#include "textfile/TextFileCodec.h"

namespace qwed {
namespace {

double accuracyOf(const std::vector<testing::Sample>& corpus, size_t& correct) {
    correct = 0;
    for (const auto& s : corpus)
        correct += TextFileCodec::decode(s.bytes).text == TextFileCodec::normalizeLineEndings(s.text);
    return 100.0 * static_cast<double>(correct) / static_cast<double>(corpus.size());
}

std::string testName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    return out;
}

class DetectionAccuracy : public ::testing::TestWithParam<size_t> {};

TEST_P(DetectionAccuracy, AtLeast95PercentOfRealTexts) {
    const auto& set = testing::sampleSets()[GetParam()];
    const auto corpus = testing::buildCorpus(set.encoding, set.locales, 600);
    if (corpus.size() < 100)
        GTEST_SKIP() << "only " << corpus.size() << " " << set.name << " samples on this machine";
    size_t correct = 0;
    const double accuracy = accuracyOf(corpus, correct);
    RecordProperty("accuracy", std::to_string(accuracy));
    EXPECT_GE(accuracy, 95.0) << set.name << ": " << correct << " of " << corpus.size();
}

INSTANTIATE_TEST_SUITE_P(Encodings, DetectionAccuracy,
                         ::testing::Range<size_t>(0, testing::sampleSets().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return testName(testing::sampleSets()[info.param].name);
                         });

// Mostly-ASCII files: the preferred code page nearly always, Mac OS Roman
// (whose symbols are letters in Windows-1252 and the other way round) at
// least nine times in ten.
struct TypographicSet {
    const char* name;
    EncodingId encoding;
    size_t length;
    double minimum;
};

const TypographicSet typographicSets[] = {
    {"Windows-1252, 80 bytes", Encodings::windowsCP1252, 80, 98.0},
    {"Windows-1252, 300 bytes", Encodings::windowsCP1252, 300, 98.0},
    {"Windows-1252, 1500 bytes", Encodings::windowsCP1252, 1500, 98.0},
    {"Mac OS Roman, 80 bytes", Encodings::macOSRoman, 80, 90.0},
    {"Mac OS Roman, 300 bytes", Encodings::macOSRoman, 300, 90.0},
    {"Mac OS Roman, 1500 bytes", Encodings::macOSRoman, 1500, 90.0},
};

class TypographicDetectionAccuracy : public ::testing::TestWithParam<TypographicSet> {};

TEST_P(TypographicDetectionAccuracy, MostlyAsciiFilesWithAFewSymbols) {
    const TypographicSet& set = GetParam();
    const auto corpus = testing::buildTypographicCorpus(set.encoding, set.length, 400);
    if (corpus.size() < 100)
        GTEST_SKIP() << "only " << corpus.size() << " " << set.name << " samples on this machine";
    size_t correct = 0;
    const double accuracy = accuracyOf(corpus, correct);
    RecordProperty("accuracy", std::to_string(accuracy));
    EXPECT_GE(accuracy, set.minimum) << set.name << ": " << correct << " of " << corpus.size();
}

INSTANTIATE_TEST_SUITE_P(Encodings, TypographicDetectionAccuracy, ::testing::ValuesIn(typographicSets),
                         [](const ::testing::TestParamInfo<TypographicSet>& info) {
                             return testName(info.param.name);
                         });

}  // namespace
}  // namespace qwed
