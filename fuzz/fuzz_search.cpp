// The search's shortcuts against ICU's own engine over the whole text, on
// any pattern and text: find over UTF-16, the byte search over UTF-8 (when
// the bytes qualify) and replaceAll must give exactly what the engine gives.
// First byte: options (bit 0 case-sensitive, bit 1 whole word, bit 2 grep);
// second byte: the pattern's length in bytes; then the pattern and the text,
// both UTF-8.
#include "search/TextSearch.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;

namespace {

bool plainUtf8(std::string_view bytes, bool& ascii) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return false;
  if (utf16ToUtf8(utf8ToUtf16(bytes)) != bytes) return false;
  ascii = true;
  for (char c : bytes) {
    if (c == '\r' || c == '\x1B') return false;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  return true;
}

std::u16string engineReplace(const icu::RegexPattern& compiled, std::u16string_view templ, std::u16string_view text,
                             bool& ok) {
  const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled.matcher(input, status));
  const icu::UnicodeString out =
      matcher->replaceAll(icu::UnicodeString(templ.data(), static_cast<int32_t>(templ.size())), status);
  ok = U_SUCCESS(status);
  return std::u16string(reinterpret_cast<const char16_t*>(out.getBuffer()), static_cast<std::size_t>(out.length()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t patternLength = std::min<std::size_t>(data[1], rest.size());
  const SearchOptions options{utf8ToUtf16(rest.substr(0, patternLength)), (data[0] & 1) != 0, (data[0] & 2) != 0,
                              (data[0] & 4) != 0};
  if (options.pattern.empty()) return 0;
  const std::string bytes(rest.substr(patternLength));
  const std::u16string text = utf8ToUtf16(bytes);
  try {
    const auto compiled = TextSearch::regex(options);
    const PreparedSearch prepared(options);
    const auto expected = TextSearch::find(*compiled, text, 50);
    if (prepared.find(text, 50) != expected) std::abort();
    bool ascii = true;
    if (plainUtf8(bytes, ascii)) {
      const auto fromBytes = prepared.findUtf8(bytes, ascii, 50);
      if (fromBytes && *fromBytes != expected) std::abort();
    }
    const std::u16string templ = options.grep ? u"<$0>" : u"<\\$0>";
    bool ok = false;
    const std::u16string replaced = engineReplace(*compiled, templ, text, ok);
    if (ok && prepared.replaceAll(templ, text).text != replaced) std::abort();
  } catch (const SearchError&) {
    // An invalid pattern, or one that needs too much work: the engine's own
    // answer is an error as well.
  }
  return 0;
}
