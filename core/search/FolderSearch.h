#pragma once
// Searching many files from disk: the folder scope of multi-file search.
// The result is exactly that of reading each file, skipping binary ones,
// decoding and calling TextSearch::find; the speed comes from rejecting files
// on their raw bytes when they cannot hold a match, and from using several
// threads while results still arrive in the order of the file list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/LiteralScanner.h"
#include "search/TextSearch.h"

namespace qwed {

// ASCII texts of which a file must contain at least one (as raw bytes, or
// ignoring ASCII case) for a search to find anything in its decoded text.
// Derived conservatively: when in doubt it has no needles and rejects nothing.
class RawPrefilter {
 public:
  explicit RawPrefilter(const SearchOptions& options);

  // False only when the decoded text of these bytes certainly holds no
  // match. Valid UTF-8 with an ESC character is never rejected (it may be
  // ISO-2022-JP); bytes that are not UTF-8 only for ASCII needles, and only
  // when nothing in them lets the decoder read them in an encoding where
  // ASCII bytes mean other things (see Decoder).
  bool mayMatch(std::string_view bytes) const;

  bool active() const { return !needles_.empty(); }

  // For a large file read piece by piece through a buffer of bounded size,
  // so that a file without a needle is never held whole. Only where
  // streamable(): each piece but the first begins with the last
  // pieceOverlap() bytes of the one before it. pieceMayReject() false means
  // the piece cannot rule the file out alone (it holds a needle, or bytes
  // that need the whole file to judge): the whole file then goes to
  // mayMatch(). True for every piece means mayMatch() is false.
  bool streamable() const { return streamable_; }
  std::size_t pieceOverlap() const { return overlap_; }
  bool pieceMayReject(std::string_view piece, bool first) const;
  const std::vector<std::string>& needles() const { return needles_; }

 private:
  std::vector<std::string> needles_;      // any of these (lower-cased when ignoring case)
  std::vector<std::string> foldSafe_;     // per needle: the part no non-ASCII character folds to
  bool ignoreCase_ = false;
  bool asciiNeedles_ = false;  // every needle is ASCII
  std::vector<LiteralScanner<char>> scanners_;      // for needles_
  std::vector<LiteralScanner<char>> safeScanners_;  // for foldSafe_
  bool streamable_ = false;
  std::size_t overlap_ = 1;
};

namespace FolderSearch {

// The raw bytes of a file to its text (the application passes the text-file
// decoder; LINE FEED line breaks). Two things are taken for granted of it:
// bytes that are valid UTF-8 without a byte order mark, carriage returns or
// ESC characters decode to their plain UTF-16 conversion (they are searched
// without calling it); and bytes that are not UTF-8 and hold no zero byte,
// ESC or "~{" and no UTF-16 byte order mark decode in an encoding where
// every ASCII character of the text comes from that same byte, in order,
// with nothing between two of them dropped (Windows and ISO code pages,
// Shift JIS, EUC, GB 18030, Big5, KOI8...), so a file without an ASCII
// needle's bytes cannot hold it decoded.
using Decoder = std::function<std::u16string(std::string_view bytes)>;

struct Request {
  SearchOptions options;
  std::int64_t limit = 10000;  // matches per file
  Decoder decode;
  unsigned threads = 0;  // 0: one per core
  // Optional: files the caller searches itself (such as open documents);
  // they are listed but not read, with the outcome `handledElsewhere`.
  std::function<bool(const std::filesystem::path&)> handledElsewhere;
};

enum class Outcome { unreadable, binary, searched, failed, handledElsewhere };

struct FileResult {
  std::size_t index = 0;  // position in the file list
  std::filesystem::path path;
  Outcome outcome = Outcome::searched;
  std::vector<SearchMatch> matches;
  std::string error;  // for `failed`: the search error's message
};

using ResultHandler = std::function<void(FileResult&&)>;

// Reads the whole file, without a size check of its own.
bool readFile(const std::filesystem::path& path, std::string& bytes);

// One file: read, binary test, prefilter, decode, find.
FileResult searchFile(const std::filesystem::path& path, const PreparedSearch& prepared,
                      const RawPrefilter& prefilter, const Decoder& decode, std::int64_t limit);

// Searches the listed files and calls `onResult` once per file, on the
// calling thread, in list order. Throws SearchError when the pattern does
// not compile (before any file is read).
void search(const std::vector<std::filesystem::path>& files, const Request& request,
            const ResultHandler& onResult);

// FileWalker::files and search() in one: files are searched while the walk
// goes on, and each file's size is checked by the reader on the open file
// (one status query per file). Results arrive in the walker's sorted order,
// each as soon as no folder still to be listed can hold a file that sorts
// before it, so they flow while the walk goes on. Returns the list
// FileWalker::files gives, as native path strings (a std::filesystem::path
// costs an allocation per component, for a list most callers only count).
std::vector<std::string> searchFolder(const std::filesystem::path& folder, std::string_view filter,
                                      bool recursive, bool skipHidden, const Request& request,
                                      const ResultHandler& onResult);

}  // namespace FolderSearch

}  // namespace qwed
