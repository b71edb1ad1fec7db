// find and replaceAll on 64 MiB of generated source-like text (32 Mi UTF-16
// units), through the shortcuts and through the engine alone.
//
//   build-x/bench/bench_search --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "search/TextSearch.h"

namespace {

using namespace qwed;

// 32 * 2^20 = 33,554,432 units of two bytes each, which is 64 MiB.
constexpr std::size_t kUnits = 32u << 20;

// C-header-like lines: identifiers, numbers, punctuation; "_MAX" names and
// the word "needle" are rare.
const std::u16string& text() {
  static const std::u16string t = [] {
    static const char16_t* words[] = {u"#define", u"int",    u"size_t", u"const", u"struct", u"return",
                                      u"buffer",  u"length", u"(void)", u"0x1f",  u"{",      u"};",
                                      u"static",  u"inline", u"char",   u"*ptr",  u"42",     u"flags"};
    // The standard fixes the output of mt19937 for a given seed, and the plain remainder below
    // adds nothing that depends on the library, so the text is the same on every platform.
    std::mt19937 rng(11);
    std::u16string out;
    // The loop overshoots by less than one word plus the rare suffixes and a break, at most 25
    // units, so the string never reallocates.
    out.reserve(kUnits + 100);
    std::size_t lineLength = 0, lineCount = 0;
    while (out.size() < kUnits) {
      out += words[rng() % (sizeof words / sizeof *words)];
      // Each word counts as 6 whatever its real length, so every line has 11 words: ten give 60,
      // which is not over the limit, and the eleventh gives 66.
      lineLength += 6;
      if (lineLength > 60) {
        ++lineCount;
        // 20000 is a multiple of 500, so a line with "needle" also has "LIMIT_MAX" before it. With
        // roughly 530,000 lines that makes about 26 needles and 1,060 names in _MAX.
        if (lineCount % 500 == 0) out += u" LIMIT_MAX";
        if (lineCount % 20000 == 0) out += u" needle";
        out += u'\n';
        lineLength = 0;
      } else {
        out += u' ';
      }
    }
    return out;
  }();
  return t;
}

// Hands the options to find() in each iteration, so whatever preparation they need is part of the
// time. engineOnly compiles once before its loop.
void findWith(benchmark::State& state, SearchOptions options) {
  const auto& t = text();
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = TextSearch::find(options, t, 10000);
    found = matches.size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(found);
  // Counts the whole text for each pass, whether or not the cap of 10000 matches ends the search
  // early.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void engineOnly(benchmark::State& state, SearchOptions options) {
  const auto& t = text();
  const auto compiled = TextSearch::regex(options);
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = TextSearch::find(*compiled, t, 10000);
    found = matches.size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void replaceWith(benchmark::State& state, SearchOptions options, std::u16string replacement) {
  const auto& t = text();
  std::int64_t count = 0;
  for (auto _ : state) {
    auto result = TextSearch::replaceAll(options, replacement, t);
    count = result.count;
    benchmark::DoNotOptimize(result);
  }
  state.counters["replaced"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

BENCHMARK_CAPTURE(findWith, literal_rare, SearchOptions{u"needle", true, false, false})
    ->Unit(benchmark::kMillisecond);
// Same options as the row above, so the difference between the two is what the shortcut brings.
BENCHMARK_CAPTURE(engineOnly, literal_rare, SearchOptions{u"needle", true, false, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findWith, literal_ignore_case, SearchOptions{u"needle", false, false, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findWith, literal_whole_word, SearchOptions{u"needle", true, true, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findWith, regex_w_MAX, SearchOptions{u"\\w+_MAX\\b", true, false, true})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engineOnly, regex_w_MAX, SearchOptions{u"\\w+_MAX\\b", true, false, true})
    ->Unit(benchmark::kMillisecond);
// Finds nothing: the text has no "q", and each "0x1f" fails at the "f".
BENCHMARK_CAPTURE(findWith, regex_no_literal, SearchOptions{u"[0-9]x[0-9]+q", true, false, true})
    ->Unit(benchmark::kMillisecond);
// "size_t" is one of the 18 words and occurs some 300,000 times, far above the cap of 10000.
BENCHMARK_CAPTURE(findWith, literal_common_limit, SearchOptions{u"size_t", true, false, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(replaceWith, literal_rare, SearchOptions{u"needle", true, false, false}, u"pin")
    ->Unit(benchmark::kMillisecond);
// The replacement is one unit shorter than the match, so the text after each match moves.
BENCHMARK_CAPTURE(replaceWith, literal_common, SearchOptions{u"size_t", true, false, false}, u"usize")
    ->Unit(benchmark::kMillisecond);
// Turns "LIMIT_MAX" into "MAX_LIMIT": the group first takes the whole name, then gives back "_MAX"
// so that the rest can match.
BENCHMARK_CAPTURE(replaceWith, regex_template, SearchOptions{u"(\\w+)_MAX\\b", true, false, true},
                  u"MAX_$1")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
