// The board in the real window: a user plays moves with the mouse, draws an
// arrow with a key held, promotes a pawn through the promotion window, and
// watches an engine's arrows and evaluation bar. Screenshots of each step go
// to the build folder.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/board/board_panel.h"
#include "app/ui/board/board_windows.h"
#include "chess/position.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "settings/engine_config.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

constexpr chess::Square sq(const char* name) {
  return static_cast<chess::Square>((name[1] - '1') * 8 + (name[0] - 'a'));
}

Point square_center(const char* name) { return drawn_board_geometry()->square_center(sq(name)); }

std::vector<std::string> main_line(const game::GameState& game) { return morvex::testing::main_line_sans(game); }

void drag_squares(WindowDriver& driver, const char* from, const char* to, unsigned button = 1) {
  const Point a = square_center(from);
  const Point b = square_center(to);
  driver.drag(a.x, a.y, b.x, b.y, button);
}

void click_square(WindowDriver& driver, const char* name) {
  const Point p = square_center(name);
  driver.click(p.x, p.y);
}

TEST(BoardWindow, UserPlaysMovesArrowsAndAPromotionWithTheMouse) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  ASSERT_TRUE(drawn_board_geometry());
  // The default set's twelve pictures are loaded.
  EXPECT_EQ(app.piece_textures.textures.size(), 12u) << "assets: " << app.asset_dir.value_or("none");

  // The board is centred across its tab (the evaluation bar is not shown).
  const BoardGeometry g = *drawn_board_geometry();
  EXPECT_GE(g.square, 40.0f);

  drag_squares(driver, "e2", "e4");  // drag and drop
  click_square(driver, "e7");        // click-click
  click_square(driver, "e5");
  drag_squares(driver, "g1", "f3");
  EXPECT_EQ(main_line(app.state.game), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  EXPECT_EQ(app.state.game.current_path.size(), 3u);

  // A green arrow: W held during a right-button drag.
  driver.input().key_down(XK_w);
  drag_squares(driver, "d7", "d5", 3);
  driver.input().key_up(XK_w);
  driver.frames(2);
  ASSERT_EQ(app.state.game.current_node().shapes.size(), 1u);
  EXPECT_EQ(app.state.game.current_node().shapes[0],
            (game::Shape{game::ShapeColor::Green, sq("d7"), sq("d5")}));

  // A selected piece with its legal targets, for the screenshot.
  click_square(driver, "f8");
  EXPECT_EQ(app.state.game.selected_square, sq("f8"));
  ASSERT_TRUE(driver.screenshot("board_after_nf3"));
  click_square(driver, "f8");

  // Flipped with Ctrl+F (Options → Flip Board): a1 is at the top right.
  testing::press_ctrl(driver, XK_f);
  ASSERT_TRUE(driver.screenshot("board_flipped"));
  EXPECT_TRUE(app.state.board_flipped);
  EXPECT_EQ(drawn_board_geometry()->square_at(square_center("a1")), sq("a1"));
  EXPECT_GT(square_center("a1").x, square_center("h8").x);
  testing::press_ctrl(driver, XK_f);
  EXPECT_FALSE(app.state.board_flipped);

  // The New Game and Save FEN windows, for a look: Ctrl+N with moves on the
  // board asks first; Ctrl+Shift+S.
  testing::press_ctrl(driver, XK_n);
  ASSERT_TRUE(testing::wait_for_text(driver, "Confirm", "New Game"));
  ASSERT_TRUE(driver.screenshot("board_new_game"));
  ASSERT_TRUE(testing::click_text(driver, "Cancel", "New Game"));
  EXPECT_EQ(main_line(app.state.game), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  testing::press_ctrl(driver, XK_s, true);
  ASSERT_TRUE(testing::wait_for_text(driver, "Copy to Clipboard", "Save FEN"));
  ASSERT_TRUE(driver.screenshot("board_save_fen"));
  ASSERT_TRUE(testing::click_text(driver, "Cancel", "Save FEN"));

  // A promotion from a position set up in the Position Editor by clicks.
  auto centre = [](const PointRect& r) { return Point{(r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f}; };
  auto click_at = [&](Point p) { driver.click(p.x, p.y); };
  auto click_cell = [&](const char* name) {
    const PointRect board = drawn_position_editor()->board;
    const float column = static_cast<float>(name[0] - 'a');
    const float row = static_cast<float>('8' - name[1]);
    click_at(Point{board.min.x + column * 40.0f + 20.0f, board.min.y + row * 40.0f + 20.0f});
  };
  // File → New Position; White king a1, Black king h7, White pawn a7.
  const auto set_up_pawn_ending = [&](bool screenshots) {
    ASSERT_TRUE(testing::choose_menu(driver, {"File", "New Position"}));
    ASSERT_TRUE(driver.frames_until([] { return drawn_position_editor().has_value(); }));
    click_at(centre(drawn_position_editor()->clear_board));
    if (screenshots) {
      click_at(centre(drawn_position_editor()->confirm));  // no kings: refused
      EXPECT_EQ(app.toolbar.editor_error, "Position must have exactly one white king and one black king.");
      EXPECT_TRUE(drawn_position_editor().has_value());
    }
    click_at(centre(drawn_position_editor()->palette[0]));  // white king
    click_cell("a1");
    click_at(centre(drawn_position_editor()->palette[6]));  // black king
    click_cell("h7");
    click_at(centre(drawn_position_editor()->palette[5]));  // white pawn
    click_cell("a7");
    if (screenshots) {
      ASSERT_TRUE(driver.screenshot("position_editor"));
    }
    click_at(centre(drawn_position_editor()->confirm));
    ASSERT_FALSE(drawn_position_editor().has_value()) << app.toolbar.editor_error.value_or("");
    EXPECT_EQ(app.state.game.current_position().to_fen(), "8/P6k/8/8/8/8/8/K7 w - - 0 1");
    driver.frames(2);
  };
  set_up_pawn_ending(true);
  drag_squares(driver, "a7", "a8");
  ASSERT_TRUE(app.state.game.pending_promotion);
  driver.frames(2);
  const auto buttons = drawn_promotion_buttons();
  ASSERT_TRUE(buttons);
  ASSERT_TRUE(driver.screenshot("board_promotion_window"));
  const PointRect knight = (*buttons)[3];
  driver.click((knight.min.x + knight.max.x) / 2.0f, (knight.min.y + knight.max.y) / 2.0f);
  EXPECT_FALSE(app.state.game.pending_promotion);
  EXPECT_EQ(main_line(app.state.game), (std::vector<std::string>{"a8=N"}));

  // Cancel plays nothing.
  set_up_pawn_ending(false);
  click_square(driver, "a7");
  click_square(driver, "a8");
  ASSERT_TRUE(app.state.game.pending_promotion);
  driver.frames(2);
  const PointRect cancel = (*drawn_promotion_buttons())[4];
  driver.click((cancel.min.x + cancel.max.x) / 2.0f, (cancel.min.y + cancel.max.y) / 2.0f);
  EXPECT_FALSE(app.state.game.pending_promotion);
  EXPECT_TRUE(main_line(app.state.game).empty());

  // Mate: the banner covers the board. The start position again from the
  // Board tab's menu, then the fool's mate played with the mouse.
  ASSERT_TRUE(testing::click_text(driver, "Board", "##dock_area", 3));
  ASSERT_TRUE(testing::click_text(driver, "Reset Board"));
  for (auto [from, to] : {std::pair{"f2", "f3"}, {"e7", "e5"}, {"g2", "g4"}, {"d8", "h4"}}) drag_squares(driver, from, to);
  EXPECT_EQ(app.state.game.current_position().to_fen(),
            "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("board_mate_banner"));
}

TEST(BoardWindow, EngineArrowsAndTheEvaluationBarFollowARealEngine) {
  constexpr const char* kStockfish = "/usr/games/stockfish";
  if (!std::filesystem::exists(kStockfish)) GTEST_SKIP() << "no stockfish";
  // A profile with three lines, saved before the program starts.
  morvex::testing::TempDir settings_dir("morvex-board-engine");
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 3}};
  ASSERT_TRUE(settings::save_engine_config(config, settings_dir / settings::kEngineConfigFileName, std::cerr));
  WindowDriver driver(settings_dir.path());
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  const float square_without_bar = drawn_board_geometry()->square;
  // After 1.e4 Black is to move: the bar shows White's point of view.
  drag_squares(driver, "e2", "e4");
  ASSERT_EQ(main_line(app.state.game), (std::vector<std::string>{"e4"}));
  // The profile into slot A from the Engine tab, then Start.
  testing::point_at_engine_item(driver, "Profiles", true);
  testing::point_at_engine_item(driver, "profile 0:Activate", true);
  testing::point_at_engine_item(driver, "profiles:Close", true);
  engine::EngineSession& engine = app.state.engine_a;
  ASSERT_TRUE(driver.frames_until([&] { return engine.state() == engine::EngineState::Ready; }, std::chrono::seconds(20)));
  testing::point_at_engine_item(driver, "A:Start", true);
  ASSERT_TRUE(driver.frames_until([&] {
    return engine.lines().size() == 3 && engine.lines().front().depth >= 12;
  }, std::chrono::seconds(120)));
  driver.frames(3);
  // The board gives the bar its room.
  EXPECT_LE(drawn_board_geometry()->square, square_without_bar);
  ASSERT_TRUE(driver.screenshot("board_engine_arrows"));
  testing::point_at_engine_item(driver, "A:Stop", true);
  testing::point_at_engine_item(driver, "A:Unload", true);
}

}  // namespace
}  // namespace morvex::app
