// The position index: status at open, attach, rebuild with its phases and
// cancel points, the statistics table, and the failure kinds that
// invalidate an engine.

#include "database/scalable/position_index_db.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "database/scalable/engine_failure.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::Inspector;
using testing::set_time;
using testing::TempDir;

std::vector<GameRow> line_games(std::uint64_t count, std::uint64_t first_id = 1) {
  std::vector<GameRow> games;
  const auto& lines = testing::opening_lines();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t id = first_id + i;
    games.push_back(testing::game_with(id, "W" + std::to_string(id), "B", lines[id % lines.size()],
                                       testing::result_for(id)));
  }
  return games;
}

DuckDbEngine engine_on(const fs::path& dir) {
  auto engine = DuckDbEngine::create(dir, 256);
  EXPECT_TRUE(engine) << engine.error().display();
  return std::move(*engine);
}

// ---- status ----

struct StalenessCase {
  const char* name;
  std::optional<int> positions, positions_delta, games, deletions, index, wal;
  IndexStatus expected;
};

TEST(IndexStatusCheck, FileTimesDecide) {
  const StalenessCase cases[] = {
      {"nothing at all", {}, {}, {}, {}, {}, {}, IndexStatus::Missing},
      {"positions but no index", 10, {}, {}, {}, {}, {}, IndexStatus::Missing},
      {"index newer than positions", 10, {}, {}, {}, 20, {}, IndexStatus::Ready},
      {"equal times", 20, {}, {}, {}, 20, {}, IndexStatus::Ready},
      {"newer games file does not count", 10, {}, 30, {}, 20, {}, IndexStatus::Ready},
      {"newer deletions file makes it stale", 10, {}, {}, 30, 20, {}, IndexStatus::Stale},
      {"older deletions file", 10, {}, {}, 15, 20, {}, IndexStatus::Ready},
      {"newer positions delta", 10, 30, {}, {}, 20, {}, IndexStatus::Stale},
      {"newer main positions", 30, {}, {}, {}, 20, {}, IndexStatus::Stale},
      {"log newer than the data", 30, {}, {}, {}, 10, 40, IndexStatus::Ready},
      {"log older than the data", 30, {}, {}, {}, 10, 20, IndexStatus::Stale},
  };
  for (const StalenessCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path& dir = tmp.path();
    auto games = line_games(3);
    if (c.positions || c.games) testing::write_main_pair(dir, 0, games);
    if (!c.positions) fs::remove(dir / "positions" / "positions_000000.parquet");
    if (c.positions_delta) {
      auto writer = DeltaWriter::create(dir, 0);
      ASSERT_TRUE(writer);
      GameRow extra = testing::game_with(9, "X", "Y", "e4", "1-0");
      ASSERT_TRUE(writer->write_game(extra, testing::rows_of(extra)));
      set_time(dir / "delta" / "positions_delta_000.parquet", *c.positions_delta);
      set_time(dir / "delta" / "games_delta_000.parquet", *c.positions_delta);
    }
    if (c.deletions) {
      ASSERT_TRUE(append_deletion_at(dir, 2, 0));
      set_time(dir / "deletions.parquet", *c.deletions);
    }
    if (c.index) {
      testing::write_text_file(index_path(dir), "not opened by the check");
      set_time(index_path(dir), *c.index);
    }
    if (c.wal) {
      testing::write_text_file(index_wal_path(dir), "log");
      set_time(index_wal_path(dir), *c.wal);
    }
    if (c.positions) set_time(dir / "positions" / "positions_000000.parquet", *c.positions);
    if (c.games) set_time(dir / "games" / "games_000000.parquet", *c.games);
    auto engine = engine_on(dir);
    EXPECT_EQ(check_staleness(engine), c.expected);
  }
}

TEST(IndexStatusCheck, OldFourColumnLayoutIsASchemaMismatch) {
  struct Case {
    const char* select;
    IndexStatus expected;
  };
  const Case cases[] = {
      {"SELECT 1::UBIGINT AS game_id, 0::USMALLINT AS move_number, 5::UBIGINT AS position_hash, 6::UBIGINT AS "
       "pawn_structure_hash",
       IndexStatus::SchemaMismatch},
      {"SELECT 1::UBIGINT AS game_id, 0::USMALLINT AS move_number, 5::UBIGINT AS position_hash, 6::UBIGINT AS "
       "pawn_structure_hash, 'e4' AS next_move",
       IndexStatus::Missing},
      {"SELECT 1::UBIGINT AS game_id, 0::USMALLINT AS move_number, 5::UBIGINT AS position_hash, 6::UBIGINT AS "
       "pawn_structure_hash, 'e4' AS next_move, '1-0' AS game_result, 7 AS extra",
       IndexStatus::Missing},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "positions");
    Inspector inspector;
    ASSERT_TRUE(inspector.connection().execute(std::string("COPY (") + c.select + ") TO '" +
                                               (tmp.path() / "positions" / "positions_000000.parquet").string() +
                                               "' (FORMAT PARQUET)"));
    auto engine = engine_on(tmp.path());
    EXPECT_EQ(check_staleness(engine), c.expected) << c.select;
  }
}

