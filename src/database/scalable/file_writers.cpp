/*
 * Names and writes the store's Parquet files, with ParquetFileWriter doing the writing. An added
 * game becomes a games delta and then a positions delta under one number, which moves on only when
 * the game is finished. A batch writes its games first, which advances the counter, so its
 * positions take the counter less one. A deletion is added by reading the whole list, appending a
 * row and writing the list back. Writers that are not handed in are opened at first use and then
 * kept by their owner.
 */
#include "database/scalable/file_writers.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// The width is a minimum: 7 at width 3 gives "007", while 1234 stays "1234". Name order therefore
// equals number order only up to that width, since "1000" sorts before "999". The buffer holds the
// ten digits of the largest 32-bit number and the terminator.
std::string numbered(const char* prefix, std::uint32_t number, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*u", width, static_cast<unsigned>(number));
  return std::string(prefix) + digits + ".parquet";
}

std::expected<void, StoreError> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error code decides, not the return value, which is false for a folder that already exists.
  if (ec) return std::unexpected(StoreError::io(ec));
  return {};
}

// The returned pointer leads into `slot`, so it is good only while that optional stays in place
// and filled. A failed create leaves the slot empty, and the next call tries again.
std::expected<ParquetFileWriter*, StoreError> lazy_writer(std::optional<ParquetFileWriter>& slot, unsigned threads,
                                                          const fs::path& dir) {
  if (!slot) {
    auto made = ParquetFileWriter::create(threads, dir);
    if (!made) return std::unexpected(made.error());
    slot.emplace(std::move(*made));
  }
  return &*slot;
}

std::int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::string games_delta_file_name(std::uint32_t number) { return numbered("games_delta_", number, 3); }
std::string positions_delta_file_name(std::uint32_t number) { return numbered("positions_delta_", number, 3); }
std::string main_games_file_name(std::uint32_t number) { return numbered("games_", number, 6); }
std::string main_positions_file_name(std::uint32_t number) { return numbered("positions_", number, 6); }

std::optional<std::uint32_t> parse_delta_number(std::string_view name) {
  constexpr std::string_view kPrefix = "games_delta_";
  constexpr std::string_view kSuffix = ".parquet";
  // Demands at least one character between prefix and suffix, so the two cannot overlap and
  // front() below has something to read: "games_delta_.parquet" is refused here.
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // from_chars takes no plus sign, so one is dropped by hand: "+7" reads as 7, "++7" fails, and a
  // lone "+" is caught by the next check.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses text with a tail, such as "12a", which would otherwise read as 12; the
  // error check refuses 4294967296, one above the 32-bit range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::uint32_t next_delta_number(const fs::path& dir) {
  std::optional<std::uint32_t> highest;
  std::error_code ec;
  fs::directory_iterator it(dir / "delta", ec);
  // A store without a delta folder starts numbering at 0.
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::optional<std::uint32_t> number = parse_delta_number(it->path().filename().string());
    // Compared as numbers, not names, so 1000 beats 999. With files 0, 2 and 5 the result is 6.
    if (number && (!highest || *number > *highest)) highest = number;
  }
  // The u32 maximum itself has no successor; it is kept rather than wrapped
  // to 0, where it would replace the oldest live delta file.
  if (!highest) return 0;
  return *highest == 0xFFFFFFFFu ? *highest : *highest + 1;
}

std::size_t count_delta_files(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code ec;
  fs::directory_iterator it(dir / "delta", ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Looks at the name's two ends only, so a file whose middle is no number is counted here
    // although parse_delta_number refuses it.
    if (name.starts_with("games_delta_") && name.ends_with(".parquet")) ++count;
  }
  return count;
}

// ---- DeltaWriter ----

std::expected<DeltaWriter, StoreError> DeltaWriter::create(const fs::path& dir, std::uint32_t delta_number,
                                                           ParquetFileWriter* shared) {
  if (auto made = make_folder(dir / "delta"); !made) return std::unexpected(made.error());
  return DeltaWriter(dir, delta_number, shared);
}

std::expected<ParquetFileWriter*, StoreError> DeltaWriter::writer() {
  // With a shared writer `writer_` stays empty, so no second one is opened.
  if (shared_) return shared_;
  return lazy_writer(writer_, 1, dir_);  // one game: a single thread is as fast and opens sooner
}

std::expected<fs::path, StoreError> DeltaWriter::write_games_delta(const GameRow& row) {
  auto parquet = writer();
  if (!parquet) return std::unexpected(parquet.error());
  // The number stays as it is so that the positions delta written next gets the same one.
  return (*parquet)->write_games(std::span<const GameRow>(&row, 1), dir_ / "delta" / games_delta_file_name(delta_number_),
                                 kGamesRowGroupSize, "failed to create delta games RecordBatch: ");
}

