// Encoding detection on real translated texts (the machine's message
// catalogues) stored in legacy encodings: decoding must give back the
// original text for at least 95% of samples of each encoding.
#include <gtest/gtest.h>

#include "MoCorpus.h"
#include "textfile/TextFileCodec.h"

namespace qwed {
namespace {

class DetectionAccuracy : public ::testing::TestWithParam<size_t> {};

TEST_P(DetectionAccuracy, AtLeast95PercentOfRealTexts) {
    const auto& set = testing::sampleSets()[GetParam()];
    const auto corpus = testing::buildCorpus(set.encoding, set.locales, 600);
    if (corpus.size() < 100)
        GTEST_SKIP() << "only " << corpus.size() << " " << set.name << " samples on this machine";
    size_t correct = 0;
    for (const auto& s : corpus)
        correct += TextFileCodec::decode(s.bytes).text == TextFileCodec::normalizeLineEndings(s.text);
    const double accuracy = 100.0 * static_cast<double>(correct) / static_cast<double>(corpus.size());
    RecordProperty("accuracy", std::to_string(accuracy));
    EXPECT_GE(accuracy, 95.0) << set.name << ": " << correct << " of " << corpus.size();
}

INSTANTIATE_TEST_SUITE_P(Encodings, DetectionAccuracy,
                         ::testing::Range<size_t>(0, testing::sampleSets().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = testing::sampleSets()[info.param].name;
                             std::string out;
                             for (char c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) out += c;
                             return out;
                         });

}  // namespace
}  // namespace qwed
