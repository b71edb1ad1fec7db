#include "search/FolderSearch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

#include "search/FileWalker.h"
#include "search/RequiredLiterals.h"

namespace qwed {
namespace {

// What one pass over a file's bytes tells.
struct ByteScan {
  bool ascii = true;            // every byte below 0x80
  bool carriageReturn = false;  // a CR somewhere
  bool escape = false;          // an ESC somewhere: 7-bit text may then be ISO-2022-JP
};

// Whether the bytes are valid UTF-8, and what `scan` says about them.
bool validUtf8(std::string_view bytes, ByteScan& scan) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  scan = ByteScan{};
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasByte = [](std::uint64_t word, unsigned char b) {
    const std::uint64_t x = word ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHigh) != 0;
  };
  // For words of ASCII: note a CR or an ESC.
  auto note = [&](std::uint64_t word) {
    if (hasByte(word, 0x0D)) scan.carriageReturn = true;
    if (hasByte(word, 0x1B)) scan.escape = true;
  };
  while (i < n) {
#if defined(__SSE2__)
    // Runs of ASCII sixty-four bytes at a time, where the instructions
    // exist: one test for a byte above 0x7F, one for a CR or an ESC (which
    // are then told apart, rarely).
    if (i + 64 <= n) {
      const auto* at = reinterpret_cast<const __m128i*>(s + i);
      const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
      const __m128i c = _mm_loadu_si128(at + 2), d = _mm_loadu_si128(at + 3);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
        const __m128i cr = _mm_set1_epi8(0x0D);
        const __m128i esc = _mm_set1_epi8(0x1B);
        auto either = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, esc)); };
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(either(a), either(b)), _mm_or_si128(either(c), either(d))))) {
          for (std::size_t k = 0; k < 64; ++k) {
            scan.carriageReturn = scan.carriageReturn || s[i + k] == 0x0D;
            scan.escape = scan.escape || s[i + k] == 0x1B;
          }
        }
        i += 64;
        continue;
      }
    }
#else
    if (i + 32 <= n) {
      std::uint64_t w[4];
      std::memcpy(w, s + i, 32);
      if (((w[0] | w[1] | w[2] | w[3]) & kHigh) == 0) {
        note(w[0]);
        note(w[1]);
        note(w[2]);
        note(w[3]);
        i += 32;
        continue;
      }
    }
#endif
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & kHigh) == 0) {
        note(word);
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      scan.carriageReturn = scan.carriageReturn || c == 0x0D;
      scan.escape = scan.escape || c == 0x1B;
      ++i;
      continue;
    }
    scan.ascii = false;
    std::size_t length;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

RawPrefilter::RawPrefilter(const SearchOptions& options) {
  Needles needles = chooseNeedles(options);
  ignoreCase_ = needles.ignoreCase;
  needles_ = std::move(needles.exact);
  foldSafe_ = std::move(needles.foldSafe);
  for (const auto& needle : needles_) scanners_.emplace_back(needle, ignoreCase_);
  asciiNeedles_ = std::all_of(needles_.begin(), needles_.end(), [](const std::string& needle) {
    return std::all_of(needle.begin(), needle.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  for (const auto& safe : foldSafe_) safeScanners_.emplace_back(safe, ignoreCase_);
  // Pieces can rule a file out only where mayMatch() needs no more than
  // searches for bytes: ASCII needles (UTF-8 validity is then only asked
  // for where an encoding could hide ASCII, which makes a piece give up).
  std::size_t longest = 0;
  for (const auto& needle : needles_) longest = std::max(longest, needle.size());
  for (const auto& safe : foldSafe_) longest = std::max(longest, safe.size());
  const bool safeNeedles = std::none_of(foldSafe_.begin(), foldSafe_.end(), [](const std::string& s) { return s.empty(); });
  streamable_ = !needles_.empty() && asciiNeedles_ && longest <= 4096 && (!ignoreCase_ || safeNeedles);
  overlap_ = std::max<std::size_t>(longest, 2) - 1;
}

namespace {

// Whether bytes that are not UTF-8 could be decoded in an encoding that
// moves or drops ASCII characters (see FolderSearch::Decoder): UTF-16 or
// UTF-32 (a byte order mark, or zero bytes), one with escape sequences
// (ESC), HZ (which switches to Chinese with "~{").
bool mayHideAsciiPast(std::string_view bytes);

bool mayHideAscii(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  return mayHideAsciiPast(bytes);
}

// The same, for bytes that do not start the file (no byte order mark).
bool mayHideAsciiPast(std::string_view bytes) {
  for (const char c : {'\0', '\x1B'})
    if (std::memchr(bytes.data(), c, bytes.size())) return true;
  const char* end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); (p = static_cast<const char*>(std::memchr(p, '~', static_cast<std::size_t>(end - p))));) {
    if (++p < end && *p == '{') return true;
  }
  return false;
}

bool allAscii(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, s + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) & kHigh) return false;
  }
  for (; i < n; ++i)
    if (s[i] >= 0x80) return false;
  return true;
}

}  // namespace

