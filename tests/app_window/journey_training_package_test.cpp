// A user's journeys with training material in the real window, by input
// only. The user has an empty Puzzle database and an empty Openings
// database; lines go into the repertoire from the move list, the game is
// checked against them with the "Opening Preparedness Analysis" window,
// puzzles are cut from the game and stored ("Add Puzzle to Database", then
// File → Save → Save to Puzzle Database), all of it is exported as a
// package, and the package is opened through File → Open .morvex File,
// typed into the real zenity dialog: its databases hold as many puzzles and
// lines as were exported. A second journey copies a stored game into its own
// database when no other is open.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_window/journey_support.h"
#include "app_window/user_databases.h"
#include "app_window/window_driver.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

// X11 last: its macros (None, Status) clash with names in the headers above.
#include "app_window/x_windows.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = MenuActionKind;
using testing::click_widget;
using testing::drag_piece;
using testing::make_database;
using testing::settings_with;
using testing::WindowDriver;

Pos2 centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

class JourneyTraining : public ::testing::Test {
 protected:
  App& app() { return driver->app(); }
  AppState& state() { return driver->app().state; }
  std::string status() { return app().toolbar.status.value_or(""); }

  void click(const std::optional<Rect>& rect) {
    ASSERT_TRUE(rect) << "control not drawn";
    driver->click(centre(*rect).x, centre(*rect).y);
  }
  void press(KeySym key) {
    driver->input().key_down(key);
    driver->frames(2);
    driver->input().key_up(key);
    driver->frames(2);
  }
  // A menu of the menu bar opened with a click, a submenu pointed at when
  // given, and the entry clicked.
  void choose(const char* menu, K entry, const char* submenu = nullptr) {
    const MenuBarLayout& bar = app().menu_bar_layout();
    click(bar.find_menu(menu));
    if (submenu != nullptr) {
      const auto sub = bar.find_menu(submenu);
      ASSERT_TRUE(sub) << submenu;
      driver->move(centre(*sub).x, centre(*sub).y);
      driver->frames(3);
    }
    click(bar.find_entry(entry));
    driver->frames(2);
  }
  // A button of the training windows drawn in the last frame.
  void click_training_item(const std::string& key) {
    ASSERT_TRUE(driver->frames_until([&] { return find_drawn_item(app().training_items(), key) != nullptr; }, 10s))
        << key;
    click(find_drawn_item(app().training_items(), key)->rect);
  }
  // Right-clicks the move rows until the context menu opens for `path`.
  bool open_context_menu(const game::NodePath& path) {
    ImGuiWindow* rows = testing::drawn_window("move_list_rows");
    if (!rows) return false;
    const ImRect area = rows->Rect();
    for (float y = area.Min.y + 8.0f; y < std::min(area.Max.y, area.Min.y + 160.0f); y += 12.0f) {
      for (float x = area.Min.x + 10.0f; x < area.Max.x; x += 24.0f) {
        driver->click(x, y, 3);
        const auto& opened = state().move_list_edit.context_menu_path;
        if (opened == path) return true;
        if (opened) press(XK_Escape);
      }
    }
    return false;
  }
  // An entry of the open move menu (or of its submenu when `window` names it).
  bool click_menu_entry(std::string_view label, std::string_view window = "annotation_context_menu") {
    return click_widget(*driver, window, label, ImVec4(0.0f, 0.0f, 1.0f, 1.0f),
                        {.area = {}, .step_x = 12.0f, .step_y = 5.0f});
  }
  // The board's current path moved back one move with the move list's "<".
  void step_back() {
    ASSERT_TRUE(click_widget(*driver, "Move List", "<", ImVec4(0.0f, 0.5f, 0.6f, 1.0f),
                             {.area = {}, .step_x = 8.0f, .step_y = 6.0f, .from_bottom = true}));
  }
  // Waits for the status line to read `text`.
  bool status_becomes(const std::string& text, std::chrono::seconds limit = 30s) {
    return driver->frames_until([&] { return status() == text; }, limit);
  }

  morvex::testing::TempDir home{"morvex-journey-training"};
  std::optional<WindowDriver> driver;
};

