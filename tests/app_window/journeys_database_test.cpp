// The journey table of the databases: created and opened through the File
// menu and the Database tab, filled by a PGN import, searched, games opened,
// saved, updated, copied, cut, pasted and deleted through the menus, the
// row and background menus and the accelerators (the native menu's Edit
// ids), designated in the designations window and the tab menu, exported to
// PGN, summarised and closed; then the training commands that need a
// designated database: Bulk Import to Openings, a repertoire line from the
// move menu, Opening Review and Puzzles. One program start for the table;
// the file dialogs answer as the user types a path into them.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/database/browser_view.h"
#include "app_window/journey_table.h"
#include "support/files.h"
#include "support/game_lines.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::choose_menu;
using testing::click_text;
using testing::drag_piece;
using testing::find_text;
using testing::Journey;
using testing::JourneyWorld;
using testing::press_ctrl;
using testing::wait_for_text;
using testing::white_at_bottom;

// Six games a user has in a PGN file.
constexpr const char* kClubGames = R"([Event "Club"]
[Site "Hall"]
[Date "2021.03.04"]
[Round "1"]
[White "Alpha, Ann"]
[Black "Beta, Ben"]
[Result "1-0"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0

[Event "Club"]
[Site "Hall"]
[Date "2021.03.11"]
[Round "2"]
[White "Gamma, Gil"]
[Black "Alpha, Ann"]
[Result "0-1"]

1. d4 d5 2. c4 e6 3. Nc3 Nf6 0-1

[Event "Club"]
[Site "Hall"]
[Date "2021.03.18"]
[Round "3"]
[White "Beta, Ben"]
[Black "Gamma, Gil"]
[Result "1/2-1/2"]

1. c4 e5 2. Nc3 Nf6 1/2-1/2

[Event "Club"]
[Site "Hall"]
[Date "2022.05.02"]
[Round "4"]
[White "Delta, Dora"]
[Black "Beta, Ben"]
[Result "1-0"]

1. e4 c5 2. Nf3 d6 3. d4 cxd4 1-0

[Event "Club"]
[Site "Hall"]
[Date "2022.05.09"]
[Round "5"]
[White "Alpha, Ann"]
[Black "Delta, Dora"]
[Result "0-1"]

1. Nf3 d5 2. g3 Nf6 0-1

[Event "Club"]
[Site "Hall"]
[Date "2022.05.16"]
[Round "6"]
[White "Gamma, Gil"]
[Black "Delta, Dora"]
[Result "1-0"]

1. e4 e6 2. d4 d5 1-0
)";

constexpr std::uint64_t kClubGameCount = 6;

bool shot(JourneyWorld& w, const std::string& name) { return w.driver->screenshot("journey_" + name); }

DatabaseManager& manager(JourneyWorld& w) { return w.app().state.db_manager; }
DatabaseTab* tab_named(JourneyWorld& w, const std::string& name) {
  for (DatabaseTab& tab : manager(w).tabs)
    if (tab.name == name) return &tab;
  return nullptr;
}
BrowsePanel& browser(JourneyWorld& w) { return manager(w).selected_tab()->browser; }