bool RawPrefilter::mayMatch(std::string_view bytes) const {
  if (needles_.empty()) return true;
  for (const auto& scanner : scanners_) {
    if (scanner.next(bytes, 0) != LiteralScanner<char>::npos) return true;
  }
  // An ESC may make 7-bit text ISO-2022-JP, whose escape sequences vanish in
  // decoding and may join what they separate; bytes that are not UTF-8 may
  // also be read in an encoding where ASCII bytes mean other things. Only
  // then does it matter whether they are UTF-8: most files are told apart
  // by a few byte searches, without checking every sequence.
  if (std::memchr(bytes.data(), '\x1B', bytes.size())) return true;
  if (!asciiNeedles_ || mayHideAscii(bytes)) {
    ByteScan scan;
    if (!validUtf8(bytes, scan)) return true;
  }
  // Now the needles' bytes are certain to be missing from the text.
  if (!ignoreCase_ || allAscii(bytes)) return false;
  // Case-insensitive in a file with non-ASCII characters: only the part of
  // each needle that folding cannot reach from outside ASCII is certain.
  for (std::size_t k = 0; k < foldSafe_.size(); ++k) {
    if (foldSafe_[k].empty() || safeScanners_[k].next(bytes, 0) != LiteralScanner<char>::npos) return true;
  }
  return false;
}

bool RawPrefilter::pieceMayReject(std::string_view piece, bool first) const {
  if (!streamable_) return false;
  // What mayMatch() looks for, piece by piece: a needle or anything that
  // makes it look further is left to it.
  for (const auto& scanner : scanners_)
    if (scanner.next(piece, 0) != LiteralScanner<char>::npos) return false;
  if (std::memchr(piece.data(), '\x1B', piece.size())) return false;
  if (first ? mayHideAscii(piece) : mayHideAsciiPast(piece)) return false;
  if (ignoreCase_) {
    for (const auto& scanner : safeScanners_)
      if (scanner.next(piece, 0) != LiteralScanner<char>::npos) return false;
  }
  return true;
}

namespace FolderSearch {
namespace {

enum class ReadStatus { ok, unreadable, excluded, binary, rejected };

// A reusable read buffer that is never zero-filled.
class ByteBuffer {
 public:
  std::string_view view() const { return {data_.data(), size_}; }

