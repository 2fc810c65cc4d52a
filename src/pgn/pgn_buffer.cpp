/*
 * Owns the single heap block behind a PgnBuffer. Growth copies the used bytes into a fresh block
 * before freeing the old one, so both exist for a moment; moves hand the block over and leave the
 * source empty.
 */
#include "pgn/pgn_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morvex::pgn {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;

// Memory freed with std::free; huge-page aligned and advised when large.
char* allocate(std::size_t& capacity) {
#if defined(__linux__)
  if (capacity >= kHugePageThreshold) {
    // aligned_alloc wants a multiple of its alignment, so 9 MiB becomes 10 MiB.
    std::size_t rounded = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
      capacity = rounded;
      return static_cast<char*>(p);
    }
    return nullptr;
  }
#endif
  return static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
}

}  // namespace

PgnBuffer::PgnBuffer(PgnBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PgnBuffer& PgnBuffer::operator=(PgnBuffer&& other) noexcept {
  // Without this check a self-move would free the block and keep pointing at it.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PgnBuffer::~PgnBuffer() { std::free(data_); }

bool PgnBuffer::reserve(std::size_t capacity) {
  // The null test makes reserve(0) on an empty buffer still allocate.
  if (capacity <= capacity_ && data_ != nullptr) return true;
  char* fresh = allocate(capacity);
  if (fresh == nullptr) return false;
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  std::free(data_);
  data_ = fresh;
  // May exceed the request, since allocate rounds large sizes up in place.
  capacity_ = capacity;
  return true;
}

}  // namespace morvex::pgn
