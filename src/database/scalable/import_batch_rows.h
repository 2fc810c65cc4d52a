#pragma once
// The rows of an import batch as DuckDB reads them: the table functions of
// the batch writer fill DuckDB's output chunks straight from the prepared
// games, and the positions go in file order (hash, game, ply), sorted here
// on all cores.

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

#include "database/scalable/prepared_game.h"

namespace morvex::database {

// A position of a batch as it is sorted and written, with what the writing
// needs: a move text of up to 8 bytes is kept in the entry (almost every
// SAN is), a longer one is found in its game; the result is one of the
// batch's result texts.
struct SortEntry {
  static constexpr std::size_t kInlineMove = 8;
  std::uint64_t position_hash;
  std::uint64_t game_id;
  std::uint64_t pawn_structure_hash;
  union {
    char text[kInlineMove];
    struct {
      std::uint32_t game;    // index in the batch
      std::uint32_t offset;  // in the game's move texts
    } at;
  } move;
  std::uint16_t move_length;
  std::uint16_t move_number;
  std::uint16_t result;  // index in the batch's result texts
};

// An array filled once and sorted in place, in transparent huge pages
// where the system offers them: filling a few hundred megabytes then takes
// one page fault per 2 MB rather than one per 4 KB.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t size) : size_(size) {
    if (size == 0) return;
    constexpr std::size_t kHugePage = 2u << 20;
    const std::size_t bytes = (size * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    data_.reset(static_cast<T*>(std::aligned_alloc(kHugePage, bytes)));
    if (!data_) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    (void)::madvise(data_.get(), bytes, MADV_HUGEPAGE);  // a hint: without it the array works the same
#endif
  }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  std::span<const T> view() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};

// The positions of a batch in file order, and the result texts their
// entries point into.
struct SortedPositions {
  LargeArray<SortEntry> order;
  std::vector<std::string> results;
};

// Sorts the `position_count` positions of `games` into file order. Each
// game's own position list is released as its entries are made, so the
// batch does not hold both at once.
SortedPositions sort_positions(std::vector<PreparedGame>& games, std::uint64_t position_count);

// The fills of the batch writer's table functions: each writes the rows
// from `cursor` on into `output`, advances the cursor and gives the number
// of rows written (0 at the end).
// The games rows, in the order added.
std::size_t fill_games(std::span<const PreparedGame> games, duckdb_data_chunk output, std::uint64_t& cursor);
// The positions rows in sorted order.
std::size_t fill_sorted_positions(const std::vector<PreparedGame>& games, const std::vector<std::string>& results,
                                  std::span<const SortEntry> order, duckdb_data_chunk output, std::uint64_t& cursor);
// The positions rows in the order added; the cursor holds game << 32 | position.
std::size_t fill_positions_as_added(std::span<const PreparedGame> games, duckdb_data_chunk output,
                                    std::uint64_t& cursor);

}  // namespace morvex::database
