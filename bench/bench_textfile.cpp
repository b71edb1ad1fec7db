// Decoding and encoding 64 MiB of generated text, against ICU's bare
// conversion of the same bytes (output buffer allocated per run, as a decoded
// text needs one).
//
//   build-x/bench/bench_textfile --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <random>
#include <string>

#include "textfile/TextFileCodec.h"

namespace {

using namespace qwed;

// Serves as a count of UTF-16 units for generateText and as a count of bytes for the trimmed UTF-8
// input.
constexpr size_t kSize = 64u << 20;

// Western prose: words from a small vocabulary with accented letters here
// and there, lines of about 70 characters.
std::u16string generateText(size_t units) {
    static const char16_t* words[] = {u"the",    u"text",    u"editor", u"file",  u"café",   u"naïve",
                                      u"über",   u"encoding", u"line",  u"of",    u"and",    u"déjà",
                                      u"window", u"search",  u"señor",  u"œuvre", u"résumé", u"to"};
    std::mt19937 rng(7);
    std::u16string out;
    out.reserve(units + 80);
    size_t lineLength = 0;
    while (out.size() < units) {
        const char16_t* w = words[rng() % (sizeof words / sizeof *words)];
        out += w;
        lineLength += std::char_traits<char16_t>::length(w);
        // The break takes the place of the space, so no line ends in one. Lines end up 71 to 79
        // units long, as the longest word has 8.
        if (lineLength > 70) {
            out += u'\n';
            lineLength = 0;
        } else {
            out += u' ';
            ++lineLength;
        }
    }
    return out;
}

// One text in several stored forms, so the rows for different encodings work on the same content.
struct Inputs {
    std::u16string text;  // LF breaks
    std::string utf8Lf, utf8CrLf, cp1252, utf16Le;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        i.text = generateText(kSize);
        i.utf8Lf = TextFileCodec::encode(i.text, TextEncoding::utf8, LineEnding::lf);
        // Every unit takes at least one byte in UTF-8, so this always shortens the string and may
        // cut through a character. The loop below then drops continuation bytes (10xxxxxx) and
        // lead bytes (0xC0 and up) until an ASCII byte is last. A whole accented letter at the end
        // goes too: for C3 A9, first A9 is removed, then C3.
        i.utf8Lf.resize(kSize);
        while ((static_cast<unsigned char>(i.utf8Lf.back()) & 0xC0) == 0x80 ||
               static_cast<unsigned char>(i.utf8Lf.back()) >= 0xC0)
            i.utf8Lf.pop_back();
        // Read back from the trimmed bytes, so that the forms encoded below hold exactly the same
        // text as utf8Lf.
        i.text = TextFileCodec::decode(i.utf8Lf).text;
        i.utf8CrLf = TextFileCodec::encode(i.text, TextEncoding::utf8, LineEnding::crlf);
        // Every accented letter of the vocabulary exists in Windows-1252, the œ included, so each
        // character becomes one byte and nothing is lost.
        i.cp1252 = TextFileCodec::encode(i.text, {Encodings::windowsCP1252, false}, LineEnding::lf);
        i.utf16Le = TextFileCodec::encode(i.text, {Encodings::utf16LittleEndian, true}, LineEnding::lf);
        return i;
    }();
    return in;
}

// Only marks the run as failed. It does not leave the caller's timed loop, which is why decode()
// adds its own break.
void expect(benchmark::State& state, bool ok) {
    if (!ok) state.SkipWithError("unexpected result");
}

// --- Decoding ---------------------------------------------------------------

