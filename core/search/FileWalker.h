#pragma once
// Lists the files of a folder that a multi-file search should read, and the
// quick binary-content test applied to each before decoding.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/coll.h>

namespace qwed::FileWalker {

// Files larger than this are never listed.
inline constexpr std::uint64_t kMaxFileSize = 20'000'000;

// Folders whose contents are not listed when hidden items are skipped
// (compared case-sensitively with the folder's own name).
const std::set<std::string>& skippedFolders();

// The comma-separated filter as a list of patterns (trimmed of spaces and
// tabs, empty pieces dropped). An empty list accepts every file.
std::vector<std::string> parseFilter(std::string_view filter);

// Whether a file name (its last component; UTF-8) matches one pattern:
// fnmatch rules without flags, both sides lower-cased first.
bool matches(std::string_view fileName, std::string_view pattern);

// Regular files below `folder` (symbolic links left out), at most
// kMaxFileSize bytes, accepted by the filter, sorted the way a file browser
// sorts full paths. Never fails: problems only leave files out.
std::vector<std::filesystem::path> files(const std::filesystem::path& folder,
                                         std::string_view filter, bool recursive,
                                         bool skipHidden);

// The walk of files() without its final sort: each accepted file is handed
// to `onFile` as it is found. With `checkSizes` false a regular file is not
// queried for its size (`sizeChecked` false): the reader must then leave it
// out when it turns out larger than kMaxFileSize, which saves one status
// query per file for a reader that opens the file anyway.
void walk(const std::filesystem::path& folder, std::string_view filter, bool recursive,
          bool skipHidden, bool checkSizes,
          const std::function<void(std::string&& path, bool sizeChecked)>& onFile);

// The walk one folder at a time, for callers that spread it over threads.
struct WalkRules {
  WalkRules(std::string_view filter, bool recursive, bool skipHidden, bool checkSizes);
  std::vector<std::string> patterns;  // lower-cased
  bool recursive;
  bool skipHidden;
  bool checkSizes;
};
// Lists one folder: accepted files go to `onFile`, folders to enter are
// appended to `subfolders`. `isRoot`: the starting folder (the only one that
// may be reached through a symbolic link).
void listFolder(const std::string& dirPath, bool isRoot, const WalkRules& rules,
                const std::function<void(std::string&& path, bool sizeChecked)>& onFile,
                std::vector<std::string>& subfolders);

// Sorts full paths the way a file browser does: letter case ignored, digit
// runs by value. Paths equal under that order keep a byte order.
void sortLikeABrowser(std::vector<std::filesystem::path>& paths);
// The same order as a permutation: the indices of `paths` (UTF-8) in order.
std::vector<std::size_t> browserOrder(const std::vector<std::string>& paths);

// The same order from sort keys made ahead, for callers that make them on
// their own threads: one BrowserSortKeys per thread (it holds a collator).
class BrowserSortKeys {
 public:
  BrowserSortKeys();
  ~BrowserSortKeys();
  BrowserSortKeys(const BrowserSortKeys&) = delete;
  BrowserSortKeys& operator=(const BrowserSortKeys&) = delete;
  std::string key(std::string_view utf8Path);
  // Less than the key of every path below the folder `utf8Folder` (its own
  // path), so a caller listing folders one at a time knows which files no
  // folder still to be listed can sort before. The primary level of the
  // key of the folder's path with a slash: each path below it begins with
  // those weights, and a root collation has no contraction or digit run
  // across a slash.
  std::string folderBound(std::string_view utf8Folder);

 private:
  std::unique_ptr<icu::Collator> collator_;
  std::u16string text_;
  std::vector<std::uint8_t> buffer_;
};
std::vector<std::size_t> orderBySortKeys(const std::vector<std::string>& keys,
                                         const std::vector<std::string>& paths);

// The first 8192 bytes contain a zero byte and do not start with a UTF-16
// byte order mark.
bool looksBinary(std::string_view bytes);

}  // namespace qwed::FileWalker