Pos2 centre_of(const Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// Clicks a control of the Database tab recorded under `key`.
bool click_panel(JourneyWorld& w, const std::string& key) {
  std::optional<Rect> at;
  w.driver->frames_until([&] { return (at = w.app().database_widgets.at(key)).has_value(); });
  if (!at) return false;
  const Pos2 c = centre_of(*at);
  w.driver->click(c.x, c.y);
  return true;
}

// The database's tab clicked (its name on the tab strip), and its browser
// settled on a page.
bool settled(JourneyWorld& w) {
  const DatabaseTab* tab = manager(w).selected_tab();
  return tab && !tab->importing && !tab->index_building && !tab->browser.searching && tab->browser.page.has_value() &&
         !tab->browser.follow_up_pending;
}
bool select_database(JourneyWorld& w, const std::string& name) {
  if (!click_text(*w.driver, name, "Database")) return false;
  return w.driver->frames_until([&] { return manager(w).selected_tab() && manager(w).selected_tab()->name == name; }) &&
         w.driver->frames_until([&] { return settled(w); }, 60s);
}

// Where a browser control is: a game line is taken on its first cell's
// text (its middle may be a column border, which resizes).
std::optional<ImVec2> control_at(JourneyWorld& w, const std::string& key) {
  const DrawnControl* control = browser(w).drawn(key);
  if (!control) return std::nullopt;
  const float x = key.starts_with("row:") ? control->min_x + 20.0f : (control->min_x + control->max_x) * 0.5f;
  return ImVec2(x, (control->min_y + control->max_y) * 0.5f);
}
// Clicks a browser control once it stands still (results arriving move the
// panel's lower parts, as they would under a user's pointer).
bool click_control(JourneyWorld& w, const std::string& key, unsigned button = 1) {
  std::optional<ImVec2> at;
  const bool steady = w.driver->frames_until(
      [&] {
        const auto before = control_at(w, key);
        w.driver->frames(3);
        at = control_at(w, key);
        return before && at && before->x == at->x && before->y == at->y;
      },
      30s);
  if (!steady || !at) return false;
  w.driver->click(at->x, at->y, button);
  return true;
}
// A line's menu entry, chosen as a user does: a right-click on the line,
// again if a click that landed while the list moved opened no menu.
// `screenshot` names a picture of the open menu, taken before the choice.
bool choose_from_row_menu(JourneyWorld& w, const std::string& row, const std::string& entry,
                          const std::string& screenshot = "") {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!click_control(w, row, 3)) return false;
    if (!w.driver->frames_until([&] { return control_at(w, entry).has_value(); }, 15s)) continue;
    if (!screenshot.empty()) {
      EXPECT_TRUE(shot(w, screenshot));
    }
    return click_control(w, entry);
  }
  return false;
}
// The click comes once the window holds Shift down (a loaded machine can
// deliver it a few frames late).
void shift_click_control(JourneyWorld& w, const std::string& key) {
  w.driver->input().key_down(XK_Shift_L);
  EXPECT_TRUE(w.driver->frames_until([] { return ImGui::GetIO().KeyShift; }, 30s));
  EXPECT_TRUE(click_control(w, key)) << key;
  w.driver->input().key_up(XK_Shift_L);
  EXPECT_TRUE(w.driver->frames_until([] { return !ImGui::GetIO().KeyShift; }, 30s));
}

// Types over the text of a browser field (a click, all selected, typed).
// (The panel's parts may still move when the click comes: the field is
// taken again until it is the one being edited.)
void retype_control(JourneyWorld& w, const std::string& key, std::string_view text) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(click_control(w, key)) << key;
    w.driver->frames(2);
    if (ImGui::GetIO().WantTextInput) break;
  }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << key << " is not being edited";
  testing::select_all_and_delete(*w.driver);
  w.driver->type(text);
  w.driver->frames(2);
}

// "Search" pressed in the selected database's browser: how many games match.
// The browser follows the board's position, so the board goes to the start
// of its game first ("|<" of the move list), where every game matches.
std::uint64_t search_count(JourneyWorld& w) {
  if (!w.app().state.game.current_path.empty()) {
    EXPECT_TRUE(click_text(*w.driver, "|<", "Move List"));
    // The position search starts once the board has stood still a moment.
    w.driver->frames_until([] { return false; }, 1s);
  }
  EXPECT_TRUE(w.driver->frames_until([&] { return settled(w) && !browser(w).stats_request_pending; }, 60s));
  EXPECT_TRUE(click_control(w, "search"));
  EXPECT_TRUE(w.driver->frames_until([&] { return settled(w); }, 60s));
  return browser(w).page ? browser(w).page->total_count : 0;
}

// Frames until the store's confirmation reaches the status line.
void expect_status(JourneyWorld& w, const std::string& text) {
  EXPECT_TRUE(w.status_becomes(text)) << w.status();
  w.dismiss_status();
}

void fresh_game(JourneyWorld& w) {
  if (w.app().state.game.main_line_length() == 0 && !w.app().state.game.source_game_id) return;
  press_ctrl(*w.driver, XK_n);
  if (find_text(*w.driver, "Confirm", "New Game")) {
    EXPECT_TRUE(click_text(*w.driver, "Confirm", "New Game"));
  }
}

