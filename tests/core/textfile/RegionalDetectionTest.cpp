// Short texts of the kind old programs saved in the code pages of their
// regions (written for these tests), and what opening them must read.
#include <gtest/gtest.h>

#include "MoCorpus.h"
#include "common/Unicode.h"
#include "textfile/Charsets.h"
#include "textfile/EncodingDetector.h"
#include "textfile/TextFileCodec.h"

namespace qwed {
namespace {

// One text and the code page it is encoded to before detection sees it.
struct RegionalCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    EncodingId encoding;
    const char* text;  // UTF-8
};

// Each text must be fully representable in its code page, or its test stops before decoding. None
// holds a line break, so the decoded text can be compared directly without normalizing line
// endings.
const RegionalCase regionalCases[] = {
    {"CzechWindows1250", Encodings::windowsCP1250,
     "Včera jsem koupil nový počítač, ale klávesnice už nefunguje. Musím ho vrátit do obchodu, kde mi slíbili "
     "výměnu do příštího týdne."},
    {"CroatianWindows1250", Encodings::windowsCP1250,
     "Molim vas da mi pošaljete izvješće do četvrtka. Sastanak će se održati u velikoj dvorani na drugom katu."},
    {"HungarianWindows1250", Encodings::windowsCP1250,
     "A tegnapi értekezleten megbeszéltük a jövő heti feladatokat. Kérem, küldje el az összefoglalót "
     "csütörtökig, hogy időben elkészüljön."},
    {"PolishIso88592", Encodings::isoLatin2,
     "Wczoraj wieczorem poszliśmy do kina na nowy film. Bilety były drogie, ale wrażenia zostaną z nami na "
     "długo, a muzyka była świetna."},
    {"PolishDos852", Encodings::dosLatin2,
     "Zażółć gęślą jaźń: ten plik zapisano dawno temu w starym edytorze, więc proszę sprawdzić polskie litery."},
    {"TurkishWindows1254", Encodings::windowsCP1254,
     "Dün akşam arkadaşlarımla birlikte yemeğe çıktık. Şehrin en güzel lokantasında oturup uzun uzun sohbet "
     "ettik."},
    {"LatvianWindows1257", Encodings::windowsBalticRim,
     "Šodien mēs apspriedām jauno projektu. Lūdzu, nosūtiet savus ieteikumus līdz piektdienai, lai varētu "
     "sākt darbu."},
    {"LithuanianWindows1257", Encodings::windowsBalticRim,
     "Rytoj susitiksime prie įėjimo į biblioteką. Prašau atsinešti užrašus ir knygas, kurias pasiėmei "
     "praėjusią savaitę."},
    {"HebrewWindows1255", Encodings::windowsHebrew,
     "שלום לכולם, הקובץ הזה נשמר בתוכנה ישנה. אנא בדקו שהטקסט מוצג כראוי לפני שתשלחו אותו הלאה."},
    {"HebrewIso88598", Encodings::isoLatinHebrew,
     "הפגישה נדחתה ליום חמישי בבוקר. מי שלא יכול להגיע מתבקש להודיע למזכירות עד מחר בערב."},
    {"GreekWindows1253", Encodings::windowsCP1253,
     "Καλημέρα σας, το αρχείο αυτό αποθηκεύτηκε με παλιό πρόγραμμα. Παρακαλώ ελέγξτε ότι το κείμενο "
     "εμφανίζεται σωστά."},
    {"RussianWindows1251", Encodings::windowsCP1251,
     "Добрый день! Этот файл был сохранён старой программой, поэтому проверьте, правильно ли отображается "
     "текст."},
    {"GermanWindows1252", Encodings::windowsCP1252,
     "Größere Änderungen an der Konfiguration müssen vorher mit dem Büro abgesprochen werden, damit nichts "
     "verloren geht."},
    {"FrenchMacRoman", Encodings::macOSRoman,
     "Le café était déjà froid quand nous sommes arrivés, mais la crème brûlée était délicieuse et très légère."},
    {"SpanishWindows1252", Encodings::windowsCP1252,
     "El niño pidió una canción más antes de dormir, y su abuela le cantó la de siempre en voz baja."},
};

class RegionalDetection : public ::testing::TestWithParam<RegionalCase> {};

// Encodes the sample to its code page, then checks two routes on the same bytes: the automatic
// decode used for opening, and the ranked list of guesses.
TEST_P(RegionalDetection, OpensAsWritten) {
    const RegionalCase& c = GetParam();
    const std::u16string text = utf8ToUtf16(c.text);
    const auto bytes = Charsets::encode(c.encoding, text);
    // Must come before the bytes are dereferenced below, because encode gives no value when a
    // character has no place in the code page.
    ASSERT_TRUE(bytes) << "the sample must fit its code page";
    const DecodedText decoded = TextFileCodec::decode(*bytes);
    // Compares the text, not the encoding, so a different code page that maps these bytes to the
    // same letters also passes. The chosen encoding appears only in the failure message.
    EXPECT_EQ(utf16ToUtf8(decoded.text), c.text) << "read as " << decoded.encoding.title();
    // Reopen Using Encoding lists the encoding that reads it so first.
    const auto guesses = EncodingDetector::likelyEncodings(*bytes, 4);
    // Guards the front() calls that follow, which need at least one guess.
    ASSERT_FALSE(guesses.empty());
    EXPECT_EQ(Charsets::decode(guesses.front(), *bytes), text) << Encodings::displayName(guesses.front());
}

// The tests are listed as CodePages/RegionalDetection.OpensAsWritten/CzechWindows1250 and so on;
// the prefix keeps them in a different suite from the plain RegionalDetection tests below.
INSTANTIATE_TEST_SUITE_P(CodePages, RegionalDetection, ::testing::ValuesIn(regionalCases),
                         [](const ::testing::TestParamInfo<RegionalCase>& info) { return std::string(info.param.name); });

TEST(RegionalDetection, GuessesReadTheWholeInputAndStartWithUtf8WhenValid) {
    const std::u16string text = utf8ToUtf16("Příliš žluté kuře");
    const std::string utf8 = utf16ToUtf8(text);
    EXPECT_EQ(EncodingDetector::likelyEncodings(utf8, 3).front(), Encodings::utf8);
    // For pure ASCII the list must be exactly one entry long, although three were allowed.
    EXPECT_EQ(EncodingDetector::likelyEncodings("plain ASCII", 3), std::vector<EncodingId>{Encodings::utf8});
    // 0x81 has no meaning in Windows-1252 or 1250: neither is offered.
    const std::string odd = "abc \x81\xE9 def";
    for (EncodingId id : EncodingDetector::likelyEncodings(odd, 6)) {
        EXPECT_NE(id, Encodings::windowsCP1252);
        // Holds every guess to decoding the input from first byte to last, so an encoding that
        // fails on 0x81 or 0xE9 may not be listed.
        EXPECT_TRUE(Charsets::decode(id, odd)) << Encodings::displayName(id);
    }
    // A cut head may end inside a character of the right encoding.
    const std::string head = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81";
    // The 17 bytes are eight complete two-byte Shift JIS characters and a lone lead byte, 0x81.
    // Passing true marks the input as cut, so that unfinished last character must not rule Shift
    // JIS out.
    const auto cut = EncodingDetector::likelyEncodings(head, 3, true);
    EXPECT_NE(std::find(cut.begin(), cut.end(), Encodings::shiftJIS), cut.end());
}

// The machine's catalogues that the language statistics were not counted
// from, cut into 200-character pieces: the share read right overall.
TEST(RegionalDetection, HeldOutCatalogueText) {
    size_t all = 0, right = 0;
    for (const auto& set : testing::regionalSets()) {
        // Encodings not available here add to neither count, so they don't lower the share.
        if (!Encodings::isSupported(set.encoding)) continue;
        // Asks for pieces of 200 characters and at most 100 per set, so the 37 sets give at most
        // 3700 samples and a large set can't outweigh the others.
        for (const auto& sample : testing::buildHeldOutCorpus(set.encoding, set.locales, 200, 100)) {
            ++all;
            // Adds 1 for an exact match and 0 otherwise; a single wrong character makes the whole
            // piece count as misread. The expected side gets its line endings normalized too, so
            // those alone don't count as an error.
            right += TextFileCodec::decode(sample.bytes).text == TextFileCodec::normalizeLineEndings(sample.text);
        }
    }
    // Too few installed catalogues would make the percentage depend on chance, so the test skips.
    // This return also keeps the division below from meeting a zero total.
    if (all < 1000) GTEST_SKIP() << "only " << all << " samples on this machine";
    const double accuracy = 100.0 * double(right) / double(all);
    RecordProperty("accuracy", std::to_string(accuracy));
    // The bound is on the total over all sets, so one weak language can be offset by others. With
    // 1000 samples, 910 right passes and 909 fails.
    EXPECT_GE(accuracy, 91.0) << right << " of " << all;
}

}  // namespace
}  // namespace qwed
