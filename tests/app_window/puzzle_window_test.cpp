// Puzzle Mode in the real window: puzzles stored in a real database
// designated Puzzle come up on the board; the user solves a Black-to-move
// puzzle with the mouse (the program answers on the board), fails the next
// one (the board steps back), resets the statistics through the confirmation
// and stops the mode, getting the game back. Screenshots of each step go to
// the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "app/ui/board/board_panel.h"
#include "app/ui/training/puzzle_frame.h"
#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

constexpr chess::Square sq(const char* name) {
  return static_cast<chess::Square>((name[1] - '1') * 8 + (name[0] - 'a'));
}

void drag_squares(WindowDriver& driver, const char* from, const char* to) {
  const Point a = drawn_board_geometry()->square_center(sq(from));
  const Point b = drawn_board_geometry()->square_center(sq(to));
  driver.drag(a.x, a.y, b.x, b.y);
}

void click_square(WindowDriver& driver, const char* name) {
  const Point p = drawn_board_geometry()->square_center(sq(name));
  driver.click(p.x, p.y);
}

void click_rect(WindowDriver& driver, const std::optional<PointRect>& r) {
  ASSERT_TRUE(r.has_value());
  driver.click((r->min.x + r->max.x) / 2.0f, (r->min.y + r->max.y) / 2.0f);
}

std::string fen_after(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  return game.current_position().to_fen();
}

// A puzzle made as a user makes one: the game played with the mouse, the
// move list's Analysis view, "Create Puzzle from Here" on the move before
// the solution, and File → Save → Save to Puzzle Database.
void make_puzzle(WindowDriver& driver, std::initializer_list<std::pair<const char*, const char*>> moves,
                 std::size_t solution_length, const char* last_before_solution) {
  testing::press_ctrl(driver, XK_n);
  if (testing::find_text(driver, "Confirm", "New Game")) {
    ASSERT_TRUE(testing::click_text(driver, "Confirm", "New Game"));
  }
  for (auto [from, to] : moves) drag_squares(driver, from, to);
  ASSERT_EQ(driver.app().state.game.main_line_length(), moves.size());
  ASSERT_TRUE(testing::click_text(driver, "Analysis", "Move List"));
  for (std::size_t i = 0; i < solution_length; ++i) ASSERT_TRUE(testing::click_text(driver, "<", "Move List"));
  ASSERT_TRUE(testing::click_text(driver, last_before_solution, "move_list_rows", 3));
  ASSERT_TRUE(testing::click_text(driver, "Create Puzzle from Here", "annotation_context_menu"));
  ASSERT_EQ(driver.app().state.game.main_line_length(), solution_length);
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Save", "Save to Puzzle Database"}));
  ASSERT_TRUE(driver.frames_until([&] { return driver.app().toolbar.status == "Game saved to database."; }));
}

bool playing(const App& app) { return std::holds_alternative<training::PuzzlePlaying>(app.state.puzzle.phase); }

