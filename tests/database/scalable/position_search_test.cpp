// Position search and move statistics, through the index and the view; the
// per-game index upkeep against a full rebuild; recovery of the engine.

#include "database/scalable/position_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chess/position.h"
#include "chess/zobrist.h"
#include "database/scalable/index_maintenance.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/search.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::game_with;
using testing::rows_of;
using testing::TempDir;

// Hash of the position after `moves` from the start (via the row derivation).
std::uint64_t hash_after(const std::string& moves) {
  GameRow g = game_with(1, "W", "B", moves, "*");
  return rows_of(g).back().position_hash;
}

std::vector<GameRow> fixture_games() {
  std::vector<GameRow> games;
  const auto& lines = testing::opening_lines();
  for (std::uint64_t id = 1; id <= 16; ++id) {
    games.push_back(game_with(id, "W" + std::to_string(id), "B", lines[id % lines.size()], testing::result_for(id)));
  }
  return games;
}

class PositionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    games_ = fixture_games();
    testing::write_main_pair(tmp_.path(), 0, games_);
    auto db = ScalableDatabase::open(tmp_.path());
    ASSERT_TRUE(db) << db.error().display();
    db_.emplace(std::move(*db));
  }

  DuckDbEngine& engine() { return db_->engine(); }

  TempDir tmp_;
  std::vector<GameRow> games_;
  std::optional<ScalableDatabase> db_;
};

const std::vector<std::string>& probe_lines() {
  static const std::vector<std::string> lines = {"", "e4", "e4 c5", "e4 e5 Nf3 Nc6", "d4 d5 c4", "Nf3 Nf6",
                                                 "a4 a5 h4 h5"};
  return lines;
}

TEST_F(PositionStore, HitsAreTheSameThroughIndexAndView) {
  std::vector<std::vector<PositionHit>> through_view;
  for (const auto& line : probe_lines()) {
    auto hits = search_position(engine(), hash_after(line), 1000, 0);
    ASSERT_TRUE(hits) << hits.error().display();
    through_view.push_back(*hits);
  }
  ASSERT_TRUE(db_->rebuild_position_index(false, nullptr, nullptr));
  ASSERT_TRUE(db_->index_attached());
  for (std::size_t i = 0; i < probe_lines().size(); ++i) {
    auto hits = search_position(engine(), hash_after(probe_lines()[i]), 1000, 0);
    ASSERT_TRUE(hits);
    EXPECT_EQ(*hits, through_view[i]) << probe_lines()[i];
  }
  EXPECT_TRUE(through_view.back().empty());  // 1.a4 a5 2.h4 h5 is in no game

  // The start position: ply 0 of every game, by id, and once more at ply 4
  // of the game whose knights go out and come back.
  const auto& start = through_view[0];
  std::vector<PositionHit> expected;
  for (const GameRow& g : games_) {
    expected.push_back({g.game_id, 0});
    if (g.moves == "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6") expected.push_back({g.game_id, 4});
  }
  EXPECT_EQ(start, expected);

  // Paging.
  auto page = search_position(engine(), hash_after(""), 3, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, std::vector<PositionHit>(expected.begin() + 2, expected.begin() + 5));
}

