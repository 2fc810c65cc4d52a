// The store's SQL engine: views over main, delta and deletions files.
#include "database/scalable/duckdb_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database/duckdb/sql_text.h"
#include "database/scalable/file_writers.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::Inspector;
using testing::TempDir;

// The helper returns a value, so it uses EXPECT_ where a test would use ASSERT_, which needs a
// void function. 256 is the memory budget in MB.
DuckDbEngine make_engine(const fs::path& dir) {
  auto engine = DuckDbEngine::create(dir, 256);
  EXPECT_TRUE(engine) << (engine ? "" : engine.error().display());
  return std::move(*engine);
}

// Reads the first column as unsigned. A set drops duplicates, so a game listed twice would look
// the same here; where that matters the tests count rows as well.
std::set<std::uint64_t> ids_of(DuckDbEngine& engine, const std::string& sql) {
  auto rows = engine.query_rows(sql);
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
  std::set<std::uint64_t> ids;
  if (rows) {
    for (auto& row : *rows) ids.insert(row[0].u);
  }
  return ids;
}

// Main batch of games 1..3 (positions for each), delta games 4 and 5, game 2 and 4 deleted.
void write_fixture(const fs::path& dir, bool with_deletions = true) {
  // Main and delta files have separate writers and folders. Both start at number 0 here, which
  // does not clash because the names differ.
  auto main = MainFileWriter::create(dir, 0);
  ASSERT_TRUE(main);
  const std::vector<GameRow> games = {testing::sample_game(1), testing::sample_game(2), testing::sample_game(3)};
  ASSERT_TRUE(main->write_games_batch(games));
  std::vector<PositionRow> positions;
  // sample_positions(id, 2) gives three rows, one more than its second argument, so the main
  // positions file holds nine rows.
  for (std::uint64_t id = 1; id <= 3; ++id) {
    auto rows = testing::sample_positions(id, 2);
    positions.insert(positions.end(), rows.begin(), rows.end());
  }
  ASSERT_TRUE(main->write_positions_batch(positions));
  // Both games go through one writer and end up in delta pair 0, so a delta file with more than
  // one game is covered too.
  auto delta = DeltaWriter::create(dir, 0);
  ASSERT_TRUE(delta);
  ASSERT_TRUE(delta->write_game(testing::sample_game(4), testing::sample_positions(4, 2)));
  ASSERT_TRUE(delta->write_game(testing::sample_game(5), testing::sample_positions(5, 2)));
  // Without tombstones there is no deletions file at all, which is a different case for the views
  // than a file that lacks an id.
  if (!with_deletions) return;
  // One tombstone for a main game and one for a delta game, so a filter applied to just one of the
  // two sources would be noticed.
  ASSERT_TRUE(append_deletion_at(dir, 2, 100));
  ASSERT_TRUE(append_deletion_at(dir, 4, 101));
}

// A view cannot read a pattern that matches no file, so without sources the views are built from
// typed NULL columns and a false condition. Queries on a new store then give no rows where they
// would otherwise fail.
TEST(EngineViews, EmptyStoreGetsTypedEmptyViews) {
  TempDir dir;  // no games, positions or delta folders at all
  auto engine = make_engine(dir.path());
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM games"), 0);
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM positions"), 0);
  auto by_name = engine.query_rows(
      "SELECT game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, moves, "
      "comments, nags, variations, opening_tags FROM games");
  ASSERT_TRUE(by_name) << by_name.error().display();
  EXPECT_TRUE(by_name->empty());
  // Types matter even without rows, since clients read columns by type. DESCRIBE lists them in
  // view order: 0 is game_id, 3 is white_elo and 15 is opening_tags.
  auto types = engine.query_rows("SELECT column_name, column_type FROM (DESCRIBE games)");
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 16u);
  EXPECT_EQ((*types)[0][1].text, "UBIGINT");
  EXPECT_EQ((*types)[3][1].text, "USMALLINT");
  EXPECT_EQ((*types)[15][0].text, "opening_tags");
  auto position_types = engine.query_rows("SELECT column_name, column_type FROM (DESCRIBE positions)");
  ASSERT_TRUE(position_types);
  ASSERT_EQ(position_types->size(), 6u);
  // Index 1 is move_number and index 5 is game_result, the last of the six columns.
  EXPECT_EQ((*position_types)[1][1].text, "USMALLINT");
  EXPECT_EQ((*position_types)[5][0].text, "game_result");
}

