#include "search/Excerpt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "common/Unicode.h"

namespace qwed {
namespace {

// 2 MiB, about five thousand full excerpts, asked for in one huge page where
// the system gives them: fresh memory costs a page fault per small page
// touched (several microseconds each on some virtual machines, more than
// the rest of a match's work), a huge page one fault in all; and a reused
// block costs none.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kBlockUnits = kBlockBytes / sizeof(char16_t);
// Freed blocks kept for reuse: 16 MiB at most, about what the results of a
// large search hold while the next ones are made.
constexpr std::size_t kPooledBlocks = 8;

class BlockPool {
 public:
  char16_t* take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        char16_t* block = free_.back();
        free_.pop_back();
        return block;
      }
    }
    // Aligned to the huge-page size, so that the advice can take effect.
    const std::size_t mapped = kBlockBytes * 2;
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<char*>(at);
    auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
    if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
    const std::size_t after = static_cast<std::size_t>(base + mapped - (aligned + kBlockBytes));
    if (after) munmap(aligned + kBlockBytes, after);
    madvise(aligned, kBlockBytes, MADV_HUGEPAGE);  // advice only: else small pages
    return reinterpret_cast<char16_t*>(aligned);
  }

  void give(char16_t* block) {
    {
      std::lock_guard lock(mutex_);
      if (free_.size() < kPooledBlocks) {
        free_.push_back(block);
        return;
      }
    }
    munmap(block, kBlockBytes);
  }

  // Never destroyed: excerpts may be freed during the program's exit, after
  // static objects are gone.
  static BlockPool& instance() {
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

 private:
  std::mutex mutex_;
  std::vector<char16_t*> free_;
};

}  // namespace

struct ExcerptWriter::Block : Excerpt::Owner {
  Block(std::size_t units, std::size_t references) : Owner(references) {
    if (units == 0) {
      data = BlockPool::instance().take();
      capacity = kBlockUnits;
      pooled = true;
    } else {
      owned.reset(new char16_t[units]);
      data = owned.get();
      capacity = units;
    }
  }
  ~Block() override {
    if (pooled) BlockPool::instance().give(data);
  }

  char16_t* data = nullptr;
  std::size_t capacity = 0;
  bool pooled = false;
  std::unique_ptr<char16_t[]> owned;  // an excerpt longer than a pooled block
};

namespace {

// References a writer counts at once for the excerpts of its block.
constexpr std::size_t kPrepaid = std::size_t{1} << 16;

class OwnText : public Excerpt::Owner {
 public:
  explicit OwnText(std::u16string_view text) : Owner(1), text_(text) {}
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

}  // namespace

Excerpt::Excerpt(std::u16string_view text) {
  if (text.empty()) return;
  auto* own = new OwnText(text);
  owner_ = own;
  data_ = own->text().data();
  size_ = own->text().size();
}

void PrintTo(const Excerpt& excerpt, std::ostream* out) {
  *out << '"' << utf16ToUtf8(excerpt.view()) << '"';
}

ExcerptWriter::~ExcerptWriter() {
  dropBlock();
  if (single_) single_->release(1);
}

void ExcerptWriter::dropBlock() {
  if (!block_) return;
  block_->release(prepaid_ + 1);
  block_ = nullptr;
  prepaid_ = 0;
}

Excerpt::Owner* ExcerptWriter::handOut() {
  if (prepaid_ == 0) {
    block_->retain(kPrepaid);
    prepaid_ = kPrepaid;
  }
  --prepaid_;
  return block_;
}

char16_t* ExcerptWriter::begin(std::size_t units) {
  if (single_) {
    single_->release(1);
    single_ = nullptr;
  }
  if (units > kBlockUnits) {
    single_ = new Block(units, 1);
    return single_->data;
  }
  if (!block_ || block_->capacity - used_ < units) {
    auto* fresh = new Block(0, 1 + kPrepaid);
    dropBlock();
    block_ = fresh;
    prepaid_ = kPrepaid;
    used_ = 0;
  }
  return block_->data + used_;
}

Excerpt ExcerptWriter::finish(std::size_t units) {
  if (single_) {
    Block* single = std::exchange(single_, nullptr);
    units = std::min(units, single->capacity);
    if (units == 0) {
      single->release(1);
      return Excerpt();
    }
    return Excerpt(single, single->data, units);
  }
  if (units == 0 || !block_) return Excerpt();
  units = std::min(units, block_->capacity - used_);
  const char16_t* data = block_->data + used_;
  used_ += units;
  return Excerpt(handOut(), data, units);
}

Excerpt ExcerptWriter::again(const Excerpt& excerpt) {
  if (!block_ || excerpt.owner_ != block_) return excerpt;
  return Excerpt(handOut(), excerpt.data_, excerpt.size_);
}

ExcerptWriter& ExcerptWriter::threadWriter() {
  static thread_local ExcerptWriter writer;
  return writer;
}

}  // namespace qwed