TEST_F(JourneyTraining, BuildLinesAndPuzzlesExportThemAndOpenThePackage) {
  if (!platform::find_program("zenity")) GTEST_SKIP() << "zenity is not installed";
  make_database(home / "tactics");
  make_database(home / "openings");
  driver.emplace(settings_with(home.path(), {{home / "tactics", settings::DatabaseDesignation::Puzzle, true},
                                             {home / "openings", settings::DatabaseDesignation::Openings, true}}));
  ASSERT_TRUE(driver->ok()) << driver->error();
  DatabaseManager& manager = state().db_manager;
  ASSERT_TRUE(driver->frames_until([&] { return manager.tabs.size() == 2; }, 60s));

  // Automation → Opening Preparedness Analysis before there is anything to
  // compare: the window says why and Analyze stays disabled.
  choose("Automation", K::OpeningPreparedness);
  ASSERT_TRUE(driver->frames_until([&] { return state().preparedness_report.notice.has_value(); }, 10s));
  EXPECT_EQ(*state().preparedness_report.notice, "A game with at least one move must be loaded before analysis.");
  const DrawnItem* analyze = find_drawn_item(app().training_items(), "Analyze");
  ASSERT_NE(analyze, nullptr);
  EXPECT_FALSE(analyze->enabled);
  EXPECT_TRUE(driver->screenshot("journey_preparedness_not_ready"));
  click_training_item("Cancel");
  EXPECT_FALSE(state().preparedness_report.open);

  // The game 1.e4 e5 2.Nc3 Nc6 3.Bc4 in the Analysis view, and 2.Nf3 beside
  // it, which goes into the repertoire for White.
  ASSERT_TRUE(click_widget(*driver, "Move List", "Analysis", ImVec4(0.0f, 0.0f, 1.0f, 0.25f),
                           {.area = {}, .step_x = 10.0f, .step_y = 8.0f}));
  ASSERT_TRUE(state().game.analysis_mode);
  for (const auto& [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"b1", "c3"}, {"b8", "c6"}, {"f1", "c4"}})
    drag_piece(*driver, from, to);
  ASSERT_EQ(morvex::testing::main_line_sans(state().game),
            (std::vector<std::string>{"e4", "e5", "Nc3", "Nc6", "Bc4"}));
  for (int i = 0; i < 3; ++i) step_back();
  drag_piece(*driver, "g1", "f3");
  const game::NodePath knight_line{0, 0, 1};
  ASSERT_EQ(state().game.current_path, knight_line);
  ASSERT_TRUE(open_context_menu(knight_line));
  ASSERT_TRUE(click_menu_entry("  Create new line \u25B8"));
  ASSERT_TRUE(driver->frames_until([] { return testing::drawn_window("opening_tree_designation_submenu") != nullptr; }));
  EXPECT_TRUE(driver->screenshot("journey_line_submenu"));
  ASSERT_TRUE(click_menu_entry("For White", "opening_tree_designation_submenu"));
  ASSERT_TRUE(driver->frames_until([&] { return manager.repertoire_lines.size() == 1; }, 30s)) << status();
  EXPECT_EQ(manager.repertoire_lines[0].moves, (std::vector<std::string>{"e4", "e5", "Nf3"}));

  // A second line for Black: 1.d4 d5 beside the game's first move.
  for (int i = 0; i < 3; ++i) step_back();
  ASSERT_TRUE(state().game.current_path.empty());
  drag_piece(*driver, "d2", "d4");
  drag_piece(*driver, "d7", "d5");
  const game::NodePath queens_line{1, 0};
  ASSERT_EQ(state().game.current_path, queens_line);
  ASSERT_TRUE(open_context_menu(queens_line));
  ASSERT_TRUE(click_menu_entry("  Create new line \u25B8"));
  ASSERT_TRUE(driver->frames_until([] { return testing::drawn_window("opening_tree_designation_submenu") != nullptr; }));
  ASSERT_TRUE(click_menu_entry("For Black", "opening_tree_designation_submenu"));
  ASSERT_TRUE(driver->frames_until([&] { return manager.repertoire_lines.size() == 2; }, 30s)) << status();

  // Automation → Opening Preparedness Analysis for White: 2.Nc3 left the
  // preparation; the comment is on the move and the board shows it.
  choose("Automation", K::OpeningPreparedness);
  ASSERT_TRUE(driver->frames_until(
      [&] { return state().preparedness_report.open && !state().preparedness_report.notice.has_value(); }, 30s))
      << state().preparedness_report.notice.value_or("");
  click_training_item("White");
  EXPECT_TRUE(driver->screenshot("journey_preparedness_window"));
  click_training_item("Analyze");
  ASSERT_TRUE(status_becomes(
      "Opening preparedness (White): 1 deviation in 3 recognized positions, written as comments."));
  EXPECT_FALSE(state().preparedness_report.open);
  const game::GameNode& knight_c3 = state().game.root.children[0].children[0].children[0];
  ASSERT_EQ(knight_c3.san, "Nc3");
  ASSERT_EQ(knight_c3.comments.size(), 1u);
  EXPECT_EQ(knight_c3.comments[0], "Left opening prep: played Nc3 (expected: Nf3)");
  EXPECT_EQ(state().game.current_path, (game::NodePath{0, 0, 0}));
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("journey_preparedness_comment"));

  // A puzzle from the position after 1...e5, stored with the menu's "Add
  // Puzzle to Database".
  ASSERT_TRUE(open_context_menu(game::NodePath{0, 0}));
  ASSERT_TRUE(click_menu_entry("Create Puzzle from Here"));
  ASSERT_TRUE(driver->frames_until([&] { return state().clipped_puzzle_fen.has_value(); }, 10s));
  EXPECT_EQ(state().game.metadata.white, "Puzzle");
  ASSERT_TRUE(open_context_menu(game::NodePath{0}));
  EXPECT_TRUE(driver->screenshot("journey_add_puzzle_menu"));
  ASSERT_TRUE(click_menu_entry("Add Puzzle to Database"));
  ASSERT_TRUE(status_becomes("Game saved to database.")) << status();
  EXPECT_FALSE(state().clipped_puzzle_fen.has_value());

  // A second puzzle from the position after 2...Nc6 (its solution 3.Bc4),
  // stored with File → Save → Save to Puzzle Database.
  // The status line's ✕ clears the first save's message.
  click(app().toolbar_row().dismiss_status);
  ASSERT_TRUE(status().empty());
  ASSERT_TRUE(open_context_menu(game::NodePath{0, 0}));
  ASSERT_TRUE(click_menu_entry("Create Puzzle from Here"));
  ASSERT_TRUE(driver->frames_until([&] { return state().clipped_puzzle_fen.has_value(); }, 10s));
  ASSERT_EQ(morvex::testing::main_line_sans(state().game), (std::vector<std::string>{"Bc4"}));
  choose("File", K::SaveToPuzzleDb, "Save");
  ASSERT_TRUE(status_becomes("Game saved to database.")) << status();

  // File → Export .morvex Package: both databases' content, to a typed path.
  choose("File", K::ExportMorvex);
  const PackageDialogInputs& offered = app().package_export_inputs();
  ASSERT_TRUE(driver->frames_until(
      [&] {
        return !offered.puzzles_reading && !offered.lines_reading && offered.puzzles_available == 2 &&
               offered.lines_available == 2;
      },
      30s))
      << offered.puzzles_available << " puzzles, " << offered.lines_available << " lines";
  const PackageDialogWidgets& dialog = app().package_export_widgets();
  click(dialog.path_field);
  driver->type((home / "course").string());
  click(dialog.export_button);
  ASSERT_TRUE(driver->frames_until([&] { return app().package_export_dialog.result.has_value(); }, 30s));
  ASSERT_TRUE(app().package_export_dialog.result->success) << app().package_export_dialog.result->error.value_or("");
  ASSERT_TRUE(fs::exists(home / "course.morvex"));
  EXPECT_TRUE(driver->screenshot("journey_package_exported"));
  click(dialog.close_button);

  // The two databases closed with their tabs' menus, so the package's own
  // databases take the designations when they open.
  for (int i = 0; i < 2; ++i) {
    const auto tab = app().database_widgets.at("tab/0");
    ASSERT_TRUE(tab);
    driver->click(centre(*tab).x, centre(*tab).y, 3);
    ASSERT_TRUE(driver->frames_until([&] { return app().database_widgets.at("menu/Close").has_value(); }, 10s));
    click(app().database_widgets.at("menu/Close"));
    ASSERT_TRUE(driver->frames_until([&] { return manager.tabs.size() == static_cast<std::size_t>(1 - i); }, 30s));
  }

  // File → Open .morvex File, the package's path typed into zenity.
  choose("File", K::OpenMorvexFile);
  ASSERT_TRUE(testing::type_into_file_dialog(*driver, "Open .morvex File", (home / "course.morvex").string(),
                                             "journey_package_zenity"));
  ASSERT_TRUE(status_becomes("Opened .morvex file: " + (home / "course.morvex").string() +
                                 " (2 puzzles; 2 repertoire lines)",
                             120s))
      << status();
  ASSERT_TRUE(driver->frames_until([&] { return manager.tabs.size() == 2 && !manager.open_pending(); }, 60s));
  EXPECT_EQ(manager.tabs[0].name, "course");
  EXPECT_EQ(manager.tabs[0].designation, DatabaseDesignation::Puzzle);
  EXPECT_EQ(manager.tabs[1].name, "course repertoire");
  EXPECT_EQ(manager.tabs[1].designation, DatabaseDesignation::Openings);
  // The lines' database, selected as it opened, lists them once its index
  // is built.
  const DatabaseTab& lines_tab = manager.tabs[1];
  ASSERT_TRUE(driver->frames_until(
      [&] {
        return !lines_tab.index_building && !lines_tab.browser.searching && lines_tab.browser.page &&
               lines_tab.browser.page->total_count == 2;
      },
      60s));
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("journey_package_opened"));

  // The same counts where the training features look: the export dialog
  // counts the new Puzzle and Openings databases.
  choose("File", K::ExportMorvex);
  ASSERT_TRUE(driver->frames_until(
      [&] {
        return !offered.puzzles_reading && !offered.lines_reading && offered.puzzles_available == 2 &&
               offered.lines_available == 2;
      },
      60s))
      << offered.puzzles_available << " puzzles, " << offered.lines_available << " lines";
  EXPECT_TRUE(driver->screenshot("journey_package_counts_again"));
  click(dialog.close_button);
}

