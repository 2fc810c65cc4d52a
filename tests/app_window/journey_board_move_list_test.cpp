// User journeys in the real window over the board, the move list and the
// header editor, driven by X input only: the replies marked while in check,
// a refused date fixed in "Edit Headers", nothing of a replaced game left in
// the move list, the repertoire's guidance under the moves, and a piece set
// picked in Options > Pieces. One program start serves them all, in order;
// each journey begins with File > New Game.
//
// What the user had before this start: a database designated Openings
// (empty) in the settings, and an assets folder with the two sets the
// program brings and one the user added.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/board/board_windows.h"
#include "app_window/journey_support.h"
#include "database/scalable/scalable_database.h"
#include "settings/manager_config.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = MenuActionKind;
using testing::WindowDriver;

Pos2 centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }
Point centre(const PointRect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

const DrawnItem* drawn(const DrawnItems& items, const std::string& key) { return find_drawn_item(items, key); }

// The drawn items whose key begins with `prefix`, that prefix cut off.
std::vector<std::string> drawn_with_prefix(const DrawnItems& items, std::string_view prefix) {
  std::vector<std::string> keys;
  for (const DrawnItem& item : items)
    if (item.key.starts_with(prefix)) keys.push_back(item.key.substr(prefix.size()));
  return keys;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BoardAndMoveListJourneys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_.emplace("morvex-journey-board");
    const fs::path settings = home_->path() / "settings";
    fs::create_directories(settings);
    // An empty database the user designated Openings before.
    const fs::path openings = home_->path() / "repertoire";
    ASSERT_TRUE(database::ScalableDatabase::create(openings).has_value());
    settings::ManagerConfig config;
    config.databases = {{openings, settings::DatabaseDesignation::Openings, false}};
    std::ofstream(settings / settings::kManagerConfigFileName) << config.serialize();
    // The program's two sets, and one the user added: a copy of the serif set.
    const fs::path pieces = home_->path() / "assets" / "piece";
    const fs::path source = fs::path(MORVEX_SOURCE_DIR) / "assets-src" / "piece";
    for (const char* set : {"standard", "serif"}) {
      fs::create_directories(pieces / set);
      fs::copy(source / set, pieces / set, fs::copy_options::recursive);
    }
    fs::copy(source / "serif", pieces / "mine", fs::copy_options::recursive);

    const fs::path assets = home_->path() / "assets";
    driver_.emplace(settings, [assets](AppContext& context) { context.asset_dir = assets; });
    ASSERT_TRUE(driver_->ok()) << driver_->error();
    // The Openings database opens beside the first frames.
    ASSERT_TRUE(driver_->frames_until([] { return !state().db_manager.open_pending(); }));
    ASSERT_EQ(state().db_manager.tabs.size(), 1u);
  }
  static void TearDownTestSuite() {
    driver_.reset();
    home_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(driver_ && driver_->ok());
    new_game();
  }

  static WindowDriver& d() { return *driver_; }
  // Frames until `done` holds, within the driver's generous bound.
  template <typename Predicate>
  static bool eventually(Predicate done) {
    return d().frames_until(done);
  }
  // Drags a piece and waits until the move is on the board.
  static void play(std::string_view from, std::string_view to) {
    const std::size_t ply = state().game.current_path.size();
    testing::drag_piece(d(), from, to);
    ASSERT_TRUE(eventually([&] { return state().game.current_path.size() == ply + 1; })) << from << to;
  }
  static App& app() { return driver_->app(); }
  static AppState& state() { return driver_->app().state; }

  // Opens a top-level menu with a click and clicks one of its entries.
  static void choose(const char* menu, K entry) {
    const auto m = app().menu_bar_layout().find_menu(menu);
    ASSERT_TRUE(m.has_value()) << menu;
    d().click(centre(*m).x, centre(*m).y);
    const auto e = app().menu_bar_layout().find_entry(entry);
    ASSERT_TRUE(e.has_value()) << menu;
    d().click(centre(*e).x, centre(*e).y);
  }
  // File > New Game, confirmed when the game has moves.
  static void new_game() {
    choose("File", K::NewGame);
    if (testing::drawn_window("New Game")) {
      ASSERT_TRUE(testing::click_widget(d(), "New Game", "Confirm", ImVec4(0.0f, 0.3f, 1.0f, 1.0f)));
    }
    ASSERT_TRUE(d().frames_until([] { return state().game.main_line_length() == 0; }));
  }
  static void click_item(const DrawnItems& items, const std::string& key) {
    d().frames(1);
    const DrawnItem* item = drawn(items, key);
    ASSERT_NE(item, nullptr) << key;
    d().click(centre(item->rect).x, centre(item->rect).y);
  }
  static void press(KeySym key) {
    d().input().key_down(key);
    d().frames(2);
    d().input().key_up(key);
    d().frames(2);
  }
  static void ctrl(KeySym key) {
    d().input().key_down(XK_Control_L);
    press(key);
    d().input().key_up(XK_Control_L);
    d().frames(2);
  }
  // A control of the Move List tab where it was drawn in the last frame.
  static void click_in_move_list(const std::string& key) { click_item(state().move_list_items, key); }
  // Right-clicks the move rows until the context menu opens on `path`.
  static bool open_context_menu(const game::NodePath& path) {
    ImGuiWindow* rows = testing::drawn_window("move_list_rows");
    if (!rows) return false;
    const ImRect area = rows->Rect();
    for (float y = area.Min.y + 8.0f; y < std::min(area.Max.y, area.Min.y + 120.0f); y += 12.0f) {
      for (float x = area.Min.x + 10.0f; x < area.Max.x; x += 20.0f) {
        d().click(x, y, 3);
        const auto& opened = state().move_list_edit.context_menu_path;
        if (opened == path) return true;
        if (opened) press(XK_Escape);
      }
    }
    return false;
  }
  // The move list's drawn items hold `key`, within a generous time.
  static bool move_list_shows(const std::string& key) {
    return eventually([&] { return drawn(state().move_list_items, key) != nullptr; });
  }
  // The header section of the move list open, its ECO field given `text`
  // and Enter.
  static void type_into_eco(const char* text) {
    if (!drawn(state().move_list_items, "header:ECO:")) click_item(state().move_list_items, "header section");
    click_item(state().move_list_items, "header:ECO:");
    d().type(text);
    press(XK_Return);
  }
  // Folds the header section away again (it takes the rows' room).
  static void close_header_section() {
    d().frames(1);
    if (drawn(state().move_list_items, "header:ECO:")) click_item(state().move_list_items, "header section");
    ASSERT_TRUE(d().frames_until([] { return drawn(state().move_list_items, "header:ECO:") == nullptr; }));
  }
  // The colour of the board's pixel `inset` points inside a square's top
  // left corner (clear of the piece) in a freshly drawn frame.
  static std::array<int, 3> square_colour(std::string_view square, float inset = 4.0f) {
    const auto geometry = drawn_board_geometry();
    EXPECT_TRUE(geometry.has_value());
    if (!geometry) return {};
    const PointRect rect = geometry->square_rect(testing::square_named(square));
    d().window().render_frame(app());
    int width = 0, height = 0;
    const auto pixels = d().window().read_back_buffer(width, height);
    d().window().present();
    const auto x = static_cast<std::size_t>(rect.min.x + inset);
    const auto y = static_cast<std::size_t>(rect.min.y + inset);
    const std::size_t at = (y * static_cast<std::size_t>(width) + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
  }

  inline static std::optional<morvex::testing::TempDir> home_;
  inline static std::optional<WindowDriver> driver_;
};

TEST_F(BoardAndMoveListJourneys, UserInCheckSeesTheRepliesMarked) {
  // 1.e4 f5 2.Qh5+: Black's only replies are g6 and nothing else; the king
  // on e8 is red.
  play("e2", "e4");
  play("f7", "f5");
  play("d1", "h5");
  ASSERT_EQ(morvex::testing::main_line_sans(state().game), (std::vector<std::string>{"e4", "f5", "Qh5+"}));
  const auto geometry = drawn_board_geometry();
  ASSERT_TRUE(geometry);
  const Point g7 = geometry->square_center(testing::square_named("g7"));
  d().click(g7.x, g7.y);
  ASSERT_TRUE(eventually([] { return state().game.selected_square == testing::square_named("g7"); }));
  EXPECT_TRUE(d().screenshot("journey_check_replies_marked"));
  const auto g6 = square_colour("g6");  // the block: green over a light square
  const auto g5 = square_colour("g5");  // no reply: the dark square as it is
  const auto e8 = square_colour("e8");  // the king in check: red over a light square
  EXPECT_GT(g6[1], g6[0]) << "g6 " << g6[0] << "," << g6[1] << "," << g6[2];
  EXPECT_GT(g5[0], g5[1]) << "g5 " << g5[0] << "," << g5[1] << "," << g5[2];
  EXPECT_GT(e8[0], 200) << "e8 red";
  EXPECT_LT(e8[1], 150) << "e8 " << e8[0] << "," << e8[1] << "," << e8[2];
  // The block is played with a second click.
  const Point to = geometry->square_center(testing::square_named("g6"));
  d().click(to.x, to.y);
  EXPECT_TRUE(eventually([] { return morvex::testing::main_line_sans(state().game).back() == "g6"; }));
}

TEST_F(BoardAndMoveListJourneys, UserFixesARefusedDateInEditHeaders) {
  choose("File", K::EditHeaders);
  const DrawnItems& items = app().header_editor_items();
  ASSERT_TRUE(d().frames_until([&] { return drawn(items, "Edit Headers:White:") != nullptr; }));
  // "?" is the field's placeholder: the typed name is the whole name.
  click_item(items, "Edit Headers:White:");
  d().type("Tester, Alice");
  click_item(items, "Edit Headers:Date:");
  d().type("2024.02.30");
  click_item(items, "Edit Headers:Save");
  ASSERT_TRUE(d().frames_until([&] { return drawn(items, "Edit Headers:date error") != nullptr; }));
  d().frames(2);  // the window has taken its new size
  EXPECT_TRUE(d().screenshot("journey_header_editor_refused_date"));
  // The whole message, Save and Cancel are inside the window, and the window
  // inside the main window.
  ImGuiWindow* editor = testing::drawn_window("Edit Headers");
  ASSERT_NE(editor, nullptr);
  const ImRect frame = editor->Rect();
  for (const char* key : {"Edit Headers:date error", "Edit Headers:Save", "Edit Headers:Cancel"}) {
    const DrawnItem* item = drawn(items, key);
    ASSERT_NE(item, nullptr) << key;
    EXPECT_TRUE(frame.Contains(ImRect(item->rect.min.x, item->rect.min.y, item->rect.max.x, item->rect.max.y))) << key;
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_TRUE(ImRect(0.0f, 0.0f, display.x, display.y).Contains(frame));
  // Corrected, the message goes before Save.
  click_item(items, "Edit Headers:Date:");
  ctrl(XK_a);
  d().type("2024.02.29");
  ASSERT_TRUE(d().frames_until([&] { return drawn(items, "Edit Headers:date error") == nullptr; }));
  EXPECT_TRUE(d().screenshot("journey_header_editor_date_fixed"));
  click_item(items, "Edit Headers:Save");
  ASSERT_TRUE(d().frames_until([] { return !app().toolbar.header_editor_open; }));
  const game::GameMetadata& header = state().game.metadata;
  EXPECT_EQ(header.white, "Tester, Alice");
  EXPECT_EQ(header.black, "?");
  EXPECT_EQ(header.date, (game::CalendarDate{2024, 2, 29}));
  // The move list's header section is titled with the new name.
  click_item(state().move_list_items, "header section");
  ASSERT_TRUE(move_list_shows("header:White:"));
  EXPECT_TRUE(d().screenshot("journey_header_in_move_list"));
  close_header_section();
}

TEST_F(BoardAndMoveListJourneys, UserReplacesTheGameAndNothingOfTheOldOneRemains) {
  // New Game > Confirm: the Analysis view with a side line of two moves,
  // collapsed, and a refused ECO code.
  click_in_move_list("Analysis view");
  ASSERT_TRUE(eventually([] { return state().game.analysis_mode; }));
  play("e2", "e4");
  play("e7", "e5");
  click_in_move_list("nav:|<");
  ASSERT_TRUE(eventually([] { return state().game.current_path.empty(); }));
  play("d2", "d4");
  play("d7", "d5");
  ASSERT_EQ(state().game.root.children.size(), 2u);
  click_in_move_list("nav:|<");  // the line of the current move is never folded
  ASSERT_TRUE(eventually([] { return state().game.current_path.empty(); }));
  click_in_move_list("Collapse All");
  ASSERT_TRUE(eventually([] { return !state().move_list_nodes.empty(); }));
  type_into_eco("Z99");
  const std::string refused = "header:error:ECO must be A-E followed by two digits (e.g., B07)";
  ASSERT_TRUE(move_list_shows(refused));
  EXPECT_TRUE(d().screenshot("journey_replace_before_new_game"));
  new_game();
  d().frames(2);
  EXPECT_EQ(drawn(state().move_list_items, refused), nullptr) << "the refused code stays with the old game";
  EXPECT_FALSE(state().move_list_header.eco.text);
  EXPECT_FALSE(state().game.metadata.eco);
  EXPECT_TRUE(state().move_list_nodes.empty());
  EXPECT_TRUE(d().screenshot("journey_replace_after_new_game"));

  // Reset Board in the Board tab's menu, on a game without moves: at once.
  type_into_eco("Z98");
  ASSERT_TRUE(move_list_shows(refused));
  const DockView::DrawnTab* board_tab = nullptr;
  for (const auto& tab : app().dock_view().drawn_tabs())
    if (tab.tab == Tab::Board) board_tab = &tab;
  ASSERT_NE(board_tab, nullptr);
  d().click(centre(board_tab->rect).x, centre(board_tab->rect).y, 3);
  ImGuiWindow* popup = nullptr;
  ASSERT_TRUE(d().frames_until([&] {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if (window->Active && (window->Flags & ImGuiWindowFlags_Popup)) popup = window;
    return popup != nullptr;
  }));
  EXPECT_TRUE(d().screenshot("journey_replace_board_menu"));
  ASSERT_TRUE(testing::click_widget(d(), popup->Name, "Reset Board", ImVec4(0.0f, 0.0f, 1.0f, 1.0f)));
  ASSERT_TRUE(d().frames_until([&] { return drawn(state().move_list_items, refused) == nullptr; }));
  EXPECT_FALSE(state().move_list_header.eco.text);

  // The position editor's Confirm.
  type_into_eco("Z97");
  ASSERT_TRUE(move_list_shows(refused));
  choose("File", K::NewPosition);
  ASSERT_TRUE(d().frames_until([] { return drawn_position_editor().has_value(); }));
  const Point confirm = centre(drawn_position_editor()->confirm);
  d().click(confirm.x, confirm.y);
  ASSERT_TRUE(d().frames_until([] { return !app().toolbar.position_editor_open; }));
  d().frames(2);
  EXPECT_EQ(drawn(state().move_list_items, refused), nullptr);
  EXPECT_FALSE(state().move_list_header.eco.text);
  EXPECT_TRUE(d().screenshot("journey_replace_after_position_editor"));
  close_header_section();
}

TEST_F(BoardAndMoveListJourneys, UserSeesTheRepertoireMovesWhilePlayingAnOpening) {
  // The repertoire is empty: the start position is outside it.
  ASSERT_TRUE(move_list_shows("guidance:Outside repertoire"));
  click_in_move_list("Analysis view");
  ASSERT_TRUE(eventually([] { return state().game.analysis_mode; }));
  play("e2", "e4");
  play("e7", "e5");
  play("g1", "f3");
  // 1.e4 e5 2.Nf3 becomes a line for White, from Nf3's menu.
  const auto add_line_for_white = [](const game::NodePath& path) {
    ASSERT_TRUE(open_context_menu(path));
    ASSERT_TRUE(testing::click_widget(d(), "annotation_context_menu", "  Create new line \u25B8",
                                      ImVec4(0.0f, 0.0f, 1.0f, 1.0f)));
    ASSERT_TRUE(d().frames_until([] { return testing::drawn_window("opening_tree_designation_submenu") != nullptr; }));
    ASSERT_TRUE(testing::click_widget(d(), "opening_tree_designation_submenu", "For White",
                                      ImVec4(0.0f, 0.0f, 1.0f, 1.0f)));
  };
  add_line_for_white({0, 0, 0});
  click_in_move_list("nav:|<");
  ASSERT_TRUE(move_list_shows("guidance:Your move: e4")) << "the line reaches the guidance once stored";
  click_in_move_list("nav:>");
  ASSERT_TRUE(move_list_shows("guidance:Opponent moves: e5"));
  // Black answers 1...c5 instead: outside; then that becomes a line too.
  play("c7", "c5");
  ASSERT_EQ(state().game.current_path, (game::NodePath{0, 1}));
  ASSERT_TRUE(move_list_shows("guidance:Outside repertoire"));
  add_line_for_white({0, 1});
  click_in_move_list("nav:<");
  ASSERT_TRUE(move_list_shows("guidance:Opponent moves: e5, c5"));
  EXPECT_TRUE(d().screenshot("journey_repertoire_opponent_moves"));
  click_in_move_list("nav:>");
  ASSERT_TRUE(move_list_shows("guidance:Your move: Nf3"));
  EXPECT_EQ(drawn_with_prefix(state().move_list_items, "guidance:"), std::vector<std::string>{"Your move: Nf3"});
  EXPECT_TRUE(d().screenshot("journey_repertoire_your_move"));
}

TEST_F(BoardAndMoveListJourneys, UserPicksAPieceSetInOptionsPieces) {
  EXPECT_EQ(app().piece_textures.set_name, "standard");
  const auto options = app().menu_bar_layout().find_menu("Options");
  ASSERT_TRUE(options);
  d().click(centre(*options).x, centre(*options).y);
  const auto pieces = app().menu_bar_layout().find_menu("Pieces");
  ASSERT_TRUE(pieces);
  d().move(centre(*pieces).x, centre(*pieces).y);
  ASSERT_TRUE(d().frames_until([] { return app().menu_bar_layout().piece_sets.size() == 3; }));
  std::vector<std::string> offered;
  for (const auto& [name, rect] : app().menu_bar_layout().piece_sets) offered.push_back(name);
  EXPECT_EQ(offered, (std::vector<std::string>{"mine", "serif", "standard"}));
  EXPECT_TRUE(d().screenshot("journey_pieces_submenu"));
  const auto mine = app().menu_bar_layout().find_piece_set("mine");
  ASSERT_TRUE(mine);
  // Along the submenu's row first, so the pointer does not cross the
  // Options menu's other entries on its way.
  d().move(centre(*mine).x, centre(*pieces).y);
  d().click(centre(*mine).x, centre(*mine).y);
  ASSERT_TRUE(d().frames_until([] { return app().piece_textures.set_name == "mine"; }));
  EXPECT_EQ(app().piece_textures.textures.size(), 12u);
  // Kept at once in the settings file.
  EXPECT_NE(file_text(d().settings_dir() / settings::kEngineConfigFileName).find("\"piece_set\": \"mine\""),
            std::string::npos);
  EXPECT_TRUE(d().screenshot("journey_piece_set_mine"));
}

}  // namespace
}  // namespace morvex::app
