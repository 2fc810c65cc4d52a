#pragma once
// Writers of the store's Parquet files: the per-game delta pair, the
// deletions file and the main games and positions files of a batch.
//
// All run on the thread that owns the store, one operation at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/scalable/parquet_files.h"

namespace morvex::database {

// "games_delta_007.parquet" (at least 3 digits).
std::string games_delta_file_name(std::uint32_t number);
std::string positions_delta_file_name(std::uint32_t number);
// "games_000007.parquet" (at least 6 digits).
std::string main_games_file_name(std::uint32_t number);
std::string main_positions_file_name(std::uint32_t number);

// One more than the highest N among the files "games_delta_" + N + ".parquet"
// of `dir`/delta (N an unsigned 32-bit decimal, a leading "+" allowed), or 0
// when there is none or the folder cannot be read. Gaps are not filled.
std::uint32_t next_delta_number(const std::filesystem::path& dir);
// n for "games_delta_" + digits + ".parquet" whose digits read as an
// unsigned 32-bit decimal (one leading "+" allowed); none otherwise.
std::optional<std::uint32_t> parse_delta_number(std::string_view file_name);
// The files of `dir`/delta whose names start with "games_delta_" and end with ".parquet".
std::size_t count_delta_files(const std::filesystem::path& dir);

// Writes the delta pair of one added game.
class DeltaWriter {
 public:
  // Creates the store's `delta` folder (and missing parents). Io on failure.
  // With `shared`, files are written through it (it must outlive the
  // writer); otherwise the writer opens its own on first use.
  [[nodiscard]] static std::expected<DeltaWriter, StoreError> create(const std::filesystem::path& dir, std::uint32_t delta_number,
                                                       ParquetFileWriter* shared = nullptr);

  // delta/games_delta_<n>.parquet with one row. The number is unchanged.
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_games_delta(const GameRow& row);
  // delta/positions_delta_<n>.parquet in game and ply order; then the
  // number goes up by one. An empty slice fails and creates nothing.
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_positions_delta(std::span<const PositionRow> rows);

  // The whole delta write of an added game: the games delta, then the
  // positions delta when there are positions. When the positions delta
  // cannot be written the games delta of that number is removed again, so no
  // game without positions stays behind; the number is then unchanged.
  // Without positions the number is advanced directly.
  [[nodiscard]] std::expected<void, StoreError> write_game(const GameRow& row, std::span<const PositionRow> positions);

  const std::filesystem::path& dir() const { return dir_; }
  std::uint32_t delta_number() const { return delta_number_; }

 private:
  DeltaWriter(std::filesystem::path dir, std::uint32_t number, ParquetFileWriter* shared)
      : dir_(std::move(dir)), delta_number_(number), shared_(shared) {}
  [[nodiscard]] std::expected<ParquetFileWriter*, StoreError> writer();

  std::filesystem::path dir_;
  std::uint32_t delta_number_ = 0;
  ParquetFileWriter* shared_ = nullptr;      // not owned
  std::optional<ParquetFileWriter> writer_;  // made on first use when not shared
};

// Appends (game_id, now in whole seconds, 0 before 1970) to the store's
// deletions.parquet, rewriting the file whole through its temporary name. A
// file that cannot be read leaves everything as it was.
[[nodiscard]] std::expected<void, StoreError> append_deletion(const std::filesystem::path& dir, std::uint64_t game_id,
                                                ParquetFileWriter* shared = nullptr);
// The same with a given time (for callers that already hold one, and tests).
[[nodiscard]] std::expected<void, StoreError> append_deletion_at(const std::filesystem::path& dir, std::uint64_t game_id,
                                                   std::int64_t deleted_at, ParquetFileWriter* shared = nullptr);

// Writes the main files of import, compaction and migration batches.
class MainFileWriter {
 public:
  // Creates `games` and `positions` inside `dir` (and missing parents).
  [[nodiscard]] static std::expected<MainFileWriter, StoreError> create(const std::filesystem::path& dir,
                                                          std::uint32_t first_file_number);

  // games/games_<file_counter>.parquet; the counter goes up by one.
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_games_batch(std::span<const GameRow> rows);
  // positions/positions_<file_counter - 1>.parquet (u32 wrap: counter 0 gives
  // 4294967295), in game and ply order. The counter is unchanged.
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_positions_batch(std::span<const PositionRow> rows);

  const std::filesystem::path& dir() const { return dir_; }
  std::uint64_t games_row_group_size() const { return games_row_group_size_; }
  std::uint64_t positions_row_group_size() const { return positions_row_group_size_; }
  std::uint32_t file_counter() const { return file_counter_; }
  // Callers that write several positions files in a row advance it themselves.
  void set_file_counter(std::uint32_t counter) { file_counter_ = counter; }

 private:
  MainFileWriter(std::filesystem::path dir, std::uint32_t counter) : dir_(std::move(dir)), file_counter_(counter) {}
  [[nodiscard]] std::expected<ParquetFileWriter*, StoreError> writer();

  std::filesystem::path dir_;
  std::uint64_t games_row_group_size_ = kGamesRowGroupSize;
  std::uint64_t positions_row_group_size_ = kPositionsRowGroupSize;
  std::uint32_t file_counter_ = 0;
  std::optional<ParquetFileWriter> writer_;  // made on first use
};

}  // namespace morvex::database