  // With `checkSize`, the file's kind and size are checked on the open file
  // (the walk did not): anything but a regular file of at most the walker's
  // limit is `excluded`, as the walker would have left it out. With
  // `stopIfBinary`, reading stops as soon as the binary test can tell: a
  // binary file is left after its first read, as `binary`. With `pieces`,
  // a file larger than the buffer is first read through it piece by piece
  // for that prefilter, and left as `rejected` when it certainly holds no
  // match: only a file that may match is read whole (from its start again),
  // so a search for a rare text does not map in memory for every large file.
  ReadStatus fill(const std::string& path, bool checkSize, bool stopIfBinary,
                  const RawPrefilter* pieces = nullptr) {
    size_ = 0;
    // O_NONBLOCK: should the file have been swapped for a FIFO since the
    // walk, opening it must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (checkSize) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::uint64_t>(info.st_size) > FileWalker::kMaxFileSize)
          return ReadStatus::excluded;
      }
      return ReadStatus::unreadable;
    }
    // Huge-page size from the start: one page fault maps it all, where the
    // system gives huge pages; otherwise only what files fill is mapped.
    if (capacity_ == 0) grow(std::size_t{2} << 20);
    bool sized = false;
    while (true) {
      if (size_ == capacity_) {
        if (!sized) {
          // Only a file that fills the buffer is asked for its kind and size:
          // most files are smaller and cost no status query at all.
          sized = true;
          struct stat info {};
          const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
          if (checkSize && (!regular || static_cast<std::uint64_t>(info.st_size) > FileWalker::kMaxFileSize)) {
            close(fd);
            size_ = 0;
            return ReadStatus::excluded;
          }
          if (regular && static_cast<std::size_t>(info.st_size) + 1 > capacity_ && pieces &&
              pieces->streamable() && !stopIfBinary) {
            const Pieces verdict = readInPieces(fd, *pieces);
            if (verdict != Pieces::whole || lseek(fd, 0, SEEK_SET) != 0) {
              close(fd);
              size_ = 0;
              return verdict == Pieces::rejected ? ReadStatus::rejected : ReadStatus::unreadable;
            }
            size_ = 0;
          }
          // At least doubling, so a worker that meets ever larger files
          // allocates (and the system maps in) only a few buffers.
          if (regular && static_cast<std::size_t>(info.st_size) + 1 > capacity_)
            grow(std::max(static_cast<std::size_t>(info.st_size) + 1, capacity_ * 2));
        }
        if (size_ == capacity_) {
          if (capacity_ > FileWalker::kMaxFileSize * 4) {  // grew far past the walk's limit
            close(fd);
            size_ = 0;
            return ReadStatus::unreadable;
          }
          grow(capacity_ * 2);
        }
      }
      // A first read that the binary test can judge, so that most of a large
      // binary file is never read.
      const std::size_t wanted = stopIfBinary && size_ == 0 ? std::min(capacity_, kFirstRead) : capacity_ - size_;
      const ssize_t got = read(fd, data_.data() + size_, wanted);
      if (got < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        close(fd);
        size_ = 0;
        // A directory or other non-file put in the file's place since the walk.
        return checkSize && error == EISDIR ? ReadStatus::excluded : ReadStatus::unreadable;
      }
      if (got == 0) break;
      size_ += static_cast<std::size_t>(got);
      if (stopIfBinary && size_ >= kBinaryTestLength) {
        stopIfBinary = false;
        if (FileWalker::looksBinary(view())) {
          close(fd);
          return ReadStatus::binary;
        }
      }
    }
    close(fd);
    if (stopIfBinary && FileWalker::looksBinary(view())) return ReadStatus::binary;
    return ReadStatus::ok;
  }

 private:
  enum class Pieces { rejected, whole, unreadable };

  // The rest of a file whose first bytes fill the buffer, read through it
  // piece by piece, each piece beginning with the end of the one before.
  Pieces readInPieces(int fd, const RawPrefilter& prefilter) {
    if (!prefilter.pieceMayReject(view(), true)) return Pieces::whole;
    const std::size_t keep = std::min(prefilter.pieceOverlap(), capacity_ / 2);
    std::size_t total = size_;
    while (true) {
      std::memmove(data_.data(), data_.data() + size_ - keep, keep);
      size_ = keep;
      bool end = false;
      while (size_ < capacity_) {
        const ssize_t got = read(fd, data_.data() + size_, capacity_ - size_);
        if (got < 0) {
          if (errno == EINTR) continue;
          return Pieces::unreadable;
        }
        if (got == 0) {
          end = true;
          break;
        }
        size_ += static_cast<std::size_t>(got);
        total += static_cast<std::size_t>(got);
      }
      if (total > FileWalker::kMaxFileSize * 4) return Pieces::unreadable;  // still growing far past the limit
      if (size_ > keep && !prefilter.pieceMayReject(view(), false)) return Pieces::whole;
      if (end) return Pieces::rejected;
    }
  }

