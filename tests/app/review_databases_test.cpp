// Game Review, the preparedness analysis and Save Copy against real columnar
// stores in a temporary folder, served by their store workers through the
// database manager: where a review is stored, which repertoire lines the
// analysis uses, and where a copy goes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app/ui/app.h"
#include "app_database/manager_fixture.h"
#include "database/analysis/persistence.h"

namespace morvex::app {
namespace {

using testing::ManagerTest;

class ReviewWithDatabases : public ManagerTest {
 protected:
  // The manager built by the fixture goes into the application state once
  // the databases are set up.
  void hand_over() { state.db_manager = std::move(manager_); }

  void pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition not met within the wait";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state.db_manager.poll_events(std::nullopt);
    }
  }

  // The stored game of tab `index` whose White is `white`, onto the board.
  void load_onto_board(std::size_t index, const std::string& white) {
    for (const auto& row : games_of(index)) {
      if (row.white != white) continue;
      ASSERT_TRUE(state.game.load_record(store_record_to_game(row)).has_value());
      state.game.source_game_id = row.game_id;
      state.game.source_database = manager_.tabs.at(index).id.value;
      return;
    }
    FAIL() << "no game of " << white;
  }

  // A run that has evaluated every position: the next poll completes it.
  void evaluated(std::vector<std::int32_t> evaluations) {
    ASSERT_TRUE(state.review.start(state.game).has_value());
    state.review.evaluations = std::move(evaluations);
    state.review.status = training::ReviewSummarizing{};
    state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<training::ReviewComplete>(state.review.status));
  }

  // The menu command "Save Copy to Database" as the application carries it
  // out over this state's databases and board game.
  void save_copy_command() {
    App app = App::create({});
    app.state.db_manager = std::move(state.db_manager);
    app.state.game = state.game;
    app.handle_menu_action(MenuAction::of(MenuActionKind::SaveCopyToDatabase));
    toolbar = app.toolbar;
    state.db_manager = std::move(app.state.db_manager);
  }

  const database::GameReviewRecord& summary() const {
    return std::get<training::ReviewComplete>(state.review.status).summary;
  }

  AppState state;
  ToolbarState toolbar = new_toolbar_state();
};

TEST_F(ReviewWithDatabases, TheReviewIsStoredInTheReviewedGamesDatabaseOnce) {
  open("first");
  open("games");
  save_games(1, {"Alpha", "Beta"});
  load_onto_board(1, "Beta");
  const std::uint64_t game_id = *state.game.source_game_id;
  const auto games_folder = folder("games");
  hand_over();
  // The tab before the game's database closes while the run goes on: the
  // review still goes into the game's own database.
  ASSERT_TRUE(state.review.start(state.game).has_value());
  state.db_manager.close_database(0);
  state.review.evaluations = {20, -35, 40};
  state.review.status = training::ReviewSummarizing{};
  state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<training::ReviewComplete>(state.review.status));
  EXPECT_FALSE(state.review.save_error);

  auto stored = database::load_game_review(games_folder, game_id);
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->game_id, game_id);
  EXPECT_EQ((*stored)->per_move_evals, (std::vector<std::int32_t>{20, -35, 40}));
  EXPECT_EQ((*stored)->analysis_side, database::kNoAnalysisSide);  // no Openings database
  EXPECT_FALSE(std::filesystem::exists(folder("first") / database::kReviewFolder / database::kReviewFile));
  // The move list shows it for the game.
  EXPECT_EQ(state.review_view.game_id, game_id);
  ASSERT_TRUE(state.review_view.record);
  EXPECT_EQ(state.review_view.record->per_move_evals, (std::vector<std::int32_t>{20, -35, 40}));

  // Later polls of the complete run neither save again nor report.
  std::filesystem::remove_all(games_folder / database::kReviewFolder);
  for (int i = 0; i < 3; ++i) state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(games_folder / database::kReviewFolder));
}