TEST_F(PositionStore, FastPathStatisticsEqualTheGroupingPath) {
  std::vector<std::vector<MoveStat>> grouped;
  std::vector<std::uint64_t> games;
  for (const auto& line : probe_lines()) {
    auto stats = compute_position_stats(engine(), hash_after(line));  // no index: the view
    ASSERT_TRUE(stats) << stats.error().display();
    grouped.push_back(*stats);
    auto reaching = count_games_reaching(engine(), hash_after(line));
    ASSERT_TRUE(reaching) << reaching.error().display();
    games.push_back(*reaching);
  }
  // Every game starts from the start position; the knight game passes it
  // three times and counts once.
  EXPECT_EQ(games.front(), games_.size());
  ASSERT_TRUE(db_->rebuild_position_index(false, nullptr, nullptr));
  for (std::size_t i = 0; i < probe_lines().size(); ++i) {
    auto stats = compute_position_stats(engine(), hash_after(probe_lines()[i]));  // index without statistics
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, grouped[i]) << probe_lines()[i];
  }
  // The table holds the positions from which at least 4 moves were played
  // (the start, 1.e4, the Ruy Lopez's 2...Nc6); the others are grouped from
  // their hits.
  engine().stats_min_moves = 4;
  ASSERT_TRUE(db_->rebuild_position_index(true, nullptr, nullptr));
  ASSERT_TRUE(has_position_stats_table(engine()));
  std::size_t in_table = 0;
  for (std::size_t i = 0; i < probe_lines().size(); ++i) {
    auto stats = compute_position_stats(engine(), hash_after(probe_lines()[i]));  // the statistics table
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, grouped[i]) << probe_lines()[i];
    EXPECT_EQ(count_games_reaching(engine(), hash_after(probe_lines()[i])), games[i]) << probe_lines()[i];
    in_table += *engine().query_count("SELECT COUNT(*) FROM idx.position_stats WHERE san = '' AND position_hash = " +
                                      std::to_string(hash_after(probe_lines()[i]))) > 0;
  }
  EXPECT_EQ(in_table, 3u);

  // The start position, counted by hand: each game plays its first move from
  // there, and the knight game plays Nf3 twice from it.
  std::map<std::string, MoveStat> by_hand;
  for (const GameRow& g : games_) {
    for (const PositionRow& row : rows_of(g)) {
      if (row.position_hash != hash_after("") || row.next_move.empty()) continue;
      MoveStat& s = by_hand[row.next_move];
      s.san = row.next_move;
      s.count += 1;
      s.white_wins += g.result == "1-0";
      s.draws += g.result == "1/2-1/2";
      s.black_wins += g.result == "0-1";
    }
  }
  std::uint64_t total = 0;
  for (const MoveStat& s : grouped[0]) {
    EXPECT_EQ(s, by_hand[s.san]);
    total += s.count;
  }
  EXPECT_EQ(by_hand.size(), grouped[0].size());
  EXPECT_GT(total, 0u);
  // Ordered by count, then move text.
  for (std::size_t i = 1; i < grouped[0].size(); ++i) {
    const MoveStat& a = grouped[0][i - 1];
    const MoveStat& b = grouped[0][i];
    EXPECT_TRUE(a.count > b.count || (a.count == b.count && a.san < b.san));
  }
  EXPECT_TRUE(grouped.back().empty());
}

std::vector<SqlRow> snapshot(DuckDbEngine& engine, const char* sql) {
  auto rows = engine.query_rows(sql);
  EXPECT_TRUE(rows) << rows.error().display();
  return rows ? *rows : std::vector<SqlRow>{};
}

constexpr const char* kIndexRows =
    "SELECT game_id, move_number, position_hash, next_move, game_result FROM idx.positions_indexed ORDER BY ALL";
// The statistics table's rows and, for the positions it holds, the grouping
// of their hits: a position is there with all its moves or not at all.
constexpr const char* kStatsRows =
    "SELECT position_hash, san, count, white_wins, draws, black_wins FROM idx.position_stats WHERE san != '' ORDER "
    "BY ALL";
// The games reaching each position the table holds, and the count of them
// among its hits.
constexpr const char* kReachedRows =
    "SELECT position_hash, count FROM idx.position_stats WHERE san = '' ORDER BY ALL";
constexpr const char* kDistinctGamesOfTableHashes =
    "SELECT position_hash, COUNT(DISTINCT game_id)::UINTEGER FROM idx.positions_indexed WHERE position_hash IN "
    "(SELECT position_hash FROM idx.position_stats) GROUP BY 1 ORDER BY ALL";