  void grow(std::size_t capacity) {
    Memory bigger(capacity);
    if (size_) std::memcpy(bigger.data(), data_.data(), size_);
    data_ = std::move(bigger);
    capacity_ = data_.size();
  }

  // Buffer memory. Large buffers are asked for in huge pages where the
  // system allows: filling a fresh buffer of ordinary pages costs a page
  // fault every 4 KiB, which on some machines takes longer than reading the
  // file.
  class Memory {
   public:
    Memory() = default;
    explicit Memory(std::size_t size) {
      constexpr std::size_t kHuge = std::size_t{2} << 20;
      if (size < kHuge) {
        small_.reset(new char[size]);
        data_ = small_.get();
        size_ = size;
        return;
      }
      const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
      mapped_ = rounded + kHuge;  // room to align
      void* at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
      base_ = static_cast<char*>(at);
      data_ = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base_) + kHuge - 1) / kHuge * kHuge);
      size_ = rounded;
      madvise(data_, size_, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
    }
    Memory(Memory&& other) noexcept { *this = std::move(other); }
    Memory& operator=(Memory&& other) noexcept {
      if (this != &other) {
        release();
        small_ = std::move(other.small_);
        base_ = std::exchange(other.base_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
      }
      return *this;
    }
    ~Memory() { release(); }
    char* data() const { return data_; }
    std::size_t size() const { return size_; }

   private:
    void release() {
      if (base_) munmap(base_, mapped_);
      base_ = nullptr;
    }
    std::unique_ptr<char[]> small_;
    char* base_ = nullptr;  // of the mapping
    std::size_t mapped_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
  };

  static constexpr std::size_t kBinaryTestLength = 8192;  // what FileWalker::looksBinary looks at
  static constexpr std::size_t kFirstRead = 128 * 1024;
  Memory data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The bytes of a file that is not binary.
FileResult searchBytes(std::string_view bytes, const PreparedSearch& prepared,
                       const RawPrefilter& prefilter, const Decoder& decode, std::int64_t limit) {
  FileResult result;
  result.outcome = Outcome::searched;
  if (!prefilter.mayMatch(bytes)) return result;
  try {
    // Valid UTF-8 without a byte order mark, carriage returns or escapes
    // decodes to its plain UTF-16 conversion: search the bytes and convert
    // only what is shown.
    ByteScan scan;
    if (!bytes.starts_with("\xEF\xBB\xBF") && validUtf8(bytes, scan) && !scan.carriageReturn && !scan.escape) {
      if (auto matches = prepared.findUtf8(bytes, scan.ascii, limit)) {
        result.matches = std::move(*matches);
        return result;
      }
    }
    const std::u16string text = decode(bytes);
    result.matches = prepared.find(text, limit);
  } catch (const SearchError& e) {
    result.outcome = Outcome::failed;
    result.error = e.what();
  }
  return result;
}

// Files to search, fed by a list or by a walk still in progress; workers
// take them in feed order and park results in their slot; the calling
// thread hands them on in the order it is asked for.
class Engine {
 public:
  // Throws SearchError when the pattern does not compile.
  explicit Engine(const Request& request)
      : request_(request), prepared_(request.options), prefilter_(request.options) {}

  ~Engine() { finish(); }

  void start(std::size_t fileCountHint) {
    unsigned threads = request_.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    if (fileCountHint) threads = static_cast<unsigned>(std::min<std::size_t>(threads, fileCountHint));
    for (unsigned t = 0; t < threads; ++t) pool_.emplace_back([this] { work(); });
  }

  // Adds files; `sizeChecked` false leaves the size check to the reader.
  void feed(std::vector<std::pair<std::string, bool>>&& batch) {
    if (batch.empty()) return;
    {
      std::lock_guard lock(mutex_);
      for (auto& item : batch) add(std::move(item));
    }
    batch.clear();
    work_.notify_all();
  }

  void endFeed() {
    {
      std::lock_guard lock(mutex_);
      fed_ = true;
    }
    work_.notify_all();
  }