TEST(EngineViews, EmptyViewTextIsExact) {
  // The function only builds text from the folder name and the source flags, so /s need not exist.
  // An empty set of flags means no main, delta or deletions files.
  const std::string games = games_view_sql("/s", {});
  EXPECT_EQ(games,
            "CREATE OR REPLACE VIEW games AS\n"
            "                     SELECT\n"
            "                         NULL::UBIGINT AS game_id,\n"
            "                         NULL::VARCHAR AS white,\n"
            "                         NULL::VARCHAR AS black,\n"
            "                         NULL::USMALLINT AS white_elo,\n"
            "                         NULL::USMALLINT AS black_elo,\n"
            "                         NULL::VARCHAR AS date,\n"
            "                         NULL::VARCHAR AS event,\n"
            "                         NULL::VARCHAR AS site,\n"
            "                         NULL::VARCHAR AS round,\n"
            "                         NULL::VARCHAR AS eco,\n"
            "                         NULL::VARCHAR AS result,\n"
            "                         NULL::VARCHAR AS moves,\n"
            "                         NULL::VARCHAR AS comments,\n"
            "                         NULL::VARCHAR AS nags,\n"
            "                         NULL::VARCHAR AS variations,\n"
            "                         NULL::VARCHAR AS opening_tags\n"
            "                     WHERE false");
  // The deletions flag alone changes nothing: with no rows to hide, the filter is left out and the
  // deletions file is not read.
  EXPECT_EQ(positions_view_sql("/s", {.deletions = true}),
            "CREATE OR REPLACE VIEW positions AS\n"
            "                     SELECT\n"
            "                         NULL::UBIGINT AS game_id,\n"
            "                         NULL::USMALLINT AS move_number,\n"
            "                         NULL::UBIGINT AS position_hash,\n"
            "                         NULL::UBIGINT AS pawn_structure_hash,\n"
            "                         NULL::VARCHAR AS next_move,\n"
            "                         NULL::VARCHAR AS game_result\n"
            "                     WHERE false");
}

TEST(EngineViews, ViewTextsWithSources) {
  // The two positions sources are joined by place with a plain UNION ALL, so main and delta
  // positions files need the same columns in the same order.
  EXPECT_EQ(positions_view_sql("/s", {.main = true, .delta = true}),
            "CREATE OR REPLACE VIEW positions AS SELECT * FROM read_parquet('/s/positions/*.parquet') UNION ALL "
            "SELECT * FROM read_parquet('/s/delta/positions_delta_*.parquet')");
  // With a deletions file the sources go into a subquery, and the filter is applied once to its
  // result instead of once per source.
  EXPECT_EQ(positions_view_sql("/s", {.delta = true, .deletions = true}),
            "CREATE OR REPLACE VIEW positions AS\n"
            "                 SELECT * FROM (SELECT * FROM read_parquet('/s/delta/positions_delta_*.parquet')) "
            "AS all_positions\n"
            "                 WHERE game_id NOT IN (SELECT game_id FROM read_parquet('/s/deletions.parquet'))");
  // Games files may differ in their columns, so they are read with union_by_name. The typed part
  // without rows that follows, also joined by name, supplies columns that none of the files has
  // and fixes their types.
  const std::string games = games_view_sql("/s", {.main = true, .delta = false, .deletions = false});
  EXPECT_TRUE(games.starts_with("CREATE OR REPLACE VIEW games AS SELECT * FROM (SELECT * FROM (SELECT * FROM "
                                "read_parquet(['/s/games/*.parquet'], union_by_name=true)) AS parquet_data "
                                "UNION ALL BY NAME SELECT NULL::UBIGINT AS game_id, "))
      << games;
  EXPECT_TRUE(games.ends_with("NULL::VARCHAR AS opening_tags WHERE false) AS unified")) << games;
  // Main and delta games are one list in a single read_parquet call, so columns are matched by
  // name across both kinds of file.
  const std::string both = games_view_sql("/s", {.main = true, .delta = true, .deletions = true});
  EXPECT_NE(both.find("read_parquet(['/s/games/*.parquet', '/s/delta/games_delta_*.parquet'], union_by_name=true)"),
            std::string::npos);
  // The deletions filter wraps the complete games query, including the typed part, in the same way
  // as for positions.
  EXPECT_TRUE(both.starts_with("CREATE OR REPLACE VIEW games AS\n                 SELECT * FROM (SELECT * FROM ("));
  EXPECT_TRUE(both.ends_with(") AS all_games\n                 WHERE game_id NOT IN (SELECT game_id FROM "
                             "read_parquet('/s/deletions.parquet'))"));
}

