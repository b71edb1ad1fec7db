#include "search/Excerpt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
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

struct ExcerptWriter::Block {
  explicit Block(std::size_t units) {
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
  ~Block() {
    if (pooled) BlockPool::instance().give(data);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char16_t* data = nullptr;
  std::size_t capacity = 0;
  bool pooled = false;
  std::unique_ptr<char16_t[]> owned;  // an excerpt longer than a pooled block
};

Excerpt::Excerpt(std::u16string_view text) {
  if (text.empty()) return;
  auto block = std::make_shared<std::u16string>(text);
  data_ = block->data();
  size_ = block->size();
  block_ = std::move(block);
}

void PrintTo(const Excerpt& excerpt, std::ostream* out) {
  *out << '"' << utf16ToUtf8(excerpt.view()) << '"';
}

ExcerptWriter::~ExcerptWriter() = default;

char16_t* ExcerptWriter::begin(std::size_t units) {
  single_.reset();
  if (units > kBlockUnits) {
    single_ = std::make_shared<Block>(units);
    return single_->data;
  }
  if (!block_ || block_->capacity - used_ < units) {
    block_ = std::make_shared<Block>(0);
    used_ = 0;
  }
  return block_->data + used_;
}

Excerpt ExcerptWriter::finish(std::size_t units) {
  if (single_) {
    char16_t* data = single_->data;
    units = std::min(units, single_->capacity);
    return units ? Excerpt(std::shared_ptr<const void>(std::move(single_)), data, units) : Excerpt();
  }
  if (units == 0 || !block_) return Excerpt();
  units = std::min(units, block_->capacity - used_);
  const char16_t* data = block_->data + used_;
  used_ += units;
  return Excerpt(std::shared_ptr<const void>(block_), data, units);
}

ExcerptWriter& ExcerptWriter::threadWriter() {
  static thread_local ExcerptWriter writer;
  return writer;
}

}  // namespace qwed