  // Instead of feed(): the workers walk the folder themselves, one folder
  // listing at a time, taking listings before files so the walk runs ahead,
  // and make the browser sort key of every file they list and the bound of
  // every folder they find (so the calling thread can hand results out in
  // the walker's order while the walk goes on) and, after searching a file,
  // its path twice over (for its result and for the list). The feed ends
  // when no folder is left to list. Call before start().
  void walkFrom(std::string root, FileWalker::WalkRules rules) {
    rules_.emplace(std::move(rules));
    // Nothing can be handed out before the root is listed.
    folders_.emplace_back(std::string(), std::move(root));
    pendingBounds_.insert(std::string());
  }

  // While the walk goes on: the file that comes next in the walker's order,
  // once no folder still to be listed can hold one that sorts before it.
  // None once the walk has ended; the rest then comes from
  // remainingInOrder().
  std::optional<std::size_t> nextWhileWalking() {
    std::unique_lock lock(mutex_);
    flowAwaited_ = true;
    ready_.wait(lock, [&] {
      return fed_ || (!listed_.empty() && listed_.front().key < *pendingBounds_.begin());
    });
    flowAwaited_ = false;
    if (fed_) return std::nullopt;
    std::pop_heap(listed_.begin(), listed_.end(), laterListed());
    const std::size_t job = listed_.back().job;
    listed_.pop_back();
    return job;
  }

  // After the walk: the files not handed out yet, in the walker's order,
  // which the workers follow from now on.
  std::vector<std::size_t> remainingInOrder() {
    std::vector<Listed> rest;
    {
      std::lock_guard lock(mutex_);
      rest = std::move(listed_);
      listed_.clear();
    }
    // Nothing is added to the jobs once the walk has ended.
    std::sort(rest.begin(), rest.end(), [later = laterListed()](const Listed& a, const Listed& b) { return later(b, a); });
    std::vector<std::size_t> order;
    order.reserve(rest.size());
    for (const Listed& item : rest) order.push_back(item.job);
    searchInOrder(order);
    return order;
  }

  // From now on the workers take the files still waiting in this order, the
  // order the results are taken in: results then leave as they come, and
  // their memory serves the next ones.
  void searchInOrder(std::vector<std::size_t> order) {
    {
      std::lock_guard lock(mutex_);
      order_ = std::move(order);
      ordered_ = true;
    }
    work_.notify_all();
  }

  // The result of job i, waiting for it; nullopt when the reader left the
  // file out.
  std::optional<FileResult> take(std::size_t i) {
    std::unique_lock lock(mutex_);
    awaited_ = i;
    if (pendingMatches_ >= kPendingMatches) work_.notify_all();  // the file may be one a worker holds back
    ready_.wait(lock, [&] { return slots_[i].done; });
    awaited_ = kNone;
    std::optional<FileResult> value;
    std::unique_ptr<FileResult> parked = std::move(slots_[i].result);
    if (parked) {
      value.emplace(std::move(*parked));
      const bool heldBack = pendingMatches_ >= kPendingMatches;
      pendingMatches_ -= value->matches.size();
      if (heldBack && pendingMatches_ < kPendingMatches) work_.notify_all();
    }
    lock.unlock();
    parked.reset();
    return value;
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : pool_) t.join();
    pool_.clear();
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kPendingMatches = 20000;
  // A taker's wake waits for at most this many files or bytes.
  static constexpr std::size_t kOwedFiles = 8;
  static constexpr std::size_t kOwedBytes = 1 << 20;

  // A listed file waiting to be handed out: the walker's order is that of
  // the sort keys, then of the paths' bytes.
  struct Listed {
    std::string key;
    std::size_t job;
  };
  struct LaterListed {
    const std::deque<std::pair<std::string, bool>>* jobs;
    bool operator()(const Listed& a, const Listed& b) const {
      const int c = a.key.compare(b.key);
      return c != 0 ? c > 0 : (*jobs)[a.job].first > (*jobs)[b.job].first;
    }
  };
  LaterListed laterListed() const { return LaterListed{&jobs_}; }