TEST(EngineViews, DeletedIdsAreHiddenInBothViews) {
  TempDir dir;
  write_fixture(dir.path());
  auto engine = make_engine(dir.path());
  EXPECT_EQ(ids_of(engine, "SELECT game_id FROM games"), (std::set<std::uint64_t>{1, 3, 5}));
  EXPECT_EQ(ids_of(engine, "SELECT DISTINCT game_id FROM positions"), (std::set<std::uint64_t>{1, 3, 5}));
  // Games 1, 3 and 5 are left with three position rows each. The set of ids above would not notice
  // rows that were lost or doubled within a game.
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM positions"), 9);
  EXPECT_EQ(*engine.query_count("SELECT COALESCE(MAX(game_id), 0) FROM games"), 5);
}

// Whether a view filters deletions is decided when it is created, from the files present then.
// Writing the first tombstone is therefore not enough: views made without the file do not mention
// it until they are made again.
TEST(EngineViews, ADeletionsFileMadeAfterTheViewsTakesEffectAtTheNextRefresh) {
  TempDir dir;
  write_fixture(dir.path(), false);
  auto engine = make_engine(dir.path());
  ASSERT_TRUE(append_deletion_at(dir.path(), 5, 102));
  // Game 5 is still visible although its tombstone is on disk.
  EXPECT_EQ(ids_of(engine, "SELECT game_id FROM games"), (std::set<std::uint64_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(engine.refresh_views());
  EXPECT_EQ(ids_of(engine, "SELECT game_id FROM games"), (std::set<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ids_of(engine, "SELECT DISTINCT game_id FROM positions"), (std::set<std::uint64_t>{1, 2, 3, 4}));
}

// New ids must lie above deleted ones too. If a new game got the id of a deleted one, the old
// tombstone would hide it from both views.
TEST(EngineQueries, HighestUsedIdCountsDeletedGames) {
  TempDir dir;
  {
    // The inner scope closes this engine before the fixture writes its files. The engine below
    // then builds its views with those files present.
    auto empty = make_engine(dir.path());
    EXPECT_EQ(*empty.query_highest_used_game_id(), 0u);
  }
  write_fixture(dir.path());
  // With 5 deleted as well as 4, the highest visible id drops to 3 while the highest used one
  // stays 5. The fixture alone would not show the difference, because there game 5 is visible.
  ASSERT_TRUE(append_deletion_at(dir.path(), 5, 1));
  auto engine = make_engine(dir.path());
  EXPECT_EQ(*engine.query_count("SELECT COALESCE(MAX(game_id), 0) FROM games"), 3);  // 4 and 5 deleted
  EXPECT_EQ(*engine.query_highest_used_game_id(), 5u);
}

// If a temporary file were read, game 8 would be counted twice or three times. The copies are
// valid Parquet, so it is their name that keeps them out and not a read error.
TEST(EngineViews, DeltaOnlyStoreAndTemporaryFilesIgnored) {
  TempDir dir;
  auto delta = DeltaWriter::create(dir.path(), 0);
  ASSERT_TRUE(delta);
  ASSERT_TRUE(delta->write_game(testing::sample_game(8), testing::sample_positions(8, 3)));
  // Leftovers of interrupted writes: valid Parquet under temporary names.
  fs::copy_file(dir.path() / "delta" / "games_delta_000.parquet", dir.path() / "delta" / "games_delta_001.parquet.tmp");
  // The folder now exists but has no finished file, which must count as having no main source.
  fs::create_directories(dir.path() / "games");
  fs::copy_file(dir.path() / "delta" / "games_delta_000.parquet", dir.path() / "games" / "games_000000.parquet.tmp");
  EXPECT_FALSE(has_matching_files(dir.path() / "games", "*.parquet"));
  auto engine = make_engine(dir.path());
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM games"), 1);
  // sample_positions(8, 3) gives four rows, and they come from the one delta file.
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM positions"), 4);
}

TEST(EngineViews, ADeltaFileMissingAColumnReadsNullThere) {
  TempDir dir;
  auto main = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(main);
  const GameRow games[] = {testing::sample_game(1)};
  ASSERT_TRUE(main->write_games_batch(games));
  fs::create_directories(dir.path() / "delta");
  Inspector in;
  // A delta file with five of the sixteen columns. The casts on the literal give game_id the type
  // the view promises; white_elo and opening_tags are among the missing columns.
  in.rows("COPY (SELECT 2::UBIGINT AS game_id, 'W' AS white, 'B' AS black, '1-0' AS result, 'e4' AS moves) TO " +
          duckdb::quote_literal((dir.path() / "delta" / "games_delta_000.parquet").string()) + " (FORMAT PARQUET)");
  auto engine = make_engine(dir.path());
  auto rows = engine.query_rows("SELECT game_id, opening_tags, white_elo, moves FROM games ORDER BY game_id");
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 2u);
  // Row 0 is the complete game from the main file: the narrower delta file must not take a column
  // away from it.
  EXPECT_EQ((*rows)[0][1].text, R"({"Opening":"Scandinavian"})");
  EXPECT_TRUE((*rows)[1][1].is_null());
  EXPECT_TRUE((*rows)[1][2].is_null());
  EXPECT_EQ((*rows)[1][3].text, "e4");
  auto types = engine.query_rows("SELECT column_type FROM (DESCRIBE games)");
  ASSERT_TRUE(types);
  // The missing columns must not change the view's types either: game_id stays UBIGINT and
  // white_elo USMALLINT.
  EXPECT_EQ((*types)[0][0].text, "UBIGINT");
  EXPECT_EQ((*types)[3][0].text, "USMALLINT");
}

TEST(EngineViews, FolderNamesWithPatternCharactersAndQuotesReadOnlyTheirOwnFiles) {
  // The name holds characters with a meaning in a file pattern, [ ] and ?, and a quote that would
  // end an SQL string. Each has to be escaped before the folder goes into a view.
  TempDir dir("games [2024] it's?");
  write_fixture(dir.path());
  // A sibling store that the unescaped patterns would match too ("[2024]" is a
  // class of one character, "?" any character).
  const fs::path sibling = dir.root() / "games 2 it'sX";
  write_fixture(sibling);
  // Game 77 exists in the sibling store alone. Its number 10 gives it a delta pair of its own
  // beside the fixture's pair 0.
  auto extra = DeltaWriter::create(sibling, 10);
  ASSERT_TRUE(extra);
  ASSERT_TRUE(extra->write_game(testing::sample_game(77), testing::sample_positions(77, 1)));

  auto engine = make_engine(dir.path());
  // Unescaped, the folder's pattern would match the sibling, with 2 for the class and X for the
  // question mark, but not the folder itself, whose name has a literal bracket. The view would
  // then show game 77.
  EXPECT_EQ(ids_of(engine, "SELECT game_id FROM games"), (std::set<std::uint64_t>{1, 3, 5}));
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM positions"), 9);
  auto sibling_engine = make_engine(sibling);
  EXPECT_EQ(ids_of(sibling_engine, "SELECT game_id FROM games"), (std::set<std::uint64_t>{1, 3, 5, 77}));
  // The quote is doubled for SQL, while [ and ? become one-character classes; a closing bracket
  // alone needs nothing. The star of the second argument stays a wildcard, as it is the pattern
  // and not part of the folder.
  EXPECT_EQ(pattern_literal("/x/it's [a]?", "*.parquet"), "'/x/it''s [[]a][?]/*.parquet'");
  // Here the whole path is a fixed name, so its star is escaped as well.
  EXPECT_EQ(file_literal("/x/a*b/deletions.parquet"), "'/x/a[*]b/deletions.parquet'");
}

TEST(EngineViews, HasMatchingFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "d");
  // Empty files are enough, because the check looks at names and does not open anything.
  for (const char* name : {"games_delta_001.parquet", "x.parquet.tmp", "ab"}) testing::write_text_file(dir.path() / "d" / name, "");
  // The text before the star must start the name and the text after it must end it. The two are
  // tested separately, so ab*ab accepts the two-letter name ab, which a shell pattern would not. A
  // missing folder counts as no match and not as an error.
  struct Case {
    std::string folder;
    std::string pattern;
    bool expected;
  } cases[] = {
      {"d", "games_delta_*.parquet", true},
      {"d", "*.parquet", true},
      {"d", "positions_delta_*.parquet", false},
      {"d", "*.tmp", true},
      {"d", "ab*ab", true},  // "ab": prefix and suffix overlap
      {"d", "abc*ab", false},
      {"d", "a*b", true},
      {"d", "no_star", false},
      {"missing", "*.parquet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_matching_files(dir.path() / c.folder, c.pattern), c.expected) << c.pattern;
}

TEST(EngineQueries, CountConversionsAndErrors) {
  TempDir dir;
  auto engine = make_engine(dir.path());
  // A count comes back as a signed 64-bit number whatever type the query yields. Integers keep
  // their low 64 bits: 2^64 - 1 becomes -1 and 2^64 + 9 becomes 9. NULL, text and floating point
  // values give 0, so 2.5 is not rounded.
  struct Case {
    std::string sql;
    std::int64_t expected;
  } cases[] = {
      {"SELECT 42", 42},
      {"SELECT NULL", 0},
      {"SELECT 'text'", 0},
      {"SELECT 18446744073709551615::UBIGINT", -1},  // reinterpreted
      {"SELECT (1::HUGEINT << 64) + 9", 9},          // low 64 bits
      {"SELECT -7::TINYINT", -7},
      {"SELECT 2.5::DOUBLE", 0},
  };
  for (const auto& c : cases) {
    auto count = engine.query_count(c.sql);
    ASSERT_TRUE(count) << c.sql;
    EXPECT_EQ(*count, c.expected) << c.sql;
  }
  // A result without rows is an error, unlike a NULL in a row, which counts as 0.
  auto no_rows = engine.query_count("SELECT 1 WHERE false");
  ASSERT_FALSE(no_rows);
  EXPECT_TRUE(no_rows.error().text.starts_with("Count query failed: ")) << no_rows.error().text;
  // An unknown table is noticed while the statement is prepared, so the message has a different
  // start from a query that fails later. display() puts the kind of error in front of the text.
  auto bad = engine.query_count("SELECT COUNT(*) FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("DuckDB query error: Failed to prepare count query: "));
}

TEST(EngineQueries, RowsWithParameters) {
  TempDir dir;
  write_fixture(dir.path());
  auto engine = make_engine(dir.path());
  // The values are bound in order to the question marks, the first as an unsigned integer and the
  // second as text, without becoming part of the SQL.
  const SqlParam params[] = {std::uint64_t{3}, std::string("White 3")};
  auto rows = engine.query_rows("SELECT game_id, white FROM games WHERE game_id = ? AND white = ?", params);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][1].text, "White 3");

  // Pasted into the SQL this value would make the condition true for each game. Bound as a
  // parameter it is just a name that no player has, so nothing is found.
  const SqlParam injection[] = {std::string("x' OR '1'='1")};
  auto none = engine.query_rows("SELECT game_id FROM games WHERE white = ?", injection);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const SqlParam one[] = {std::uint64_t{1}};
  const SqlParam three[] = {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}};
  // Too few and too many values are both refused. This shows when the statement is run, since
  // preparing it does not involve the values.
  for (auto params_case : {std::span<const SqlParam>(one), std::span<const SqlParam>(three)}) {
    auto wrong = engine.query_rows("SELECT ?, ?", params_case);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().text.starts_with("Query execution failed: ")) << wrong.error().text;
  }
  // A syntax error fails one step earlier, hence the other message.
  auto unprepared = engine.query_rows("SELEKT 1");
  ASSERT_FALSE(unprepared);
  EXPECT_TRUE(unprepared.error().text.starts_with("Failed to prepare query: "));
}