// A folder chosen in the dialog becomes a database tab of that name.
void create_database_from_the_file_menu(JourneyWorld& w) {
  // The Engine tab closed (View → Engine): the Database tab takes the
  // window's whole height, its empty space below the results included.
  ASSERT_TRUE(choose_menu(*w.driver, {"View", "Engine"}));
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Create Database"}));
  ASSERT_TRUE(w.answer_dialog({w.home() / "games"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return tab_named(w, "games") != nullptr; }, 60s));
  ASSERT_TRUE(select_database(w, "games"));
  EXPECT_TRUE(shot(w, "database_created"));
}

void import_a_pgn_file_with_the_import_button(JourneyWorld& w) {
  ASSERT_TRUE(click_panel(w, "import_pgn"));
  ASSERT_TRUE(w.answer_dialog({w.home() / "club.pgn"}));
  EXPECT_EQ(w.last_dialog_title(), "Import PGN Files");
  ASSERT_TRUE(w.driver->frames_until([&] { return tab_named(w, "games")->importing; }, 30s));
  ASSERT_TRUE(w.driver->frames_until(
      [&] { return !tab_named(w, "games")->importing && !tab_named(w, "games")->index_building; }, 120s));
  EXPECT_EQ(search_count(w), kClubGameCount);
  EXPECT_TRUE(shot(w, "imported"));
}

void search_a_player_and_open_a_game_with_the_row_menu(JourneyWorld& w) {
  retype_control(w, "filter:player", "Delta");
  ASSERT_EQ(browser(w).player_filter, "Delta");
  EXPECT_EQ(search_count(w), 3u);
  ASSERT_TRUE(choose_from_row_menu(w, "row:0", "menu:Edit"));
  ASSERT_TRUE(w.driver->frames_until([&] { return w.app().state.game.source_game_id.has_value(); }, 30s));
  const auto& white = w.app().state.game.metadata.white;
  const auto& black = w.app().state.game.metadata.black;
  EXPECT_TRUE(white == "Delta, Dora" || black == "Delta, Dora") << white << " - " << black;
  EXPECT_TRUE(shot(w, "game_opened"));
  // The filter emptied again for the next rows.
  retype_control(w, "filter:player", "");
}

void play_on_and_update_the_game_in_the_database(JourneyWorld& w) {
  const game::GameState& game = w.app().state.game;
  const std::size_t before = game.main_line_length();
  // To the end of the game with the move list's ">|", then 4. h3 (each of
  // Delta's games ends with White to move and the h-pawn at home).
  ASSERT_TRUE(click_text(*w.driver, ">|", "Move List"));
  ASSERT_EQ(game.current_path.size(), before);
  drag_piece(*w.driver, "h2", "h3");
  ASSERT_EQ(game.main_line_length(), before + 1);
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Update in Database"}));
  expect_status(w, "Game saved to database.");
  EXPECT_TRUE(game.source_game_id.has_value());
  EXPECT_EQ(search_count(w), kClubGameCount) << "the update replaced the game";
}

void save_the_game_as_a_new_entry(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save as New Entry"}));
  expect_status(w, "Game saved to database.");
  EXPECT_EQ(search_count(w), kClubGameCount + 1);
}

// Into the selected database, as a new game (the board's game stays a new
// game: Save to Database adds it, it does not link it).
void start_a_new_game_and_save_it_to_the_database(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "games"));
  fresh_game(w);
  drag_piece(*w.driver, "b2", "b3");
  drag_piece(*w.driver, "e7", "e5");
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save to Database"}));
  expect_status(w, "Game saved to database.");
  EXPECT_EQ(search_count(w), kClubGameCount + 2);
}

void open_a_second_database_with_the_plus_button(JourneyWorld& w) {
  ASSERT_TRUE(click_panel(w, "add_database"));
  ASSERT_TRUE(w.answer_dialog({w.home() / "second"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return tab_named(w, "second") != nullptr; }, 60s));
  EXPECT_EQ(manager(w).tabs.size(), 2u);
}