TEST_F(ReviewWithDatabases, AReviewOfAClosedDatabaseOrOfAGameFromNowhere) {
  open("games");
  save_games(0, {"Alpha"});
  load_onto_board(0, "Alpha");
  hand_over();
  ASSERT_TRUE(state.review.start(state.game).has_value());
  state.db_manager.close_database(0);
  state.review.evaluations = {10, 10};
  state.review.status = training::ReviewSummarizing{};
  state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  EXPECT_EQ(state.review.save_error, "Failed to save review: Database is no longer open.");

  // A game not loaded from a database is reviewed and shown, never stored.
  state.review.reset();
  state.game.new_game();
  ASSERT_TRUE(game::play_san_move(state.game, "e4").has_value());
  evaluated({15, 25});
  EXPECT_FALSE(state.review.save_error);
  ASSERT_TRUE(state.review_view.record);
  EXPECT_EQ(state.review_view.record->game_id, 0u);
}

TEST_F(ReviewWithDatabases, AFailedSaveIsReportedWithTheStoresText) {
  open("games");
  save_games(0, {"Alpha"});
  load_onto_board(0, "Alpha");
  const auto games_folder = folder("games");
  hand_over();
  // The review folder's place is taken by a file: the save cannot write.
  morvex::testing::write_file(games_folder / database::kReviewFolder, "not a folder");
  evaluated({10, 20});
  ASSERT_TRUE(state.review.save_error);
  EXPECT_TRUE(state.review.save_error->starts_with("Failed to save review: ")) << *state.review.save_error;
}

class PreparednessWithDatabases : public ReviewWithDatabases {
 protected:
  // An Openings database holding `lines` (White's), with the lines cached.
  void openings(const std::vector<std::vector<std::string>>& lines) {
    const std::size_t index = open("openings");
    manager_.set_designation(index, DatabaseDesignation::Openings);
    for (const auto& moves : lines)
      ASSERT_TRUE(manager_.add_opening_line(moves, game::LineSide::White, std::nullopt, std::nullopt, std::nullopt));
    settle();
    hand_over();
    wait_for_lines(lines.size());
  }
  void wait_for_lines(std::size_t count) {
    static_cast<void>(state.repertoire());  // asks for the marked lines
    pump([&] { return state.db_manager.repertoire_lines.size() == count && !state.db_manager.repertoire_lines_dirty; });
  }
  void play(const std::vector<std::string>& moves) {
    state.game.new_game();
    for (const auto& san : moves) ASSERT_TRUE(game::play_san_move(state.game, san).has_value()) << san;
    state.game.go_to_ply(0);
  }
  const std::vector<std::string>& comments_after(std::size_t ply) const {
    const game::GameNode* node = &state.game.root;
    for (std::size_t i = 0; i < ply; ++i) node = &node->children.front();
    return node->comments;
  }
};

TEST_F(PreparednessWithDatabases, RefusalsComeInTheirOrder) {
  hand_over();
  state.start_preparedness_analysis(toolbar, 0);
  EXPECT_EQ(toolbar.status, "A game with at least one move must be loaded before analysis.");
  play({"d4"});
  state.start_preparedness_analysis(toolbar, 0);
  EXPECT_EQ(toolbar.status, "An Opening Tree database must be designated before analysis can proceed.");
  EXPECT_TRUE(toolbar.status_is_error);
}

TEST_F(PreparednessWithDatabases, AnEmptyOpeningsDatabase) {
  openings({});
  play({"d4"});
  state.start_preparedness_analysis(toolbar, 0);
  EXPECT_EQ(toolbar.status, "The Opening Tree database is empty. Add opening lines before analysis.");
  EXPECT_TRUE(comments_after(1).empty());
}