// ---- rebuild ----

class IndexStore : public ::testing::Test {
 protected:
  void SetUp() override {
    games_ = line_games(24);
    testing::write_main_pair(tmp_.path(), 0, games_);
    rows_ = testing::rows_of(games_);
  }
  TempDir tmp_;
  std::vector<GameRow> games_;
  std::vector<PositionRow> rows_;
};

std::vector<IndexBuildProgress> run_rebuild(DuckDbEngine& engine, bool with_stats,
                                            std::expected<IndexRebuildResult, StoreError>* result,
                                            std::function<bool(RebuildCancelPoint)> cancel = nullptr) {
  std::vector<IndexBuildProgress> seen;
  *result = rebuild_cancellable_at(engine, with_stats, cancel, [&](IndexBuildProgress p) { seen.push_back(p); });
  return seen;
}

TEST_F(IndexStore, RebuildReportsEachPhase) {
  using P = IndexBuildPhase;
  const std::uint64_t n = rows_.size();
  for (bool with_stats : {false, true}) {
    auto engine = engine_on(tmp_.path());
    std::expected<IndexRebuildResult, StoreError> result;
    auto seen = run_rebuild(engine, with_stats, &result);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, (IndexRebuildResult{n, with_stats}));
    // Each phase is reported as it starts; the long ones (copying the rows,
    // counting the moves) may report how far they are while they run, rows
    // going only forward and never past the total.
    std::vector<IndexBuildProgress> expected = {{0, 0, P::Counting}, {0, n, P::Ingesting}, {n, n, P::CreatingIndex}};
    if (with_stats) expected.push_back({0, n, P::BuildingStats});
    expected.push_back({n, n, P::Complete});
    std::vector<IndexBuildProgress> starts;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (i == 0 || seen[i].phase != seen[i - 1].phase) {
        starts.push_back(seen[i]);
        continue;
      }
      EXPECT_GE(seen[i].rows_done, seen[i - 1].rows_done);
      EXPECT_LE(seen[i].rows_done, n);
      EXPECT_EQ(seen[i].rows_total, n);
    }
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"), static_cast<std::int64_t>(n));
    engine.index_attached = true;
    EXPECT_EQ(has_position_stats_table(engine), with_stats);
    auto summary = load_summary(tmp_.path());
    ASSERT_TRUE(summary && *summary);
    EXPECT_EQ((*summary)->game_count, games_.size());
  }
}

// Rewrites a positions file with its rows in hash order, as stores written
// before held them.
void reorder_by_hash(const fs::path& file) {
  auto engine = engine_on(file.parent_path());
  const fs::path tmp = file.string() + ".reordered";
  ASSERT_TRUE(engine.execute("COPY (SELECT * FROM read_parquet(" + file_literal(file) +
                             ") ORDER BY position_hash) TO " + file_literal(tmp) + " (FORMAT PARQUET)"));
  fs::rename(tmp, file);
}

// Rows where the index and the `positions` view differ, counted both ways.
std::int64_t rows_differing(DuckDbEngine& engine) {
  const std::string columns = "SELECT game_id, move_number, position_hash, next_move, game_result FROM ";
  auto differing = engine.query_count("SELECT COUNT(*) FROM ((" + columns + "positions EXCEPT ALL " + columns +
                                      "idx.positions_indexed) UNION ALL (" + columns +
                                      "idx.positions_indexed EXCEPT ALL " + columns + "positions))");
  EXPECT_TRUE(differing) << differing.error().display();
  return differing ? *differing : -1;
}

// The places in the table where the hash goes down.
std::int64_t hash_descents(DuckDbEngine& engine) {
  auto descents = engine.query_count(
      "SELECT COUNT(*) FILTER (WHERE descends) FROM (SELECT position_hash < lag(position_hash) OVER () AS descends "
      "FROM idx.positions_indexed)");
  EXPECT_TRUE(descents) << descents.error().display();
  return descents ? *descents : -1;
}