  // Under the lock.
  void add(std::pair<std::string, bool>&& job) {
    jobs_.push_back(std::move(job));
    slots_.emplace_back();
    taken_.push_back(false);
    ++waiting_;
  }

  // Under the lock, with waiting_ > 0: the job nextJob() would give. The
  // file the taker waits for comes first, so results flow while the walk
  // still feeds files in listing order.
  std::size_t peekJob() {
    if (awaited_ != kNone && !taken_[awaited_]) return awaited_;
    if (ordered_) {
      while (taken_[order_[orderAt_]]) ++orderAt_;
      return order_[orderAt_];
    }
    while (taken_[next_]) ++next_;
    return next_;
  }

  // Under the lock: whether a worker may start on the next job. While the
  // results waiting to be taken hold many matches, only the file the taker
  // waits for is started: the taker frees memory that the next results then
  // reuse, instead of every worker filling fresh memory far ahead of it.
  bool mayStart() {
    return waiting_ > 0 && (pendingMatches_ < kPendingMatches || peekJob() == awaited_);
  }

  // Under the lock, with waiting_ > 0: the next job to search.
  std::size_t nextJob() {
    std::size_t i;
    if (awaited_ != kNone && !taken_[awaited_]) {
      i = awaited_;
    } else if (ordered_) {
      while (taken_[order_[orderAt_]]) ++orderAt_;
      i = order_[orderAt_++];
    } else {
      while (taken_[next_]) ++next_;
      i = next_++;
    }
    taken_[i] = true;
    --waiting_;
    return i;
  }

  void work() {
    ByteBuffer buffer;
    std::unique_ptr<FileWalker::BrowserSortKeys> sortKeys;
    if (rules_) sortKeys = std::make_unique<FileWalker::BrowserSortKeys>();
    std::vector<std::pair<std::string, bool>> listed;
    std::vector<std::string> listedKeys;
    std::vector<std::string> subfolders;
    std::vector<std::string> subfolderBounds;
    // The taker waits for a result this worker has parked: it is woken a
    // little later, after a few more files, so that it takes several results
    // for each wake (a wake costs more than searching a small file), but
    // always before this worker could sleep or leave.
    bool owed = false;
    std::size_t owedFiles = 0, owedBytes = 0;
    auto settle = [&] {
      if (!owed) return;
      owed = false;
      owedFiles = owedBytes = 0;
      ready_.notify_one();
    };
    while (true) {
      std::size_t i;
      std::string path;
      bool sizeChecked;
      {
        std::unique_lock lock(mutex_);
        auto canGo = [&] { return stop_ || !folders_.empty() || mayStart() || (fed_ && waiting_ == 0); };
        if (owed && !canGo()) {
          lock.unlock();
          settle();
          lock.lock();
        }
        work_.wait(lock, canGo);
        if (stop_) return;
        // The file the taker waits for before any listing, so results
        // flow; otherwise listings first, the earliest in the walker's
        // order first, so the files that can be handed out grow steadily.
        if (!folders_.empty() && !(awaited_ != kNone && !taken_[awaited_])) {
          std::pop_heap(folders_.begin(), folders_.end(), laterFolder);
          auto [bound, folder] = std::move(folders_.back());
          folders_.pop_back();
          const bool isRoot = !rootListed_;
          rootListed_ = true;
          ++listing_;
          lock.unlock();
          listed.clear();
          listedKeys.clear();
          subfolders.clear();
          subfolderBounds.clear();
          // Out of memory while listing: that folder's remaining items are lost.
          try {
            FileWalker::listFolder(
                folder, isRoot, *rules_,
                [&](std::string&& file, bool checked) { listed.emplace_back(std::move(file), checked); },
                subfolders);
          } catch (const std::exception&) {
          }
          try {
            for (const auto& item : listed) listedKeys.push_back(sortKeys->key(item.first));
          } catch (const std::exception&) {
            listed.resize(listedKeys.size());
          }
          try {
            for (const auto& sub : subfolders) subfolderBounds.push_back(sortKeys->folderBound(sub));
          } catch (const std::exception&) {
            // The empty bound holds back every file until that folder is listed.
            subfolderBounds.resize(subfolders.size());
          }
          lock.lock();
          for (std::size_t k = 0; k < listed.size(); ++k) {
            add(std::move(listed[k]));
            listed_.push_back(Listed{std::move(listedKeys[k]), jobs_.size() - 1});
            std::push_heap(listed_.begin(), listed_.end(), laterListed());
          }
          for (std::size_t k = 0; k < subfolders.size(); ++k) {
            pendingBounds_.insert(subfolderBounds[k]);
            folders_.emplace_back(std::move(subfolderBounds[k]), std::move(subfolders[k]));
            std::push_heap(folders_.begin(), folders_.end(), laterFolder);
          }
          pendingBounds_.erase(pendingBounds_.find(bound));
          --listing_;
          if (folders_.empty() && listing_ == 0) fed_ = true;
          const bool wake = flowAwaited_;
          lock.unlock();
          work_.notify_all();
          if (wake) ready_.notify_one();
          continue;
        }
        if (waiting_ == 0) {
          lock.unlock();
          settle();
          return;
        }
        i = nextJob();
        path = jobs_[i].first;
        sizeChecked = jobs_[i].second;
      }
      std::optional<FileResult> result = run(buffer, path, sizeChecked);
      std::unique_ptr<FileResult> parked;
      if (result) parked = std::make_unique<FileResult>(std::move(*result));
      {
        std::lock_guard lock(mutex_);
        if (parked) pendingMatches_ += parked->matches.size();
        slots_[i].result = std::move(parked);
        slots_[i].done = true;
        if (awaited_ == i) owed = true;
      }
      if (owed) {
        owedBytes += buffer.view().size();
        if (++owedFiles >= kOwedFiles || owedBytes >= kOwedBytes) settle();
      }
    }
  }

