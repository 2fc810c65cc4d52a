/*
 * Answers questions about one position hash: which games reach it, which moves were played from it
 * with what results, and how many games reach it. The move and game counts look first in the table
 * given by the engine's stats_table() and run SQL only when it has no answer for the hash. Such
 * queries, like the hit search, read the attached index if there is one and the positions source
 * otherwise, so index_attached must be up to date before a call. Engine errors go back to the
 * caller.
 */
#include "database/scalable/position_search.h"

#include <chrono>
#include <cstdio>

#include "database/scalable/position_index_db.h"
#include "util/log.h"

namespace morvex::database {
namespace {

using Clock = std::chrono::steady_clock;

// DuckDB's COUNT yields a signed BIGINT and its SUM over integers a HUGEINT, so one result row
// needs both branches. A value that is not an integer counts as 0.
std::uint64_t as_count(const SqlValue& value) {
  if (!value.is_integer()) return 0;
  switch (value.kind) {
    case SqlValue::Kind::UTinyInt: case SqlValue::Kind::USmallInt: case SqlValue::Kind::UInt:
    case SqlValue::Kind::UBigInt: case SqlValue::Kind::HugeInt:
      return value.u;
    default:
      return static_cast<std::uint64_t>(value.i);
  }
}

// Rows with fewer than five columns or a first column that is not text are skipped, so the result
// can be shorter than the input.
std::vector<MoveStat> to_stats(const std::vector<SqlRow>& rows) {
  std::vector<MoveStat> stats;
  stats.reserve(rows.size());
  for (const SqlRow& row : rows) {
    if (row.size() < 5 || row[0].kind != SqlValue::Kind::Text) continue;
    stats.push_back(MoveStat{row[0].text, as_count(row[1]), as_count(row[2]), as_count(row[3]), as_count(row[4])});
  }
  return stats;
}

// Picks the unit by size: 1500 microseconds print as "1.5ms", 2500000 as "2.5s".
std::string elapsed_text(Clock::duration d) {
  double us = std::chrono::duration<double, std::micro>(d).count();
  char buf[64];
  if (us >= 1e6) std::snprintf(buf, sizeof buf, "%.6gs", us / 1e6);
  else if (us >= 1e3) std::snprintf(buf, sizeof buf, "%.6gms", us / 1e3);
  else std::snprintf(buf, sizeof buf, "%.6gµs", us);
  return buf;
}

}  // namespace

// The limit and offset count hits, not games: a game that reaches the position twice gives two.
// The full ordering keeps successive pages from overlapping or skipping hits while the data is
// unchanged.
std::expected<std::vector<PositionHit>, StoreError> search_position(DuckDbEngine& engine, std::uint64_t position_hash,
                                                                    std::uint64_t limit, std::uint64_t offset) {
  std::string table = engine.index_attached ? "idx.positions_indexed" : "positions";
  auto rows = engine.query_rows("SELECT game_id, move_number FROM " + table +
                                " WHERE position_hash = " + std::to_string(position_hash) +
                                " ORDER BY game_id ASC, move_number ASC LIMIT " + std::to_string(limit) +
                                " OFFSET " + std::to_string(offset));
  if (!rows) return std::unexpected(rows.error());
  std::vector<PositionHit> hits;
  hits.reserve(rows->size());
  for (const SqlRow& row : *rows) {
    auto hit = decode_position_hit_row(row);
    // One undecodable row fails the whole search instead of shortening the page unnoticed.
    if (!hit) return std::unexpected(hit.error());
    hits.push_back(*hit);
  }
  return hits;
}

// Counts rows, so a game that repeats the position and the move counts twice. A result other than
// the three listed adds to cnt alone: five rows with two white wins, a draw, a black win and one
// '*' give 5, 2, 1, 1. Equal counts are ordered by move text, which keeps the order stable.
std::expected<std::vector<MoveStat>, StoreError> compute_position_stats_group_by(DuckDbEngine& engine,
                                                                                 const std::string& table,
                                                                                 std::uint64_t position_hash) {
  std::string hash = std::to_string(position_hash);
  std::string sql =
      "SELECT next_move AS san, COUNT(*) AS cnt, SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 END) AS "
      "white_wins, SUM(CASE WHEN game_result = '1/2-1/2' THEN 1 ELSE 0 END) AS draws, SUM(CASE WHEN game_result = "
      "'0-1' THEN 1 ELSE 0 END) AS black_wins FROM " +
      table + " WHERE position_hash = " + hash + " AND next_move != '' GROUP BY next_move ORDER BY cnt DESC, next_move ASC";
  auto start = Clock::now();
  auto rows = engine.query_rows(sql);
  if (!rows) return std::unexpected(rows.error());
  util::LogStream(util::LogLevel::Debug) << "[stats] compute_position_stats_group_by: table=" << table << ", hash=" << hash
            << ", rows=" << rows->size() << ", elapsed=" << elapsed_text(Clock::now() - start) << '\n';
  return to_stats(*rows);
}

std::expected<std::vector<MoveStat>, StoreError> compute_position_stats(DuckDbEngine& engine,
                                                                        std::uint64_t position_hash) {
  auto table = engine.stats_table();
  if (!table) return std::unexpected(table.error());
  if (*table != nullptr) {
    // The table holds only positions from which many moves were played; the
    // others have few hits to group.
    if (const auto at = (*table)->find(position_hash); at && (*table)->first[*at] != (*table)->first[*at + 1]) {
      // Entry i owns the moves from first[i] up to but excluding first[i + 1]. With first = {0, 3,
      // 3}, entry 0 has moves 0 to 2, while entry 1 is empty and is grouped below.
      return std::vector<MoveStat>((*table)->moves.begin() + (*table)->first[*at],
                                   (*table)->moves.begin() + (*table)->first[*at + 1]);
    }
  }
  return compute_position_stats_group_by(engine, engine.index_attached ? "idx.positions_indexed" : "positions",
                                         position_hash);
}

std::expected<std::uint64_t, StoreError> count_games_reaching(DuckDbEngine& engine, std::uint64_t position_hash) {
  const std::string hash = std::to_string(position_hash);
  auto table = engine.stats_table();
  if (!table) return std::unexpected(table.error());
  if (*table != nullptr) {
    const auto at = (*table)->find(position_hash);
    // An entry can exist without a game count; the marker sends it to the query instead of being
    // returned as a number.
    if (at && (*table)->games[*at] != DuckDbEngine::StatsTable::kNotCounted) return (*table)->games[*at];
  }
  // DISTINCT is needed because a game can reach the same position more than once.
  auto counted = engine.query_count("SELECT COUNT(DISTINCT game_id) FROM " +
                                    std::string(engine.index_attached ? "idx.positions_indexed" : "positions") +
                                    " WHERE position_hash = " + hash);
  if (!counted) return std::unexpected(counted.error());
  return static_cast<std::uint64_t>(*counted);
}

}  // namespace morvex::database