TEST(IndexRebuild, TableHoldsTheViewsRowsWithEachFileInHashOrder) {
  // Lookups by hash rely on it: each file's rows go in together and in hash
  // order, so every row group covers a narrow range of hashes. Positions
  // files are in game order; stores written before hold them in hash order
  // and must index alike. A deleted game stays out, a game added since (a
  // delta file) comes in, and so do the files of a later import.
  for (const bool earlier_layout : {false, true}) {
    SCOPED_TRACE(earlier_layout ? "positions files in hash order" : "positions files in game order");
    TempDir tmp;
    constexpr std::uint32_t kFiles = 3;
    for (std::uint32_t file = 0; file < kFiles; ++file) {
      testing::write_main_pair(tmp.path(), file, line_games(300, 1 + file * 300));
      if (earlier_layout) reorder_by_hash(tmp.path() / "positions" / main_positions_file_name(file));
    }
    auto delta = DeltaWriter::create(tmp.path(), 0);
    ASSERT_TRUE(delta);
    GameRow added = testing::game_with(5000, "X", "Y", "d4 d5 c4 dxc4 e4", "0-1");
    ASSERT_TRUE(delta->write_game(added, testing::rows_of(added)));
    ASSERT_TRUE(append_deletion_at(tmp.path(), 17, 0));

    auto engine = engine_on(tmp.path());
    std::expected<IndexRebuildResult, StoreError> result;
    run_rebuild(engine, true, &result);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(rows_differing(engine), 0);
    EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed WHERE game_id = 17"), 0);
    EXPECT_LE(hash_descents(engine), kFiles);  // kFiles main files and one delta file
    for (const char* hash_of : {"MIN(position_hash)", "MAX(position_hash)", "MEDIAN(position_hash)"}) {
      const std::string hash = "(SELECT " + std::string(hash_of) + " FROM positions)";
      EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed WHERE position_hash = " + hash),
                *engine.query_count("SELECT COUNT(*) FROM positions WHERE position_hash = " + hash))
          << hash_of;
    }

    // A later import's file added to the index keeps the layout.
    testing::write_main_pair(tmp.path(), kFiles, line_games(200, 2000));
    ASSERT_TRUE(engine.refresh_views());
    engine.index_attached = true;
    const fs::path imported = tmp.path() / "positions" / main_positions_file_name(kFiles);
    auto added_rows = add_to_index(engine, std::span<const fs::path>(&imported, 1), nullptr);
    ASSERT_TRUE(added_rows) << added_rows.error().display();
    EXPECT_EQ(rows_differing(engine), 0);
    EXPECT_LE(hash_descents(engine), kFiles + 1);
  }
}

// Writes positions file `number` of `rows` made-up rows: games of 40 plies
// from `first_game` on, a third of the rows on one hash (a position every
// game passes through, spanning row groups), moves of up to 9 bytes.
void write_made_up_positions(const fs::path& store, std::uint32_t number, std::uint64_t rows, std::uint64_t first_game) {
  fs::create_directories(store / "positions");
  Inspector inspector;
  const std::string g = "(" + std::to_string(first_game) + " + i // 40)";
  ASSERT_TRUE(inspector.connection().execute(
      "COPY (SELECT " + g + "::UBIGINT AS game_id, (i % 40)::USMALLINT AS move_number, (CASE WHEN i % 3 = 0 THEN 42 "
      "ELSE hash(i % 50000) END)::UBIGINT AS position_hash, hash(i)::UBIGINT AS pawn_structure_hash, "
      "['e4', '', 'Nbxd7+', 'exd8=Q+', 'Qh4xe1+#?'][1 + i % 5] AS next_move, ['1-0', '0-1', '1/2-1/2', '*'][1 + " + g +
      " % 4] AS game_result FROM range(" + std::to_string(rows) + ") t(i)) TO " +
      file_literal(store / "positions" / main_positions_file_name(number)) + " (FORMAT PARQUET)"));
}