void save_a_copy_of_the_game_to_the_other_database(JourneyWorld& w) {
  ASSERT_TRUE(w.app().state.game.source_game_id.has_value());
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save Copy to Database"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "OK", "Save Copy to Database"));
  EXPECT_TRUE(shot(w, "save_copy_picker"));
  ASSERT_TRUE(click_text(*w.driver, "second", "Save Copy to Database"));
  ASSERT_TRUE(click_text(*w.driver, "OK", "Save Copy to Database"));
  expect_status(w, "Game copy saved to database.");
  ASSERT_TRUE(select_database(w, "second"));
  EXPECT_EQ(search_count(w), 1u);
}

void copy_two_games_with_ctrl_c_and_paste_them_with_ctrl_v(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "games"));
  ASSERT_EQ(search_count(w), kClubGameCount + 2);
  // Each click is seen before the next: the first selects a row, the
  // Shift-click extends the selection to two.
  ASSERT_TRUE(click_control(w, "row:0"));
  ASSERT_TRUE(w.driver->frames_until([&] { return browser(w).selected_ids.size() == 1u; }, 30s));
  shift_click_control(w, "row:1");
  ASSERT_TRUE(w.driver->frames_until([&] { return browser(w).selected_ids.size() == 2u; }, 30s))
      << browser(w).selected_ids.size();
  press_ctrl(*w.driver, XK_c);
  EXPECT_TRUE(w.driver->frames_until([&] { return manager(w).clipboard.items.size() == 2u; }, 30s))
      << manager(w).clipboard.items.size();
  ASSERT_TRUE(select_database(w, "second"));
  press_ctrl(*w.driver, XK_v);
  ASSERT_TRUE(w.driver->frames_until([&] { return search_count(w) == 3u; }, 30s));
  EXPECT_TRUE(shot(w, "pasted_with_keys"));
}

void cut_a_game_from_the_row_menu_and_paste_it_on_the_background(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "second"));
  ASSERT_EQ(search_count(w), 3u);
  ASSERT_TRUE(choose_from_row_menu(w, "row:0", "menu:Cut", "row_menu"));
  ASSERT_TRUE(select_database(w, "games"));
  // A secondary click on the browser's empty space below the pager.
  const DrawnControl* pager = browser(w).drawn("next");
  ASSERT_NE(pager, nullptr);
  w.driver->click(pager->min_x + 4.0f, pager->max_y + 30.0f, 3);
  ASSERT_TRUE(click_control(w, "bg:Paste"));
  ASSERT_TRUE(w.driver->frames_until([&] { return search_count(w) == kClubGameCount + 3; }, 30s));
  ASSERT_TRUE(select_database(w, "second"));
  EXPECT_TRUE(w.driver->frames_until([&] { return search_count(w) == 2u; }, 30s)) << "cut games leave their database";
}

void cut_with_ctrl_x_and_paste_from_the_row_menu(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "second"));
  ASSERT_EQ(search_count(w), 2u);
  // The click is seen (the row selected) before the accelerator that cuts it.
  ASSERT_TRUE(click_control(w, "row:0"));
  ASSERT_TRUE(w.driver->frames_until([&] { return browser(w).selected_ids.size() == 1u; }, 30s));
  press_ctrl(*w.driver, XK_x);
  ASSERT_TRUE(w.driver->frames_until([&] { return manager(w).clipboard.items.size() == 1u; }, 30s))
      << manager(w).clipboard.items.size();
  ASSERT_TRUE(select_database(w, "games"));
  ASSERT_TRUE(choose_from_row_menu(w, "row:0", "menu:Paste"));
  ASSERT_TRUE(w.driver->frames_until([&] { return search_count(w) == kClubGameCount + 4; }, 30s));
  ASSERT_TRUE(select_database(w, "second"));
  EXPECT_TRUE(w.driver->frames_until([&] { return search_count(w) == 1u; }, 30s));
}

void delete_a_game_after_confirming(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "games"));
  ASSERT_EQ(search_count(w), kClubGameCount + 4);
  ASSERT_TRUE(choose_from_row_menu(w, "row:0", "menu:Delete"));
  ASSERT_TRUE(wait_for_text(*w.driver, "Delete", "Confirm Delete"));
  EXPECT_TRUE(shot(w, "confirm_delete"));
  ASSERT_TRUE(click_text(*w.driver, "Delete", "Confirm Delete"));
  EXPECT_TRUE(w.driver->frames_until([&] { return search_count(w) == kClubGameCount + 3; }, 30s));
}

