/*
 * Checks the whole way from file bytes to editable text and back. Decoding is expected to settle
 * the encoding from a mark, from valid UTF-8, from Japanese escapes or by detection, to turn every
 * line break into LF, and to report the encoding and line ending it found. Encoding takes those
 * two values to rebuild the bytes, so many tests decode and then encode and ask for the same bytes
 * again. When detection finds nothing, ISO Latin 1 is the last reading left. Bytes for the legacy
 * encodings are mostly made with the codec's own encoder.
 */
#include "textfile/TextFileCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/Unicode.h"
#include "textfile/EncodingDetector.h"

namespace qwed {
namespace {

using namespace std::string_literals;

// One input with everything decode() must report for it. The expected text holds LF breaks only,
// whatever the bytes held; the original kind is kept in lineEnding.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::u16string text;
    TextEncoding encoding;
    LineEnding lineEnding;
};

TEST(TextFileCodecDecode, Table) {
    const TextEncoding utf8 = TextEncoding::utf8;
    // Literals with zero bytes carry the s suffix, because a plain literal would end at the first
    // zero. A mark stands in its own literal before text such as "abc", since those letters are
    // hex digits and would be read into the last escape. In "a\r\r\nb" there is one CR and one CR
    // LF: two breaks in the text, and the tie goes to CR LF.
    const DecodeCase cases[] = {
        {"empty", "", u"", utf8, LineEnding::lf},
        {"plain UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", u"café €", utf8, LineEnding::lf},
        {"UTF-8 mark", "\xEF\xBB\xBF" "abc", u"abc", {Encodings::utf8, true}, LineEnding::lf},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", u"", {Encodings::utf8, true}, LineEnding::lf},
        {"UTF-16 LE mark", "\xFF\xFEh\0i\0"s, u"hi", {Encodings::utf16LittleEndian, true}, LineEnding::lf},
        {"UTF-16 BE mark", "\xFE\xFF\0h\0i"s, u"hi", {Encodings::utf16BigEndian, true}, LineEnding::lf},
        {"UTF-16 LE mark alone", "\xFF\xFE", u"", {Encodings::utf16LittleEndian, true}, LineEnding::lf},
        {"UTF-16 LE CR LF", "\xFF\xFE" "a\0\r\0\n\0b\0"s, u"a\nb", {Encodings::utf16LittleEndian, true},
         LineEnding::crlf},
        {"UTF-16 BE non-BMP", "\xFE\xFF\xD8\x3D\xDE\x00"s, u"\U0001F600", {Encodings::utf16BigEndian, true},
         LineEnding::lf},
        {"NUL bytes are valid UTF-8", "a\0b"s, u"a\0b"s, utf8, LineEnding::lf},
        {"single E9 is Windows-1252", "\xE9", u"é", {Encodings::windowsCP1252, false}, LineEnding::lf},
        {"CR LF majority", "a\r\nb\r\nc\nd", u"a\nb\nc\nd", utf8, LineEnding::crlf},
        {"CR against LF tie", "a\rb\nc", u"a\nb\nc", utf8, LineEnding::lf},
        {"CR then CR LF", "a\r\r\nb", u"a\n\nb", utf8, LineEnding::crlf},
        {"trailing lone CR", "a\rb\r", u"a\nb\n", utf8, LineEnding::cr},
        {"CR only", "a\rb\rc", u"a\nb\nc", utf8, LineEnding::cr},
        {"invalid after UTF-8 mark goes to detection with the mark",
         "\xEF\xBB\xBF" "caf\xE9", u"\u00EF\u00BB\u00BF" u"café", {Encodings::windowsCP1252, false},
         LineEnding::lf},
        {"1252 text with CR LF", "d\xE9j\xE0 vu\r\nna\xEFve\r\n", u"déjà vu\nnaïve\n",
         {Encodings::windowsCP1252, false}, LineEnding::crlf},
    };
    for (const DecodeCase& c : cases) {
        const DecodedText d = TextFileCodec::decode(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.what;
        EXPECT_EQ(d.encoding, c.encoding) << c.what << ": " << d.encoding.title();
        EXPECT_EQ(d.lineEnding, c.lineEnding) << c.what;
        // The fields are compared singly first so that a failure names the wrong one; this line
        // then tests the equality of the whole result.
        EXPECT_EQ(d, (DecodedText{c.text, c.encoding, c.lineEnding})) << c.what;
    }
}

// The one-pass way for the usual file gives exactly what decode() gives, and
// declines everything decode() reads another way (or as another line ending).
TEST(TextFileCodecDecode, ThePlainWayAgreesWithDecodeOrDeclines) {
    struct Case {
        const char* what;
        std::string bytes;
        bool plain;
    };
    // A mark settles the matter, so an escape after it is accepted, while an escape without a mark
    // is declined. The terminal colours are declined too, although decode() reads them as UTF-8:
    // declining means only that the full way has to be taken.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII lines", std::string(5000, 'a') + "\nb\n", true},
        {"plain UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", true},
        {"NUL bytes", "a\0b"s, true},
        {"UTF-8 mark", "\xEF\xBB\xBF" "abc\n", true},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", true},
        {"UTF-8 mark, then an escape (never read as Japanese)", "\xEF\xBB\xBF\x1B$BF|\x1B(B", true},
        {"a U+FEFF after the mark", "\xEF\xBB\xBF\xEF\xBB\xBFx", true},
        {"UTF-16 LE mark", "\xFF\xFEh\0i\0"s, false},
        {"UTF-16 BE mark", "\xFE\xFF\0h\0i"s, false},
        {"CR LF", "a\r\nb\n", false},
        {"CR after the mark", "\xEF\xBB\xBF" "a\rb", false},
        {"7-bit Japanese", "Subject: \x1B$BF|K\\8l\x1B(B test\n", false},
        {"terminal colours", "\x1B[31mred\x1B[0m\n", false},
        {"Windows-1252", "d\xE9j\xE0 vu\n", false},
        {"invalid after the mark", "\xEF\xBB\xBF" "caf\xE9", false},
        {"cut off at the end", "ab\xE2\x82", false},
        {"an encoded surrogate", "a\xED\xA0\x80", false},
        {"an overlong form", "a\xC0\xAF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoded text never has more units than the input has bytes, so the extra unit leaves a
        // place for a '?' that must survive.
        std::u16string out(c.bytes.size() + 1, u'?');
        const auto plain = TextFileCodec::decodePlainInto(c.bytes, out.data());
        ASSERT_EQ(plain.has_value(), c.plain);
        // After a decline there is no result to compare, and nothing is expected of the buffer.
        if (!plain) continue;
        const DecodedText d = TextFileCodec::decode(c.bytes);
        // The function writes into memory it does not own and returns the length in units, so the
        // rest of the buffer has to be cut off before comparing.
        EXPECT_EQ(out.substr(0, plain->units), d.text);
        EXPECT_EQ(plain->encoding, d.encoding) << d.encoding.title();
        // Acceptance implies LF, since the plain result carries no line ending of its own. A text
        // with any CR would also need its breaks rewritten.
        EXPECT_EQ(d.lineEnding, LineEnding::lf);
        EXPECT_EQ(out[plain->units], u'?') << "nothing written past the text";
    }
}

// Broken Unicode after a mark and binary bytes: never a crash, never a lost
// byte — whatever the reading, encoding it back gives the same bytes.
TEST(TextFileCodecDecode, MalformedInputIsReadLosslessly) {
    // None of these holds a CR or LF byte, so encoding with LF below changes no breaks, and a
    // difference can only come from the reading itself.
    const std::string inputs[] = {
        "\xFF\xFE" "a"s,                          // truncated UTF-16 LE
        "\xFE\xFF\xD8\x00"s,                      // lone surrogate after a BE mark
        "\xFF\xFE\x00\xDC" "a\0"s,                // lone trail surrogate
        "\x00\x01\x02\xFF\xFE\x80\x81"s,          // binary
        "\xEF\xBB"s,                              // half a mark
        "\x81\x8D\x8F\x90\x9D"s,                  // only bytes 1252 leaves undefined
        "\xC3"s,                                  // truncated UTF-8
    };
    for (const std::string& bytes : inputs) {
        const DecodedText d = TextFileCodec::decode(bytes);
        EXPECT_EQ(TextFileCodec::encode(d.text, d.encoding, LineEnding::lf), bytes) << d.encoding.title();
    }
    // The last resort of all: ISO Latin 1, one character per byte.
    const DecodedText binary = TextFileCodec::decode("\x00\x01\x02\xFF\xFE\x80\x81"s);
    // Decoding must still give a result where the detector gives none. In this encoding the
    // character number equals the byte, so FF becomes U+00FF and 80 becomes the control U+0080.
    EXPECT_EQ(binary.encoding, (TextEncoding{Encodings::isoLatin1, false}));
    EXPECT_EQ(binary.text, u"\0\u0001\u0002\u00FF\u00FE\u0080\u0081"s);
}

TEST(TextFileCodecDecode, HundredMegabytesOfRandomBytes) {
    // 104857600 bytes, a multiple of eight, so the loop fills the buffer to its end with 13107200
    // random numbers. The fixed seed keeps the input the same on every run.
    std::string bytes(100u << 20, '\0');
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = rng();
        // Copied with memcpy because a char buffer may not be written through a 64-bit pointer.
        std::memcpy(bytes.data() + i, &v, 8);
    }
    const DecodedText d = TextFileCodec::decode(bytes);
    EXPECT_EQ(d.encoding, (TextEncoding{Encodings::isoLatin1, false}));
    // The text may be shorter than the input: ISO Latin 1 gives one unit per byte, but each CR LF
    // that turns up by chance is folded into one LF.
    EXPECT_LE(d.text.size(), bytes.size());
}

TEST(TextFileCodecDecode, DetectedEncodings) {
    struct Case {
        const char* what;
        std::u16string text;
        EncodingId stored;
    };
    // Makes a longer sample out of one line, to see that more of the same evidence does not tip
    // the choice to the wrong code page.
    auto repeated = [](std::u16string_view line, int times) {
        std::u16string out;
        for (int i = 0; i < times; ++i) out += line;
        return out;
    };
    // Short texts of our own, stored in legacy encodings.
    const Case cases[] = {
        {"French in 1252", u"Le garçon a mangé une crème brûlée à côté de l’église.", Encodings::windowsCP1252},
        // à, ï, ñ, œ are letters in Windows-1250 too (ŕ, ď, ń, ś).
        {"Western words in 1252 that read as Central European",
         repeated(u"the editor of the file: café, naïve, über, déjà, señor, œuvre and résumé in one line\n", 40),
         Encodings::windowsCP1252},
        {"German in Mac OS Roman", u"Die Bücher über Größe und Maß liegen auf dem Tisch, schön geöffnet.",
         Encodings::macOSRoman},
        {"Spanish in Mac OS Roman", u"El niño comió una piña en el año pasado, ¿verdad? Sí, señor.",
         Encodings::macOSRoman},
        {"Russian in 1251", u"Съешь же ещё этих мягких французских булок, да выпей чаю.", Encodings::windowsCP1251},
        {"Russian in KOI8-R", u"Съешь же ещё этих мягких французских булок, да выпей чаю.", Encodings::koi8R},
        {"Japanese in Shift JIS", u"これは日本語の文章です。ファイルを開いて、保存してください。", Encodings::shiftJIS},
        {"Japanese in EUC-JP", u"これは日本語の文章です。ファイルを開いて、保存してください。", Encodings::japaneseEUC},
        {"Chinese in GB 18030", u"这是一个简单的中文句子，我们用它来测试文件的编码识别。", Encodings::gb18030},
        {"Chinese in Big5", u"這是一個簡單的中文句子，我們用它來測試文件的編碼識別。", Encodings::big5},
        {"Korean in EUC-KR", u"이것은 한국어 문장입니다. 파일을 열고 저장하십시오.", Encodings::eucKR},
    };
    for (const Case& c : cases) {
        // The encoder throws if a sample holds a character its encoding lacks, so a badly chosen
        // sample ends the test here and is not mistaken for a wrong detection.
        const std::string bytes = TextFileCodec::encode(c.text, {c.stored, false}, LineEnding::lf);
        const DecodedText d = TextFileCodec::decode(bytes);
        EXPECT_EQ(d.text, c.text) << c.what << " read as " << d.encoding.title();
        // The right text is not enough: the encoding is what the file will be saved in, so it is
        // checked separately. None of these files has a mark.
        EXPECT_EQ(d.encoding, (TextEncoding{c.stored, false})) << c.what << " read as " << d.encoding.title();
    }
}

// The two statistical detectors disagree on these (uchardet names Windows-1250
// for Czech in ISO Latin 2, ICU names ISO Latin 2): the encoding only one of
// them proposes must still be tried and win.
TEST(TextFileCodecDecode, EncodingsOnlyOneDetectorProposes) {
    struct Case {
        const char* what;
        std::u16string text;
        EncodingId stored;
    };
    const std::u16string czech = u"Příliš žluťoučký kůň úpěl ďábelské ódy. Šťastný život v Čechách, říká Štěpán.";
    const std::u16string polish = u"Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Źle się śpi, gdy świta.";
    const Case cases[] = {
        {"Czech in ISO Latin 2", czech, Encodings::isoLatin2},
        {"Czech in Windows-1250", czech, Encodings::windowsCP1250},
        {"Polish in ISO Latin 2", polish, Encodings::isoLatin2},
        {"Polish in Windows-1250", polish, Encodings::windowsCP1250},
    };
    for (const Case& c : cases) {
        const std::string bytes = TextFileCodec::encode(c.text, {c.stored, false}, LineEnding::lf);
        const DecodedText d = TextFileCodec::decode(bytes);
        EXPECT_EQ(d.text, c.text) << c.what << " read as " << d.encoding.title();
        EXPECT_EQ(d.encoding, (TextEncoding{c.stored, false})) << c.what << " read as " << d.encoding.title();
    }
}

// Everyday files are ASCII but for a symbol or two; those few bytes must not
// be read as letters of another script or as the other Western code page.
TEST(TextFileCodecDecode, MostlyAsciiWithAFewSymbols) {
    const std::u16string texts[] = {
        u"Copyright © 2023 Example Corp… All rights reserved.",
        u"/*\n * Copyright © 2019 The Authors\n *\n * Licensed under the MIT licence.\n */\n#include <stdio.h>\n",
        u"Temperature: 20°C",
        u"• item\n• another item\n",
        u"à la carte",
        u"x = ± 1°",
        u"It’s a “test” — really.",
        u"Café – open 9–17h",
        u"Price: €25 per seat, 10 seats max.",
        u"The Widget™ ships with a 5° tilt.",
        u"Maintainer: Jürgen Müller <jm@example.org>",
        u"Timeout is 250 µs, see § 4.2.",
        u"He said ‘fine’ and left…",
        u"Pages 10–20, 1998–2004",
        u"Thanks to José Muñoz for the port.",
        u"The naïve approach—sorting first—is fine.",
    };
    for (const std::u16string& text : texts) {
        // Each text is stored both ways, because the same symbol often has different bytes: the
        // degree sign is B0 in Windows-1252 and A1 in Mac OS Roman.
        for (EncodingId stored : {Encodings::windowsCP1252, Encodings::macOSRoman}) {
            const std::string bytes = TextFileCodec::encode(text, {stored, false}, LineEnding::lf);
            const DecodedText d = TextFileCodec::decode(bytes);
            EXPECT_EQ(d.text, text) << Encodings::displayName(stored) << " read as " << d.encoding.title() << ": "
                                    << utf16ToUtf8(text);
            // Where both code pages give the same bytes, the preferred one reads them.
            const bool sameBytes =
                TextFileCodec::encode(text, {Encodings::windowsCP1252, false}, LineEnding::lf) == bytes;
            EXPECT_EQ(d.encoding.encoding, sameBytes ? Encodings::windowsCP1252 : stored)
                << Encodings::displayName(stored) << ": " << utf16ToUtf8(text);
        }
    }
}

// A long file without spaces or breaks whose detection sample ends inside a
// character of its encoding.
TEST(TextFileCodecDecode, SampleOfALongLineEndsInsideACharacter) {
    struct Case {
        EncodingId stored;
        std::u16string sentence;
    };
    const Case cases[] = {
        {Encodings::shiftJIS, u"これは日本語の文章です。ファイルを開いて、保存してください。"},
        {Encodings::gb18030, u"这是一个简单的中文句子，我们用它来测试文件的编码识别。"},
        {Encodings::big5, u"這是一個簡單的中文句子，我們用它來測試文件的編碼識別。"},
        {Encodings::eucKR, u"이것은한국어문장입니다.파일을열고저장하십시오."},
    };
    for (const Case& c : cases) {
        // One ASCII byte first: two-byte characters then start at odd offsets,
        // so the 64 KiB sample ends after a lead byte.
        std::u16string text = u"x";
        while (text.size() < 50000) text += c.sentence;
        // In the Shift JIS case every character after the x takes two bytes. Of the first 65536
        // bytes, 65535 follow the x, which makes 32767 whole characters and one lead byte.
        const std::string bytes = TextFileCodec::encode(text, {c.stored, false}, LineEnding::lf);
        // If the file were no longer than the sample, the sample would be the whole file and
        // nothing would be cut.
        ASSERT_GT(bytes.size(), 64u * 1024) << Encodings::displayName(c.stored);
        const DecodedText d = TextFileCodec::decode(bytes);
        EXPECT_EQ(d.encoding.encoding, c.stored) << "read as " << d.encoding.title();
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing two texts of some
        // 50000 units.
        EXPECT_TRUE(d.text == text) << Encodings::displayName(c.stored);
    }
}

// Text with a stray zero byte or a few control characters is still text;
// only binary data stops detection.
TEST(TextFileCodecDecode, StrayControlBytesInText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
        EncodingId encoding;
    };
    // The byte 93 shows the difference. In the first row it is an opening curly quote in
    // Windows-1252, in spite of the zero byte near the end. In the last row zeros and controls
    // outweigh the text, and it stays the control character U+0093.
    const Case cases[] = {
        {"one zero byte", "He said \x93hello\x94 to me.\0\n"s, u"He said “hello” to me.\0\n"s,
         Encodings::windowsCP1252},
        {"a few controls", "\x1B[1mBold\x1B[0m \x96 caf\xE9\x07\x08 ok\n"s, u"\x1B[1mBold\x1B[0m – café\a\b ok\n"s,
         Encodings::windowsCP1252},
        {"binary with a few text bytes", "\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0\x93"s,
         u"\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0\x01\0\0\0\x93"s, Encodings::isoLatin1},
    };
    for (const Case& c : cases) {
        const DecodedText d = TextFileCodec::decode(c.bytes);
        EXPECT_EQ(d.encoding.encoding, c.encoding) << c.what << ": read as " << d.encoding.title();
        EXPECT_EQ(d.text, TextFileCodec::normalizeLineEndings(c.text)) << c.what;
        // Uses the encoding and line ending just found, as a save would, so a wrong guess that
        // happens to look right would still show up as changed bytes.
        EXPECT_EQ(TextFileCodec::encode(d.text, d.encoding, d.lineEnding), c.bytes) << c.what;
    }
}