void decode(benchmark::State& state, const std::string& bytes, TextEncoding expected) {
    // decode() gets the bytes alone, so working out the encoding is part of the time. The result
    // is checked in each iteration, since a wrong guess would measure a different conversion.
    for (auto _ : state) {
        DecodedText d = TextFileCodec::decode(bytes);
        benchmark::DoNotOptimize(d.text.data());
        if (d.encoding != expected) {
            expect(state, false);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void icuFromUtf8(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // One unit per byte is enough: UTF-8 never decodes to more UTF-16 units than it has bytes.
        // Plain new leaves the buffer unset, where make_unique would spend time on zeroing it.
        std::unique_ptr<UChar[]> out(new UChar[bytes.size()]);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        // For pure ASCII the result fills the buffer exactly and leaves no room for a terminator.
        // ICU reports that as a warning, which U_SUCCESS accepts.
        u_strFromUTF8(out.get(), static_cast<int32_t>(bytes.size()), &length, bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
        benchmark::DoNotOptimize(out.get());
        expect(state, U_SUCCESS(status));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void icuToUChars(benchmark::State& state, const char* converter, const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened once, so the cost of finding and loading the converter stays out of the timing.
    // ucnv_toUChars resets it before each conversion, so no state carries over.
    UConverter* cnv = ucnv_open(converter, &status);
    for (auto _ : state) {
        std::unique_ptr<UChar[]> out(new UChar[bytes.size() + 2]);
        // ICU functions return at once when the status passed in is already a failure, so each
        // pass starts from a fresh one.
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(cnv, out.get(), static_cast<int32_t>(bytes.size() + 2), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
        benchmark::DoNotOptimize(n);
        expect(state, U_SUCCESS(status));
    }
    ucnv_close(cnv);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Decode_Utf8Lf(benchmark::State& s) { decode(s, inputs().utf8Lf, TextEncoding::utf8); }
void BM_Baseline_Utf8Lf(benchmark::State& s) { icuFromUtf8(s, inputs().utf8Lf); }
// Plain ASCII (code, logs, English prose), the common case for large files.
const std::string& asciiLf() {
    static const std::string bytes = [] {
        std::string out;
        // Replaces byte by byte, so the two bytes of "é" become "ee" and the size and line breaks
        // stay those of utf8Lf. Where char is signed, a byte such as 0xC3 widens to 0xFFC3, which
        // still fails the test against 0x80.
        for (char16_t c : inputs().utf8Lf) out += c < 0x80 ? char(c) : 'e';
        return out;
    }();
    return bytes;
}
void BM_Decode_AsciiLf(benchmark::State& s) { decode(s, asciiLf(), TextEncoding::utf8); }
void BM_Baseline_AsciiLf(benchmark::State& s) { icuFromUtf8(s, asciiLf()); }
void BM_Decode_Utf8CrLf(benchmark::State& s) { decode(s, inputs().utf8CrLf, TextEncoding::utf8); }
void BM_Baseline_Utf8CrLf(benchmark::State& s) { icuFromUtf8(s, inputs().utf8CrLf); }
// The bytes carry no mark of their encoding. An accented letter before a space, as in "café ", is
// E9 20, which is not valid UTF-8.
void BM_Decode_Cp1252Detected(benchmark::State& s) {
    decode(s, inputs().cp1252, {Encodings::windowsCP1252, false});
}
void BM_Baseline_Cp1252(benchmark::State& s) { icuToUChars(s, "windows-1252", inputs().cp1252); }
void BM_Decode_Utf16Le(benchmark::State& s) {
    decode(s, inputs().utf16Le, {Encodings::utf16LittleEndian, true});
}
// Skips the two-byte order mark, which ICU's UTF-16LE converter would pass on as a character. The
// copy is made before the timed loop and lives until the call returns.
void BM_Baseline_Utf16Le(benchmark::State& s) { icuToUChars(s, "UTF-16LE", inputs().utf16Le.substr(2)); }

// --- Encoding ---------------------------------------------------------------

void encode(benchmark::State& state, TextEncoding encoding, LineEnding ending) {
    const std::u16string& text = inputs().text;
    size_t produced = 0;
    for (auto _ : state) {
        std::string bytes = TextFileCodec::encode(text, encoding, ending);
        produced = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

void BM_Encode_Utf8Lf(benchmark::State& s) { encode(s, TextEncoding::utf8, LineEnding::lf); }
void BM_Encode_Utf8CrLf(benchmark::State& s) { encode(s, TextEncoding::utf8, LineEnding::crlf); }
void BM_Encode_Cp1252(benchmark::State& s) { encode(s, {Encodings::windowsCP1252, false}, LineEnding::lf); }
void BM_Encode_Utf16Le(benchmark::State& s) { encode(s, {Encodings::utf16LittleEndian, true}, LineEnding::lf); }

void BM_Baseline_EncodeUtf8(benchmark::State& state) {
    const std::u16string& text = inputs().text;
    int32_t length = 0;
    for (auto _ : state) {
        // Three bytes per unit is the worst case: a surrogate pair takes four bytes for its two
        // units. The capacity, about 201 million, still fits int32_t.
        std::unique_ptr<char[]> out(new char[text.size() * 3]);
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(out.get(), static_cast<int32_t>(text.size() * 3), &length, text.data(),
                    static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(out.get());
        expect(state, U_SUCCESS(status));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void BM_Baseline_EncodeCp1252(benchmark::State& state) {
    const std::u16string& text = inputs().text;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("windows-1252", &status);
    int32_t n = 0;
    for (auto _ : state) {
        // Windows-1252 needs one byte per unit, and the spare 16 leave room for the terminator.
        std::unique_ptr<char[]> out(new char[text.size() + 16]);
        status = U_ZERO_ERROR;
        n = ucnv_fromUChars(cnv, out.get(), static_cast<int32_t>(text.size() + 16), text.data(),
                            static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(out.get());
        expect(state, U_SUCCESS(status));
    }
    ucnv_close(cnv);
    // n is the output size of the last pass, so this row counts bytes written, as encode() does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

}  // namespace

BENCHMARK(BM_Decode_Utf8Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_AsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_AsciiLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Utf8Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Utf8CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Utf8CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Cp1252Detected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Cp1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Utf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Utf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Utf8Lf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Utf8CrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_EncodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Cp1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_EncodeCp1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Utf16Le)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