void pick_a_date_in_the_calendar_and_search(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "games"));
  // "From:" typed as 2023.01.15, then in the calendar the year before and
  // its 1st of January picked: 2022.01.01.
  const imgui_hooks::LoggedItem* from = nullptr;
  for (const auto& item : w.driver->drawn())
    if (item.label == "##date_text" && !from) from = &item;
  ASSERT_NE(from, nullptr);
  const ImVec2 at = from->visible.GetCenter();
  w.driver->click(at.x, at.y);
  w.driver->frames(2);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  w.driver->type("2023.01.15");
  testing::press_key(*w.driver, XK_Return);
  ASSERT_TRUE(click_control(w, "calendar:date_from"));
  EXPECT_TRUE(shot(w, "calendar_open"));
  ASSERT_TRUE(click_control(w, "previous_year"));
  ASSERT_TRUE(click_control(w, "day:1"));
  EXPECT_EQ(browser(w).date_from, "2022.01.01");
  const std::uint64_t found = search_count(w);
  EXPECT_GE(found, 3u);
  EXPECT_LT(found, kClubGameCount + 3);
  // Games that carry a date are from 2022 on (a game saved without one is
  // not excluded by the date).
  for (const auto& row : browser(w).page->rows)
    if (row.date && !row.date->empty() && row.date->front() != '?') {
      EXPECT_GE(*row.date, "2022.01.01") << row.white;
    }
  // "Clear" in the calendar empties the field.
  ASSERT_TRUE(click_control(w, "calendar:date_from"));
  ASSERT_TRUE(click_control(w, "clear"));
  EXPECT_EQ(browser(w).date_from, "");
  EXPECT_EQ(search_count(w), kClubGameCount + 3);
}

void open_and_designate_with_the_designations_window(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Open Database"}));
  ASSERT_TRUE(w.answer_dialog({w.home() / "openings"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return tab_named(w, "openings") != nullptr; }, 60s));
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Database Designations\xE2\x80\xA6"}));
  ASSERT_TRUE(click_panel(w, "designation/2"));
  ASSERT_TRUE(click_text(*w.driver, "\xF0\x9F\x8C\xB3 Opening Tree"));
  EXPECT_TRUE(shot(w, "designations_window"));
  ASSERT_TRUE(click_panel(w, "designations_apply"));
  EXPECT_EQ(tab_named(w, "openings")->designation, DatabaseDesignation::Openings);
}

void designate_a_puzzle_database_from_its_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Create Database"}));
  ASSERT_TRUE(w.answer_dialog({w.home() / "puzzles"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return tab_named(w, "puzzles") != nullptr; }, 60s));
  ASSERT_TRUE(click_text(*w.driver, "puzzles", "Database", 3));
  EXPECT_TRUE(shot(w, "database_tab_menu"));
  ASSERT_TRUE(testing::hover_text(*w.driver, "Designation"));
  ASSERT_TRUE(click_text(*w.driver, "Puzzle"));
  EXPECT_EQ(tab_named(w, "puzzles")->designation, DatabaseDesignation::Puzzle);
}

