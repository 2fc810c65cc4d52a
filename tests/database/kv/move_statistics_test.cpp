// Move statistics of the key-value store's position search: the answer the
// move table gives must equal the one read game by game from the stored
// records, after an import and after each kind of single change, with the
// index in memory and on disk, and with the buffers of earlier searches
// reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "chess/position.h"
#include "chess/san.h"
#include "database/kv/database_worker.h"
#include "database/kv/worker_imports.h"
#include "kv_fixture.h"
#include "support/files.h"

namespace morvex::database::kv {
namespace {

using morvex::testing::TempDir;
using testing::make_game;
using R = game::GameResult;

// Main lines that meet again: 1 and 2 transpose, 4 passes the start
// position twice, 3 ends where others go on, and the SAN texts "Nf3" and
// "e4" tie in count at the start (capitals sort first).
const std::vector<std::pair<std::vector<std::string>, std::string>> kImported = {
    {{"e4", "e5", "Nf3", "Nc6"}, "1-0"},
    {{"Nf3", "Nc6", "e4", "e5", "Bb5"}, "0-1"},
    {{"e4"}, "*"},
    {{"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "d5"}, "1/2-1/2"},
    {{"d4", "d5", "c4"}, "1-0"},
};

std::string pgn_of(const std::vector<std::pair<std::vector<std::string>, std::string>>& games) {
  std::string text;
  for (const auto& [moves, result] : games) {
    text += "[Event \"E\"]\n[White \"W\"]\n[Black \"B\"]\n[Result \"" + result + "\"]\n\n";
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (i % 2 == 0) text += std::to_string(i / 2 + 1) + ". ";
      text += moves[i] + " ";
    }
    text += result + "\n\n";
  }
  return text;
}

// Every position reached by the lines, as FEN.
std::set<std::string> positions_of(const std::vector<std::vector<std::string>>& lines) {
  std::set<std::string> fens;
  for (const auto& line : lines) {
    chess::Position p = chess::Position::starting();
    fens.insert(p.to_fen());
    for (const std::string& san : line) {
      auto move = chess::parse_san(p, san);
      if (!move) break;
      p = p.apply_move(*move);
      fens.insert(p.to_fen());
    }
  }
  return fens;
}

// The statistics read hit by hit from the stored records.
NextMoveStats from_records(const Database& db, const std::vector<PositionHit>& hits) {
  std::vector<game::GameRecord> records;
  records.reserve(hits.size());  // the texts below point into these
  std::vector<std::optional<HitMove>> moves(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    auto record = db.load_game(hits[i].game_id);
    if (!record || !*record || hits[i].ply >= (*record)->moves.size()) continue;
    records.push_back(std::move(**record));
    moves[i] = HitMove{records.back().moves[hits[i].ply], records.back().metadata.result};
  }
  return next_move_statistics(hits, moves);
}

class MoveStatisticsTest : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  // Every position of `lines` searched with the reused buffer and counted
  // with the reused table statistics, against a fresh search and the
  // records. Returns how many positions had a next move.
  int expect_table_equals_records(const Database& db, const std::vector<std::vector<std::string>>& lines) {
    int with_moves = 0;
    for (const std::string& fen : positions_of(lines)) {
      SCOPED_TRACE(fen);
      auto fresh = db.search_position(fen);
      EXPECT_TRUE(fresh.has_value());
      if (!fresh) continue;
      EXPECT_TRUE(db.search_position(fen, hits).has_value());
      EXPECT_EQ(hits, *fresh);
      EXPECT_TRUE(db.move_table().usable());
      const NextMoveStats expected = from_records(db, hits);
      EXPECT_EQ(table_statistics(db.move_table(), hits), expected);
      with_moves += expected.rows.empty() ? 0 : 1;
    }
    return with_moves;
  }

  TempDir dir;
  std::vector<PositionHit> hits;
  TableMoveStatistics table_statistics;
};

TEST_P(MoveStatisticsTest, TableAnswersEqualTheRecordsAfterEveryKindOfChange) {
  DatabaseOptions options;
  options.index_threshold = GetParam();
  auto db = testing::create_db(dir.path() / "db", options);
  ASSERT_TRUE(db);
  ASSERT_EQ(db->index().on_disk(), GetParam() == 0);
  morvex::testing::write_file(dir.path() / "games.pgn", pgn_of(kImported));
  auto [sender, receiver] = util::make_channel<DbResponse>();
  auto summary = run_parallel_import(*db, {dir.path() / "games.pgn"}, LoaderConfig{}, sender);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  ASSERT_EQ(summary->games_imported, kImported.size());

  std::vector<std::vector<std::string>> lines;
  for (const auto& game : kImported) lines.push_back(game.first);
  lines.push_back({"e4", "c5", "Nf3"});
  lines.push_back({"d4", "Nf6", "c4", "e6"});

  // The start position after the import, written out once: the table's
  // answer is checked against the records below, this pins the records'.
  ASSERT_TRUE(db->search_position(testing::kStartFen, hits).has_value());
  const NextMoveStats start = table_statistics(db->move_table(), hits);
  ASSERT_EQ(start.rows.size(), 3u);
  EXPECT_EQ(start.rows[0], (MoveStatRow{"Nf3", {2, 4, 4}, 3, 0, 67, 33}));  // game 4 twice
  EXPECT_EQ(start.rows[1], (MoveStatRow{"e4", {1, 3}, 2, 100, 0, 0}));      // "*" counts, decides nothing
  EXPECT_EQ(start.rows[2], (MoveStatRow{"d4", {5}, 1, 100, 0, 0}));
  EXPECT_EQ(start.total, 6u);
  EXPECT_GT(expect_table_equals_records(*db, lines), 10);

  auto added = db->save_game(make_game("X", "Y", {"e4", "c5", "Nf3"}, R::BlackWins));
  ASSERT_TRUE(added.has_value()) << added.error().display();
  expect_table_equals_records(*db, lines);

  // Game 1 takes another line: its old moves leave every answer.
  auto record = db->load_game(1).value().value();
  record.moves = {"d4", "Nf6", "c4", "e6"};
  record.metadata.result = R::Draw;
  ASSERT_TRUE(db->update_game(record).has_value());
  expect_table_equals_records(*db, lines);

  ASSERT_TRUE(db->delete_games({2, 4}).has_value());
  expect_table_equals_records(*db, lines);
  ASSERT_TRUE(db->search_position(testing::kStartFen, hits).has_value());
  NextMoveStats after = table_statistics(db->move_table(), hits);
  ASSERT_EQ(after.rows.size(), 2u);
  // The memory index lists an updated game's hits after the others.
  for (MoveStatRow& row : after.rows) std::sort(row.game_ids.begin(), row.game_ids.end());
  EXPECT_EQ(after.rows[0], (MoveStatRow{"d4", {1, 5}, 2, 50, 50, 0}));
  EXPECT_EQ(after.rows[1], (MoveStatRow{"e4", {3, *added}, 2, 0, 0, 100}));

  // Opened again, the table is filled from the records.
  ASSERT_TRUE(Database::close(std::move(db)).has_value());
  db = testing::open_db(dir.path() / "db", options);
  ASSERT_TRUE(db);
  expect_table_equals_records(*db, lines);
}

INSTANTIATE_TEST_SUITE_P(IndexInMemoryAndOnDisk, MoveStatisticsTest, ::testing::Values(50'000u, 0u));

}  // namespace
}  // namespace morvex::database::kv
