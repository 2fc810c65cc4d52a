#include "database/scalable/migration.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database/types/position_row.h"
#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/scalable/duckdb_engine.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/position_index_db.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Deletes the entries of `folder` that `wanted` selects; gives the listing error.
template <class Wanted>
std::error_code delete_entries(const fs::path& folder, Wanted wanted) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {};
  std::vector<fs::path> doomed;
  fs::directory_iterator it(folder, ec);
  if (ec) return ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return ec;
    if (wanted(it->path())) doomed.push_back(it->path());
  }
  for (const auto& path : doomed) remove_quietly(path);
  return {};
}

void scan_numbers(const fs::path& folder, std::string_view prefix, std::uint64_t& next) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".parquet")) continue;
    std::string_view digits(name);
    digits = digits.substr(prefix.size(), digits.size() - prefix.size() - 8);
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) continue;
    next = std::max<std::uint64_t>(next, std::uint64_t{number} + 1);
  }
}

}  // namespace

std::uint32_t next_main_file_number(const fs::path& dir) {
  std::uint64_t next = 0;
  scan_numbers(dir / "games", "games_", next);
  scan_numbers(dir / "positions", "positions_", next);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(next, UINT32_MAX));
}

namespace {

// Writes the marker first, so a migration cut short anywhere after it is
// run again by the next open; then removes the positions files it writes
// anew.
std::expected<void, StoreError> begin_migration(const fs::path& dir, const fs::path& marker) {
  if (auto written = util::write_file_atomically(marker, kMigrationMarkerContent); !written) {
    return std::unexpected(StoreError::migration("Failed to write migration marker at " + marker.string() + ": " +
                                                 written.error().code.message()));
  }
  util::LogStream(util::LogLevel::Info) << "[migration] Schema migration started — marker written\n";

  if (auto ec = delete_entries(dir / "positions", [](const fs::path& p) { return p.extension() == ".parquet"; }); ec) {
    return std::unexpected(StoreError::migration("Failed to read positions directory: " + ec.message()));
  }
  if (auto ec = delete_entries(dir / "delta",
                               [](const fs::path& p) {
                                 std::string name = p.filename().string();
                                 return name.starts_with("positions_delta_") && name.ends_with(".parquet");
                               });
      ec) {
    return std::unexpected(StoreError::migration("Failed to read delta directory: " + ec.message()));
  }
  util::LogStream(util::LogLevel::Info) << "[migration] Old positions files deleted\n";
  return {};
}

// The position rows of one page of games (game_id, moves, result, event,
// opening_tags);
// `last_id` becomes the id of the page's last game.
std::vector<PositionRow> page_positions(const std::vector<SqlRow>& page, const chess::ZobristKeys& keys,
                                        std::optional<std::uint64_t>& last_id) {
  std::vector<PositionRow> rows;
  for (const SqlRow& game : page) {
    if (game.empty() || !game[0].is_integer()) continue;
    std::uint64_t id = game[0].kind >= SqlValue::Kind::UTinyInt && game[0].kind <= SqlValue::Kind::UBigInt
                           ? game[0].u
                           : (game[0].kind == SqlValue::Kind::HugeInt ? game[0].u
                                                                      : static_cast<std::uint64_t>(game[0].i));
    std::string_view moves;
    if (game.size() > 1 && game[1].kind == SqlValue::Kind::Text) moves = game[1].text;
    std::string_view result = "*";
    if (game.size() > 2 && game[2].kind == SqlValue::Kind::Text) result = game[2].text;
    // A game set up from another position replays from there, as the
    // import derives it: its start is kept in `opening_tags` (imports and
    // saves) or, for the second part of a split game, in `event`.
    GameRow probe;
    if (game.size() > 3 && game[3].kind == SqlValue::Kind::Text) probe.event = game[3].text;
    if (game.size() > 4 && game[4].kind == SqlValue::Kind::Text) probe.opening_tags = game[4].text;
    const std::optional<std::string> start_fen = row_start_fen(probe);
    last_id = id;
    auto derived = start_fen ? database::derive_position_rows(keys, id, moves, result, *start_fen)
                             : database::derive_position_rows(keys, id, moves, result);
    rows.insert(rows.end(), std::make_move_iterator(derived.begin()), std::make_move_iterator(derived.end()));
  }
  return rows;
}

struct RederivedPositions {
  std::uint64_t games = 0;
  std::uint64_t rows = 0;
};

// Derives the positions of every stored game again, page by page, into new
// main positions files.
std::expected<RederivedPositions, StoreError> rederive_positions(const fs::path& dir) {
  auto engine = DuckDbEngine::create(dir, kMigrationEngineMemoryMb);
  if (!engine) return std::unexpected(StoreError::migration("Failed to create DuckDB engine: " + engine.error().display()));
  // A failed count must not pass for an empty store: the positions files
  // are gone already, and the marker has to bring the next open back here.
  auto counted = engine->query_count("SELECT COUNT(*) FROM games");
  if (!counted) {
    return std::unexpected(StoreError::migration("Failed to count games: " + counted.error().display()));
  }
  RederivedPositions done;
  done.games = static_cast<std::uint64_t>(*counted);
  util::LogStream(util::LogLevel::Info) << "[migration] Found " << done.games << " games to re-process for positions\n";
  if (done.games == 0) return done;

  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  auto writer = MainFileWriter::create(dir, 0);
  if (!writer) return std::unexpected(StoreError::migration("Failed to create batch writer: " + writer.error().display()));

  std::uint64_t offset = 0;
  std::uint32_t file_number = 0;
  // Pages by key: each page starts after the last id of the one before, so
  // every page costs the same whatever its position (OFFSET rescans).
  std::optional<std::uint64_t> last_id;
  while (true) {
    std::string after = last_id ? " WHERE game_id > " + std::to_string(*last_id) : std::string();
    auto page = engine->query_rows("SELECT game_id, moves, result, event, opening_tags FROM games" + after +
                                   " ORDER BY game_id LIMIT " + std::to_string(kMigrationPageGames));
    if (!page) return std::unexpected(StoreError::migration("Failed to query games: " + page.error().display()));
    if (page->empty()) break;
    std::vector<PositionRow> rows = page_positions(*page, keys, last_id);
    if (!rows.empty()) {
      writer->set_file_counter(file_number + 1);
      if (auto written = writer->write_positions_batch(rows); !written) {
        return std::unexpected(StoreError::migration("Failed to write positions batch at offset " +
                                                     std::to_string(offset) + ": " + written.error().display()));
      }
      ++file_number;
    }
    done.rows += rows.size();
    offset += page->size();
    util::LogStream(util::LogLevel::Info) << "[migration] Processed " << std::min(offset, done.games) << " / "
                                          << done.games << " games (" << done.rows << " positions so far)\n";
    if (page->size() < kMigrationPageGames) break;
  }
  util::LogStream(util::LogLevel::Info) << "[migration] Positions re-import complete: " << done.rows << " positions written\n";
  return done;
}

// Builds the position index over the new positions files, on an engine of
// its own; the store attaches the index again when it opens.
std::expected<void, StoreError> rebuild_index_after_migration(const fs::path& dir) {
  auto engine = DuckDbEngine::create(dir, kMigrationEngineMemoryMb);
  if (!engine) {
    return std::unexpected(
        StoreError::migration("Failed to create DuckDB engine for index rebuild: " + engine.error().display()));
  }
  auto rebuilt = rebuild_index(*engine, false, [](IndexBuildProgress p) {
    util::LogStream(util::LogLevel::Info) << "[migration] Index rebuild progress: " << index_build_phase_name(p.phase) << '\n';
  });
  if (!rebuilt) return std::unexpected(rebuilt.error());
  (void)engine->detach(kIndexAlias);  // the store attaches the index again when it opens
  util::LogStream(util::LogLevel::Info) << "[migration] Index rebuild complete\n";
  return {};
}

}  // namespace

std::expected<std::uint64_t, StoreError> migrate_schema(const fs::path& dir) {
  const fs::path marker = dir / kMigrationMarkerName;
  if (auto begun = begin_migration(dir, marker); !begun) return std::unexpected(begun.error());
  auto rederived = rederive_positions(dir);
  if (!rederived) return std::unexpected(rederived.error());
  if (rederived->games == 0) {
    remove_quietly(marker);
    util::LogStream(util::LogLevel::Info) << "[migration] No games found, migration complete (no-op)\n";
    return 0;
  }
  if (auto rebuilt = rebuild_index_after_migration(dir); !rebuilt) return std::unexpected(rebuilt.error());
  remove_quietly(marker);
  util::LogStream(util::LogLevel::Info) << "[migration] Schema migration complete — marker removed\n";
  return rederived->rows;
}

}  // namespace morvex::database