TEST_F(PreparednessWithDatabases, TheStoredLinesAndTheirReload) {
  openings({{"d4", "d5", "c4", "c6"}});
  play({"d4", "d5", "c4", "e6", "Nf3"});
  state.start_preparedness_analysis(toolbar, 0);
  EXPECT_FALSE(toolbar.status);
  EXPECT_EQ(comments_after(4),
            (std::vector<std::string>{"Opponent novelty - no prepared response: opponent played e6 (prepared for: c6)"}));
  // The board shows the position after the deviating move.
  EXPECT_EQ(state.game.current_path, (game::NodePath{0, 0, 0, 0}));

  // A line added later reaches the analysis once the lines are reloaded.
  ASSERT_TRUE(state.db_manager.add_opening_line({"d4", "d5", "c4", "e6", "Nf3"}, game::LineSide::White, std::nullopt,
                                                std::nullopt, std::nullopt));
  wait_for_lines(2);
  state.start_preparedness_analysis(toolbar, 0);
  EXPECT_TRUE(comments_after(4).empty());

  // The end of a review keeps the values and writes the comments once.
  play({"d4", "d5", "c4", "e6", "Nf3", "Nf6", "g3"});
  state.review.preparedness_side = 0;
  evaluated({20, 25, 30, 20, 25, 30, 35, 30});
  EXPECT_EQ(summary().analysis_side, 0);
  EXPECT_EQ(summary().total_plies_analyzed, 7u);
  EXPECT_EQ(summary().recognized_positions, 5u);
  EXPECT_EQ(summary().divergence_count, 0u);
  EXPECT_DOUBLE_EQ(summary().preparation_coverage, 1.0);
  EXPECT_EQ(summary().in_preparation_segments, 1u);
  EXPECT_EQ(state.game.current_path, game::NodePath{});  // the end of a review does not move the board
}

TEST_F(PreparednessWithDatabases, CommentsGoOnlyIntoTheReviewedGame) {
  openings({{"d4", "d5", "c4", "c6"}});
  play({"d4", "d5", "c4", "e6"});
  ASSERT_TRUE(state.review.start(state.game).has_value());
  // The user loads another game while the run goes on.
  play({"d4", "d5", "c4", "e5"});
  state.review.evaluations = {10, 20, 30, 40};
  state.review.status = training::ReviewSummarizing{};
  state.poll_game_review(std::chrono::steady_clock::now(), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<training::ReviewComplete>(state.review.status));
  // The values are those of the reviewed game (e6 deviates)...
  EXPECT_EQ(summary().divergence_count, 1u);
  // ...and the game now on the board is left alone: no comments, and the
  // move list does not show the other game's review for it.
  for (std::size_t ply = 0; ply <= 4; ++ply) EXPECT_TRUE(comments_after(ply).empty()) << ply;
  EXPECT_FALSE(state.review_view.record);
}

TEST_F(ReviewWithDatabases, SaveCopyGoesIntoTheChosenDatabase) {
  open("a");
  open("b");
  save_games(0, {"Alpha"});
  load_onto_board(0, "Alpha");
  const OpenDatabaseId a = manager_.tabs[0].id;
  const OpenDatabaseId b = manager_.tabs[1].id;
  hand_over();
  save_copy_command();
  EXPECT_FALSE(toolbar.status);
  ASSERT_TRUE(state.db_manager.save_copy_picker.open);
  EXPECT_EQ(state.db_manager.save_copy_picker.source, a);
  state.save_copy_of_board_game(toolbar, b);
  std::optional<StatusLine> line;
  pump([&] {
    if (auto taken = state.db_manager.take_status_line()) line = taken;
    return line.has_value();
  });
  EXPECT_EQ(line, (StatusLine{"Game copy saved to database.", false}));
  manager_ = std::move(state.db_manager);
  EXPECT_EQ(whites_of(1), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"Alpha"}));
}

TEST_F(ReviewWithDatabases, SaveCopyWithOnlyTheGamesOwnDatabaseOpen) {
  open("a");
  save_games(0, {"Alpha"});
  load_onto_board(0, "Alpha");
  hand_over();
  save_copy_command();
  EXPECT_FALSE(state.db_manager.save_copy_picker.open);
  // The copy is a new game beside the original, confirmed by the store.
  std::optional<StatusLine> line;
  pump([&] {
    if (auto taken = state.db_manager.take_status_line()) line = taken;
    return line.has_value();
  });
  EXPECT_EQ(line, (StatusLine{"Game copy saved to database.", false}));
  manager_ = std::move(state.db_manager);
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"Alpha", "Alpha"}));
  hand_over();
  state.game.new_game();
  save_copy_command();
  EXPECT_EQ(toolbar.status, "No game loaded from a database.");
}

}  // namespace
}  // namespace morvex::app
