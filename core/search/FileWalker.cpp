/*
 * Finds the files below a folder whose names pass a filter, and puts paths in an order that
 * ignores case and reads digit runs as numbers. WalkRules parses and lower-cases the filter once;
 * walk keeps a stack of folders and has listFolder read one level at a time, which hands accepted
 * files to a callback and gives subfolders back to the stack. files collects that stream and sorts
 * it through browserOrder, which makes one collation key per path and compares only keys and, on
 * ties, bytes. The scratch buffer for directory entries belongs to the thread, the collator
 * prototype to the process.
 */
#include "search/FileWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include "common/Unicode.h"

namespace qwed::FileWalker {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Pure ASCII input never reaches ICU. If ICU reports a failure, the text comes back with its case
// unchanged, so a name can still match a pattern of the same case.
std::string lowerCased(std::string_view utf8) {
  bool ascii = std::all_of(utf8.begin(), utf8.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u16string text = utf8ToUtf16(utf8);
  if (text.size() > 0x3FFFFFFF) return std::string(utf8);
  // Lower-casing can produce more UTF-16 units than it reads, so the output gets more room than
  // the input; the returned length then trims it.
  std::u16string out(text.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(text.data()),
                                static_cast<int32_t>(text.size()), "", &status);
  if (U_FAILURE(status)) return utf16ToUtf8(text);
  out.resize(static_cast<std::size_t>(length));
  return utf16ToUtf8(out);
}

// fnmatch in a UTF-8 character locale, so that ? and [...] take whole
// characters of non-ASCII names, whatever locale the process runs in.
locale_t utf8Locale() {
  // Created on first use and kept for the life of the process. A null result means the locale
  // could not be made, and matching then runs in the thread's current one.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Both arguments must already be lower-cased. With flags 0 a star also matches a leading dot, so
// "*.txt" accepts ".txt".
bool fnmatchLowerCased(const std::string& name, const std::string& pattern) {
  // c_str() would end at an embedded NUL and match only the part before it.
  if (name.find('\0') != std::string::npos || pattern.find('\0') != std::string::npos)
    return false;
  locale_t locale = utf8Locale();
  // uselocale changes the calling thread only, so other threads keep their locale; the previous
  // one is put back before returning.
  locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(0);
  const int result = fnmatch(pattern.c_str(), name.c_str(), 0);
  if (locale) uselocale(previous);
  return result == 0;
}

// Built once; each sort works on its own clone.
const icu::Collator* browserCollator() {
  static const icu::Collator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* c = icu::Collator::createInstance(icu::Locale::getRoot(), status);
    if (U_FAILURE(status) || !c) return static_cast<icu::Collator*>(nullptr);
    c->setStrength(icu::Collator::SECONDARY);  // case ignored, accents kept
    // Digit runs compare by value: "file2" sorts before "file10".
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  return collator;
}

}  // namespace

// Without a prototype collator_ stays null, key() returns empty strings, and orderBySortKeys falls
// back to plain byte order.
BrowserSortKeys::BrowserSortKeys() {
  if (const icu::Collator* prototype = browserCollator()) collator_.reset(prototype->clone());
}

BrowserSortKeys::~BrowserSortKeys() = default;

// Overwrites text_ and buffer_ on each call, so one object must not serve two threads at once.
std::string BrowserSortKeys::key(std::string_view utf8Path) {
  if (!collator_) return {};
  // Into buffers kept from one key to the next, large enough for most keys
  // at the first try: each try is a full pass of the collator.
  const bool ascii = std::all_of(utf8Path.begin(), utf8Path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    text_.assign(utf8Path.begin(), utf8Path.end());
  } else {
    text_ = utf8ToUtf16(utf8Path);
  }
  // A read-only alias of text_, not a copy; false says that the text need not be NUL-terminated.
  // text_ must stay unchanged while s is in use.
  const icu::UnicodeString s(false, reinterpret_cast<const UChar*>(text_.data()),
                             static_cast<int32_t>(text_.size()));
  // A path of 20 units gets at least 72 bytes. The buffer only grows, so later keys seldom need to
  // resize it.
  if (buffer_.size() < 2 * text_.size() + 32) buffer_.resize(2 * text_.size() + 32);
  int32_t needed = collator_->getSortKey(s, buffer_.data(), static_cast<int32_t>(buffer_.size()));
  // getSortKey returns the full length needed even when the buffer was too small, so the second
  // call is certain to fit.
  if (needed > static_cast<int32_t>(buffer_.size())) {
    buffer_.resize(static_cast<std::size_t>(needed));
    needed = collator_->getSortKey(s, buffer_.data(), needed);
  }
  return std::string(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(std::max(needed, 0)));
}

// "src" and "src/" give the same bound, because the slash is added only if absent. Cutting the key
// leaves a prefix of it, which compares no higher than the full key of the folder path. A key
// without a separator, such as the empty one made without a collator, is kept whole.
std::string BrowserSortKeys::folderBound(std::string_view utf8Folder) {
  std::string path(utf8Folder);
  if (path.empty() || path.back() != '/') path += '/';
  std::string bound = key(path);
  // The primary weights end at the first level separator.
  bound.resize(std::min(bound.size(), bound.find('\x01')));
  return bound;
}

// keys[i] must belong to paths[i]. The result holds indices, not paths: for "b", "A", "a" the last
// two have equal keys, "A" has the smaller byte, and the order is 1, 2, 0.
std::vector<std::size_t> orderBySortKeys(const std::vector<std::string>& keys,
                                         const std::vector<std::string>& paths) {
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Paths equal to the collator (only letter case apart) fall back to their
  // bytes, so the order never depends on the directory's listing order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = keys[a].compare(keys[b]);
    if (c != 0) return c < 0;
    return paths[a] < paths[b];
  });
  return order;
}

