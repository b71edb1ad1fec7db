/*
 * Checks how text is named, marked and converted below the level of whole files: line-ending
 * values, the encoding value with its optional byte order mark, the identifier table and the
 * strict conversions. Several tests walk a local table of cases; others compare a conversion with
 * the reverse one or with ICU. Apart from the prefix functions, which may leave out a cut last
 * character, a conversion must take the whole input or give nothing. Where Charsets::encode gives
 * nothing, TextFileCodec::encode must throw an error that carries the encoding's title. The tests
 * share no state and can run in any order.
 */
#include "textfile/Charsets.h"
#include "textfile/TextEncoding.h"
#include "textfile/TextFileCodec.h"

#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <random>
#include <unordered_set>

namespace qwed {
namespace {

TEST(LineEnding, CasesTitlesCharactersAndRawValues) {
    struct Case {
        LineEnding ending;
        const char* raw;
        const char* title;
        std::u16string chars;
    };
    const Case cases[] = {
        {LineEnding::lf, "lf", "Unix (LF)", u"\n"},
        {LineEnding::crlf, "crlf", "Windows (CRLF)", u"\r\n"},
        {LineEnding::cr, "cr", "Classic Mac (CR)", u"\r"},
    };
    // Stops here on a wrong count, because the loop below indexes both lists up to 2. A fourth
    // line ending therefore needs a new row here and a new loop bound.
    ASSERT_EQ(LineEnding::allCases.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        // The position matters as well as the value: allCases has to list LF, CR LF and CR in this
        // order.
        EXPECT_EQ(LineEnding(LineEnding::allCases[i]), c.ending);
        EXPECT_EQ(c.ending.rawValue(), c.raw);
        EXPECT_EQ(c.ending.title(), c.title);
        EXPECT_EQ(c.ending.characters(), c.chars);
        EXPECT_EQ(LineEnding::fromRawValue(c.raw), c.ending);
    }
    // Raw values match exactly, without folding case or trimming. The actual break characters are
    // not raw values either, so "\n" is refused just like "lf ".
    for (const char* bad : {"CRLF", "Lf", "", "lf ", "\n", "crlf\n"}) EXPECT_FALSE(LineEnding::fromRawValue(bad)) << bad;
}

TEST(TextEncoding, MarkMakesADifferentValue) {
    const TextEncoding plain{Encodings::utf8, false};
    const TextEncoding marked{Encodings::utf8, true};
    EXPECT_EQ(plain, TextEncoding::utf8);
    EXPECT_NE(plain, marked);
    // Unequal values may share a hash in general, but for this pair the test demands different
    // ones, so the hash has to take in the mark and not just the identifier.
    EXPECT_NE(std::hash<TextEncoding>{}(plain), std::hash<TextEncoding>{}(marked));
    // Three values go in and two stay: the second plain one is equal to the first and is dropped.
    std::unordered_set<TextEncoding> set{plain, marked, plain};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(plain.title(), "Unicode (UTF-8)");
    EXPECT_EQ(marked.title(), "Unicode (UTF-8 with BOM)");
}

TEST(TextEncoding, TitlesAndByteOrderMarks) {
    struct Case {
        TextEncoding encoding;
        const char* title;
        std::string bom;
    };
    // The mark shows in the title for UTF-8 alone; UTF-16 reads the same with and without it. An
    // encoding that has no mark gives empty bytes even when the flag is set, as the Mac OS Roman
    // row shows, and an unlisted number is put into the title itself.
    const Case cases[] = {
        {{Encodings::utf8, true}, "Unicode (UTF-8 with BOM)", "\xEF\xBB\xBF"},
        {{Encodings::utf8, false}, "Unicode (UTF-8)", ""},
        {{Encodings::utf16LittleEndian, true}, "Unicode (UTF-16 LE)", "\xFF\xFE"},
        {{Encodings::utf16LittleEndian, false}, "Unicode (UTF-16 LE)", ""},
        {{Encodings::utf16BigEndian, true}, "Unicode (UTF-16 BE)", "\xFE\xFF"},
        {{Encodings::utf16BigEndian, false}, "Unicode (UTF-16 BE)", ""},
        {{Encodings::macOSRoman, true}, "Western (Mac OS Roman)", ""},
        {{Encodings::windowsCP1252, false}, "Western (Windows Latin 1)", ""},
        {{Encodings::isoLatin1, false}, "Western (ISO Latin 1)", ""},
        {{Encodings::ascii, false}, "Western (ASCII)", ""},
        {{Encodings::shiftJIS, false}, "Japanese (Shift JIS)", ""},
        {{Encodings::koi8R, false}, "Cyrillic (KOI8-R)", ""},
        {{123456789, false}, "Unknown Encoding (123456789)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encoding.title(), c.title);
        EXPECT_EQ(c.encoding.bomBytes(), c.bom) << c.title;
    }
}

TEST(TextEncoding, StoredNumbersAndChoices) {
    // Written as plain numbers on purpose: tests that use the constants by name would still pass
    // if one were renumbered, and these would not.
    EXPECT_EQ(Encodings::ascii, 1u);
    EXPECT_EQ(Encodings::utf8, 4u);
    EXPECT_EQ(Encodings::isoLatin1, 5u);
    EXPECT_EQ(Encodings::windowsCP1252, 12u);
    EXPECT_EQ(Encodings::macOSRoman, 30u);
    EXPECT_EQ(Encodings::utf16BigEndian, 2415919360u);
    EXPECT_EQ(Encodings::utf16LittleEndian, 2483028224u);

    // Compared as a vector, so the order of the choices is fixed too. UTF-16 is offered only with
    // its mark, while UTF-8 is offered both ways.
    const std::vector<TextEncoding> expected{
        {Encodings::utf8, false},          {Encodings::utf8, true},       {Encodings::utf16LittleEndian, true},
        {Encodings::utf16BigEndian, true}, {Encodings::macOSRoman, false}, {Encodings::windowsCP1252, false},
        {Encodings::isoLatin1, false},     {Encodings::ascii, false},
    };
    EXPECT_EQ(TextEncoding::choices(), expected);
    for (const TextEncoding& e : TextEncoding::choices()) EXPECT_TRUE(Encodings::isSupported(e.encoding));
}

TEST(TextFileCodecError, MessageNamesTheEncoding) {
    const TextEncoding cp1252{Encodings::windowsCP1252, false};
    // The error is built from a title, not from an identifier, and the same string comes back from
    // encoding() and inside the description.
    const auto error = TextFileCodecError::notRepresentable(cp1252.title());
    EXPECT_EQ(error.kind(), TextFileCodecError::Kind::notRepresentable);
    EXPECT_EQ(error.encoding(), "Western (Windows Latin 1)");
    EXPECT_EQ(error.errorDescription(),
              "The document contains characters that can't be saved as Western (Windows Latin 1).");
    // Compares the characters, since what() returns a plain C string whose address says nothing.
    EXPECT_STREQ(error.what(), error.errorDescription().c_str());
}

TEST(Encodings, DetectorNamesMapToTheTable) {
    struct Case {
        const char* name;
        EncodingId id;
    };
    // The names vary in case and style, such as "windows-1251" beside "WINDOWS-1252". UHC and
    // EUC-KR have to stay two separate identifiers although both are Korean.
    const Case cases[] = {
        {"WINDOWS-1252", Encodings::windowsCP1252}, {"ISO-8859-1", Encodings::isoLatin1},
        {"SHIFT_JIS", Encodings::shiftJIS},         {"EUC-JP", Encodings::japaneseEUC},
        {"GB18030", Encodings::gb18030},            {"BIG5", Encodings::big5},
        {"EUC-KR", Encodings::eucKR},               {"UHC", Encodings::dosKorean},
        {"KOI8-R", Encodings::koi8R},               {"MAC-CYRILLIC", Encodings::macCyrillic},
        {"windows-1251", Encodings::windowsCP1251}, {"ISO-2022-JP", Encodings::iso2022JP},
        {"x-mac-roman", Encodings::macOSRoman},     {"UTF-32LE", Encodings::utf32LittleEndian},
    };
    for (const Case& c : cases) EXPECT_EQ(Encodings::fromCharsetName(c.name), c.id) << c.name;
    // A name without an entry has to come back as no result, not as some default encoding that a
    // caller would then try.
    EXPECT_FALSE(Encodings::fromCharsetName("IBM424_rtl"));
    EXPECT_FALSE(Encodings::fromCharsetName(""));
}

// Every identifier in the table converts a text it can hold both ways without
// change, and refuses one it cannot hold.
TEST(Encodings, EverySupportedEncodingRoundTripsAndRefusesWhatItCannotHold) {
    const std::u16string ascii = u"Plain text 123, with punctuation!\n";
    const std::u16string tibetan = u"\u0F40\u0F41";  // in no legacy table here
    // Guards the loop below, which would pass without checking anything if the table were empty.
    ASSERT_GT(Encodings::supported().size(), 40u);
    for (EncodingId id : Encodings::supported()) {
        SCOPED_TRACE(Encodings::displayName(id));
        EXPECT_TRUE(Encodings::isSupported(id));
        // These identifiers can hold the Tibetan sample, so the refusal checks have to skip them.
        // A new entry that covers all of Unicode must be added to this condition or its refusal
        // checks will fail.
        const bool unicode = id == Encodings::utf8 || id == Encodings::utf16 || id == Encodings::utf16BigEndian ||
                             id == Encodings::utf16LittleEndian || id == Encodings::utf32 ||
                             id == Encodings::utf32BigEndian || id == Encodings::utf32LittleEndian ||
                             id == Encodings::gb18030;  // covers all of Unicode
        if (!unicode) {
            EXPECT_FALSE(Charsets::encode(id, tibetan));
            // The same refusal seen one level up: an empty result from Charsets corresponds to an
            // exception from the codec.
            EXPECT_THROW(TextFileCodec::encode(tibetan, {id, false}, LineEnding::lf), TextFileCodecError);
        }
        // ASCII letters are ASCII in all of them except the 7-bit stateful
        // ones, which still round-trip.
        auto bytes = Charsets::encode(id, ascii);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Charsets::decode(id, *bytes), ascii);
        // A lone surrogate is no character in any encoding.
        EXPECT_FALSE(Charsets::encode(id, std::u16string{u'a', 0xD800, u'b'}));
    }
}

TEST(Encodings, UnknownIdentifiersNeverConvert) {
    // Takes both ends of the number range, a small number outside the table and one that goes
    // through the conversion from CFEncoding numbers.
    for (EncodingId id : {EncodingId{0}, EncodingId{999}, Encodings::fromCFEncoding(0x7FFF), ~EncodingId{0}}) {
        EXPECT_FALSE(Encodings::isSupported(id));
        EXPECT_FALSE(Charsets::decode(id, "abc"));
        EXPECT_FALSE(Charsets::encode(id, u"abc"));
        // Caught by hand instead of with EXPECT_THROW, so that the error's contents can be checked
        // as well. The failure line is reached only when nothing was thrown.
        try {
            TextFileCodec::encode(u"abc", {id, false}, LineEnding::lf);
            ADD_FAILURE() << "no error for " << id;
        } catch (const TextFileCodecError& e) {
            EXPECT_EQ(e.encoding(), TextEncoding(id, false).title());
        }
    }
}

TEST(Charsets, StrictDecodingRefusesWhatIsNotThere) {
    struct Case {
        const char* what;
        EncodingId id;
        std::string bytes;
    };
    // Each row breaks one rule. C0 AF would spell "/" (2F) in two bytes, and ED A0 80 would give
    // D800, a surrogate. The UTF-16 rows pass a length because a zero byte would otherwise end the
    // literal: three bytes leave half a unit over, and D800 followed by 0061 is a lead without its
    // trail.
    const Case cases[] = {
        {"overlong UTF-8", Encodings::utf8, "\xC0\xAF"},
        {"UTF-8 surrogate", Encodings::utf8, "\xED\xA0\x80"},
        {"truncated UTF-8", Encodings::utf8, "ab\xE2\x82"},
        {"odd UTF-16", Encodings::utf16LittleEndian, std::string("a\0b", 3)},
        {"lone UTF-16 surrogate", Encodings::utf16BigEndian, std::string("\xD8\x00\x00\x61", 4)},
        {"1252 undefined 0x81", Encodings::windowsCP1252, "a\x81"},
        {"1252 undefined 0x8D", Encodings::windowsCP1252, "\x8D"},
        {"1252 undefined 0x8F", Encodings::windowsCP1252, "\x8F"},
        {"1252 undefined 0x90", Encodings::windowsCP1252, "\x90"},
        {"1252 undefined 0x9D", Encodings::windowsCP1252, "\x9D"},
        {"1251 undefined 0x98", Encodings::windowsCP1251, "\x98"},
        {"ASCII high byte", Encodings::ascii, "caf\xE9"},
        {"Shift JIS lead without trail", Encodings::shiftJIS, "\x82"},
        {"EUC-KR unassigned", Encodings::eucKR, "\xA2\xE8"},
    };
    for (const Case& c : cases) EXPECT_FALSE(Charsets::decode(c.id, c.bytes)) << c.what;

    // And accepts what is: every 1252 byte but the five undefined ones.
    for (int b = 0x80; b < 0x100; ++b) {
        // Of the 128 high bytes, 123 must decode and these five must not. They are the same five
        // that the table above refuses one by one.
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(Charsets::decode(Encodings::windowsCP1252, std::string(1, static_cast<char>(b))).has_value(),
                  !undefined)
            << b;
    }
    // The euro sign shows that the two tables are really distinct: it is 80 here and DB in Mac OS
    // Roman below.
    EXPECT_EQ(Charsets::decode(Encodings::windowsCP1252, "\x80\x99\x9F"), u"\u20AC\u2122\u0178");
    EXPECT_EQ(Charsets::decode(Encodings::macOSRoman, "\x8E\xA5\xDB"), u"\u00E9\u2022\u20AC");
}

// Table encodings read some byte pairs as a character that is saved back as
// other bytes (Shift JIS 87 90 reads as ≒, which is saved as 81 E0). Such a
// pair must fail the whole text wherever it stands, also far past the first
// stretch the check converts back, and a sample cut inside a character is
// held to the same rule.
TEST(Charsets, BytesThatWouldNotSurviveASaveFailALongTextAnywhere) {
    // Nine characters of two bytes each, 3000 times, make 54000 bytes, which is above the 49152
    // asserted below. A shorter text would leave the later insert positions without ground to
    // test.
    std::u16string line;
    for (int i = 0; i < 3000; ++i) line += u"日本語の文章です。";
    auto clean = Charsets::encode(Encodings::shiftJIS, line);
    ASSERT_TRUE(clean);
    ASSERT_GT(clean->size(), 3 * 16 * 1024u);
    EXPECT_EQ(Charsets::decode(Encodings::shiftJIS, *clean), line);

    // Covers the very start, one position on a 16 KiB boundary, one in the middle of the third
    // such stretch, and the end.
    for (size_t at : {size_t{0}, size_t{16 * 1024}, size_t{40 * 1024}, clean->size()}) {
        SCOPED_TRACE(at);
        std::string bytes = *clean;
        at -= at % 2;  // every character of the line is two bytes
        bytes.insert(at, "\x87\x90");
        EXPECT_FALSE(Charsets::decode(Encodings::shiftJIS, bytes));
        // Starts with old contents so that a failure must be reported whatever the buffer held
        // before. What the buffer holds after a failure is not checked.
        std::u16string reused = u"left over";
        EXPECT_FALSE(Charsets::decodeInto(Encodings::shiftJIS, bytes, reused));
        // The added lead byte alone would be forgiven as a cut character, so the refusal here has
        // to come from the inserted pair.
        EXPECT_FALSE(Charsets::decodePrefix(Encodings::shiftJIS, bytes + "\x82"));
    }
    // A cut last character is left out; the rest must still be exact.
    EXPECT_EQ(Charsets::decodePrefix(Encodings::shiftJIS, *clean + "\x82"), line);
    std::u16string reused = u"left over";
    // Without its last byte the text ends in a lone lead byte. That half character is dropped, and
    // 26999 of the 27000 characters remain, replacing the old contents of the buffer.
    ASSERT_TRUE(Charsets::decodePrefixInto(Encodings::shiftJIS, clean->substr(0, clean->size() - 1), reused));
    EXPECT_EQ(reused, line.substr(0, line.size() - 1));
}

// Our own UTF-8 reader must accept and produce exactly what ICU's strict
// conversion does: every boundary of the well-formed ranges, each sequence at
// every offset around the pieces it is read in and the sixteen-byte ASCII runs.
TEST(Charsets, Utf8DecodingAgreesWithIcu) {
    // One unit per input byte is always room enough: one to three bytes give one unit, and four
    // bytes give two. A completely filled buffer only makes ICU set a warning, which U_FAILURE
    // does not count as an error.
    auto icu = [](const std::string& bytes) -> std::optional<std::u16string> {
        std::u16string out(bytes.size(), u'\0');
        int32_t produced = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &produced, bytes.data(),
                      int32_t(bytes.size()), &status);
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(size_t(produced));
        return out;
    };
    // The order matters: the first twelve entries are well-formed, and the random mixture below
    // picks from entries 1 to 11. An ill-formed sequence placed among them would break that part.
    // ED 9F BF and EE 80 80 are the last and first characters on either side of the surrogates.
    const std::vector<std::string> sequences = {
        "a", std::string(1, '\0'), "\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF",
        "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF",
        // Ill-formed: overlong, surrogates, above U+10FFFF, stray and missing trail bytes, bytes never used.
        "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80", "\xBF", "\xC2", "\xE2\x82", "\xF0\x9F\x98",
        "\xC2\x41", "\xE2\x28\xA1", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF"};
    const size_t pieceEdge = 16 * 1024;
    // A fixed seed gives the same lengths on every run, so a failure can be repeated.
    std::mt19937 random(20);
    for (const std::string& sequence : sequences) {
        // Just before the edge, a four-byte sequence is split in each possible way: three bytes
        // and one at pieceEdge - 3, then two and two, then one and three.
        for (size_t at : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, pieceEdge - 3, pieceEdge - 2,
                          pieceEdge - 1, pieceEdge, pieceEdge + 1}) {
            std::string bytes(at, 'x');
            bytes += sequence;
            // The tail may be empty, so a sequence can be the end of the input or be followed by a
            // letter.
            bytes += std::string(random() % 40, 'y');
            std::u16string ours;
            const bool ok = Charsets::decodeInto(Encodings::utf8, bytes, ours);
            const auto expected = icu(bytes);
            ASSERT_EQ(ok, expected.has_value()) << "sequence of " << sequence.size() << " bytes at " << at;
            // At offset 0 the sequence EF BB BF must come out as U+FEFF, as ICU gives it. At this
            // level a mark is an ordinary character; taking it off is the codec's work.
            if (ok) {
                EXPECT_EQ(ours, *expected) << "at " << at;
            }
        }
    }
    // Random mixtures of ASCII runs and the well-formed sequences above, long
    // enough to cross many pieces.
    std::string mixed;
    // Runs until there are at least 81920 bytes, so that sequences fall on piece edges in
    // positions the fixed offsets do not list.
    while (mixed.size() < 5 * pieceEdge) {
        mixed += std::string(random() % 40, char('a' + random() % 26));
        mixed += sequences[1 + random() % 11];
    }
    std::u16string ours;
    ASSERT_TRUE(Charsets::decodeInto(Encodings::utf8, mixed, ours));
    EXPECT_EQ(ours, icu(mixed).value());
}

// And back: UTF-16 to UTF-8 as ICU does it, lone surrogates refused, at every
// offset around the pieces and the sixteen-unit ASCII runs.
TEST(Charsets, Utf8EncodingAgreesWithIcu) {
    auto icu = [](const std::u16string& text) -> std::optional<std::string> {
        // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
        // needs four for its two units.
        std::string out(text.size() * 3, '\0');
        int32_t produced = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(out.data(), int32_t(out.size()), &produced, reinterpret_cast<const UChar*>(text.data()),
                    int32_t(text.size()), &status);
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(size_t(produced));
        return out;
    };
    // The first ten are valid and sit at the points where the UTF-8 length changes, such as 7F to
    // 80 and 7FF to 800. The last four are a lone lead, a lone trail, a lead followed by a letter,
    // and a pair in the wrong order.
    const std::vector<std::u16string> pieces = {
        u"a", std::u16string(1, u'\0'), u"\x7F", u"\x80", u"\x7FF", u"\x800", u"\xFEFF", u"\xFFFF",
        u"\U0001F600", u"\U0010FFFF", {0xD800}, {0xDC00}, {0xDBFF, u'a'}, {0xDC00, 0xD800}};
    const size_t pieceEdge = 16 * 1024;
    std::mt19937 random(21);
    for (const std::u16string& piece : pieces) {
        // At pieceEdge - 1 a surrogate pair has its lead in one piece and its trail in the next.
        // It must still become a single four-byte sequence and not be refused as two lone halves.
        for (size_t at : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, pieceEdge - 2, pieceEdge - 1,
                          pieceEdge, pieceEdge + 1}) {
            std::u16string text(at, u'x');
            text += piece;
            text += std::u16string(random() % 40, u'y');
            const auto ours = Charsets::encode(Encodings::utf8, text);
            const auto expected = icu(text);
            ASSERT_EQ(ours.has_value(), expected.has_value()) << "at " << at;
            if (ours) {
                EXPECT_EQ(*ours, *expected) << "at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace qwed