// ISO-2022-JP is 7-bit, so valid UTF-8: its escape sequences decide.
TEST(TextFileCodecDecode, SevenBitJapaneseEscapes) {
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        std::u16string text;
    };
    const TextEncoding jis{Encodings::iso2022JP, false};
    // ESC $ B starts a run of two-byte characters and ESC ( B goes back to ASCII. The six bytes
    // F|K\8l between them are the three characters 日本語. The return to ASCII alone proves nothing,
    // and 7F is outside the range of bytes used for such pairs, so those rows stay UTF-8 with the
    // escapes kept as text.
    const Case cases[] = {
        {"a mail line", "Subject: \x1B$BF|K\\8l\x1B(B test\n", jis, u"Subject: 日本語 test\n"},
        {"CR LF breaks", "\x1B$B$3$s$K$A$O\x1B(B\r\nabc\r\n", jis, u"こんにちは\nabc\n"},
        {"terminal colours are not Japanese", "\x1B[31mred\x1B[0m\n", TextEncoding::utf8, u"\x1B[31mred\x1B[0m\n"},
        {"only a switch to ASCII", "plain \x1B(B text", TextEncoding::utf8, u"plain \x1B(B text"},
        {"a broken double-byte run", "\x1B$B\x7F\x7F\x1B(B", TextEncoding::utf8, u"\x1B$B\x7F\x7F\x1B(B"},
    };
    for (const Case& c : cases) {
        const DecodedText d = TextFileCodec::decode(c.bytes);
        EXPECT_EQ(d.encoding, c.encoding) << c.what << ": read as " << d.encoding.title();
        EXPECT_EQ(d.text, c.text) << c.what;
        // Written back the way it came.
        EXPECT_EQ(TextFileCodec::encode(d.text, d.encoding, d.lineEnding), c.bytes) << c.what;
    }
}