std::expected<fs::path, StoreError> DeltaWriter::write_positions_delta(std::span<const PositionRow> rows) {
  if (rows.empty()) return std::unexpected(StoreError::parquet_write("cannot write empty positions delta"));
  auto parquet = writer();
  if (!parquet) return std::unexpected(parquet.error());
  auto sorted = in_file_order(rows);
  auto written = (*parquet)->write_positions(sorted, dir_ / "delta" / positions_delta_file_name(delta_number_),
                                             kPositionsRowGroupSize, "failed to create delta positions RecordBatch: ");
  // Moves on only after success, so a retry after a failure writes under the same number.
  if (written) ++delta_number_;
  return written;
}

// With number 7 this writes games_delta_007, then positions_delta_007, and leaves the number at 8.
std::expected<void, StoreError> DeltaWriter::write_game(const GameRow& row, std::span<const PositionRow> positions) {
  auto games = write_games_delta(row);
  if (!games) return std::unexpected(games.error());
  if (positions.empty()) {
    // write_positions_delta refuses an empty slice and so cannot advance the number; without this
    // step the next game would be written to the same games delta path.
    ++delta_number_;
    return {};
  }
  auto written = write_positions_delta(positions);
  if (!written) {
    std::error_code ignored;
    // The removal has its own error code, so the caller gets the reason why the positions could
    // not be written.
    fs::remove(*games, ignored);
    return std::unexpected(written.error());
  }
  return {};
}

// ---- deletions ----

std::expected<void, StoreError> append_deletion(const fs::path& dir, std::uint64_t game_id,
                                                ParquetFileWriter* shared) {
  return append_deletion_at(dir, game_id, now_seconds(), shared);
}

// Ids are not compared with those already listed: deleting the same id twice leaves two rows.
// Without an existing file the list starts empty and the file is made with this one row.
std::expected<void, StoreError> append_deletion_at(const fs::path& dir, std::uint64_t game_id,
                                                   std::int64_t deleted_at, ParquetFileWriter* shared) {
  const fs::path file = dir / "deletions.parquet";
  std::optional<ParquetFileWriter> own;
  if (!shared) {
    auto made = lazy_writer(own, 1, dir);
    if (!made) return std::unexpected(made.error());
  }
  ParquetFileWriter* parquet = shared ? shared : &*own;

  std::vector<DeletionRow> rows;
  std::error_code ec;
  if (fs::exists(file, ec) && !ec) {
    // Opening the file first reports one that cannot be opened as an Io error with the system's
    // code. EIO stands in when errno is 0, because a zero code would mean success.
    if (!std::ifstream(file, std::ios::binary)) {
      return std::unexpected(StoreError::io(std::error_code(errno ? errno : EIO, std::generic_category())));
    }
    auto existing = parquet->read_deletions(file);
    // Returning before anything is written keeps the existing list when it cannot be read.
    if (!existing) return std::unexpected(existing.error());
    rows = std::move(*existing);
  }
  rows.push_back(DeletionRow{game_id, deleted_at});
  auto written = parquet->write_deletions(rows, file);
  if (!written) return std::unexpected(written.error());
  return {};
}

// ---- MainFileWriter ----

std::expected<MainFileWriter, StoreError> MainFileWriter::create(const fs::path& dir, std::uint32_t first_file_number) {
  if (auto made = make_folder(dir / "games"); !made) return std::unexpected(made.error());
  if (auto made = make_folder(dir / "positions"); !made) return std::unexpected(made.error());
  return MainFileWriter(dir, first_file_number);
}

// One writer serves all batches of this object, games and positions alike.
std::expected<ParquetFileWriter*, StoreError> MainFileWriter::writer() { return lazy_writer(writer_, 0, dir_); }

std::expected<fs::path, StoreError> MainFileWriter::write_games_batch(std::span<const GameRow> rows) {
  if (rows.empty()) return std::unexpected(StoreError::parquet_write("cannot write empty games batch"));
  auto parquet = writer();
  if (!parquet) return std::unexpected(parquet.error());
  auto written = (*parquet)->write_games(rows, dir_ / "games" / main_games_file_name(file_counter_),
                                         games_row_group_size_, "failed to create games RecordBatch: ");
  // A failed write keeps the counter, so the same file name is used again on the next try.
  if (written) ++file_counter_;
  return written;
}

std::expected<fs::path, StoreError> MainFileWriter::write_positions_batch(std::span<const PositionRow> rows) {
  if (rows.empty()) return std::unexpected(StoreError::parquet_write("cannot write empty positions batch"));
  auto parquet = writer();
  if (!parquet) return std::unexpected(parquet.error());
  auto sorted = in_file_order(rows);
  // Relies on write_games_batch having run first: games written at counter 5 leave it at 6, and 6
  // - 1 puts their positions in positions_000005. As nothing advances here, a second call at the
  // same counter targets the same file.
  std::uint32_t number = file_counter_ - 1u;  // unsigned: counter 0 wraps to 4294967295
  return (*parquet)->write_positions(sorted, dir_ / "positions" / main_positions_file_name(number),
                                     positions_row_group_size_, "failed to create positions RecordBatch: ");
}

}  // namespace morvex::database
