// The drawn move list panel in a headless ImGui context: the context menu's
// close rules, the comment editor's keys, the views and the save row's
// absence without databases.

#include "app/ui/move_list/move_list_panel.h"

#include <gtest/gtest.h>

#include "app/move_list/annotation.h"
#include "app/ui/move_list/move_list_parts.h"
#include "app/headless_ui.h"
#include "game/game_state.h"

namespace morvex::app {
namespace {

using move_list::MoveListTab;

constexpr int kEscapeKey = 1;
constexpr int kEnterKey = 2;
constexpr int kLeftKey = 3;
constexpr int kRightKey = 4;

struct Panel {
  Panel() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_LeftArrow] = kLeftKey;
    io.KeyMap[ImGuiKey_RightArrow] = kRightKey;
    game.analysis_mode = true;
    for (const char* san : {"e4", "e5", "Nf3", "Nc6"}) EXPECT_TRUE(game::play_san_move(game, san).has_value());
    game.set_current_path({0});
    EXPECT_TRUE(game::play_san_move(game, "c5").has_value());
    game.set_current_path({});
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 600));
    ImGui::Begin("Move List", nullptr, ImGuiWindowFlags_NoSavedSettings);
    MoveListView view{.game = game,
                      .edit = edit,
                      .nodes = nodes,
                      .tab = tab,
                      .review_view = review,
                      .header = header,
                      .save = save,
                      .scroll_to_current = scroll,
                      .clipped_puzzle_fen = puzzle_fen,
                      .line_request = line_request,
                      .puzzle_save_requested = puzzle_requested,
                      .store = nullptr,
                      .deviation = std::nullopt,
                      .guidance = guidance,
                      .mode = AppMode::GameReview,
                      .openings_designated = false,
                      .puzzle_database = false,
                      .now = move_list::Clock::now(),
                      .repaint_requested = false,
                      .drawn = &drawn};
    drawn.clear();
    show_move_list(view);
    ImGui::End();
  }
  void frame() {
    ui.frame([this] { draw(); });
  }
  void key(int index) {
    ImGui::GetIO().KeysDown[index] = true;
    frame();
    ImGui::GetIO().KeysDown[index] = false;
    frame();
  }
  void click(float x, float y, int button = 0) {
    ui.click(x, y, [this] { draw(); }, button);
  }

  testing::HeadlessUi ui;
  game::GameState game;
  move_list::MoveListEditState edit;
  move_list::CollapseMap nodes;
  MoveListTab tab = MoveListTab::Analysis;
  move_list::ReviewView review;
  move_list::HeaderEditBuffers header;
  move_list::SaveRowState save;
  bool scroll = false;
  std::optional<std::string> puzzle_fen;
  std::optional<move_list::OpeningLineRequest> line_request;
  bool puzzle_requested = false;
  std::optional<training::RepertoireContinuations> guidance;
  DrawnItems drawn;
};

std::vector<std::string> guidance_rows(const DrawnItems& drawn) {
  std::vector<std::string> rows;
  for (const DrawnItem& item : drawn)
    if (item.key.starts_with("guidance:")) rows.push_back(item.key.substr(9));
  return rows;
}

TEST(MoveListPanel, ContextMenuStaysForItsOpeningClickAndClosesOnAClickElsewhereOrEscape) {
  Panel panel;
  panel.frame();
  // As the right click on a move does: open with the pointer's position in
  // the frame the click is released.
  panel.ui.move(200, 300);
  panel.ui.press(1);
  panel.frame();
  panel.ui.release(1);
  move_list::open_context_menu(panel.edit, {0, 1}, move_list::MenuAnchor{200, 300});
  panel.frame();  // the opening click's frame: it must not close the menu
  panel.frame();
  EXPECT_EQ(panel.edit.context_menu_path, (game::NodePath{0, 1}));
  panel.click(390, 590);  // a click on nothing
  EXPECT_FALSE(panel.edit.context_menu_path);

  move_list::open_context_menu(panel.edit, {0, 1}, move_list::MenuAnchor{200, 300});
  panel.frame();
  panel.key(kEscapeKey);
  EXPECT_FALSE(panel.edit.context_menu_path);

  // Without a known pointer the menu is drawn at (100, 100); its first item
  // is "Comment", which opens the editor and closes the menu.
  move_list::open_context_menu(panel.edit, {0, 0}, std::nullopt);
  panel.frame();
  panel.click(120, 100 + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() * 0.5f);
  EXPECT_FALSE(panel.edit.context_menu_path);
  EXPECT_TRUE(panel.edit.comment_editor_open);
  EXPECT_EQ(panel.edit.comment_edit_path, (game::NodePath{0, 0}));
}