constexpr const char* kGroupedRowsOfTableHashes =
    "SELECT position_hash, next_move, COUNT(*)::UINTEGER, SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 "
    "END)::UINTEGER, SUM(CASE WHEN game_result = '1/2-1/2' THEN 1 ELSE 0 END)::UINTEGER, SUM(CASE WHEN game_result "
    "= '0-1' THEN 1 ELSE 0 END)::UINTEGER FROM idx.positions_indexed WHERE next_move != '' AND position_hash IN "
    "(SELECT position_hash FROM idx.position_stats) GROUP BY 1, 2 ORDER BY ALL";

TEST_F(PositionStore, AddDeleteAndReplaceKeepTheIndexEqualToARebuild) {
  // A threshold that puts the fixture's positions on both sides: the long
  // game plays a new move (Nc3) from the start, which the table holds, and
  // goes on through positions it does not hold.
  engine().stats_min_moves = 4;
  ASSERT_TRUE(db_->rebuild_position_index(true, nullptr, nullptr));
  // Every position of every game, the deleted and added ones included.
  std::vector<std::uint64_t> hashes;
  for (const GameRow& g : games_) {
    for (const PositionRow& row : rows_of(g)) hashes.push_back(row.position_hash);
  }

  // The answers a search gives (read from the table in memory) against the
  // rows themselves, after each change: an answer kept from before a change
  // would differ.
  auto answers_match_rows = [&](const char* step) {
    for (std::uint64_t hash : hashes) {
      auto stats = compute_position_stats(engine(), hash);
      auto grouped = compute_position_stats_group_by(engine(), "idx.positions_indexed", hash);
      auto reaching = count_games_reaching(engine(), hash);
      auto counted = engine().query_count("SELECT COUNT(DISTINCT game_id) FROM idx.positions_indexed WHERE "
                                          "position_hash = " + std::to_string(hash));
      ASSERT_TRUE(stats && grouped && reaching && counted) << step;
      EXPECT_EQ(*stats, *grouped) << step << " " << hash;
      EXPECT_EQ(*reaching, static_cast<std::uint64_t>(*counted)) << step << " " << hash;
    }
  };
  answers_match_rows("rebuilt");

  // Added: a 40-ply decisive game and a short unfinished one.
  std::string forty = "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nc3 Nc6 Nb1 Nb8 Nc3 Nc6 Nb1 Nb8 Nf3 Nf6 Ng1 Ng8 "
                      "Nc3 Nc6 Nb1 Nb8 Nf3 Nf6 Ng1 Ng8 Nc3 Nc6 Nb1 Nb8 Nf3 Nf6 Ng1 Ng8 Nc3 Nc6 Nb1 Nb8";
  GameRow long_game = game_with(db_->take_next_game_id(), "Long", "Game", forty, "1-0");
  auto long_rows = rows_of(long_game);
  ASSERT_EQ(long_rows.size(), 41u);
  for (const PositionRow& row : long_rows) hashes.push_back(row.position_hash);
  ASSERT_TRUE(db_->add_game(long_game, long_rows));
  ASSERT_TRUE(db_->index_game_added(long_game.game_id, long_rows));
  EXPECT_EQ(*engine().query_count("SELECT COUNT(*) FROM idx.positions_indexed WHERE game_id = " +
                                  std::to_string(long_game.game_id)),
            41);
  GameRow short_game = game_with(db_->take_next_game_id(), "Short", "Game", "e4 c5 Nf3", "*");
  ASSERT_TRUE(db_->add_game(short_game, rows_of(short_game)));
  ASSERT_TRUE(db_->index_game_added(short_game.game_id, rows_of(short_game)));

  answers_match_rows("added");

  // Deleted: a stored game.
  ASSERT_TRUE(db_->delete_game(3));
  ASSERT_TRUE(db_->index_game_deleted(3));
  answers_match_rows("deleted");

  // Replaced: game 5 becomes a new game with a new id.
  GameRow replacement = game_with(db_->take_next_game_id(), "New", "Five", "d4 Nf6 c4 e6", "0-1");
  ASSERT_TRUE(db_->delete_game(5));
  ASSERT_TRUE(db_->add_game(replacement, rows_of(replacement)));
  ASSERT_TRUE(db_->index_game_replaced(5, rows_of(replacement)));

  for (const PositionRow& row : rows_of(replacement)) hashes.push_back(row.position_hash);
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  auto every_position_stats = [&] {
    std::vector<std::pair<std::vector<MoveStat>, std::uint64_t>> all;
    for (std::uint64_t hash : hashes) {
      auto stats = compute_position_stats(engine(), hash);
      auto reaching = count_games_reaching(engine(), hash);
      EXPECT_TRUE(stats && reaching);
      auto counted = engine().query_count("SELECT COUNT(DISTINCT game_id) FROM positions WHERE position_hash = " +
                                          std::to_string(hash));
      EXPECT_EQ(reaching.value_or(0), static_cast<std::uint64_t>(counted.value_or(-1))) << hash;
      all.emplace_back(stats ? *stats : std::vector<MoveStat>{}, reaching.value_or(0));
    }
    return all;
  };

  auto index_after_updates = snapshot(engine(), kIndexRows);
  auto stats_after_updates = every_position_stats();
  auto table_after_updates = snapshot(engine(), kStatsRows);
  EXPECT_EQ(table_after_updates, snapshot(engine(), kGroupedRowsOfTableHashes));
  EXPECT_EQ(snapshot(engine(), kReachedRows), snapshot(engine(), kDistinctGamesOfTableHashes));
  ASSERT_TRUE(db_->rebuild_position_index(true, nullptr, nullptr));
  EXPECT_EQ(index_after_updates, snapshot(engine(), kIndexRows));
  EXPECT_EQ(stats_after_updates, every_position_stats());
  EXPECT_EQ(snapshot(engine(), kStatsRows), snapshot(engine(), kGroupedRowsOfTableHashes));
  EXPECT_EQ(snapshot(engine(), kReachedRows), snapshot(engine(), kDistinctGamesOfTableHashes));
  EXPECT_FALSE(index_after_updates.empty());
  EXPECT_FALSE(table_after_updates.empty());
}

