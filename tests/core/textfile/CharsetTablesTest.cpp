// The points where the codec's tables follow the other readers on the system
// rather than ICU's own data, each checked both ways, and whole single-byte
// tables checked against the C library's iconv on this machine.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "textfile/Charsets.h"

namespace qwed {
namespace {

// One stretch of bytes in one encoding with the text it must stand for. An empty `refused` means
// there is no such character to try.
struct TablePoint {
    const char* name;
    EncodingId encoding;
    std::string bytes;
    std::optional<std::u16string> text;  // none: the bytes mean nothing
    std::u16string refused = {};          // a character that must not be saved (ICU's reading)
};

// The three control bytes are tested together, so a table that merely swaps them among themselves
// fails. The wave dash literal is split in two because a hex escape takes in every hex digit that
// follows: \x60 and 20 in one literal would read as \x6020.
const TablePoint tablePoints[] = {
    {"Cp437ControlsAreThemselves", Encodings::dosLatinUS, "\x1A\x1C\x7F", u"\x001A\x001C\x007F"},
    {"Cp852ControlsAreThemselves", Encodings::dosLatin2, "a\x1A\x1C\x7F", u"a\x001A\x001C\x007F"},
    {"Cp866ControlsAreThemselves", Encodings::dosRussian, "\x1A\x1C\x7F", u"\x001A\x001C\x007F"},
    {"Cp855ControlsAreThemselves", Encodings::dosCyrillic, "\x1A\x1C\x7F", u"\x001A\x001C\x007F"},
    {"Cp437MicroSign", Encodings::dosLatinUS, "5 \xE6s", u"5 \u00B5s", u"\u03BC"},
    {"Cp852NotSign", Encodings::dosLatin2, "\xAA", u"\u00AC"},
    {"Cp1253AaIsUndefined", Encodings::windowsCP1253, "\xAA", std::nullopt, u"\u00AA"},
    {"Cp874DbIsUndefined", Encodings::dosThai, "\xDB", std::nullopt},
    {"Cp874FfIsUndefined", Encodings::dosThai, "\xFF", std::nullopt},
    {"Cp874ThaiLetters", Encodings::dosThai, "\xA1\xD2\xE0", u"\u0E01\u0E32\u0E40"},
    {"Iso885916Romanian", Encodings::isoLatin10, "\xAA\xBA\xDE\xFE\xC3\xE3\xC2\xE2\xCE\xEE",
     u"\u0218\u0219\u021A\u021B\u0102\u0103\u00C2\u00E2\u00CE\u00EE"},
    {"Iso885916Euro", Encodings::isoLatin10, "\xA4 \xA5\xB5", u"\u20AC \u201E\u201D", u"\u015E"},
    {"ShiftJisControlsAreThemselves", Encodings::shiftJIS, "\x1A\x1C\x7F", u"\x001A\x001C\x007F"},
    {"ShiftJisWaveDash", Encodings::shiftJIS, "10\x81\x60" "20", u"10\u301C20", u"\uFF5E"},
    {"ShiftJisKanaAndKanji", Encodings::shiftJIS, "\x93\xFA\x96\x7B\x82\xA0", u"\u65E5\u672C\u3042"},
};

class CharsetTables : public ::testing::TestWithParam<TablePoint> {};

TEST_P(CharsetTables, ReadsAndWritesThePointBothWays) {
    const TablePoint& p = GetParam();
    ASSERT_TRUE(Encodings::isSupported(p.encoding)) << Encodings::displayName(p.encoding);
    const auto text = Charsets::decode(p.encoding, p.bytes);
    // Both sides are optional, so for an undefined byte the test passes only when decoding gives
    // no text at all.
    EXPECT_EQ(text, p.text);
    // Saving must give back the very same bytes; points without a text have nothing to save.
    if (p.text) EXPECT_EQ(Charsets::encode(p.encoding, *p.text), p.bytes);
    // Encoding has to fail outright, not put a similar character in its place: in CP437 the byte
    // E6 is U+00B5, so the Greek letter U+03BC must not be written as E6.
    if (!p.refused.empty()) EXPECT_EQ(Charsets::encode(p.encoding, p.refused), std::nullopt);
}

// GoogleTest accepts only unique names of letters, digits and underscores here, so new entries
// have to keep to that.
INSTANTIATE_TEST_SUITE_P(Points, CharsetTables, ::testing::ValuesIn(tablePoints),
                         [](const ::testing::TestParamInfo<TablePoint>& info) { return std::string(info.param.name); });

// The C library's reading of one byte, or none when it refuses it.
std::optional<char16_t> iconvByte(iconv_t cd, unsigned char b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // A call without buffers puts the descriptor back in its initial state, so nothing left over
    // from the previous byte can affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Besides an outright refusal, anything but exactly one UTF-16 unit counts as no reading: of
    // the 8 bytes of room, 6 must be left.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != sizeof out - 2)
        return std::nullopt;
    // High byte first, so 20 AC becomes U+20AC. Without the casts to unsigned char, AC could be
    // negative and its sign bits would overwrite the high byte.
    return static_cast<char16_t>((static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]));
}

struct IconvTable {
    const char* name;
    EncodingId encoding;
    const char* iconvName;
};

const IconvTable iconvTables[] = {
    {"Iso885916", Encodings::isoLatin10, "ISO-8859-16"}, {"Cp437", Encodings::dosLatinUS, "CP437"},
    {"Cp852", Encodings::dosLatin2, "CP852"},            {"Cp866", Encodings::dosRussian, "CP866"},
    {"Cp855", Encodings::dosCyrillic, "CP855"},          {"Cp1253", Encodings::windowsCP1253, "CP1253"},
    {"Cp874", Encodings::dosThai, "CP874"},
};

class IconvAgreement : public ::testing::TestWithParam<IconvTable> {};

TEST_P(IconvAgreement, EveryByteReadsAsTheCLibraryReadsIt) {
    const IconvTable& t = GetParam();
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would upset
    // the count of output bytes.
    iconv_t cd = iconv_open("UTF-16BE", t.iconvName);
    // iconv_open reports failure as -1, not as a null pointer. Not every C library knows each of
    // these names, so that skips the test instead of failing it.
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no " << t.iconvName << " in this C library";
    const auto* table = Charsets::singleByteCharacters(t.encoding);
    ASSERT_NE(table, nullptr);
    // An int, since an unsigned char would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        const std::optional<char16_t> theirs = iconvByte(cd, static_cast<unsigned char>(b));
        const char16_t ours = (*table)[b];
        // The table marks an undefined byte with 0xFFFF, which is not a character; it is turned
        // into no value so that it compares equal to a refusal by iconv.
        EXPECT_EQ(ours == 0xFFFF ? std::nullopt : std::optional<char16_t>(ours), theirs) << "byte " << std::hex << b;
    }
    iconv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(Tables, IconvAgreement, ::testing::ValuesIn(iconvTables),
                         [](const ::testing::TestParamInfo<IconvTable>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qwed