TEST(MoveListPanel, CommentEditorSavesOnCtrlEnterAndCancelsOnEscape) {
  Panel panel;
  panel.frame();
  move_list::open_comment_editor(panel.edit, panel.game.root, {0});
  panel.frame();
  panel.frame();  // the field takes the keyboard focus
  for (char c : std::string("Best by test")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
  panel.frame();
  EXPECT_EQ(panel.edit.comment_text, "Best by test");
  ImGui::GetIO().KeyCtrl = true;
  panel.key(kEnterKey);
  ImGui::GetIO().KeyCtrl = false;
  panel.frame();
  EXPECT_FALSE(panel.edit.comment_editor_open);
  EXPECT_EQ(game::node_at(panel.game.root, {0})->comments, (std::vector<std::string>{"Best by test"}));

  move_list::open_comment_editor(panel.edit, panel.game.root, {0});
  panel.frame();
  panel.frame();
  for (char c : std::string(" and more")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
  panel.frame();
  panel.key(kEscapeKey);
  EXPECT_FALSE(panel.edit.comment_editor_open);
  EXPECT_EQ(game::node_at(panel.game.root, {0})->comments, (std::vector<std::string>{"Best by test"}));
}

TEST(MoveListPanel, ViewsFollowTheGameAndArrowKeysWorkInEveryView) {
  Panel panel;
  panel.tab = MoveListTab::Game;
  panel.frame();  // analysis_mode set: the view follows it
  EXPECT_EQ(panel.tab, MoveListTab::Analysis);
  ImGui::GetIO().KeysDown[kRightKey] = true;
  panel.frame();
  ImGui::GetIO().KeysDown[kRightKey] = false;
  EXPECT_EQ(panel.game.current_path, (game::NodePath{0}));
  EXPECT_TRUE(panel.scroll);  // the next Analysis frame scrolls to it
  panel.frame();
  EXPECT_FALSE(panel.scroll);

  panel.tab = MoveListTab::GameReview;  // no stored game: falls back to Game
  panel.frame();
  EXPECT_EQ(panel.tab, MoveListTab::Game);
  EXPECT_FALSE(panel.game.analysis_mode);
  panel.key(kLeftKey);
  EXPECT_TRUE(panel.game.current_path.empty());

  panel.game.source_game_id = 5;
  panel.tab = MoveListTab::GameReview;
  panel.frame();
  EXPECT_EQ(panel.tab, MoveListTab::GameReview);
  EXPECT_TRUE(panel.review.loaded);  // looked up (no database: nothing found)
  EXPECT_FALSE(panel.review.record);
}

TEST(MoveListPanel, RepertoireGuidanceRowsUnderTheList) {
  using training::RepertoireContinuations;
  struct Case {
    std::optional<RepertoireContinuations> guidance;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {RepertoireContinuations{{}, std::nullopt, false}, {"Outside repertoire"}},
      {RepertoireContinuations{{}, "Nf3", true}, {"Your move: Nf3"}},
      {RepertoireContinuations{{"e5", "c5"}, std::nullopt, true}, {"Opponent moves: e5, c5"}},
      {RepertoireContinuations{{"d5"}, "c4", true}, {"Your move: c4", "Opponent moves: d5"}},
      // Inside, at the end of every line: nothing more to show.
      {RepertoireContinuations{{}, std::nullopt, true}, {}},
  };
  for (const Case& c : cases) {
    Panel panel;
    panel.guidance = c.guidance;
    panel.frame();
    EXPECT_EQ(guidance_rows(panel.drawn), c.rows);
    // The rows stay inside the panel, under the navigation bar.
    for (const DrawnItem& item : panel.drawn)
      if (item.key.starts_with("guidance:")) {
        EXPECT_LE(item.rect.max.y, 600.0f) << item.key;
      }
  }
}

}  // namespace
}  // namespace morvex::app