TEST_F(JourneyTraining, SaveACopyIntoTheGamesOwnDatabase) {
  database::GameRow game;
  game.white = "Alpha";
  game.black = "Beta";
  game.result = "1-0";
  game.moves = "e4 e5 Nf3";
  make_database(home / "games", {game});
  driver.emplace(settings_with(home.path(), {{home / "games", settings::DatabaseDesignation::GeneralGames, true}}));
  ASSERT_TRUE(driver->ok()) << driver->error();
  DatabaseManager& manager = state().db_manager;
  ASSERT_TRUE(driver->frames_until([&] { return manager.tabs.size() == 1; }, 60s));
  BrowsePanel& browser = manager.tabs[0].browser;
  ASSERT_TRUE(driver->frames_until([&] { return browser.page && browser.page->total_count == 1 && !browser.searching; },
                                   60s));

  // The stored game onto the board with Edit of its line's menu.
  ASSERT_TRUE(testing::BrowserControls(*driver, browser).choose_from_menu("row:0", "menu:Edit"));
  ASSERT_TRUE(driver->frames_until([&] { return state().game.source_game_id.has_value(); }, 30s));
  EXPECT_EQ(state().game.metadata.white, "Alpha");

  // File → Save → Save Copy to Database: with only the game's own database
  // open, the copy goes there, beside the original.
  choose("File", K::SaveCopyToDatabase, "Save");
  ASSERT_TRUE(status_becomes("Game copy saved to database.")) << status();
  EXPECT_FALSE(manager.save_copy_picker.open);
  ASSERT_TRUE(driver->frames_until([&] { return browser.page && browser.page->total_count == 2 && !browser.searching; },
                                   60s));
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("journey_copy_in_own_database"));
}

}  // namespace
}  // namespace morvex::app