// Calls the detector directly, without the codec's own steps before and after it. The result holds
// the text as well as the encoding, and it can be empty, hence the ASSERT before each use.
TEST(EncodingDetector, PrefersWindows1252AndNeverConvertsLossily) {
    // Bytes 1252 and Mac OS Roman both read as letters: 1252 wins the tie.
    auto r = EncodingDetector::detect("Caf\xE9");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->encoding, Encodings::windowsCP1252);
    // An undefined 1252 byte rules it out; Mac OS Roman reads it (è).
    r = EncodingDetector::detect("tr\x8F" "s bien");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->encoding, Encodings::macOSRoman);
    EXPECT_EQ(r->text, u"très bien");
    // BOM-less UTF-16 is recognised by its zero bytes.
    r = EncodingDetector::detect("h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0"s);
    // The 22 bytes make 11 characters. The zero is the second byte of each pair, which is the high
    // half of an ASCII letter in little-endian order.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->encoding, Encodings::utf16LittleEndian);
    EXPECT_EQ(r->text, u"hello world");
    // Binary data: nothing.
    EXPECT_FALSE(EncodingDetector::detect("\x01\x02\x03\x00\x8F\xFF"s));
    // An empty input is no evidence for any encoding. The codec has to answer that case itself,
    // and the decode table expects UTF-8 there.
    EXPECT_FALSE(EncodingDetector::detect(""));
}

