/*
 * Keeps the indexed positions and the per-move statistics in step when one game is added, removed
 * or replaced. The rows of the game change inside one transaction, and a failure there is returned
 * to the caller. The statistics are adjusted only after that transaction has committed, by
 * separate statements whose failures are logged and not returned. Removing and replacing read the
 * game's old rows before deleting them, since those rows tell which counts to take back.
 */
#include "database/scalable/index_maintenance.h"

#include <algorithm>
#include <optional>
#include <string>

#include "database/scalable/engine_failure.h"
#include "util/log.h"

namespace morvex::database {
namespace {

using duckdb::DuckError;
using duckdb::SqlParam;

// The order of these five columns is the order in which insert_rows binds its values; change both
// together.
constexpr const char* kInsertSql =
    "INSERT INTO idx.positions_indexed (game_id, move_number, position_hash, next_move, game_result) VALUES (?, ?, "
    "?, ?, ?)";
constexpr const char* kDeleteSql = "DELETE FROM idx.positions_indexed WHERE game_id = ?";
constexpr const char* kStatsTableSql =
    "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = 'idx' AND table_name = 'position_stats'";

// What one game adds to the three result counters of a statistics row, or takes from them; at most
// one field is 1.
struct Outcome {
  std::uint32_t white = 0;
  std::uint32_t draw = 0;
  std::uint32_t black = 0;
};

// "1-0" gives {1, 0, 0}. Any other text than the three results, such as "*", gives all zeros: that
// game still changes `count`, so `count` can be larger than the three counters together.
Outcome outcome_of(std::string_view result) {
  return Outcome{result == "1-0" ? 1u : 0u, result == "1/2-1/2" ? 1u : 0u, result == "0-1" ? 1u : 0u};
}

// A failed step of a row operation: the message for the caller and whether
// DuckDB invalidated the database.
struct StepFailure {
  std::string text;
  bool fatal = false;
};

std::string id_text(std::uint64_t id) { return std::to_string(id); }

// One transaction of row statements; on any failure it is rolled back.
class RowTransaction {
 public:
  explicit RowTransaction(duckdb::Connection& connection) : connection_(connection) {}
  // `open_` is still true after a failed statement and after a failed COMMIT, so leaving the scope
  // early by any path rolls the rows back.
  ~RowTransaction() {
    if (open_) (void)connection_.execute("ROLLBACK");  // a destructor has no one to tell; DuckDB ends the transaction anyway
  }

  std::optional<StepFailure> begin(const std::string& context) {
    if (auto done = connection_.execute("BEGIN TRANSACTION"); !done) return fail(context, done.error());
    open_ = true;
    return std::nullopt;
  }
  std::optional<StepFailure> commit(const std::string& context) {
    if (auto done = connection_.execute("COMMIT"); !done) return fail(context, done.error());
    // Cleared only once COMMIT has succeeded; otherwise the destructor would skip the rollback.
    open_ = false;
    return std::nullopt;
  }
  // A game without rows is no failure: the DELETE then matches nothing.
  std::optional<StepFailure> delete_rows(std::uint64_t game_id, const std::string& context) {
    auto statement = connection_.prepare(kDeleteSql);
    if (!statement) return fail(context, statement.error());
    SqlParam param = game_id;
    if (auto bound = statement->bind_all(std::span<const SqlParam>(&param, 1)); !bound) return fail(context, bound.error());
    if (auto done = statement->execute(); !done) return fail(context, done.error());
    return std::nullopt;
  }
  // `prepare_context` for the statement, `row_context(row)` for a row.
  template <class RowContext>
  std::optional<StepFailure> insert_rows(std::span<const PositionRow> rows, const std::string& prepare_context,
                                         RowContext row_context) {
    // Prepared once and bound again for each row. With no rows it is prepared but never executed.
    // The first row that fails ends the loop, and the rows inserted before it go with the
    // rollback.
    auto statement = connection_.prepare(kInsertSql);
    if (!statement) return fail(prepare_context, statement.error());
    for (const PositionRow& row : rows) {
      SqlParam params[] = {row.game_id, row.move_number, row.position_hash, row.next_move, row.game_result};
      // `row_context` is called only on a failure, so no message text is built for rows that go
      // in.
      if (auto bound = statement->bind_all(params); !bound) return fail(row_context(row), bound.error());
      if (auto done = statement->execute(); !done) return fail(row_context(row), done.error());
    }
    return std::nullopt;
  }

 private:
  // Keeps the fatal flag beside the text, because the callers choose by it between an
  // index_corrupted error and an ordinary DuckDB error.
  static std::optional<StepFailure> fail(const std::string& context, const DuckError& error) {
    return StepFailure{context + error.message, is_fatal_duck_error(error)};
  }