std::vector<std::size_t> browserOrder(const std::vector<std::string>& paths) {
  BrowserSortKeys sortKeys;
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& p : paths) keys.push_back(sortKeys.key(p));
  return orderBySortKeys(keys, paths);
}

void sortLikeABrowser(std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> strings;
  strings.reserve(paths.size());
  for (auto& p : paths) strings.push_back(std::move(p).native());
  const auto order = browserOrder(strings);
  paths.clear();
  // The order names each index once, so each string can be moved out.
  for (std::size_t i : order) paths.emplace_back(std::move(strings[i]));
}

namespace {

// The patterns must be lower-cased beforehand, as WalkRules does; here only the name is converted,
// once for all patterns. One match is enough, and an empty list accepts any name.
bool acceptedByFilter(const std::string& name, const std::vector<std::string>& lowerPatterns) {
  if (lowerPatterns.empty()) return true;
  const std::string lowerName = lowerCased(name);
  for (const auto& pattern : lowerPatterns) {
    if (fnmatchLowerCased(lowerName, pattern)) return true;
  }
  return false;
}

}  // namespace

const std::set<std::string>& skippedFolders() {
  static const std::set<std::string> names{"node_modules", ".git",  ".svn", ".hg",
                                           "__pycache__",  ".build", ".venv", "venv"};
  return names;
}

