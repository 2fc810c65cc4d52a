// The game tree stored as repertoire lines through a database manager over
// real columnar stores in a temporary folder.

#include "app/training/tree_import.h"

#include <gtest/gtest.h>

#include "app_database/manager_fixture.h"
#include <algorithm>

namespace morvex::app {
namespace {

using Moves = std::vector<std::string>;

// Plays `moves` from the node at `from` in analysis mode (a differing move
// opens a side line).
void play_from(game::GameState& game, const game::NodePath& from, const Moves& moves) {
  game.analysis_mode = true;
  game.set_current_path(from);
  for (const std::string& san : moves) ASSERT_TRUE(game::play_san_move(game, san)) << san;
}

class TreeImportTest : public testing::ManagerTest {
 protected:
  // The Openings database's lines as the manager reads them back, in the
  // order they were stored.
  std::vector<CachedRepertoireLine> stored_lines() {
    settle();
    manager_.request_opening_lines();
    pump_until([&] { return !manager_.pending_repertoire_query; });
    std::vector<CachedRepertoireLine> lines = manager_.repertoire_lines;
    std::ranges::sort(lines, [](const auto& a, const auto& b) { return a.game_id < b.game_id; });
    return lines;
  }

  // The import's outcome once the store has answered every line.
  ImportOutcome answered(TreeImport& import) {
    EXPECT_TRUE(pump_until([&] { return take_tree_import_answers(import, manager_); }));
    return import.outcome;
  }
};

TEST_F(TreeImportTest, RefusalsComeBeforeAnythingIsStored) {
  game::GameState empty;
  // Neither an Openings database nor a move: the missing database is named.
  auto outcome = import_game_tree_to_openings(manager_, empty.root, std::nullopt, game::LineSide::Both, std::nullopt);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No Opening Tree database designated");
  EXPECT_EQ(import_status(std::unexpected(outcome.error())),
            (ImportStatus{"No Opening Tree database designated", true}));

  open("repertoire");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  outcome = import_game_tree_to_openings(manager_, empty.root, std::nullopt, game::LineSide::Both, std::nullopt);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No moves to import");
  settle();
  EXPECT_TRUE(games_of(0).empty());
}

TEST_F(TreeImportTest, EveryBranchBecomesALineWithTheNamesGiven) {
  open("repertoire");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  // 1. e4 e5 (1... c5 2. Nf3) 2. Nf3 (1. d4)
  game::GameState game;
  play_from(game, {}, {"e4", "e5", "Nf3"});
  play_from(game, {0}, {"c5", "Nf3"});
  play_from(game, {}, {"d4"});
  // 101 characters, the last two of them two bytes each: cut by characters.
  const std::string long_name = std::string(99, 'x') + "\xc3\xa9\xc3\xa9";
  auto outcome = import_game_tree_to_openings(manager_, game.root, long_name, game::LineSide::White, "Main");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->waiting.size(), 3u) << "sent, not yet stored";
  EXPECT_EQ(outcome->outcome, (ImportOutcome{0, 0}));
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  EXPECT_EQ(answered(*outcome), (ImportOutcome{3, 0}));

  const auto lines = stored_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].moves, (Moves{"e4", "e5", "Nf3"}));
  EXPECT_EQ(lines[1].moves, (Moves{"e4", "c5", "Nf3"}));
  EXPECT_EQ(lines[2].moves, Moves{"d4"});
  for (const auto& line : lines) {
    EXPECT_EQ(line.side, game::LineSide::White);
    EXPECT_EQ(line.name, std::string(99, 'x') + "\xc3\xa9");
    EXPECT_EQ(line.variation, "Main");
    EXPECT_EQ(line.sub_variation, std::nullopt);
  }
}

// The count is of the lines the store confirmed: one it refuses (its moves
// are longer than a stored game may be) is a failure, not an imported line.
TEST_F(TreeImportTest, ALineTheStoreRefusesCountsAsFailed) {
  open("repertoire");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  game::GameState game;
  Moves shuffle;
  for (int i = 0; i < 700; ++i) shuffle.insert(shuffle.end(), {"Nf3", "Nf6", "Ng1", "Ng8"});
  play_from(game, {}, shuffle);
  play_from(game, {}, {"d4", "d5"});
  auto import = import_game_tree_to_openings(manager_, game.root, std::nullopt, game::LineSide::White, std::nullopt);
  ASSERT_TRUE(import);
  EXPECT_EQ(import->waiting.size(), 2u) << "the manager sends both";
  const ImportOutcome outcome = answered(*import);
  EXPECT_EQ(outcome, (ImportOutcome{1, 1}));
  EXPECT_EQ(import_status(outcome), (ImportStatus{"Imported 1 lines successfully (1 failed)", false}));
  const auto lines = stored_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].moves, (Moves{"d4", "d5"}));
}

TEST_F(TreeImportTest, NameLengthsAndEmptyNames) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;
  } cases[] = {
      {std::string(100, 'n'), std::string(100, 'n')},
      {std::string(101, 'n'), std::string(100, 'n')},
      {std::string(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  open("repertoire");
  manager_.set_designation(0, DatabaseDesignation::Openings);
  game::GameState game;
  play_from(game, {}, {"c4"});
  for (const Case& c : cases) {
    ASSERT_TRUE(import_game_tree_to_openings(manager_, game.root, c.given, game::LineSide::Both, std::nullopt));
  }
  const auto lines = stored_lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Without an opening name the manager names a line by its event.
    EXPECT_EQ(lines[i].name, cases[i].stored.value_or("Opening Repertoire")) << "case " << i;
  }
}

TEST(ImportStatus, TextsAndErrorFlags) {
  struct Case {
    ImportOutcome outcome;
    ImportStatus status;
  } cases[] = {
      {{3, 2}, {"Imported 3 lines successfully (2 failed)", false}},
      {{3, 0}, {"Imported 3 lines successfully", false}},
      {{0, 4}, {"All 4 lines failed to import", true}},
      {{0, 0}, {"No lines found to import", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(import_status(c.outcome), c.status);
}

}  // namespace
}  // namespace morvex::app