  // In a list search the result's path is left to the calling thread, which
  // copies the caller's own; in a walk it is made here, once (a path parses
  // its components as it is made).
  std::optional<FileResult> run(ByteBuffer& buffer, const std::string& path, bool sizeChecked) {
    FileResult result;
    try {
      if (rules_) result.path = std::filesystem::path(path);
      const bool elsewhere =
          request_.handledElsewhere &&
          (rules_ ? request_.handledElsewhere(result.path) : request_.handledElsewhere(std::filesystem::path(path)));
      if (elsewhere) {
        if (!sizeChecked) {
          struct stat info {};
          if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
              static_cast<std::uint64_t>(info.st_size) > FileWalker::kMaxFileSize)
            return std::optional<FileResult>{std::nullopt};
        }
        result.outcome = Outcome::handledElsewhere;
        return result;
      }
      switch (buffer.fill(path, !sizeChecked, true, &prefilter_)) {
        case ReadStatus::excluded:
          return std::optional<FileResult>{std::nullopt};
        case ReadStatus::rejected:
          result.outcome = Outcome::searched;
          return result;
        case ReadStatus::unreadable:
          result.outcome = Outcome::unreadable;
          return result;
        case ReadStatus::binary:
          result.outcome = Outcome::binary;
          return result;
        case ReadStatus::ok:
          break;
      }
      FileResult searched = searchBytes(buffer.view(), prepared_, prefilter_, request_.decode, request_.limit);
      searched.path = std::move(result.path);
      return searched;
    } catch (const std::exception& e) {
      // Out of memory on one file must not take the whole search down.
      result.outcome = Outcome::failed;
      result.error = e.what();
      result.matches.clear();
      return result;
    }
  }

  const Request& request_;
  PreparedSearch prepared_;
  RawPrefilter prefilter_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, bool>> jobs_;
  // A job's result: parked on the heap, so the slots of results already
  // taken hold no memory.
  struct Slot {
    std::unique_ptr<FileResult> result;  // none: the reader left the file out
    bool done = false;
  };
  std::deque<Slot> slots_;
  std::deque<bool> taken_;
  std::size_t waiting_ = 0;  // jobs not taken yet
  std::size_t next_ = 0;     // no job before this one waits
  std::vector<std::size_t> order_;
  std::size_t orderAt_ = 0;  // likewise in order_
  bool ordered_ = false;
  std::optional<FileWalker::WalkRules> rules_;  // walks only, set before start()
  // Folders still to list, as (bound, path): a heap, the least bound on top.
  std::vector<std::pair<std::string, std::string>> folders_;
  static bool laterFolder(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
    return a > b;
  }
  std::multiset<std::string> pendingBounds_;  // of the folders still to list or being listed
  std::vector<Listed> listed_;  // a heap, the first in the walker's order on top
  std::size_t listing_ = 0;           // listings in progress
  bool rootListed_ = false;
  std::size_t awaited_ = kNone;
  std::size_t pendingMatches_ = 0;  // in results searched but not taken
  bool flowAwaited_ = false;
  bool fed_ = false;
  bool stop_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace

bool readFile(const std::filesystem::path& path, std::string& bytes) {
  ByteBuffer buffer;
  if (buffer.fill(path.native(), false, false) != ReadStatus::ok) {
    bytes.clear();
    return false;
  }
  bytes.assign(buffer.view());
  return true;
}

FileResult searchFile(const std::filesystem::path& path, const PreparedSearch& prepared,
                      const RawPrefilter& prefilter, const Decoder& decode, std::int64_t limit) {
  ByteBuffer buffer;
  FileResult result;
  switch (buffer.fill(path.native(), false, true, &prefilter)) {
    case ReadStatus::ok:
      result = searchBytes(buffer.view(), prepared, prefilter, decode, limit);
      break;
    case ReadStatus::rejected:
      result.outcome = Outcome::searched;
      break;
    case ReadStatus::binary:
      result.outcome = Outcome::binary;
      break;
    default:
      result.outcome = Outcome::unreadable;
      break;
  }
  result.path = path;
  return result;
}

namespace {

// An empty pattern matches nothing: files are listed but need not be read.
void emitEmpty(const std::vector<std::filesystem::path>& files, const ResultHandler& onResult) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileResult result;
    result.index = i;
    result.path = files[i];
    onResult(std::move(result));
  }
}

}  // namespace

void search(const std::vector<std::filesystem::path>& files, const Request& request,
            const ResultHandler& onResult) {
  if (files.empty()) return;
  if (request.options.pattern.empty()) return emitEmpty(files, onResult);
  Engine engine(request);  // throws before any work
  std::vector<std::pair<std::string, bool>> batch;
  batch.reserve(files.size());
  for (const auto& f : files) batch.emplace_back(f.native(), true);
  engine.feed(std::move(batch));
  engine.endFeed();
  engine.start(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto result = engine.take(i);
    FileResult r = result ? std::move(*result) : FileResult{};
    r.index = i;
    r.path = files[i];
    onResult(std::move(r));
  }
}

std::vector<std::string> searchFolder(const std::filesystem::path& folder, std::string_view filter,
                                      bool recursive, bool skipHidden, const Request& request,
                                      const ResultHandler& onResult) {
  if (request.options.pattern.empty()) {
    const auto files = FileWalker::files(folder, filter, recursive, skipHidden);
    emitEmpty(files, onResult);
    std::vector<std::string> listed;
    listed.reserve(files.size());
    for (const auto& file : files) listed.push_back(file.native());
    return listed;
  }
  Engine engine(request);  // throws before any work
  engine.walkFrom(folder.native(), FileWalker::WalkRules(filter, recursive, skipHidden, false));
  engine.start(0);

  std::vector<std::string> listed;
  auto handOut = [&](std::size_t job) {
    auto result = engine.take(job);
    if (!result) return;  // the reader found it too large or not a regular file
    result->index = listed.size();
    listed.push_back(result->path.native());
    onResult(std::move(*result));
  };
  while (const std::optional<std::size_t> job = engine.nextWhileWalking()) handOut(*job);
  for (const std::size_t job : engine.remainingInOrder()) handOut(job);
  return listed;
}

}  // namespace FolderSearch
}  // namespace qwed