TEST(EngineQueries, PreparedStatementsRunManyTimes) {
  TempDir dir;
  auto engine = make_engine(dir.path());
  ASSERT_TRUE(engine.execute("CREATE TABLE t (k UBIGINT PRIMARY KEY, v VARCHAR)"));
  // Prepared once and then run with new values each time. The loop would fail if values from an
  // earlier run stayed bound.
  auto insert = engine.prepare("INSERT INTO t VALUES (?, ?)");
  ASSERT_TRUE(insert);
  for (std::uint64_t k = 1; k <= 3; ++k) {
    const SqlParam params[] = {k, std::string("v") + std::to_string(k)};
    ASSERT_TRUE(DuckDbEngine::run_prepared(*insert, params));
  }
  // Key 1 is already taken. The failed run must report DuckDB's own reason and leave the three
  // rows as they are.
  const SqlParam duplicate[] = {std::uint64_t{1}, std::string("again")};
  auto failed = DuckDbEngine::run_prepared(*insert, duplicate);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text.find("primary key"), std::string::npos) << failed.error().text;
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM t"), 3);
  auto bad = engine.execute("CREATE TABLE t (x INTEGER)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("already exists"), std::string::npos) << bad.error().text;
}

TEST(EngineAttach, AttachAndDetachASecondDatabaseFile) {
  // The quote and the brackets check that the path is quoted properly inside the ATTACH statement.
  TempDir dir("index it's [1]");
  const fs::path file = dir.path() / "position_index.duckdb";
  {
    // The scope closes the first engine, which gives up the database file, so that the second one
    // can open it and show that the rows were really written to disk.
    auto engine = make_engine(dir.path());
    ASSERT_TRUE(engine.attach(file, "idx")) ;
    ASSERT_TRUE(engine.execute("CREATE TABLE idx.positions_indexed (h UBIGINT)"));
    ASSERT_TRUE(engine.execute("INSERT INTO idx.positions_indexed VALUES (1), (2)"));
    ASSERT_TRUE(engine.detach("idx"));
    // Detaching takes the tables out of this engine's reach; the file keeps them.
    auto gone = engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed");
    EXPECT_FALSE(gone);
  }
  auto engine = make_engine(dir.path());
  ASSERT_TRUE(engine.attach(file, "idx"));
  EXPECT_EQ(*engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed"), 2);
  // Looking a table up in the catalogue gives 0 when it is absent, where selecting from it would
  // be an error.
  EXPECT_EQ(*engine.query_count(
                "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = 'idx' AND table_name = 'position_stats'"),
            0);

  // The alias is already in use in this engine, so attaching again fails. The message shows the
  // path as it is, without the quoting used in the SQL.
  auto twice = engine.attach(file, "idx");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().text.starts_with("Failed to attach database '" + file.string() + "' as 'idx': "))
      << twice.error().text;
  // An alias stands in the statement as a name and cannot be bound like a value. One that carries
  // further SQL must be refused.
  auto bad_alias = engine.attach(file, "idx; DROP TABLE x");
  ASSERT_FALSE(bad_alias);
  auto not_attached = engine.detach("other");
  ASSERT_FALSE(not_attached);
  EXPECT_TRUE(not_attached.error().text.starts_with("Failed to detach database 'other': "));
}