  duckdb::Connection& connection_;
  // True from a successful BEGIN until a successful COMMIT.
  bool open_ = false;
};

// The positions of a game, each once: a game that reaches a position twice
// counts once among the games that reach it.
std::vector<std::uint64_t> distinct_hashes(std::span<const PositionRow> rows) {
  std::vector<std::uint64_t> hashes;
  hashes.reserve(rows.size());
  for (const PositionRow& row : rows) hashes.push_back(row.position_hash);
  // std::unique drops only neighbouring duplicates, so the hashes are sorted first: 7, 3, 7
  // becomes 3, 7, 7 and then 3, 7.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

// Counts the game in (`added`) or out of the games reaching each of its
// positions (the rows with an empty move); a position without such a row is
// counted from its hits.
std::optional<std::string> count_reaching_games(DuckDbEngine& engine, std::span<const PositionRow> rows,
                                                const Outcome& outcome, bool added) {
  // A game that reaches a position twice and plays e4 once and d4 once adds 1 to each of the two
  // move rows but only 1 to the row with the empty move. Where a position has no such row, the
  // UPDATE matches nothing and that is no error.
  const char* sql = added ? "UPDATE idx.position_stats SET count = count + 1, white_wins = white_wins + ?, draws = "
                            "draws + ?, black_wins = black_wins + ? WHERE position_hash = ? AND san = ''"
                          : "UPDATE idx.position_stats SET count = count - 1, white_wins = white_wins - ?, draws = "
                            "draws - ?, black_wins = black_wins - ? WHERE position_hash = ? AND san = ''";
  auto statement = engine.connection().prepare(sql);
  if (!statement) return statement.error().message;
  for (std::uint64_t hash : distinct_hashes(rows)) {
    SqlParam params[] = {outcome.white, outcome.draw, outcome.black, hash};
    if (auto done = DuckDbEngine::run_prepared(*statement, params); !done) return done.error().text;
  }
  return std::nullopt;
}

// A query that fails counts as an absent table, and the callers then leave the statistics alone.
bool stats_table_present(DuckDbEngine& engine) {
  auto count = engine.query_count(kStatsTableSql);
  return count && *count != 0;
}

}  // namespace

// Gives the game's rows as stored, in no promised order since the query has no ORDER BY; a game
// that is not indexed gives an empty vector. Rows of an unexpected shape are logged and left out,
// and the others are still returned.
std::expected<std::vector<PositionRow>, StoreError> read_indexed_positions(DuckDbEngine& engine,
                                                                           std::uint64_t game_id) {
  auto statement = engine.connection().prepare(
      "SELECT game_id, move_number, position_hash, next_move, game_result FROM idx.positions_indexed WHERE game_id = "
      "?");
  if (!statement) {
    return std::unexpected(StoreError::duckdb("Failed to prepare query for game " + id_text(game_id) +
                                              " positions: " + statement.error().message));
  }
  SqlParam param = game_id;
  auto rows = DuckDbEngine::run_prepared(*statement, std::span<const SqlParam>(&param, 1));
  if (!rows) {
    return std::unexpected(StoreError::duckdb("Failed to query positions for game_id=" + id_text(game_id) + ": " +
                                              rows.error().text));
  }
  using Kind = SqlValue::Kind;
  std::vector<PositionRow> out;
  for (const SqlRow& row : *rows) {
    // The size is tested first, so the indexing after it stays in range. The kinds are tested
    // before the `u` and `text` fields are read below.
    bool ok = row.size() >= 5 && row[0].kind == Kind::UBigInt && row[1].kind == Kind::USmallInt &&
              row[2].kind == Kind::UBigInt && row[3].kind == Kind::Text && row[4].kind == Kind::Text;
    if (!ok) {
      util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to read position row for game_id=" << game_id << ": unexpected value "
                << (row.empty() ? std::string("(no columns)") : row[0].debug()) << '\n';
      continue;
    }
    // The 0 fills the field of PositionRow for which the query reads no column.
    out.push_back(PositionRow{row[0].u, static_cast<std::uint16_t>(row[1].u), row[2].u, 0, row[3].text,
                              row[4].text});
  }
  return out;
}

std::expected<void, StoreError> delete_game_positions(DuckDbEngine& engine, std::uint64_t game_id) {
  engine.forget_stats_table();  // its counts change below
  // Must come before the delete: afterwards nothing would tell which positions and moves the game
  // was counted under.
  auto old_rows = read_indexed_positions(engine, game_id);
  std::optional<StepFailure> failure;
  {
    // The inner scope ends the transaction, by commit or rollback, before the failure is returned
    // or the statistics statements run on the same connection.
    RowTransaction tx(engine.connection());
    failure = tx.begin("Failed to begin transaction for delete game_id=" + id_text(game_id) + ": ");
    if (!failure) failure = tx.delete_rows(game_id, "Failed to delete positions for game_id=" + id_text(game_id) + ": ");
    if (!failure) failure = tx.commit("Failed to commit delete for game_id=" + id_text(game_id) + ": ");
  }
  if (failure) {
    if (failure->fatal) {
      util::LogStream(util::LogLevel::Error) << "[index] Corruption detected: DuckDB panicked during delete_game_positions for game_id=" << game_id
                << '\n';
      return std::unexpected(StoreError::index_corrupted("DuckDB panicked during delete for game_id=" + id_text(game_id)));
    }
    return std::unexpected(StoreError::duckdb(failure->text));
  }
  // The first row's result stands for the whole game, so all rows must belong to one game with one
  // result.
  if (old_rows && !old_rows->empty()) decrement_position_stats(engine, *old_rows, old_rows->front().game_result);
  return {};
}

// Nothing is deleted first, so this is for a game that has no indexed rows yet;
// upsert_game_positions replaces existing ones. `game_id` serves only the messages, as each row is
// stored under the id it carries.
std::expected<void, StoreError> insert_game_positions(DuckDbEngine& engine, std::uint64_t game_id,
                                                      std::span<const PositionRow> rows) {
  engine.forget_stats_table();  // its counts change below
  std::optional<StepFailure> failure;
  {
    RowTransaction tx(engine.connection());
    failure = tx.begin("Failed to begin transaction for insert game_id=" + id_text(game_id) + ": ");
    if (!failure) {
      failure = tx.insert_rows(rows, "Failed to prepare insert statement for game " + id_text(game_id) + ": ",
                               [](const PositionRow& row) {
                                 return "Failed to insert position row (game_id=" + id_text(row.game_id) +
                                        ", move_number=" + std::to_string(row.move_number) + "): ";
                               });
    }
    if (!failure) failure = tx.commit("Failed to commit insert for game_id=" + id_text(game_id) + ": ");
  }
  if (failure) {
    if (failure->fatal) {
      util::LogStream(util::LogLevel::Error) << "[index] Corruption detected: DuckDB panicked during insert_game_positions for game_id=" << game_id
                << '\n';
      return std::unexpected(StoreError::index_corrupted("DuckDB panicked during insert for game_id=" + id_text(game_id)));
    }
    return std::unexpected(StoreError::duckdb(failure->text));
  }
  // Reached only after the commit, so an insert that was rolled back changes no counts.
  if (!rows.empty()) upsert_position_stats(engine, rows, rows.front().game_result);
  return {};
}

// Deletes under `old_game_id` but inserts under the ids the rows carry, so a game can change its
// id here. Both steps share one transaction: if an insert fails, the old rows come back. With
// empty `rows` it works as a plain delete.
std::expected<void, StoreError> upsert_game_positions(DuckDbEngine& engine, std::uint64_t old_game_id,
                                                      std::span<const PositionRow> rows) {
  engine.forget_stats_table();  // its counts change below
  const std::string g = id_text(old_game_id);
  auto old_rows = read_indexed_positions(engine, old_game_id);
  std::optional<StepFailure> failure;
  {
    RowTransaction tx(engine.connection());
    failure = tx.begin("Failed to begin transaction for upsert game_id=" + g + ": ");
    if (!failure) failure = tx.delete_rows(old_game_id, "Failed to delete positions in upsert for game_id=" + g + ": ");
    if (!failure) {
      failure = tx.insert_rows(rows, "Failed to prepare insert statement in upsert for game_id=" + g + ": ",
                               [](const PositionRow& row) {
                                 return "Failed to insert position in upsert (game_id=" + id_text(row.game_id) +
                                        ", move_number=" + std::to_string(row.move_number) + "): ";
                               });
    }
    if (!failure) failure = tx.commit("Failed to commit upsert transaction for game_id=" + g + ": ");
  }
  if (failure) {
    if (failure->fatal) {
      return std::unexpected(
          StoreError::index_corrupted("DuckDB panic during upsert for game_id=" + g + ". Index may be corrupted."));
    }
    return std::unexpected(StoreError::duckdb(failure->text));
  }
  // The old counts go out before the new ones come in. A move row at 1 drops to 0 and is deleted;
  // if its position still has other rows, the call below inserts the move again at 1, and if none
  // are left, the position stays out of the table.
  if (old_rows && !old_rows->empty()) decrement_position_stats(engine, *old_rows, old_rows->front().game_result);
  if (!rows.empty()) upsert_position_stats(engine, rows, rows.front().game_result);
  return {};
}

// Adds one game to the statistics, and does nothing when the table is absent. Every row counts for
// its move, so a game that plays the same move from the same position twice adds 2 to that pair.
void upsert_position_stats(DuckDbEngine& engine, std::span<const PositionRow> rows, std::string_view result) {
  if (!stats_table_present(engine)) return;
  Outcome outcome = outcome_of(result);
  // Update the pair when it is there, insert it otherwise (the table has no
  // key to resolve a conflict on), but only for a position the table holds:
  // a position is there with all its moves or not at all, and one that is
  // not is grouped from its hits, this game's included.
  auto update = engine.connection().prepare(
      "UPDATE idx.position_stats SET count = count + 1, white_wins = white_wins + ?, draws = draws + ?, black_wins = "
      "black_wins + ? WHERE position_hash = ? AND san = ?");
  auto insert = engine.connection().prepare(
      "INSERT INTO idx.position_stats (position_hash, san, count, white_wins, draws, black_wins) SELECT ?, ?, 1, ?, "
      "?, ? WHERE EXISTS (SELECT 1 FROM idx.position_stats WHERE position_hash = ?)");
  if (!update || !insert) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to prepare upsert_position_stats statement: "
              << (!update ? update.error().message : insert.error().message) << '\n';
    return;
  }
  for (const PositionRow& row : rows) {
    // The row with the empty move holds the games reaching the position and is left to
    // count_reaching_games; updating it here too would count the game twice.
    if (row.next_move.empty()) continue;
    SqlParam update_params[] = {outcome.white, outcome.draw, outcome.black, row.position_hash, row.next_move};
    std::optional<DuckError> failure;
    if (auto bound = update->bind_all(update_params); !bound) {
      failure = bound.error();
    } else if (auto updated = update->execute(); !updated) {
      // No changed row means the pair is not in the table yet. The hash is bound twice for the
      // insert, first as the value to store and last for the EXISTS test, which makes the insert
      // add nothing for a position the table does not hold.
      failure = updated.error();
    } else if (updated->rows_changed() == 0) {
      SqlParam insert_params[] = {row.position_hash, row.next_move,   outcome.white,
                                  outcome.draw,      outcome.black,   row.position_hash};
      if (auto done = DuckDbEngine::run_prepared(*insert, insert_params); !done) {
        // run_prepared reports another error type, so its text is wrapped to share the log line
        // below; only the message is used.
        failure = DuckError{done.error().text, DUCKDB_ERROR_INVALID};
      }
    }
    if (failure) {
      util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to upsert position_stats for position_hash=" << row.position_hash
                << ", san='" << row.next_move << "': " << failure->message << '\n';
      // The first failure ends the whole pass, including the count of reaching games below.
      return;
    }
  }
  if (auto failed = count_reaching_games(engine, rows, outcome, true)) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to count the games reaching a position: " << *failed
                                             << '\n';
  }
}