// An import adds its games' positions to the index without a rebuild: the
// moves and the games reaching each position the statistics table holds are
// counted as the grouping of every indexed row counts them.
TEST_F(PositionStore, AnImportsAddedFilesKeepTheStatisticsEqualToARebuild) {
  engine().stats_min_moves = 4;
  ASSERT_TRUE(db_->rebuild_position_index(true, nullptr, nullptr));
  std::vector<GameRow> added;
  for (std::uint64_t id = 17; id <= 19; ++id) {
    added.push_back(game_with(id, "New" + std::to_string(id), "B", testing::opening_lines()[id % 3], "0-1"));
  }
  auto writer = MainFileWriter::create(tmp_.path(), 1);
  ASSERT_TRUE(writer) << writer.error().display();
  ASSERT_TRUE(writer->write_games_batch(added));
  auto positions_file = writer->write_positions_batch(rows_of(added));
  ASSERT_TRUE(positions_file) << positions_file.error().display();
  const std::uint64_t start = hash_after("");
  auto games_before = count_games_reaching(engine(), start);  // an answer the import must not leave standing
  ASSERT_TRUE(games_before);
  auto indexed = db_->index_imported_files({*positions_file}, nullptr);
  ASSERT_TRUE(indexed) << indexed.error().display();
  auto games_after = count_games_reaching(engine(), start);
  ASSERT_TRUE(games_after);
  EXPECT_EQ(*games_after, *games_before + added.size());

  const auto stats = snapshot(engine(), kStatsRows);
  const auto reached = snapshot(engine(), kReachedRows);
  EXPECT_FALSE(reached.empty());
  EXPECT_EQ(stats, snapshot(engine(), kGroupedRowsOfTableHashes));
  EXPECT_EQ(reached, snapshot(engine(), kDistinctGamesOfTableHashes));
}

