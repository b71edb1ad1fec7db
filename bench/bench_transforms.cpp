// Text transforms on large inputs: duplicate lines must stay linear in the
// number of lines (checked with 250k to 2M lines), the others on ~64 MiB.
//
//   build-x/bench/bench_transforms --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "transforms/TextStats.h"
#include "transforms/TextTransforms.h"

namespace {

using namespace qwed;

// Lines of a few words; about one line in three repeats an earlier one.
std::u16string makeLines(std::size_t count) {
  // Mixed case, an accented letter and words with leading blanks give the transforms more than
  // plain lowercase to handle.
  static const char16_t* words[] = {u"alpha", u"Beta", u"gamma", u"delta", u"caf\u00E9", u"epsilon",
                                    u"  zeta", u"eta", u"\tTheta", u"iota"};
  std::mt19937 rng(5);
  std::u16string out;
  for (std::size_t i = 0; i < count; ++i) {
    // Every third line is one of only 26 texts, so all but the first of each are duplicates.
    if (i % 3 == 2) {
      out += u"repeated line " + std::u16string(1, static_cast<char16_t>(u'a' + rng() % 26));
    } else {
      for (int w = 0; w < 4; ++w) {
        out += words[rng() % 10];
        out += u' ';
      }
      out += std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + std::u16string(1, u'a' + (i / 10) % 26) +
             std::u16string(1, u'a' + (i / 260) % 26) + std::u16string(1, u'a' + (i / 6760) % 26);
    }
    out += u'\n';
  }
  return out;
}

void duplicates(benchmark::State& state) {
  const std::u16string text = makeLines(static_cast<std::size_t>(state.range(0)));
  const TextTransforms::DuplicateOptions options{true, false, true};
  for (auto _ : state) {
    auto result = TextTransforms::processDuplicateLines(text, options);
    benchmark::DoNotOptimize(result);
  }
  // Gives the complexity fit its N. With linear cost, the lines per second set below stay about
  // level as N grows.
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Range runs both ends and the powers of two between them: 250000, 262144, 524288, 1048576 and
// 2000000 lines.
BENCHMARK(duplicates)->RangeMultiplier(2)->Range(250'000, 2'000'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

const std::u16string& bigText() {
  static const std::u16string t = makeLines(1'500'000);  // about 64 MiB of UTF-16
  return t;
}

// Takes the transform as a template parameter, so the lambda is called directly. The result is
// destroyed inside the iteration, so freeing it is timed as well.
template <typename F>
void onBigText(benchmark::State& state, F f) {
  const auto& t = bigText();
  for (auto _ : state) {
    auto r = f(t);
    benchmark::DoNotOptimize(r);
  }
  // Based on the input size, so the rows compare even where a transform changes the length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void capitalizeWords(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) { return TextTransforms::changeCase(t, TextTransforms::Case::words); });
}
void upper(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) { return TextTransforms::changeCase(t, TextTransforms::Case::upper); });
}
void hardWrapFill(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) { return TextTransforms::hardWrap(t, {40, true}); });
}
// Each generated line ends in a letter, so this measures the case where there is nothing to strip.
void stripTrailing(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) { return TextTransforms::stripTrailingWhitespace(t); });
}
// The text has few candidates: "é" is its only non-ASCII character, and the tab its only control
// character besides the line breaks.
void zap(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) {
    return TextTransforms::zapGremlins(
        t, {true, true, true, TextTransforms::GremlinOptions::Action::replaceWithCode, true, u""});
  });
}
void stats(benchmark::State& s) {
  onBigText(s, [](const std::u16string& t) { return TextStats(t); });
}
BENCHMARK(capitalizeWords)->Unit(benchmark::kMillisecond);
BENCHMARK(upper)->Unit(benchmark::kMillisecond);
BENCHMARK(hardWrapFill)->Unit(benchmark::kMillisecond);
BENCHMARK(stripTrailing)->Unit(benchmark::kMillisecond);
BENCHMARK(zap)->Unit(benchmark::kMillisecond);
BENCHMARK(stats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