TEST(PuzzleWindow, UserSolvesAndFailsPuzzlesWithTheMouseThenStops) {
  morvex::testing::TempDir data("morvex-puzzles");
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(std::nullopt, [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();

  // A Puzzle database with two puzzles: Black wins after 4. Nxe5?, and White
  // mates on f7. The database is created with File → Create Database (its
  // folder typed into the dialog) and designated from its tab's menu.
  DatabaseManager& manager = app.state.db_manager;
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({data.path() / "puzzles"});
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs.empty(); }));
  ASSERT_TRUE(testing::click_text(driver, "puzzles", "Database", 3));
  ASSERT_TRUE(testing::hover_text(driver, "Designation"));
  ASSERT_TRUE(testing::click_text(driver, "Puzzle"));
  ASSERT_EQ(manager.tabs[0].designation, DatabaseDesignation::Puzzle);
  const std::string trap = fen_after({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"});
  make_puzzle(driver,
              {{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}, {"b8", "c6"}, {"f1", "c4"}, {"c6", "d4"}, {"f3", "e5"},
               {"d8", "g5"}, {"e5", "f7"}, {"g5", "g2"}},
              3, "Nxe5");
  make_puzzle(driver, {{"e2", "e4"}, {"e7", "e5"}, {"d1", "h5"}, {"b8", "c6"}, {"f1", "c4"}, {"g8", "f6"}, {"h5", "f7"}},
              1, "Nf6");
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs[0].games_added == 2; }));

  // The user's game, given back at the end: a new game, 1. d4.
  testing::press_ctrl(driver, XK_n);
  if (testing::find_text(driver, "Confirm", "New Game")) {
    ASSERT_TRUE(testing::click_text(driver, "Confirm", "New Game"));
  }
  drag_squares(driver, "d2", "d4");
  ASSERT_TRUE(testing::choose_menu(driver, {"Mode", "Puzzles"}));
  ASSERT_TRUE(driver.frames_until([&] { return playing(app); })) << app.toolbar.status.value_or("");
  driver.frames(3);
  const auto first_id = app.state.puzzle.current_puzzle_id;
  EXPECT_EQ(app.state.game.current_position().to_fen(), trap);
  EXPECT_TRUE(app.state.board_flipped) << "Black to move: the board faces Black";
  ASSERT_TRUE(driver.screenshot("puzzle_playing_black"));

  drag_squares(driver, "d8", "g5");
  driver.frames(2);
  // White's reply is on the board at once (the record's moves are the game's
  // main line; the board walks along it).
  EXPECT_EQ(app.state.game.current_path.size(), 2u);
  EXPECT_EQ(app.state.game.current_node().san, "Nxf7");
  ASSERT_TRUE(driver.screenshot("puzzle_after_reply"));
  ASSERT_TRUE(playing(app));
  click_square(driver, "g5");
  click_square(driver, "g2");
  driver.frames(2);
  EXPECT_EQ(app.state.puzzle.phase, training::PuzzlePhase(training::PuzzleFeedback{true}));
  EXPECT_EQ(app.state.puzzle_stats.total_correct, 1u);
  ASSERT_TRUE(driver.screenshot("puzzle_solved"));

  // Two seconds later the next puzzle; a wrong move is taken back.
  ASSERT_TRUE(driver.frames_until([&] { return playing(app) && app.state.puzzle.current_puzzle_id != first_id; },
                                  std::chrono::seconds(10)));
  driver.frames(3);
  EXPECT_FALSE(app.state.board_flipped);
  ASSERT_TRUE(driver.screenshot("puzzle_playing_white"));
  drag_squares(driver, "h5", "e5");
  driver.frames(2);
  EXPECT_EQ(app.state.puzzle.phase, training::PuzzlePhase(training::PuzzleFeedback{false}));
  EXPECT_TRUE(app.state.game.current_path.empty()) << "the board shows the position before the wrong move";
  EXPECT_EQ(app.state.puzzle_stats.current_streak, 0u);
  ASSERT_TRUE(driver.screenshot("puzzle_incorrect"));

  // Reset through the confirmation.
  click_rect(driver, drawn_puzzle_window().reset);
  driver.frames(2);
  ASSERT_TRUE(app.toolbar.puzzle_reset_confirm_open);
  ASSERT_TRUE(driver.screenshot("puzzle_reset_confirmation"));
  click_rect(driver, drawn_puzzle_window().confirm_reset);
  EXPECT_FALSE(app.toolbar.puzzle_reset_confirm_open);
  EXPECT_EQ(app.state.puzzle_stats, settings::PuzzleStats{});

  click_rect(driver, drawn_puzzle_window().stop);
  driver.frames(3);
  EXPECT_EQ(app.applied_mode, AppMode::GameReview);
  EXPECT_EQ(morvex::testing::main_line_sans(app.state.game), (std::vector<std::string>{"d4"}));
  ASSERT_TRUE(driver.screenshot("puzzle_stopped"));
}

}  // namespace
}  // namespace morvex::app