// An index written by an earlier version: its rows carry the pawn structure
// hash and its statistics table holds every position. It is still searched
// and kept up to date.
TEST_F(PositionStore, IndexOfTheEarlierLayoutIsSearchedAndKept) {
  engine().stats_min_moves = 1;  // every position, as the earlier table
  ASSERT_TRUE(db_->rebuild_position_index(true, nullptr, nullptr));
  ASSERT_TRUE(engine().execute("ALTER TABLE idx.positions_indexed ADD COLUMN pawn_structure_hash UBIGINT"));
  ASSERT_TRUE(engine().execute("UPDATE idx.positions_indexed SET pawn_structure_hash = position_hash % 1000"));
  engine().stats_min_moves = DuckDbEngine::kStatsMinMoves;

  GameRow added = game_with(db_->take_next_game_id(), "Added", "Game", "e4 c5 Nf3 Nc6", "0-1");
  ASSERT_TRUE(db_->add_game(added, rows_of(added)));
  ASSERT_TRUE(db_->index_game_added(added.game_id, rows_of(added)));
  ASSERT_TRUE(db_->delete_game(2));
  ASSERT_TRUE(db_->index_game_deleted(2));
  auto indexed = read_indexed_positions(engine(), added.game_id);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->size(), rows_of(added).size());
  for (const PositionRow& row : rows_of(added)) {
    auto hits = search_position(engine(), row.position_hash, 1000, 0);
    ASSERT_TRUE(hits);
    EXPECT_NE(std::find(hits->begin(), hits->end(), PositionHit{added.game_id, row.move_number}), hits->end());
    auto stats = compute_position_stats(engine(), row.position_hash);
    auto grouped = compute_position_stats_group_by(engine(), "positions", row.position_hash);
    ASSERT_TRUE(stats && grouped);
    EXPECT_EQ(*stats, *grouped) << row.move_number;
    auto reaching = count_games_reaching(engine(), row.position_hash);
    ASSERT_TRUE(reaching);
    EXPECT_EQ(*reaching, static_cast<std::uint64_t>(*engine().query_count(
                             "SELECT COUNT(DISTINCT game_id) FROM positions WHERE position_hash = " +
                             std::to_string(row.position_hash))));
  }
}

TEST_F(PositionStore, RowChangesAreAllOrNothing) {
  ASSERT_TRUE(db_->rebuild_position_index(false, nullptr, nullptr));
  auto before = snapshot(engine(), kIndexRows);
  // The third new row cannot be stored (its move text is not UTF-8): the
  // transaction is rolled back, the old game's rows are all still there.
  GameRow replacement = game_with(40, "W", "B", "e4 e5 Nf3 Nc6", "1-0");
  auto new_rows = rows_of(replacement);
  new_rows[2].next_move = std::string("\xff\xfe", 2);
  auto failed = upsert_game_positions(engine(), 1, new_rows);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::DuckDb);
  EXPECT_NE(failed.error().text.find("(game_id=40, move_number=2)"), std::string::npos) << failed.error().text;
  EXPECT_EQ(snapshot(engine(), kIndexRows), before);

  // A row that fails in the middle of an insert leaves none of the game's rows.
  auto rows = rows_of(game_with(77, "W", "B", "e4 e5 Nf3", "1-0"));
  rows[2].next_move = std::string("\xff\xfe", 2);      // not UTF-8: DuckDB refuses the value
  auto inserted = insert_game_positions(engine(), 77, rows);
  ASSERT_FALSE(inserted);
  EXPECT_NE(inserted.error().text.find("move_number=2"), std::string::npos) << inserted.error().text;
  EXPECT_EQ(*engine().query_count("SELECT COUNT(*) FROM idx.positions_indexed WHERE game_id = 77"), 0);
}

