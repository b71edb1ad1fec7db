// Throughput of the HTML tokenizer, the HTML checker and the JSON check on
// large generated documents, each beside a plain scan of the same text in the
// same run (the floor any single pass can reach).
//
//   cmake --build build --target bench_html && build/bench/bench_html
#include "html/HTMLTools.h"
#include "syntax/SyntaxCheck.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;

namespace {

// A small deterministic generator so every run measures the same text.
struct Random {
    // The seed must not be zero: the shifts and xors in next() map 0 to 0, so such a generator
    // would return 0 forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // A 64-bit xorshift step. The result is bits 16 to 47 of the new state.
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    // Reduces by remainder, so n must not be 0. The slight bias towards small results does not
    // matter for picking words.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

const char16_t* const words[] = {u"lorem", u"ipsum", u"dolor", u"sit",   u"amet",  u"caf\u00E9",   u"na\u00EFve",
                                 u"text",  u"editor", u"quill", u"line", u"break", u"\u00FCber", u"data"};

// Puts the space before each word but the first, so the run has no leading or trailing space.
// Every word takes one draw from random, so a changed count shifts all text generated after it.
void appendWords(std::u16string& out, Random& random, int count) {
    for (int k = 0; k < count; ++k) {
        if (k > 0) out += u' ';
        out += words[random.below(sizeof words / sizeof *words)];
    }
}

// About 20 MB of a realistic page: headings, paragraphs with inline markup
// and entities, lists, tables, images, ids, comments, scripts and styles.
const std::u16string& htmlPage() {
    // Built on the first call and shared from then on. The benchmarks fetch it before their timed
    // loop, so generation is not measured.
    static const std::u16string page = [] {
        Random random;
        std::u16string out = u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                             u"<title>Generated page</title>\n<style>body { margin: 0 } p > b { color: red }</style>\n"
                             u"</head>\n<body>\n";
        int section = 0;
        // The limit is in UTF-16 units and is tested only between sections, so the page runs past
        // it by part of a section and the closing tags.
        while (out.size() < 20'000'000) {
            // A letter cycling through a to z, then the section number: section 27 gets "sb27".
            // The number keeps the ids unique.
            const std::u16string id = std::u16string(u"s") + std::u16string(1, static_cast<char16_t>(u'a' + section % 26)) +
                                      [&] {
                                          // Kept in a variable so that begin() and end() come from
                                          // the same string. The digits are ASCII, so widening
                                          // them one by one is enough.
                                          std::string digits = std::to_string(section);
                                          return std::u16string(digits.begin(), digits.end());
                                      }();
            // Counted up after the id is made, so the tenth section, with id "sj9", is the first
            // to get the script below.
            ++section;
            out += u"<section id=\"" + id + u"\" class=\"block\">\n<h2>";
            appendWords(out, random, 4);
            out += u"</h2>\n<!-- section " + id + u" -->\n";
            for (int p = 0; p < 3; ++p) {
                out += u"<p>";
                appendWords(out, random, 12);
                out += u" <b>bold</b> &amp; <a href=\"/x?a=1&amp;b=2\">link</a> &mdash; <i>";
                appendWords(out, random, 5);
                out += u"</i>&nbsp;&#8364;5.</p>\n";
            }
            out += u"<ul>\n";
            for (int k = 0; k < 4; ++k) {
                out += u"  <li>";
                appendWords(out, random, 6);
                out += u"</li>\n";
            }
            out += u"</ul>\n<table>\n<tr><th>Name</th><th>Value</th></tr>\n";
            for (int k = 0; k < 3; ++k) {
                out += u"<tr><td>";
                appendWords(out, random, 2);
                out += u"</td><td>42</td></tr>\n";
            }
            out += u"</table>\n<img src=\"a.png\" alt=\"picture\"><br>\n";
            // The unescaped "<" in "i < 10" and "a<b" is legal here because script content is raw
            // text. Read as markup, "<b" would look like the start of a tag.
            if (section % 10 == 0) out += u"<script>for (let i = 0; i < 10; i++) { if (a<b) f(i); }</script>\n";
            out += u"</section>\n";
        }
        out += u"</body>\n</html>\n";
        return out;
    }();
    return page;
}

// About 50 MB of JSON: an array of records with strings, escapes, numbers,
// booleans, nulls and nested arrays and objects.
const std::u16string& jsonDocument() {
    static const std::u16string document = [] {
        Random random;
        std::u16string out = u"[\n";
        int index = 0;
        while (out.size() < 50'000'000) {
            // The comma goes before each record but the first, since JSON allows none after the
            // last element.
            if (index > 0) out += u",\n";
            const std::string number = std::to_string(index++);
            out += u"  {\"id\": " + std::u16string(number.begin(), number.end()) + u", \"name\": \"";
            appendWords(out, random, 3);
            // The doubled backslashes put JSON escapes into the document, such as a backslash
            // followed by n, rather than the characters they stand for.
            out += u"\", \"text\": \"line one\\nline \\\"two\\\" \\u00e9\\t\\\\\", \"score\": -12.5e-3, "
                   u"\"ok\": true, \"none\": null, \"tags\": [\"a\", \"b\", [1, 2, 3]], "
                   u"\"nested\": {\"x\": 0.25, \"y\": [], \"z\": {}}}";
        }
        out += u"\n]\n";
        return out;
    }();
    return document;
}

// Call it after the timed loop, when iterations() holds the final count. The rate counts two bytes
// per UTF-16 unit, while the counter gives the length in millions of units.
void setThroughput(benchmark::State& state, const std::u16string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * sizeof(char16_t)));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The floor: one pass that looks at every code unit.
std::size_t plainScan(const std::u16string& text, char16_t unit) {
    std::size_t count = 0;
    // The comparison adds 0 or 1 and there is no early exit, so the whole text is read whatever it
    // holds.
    for (const char16_t c : text) count += c == unit;
    return count;
}

void BM_PlainScanHTML(benchmark::State& state) {
    const auto& text = htmlPage();
    // DoNotOptimize makes the count count as used. Without it the compiler could drop the scan.
    for (auto _ : state) benchmark::DoNotOptimize(plainScan(text, u'<'));
    setThroughput(state, text);
}

void BM_Tokenize(benchmark::State& state) {
    const auto& text = htmlPage();
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTools::tokenize(text));
    setThroughput(state, text);
}

void BM_CheckHTML(benchmark::State& state) {
    const auto& text = htmlPage();
    for (auto _ : state) benchmark::DoNotOptimize(SyntaxCheck::checkHTML(text));
    setThroughput(state, text);
}

void BM_HTMLToText(benchmark::State& state) {
    const auto& text = htmlPage();
    for (auto _ : state) benchmark::DoNotOptimize(HTMLTools::htmlToText(text));
    setThroughput(state, text);
}

void BM_PlainScanJSON(benchmark::State& state) {
    const auto& text = jsonDocument();
    for (auto _ : state) benchmark::DoNotOptimize(plainScan(text, u'"'));
    setThroughput(state, text);
}

void BM_CheckJSON(benchmark::State& state) {
    const auto& text = jsonDocument();
    // Checked once outside the timing: a document that fails the check might be left early and
    // give a meaningless rate. The return is needed because SkipWithError does not leave the
    // function.
    if (!SyntaxCheck::checkJSON(text).empty()) {
        state.SkipWithError("the generated JSON does not check");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SyntaxCheck::checkJSON(text));
    setThroughput(state, text);
}

}  // namespace

BENCHMARK(BM_PlainScanHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTMLToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckJSON)->Unit(benchmark::kMillisecond);

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