void switch_search_and_statistics_summary_in_the_tab_menu(JourneyWorld& w) {
  DatabaseTab& tab = *tab_named(w, "second");
  const bool search = tab.search_enabled;
  const bool summary = tab.stats_summary_enabled;
  ASSERT_TRUE(click_text(*w.driver, "second", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Search Enabled"));
  ASSERT_TRUE(click_text(*w.driver, "Build move statistics summary"));
  testing::press_key(*w.driver, XK_Escape);
  EXPECT_NE(tab_named(w, "second")->search_enabled, search);
  EXPECT_TRUE(w.driver->frames_until([&] { return tab_named(w, "second")->stats_summary_enabled != summary; }, 30s));
  ASSERT_TRUE(click_text(*w.driver, "second", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Search Enabled"));
  testing::press_key(*w.driver, XK_Escape);
  EXPECT_EQ(tab_named(w, "second")->search_enabled, search);
}

void rebuild_the_index_from_the_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(click_text(*w.driver, "games", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Rebuild Index"));
  ASSERT_TRUE(w.driver->frames_until([&] { return !tab_named(w, "games")->index_building; }, 120s));
  ASSERT_TRUE(select_database(w, "games"));
  EXPECT_EQ(search_count(w), kClubGameCount + 3);
}

void export_a_database_to_pgn_from_the_tab_menu(JourneyWorld& w) {
  const fs::path file = w.home() / "games-export.pgn";
  ASSERT_TRUE(click_text(*w.driver, "games", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Export to PGN\xE2\x80\xA6"));
  ASSERT_TRUE(w.answer_dialog({file}));
  ASSERT_TRUE(w.driver->frames_until(
      [&] {
        if (!fs::exists(file)) return false;
        const std::string text = morvex::testing::read_file(file);
        std::size_t games = 0;
        for (std::size_t at = text.find("[Event "); at != std::string::npos; at = text.find("[Event ", at + 1)) ++games;
        return games == kClubGameCount + 3;
      },
      60s));
}

void show_the_summary_from_the_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(click_text(*w.driver, "games", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Summary"));
  ASSERT_TRUE(w.driver->frames_until([&] { return manager(w).summary_open; }, 30s));
  ASSERT_TRUE(click_panel(w, "summary_close"));
  EXPECT_TRUE(shot(w, "summary_closed"));
  EXPECT_FALSE(manager(w).summary_open);
}

void open_the_chess_com_import_and_cancel(JourneyWorld& w) {
  ASSERT_TRUE(select_database(w, "games"));
  ASSERT_TRUE(click_panel(w, "import_chesscom"));
  ASSERT_TRUE(wait_for_text(*w.driver, "Download", "Import from Chess.com"));
  EXPECT_TRUE(shot(w, "chesscom_window"));
  ASSERT_TRUE(click_panel(w, "chesscom_cancel"));
  EXPECT_FALSE(find_text(*w.driver, "Download", "Import from Chess.com"));
}

void save_the_board_game_to_the_puzzle_database(JourneyWorld& w) {
  fresh_game(w);
  drag_piece(*w.driver, "f2", "f3");
  drag_piece(*w.driver, "e7", "e5");
  drag_piece(*w.driver, "g2", "g4");
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save to Puzzle Database"}));
  expect_status(w, "Game saved to database.");
  ASSERT_TRUE(select_database(w, "puzzles"));
  EXPECT_EQ(search_count(w), 1u);
  fresh_game(w);
}

// 1. e4 e5 2. Nf3, then 1... c5 as a side line in the Analysis view.
void play_a_small_tree(JourneyWorld& w) {
  fresh_game(w);
  ASSERT_TRUE(click_text(*w.driver, "Analysis", "Move List"));
  drag_piece(*w.driver, "e2", "e4");
  drag_piece(*w.driver, "e7", "e5");
  drag_piece(*w.driver, "g1", "f3");
  ASSERT_TRUE(click_text(*w.driver, "<", "Move List"));
  ASSERT_TRUE(click_text(*w.driver, "<", "Move List"));
  drag_piece(*w.driver, "c7", "c5");
  ASSERT_EQ(w.app().state.game.root.children[0].children.size(), 2u);
}

void bulk_import_the_game_tree_into_openings(JourneyWorld& w) {
  play_a_small_tree(w);
  ASSERT_TRUE(choose_menu(*w.driver, {"Automation", "Bulk Import to Openings"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Import", "Bulk Import to Openings"));
  EXPECT_TRUE(shot(w, "bulk_import_window"));
  ASSERT_TRUE(click_text(*w.driver, "Import", "Bulk Import to Openings"));
  expect_status(w, "Imported 2 lines successfully");
  EXPECT_TRUE(w.driver->frames_until([&] { return manager(w).repertoire_lines.size() == 2; }, 30s));
}

void add_a_line_from_the_move_menu(JourneyWorld& w) {
  // 2. Nf3 is on the board's tree; 1... c5 2. Nc3 becomes a new line for White.
  drag_piece(*w.driver, "b1", "c3");
  ASSERT_TRUE(click_text(*w.driver, "Nc3", "move_list_rows", 3));
  ASSERT_TRUE(click_text(*w.driver, "  Create new line \xE2\x96\xB8", "annotation_context_menu"));
  EXPECT_TRUE(shot(w, "move_menu_line_submenu"));
  ASSERT_TRUE(click_text(*w.driver, "For White", "opening_tree_designation_submenu"));
  EXPECT_TRUE(w.driver->frames_until([&] { return manager(w).repertoire_lines.size() == 3; }, 30s));
}

void annotate_a_move_with_a_glyph_and_a_comment(JourneyWorld& w) {
  ASSERT_TRUE(click_text(*w.driver, "Nf3", "move_list_rows", 3));
  ASSERT_TRUE(click_text(*w.driver, "Evaluation \xE2\x96\xB8", "annotation_context_menu"));
  ASSERT_TRUE(click_text(*w.driver, "  ! Good move", "annotation_nag_submenu"));
  const game::GameNode& nf3 = w.app().state.game.root.children[0].children[0].children[0];
  EXPECT_EQ(nf3.nags, (std::vector<std::uint8_t>{1}));
  ASSERT_TRUE(click_text(*w.driver, "Nf3!", "move_list_rows", 3));
  ASSERT_TRUE(click_text(*w.driver, "Comment", "annotation_context_menu"));
  ASSERT_TRUE(wait_for_text(*w.driver, "Save", "Edit Comment"));
  w.driver->type("Develops");
  ASSERT_TRUE(click_text(*w.driver, "Save", "Edit Comment"));
  EXPECT_EQ(nf3.comments, (std::vector<std::string>{"Develops"}));
  EXPECT_TRUE(shot(w, "annotated"));
}

// The user had turned the board (Black at the bottom): training White shows
// White at the bottom, and leaving the training gives the user's board back.
void train_an_opening_as_white(JourneyWorld& w) {
  fresh_game(w);
  press_ctrl(*w.driver, XK_f);
  ASSERT_FALSE(white_at_bottom());
  // The colour chooser's Cancel first: nothing changes.
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Opening Review"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Cancel", "Select Color"));
  EXPECT_TRUE(shot(w, "colour_chooser"));
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "Select Color"));
  EXPECT_EQ(w.app().state.mode, AppMode::GameReview);
  EXPECT_FALSE(white_at_bottom());
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Opening Review"}));
  ASSERT_TRUE(click_text(*w.driver, "\xE2\x99\x94 White", "Select Color"));
  ASSERT_TRUE(w.driver->frames_until([&] { return w.app().applied_mode == AppMode::OpeningReview; }));
  EXPECT_TRUE(wait_for_text(*w.driver, "Stats", "##dock_area"));
  EXPECT_TRUE(w.driver->frames_until([] { return white_at_bottom(); })) << "the side it trains at the bottom";
  EXPECT_TRUE(shot(w, "opening_review"));
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Game Review"}));
  EXPECT_TRUE(w.driver->frames_until([&] { return w.app().applied_mode == AppMode::GameReview; }));
  EXPECT_TRUE(w.driver->frames_until([] { return !white_at_bottom(); })) << "the user's orientation comes back";
  EXPECT_TRUE(shot(w, "after_opening_review_as_white"));
  press_ctrl(*w.driver, XK_f);
  EXPECT_TRUE(white_at_bottom());
}

void solve_puzzles_from_the_puzzle_database(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Puzzles"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return w.app().applied_mode == AppMode::Puzzles; }));
  ASSERT_TRUE(wait_for_text(*w.driver, "\xE2\x8F\xB9 Stop Puzzle Mode", "Puzzle Mode", 60s));
  EXPECT_TRUE(shot(w, "puzzle_mode"));
  ASSERT_TRUE(click_text(*w.driver, "\xE2\x8F\xB9 Stop Puzzle Mode", "Puzzle Mode"));
  EXPECT_TRUE(w.driver->frames_until([&] { return w.app().applied_mode == AppMode::GameReview; }));
}

void close_a_database_from_its_tab_menu(JourneyWorld& w) {
  const std::size_t before = manager(w).tabs.size();
  ASSERT_TRUE(click_text(*w.driver, "second", "Database", 3));
  ASSERT_TRUE(click_text(*w.driver, "Close", "##Popup"));
  EXPECT_TRUE(w.driver->frames_until([&] { return manager(w).tabs.size() == before - 1; }));
  EXPECT_EQ(tab_named(w, "second"), nullptr);
  EXPECT_TRUE(shot(w, "database_closed"));
}

const Journey kJourneys[] = {
    {"CreateADatabaseFromTheFileMenu", create_database_from_the_file_menu},
    {"ImportAPgnFileWithTheImportButton", import_a_pgn_file_with_the_import_button},
    {"SearchAPlayerAndOpenAGameWithTheRowMenu", search_a_player_and_open_a_game_with_the_row_menu},
    {"PlayOnAndUpdateTheGameInTheDatabase", play_on_and_update_the_game_in_the_database},
    {"SaveTheGameAsANewEntry", save_the_game_as_a_new_entry},
    {"OpenASecondDatabaseWithThePlusButton", open_a_second_database_with_the_plus_button},
    {"SaveACopyOfTheGameToTheOtherDatabase", save_a_copy_of_the_game_to_the_other_database},
    {"StartANewGameAndSaveItToTheDatabase", start_a_new_game_and_save_it_to_the_database},
    {"CopyTwoGamesWithCtrlCAndPasteThemWithCtrlV", copy_two_games_with_ctrl_c_and_paste_them_with_ctrl_v},
    {"CutAGameFromTheRowMenuAndPasteItOnTheBackground", cut_a_game_from_the_row_menu_and_paste_it_on_the_background},
    {"CutWithCtrlXAndPasteFromTheRowMenu", cut_with_ctrl_x_and_paste_from_the_row_menu},
    {"DeleteAGameAfterConfirming", delete_a_game_after_confirming},
    {"PickADateInTheCalendarAndSearch", pick_a_date_in_the_calendar_and_search},
    {"OpenAndDesignateWithTheDesignationsWindow", open_and_designate_with_the_designations_window},
    {"DesignateAPuzzleDatabaseFromItsTabMenu", designate_a_puzzle_database_from_its_tab_menu},
    {"SwitchSearchAndStatisticsSummaryInTheTabMenu", switch_search_and_statistics_summary_in_the_tab_menu},
    {"RebuildTheIndexFromTheTabMenu", rebuild_the_index_from_the_tab_menu},
    {"ExportADatabaseToPgnFromTheTabMenu", export_a_database_to_pgn_from_the_tab_menu},
    {"ShowTheSummaryFromTheTabMenu", show_the_summary_from_the_tab_menu},
    {"OpenTheChessComImportAndCancel", open_the_chess_com_import_and_cancel},
    {"SaveTheBoardGameToThePuzzleDatabase", save_the_board_game_to_the_puzzle_database},
    {"BulkImportTheGameTreeIntoOpenings", bulk_import_the_game_tree_into_openings},
    {"AddALineFromTheMoveMenu", add_a_line_from_the_move_menu},
    {"AnnotateAMoveWithAGlyphAndAComment", annotate_a_move_with_a_glyph_and_a_comment},
    {"TrainAnOpeningAsWhite", train_an_opening_as_white},
    {"SolvePuzzlesFromThePuzzleDatabase", solve_puzzles_from_the_puzzle_database},
    {"CloseADatabaseFromItsTabMenu", close_a_database_from_its_tab_menu},
};

struct DatabaseJourneysTable {
  static constexpr const char* kSkipReason = "";
  static std::unique_ptr<JourneyWorld> make_world() {
    return std::make_unique<JourneyWorld>(
        [](const fs::path& home) { morvex::testing::write_file(home / "club.pgn", kClubGames); });
  }
};
using DatabaseJourneys = testing::JourneyTable<DatabaseJourneysTable>;

TEST_P(DatabaseJourneys, Walk) { walk(); }

INSTANTIATE_TEST_SUITE_P(User, DatabaseJourneys, ::testing::ValuesIn(kJourneys), testing::journey_name);

}  // namespace
}  // namespace morvex::app