// "*.h, *.cpp" gives "*.h" and "*.cpp". Empty pieces are dropped, so a filter of only commas and
// blanks gives no patterns, which accepts all names. Commas cannot be escaped: "[a,b]" splits into
// "[a" and "b]".
std::vector<std::string> parseFilter(std::string_view filter) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  // In the ten-unit filter "*.h, *.cpp" the last piece sets comma to 10 and start to 11, which
  // ends the loop.
  while (start <= filter.size()) {
    std::size_t comma = filter.find(',', start);
    if (comma == std::string_view::npos) comma = filter.size();
    std::string_view piece = filter.substr(start, comma - start);
    while (!piece.empty() && isSpaceOrTab(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isSpaceOrTab(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) patterns.emplace_back(piece);
    start = comma + 1;
  }
  return patterns;
}

// Takes a single pattern; a comma in it is an ordinary character here.
bool matches(std::string_view fileName, std::string_view pattern) {
  return fnmatchLowerCased(lowerCased(fileName), lowerCased(pattern));
}

WalkRules::WalkRules(std::string_view filter, bool recursive_, bool skipHidden_, bool checkSizes_)
    : patterns(parseFilter(filter)), recursive(recursive_), skipHidden(skipHidden_), checkSizes(checkSizes_) {
  for (auto& p : patterns) p = lowerCased(p);
}

namespace {

// A directory's entries read straight from the system into one buffer per
// thread: opendir would allocate a 32 KB stream buffer for every folder and
// ask for the descriptor's flags, a few microseconds each on a tree of
// thousands of folders.
struct DirEntries {
  static constexpr std::size_t kSize = 32 * 1024;
  // The records begin with 64-bit fields, hence the alignment.
  alignas(8) char bytes[kSize];
};

// Mirrors the record layout of the getdents64 system call, so field order and types must not
// change. Records vary in length, and the NUL-terminated name starts right after d_type.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

// Reads one level and appends to subfolders without clearing it. A folder that cannot be opened
// yields nothing. onFile runs while the thread's entry buffer is still being read, so it must not
// call listFolder on the same thread. sizeChecked tells it whether the size limit was already
// applied.
void listFolder(const std::string& dirPath, bool isRoot, const WalkRules& rules,
                const std::function<void(std::string&& path, bool sizeChecked)>& onFile,
                std::vector<std::string>& subfolders) {
  // The starting folder may be reached through a symbolic link; below it,
  // links are never followed, so there are no cycles.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
  const int dirFd = open(dirPath.c_str(), flags);
  if (dirFd < 0) return;
  thread_local std::unique_ptr<DirEntries> entries;
  if (!entries) entries = std::make_unique<DirEntries>();
  std::string prefix = dirPath;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::size_t prefixLength = prefix.size();
  while (true) {
    const long got = syscall(SYS_getdents64, dirFd, entries->bytes, DirEntries::kSize);
    if (got <= 0) break;  // the end, or an error: what was listed stays listed
    for (long at = 0; at < got;) {
      const auto* item = reinterpret_cast<const LinuxDirent64*>(entries->bytes + at);
      // Advanced before the checks below, so that each continue moves on to the next record.
      at += item->d_reclen;
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      if (rules.skipHidden && name.front() == '.') continue;
      unsigned char type = item->d_type;
      struct stat info {};
      bool haveInfo = false;
      // Some file systems do not report the kind of an entry.
      if (type == DT_UNKNOWN) {
        // One status query answers both kind and size.
        if (fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        haveInfo = true;
        // DT_LNK stands here for anything neither folder nor regular file; such entries are
        // skipped below.
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        if (!rules.recursive) continue;
        // Only folders met below the start are tested, so a walk may begin inside a skipped one.
        if (rules.skipHidden && skippedFolders().count(std::string(name))) continue;
        subfolders.push_back(prefix + std::string(name));
        continue;
      }
      if (type != DT_REG) continue;
      // The name test comes before the status query, sparing a system call for rejected files.
      // Folders are not filtered.
      if (!rules.patterns.empty() && !acceptedByFilter(std::string(name), rules.patterns)) continue;
      if (!haveInfo && rules.checkSizes) {
        if (fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The entry may have been replaced since the directory was read.
        if (!S_ISREG(info.st_mode)) continue;
        haveInfo = true;
      }
      // A file of exactly kMaxFileSize bytes passes. When no status was read, the file is reported
      // with false and its size remains unchecked.
      if (haveInfo && static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) continue;
      std::string path;
      path.reserve(prefixLength + name.size());
      path.append(prefix).append(name);
      onFile(std::move(path), haveInfo);
    }
  }
  close(dirFd);
}

void walk(const std::filesystem::path& folder, std::string_view filter, bool recursive,
          bool skipHidden, bool checkSizes,
          const std::function<void(std::string&& path, bool sizeChecked)>& onFile) {
  const WalkRules rules(filter, recursive, skipHidden, checkSizes);
  // Folders still to read; an explicit stack, so deep trees cannot exhaust
  // the call stack.
  std::vector<std::string> pending{folder.native()};
  // Only the starting folder may be opened through a symbolic link.
  bool first = true;
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    std::string dirPath = std::move(pending.back());
    pending.pop_back();
    subfolders.clear();
    listFolder(dirPath, first, rules, onFile, subfolders);
    first = false;
    // Reverse so that the stack reads folders in listing order; the final
    // sort decides the result's order anyway.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
      pending.push_back(std::move(*it));
  }
}

std::vector<std::filesystem::path> files(const std::filesystem::path& folder,
                                         std::string_view filter, bool recursive,
                                         bool skipHidden) {
  std::vector<std::string> found;
  // Sizes are checked during the walk, so the callback can ignore its second argument.
  walk(folder, filter, recursive, skipHidden, true,
       [&](std::string&& path, bool) { found.push_back(std::move(path)); });
  std::vector<std::filesystem::path> sorted;
  sorted.reserve(found.size());
  for (std::size_t i : browserOrder(found)) sorted.emplace_back(std::move(found[i]));
  return sorted;
}

// Judges by a NUL byte in the first 8192 bytes; a later one goes unseen, and empty input counts as
// text.
bool looksBinary(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 8192);
  if (head.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    // A UTF-16 byte order mark means text in spite of NUL bytes: "A" in little-endian order is 41
    // 00.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return false;
  }
  return head.find('\0') != std::string_view::npos;
}

}  // namespace qwed::FileWalker