// The reverse of upsert_position_stats: `rows` and `result` must be those the game was counted
// with, or other games' counts change. Each row takes 1 from its move, and each distinct position
// takes 1 from its row with the empty move.
void decrement_position_stats(DuckDbEngine& engine, std::span<const PositionRow> rows, std::string_view result) {
  if (!stats_table_present(engine)) return;
  Outcome outcome = outcome_of(result);
  auto statement = engine.connection().prepare(
      "UPDATE idx.position_stats SET count = count - 1, white_wins = white_wins - ?, draws = draws - ?, black_wins = "
      "black_wins - ? WHERE position_hash = ? AND san = ?");
  if (!statement) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to prepare decrement_position_stats statement: " << statement.error().message
              << '\n';
    return;
  }
  for (const PositionRow& row : rows) {
    if (row.next_move.empty()) continue;
    SqlParam params[] = {outcome.white, outcome.draw, outcome.black, row.position_hash, row.next_move};
    if (auto done = DuckDbEngine::run_prepared(*statement, params); !done) {
      util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to decrement position_stats for position_hash=" << row.position_hash
                << ", san='" << row.next_move << "': " << done.error().text << '\n';
      return;
    }
  }
  if (auto failed = count_reaching_games(engine, rows, outcome, false)) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to count the games reaching a position: " << *failed
                                             << '\n';
    return;
  }
  // Runs last, so that it also removes the rows with an empty move that count_reaching_games has
  // just brought to 0. A pair that only this game had goes from 1 to 0 and disappears here.
  if (auto done = engine.execute("DELETE FROM idx.position_stats WHERE count = 0"); !done) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to cleanup zero-count rows in position_stats: " << done.error().text << '\n';
  }
}

}  // namespace morvex::database