TEST(EngineCreate, MemoryLimitAndThreadsAreSet) {
  TempDir dir;
  auto engine = DuckDbEngine::create(dir.path(), 512);
  ASSERT_TRUE(engine);
  auto limit = engine->query_rows("SELECT current_setting('memory_limit'), current_setting('threads')");
  ASSERT_TRUE(limit);
  // DuckDB formats the limit itself and converts it to binary units, so the test looks for the
  // unit and not for a fixed number.
  EXPECT_NE((*limit)[0][0].text.find("MiB"), std::string::npos) << (*limit)[0][0].text;
  // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
  // expected.
  EXPECT_EQ((*limit)[0][1].i, static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_FALSE(engine->index_attached);
}

TEST(EngineCreate, AFailingViewIsReportedAndTheEngineStaysUsable) {
  TempDir dir;
  fs::create_directories(dir.path() / "games");
  testing::write_text_file(dir.path() / "games" / "games_000000.parquet", "garbage");
  // Holds an engine if creation succeeded, despite the name. Both outcomes are accepted: either
  // creation reports the games view, or the engine exists and the error comes with the first query
  // on the view.
  auto failed = DuckDbEngine::create(dir.path(), 256);
  // DuckDB reads the files when the view is made (union_by_name needs the schemas).
  if (!failed) {
    EXPECT_TRUE(failed.error().text.starts_with("Failed to create games view: ")) << failed.error().text;
  } else {
    auto count = failed->query_count("SELECT COUNT(*) FROM games");
    EXPECT_FALSE(count);
  }
}

// An in-memory database over its memory limit spills to disk: to a folder of
// its own inside the store, never to ".tmp" in the working folder, and the
// folder is gone once the engine closes.
TEST(EngineSpill, SpillsInsideTheStoreAndCleansUpOnClose) {
  TempDir dir;
  // DuckDB refuses to spill more than 90% of the free disk space.
  std::error_code space_error;
  // The overload with an error code does not throw. If the free space cannot be read, the test
  // runs anyway.
  const auto space = fs::space(dir.path(), space_error);
  if (!space_error && space.available < (1ull << 30)) {
    GTEST_SKIP() << "less than 1 GB free beside " << dir.path() << "; the test spills about 300 MB";
  }
  const fs::path spill_root = dir.path() / kSpillFolderName;
  {
    auto engine = DuckDbEngine::create(dir.path(), 64);
    ASSERT_TRUE(engine) << engine.error().display();
    auto other = DuckDbEngine::create(dir.path(), 64);
    ASSERT_TRUE(other) << other.error().display();
    // Asks a database for its own spill folder. A failed query gives an empty path, which then
    // fails the comparisons below.
    auto setting = [](DuckDbEngine& e) {
      auto rows = e.query_rows("SELECT current_setting('temp_directory')");
      EXPECT_TRUE(rows && rows->size() == 1);
      return rows && !rows->empty() ? fs::path(rows->front()[0].text) : fs::path();
    };
    const fs::path first = setting(*engine);
    const fs::path second = setting(*other);
    // Each engine gets a folder of its own one level below the shared root, which is why closing
    // one engine can delete its folder without touching the other's files.
    EXPECT_EQ(first.parent_path(), spill_root);
    EXPECT_EQ(second.parent_path(), spill_root);
    EXPECT_NE(first, second);  // two databases never share spill files

    // About 150 MB of rows in a database limited to 64 MB.
    auto created = engine->execute("CREATE TABLE big AS SELECT range AS i, repeat('x', 60) || range::VARCHAR AS s "
                                   "FROM range(2000000)");
    // Each row has an 8-byte number and a text of 61 to 67 characters, about 75 bytes, so two
    // million rows exceed the limit more than twice. Without a usable spill folder the statement
    // would run out of memory.
    ASSERT_TRUE(created) << created.error().display();
    std::error_code ec;
    bool spilled = false;
    // Recursive, since the files lie in the databases' own folders below the root. The error code
    // ends the loop if a folder cannot be read, and spilled then stays false.
    for (fs::recursive_directory_iterator it(spill_root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) spilled = true;
    }
    EXPECT_TRUE(spilled);
    // Counting the rows shows that the table is complete after spilling. A failed query becomes
    // -1, which cannot equal the expected number.
    EXPECT_EQ(engine->query_count("SELECT count(*) FROM big").value_or(-1), 2000000);
    *engine = std::move(*other);  // the first database closes: its folder goes, the second's stays
    // The assignment destroys the database that engine held before, and its spill folder must go
    // at that moment, not at the end of the test.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(second));
    // The second can still spill.
    created = engine->execute("CREATE TABLE big AS SELECT range AS i, repeat('y', 60) || range::VARCHAR AS s "
                              "FROM range(2000000)");
    // The name big is free again because engine now stands for the other database, which has no
    // such table. Succeeding at this size shows that closing the first one did not take away its
    // spill folder.
    ASSERT_TRUE(created) << created.error().display();
    EXPECT_EQ(engine->query_count("SELECT count(*) FROM big").value_or(-1), 2000000);
  }
  // With the last database closed the shared root is removed too, so a closed store has no trace
  // of spilling.
  EXPECT_FALSE(fs::exists(spill_root));
}

}  // namespace
}  // namespace morvex::database
