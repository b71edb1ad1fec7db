#pragma once
// The excerpt a search match carries: a stretch of UTF-16 text that reads
// like a std::u16string_view and owns what it shows.
//
// Excerpts made by the searches of one thread are written one after another
// into shared blocks (ExcerptWriter), so a search with a hundred thousand
// matches makes a few block allocations instead of a hundred thousand small
// ones; each excerpt keeps its block alive, so copies and moves are cheap
// and an excerpt outlives the search, the thread and the other excerpts of
// its block. A freed block goes back to a small pool and is reused, already
// mapped, by the next search. Blocks are never written once an excerpt of
// them is handed out, so excerpts may be read on any thread.
//
// A block counts the excerpts that keep it. The writer pays for many of
// them at once and hands them out without touching the count, so that while
// one thread makes excerpts and another drops those of earlier results, the
// count is not passed from core to core for every match.
#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace qwed {

class Excerpt {
 public:
  Excerpt() = default;
  // A copy of `text` in a block of its own (for the few excerpts not made
  // by a search: syntax issues, tests).
  Excerpt(std::u16string_view text);  // NOLINT(google-explicit-constructor): reads as a string
  Excerpt(const std::u16string& text) : Excerpt(std::u16string_view(text)) {}  // NOLINT
  Excerpt(const char16_t* text) : Excerpt(std::u16string_view(text)) {}      // NOLINT

  Excerpt(const Excerpt& other) noexcept : owner_(other.owner_), data_(other.data_), size_(other.size_) {
    if (owner_) owner_->retain(1);
  }
  Excerpt(Excerpt&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)),
        data_(std::exchange(other.data_, u"")),
        size_(std::exchange(other.size_, 0)) {}
  Excerpt& operator=(const Excerpt& other) noexcept {
    Excerpt copy(other);
    swap(copy);
    return *this;
  }
  Excerpt& operator=(Excerpt&& other) noexcept {
    Excerpt taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Excerpt() {
    if (owner_) owner_->release(1);
  }

  std::u16string_view view() const { return {data_, size_}; }
  operator std::u16string_view() const { return view(); }  // NOLINT
  const char16_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::u16string str() const { return std::u16string(view()); }

  bool operator==(const Excerpt& other) const { return view() == other.view(); }
  bool operator==(std::u16string_view other) const { return view() == other; }
  bool operator==(const std::u16string& other) const { return view() == std::u16string_view(other); }
  bool operator==(const char16_t* other) const { return view() == std::u16string_view(other); }

  // What keeps an excerpt's units: counted references, the last of which
  // deletes it.
  class Owner {
   public:
    explicit Owner(std::size_t references) : references_(references) {}
    virtual ~Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    void retain(std::size_t count) noexcept { references_.fetch_add(count, std::memory_order_relaxed); }
    void release(std::size_t count) noexcept {
      if (references_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
    }

   private:
    std::atomic<std::size_t> references_;
  };

 private:
  friend class ExcerptWriter;
  // Takes over one reference to `owner`, already counted.
  Excerpt(Owner* owner, const char16_t* data, std::size_t size) : owner_(owner), data_(data), size_(size) {}
  void swap(Excerpt& other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  Owner* owner_ = nullptr;  // keeps data_ alive
  const char16_t* data_ = u"";
  std::size_t size_ = 0;
};

// For test failure messages: the excerpt as UTF-8 in quotes.
void PrintTo(const Excerpt& excerpt, std::ostream* out);

// Writes excerpts into shared blocks: begin() gives room for at least the
// units asked for, the caller writes there, and finish() hands out the
// units written as an Excerpt. One writer per thread (threadWriter());
// not for use by two threads at once.
class ExcerptWriter {
 public:
  ExcerptWriter() = default;
  ~ExcerptWriter();
  ExcerptWriter(const ExcerptWriter&) = delete;
  ExcerptWriter& operator=(const ExcerptWriter&) = delete;

  // Room for `units` units, valid until finish() or the next begin().
  char16_t* begin(std::size_t units);
  // The first `units` units written since begin(), at most as many as asked.
  Excerpt finish(std::size_t units);
  // A copy of an excerpt, paid for from this writer's references when it
  // lies in the block being filled.
  Excerpt again(const Excerpt& excerpt);

  // This thread's writer.
  static ExcerptWriter& threadWriter();

 private:
  struct Block;
  void dropBlock();
  Excerpt::Owner* handOut();  // one reference to the block being filled

  Block* block_ = nullptr;     // the one being filled: one reference is this writer's
  std::size_t prepaid_ = 0;    // references to it counted but not handed out yet
  std::size_t used_ = 0;       // units of it handed out
  Block* single_ = nullptr;    // for an excerpt longer than a block (one reference)
};

}  // namespace qwed
