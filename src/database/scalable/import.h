#pragma once
// The bulk PGN import of the columnar store: one PGN file becomes pairs of
// main games and positions files.
//
// The file is streamed: it is read in blocks cut where a game begins, the
// blocks are parsed and their position rows derived in parallel on the
// work-stealing pool, and the games are numbered, checked against the
// duplicate filter and written in batches in file order. Only the blocks in
// flight and one batch are held in memory, whatever the file's size; the
// results (ids, rejected games with their indices, files) are those of
// reading the whole file at once.
//
// A game an earlier import already read, unchanged, is recognised by the
// store's record (known_games.h) without replaying its moves; the import
// then adds to the record what it read.
//
// Runs on the store worker's thread while the worker waits; the import has
// the store's duplicate filter to itself meanwhile. It does not touch
// metadata.json, the store's own engine or the position index.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chess/zobrist.h"
#include "database/scalable/bloom_filter.h"
#include "database/scalable/import_batch_writer.h"
#include "database/types/store_error.h"
#include "pgn/import_progress.h"
#include "pgn/import_warning.h"
#include "util/channel.h"

namespace morvex::database {

using ImportProgress = pgn::ImportProgress;

inline constexpr std::uint64_t kMinImportBatchSize = 10'000;
inline constexpr std::uint64_t kMaxImportBatchSize = 1'000'000;
inline constexpr std::chrono::seconds kPgnCountDeadline{10};
// Bytes per block when the file is read in pieces: large enough that the
// parse of a block outweighs handing it between threads, small enough that
// the blocks in flight stay a few tens of megabytes.
inline constexpr std::size_t kImportBlockBytes = 1 << 20;

// One game the import refused: the reason as the row builder gave it, the
// 0-based position of the game among all games of the file and the line of
// the file on which the game begins (0 when not known).
struct RejectedGame {
  std::string reason;
  std::uint64_t game_index = 0;
  std::uint64_t line = 0;
  bool operator==(const RejectedGame&) const = default;
};

struct ImportSummary {
  std::vector<RejectedGame> errors;  // file order
  // What was repaired or not read in the games kept (duplicates included),
  // file order; game_number is the game's 1-based place in the file.
  std::vector<pgn::ImportWarning> warnings;
  std::chrono::duration<double> elapsed{};
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  // Of the duplicates, those known from the store's record of games read
  // before (known_games.h): their moves were not replayed.
  std::uint64_t duplicates_recognised = 0;
  bool cancelled = false;
};

struct ImportConfig {
  std::filesystem::path path;                  // the store directory (not the PGN file)
  std::shared_ptr<std::atomic<bool>> cancel;   // set means stop; only read
  std::uint64_t batch_size = kMinImportBatchSize;
  const chess::ZobristKeys* zobrist_keys = nullptr;  // the standard table

  // Tuning and test seams; the defaults are what the store uses.
  std::size_t block_bytes = kImportBlockBytes;
  // Called before each attempt to write a batch file; an error fails that
  // attempt as a failed Parquet write would (tests force failures with it).
  ImportBatchWriter::BeforeWrite before_write;
  // Called with each game's 0-based index in the file before it is looked
  // at (tests set the cancel flag from it).
  std::function<void(std::uint64_t game_index)> on_game;

  // The batch size clamped to 10,000..1,000,000, the standard key table and
  // the flag (a new one when none is given).
  static ImportConfig create(std::filesystem::path store_dir, std::uint64_t requested_batch_size,
                             std::shared_ptr<std::atomic<bool>> cancel);
};

// Imports the PGN file `pgn_file` into the store of `config`. `filter` is the
// store's duplicate filter: games it knows are skipped, accepted games are
// added; when the estimated game count outgrows it, it is replaced by a
// larger filter filled again from the stored games. Progress items go to
// `progress` (a send whose receiver is gone is ignored).
//
// Errors: Io (file not readable), the engine's error (next id, final check),
// ImportAborted (a batch file failed twice); batches written before stay.
[[nodiscard]] std::expected<ImportSummary, StoreError> import_pgn_file(const ImportConfig& config,
                                                         const std::filesystem::path& pgn_file, BloomFilter& filter,
                                                         std::optional<util::Sender<ImportProgress>> progress);

// Helpers the import is built from, exposed for their own tests.

// The filter to use for an import of `estimate` more games: `filter` itself
// when its capacity (bits / 10) holds 4/5 of the estimate, otherwise a filter
// for capacity + estimate games filled from the store's `games` view.
[[nodiscard]] std::expected<void, StoreError> grow_filter_for_import(const std::filesystem::path& store_dir, BloomFilter& filter,
                                                       std::uint64_t estimate);

}  // namespace morvex::database
