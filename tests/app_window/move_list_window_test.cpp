// The move list in the real window: a long annotated game loaded from PGN,
// shown in the Analysis view and driven with real X input.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

#include "app_window/window_driver.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "pgn/game_record_builder.h"
#include "support/annotated_pgn.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

// The screen rectangle of the ImGui window whose name contains `part`.
std::optional<ImRect> window_rect(std::string_view part) {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(window->Name).find(part) != std::string_view::npos && window->WasActive)
      return window->Rect();
  return std::nullopt;
}

TEST(MoveListWindow, LongAnnotatedGameInTheAnalysisView) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  std::uint64_t next_id = 1;
  const auto parsed = pgn::parse_pgn_text(morvex::testing::annotated_pgn(60), next_id);
  ASSERT_EQ(parsed.games.size(), 1u);
  ASSERT_EQ(parsed.games[0].moves.size(), 120u);
  AppState& state = driver.app().state;
  ASSERT_TRUE(state.game.load_record(parsed.games[0]).has_value());
  state.move_list_tab = move_list::MoveListTab::Analysis;
  state.game.analysis_mode = true;
  state.game.go_to_ply(14);
  state.move_list_scroll_to_current = true;
  driver.frames(4);
  EXPECT_TRUE(driver.screenshot("move_list_analysis"));

  // The arrow keys move through the game (each held for a few frames, as a
  // person's key press is).
  auto press = [&](KeySym key) {
    driver.input().key_down(key);
    driver.frames(2);
    driver.input().key_up(key);
    driver.frames(2);
  };
  press(XK_Left);
  EXPECT_EQ(state.game.current_path.size(), 13u);
  press(XK_Right);
  press(XK_Right);
  EXPECT_EQ(state.game.current_path, game::NodePath(15, 0));

  // A right click on the first move opens the context menu at the pointer;
  // Escape closes it.
  state.game.set_current_path({});
  state.move_list_scroll_to_current = true;
  driver.frames(3);
  // The second line of rows begins with Black's second move, Nc6.
  const auto top = window_rect("move_list_rows");
  ASSERT_TRUE(top);
  driver.click(top->Min.x + 10.0f, top->Min.y + 30.0f, 3);
  EXPECT_EQ(state.move_list_edit.context_menu_path, (game::NodePath{0, 0, 0, 0}));
  driver.frames(2);
  EXPECT_TRUE(driver.screenshot("move_list_context_menu"));
  press(XK_Escape);
  EXPECT_FALSE(state.move_list_edit.context_menu_path.has_value());

  // The Game view shows the main line only.
  state.move_list_tab = move_list::MoveListTab::Game;
  state.game.analysis_mode = false;
  state.game.go_to_ply(40);
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("move_list_game_view"));
}

}  // namespace
}  // namespace morvex::app