TEST_F(PositionStore, CorruptedIndexRebuildsTheEngineAndTheStoreStaysUsable) {
  ASSERT_TRUE(db_->rebuild_position_index(false, nullptr, nullptr));
  ASSERT_TRUE(db_->index_attached());
  auto hits_before = search_position(engine(), hash_after("e4"), 1000, 0);
  ASSERT_TRUE(hits_before);

  EXPECT_TRUE(db_->recover_after(StoreError::duckdb("Query execution failed: FATAL Error: database invalidated")));
  EXPECT_FALSE(db_->index_attached());
  EXPECT_EQ(db_->index_status(), IndexStatus::Corrupted);
  EXPECT_FALSE(fs::exists(index_path(tmp_.path())));
  // Views work again at once: game search and position search over the view.
  auto page = db_->search({}, std::nullopt, 0, 50);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total_count, games_.size());
  auto hits = db_->search_position(hash_after("e4"), 1000, 0);
  ASSERT_TRUE(hits);
  EXPECT_EQ(*hits, *hits_before);
  auto stats = db_->position_stats(hash_after("e4"));
  ASSERT_TRUE(stats);
  EXPECT_FALSE(stats->empty());
  // A search whose pattern is invalid is an ordinary error: nothing is rebuilt.
  SearchFilter bad;
  bad.player = "(";
  EXPECT_FALSE(db_->search(bad, std::nullopt, 0, 50));
  EXPECT_EQ(db_->index_status(), IndexStatus::Corrupted);
  // Index upkeep is off until a rebuild, then on again.
  EXPECT_TRUE(db_->index_game_deleted(1));
  ASSERT_TRUE(db_->rebuild_position_index(false, nullptr, nullptr));
  EXPECT_TRUE(db_->index_attached());

  // An ordinary error changes nothing.
  EXPECT_FALSE(db_->recover_after(StoreError::duckdb("Binder Error: no such column")));
  EXPECT_TRUE(db_->index_attached());

  // A fresh engine without discarding keeps a sound index attached.
  ASSERT_TRUE(db_->rebuild_engine(false));
  EXPECT_TRUE(db_->index_attached());
  auto again = search_position(engine(), hash_after("e4"), 1000, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *hits_before);
}