// Of the table's row groups (from DuckDB's storage information): the places
// where the order by hash, game and ply goes down inside a group, and the
// largest number of groups whose hash range holds a hash without holding a
// row of it, over every hash. Lookups read every group whose range holds
// the hash.
struct RowGroupLayout {
  std::int64_t descents = -1;
  std::int64_t needless_groups = -1;
};
RowGroupLayout row_group_layout(DuckDbEngine& engine) {
  const std::string groups =
      "WITH segments AS (SELECT row_group_id AS g, start, count FROM pragma_storage_info('idx.positions_indexed') "
      "WHERE column_name = 'position_hash' AND segment_type <> 'VALIDITY'), groups AS (SELECT g, MIN(start) AS "
      "first, SUM(count) AS n FROM segments GROUP BY g), grouped AS (SELECT g, rowid AS r, position_hash AS h, "
      "game_id, move_number FROM idx.positions_indexed JOIN groups ON rowid >= first AND rowid < first + n), ranges "
      "AS (SELECT g, MIN(h) AS low, MAX(h) AS high FROM grouped GROUP BY g) ";
  RowGroupLayout layout;
  auto descents = engine.query_count(
      groups + "SELECT COUNT(*) FILTER (WHERE descends) FROM (SELECT (h, game_id, move_number) < lag((h, game_id, "
               "move_number)) OVER (PARTITION BY g ORDER BY r) AS descends FROM grouped)");
  EXPECT_TRUE(descents) << descents.error().display();
  auto needless = engine.query_count(
      groups + ", hashes AS (SELECT DISTINCT h FROM grouped), holding AS (SELECT h, COUNT(DISTINCT g) AS n FROM "
               "grouped GROUP BY h) SELECT COALESCE(MAX(covering - holding.n), 0) FROM (SELECT h, COUNT(*) AS covering "
               "FROM hashes JOIN ranges ON h BETWEEN low AND high GROUP BY h) JOIN holding USING (h)");
  EXPECT_TRUE(needless) << needless.error().display();
  // Every row is in one group.
  auto grouped = engine.query_count(groups + "SELECT COUNT(*) FROM grouped");
  EXPECT_EQ(grouped, engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"));
  if (descents) layout.descents = *descents;
  if (needless) layout.needless_groups = *needless;
  return layout;
}

// The settings the appends change for their statements, as they are now.
std::vector<std::string> append_settings(DuckDbEngine& engine) {
  auto settings = engine.query_rows(
      "SELECT current_setting('preserve_insertion_order')::VARCHAR, "
      "current_setting('disabled_compression_methods')::VARCHAR");
  EXPECT_TRUE(settings && settings->size() == 1);
  if (!settings || settings->size() != 1) return {};
  return {(*settings)[0][0].text, (*settings)[0][1].text};
}

TEST(IndexRebuild, EachRowGroupOfALargeFileHoldsOneRangeOfHashes) {
  // DuckDB writes the rows of a file on several threads, whole row groups
  // (122,880 rows) each: files shorter than a group, of exactly one and of
  // a few with a short last one, rebuilt and then added to an index, must
  // hold the same rows as the files, their row groups laid out as well for
  // lookups as when one thread wrote them all in order.
  struct Case {
    const char* name;
    std::vector<std::uint64_t> rows;  // of each file
  };
  const Case cases[] = {
      {"shorter than a row group", {1'000, 7'001}},
      {"one row group exactly", {122'880}},
      {"several row groups", {245'761}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto files = static_cast<std::uint32_t>(c.rows.size());
    std::uint64_t first_game = 1;
    for (std::uint32_t file = 0; file < files; ++file) {
      write_made_up_positions(tmp.path(), file, c.rows[file], first_game);
      first_game += c.rows[file] / 40 + 1;
    }
    auto engine = engine_on(tmp.path());
    std::expected<IndexRebuildResult, StoreError> result;
    run_rebuild(engine, true, &result);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(rows_differing(engine), 0);
    // As one thread wrote them: a group may hold the end of one file and
    // the start or end of another (one descent each); a lookup reads a
    // needless group at most for each other file, and for each such mixed
    // group.
    RowGroupLayout layout = row_group_layout(engine);
    EXPECT_LE(layout.descents, files - 1);
    EXPECT_GE(layout.descents, 0);
    EXPECT_LE(layout.needless_groups, 2 * (files - 1));
    EXPECT_GE(layout.needless_groups, 0);

    // The same files again, as an import adds them: in one transaction.
    for (std::uint32_t file = 0; file < files; ++file) {
      write_made_up_positions(tmp.path(), files + file, c.rows[file], first_game);
      first_game += c.rows[file] / 40 + 1;
    }
    ASSERT_TRUE(engine.refresh_views());
    engine.index_attached = true;
    std::vector<fs::path> added;
    for (std::uint32_t file = 0; file < files; ++file) {
      added.push_back(tmp.path() / "positions" / main_positions_file_name(files + file));
    }
    auto added_rows = add_to_index(engine, added, nullptr);
    ASSERT_TRUE(added_rows) << added_rows.error().display();
    EXPECT_EQ(rows_differing(engine), 0);
    // Inside a transaction DuckDB may also put a file's short last part
    // beside another's.
    layout = row_group_layout(engine);
    EXPECT_LE(layout.descents, 2 * files);
    EXPECT_LE(layout.needless_groups, 2 * (2 * files - 1) + 1);
    // Settings changed for the appends are as they were.
    EXPECT_EQ(append_settings(engine), (std::vector<std::string>{"true", ""}));
  }
}

TEST(IndexRebuild, AnAddThatFailsInsideItsTransactionPutsTheSettingsBack) {
  // DuckDB refuses every statement of a transaction after a failed one, so
  // the settings the append changed go back only after the rollback; left
  // changed, later ordered writes would lose their order.
  TempDir tmp;
  write_made_up_positions(tmp.path(), 0, 1'000, 1);
  auto engine = engine_on(tmp.path());
  const std::vector<std::string> before = append_settings(engine);
  std::expected<IndexRebuildResult, StoreError> result;
  run_rebuild(engine, false, &result);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(append_settings(engine), before);
  // A table that refuses the new games makes the append itself fail.
  ASSERT_TRUE(engine.execute("DROP TABLE idx.positions_indexed"));
  ASSERT_TRUE(engine.execute(
      "CREATE TABLE idx.positions_indexed (game_id UBIGINT CHECK (game_id < 1000), move_number USMALLINT, "
      "position_hash UBIGINT, next_move VARCHAR, game_result VARCHAR)"));
  write_made_up_positions(tmp.path(), 1, 1'000, 5'000);
  ASSERT_TRUE(engine.refresh_views());
  engine.index_attached = true;
  const fs::path added = tmp.path() / "positions" / main_positions_file_name(1);
  auto added_rows = add_to_index(engine, std::span<const fs::path>(&added, 1), nullptr);
  ASSERT_FALSE(added_rows);
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"), 0);
  EXPECT_EQ(append_settings(engine), before);
  EXPECT_EQ(before, (std::vector<std::string>{"true", ""}));
}

TEST(IndexRebuild, AFileThatCannotBeReadLeavesNoPartIndexBehind) {
  // The first file goes in before the second turns out damaged inside (its
  // footer, which the row count reads, is whole).
  TempDir tmp;
  testing::write_main_pair(tmp.path(), 0, line_games(200, 1));
  testing::write_main_pair(tmp.path(), 1, line_games(200, 201));
  const fs::path damaged = tmp.path() / "positions" / main_positions_file_name(1);
  std::string bytes = testing::read_text_file(damaged);
  for (std::size_t k = 8; k < bytes.size() / 2; ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
  testing::write_text_file(damaged, bytes);

  auto engine = engine_on(tmp.path());
  std::expected<IndexRebuildResult, StoreError> result;
  run_rebuild(engine, true, &result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreError::Kind::DuckDb);
  EXPECT_FALSE(fs::exists(index_path(tmp.path())));
  EXPECT_EQ(check_staleness(engine), IndexStatus::Missing);
}

TEST(IndexRebuild, EmptyStoreGivesAnEmptyTable) {
  TempDir tmp;
  auto engine = engine_on(tmp.path());
  EXPECT_EQ(check_staleness(engine), IndexStatus::Missing);
  std::expected<IndexRebuildResult, StoreError> result;
  auto seen = run_rebuild(engine, false, &result);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->rows_indexed, 0u);
  for (const auto& p : seen) {
    EXPECT_EQ(p.rows_done, 0u);
    EXPECT_EQ(p.rows_total, 0u);
  }
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"), 0);
}

TEST_F(IndexStore, CancelAtEachPoint) {
  struct Case {
    RebuildCancelPoint point;
    bool cancelled;         // the rebuild gives Cancelled
    bool old_index_kept;    // the earlier index is still attached and whole
    bool index_file;        // an index file exists afterwards
    bool stats_table;       // idx.position_stats exists afterwards
    bool summary_written;
  };
  using R = RebuildCancelPoint;
  const Case cases[] = {
      {R::AfterCounting, true, true, true, false, false},
      {R::AfterIngesting, true, false, false, false, false},
      {R::AfterCreatingIndex, true, false, false, false, false},
      {R::BeforeBuildingStats, false, false, true, false, false},
      {R::AfterBuildingStats, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    auto engine = engine_on(tmp_.path());
    std::expected<IndexRebuildResult, StoreError> first;
    run_rebuild(engine, false, &first);  // an earlier index without statistics
    ASSERT_TRUE(first);
    engine.index_attached = true;
    fs::remove(tmp_.path() / "summary.json");

    std::expected<IndexRebuildResult, StoreError> result;
    auto seen = run_rebuild(engine, true, &result, [&](RebuildCancelPoint p) { return p == c.point; });
    if (c.cancelled) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, StoreError::Kind::Cancelled);
      EXPECT_NE(seen.back().phase, IndexBuildPhase::Complete);
    } else {
      ASSERT_TRUE(result) << result.error().display();
      EXPECT_FALSE(result->stats_available);
      EXPECT_EQ(seen.back().phase, IndexBuildPhase::Complete);
    }
    auto count = engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed");
    if (c.old_index_kept || !c.cancelled) {
      ASSERT_TRUE(count);
      EXPECT_EQ(*count, static_cast<std::int64_t>(rows_.size()));
    } else {
      EXPECT_FALSE(count);  // detached
    }
    EXPECT_EQ(fs::exists(index_path(tmp_.path())), c.index_file);
    EXPECT_EQ(has_position_stats_table(engine), c.stats_table);
    EXPECT_EQ(fs::exists(tmp_.path() / "summary.json"), c.summary_written);
  }
}

TEST_F(IndexStore, CancelFlagSetDuringTheCopyStopsAfterIt) {
  auto engine = engine_on(tmp_.path());
  std::atomic<bool> cancel{false};
  std::vector<IndexBuildPhase> phases;
  auto result = rebuild_cancellable(engine, true, cancel, [&](IndexBuildProgress p) {
    phases.push_back(p.phase);
    if (p.phase == IndexBuildPhase::Ingesting) cancel = true;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreError::Kind::Cancelled);
  EXPECT_EQ(phases, (std::vector<IndexBuildPhase>{IndexBuildPhase::Counting, IndexBuildPhase::Ingesting}));
  EXPECT_FALSE(fs::exists(index_path(tmp_.path())));
}

// The statistics table holds the positions from which at least `min_moves`
// moves were played, each with all its moves, and under an empty move the
// games that reach it (a game that passes twice counts once) and their
// results, as grouping the `positions` view gives them.
void expect_statistics_of_frequent_positions(DuckDbEngine& engine, std::uint32_t min_moves) {
  auto stats = engine.query_rows(
      "SELECT position_hash, san, count, white_wins, draws, black_wins FROM idx.position_stats WHERE san != '' "
      "ORDER BY 1, 2");
  const std::string grouping =
      "SELECT position_hash, next_move, COUNT(*)::UINTEGER, SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 "
      "END)::UINTEGER, SUM(CASE WHEN game_result = '1/2-1/2' THEN 1 ELSE 0 END)::UINTEGER, SUM(CASE WHEN "
      "game_result = '0-1' THEN 1 ELSE 0 END)::UINTEGER FROM positions WHERE next_move != '' ";
  auto frequent = engine.query_rows(
      grouping +
      "AND position_hash IN (SELECT position_hash FROM positions WHERE next_move != '' GROUP BY 1 HAVING COUNT(*) "
      ">= " + std::to_string(min_moves) + ") GROUP BY 1, 2 ORDER BY 1, 2");
  ASSERT_TRUE(stats && frequent);
  EXPECT_FALSE(stats->empty());
  EXPECT_EQ(*stats, *frequent);

  auto reached = engine.query_rows(
      "SELECT position_hash, count, white_wins, draws, black_wins FROM idx.position_stats WHERE san = '' ORDER BY 1");
  auto games = engine.query_rows(
      "SELECT position_hash, COUNT(*)::UINTEGER, SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 END)::UINTEGER, "
      "SUM(CASE WHEN game_result = '1/2-1/2' THEN 1 ELSE 0 END)::UINTEGER, SUM(CASE WHEN game_result = '0-1' THEN 1 "
      "ELSE 0 END)::UINTEGER FROM (SELECT DISTINCT position_hash, game_id, game_result FROM positions WHERE "
      "position_hash IN (SELECT DISTINCT position_hash FROM idx.position_stats)) GROUP BY 1 ORDER BY 1");
  ASSERT_TRUE(reached && games);
  EXPECT_FALSE(reached->empty());
  EXPECT_EQ(*reached, *games);
}

TEST_F(IndexStore, StatisticsTableEqualsTheGroupingQueryOfTheFrequentPositions) {
  // The 24 games have positions on both sides of a threshold of 5 (the
  // default is met by no small fixture).
  auto engine = engine_on(tmp_.path());
  engine.stats_min_moves = 5;
  std::expected<IndexRebuildResult, StoreError> result;
  run_rebuild(engine, true, &result);
  ASSERT_TRUE(result && result->stats_available);
  expect_statistics_of_frequent_positions(engine, 5);
  // The rarer positions are left out.
  EXPECT_GT(*engine.query_count("SELECT COUNT(*) FROM (SELECT DISTINCT position_hash, next_move FROM positions WHERE "
                                "next_move != '')"),
            *engine.query_count("SELECT COUNT(*) FROM idx.position_stats WHERE san != ''"));
}

TEST(IndexRebuild, StatisticsFindPositionsWhoseMovesAreSpreadOverFiles) {
  // The ingest picks the hashes that may be frequent file by file, by each
  // file's share of all rows; the made-up files repeat their hashes once in
  // each file, so at a threshold of one move per file every such position
  // is frequent only over all files, and a file of twice the rows holds it
  // below its share.
  struct Case {
    const char* name;
    std::vector<std::uint64_t> rows;  // of each file
    std::uint32_t min_moves;
    std::int64_t fewest_positions;  // in the table, at least
  };
  const Case cases[] = {
      {"equal files, one move in each", {1'000, 1'000, 1'000, 1'000}, 4, 100},
      {"one file larger", {1'000, 1'000, 1'000, 2'000}, 4, 100},
      {"one move short", {1'000, 1'000, 1'000}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (std::uint32_t file = 0; file < c.rows.size(); ++file) {
      write_made_up_positions(tmp.path(), file, c.rows[file], 1 + file * 1'000);
    }
    auto engine = engine_on(tmp.path());
    engine.stats_min_moves = c.min_moves;
    std::expected<IndexRebuildResult, StoreError> result;
    run_rebuild(engine, true, &result);
    ASSERT_TRUE(result && result->stats_available);
    expect_statistics_of_frequent_positions(engine, c.min_moves);
    EXPECT_GE(*engine.query_count("SELECT COUNT(DISTINCT position_hash) FROM idx.position_stats"), c.fewest_positions);
  }
}

// A statistics build that fails half-way must not leave an empty table
// behind: every position would then show no moves at all.
TEST_F(IndexStore, FailedStatisticsBuildLeavesNoTable) {
  auto engine = engine_on(tmp_.path());
  std::expected<IndexRebuildResult, StoreError> first;
  run_rebuild(engine, false, &first);
  ASSERT_TRUE(first);
  engine.index_attached = true;
  auto limit = [&] {
    auto rows = engine.query_rows("SELECT current_setting('memory_limit')");
    return rows && !rows->empty() ? rows->front()[0].text : std::string();
  };
  const std::string before = limit();
  // A positions table without its move column makes the grouping fail.
  ASSERT_TRUE(engine.execute("ALTER TABLE idx.positions_indexed RENAME COLUMN next_move TO other"));
  auto built = build_position_stats(engine);
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().text.starts_with("Failed to populate position_stats: ")) << built.error().text;
  EXPECT_FALSE(has_position_stats_table(engine));
  // The engine's memory limit, lowered for the grouping, is back.
  EXPECT_EQ(limit(), before);

  // A rebuild starts from a new file, where the statistics build again.
  std::expected<IndexRebuildResult, StoreError> again;
  run_rebuild(engine, true, &again);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->stats_available);
  EXPECT_TRUE(has_position_stats_table(engine));
}

TEST_F(IndexStore, RebuildAfterAFailedOneStartsClean) {
  auto engine = engine_on(tmp_.path());
  // A failed rebuild leaves its partial file attached and the flag cleared.
  ASSERT_TRUE(engine.attach(index_path(tmp_.path()), kIndexAlias));
  ASSERT_TRUE(engine.execute("CREATE TABLE idx.positions_indexed (x INTEGER)"));
  engine.index_attached = false;
  std::expected<IndexRebuildResult, StoreError> result;
  run_rebuild(engine, false, &result);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"), static_cast<std::int64_t>(rows_.size()));
}

// ---- attach ----

TEST_F(IndexStore, UnreadableIndexIsDiscardedAndOpenReportsCorrupted) {
  testing::write_text_file(index_path(tmp_.path()), "this is not a DuckDB file at all, just text bytes");
  testing::write_text_file(index_wal_path(tmp_.path()), "log");
  set_time(tmp_.path() / "positions" / "positions_000000.parquet", 10);
  set_time(tmp_.path() / "games" / "games_000000.parquet", 10);
  auto db = ScalableDatabase::open(tmp_.path());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(db->index_status(), IndexStatus::Corrupted);
  EXPECT_FALSE(db->index_attached());
  EXPECT_FALSE(fs::exists(index_path(tmp_.path())));
  EXPECT_FALSE(fs::exists(index_wal_path(tmp_.path())));
}

TEST_F(IndexStore, SoundIndexIsAttachedOnOpen) {
  {
    auto db = ScalableDatabase::open(tmp_.path());
    ASSERT_TRUE(db);
    EXPECT_EQ(db->index_status(), IndexStatus::Missing);
    ASSERT_TRUE(db->rebuild_position_index(true, nullptr, nullptr));
    EXPECT_TRUE(db->index_attached());
    db->metadata().stats_summary_enabled = true;
    ASSERT_TRUE(std::move(*db).close());
  }
  auto db = ScalableDatabase::open(tmp_.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->index_status(), IndexStatus::Ready);
  EXPECT_TRUE(db->index_attached());
  EXPECT_FALSE(db->stats_table_missing());
}

TEST_F(IndexStore, StatsSwitchedOnWithoutTheTableIsReported) {
  {
    auto db = ScalableDatabase::open(tmp_.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->rebuild_position_index(false, nullptr, nullptr));
    db->metadata().stats_summary_enabled = true;
    ASSERT_TRUE(std::move(*db).close());
  }
  auto db = ScalableDatabase::open(tmp_.path());
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->index_attached());
  EXPECT_TRUE(db->stats_table_missing());
}

// A file lock held by another process: the index is sound, only busy. It is
// neither deleted nor attached, and the open says why.
TEST_F(IndexStore, IndexLockedByAnotherProcessIsNeverDeleted) {
  {
    auto engine = engine_on(tmp_.path());
    std::expected<IndexRebuildResult, StoreError> result;
    run_rebuild(engine, false, &result);
    ASSERT_TRUE(result);
    ASSERT_TRUE(engine.detach(kIndexAlias));
  }
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(index_path(tmp_.path()).c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char byte = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  auto engine = engine_on(tmp_.path());
  EXPECT_EQ(attach_position_index_checked(engine), AttachOutcome::Locked);
  EXPECT_TRUE(fs::exists(index_path(tmp_.path())));
  auto db = ScalableDatabase::open(tmp_.path());
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().display().find("in use by another process"), std::string::npos) << db.error().display();
  EXPECT_TRUE(fs::exists(index_path(tmp_.path())));

  (void)!write(release[1], "x", 1);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(attach_position_index_checked(engine), AttachOutcome::Attached);
}

// ---- failure kinds ----

TEST(EngineFailure, FatalAndInternalErrorsInvalidateTheEngine) {
  struct Case {
    duckdb::DuckError error;
    bool fatal;
  };
  const Case cases[] = {
      {{"FATAL Error: Failed: database has been invalidated", DUCKDB_ERROR_FATAL}, true},
      {{"INTERNAL Error: Attempted to access index 3 within vector of size 2", DUCKDB_ERROR_INTERNAL}, true},
      {{"FATAL Error: no type given", DUCKDB_ERROR_INVALID}, true},
      {{"Invalid Input Error: database has been invalidated because of a previous fatal error", DUCKDB_ERROR_INVALID},
       true},
      {{"Constraint Error: Duplicate key", DUCKDB_ERROR_CONSTRAINT}, false},
      {{"Catalog Error: Table with name positions_indexed does not exist!", DUCKDB_ERROR_CATALOG}, false},
      {{"IO Error: Could not set lock on file", DUCKDB_ERROR_IO}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_fatal_duck_error(c.error), c.fatal) << c.error.message;
    EXPECT_EQ(invalidates_engine(StoreError::duckdb("Count query failed: " + c.error.message)), c.fatal)
        << c.error.message;
  }
  EXPECT_TRUE(invalidates_engine(StoreError::index_corrupted("DuckDB panicked during insert for game_id=1")));
  EXPECT_FALSE(invalidates_engine(StoreError::cancelled()));
  EXPECT_TRUE(is_lock_conflict_message(
      "IO Error: Could not set lock on file \"/x/position_index.duckdb\": Conflicting lock is held in /bin/x (PID 7)"));
  EXPECT_FALSE(is_lock_conflict_message("IO Error: No such file"));
}

}  // namespace
}  // namespace morvex::database