TEST(TextFileCodecLineEndings, DetectionTable) {
    struct Case {
        std::u16string text;
        LineEnding expected;
    };
    // The most frequent kind wins, and a CR LF counts once, not also as a CR and an LF. In
    // "a\r\nb\nc\nd" LF leads by two to one. On a tie CR loses to both others, and with one of
    // each, as in "\r\r\n\n", CR LF wins. A text without breaks counts as LF.
    const Case cases[] = {
        {u"", LineEnding::lf},
        {u"no breaks", LineEnding::lf},
        {u"a\nb", LineEnding::lf},
        {u"a\r\nb", LineEnding::crlf},
        {u"a\rb", LineEnding::cr},
        {u"a\r\nb\r\nc\nd", LineEnding::crlf},
        {u"a\r\nb\nc\nd", LineEnding::lf},
        {u"a\rb\nc", LineEnding::lf},
        {u"a\r\r\nb", LineEnding::crlf},
        {u"a\r\nb\rc", LineEnding::crlf},
        {u"a\rb\r", LineEnding::cr},
        {u"\r", LineEnding::cr},
        {u"\r\r\n\n", LineEnding::crlf},
        {u"a\r\rb\n", LineEnding::cr},
    };
    for (const Case& c : cases) EXPECT_EQ(TextFileCodec::detectLineEnding(c.text), c.expected) << utf16ToUtf8(c.text);
}