// The store's answer to "the games at this position, with these filters,
// in this order, from this offset": every game that reaches the position,
// once however often it reaches it, counted in full, sorted over all of
// them and paged, through the index and through the view, by the header
// copy and by SQL (an opening part sends a search to SQL).
TEST_F(PositionStore, SearchesOfAPositionCountSortAndPageEveryGameAtIt) {
  // Headers to sort by: equal and missing keys on purpose.
  for (GameRow& game : games_) {
    const std::uint64_t id = game.game_id;
    if (id % 5 != 0) game.date = "19" + std::to_string(70 + (id * 7) % 30) + ".01.01";
    if (id % 4 != 0) game.white_elo = static_cast<std::uint16_t>(2400 + (id * 37) % 300);
    game.white = id % 3 == 0 ? "Anand" : id % 3 == 1 ? "Carlsen" : "anand";
  }
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, games_);
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();

  struct Sort {
    const char* name;
    std::optional<SortSpec> spec;
  };
  const Sort sorts[] = {
      {"unsorted", std::nullopt},
      {"date newest first", SortSpec{SortColumn::Date, SortDirection::Descending}},
      {"date oldest first", SortSpec{SortColumn::Date, SortDirection::Ascending}},
      {"white", SortSpec{SortColumn::White, SortDirection::Ascending}},
      {"white descending", SortSpec{SortColumn::White, SortDirection::Descending}},
      {"white elo", SortSpec{SortColumn::WhiteElo, SortDirection::Descending}},
  };
  struct Page {
    std::uint64_t offset;
    std::uint64_t limit;
  };
  const Page pages[] = {{0, 3}, {2, 3}, {0, 50}, {9, 5}, {30, 5}};
  auto expected_ids = [&](const SearchFilter& filter, const std::optional<SortSpec>& sort) {
    SearchFilter plain = filter;
    plain.position_hash.reset();
    std::string where = build_header_where_clause(plain, std::nullopt);
    where += (where.empty() ? " WHERE " : " AND ") + std::string("game_id IN (SELECT game_id FROM positions WHERE "
                                                                  "position_hash = ") +
             std::to_string(*filter.position_hash) + ")";
    auto rows = db->engine().query_rows("SELECT game_id FROM " + std::string(kHeaderTable) + where +
                                        build_page_order_by(sort));
    EXPECT_TRUE(rows);
    std::vector<std::uint64_t> ids;
    for (const auto& row : rows.value_or(std::vector<SqlRow>{})) ids.push_back(row[0].u);
    return ids;
  };
  auto check_all = [&](const char* stage) {
    for (const std::string& line : probe_lines()) {
      for (const char* result : {"", "1-0"}) {
        SearchFilter filter;
        filter.position_hash = hash_after(line);
        if (*result) filter.result = result;
        for (const Sort& sort : sorts) {
          const std::vector<std::uint64_t> all = expected_ids(filter, sort.spec);
          for (const Page& page : pages) {
            for (bool by_sql : {false, true}) {
              SCOPED_TRACE(std::string(stage) + ": after '" + line + "', result '" + result + "', " + sort.name +
                           ", offset " + std::to_string(page.offset) + (by_sql ? ", by SQL" : ""));
              const std::optional<OpeningFilter> opening =
                  by_sql ? std::optional<OpeningFilter>(OpeningFilter{}) : std::nullopt;
              auto found = db->search(filter, sort.spec, page.offset, page.limit, opening, RowContent::Headers);
              ASSERT_TRUE(found) << found.error().display();
              EXPECT_EQ(found->total_count, all.size());
              std::vector<std::uint64_t> ids;
              for (const GameRow& row : found->rows) ids.push_back(row.game_id);
              const auto from = std::min<std::size_t>(page.offset, all.size());
              const auto to = std::min<std::size_t>(page.offset + page.limit, all.size());
              EXPECT_EQ(ids, std::vector<std::uint64_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                         all.begin() + static_cast<std::ptrdiff_t>(to)));
            }
          }
        }
      }
    }
  };
  check_all("through the view");
  // The start position: every game once, although one game reaches it three times.
  SearchFilter start;
  start.position_hash = hash_after("");
  auto occurrences = db->position_occurrences(*start.position_hash);
  ASSERT_TRUE(occurrences);
  EXPECT_EQ(*occurrences, games_.size() + 2);
  auto every = db->search(start, std::nullopt, 0, 100);
  ASSERT_TRUE(every);
  EXPECT_EQ(every->total_count, games_.size());

  ASSERT_TRUE(db->rebuild_position_index(false, nullptr, nullptr));
  ASSERT_TRUE(db->index_attached());
  check_all("through the index");

  // A game added at the position and one deleted are counted at once: the
  // position's games read before are not kept past a change.
  ASSERT_TRUE(db->search(start, std::nullopt, 0, 10));
  GameRow added = game_with(100, "Tal", "Botvinnik", "e4 e5", "1-0");
  auto rows = rows_of(added);
  ASSERT_TRUE(db->add_game(added, rows));
  ASSERT_TRUE(db->index_game_added(100, rows));
  ASSERT_TRUE(db->delete_game(3));
  ASSERT_TRUE(db->index_game_deleted(3));
  auto after = db->search(start, SortSpec{SortColumn::White, SortDirection::Descending}, 0, 100);
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(after->total_count, games_.size());
  ASSERT_FALSE(after->rows.empty());
  EXPECT_EQ(after->rows.front().white, "anand");  // lower case sorts after capitals, byte by byte
  check_all("after an add and a delete");

  // A position no game reaches: nothing, counted as nothing.
  SearchFilter nowhere;
  nowhere.position_hash = hash_after("a4 a5 h4 h5");
  auto none = db->search(nowhere, SortSpec{SortColumn::Date, SortDirection::Descending}, 0, 50);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total_count, 0u);
  EXPECT_TRUE(none->rows.empty());
}

}  // namespace
}  // namespace morvex::database