TEST(TextFileCodecLineEndings, Normalisation) {
    // All three kinds in one text, including a CR as the last character, which has nothing after
    // it to look at.
    EXPECT_EQ(TextFileCodec::normalizeLineEndings(u"a\r\nb\rc\nd\r"), u"a\nb\nc\nd\n");
    // The first CR stands alone and the second belongs to the LF, so there are two breaks and not
    // three.
    EXPECT_EQ(TextFileCodec::normalizeLineEndings(u"a\r\r\nb"), u"a\n\nb");
    // LF followed by CR is no pair, so both count.
    EXPECT_EQ(TextFileCodec::normalizeLineEndings(u"\n\r"), u"\n\n");
    // Without a CR the very same buffer comes back.
    std::u16string lfOnly(10000, u'x');
    lfOnly[5000] = u'\n';
    // Taken before the move, since lfOnly no longer owns the buffer afterwards.
    const char16_t* buffer = lfOnly.data();
    const std::u16string out = TextFileCodec::normalizeLineEndings(std::move(lfOnly));
    EXPECT_EQ(out.data(), buffer);
}

TEST(TextFileCodecEncode, Table) {
    struct Case {
        const char* what;
        std::u16string text;
        TextEncoding encoding;
        LineEnding lineEnding;
        std::string bytes;
    };
    // The texts hold LF, and the chosen line ending replaces it in the target encoding: CR LF in
    // UTF-16 LE is 0D 00 0A 00, not two single bytes. An empty text with a mark still gives the
    // three mark bytes. The "5" after the euro byte stands in its own literal because it would be
    // read as part of the escape.
    const Case cases[] = {
        {"LF kept", u"a\nb", TextEncoding::utf8, LineEnding::lf, "a\nb"},
        {"CR LF", u"a\nb", TextEncoding::utf8, LineEnding::crlf, "a\r\nb"},
        {"CR", u"a\nb", TextEncoding::utf8, LineEnding::cr, "a\rb"},
        {"UTF-8 with mark", u"abc", {Encodings::utf8, true}, LineEnding::lf, "\xEF\xBB\xBF" "abc"},
        {"UTF-16 LE with mark", u"hi\n", {Encodings::utf16LittleEndian, true}, LineEnding::crlf,
         "\xFF\xFEh\0i\0\r\0\n\0"s},
        {"UTF-16 BE without mark", u"hi", {Encodings::utf16BigEndian, false}, LineEnding::lf, "\0h\0i"s},
        {"UTF-16 BE non-BMP", u"\U0001F600", {Encodings::utf16BigEndian, true}, LineEnding::lf,
         "\xFE\xFF\xD8\x3D\xDE\x00"s},
        {"Mac OS Roman ignores the mark", u"é", {Encodings::macOSRoman, true}, LineEnding::lf, "\x8E"},
        {"1252 euro", u"€5", {Encodings::windowsCP1252, false}, LineEnding::lf, "\x80" "5"},
        {"ISO Latin 1", u"é\n", {Encodings::isoLatin1, false}, LineEnding::crlf, "\xE9\r\n"},
        {"Shift JIS", u"日本", {Encodings::shiftJIS, false}, LineEnding::lf, "\x93\xFA\x96\x7B"},
        {"empty", u"", {Encodings::utf8, true}, LineEnding::crlf, "\xEF\xBB\xBF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFileCodec::encode(c.text, c.encoding, c.lineEnding), c.bytes) << c.what;
}

TEST(TextFileCodecEncode, NotRepresentable) {
    struct Case {
        std::u16string text;
        TextEncoding encoding;
    };
    // One character that does not fit must fail the whole text; nothing is replaced by a question
    // mark or a similar letter. The euro sign fails in ISO Latin 1 here, though Windows-1252
    // stores it as 80. Lone surrogates fail even in the Unicode encodings, with or without a mark.
    const Case cases[] = {
        {u"5 €", {Encodings::isoLatin1, false}},
        {u"é", {Encodings::ascii, false}},
        {u"\u0101", {Encodings::windowsCP1252, false}},       // ā
        {u"\u0081", {Encodings::windowsCP1252, false}},       // a C1 control 1252 has no byte for
        {u"\U0001F600", {Encodings::macOSRoman, false}},
        {u"x\xD800"s, {Encodings::utf8, false}},              // lone surrogate
        {u"x\xDC00"s, {Encodings::utf16LittleEndian, true}},
        {u"\u00E9", {Encodings::koi8R, false}},
    };
    for (const Case& c : cases) {
        // Caught by hand so that kind, encoding and message can all be checked. The message names
        // the target encoding and not the character that failed.
        try {
            TextFileCodec::encode(c.text, c.encoding, LineEnding::lf);
            ADD_FAILURE() << "encoded into " << c.encoding.title();
        } catch (const TextFileCodecError& e) {
            EXPECT_EQ(e.kind(), TextFileCodecError::Kind::notRepresentable);
            EXPECT_EQ(e.encoding(), c.encoding.title());
            EXPECT_EQ(std::string(e.what()),
                      "The document contains characters that can't be saved as " + c.encoding.title() + ".");
        }
    }
}

TEST(TextFileCodec, RoundTripsThroughEveryChoice) {
    // Pure ASCII, because ASCII is among the choices and would refuse anything else. The breaks
    // are needed too: without them every file would read back as LF, and the check of the line
    // ending would fail.
    const std::u16string text = u"Line one\nLine two with tab\t and digits 0123\n";
    for (const TextEncoding& e : TextEncoding::choices()) {
        for (LineEnding::Value le : LineEnding::allCases) {
            // The text is the same LF text in every round; only the bytes differ by encoding and
            // line ending, and decoding has to undo both.
            const std::string bytes = TextFileCodec::encode(text, e, le);
            const DecodedText d = TextFileCodec::decode(bytes);
            EXPECT_EQ(d.text, text) << e.title();
            EXPECT_EQ(d.lineEnding, le) << e.title();
            // Without a mark, plain ASCII reads back as UTF-8; with one, exactly.
            if (!e.bomBytes().empty()) {
                // The five choices without a mark give the same bytes for this text, so the one
                // that was used cannot be recovered.
                EXPECT_EQ(d.encoding, e);
            }
        }
    }
}

}  // namespace
}  // namespace qwed
