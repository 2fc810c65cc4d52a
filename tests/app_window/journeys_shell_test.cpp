// The journey table of the window's own commands: every command of the
// File, Options, View, Mode, Automation and Help menus that needs no
// database and no engine, their keyboard accelerators (the native menu's
// ids on this platform), the small windows they open, and the tab menus of
// the dock. One program start for the whole table.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/dock_layout.h"
#include "app/ui/board/board_panel.h"
#include "app/ui/board/board_windows.h"
#include "app_window/journey_table.h"
#include "support/files.h"
#include "support/game_lines.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using testing::choose_menu;
using testing::click_text;
using testing::drag_piece;
using testing::find_text;
using testing::Journey;
using testing::JourneyWorld;
using testing::press_ctrl;
using testing::wait_for_text;

// Two rows expect this text: "Save to Puzzle Database" and the Puzzles mode. The arrow is spelled
// as its three UTF-8 bytes; the space after \x92 ends the escape, which would otherwise take in
// any hex digit that followed.
constexpr const char* kNoPuzzleDatabase =
    "No Puzzle database designated. Assign one in Options \xE2\x86\x92 Database Designations.";

// The moves as SAN strings, so a row compares them with a plain list: after e2-e4 and e7-e5 it
// gets {"e4", "e5"}. An untouched board gives an empty vector.
std::vector<std::string> main_line(JourneyWorld& w) { return morvex::testing::main_line_sans(w.app().state.game); }

// The board emptied through "New Game" (asking first when moves are on it).
void fresh_game(JourneyWorld& w) {
  // With no moves there is nothing to confirm, and the click on "Confirm" below would fail the
  // row. That lets any row call this at its end, whatever it left on the board.
  if (w.app().state.game.main_line_length() == 0) return;
  press_ctrl(*w.driver, XK_n);
  EXPECT_TRUE(click_text(*w.driver, "Confirm", "New Game"));
  EXPECT_EQ(w.app().state.game.main_line_length(), 0u);
}

// Ends a row on the status line it expects, then clears it with its ✕.
void expect_status(JourneyWorld& w, const std::string& text, bool error) {
  // Waits for the text instead of reading it once, and prints the status actually shown when it
  // never comes. The error flag is read before the line is dismissed.
  EXPECT_TRUE(w.status_becomes(text)) << w.status();
  EXPECT_EQ(w.app().toolbar.status_is_error, error) << text;
  // Clearing matters when the next command expects the same words: the database save commands
  // expect one message three times running, and a leftover line would let the second and third
  // pass without having said anything.
  w.dismiss_status();
  EXPECT_EQ(w.status(), "");
}

// A secondary click on a dock tab's strip entry opens its menu.
bool open_tab_menu(JourneyWorld& w, const char* tab) { return click_text(*w.driver, tab, "##dock_area", 3); }

// Where the board draws a square now.
Point square(std::string_view name) { return drawn_board_geometry()->square_center(testing::square_named(name)); }

// The result tells whether the picture was taken, so callers wrap it in EXPECT_TRUE. A name such
// as "about" is passed on as "journey_about".
bool shot(JourneyWorld& w, const std::string& name) { return w.driver->screenshot("journey_" + name); }

// ---- File ------------------------------------------------------------------

void new_game_from_file_menu(JourneyWorld& w) {
  drag_piece(*w.driver, "e2", "e4");
  drag_piece(*w.driver, "e7", "e5");
  // Makes sure both drags became moves. Without them "New Game" would have nothing to ask about,
  // and the wait for "Confirm" would fail for a misleading reason.
  ASSERT_EQ(main_line(w), (std::vector<std::string>{"e4", "e5"}));
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "New Game"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Confirm", "New Game"));
  EXPECT_TRUE(shot(w, "new_game_asks"));
  ASSERT_TRUE(click_text(*w.driver, "Confirm", "New Game"));
  EXPECT_TRUE(main_line(w).empty());
  EXPECT_FALSE(find_text(*w.driver, "Confirm", "New Game"));
}

// Cancel must leave the move d4 in the game. The row then clears the board itself through
// fresh_game, because the rows of the table share one running program.
void ctrl_n_then_cancel_keeps_the_game(JourneyWorld& w) {
  drag_piece(*w.driver, "d2", "d4");
  press_ctrl(*w.driver, XK_n);
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "New Game"));
  EXPECT_EQ(main_line(w), (std::vector<std::string>{"d4"}));
  fresh_game(w);
}

// The move c4 is there so that "Reset Board" has something to lose: it then asks through the same
// "New Game" window as the File menu's command.
void reset_board_from_the_board_tab_menu(JourneyWorld& w) {
  drag_piece(*w.driver, "c2", "c4");
  ASSERT_TRUE(open_tab_menu(w, "Board"));
  EXPECT_TRUE(shot(w, "board_tab_menu"));
  ASSERT_TRUE(click_text(*w.driver, "Reset Board"));
  ASSERT_TRUE(click_text(*w.driver, "Confirm", "New Game"));
  EXPECT_TRUE(main_line(w).empty());
}

void set_up_a_position_from_file_new_position(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "New Position"}));
  // The click positions below come from what the editor last drew, so it has to have been on
  // screen for a frame before they can be read.
  ASSERT_TRUE(w.driver->frames_until([] { return drawn_position_editor().has_value(); }));
  auto click_at = [&](const PointRect& r) { w.driver->click((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };
  // Turns a square's name into a click at the middle of its cell, with file a at the left and rank
  // 8 at the top. On a board 400 pixels wide a cell is 50, so "e1" is column 4, row 7, and the
  // click lands 225 right of and 375 below the board's corner.
  auto click_cell = [&](const char* name) {
    const PointRect board = drawn_position_editor()->board;
    const float cell = (board.max.x - board.min.x) / 8.0f;
    w.driver->click(board.min.x + static_cast<float>(name[0] - 'a') * cell + cell / 2,
                    board.min.y + static_cast<float>('8' - name[1]) * cell + cell / 2);
  };
  // The board is emptied first, as any piece left standing would show up in the FEN expected at
  // the end. After that the clicks go in pairs: a palette entry picks the piece, a cell receives
  // it.
  click_at(drawn_position_editor()->clear_board);
  click_at(drawn_position_editor()->palette[0]);  // White king
  click_cell("e1");
  click_at(drawn_position_editor()->palette[6]);  // Black king
  click_cell("e8");
  click_at(drawn_position_editor()->palette[2]);  // White rook
  click_cell("a1");
  EXPECT_TRUE(shot(w, "position_editor"));
  click_at(drawn_position_editor()->confirm);
  ASSERT_FALSE(drawn_position_editor().has_value());
  // The first rank reads R3K3: rook on a1, three empty squares, king on e1, three empty squares.
  // The castling field is "-" although king and rook stand on their home squares.
  EXPECT_EQ(w.app().state.game.current_position().to_fen(), "4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  EXPECT_TRUE(shot(w, "position_set_up"));
  // Back to the standard start with "Reset Board".
  ASSERT_TRUE(open_tab_menu(w, "Board"));
  ASSERT_TRUE(click_text(*w.driver, "Reset Board"));
  // No "Confirm" is clicked here, unlike in the row before: a position was set up but no move was
  // played from it.
  w.driver->frames(2);
  EXPECT_EQ(w.app().state.game.current_position().to_fen(), chess::Position::starting().to_fen());
}

void open_the_position_editor_from_the_board_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(open_tab_menu(w, "Board"));
  ASSERT_TRUE(click_text(*w.driver, "New Position (FEN Editor)"));
  // The "Start Position" text serves as the sign that the editor is on screen. After Cancel the
  // check asks for the editor's drawn geometry, which must be absent.
  ASSERT_TRUE(wait_for_text(*w.driver, "Start Position", "Position Editor"));
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "Position Editor"));
  EXPECT_FALSE(drawn_position_editor().has_value());
}

void save_the_game_to_a_pgn_file(JourneyWorld& w) {
  drag_piece(*w.driver, "e2", "e4");
  drag_piece(*w.driver, "c7", "c5");
  const fs::path file = w.home() / "from_menu.pgn";
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save to File (PGN)"}));
  // The dialog is answered with a path under the world's home directory, so the file lands there
  // and the status line can be checked against the full path.
  ASSERT_TRUE(w.answer_dialog({file}));
  EXPECT_EQ(w.last_dialog_title(), "Save PGN");
  expect_status(w, "PGN saved to " + file.string(), false);
  // Searches for the moves instead of comparing the whole file, so the header tags that PGN puts
  // before them do not matter.
  EXPECT_NE(morvex::testing::read_file(file).find("1. e4 c5"), std::string::npos);
  fresh_game(w);
}

// The shortcut must lead to the same dialog and the same status message as the menu entry. A
// separate file name keeps this row from passing on the file the menu row wrote.
void save_the_pgn_with_ctrl_s(JourneyWorld& w) {
  drag_piece(*w.driver, "g1", "f3");
  const fs::path file = w.home() / "from_keys.pgn";
  press_ctrl(*w.driver, XK_s);
  ASSERT_TRUE(w.answer_dialog({file}));
  expect_status(w, "PGN saved to " + file.string(), false);
  EXPECT_NE(morvex::testing::read_file(file).find("1. Nf3"), std::string::npos);
  fresh_game(w);
}

void save_the_fen_to_a_file(JourneyWorld& w) {
  drag_piece(*w.driver, "e2", "e4");
  // Taken from the game before the save, then compared with the entire file: unlike the PGN rows,
  // this one tolerates nothing before or after the FEN.
  const std::string fen = w.app().state.game.current_position().to_fen();
  const fs::path file = w.home() / "position.fen";
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save FEN"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Save to File", "Save FEN"));
  EXPECT_TRUE(shot(w, "save_fen_window"));
  ASSERT_TRUE(click_text(*w.driver, "Save to File", "Save FEN"));
  ASSERT_TRUE(w.answer_dialog({file}));
  expect_status(w, "FEN saved to " + file.string(), false);
  EXPECT_EQ(morvex::testing::read_file(file), fen);
  fresh_game(w);
}

void copy_the_fen_after_ctrl_shift_s(JourneyWorld& w) {
  drag_piece(*w.driver, "d2", "d4");
  const std::string fen = w.app().state.game.current_position().to_fen();
  // The last argument adds Shift; without it the keys would be Ctrl+S, which saves the PGN.
  press_ctrl(*w.driver, XK_s, true);
  ASSERT_TRUE(click_text(*w.driver, "Copy to Clipboard", "Save FEN"));
  expect_status(w, "FEN copied to clipboard: " + fen, false);
  // GLFW returns null when the clipboard holds no text or cannot be read, and building a
  // std::string from null is undefined. An empty string stands in, so the comparison fails
  // cleanly. The string belongs to GLFW and is copied at once.
  const char* clipboard = glfwGetClipboardString(w.driver->window().handle());
  EXPECT_EQ(std::string(clipboard ? clipboard : ""), fen);
  fresh_game(w);
}

// Saving must write both fields to the game's metadata and close the window. The names stay in the
// game afterwards, as this row does not restore them.
void edit_the_headers_from_the_file_menu(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Edit Headers"}));
  ASSERT_TRUE(testing::type_into(*w.driver, "##header_white", "Tester, Alice", "Edit Headers"));
  ASSERT_TRUE(testing::type_into(*w.driver, "##header_event", "Club Night", "Edit Headers"));
  EXPECT_TRUE(shot(w, "edit_headers"));
  ASSERT_TRUE(click_text(*w.driver, "Save", "Edit Headers"));
  EXPECT_EQ(w.app().state.game.metadata.white, "Tester, Alice");
  EXPECT_EQ(w.app().state.game.metadata.event, "Club Night");
  EXPECT_FALSE(find_text(*w.driver, "Save", "Edit Headers"));
}

void open_the_headers_with_ctrl_e_and_cancel(JourneyWorld& w) {
  // Read from the game instead of written out here, so the row holds whether or not the row that
  // edits the headers ran before it.
  const std::string white = w.app().state.game.metadata.white;
  press_ctrl(*w.driver, XK_e);
  ASSERT_TRUE(testing::type_into(*w.driver, "##header_white", "Nobody", "Edit Headers"));
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "Edit Headers"));
  EXPECT_EQ(w.app().state.game.metadata.white, white);
}

// Without a database the save commands say why they cannot.
void save_commands_without_a_database(JourneyWorld& w) {
  drag_piece(*w.driver, "e2", "e4");
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save to Database"}));
  expect_status(w, "No database open. Open or create a database first.", true);
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save as New Entry"}));
  expect_status(w, "No database open. Open or create a database first.", true);
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Update in Database"}));
  expect_status(w, "No database open. Open or create a database first.", true);
  // This command is refused for another reason than the three before it: it needs a game that came
  // from a database, and the one on the board was played by hand.
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save Copy to Database"}));
  expect_status(w, "No game loaded from a database.", true);
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Save", "Save to Puzzle Database"}));
  expect_status(w, kNoPuzzleDatabase, true);
  fresh_game(w);
}

// Each menu entry is paired with the title its dialog must carry, since the two can differ:
// "Create Database" opens "Create or Open Database".
void database_dialogs_open_and_cancel(JourneyWorld& w) {
  struct Row {
    const char* entry;
    const char* title;
  };
  for (const Row& row : {Row{"Create Database", "Create or Open Database"}, Row{"Open Database", "Open Database"},
                         Row{"Open .morvex File", "Open .morvex File"}}) {
    ASSERT_TRUE(choose_menu(*w.driver, {"File", row.entry})) << row.entry;
    ASSERT_TRUE(w.cancel_dialog()) << row.entry;
    EXPECT_EQ(w.last_dialog_title(), row.title);
    // The status is checked only once the program no longer counts the dialog as pending. Checked
    // earlier, it could be empty merely because the cancelled answer had not been handled yet.
    ASSERT_TRUE(w.driver->frames_until([&] { return !w.app().file_dialogs.pending(); }));
    EXPECT_EQ(w.status(), "") << "a cancelled dialog says nothing";
  }
  EXPECT_TRUE(w.app().state.db_manager.tabs.empty());
}

void export_package_window_opens_and_closes(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"File", "Export .morvex Package"}));
  ASSERT_TRUE(w.driver->frames_until([&] { return w.app().package_export_widgets().window.has_value(); }));
  EXPECT_TRUE(shot(w, "export_package_nothing_designated"));
  // Copied out before the click, because the click closes the window the button belongs to. The
  // optional is checked first, as the centre is computed from its value.
  const auto close = w.app().package_export_widgets().close_button;
  ASSERT_TRUE(close.has_value());
  w.driver->click((close->min.x + close->max.x) / 2, (close->min.y + close->max.y) / 2);
  EXPECT_FALSE(w.app().package_export_widgets().window.has_value());
}

// ---- Options -----------------------------------------------------------------

void hide_and_show_legal_moves(JourneyWorld& w) {
  const Point e2 = square("e2");
  w.driver->click(e2.x, e2.y);  // the pawn picked up: its targets are marked
  EXPECT_TRUE(shot(w, "legal_moves_shown"));
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Show Legal Moves"}));
  EXPECT_FALSE(w.app().toolbar.show_legal_moves);
  // Two clicks on the same square: the first puts down the pawn still held from before, the second
  // picks it up again. The picture thus shows a held pawn with the marks switched off.
  w.driver->click(e2.x, e2.y);
  w.driver->click(e2.x, e2.y);
  EXPECT_TRUE(shot(w, "legal_moves_hidden"));
  // Puts the pawn down, so that the next row does not start with a piece in hand.
  w.driver->click(e2.x, e2.y);
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Show Legal Moves"}));
  EXPECT_TRUE(w.app().toolbar.show_legal_moves);
}

void flip_the_board_from_options_then_with_ctrl_f(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Flip Board"}));
  // square() answers from the geometry the board last drew, so the new orientation must be drawn
  // before it is asked.
  w.driver->frames(2);
  EXPECT_GT(square("a1").x, square("h8").x) << "a1 is at the top right";
  // Screen y grows downwards, so a smaller y puts a1 above h8. Both axes are checked here, since a
  // mere mirroring from left to right would pass the x test alone.
  EXPECT_LT(square("a1").y, square("h8").y);
  EXPECT_TRUE(shot(w, "board_flipped"));
  press_ctrl(*w.driver, XK_f);
  EXPECT_LT(square("a1").x, square("h8").x);
}

void flip_the_board_from_the_board_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(open_tab_menu(w, "Board"));
  // ImGui names its popup windows "##Popup_" and a number, so this keeps the click to the tab's
  // menu. The entry is chosen twice in the row, which leaves the board as it was.
  ASSERT_TRUE(click_text(*w.driver, "Flip Board", "##Popup"));
  w.driver->frames(2);
  EXPECT_GT(square("a1").x, square("h8").x);
  ASSERT_TRUE(open_tab_menu(w, "Board"));
  ASSERT_TRUE(click_text(*w.driver, "Flip Board", "##Popup"));
  w.driver->frames(2);
  EXPECT_LT(square("a1").x, square("h8").x);
}

void switch_to_light_mode_and_back(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Light Mode"}));
  w.driver->frames(2);
  // The three channels run from 0 to 1, so their sum is at most 3. Above 2.0 means an average over
  // 0.67, clearly light; the dark check below wants a sum under 1.0, an average below 0.33.
  const ImVec4 light = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  EXPECT_GT(light.x + light.y + light.z, 2.0f) << "a light window background";
  EXPECT_TRUE(shot(w, "light_mode"));
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Light Mode"}));
  w.driver->frames(2);
  const ImVec4 dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  EXPECT_LT(dark.x + dark.y + dark.z, 1.0f);
}

void turn_engine_line_preview_off_and_on(JourneyWorld& w) {
  // The row does not assume whether the preview starts on or off: one choice must change the
  // value, a second must bring it back.
  const bool before = w.app().toolbar.engine_preview_enabled;
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Engine Line Preview"}));
  EXPECT_NE(w.app().toolbar.engine_preview_enabled, before);
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Engine Line Preview"}));
  EXPECT_EQ(w.app().toolbar.engine_preview_enabled, before);
}

void open_the_designations_window_with_no_database(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Options", "Database Designations\xE2\x80\xA6"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Cancel", "Database Designations"));
  EXPECT_TRUE(shot(w, "designations_empty"));
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "Database Designations"));
  EXPECT_FALSE(w.app().state.designations_open);
}

// ---- View ----------------------------------------------------------------------

// The default layout's tabs in their places, one surface (no window left).
bool is_default_layout(JourneyWorld& w) {
  const DockState& dock = w.app().layouts.dock;
  const DockState fresh = default_dock_state();
  // The cheap comparisons come first: number of surfaces, then the list of tabs. They alone would
  // miss the same tabs sitting in different panes, which the walk over the nodes catches.
  if (dock.surfaces.size() != fresh.surfaces.size() || dock.all_tabs() != fresh.all_tabs()) return false;
  const auto& a = dock.main_tree().nodes;
  const auto& b = fresh.main_tree().nodes;
  // Equal sizes are needed before the loop, which indexes both trees with the same i. Only a
  // node's kind and its leaf's tabs are compared; whatever else differs between two nodes goes
  // unnoticed.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].leaf.tabs != b[i].leaf.tabs) return false;
  return true;
}

void close_and_bring_back_each_panel_from_the_view_menu(JourneyWorld& w) {
  // The View entries are toggles: the first pass closes the three panels and leaves the Board
  // alone, the second brings them back. Only their presence in the dock is checked afterwards, not
  // their places.
  for (const char* entry : {"Engine", "Move List", "Database"}) ASSERT_TRUE(choose_menu(*w.driver, {"View", entry}));
  EXPECT_EQ(w.app().layouts.dock.all_tabs(), std::vector<Tab>{Tab::Board});
  EXPECT_TRUE(shot(w, "view_board_only"));
  for (const char* entry : {"Engine", "Move List", "Database"}) ASSERT_TRUE(choose_menu(*w.driver, {"View", entry}));
  for (const char* tab : {"Engine", "Move List", "Database"})
    EXPECT_TRUE(find_text(*w.driver, tab, "##dock_area")) << tab;
}

void close_a_tab_with_its_cross_then_reset_the_layout(JourneyWorld& w) {
  const auto& tabs = w.app().dock_view().drawn_tabs();
  const auto engine = std::find_if(tabs.begin(), tabs.end(), [](const auto& t) { return t.tab == Tab::Engine; });
  ASSERT_NE(engine, tabs.end());
  ASSERT_TRUE(engine->close_button.has_value());
  // Copied before the click, since the click closes the very tab that the iterator points to.
  const Rect x = *engine->close_button;
  w.driver->click((x.min.x + x.max.x) / 2, (x.min.y + x.max.y) / 2);
  EXPECT_FALSE(find_text(*w.driver, "Engine", "##dock_area"));
  ASSERT_TRUE(choose_menu(*w.driver, {"View", "Reset Layout"}));
  EXPECT_TRUE(is_default_layout(w));
  EXPECT_TRUE(find_text(*w.driver, "Engine", "##dock_area"));
}

void eject_the_engine_tab_into_a_window(JourneyWorld& w) {
  ASSERT_TRUE(open_tab_menu(w, "Engine"));
  ASSERT_TRUE(click_text(*w.driver, "Eject"));
  w.driver->frames(3);
  // The default layout has a single surface, so a second one means the tab now has a window of its
  // own. "Reset Layout" has to take that window away again, which is_default_layout verifies.
  EXPECT_GT(w.app().layouts.dock.surfaces.size(), 1u);
  EXPECT_TRUE(shot(w, "engine_tab_ejected"));
  ASSERT_TRUE(choose_menu(*w.driver, {"View", "Reset Layout"}));
  EXPECT_TRUE(is_default_layout(w));
}

void close_the_move_list_from_its_tab_menu(JourneyWorld& w) {
  ASSERT_TRUE(open_tab_menu(w, "Move List"));
  ASSERT_TRUE(click_text(*w.driver, "Close"));
  EXPECT_FALSE(layout_holds(w.app().layouts.dock, Tab::MoveList));
  ASSERT_TRUE(choose_menu(*w.driver, {"View", "Move List"}));
  EXPECT_TRUE(layout_holds(w.app().layouts.dock, Tab::MoveList));
  // Bringing the panel back was only checked to put it somewhere in the layout; the reset gives
  // the following rows the default arrangement.
  ASSERT_TRUE(choose_menu(*w.driver, {"View", "Reset Layout"}));
}

// ---- Mode and Automation ---------------------------------------------------

// The colour chooser itself opens over a database designated Openings (the
// databases' table); without one the mode says why it cannot start.
void choose_opening_review_without_an_openings_database(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Opening Review"}));
  // The picture has to come before expect_status, which dismisses the message it is meant to show.
  EXPECT_TRUE(shot(w, "opening_review_refused"));
  expect_status(w,
                "No database is designated as \"Openings\". Please assign an Openings designation to a database in "
                "the Database Manager before training can begin.",
                true);
  EXPECT_FALSE(find_text(*w.driver, "Cancel", "Select Color"));
  EXPECT_EQ(w.app().state.mode, AppMode::GameReview);
}

void choose_puzzles_without_a_puzzle_database(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Puzzles"}));
  // A refused mode must not be entered halfway: the program stays in Game Review while the status
  // line gives the reason.
  EXPECT_EQ(w.app().state.mode, AppMode::GameReview);
  EXPECT_TRUE(shot(w, "puzzles_refused"));
  expect_status(w, kNoPuzzleDatabase, true);
}

void choose_game_review_mode(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Mode", "Game Review"}));
  EXPECT_EQ(w.app().state.mode, AppMode::GameReview);
  // Two values must agree: the mode held in the state and the one the application has applied.
  EXPECT_EQ(w.app().applied_mode, AppMode::GameReview);
}

void start_zerivad_edezadaro_without_an_engine_profile(JourneyWorld& w) {
  drag_piece(*w.driver, "e2", "e4");
  ASSERT_TRUE(choose_menu(*w.driver, {"Automation", "Zerivad Edezadaro"}));
  // This table's world starts without any prepared settings, so no profile exists and the run
  // stops here. With a profile saved, as in the engine table, the same command opens "Select
  // Engine Profile" instead.
  expect_status(w,
                "No engine profiles configured. Create a profile in the Engine Panel before running Zerivad "
                "Edezadaro.",
                true);
  fresh_game(w);
}

void bulk_import_without_an_openings_database(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Automation", "Bulk Import to Openings"}));
  // The wording differs from the Opening Review refusal, though both concern the same missing
  // designation, so the two texts cannot share a constant.
  expect_status(w, "No Opening Tree database designated", true);
}

void open_game_review_settings_and_cancel(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Automation", "Game Review"}));
  ASSERT_TRUE(wait_for_text(*w.driver, "Start Review", "Game Review Settings"));
  EXPECT_TRUE(shot(w, "game_review_settings"));
  // Cancelling keeps the review from starting, which would need an engine that this table does not
  // have.
  ASSERT_TRUE(click_text(*w.driver, "Cancel", "Game Review Settings"));
  EXPECT_FALSE(find_text(*w.driver, "Start Review", "Game Review Settings"));
}

// ---- Help ------------------------------------------------------------------------

void read_the_about_window_and_close_it(JourneyWorld& w) {
  ASSERT_TRUE(choose_menu(*w.driver, {"Help", "About"}));
  w.driver->frames(3);
  // The grid must have one row more than there are dependencies: a table of 10 entries gives 11
  // rows. Taking the count from dependency_table() lets entries be added without touching this
  // test.
  EXPECT_EQ(w.app().about_layout().grid_rows, dependency_table().size() + 1);
  EXPECT_TRUE(shot(w, "about"));
  ASSERT_TRUE(w.app().about_layout().close_button.has_value());
  const Rect c = *w.app().about_layout().close_button;
  w.driver->click((c.min.x + c.max.x) / 2, (c.min.y + c.max.y) / 2);
  EXPECT_FALSE(w.app().toolbar.about_open);
}

// The rows share one program, so each should hand on an empty board, a cleared status line and a
// usable layout. Names become part of the test names, for which gtest accepts only unique ones
// made of letters, digits and underscores.
const Journey kJourneys[] = {
    {"PlayMovesThenStartANewGameFromTheFileMenu", new_game_from_file_menu},
    {"PressCtrlNThenCancelKeepsTheGame", ctrl_n_then_cancel_keeps_the_game},
    {"ResetTheBoardFromTheBoardTabMenu", reset_board_from_the_board_tab_menu},
    {"SetUpAPositionFromFileNewPosition", set_up_a_position_from_file_new_position},
    {"OpenThePositionEditorFromTheBoardTabMenu", open_the_position_editor_from_the_board_tab_menu},
    {"SaveTheGameToAPgnFile", save_the_game_to_a_pgn_file},
    {"SaveThePgnWithCtrlS", save_the_pgn_with_ctrl_s},
    {"SaveTheFenToAFile", save_the_fen_to_a_file},
    {"CopyTheFenAfterCtrlShiftS", copy_the_fen_after_ctrl_shift_s},
    {"EditTheHeadersFromTheFileMenu", edit_the_headers_from_the_file_menu},
    {"OpenTheHeadersWithCtrlEAndCancel", open_the_headers_with_ctrl_e_and_cancel},
    {"SaveCommandsWithoutADatabaseSayWhy", save_commands_without_a_database},
    {"DatabaseAndPackageDialogsOpenAndCancel", database_dialogs_open_and_cancel},
    {"ExportPackageWindowOpensAndCloses", export_package_window_opens_and_closes},
    {"HideAndShowLegalMoves", hide_and_show_legal_moves},
    {"FlipTheBoardFromOptionsThenWithCtrlF", flip_the_board_from_options_then_with_ctrl_f},
    {"FlipTheBoardFromTheBoardTabMenu", flip_the_board_from_the_board_tab_menu},
    {"SwitchToLightModeAndBack", switch_to_light_mode_and_back},
    {"TurnEngineLinePreviewOffAndOn", turn_engine_line_preview_off_and_on},
    {"OpenTheDesignationsWindowWithNoDatabase", open_the_designations_window_with_no_database},
    {"CloseAndBringBackEachPanelFromTheViewMenu", close_and_bring_back_each_panel_from_the_view_menu},
    {"CloseATabWithItsCrossThenResetTheLayout", close_a_tab_with_its_cross_then_reset_the_layout},
    {"EjectTheEngineTabIntoAWindow", eject_the_engine_tab_into_a_window},
    {"CloseTheMoveListFromItsTabMenu", close_the_move_list_from_its_tab_menu},
    {"ChooseOpeningReviewWithoutAnOpeningsDatabase", choose_opening_review_without_an_openings_database},
    {"ChoosePuzzlesWithoutAPuzzleDatabase", choose_puzzles_without_a_puzzle_database},
    {"ChooseGameReviewMode", choose_game_review_mode},
    {"StartZerivadEdezadaroWithoutAnEngineProfile", start_zerivad_edezadaro_without_an_engine_profile},
    {"BulkImportWithoutAnOpeningsDatabase", bulk_import_without_an_openings_database},
    {"OpenGameReviewSettingsAndCancel", open_game_review_settings_and_cancel},
    {"ReadTheAboutWindowAndCloseIt", read_the_about_window_and_close_it},
};

// Supplies what JourneyTable asks for: a way to build the world and a reason for skipping. This
// world needs nothing from outside and make_world never returns null, so the reason is empty.
struct ShellJourneysTable {
  static constexpr const char* kSkipReason = "";
  static std::unique_ptr<JourneyWorld> make_world() {
    return std::make_unique<JourneyWorld>();
  }
};
using ShellJourneys = testing::JourneyTable<ShellJourneysTable>;

// Runs once for each row of kJourneys; the steps are those of the function named in the row.
TEST_P(ShellJourneys, Walk) { walk(); }

// A row shows up as User/ShellJourneys.Walk/ followed by its name, which is the form to use in a
// gtest filter. A row run alone this way finds the program as it starts, without the effects of
// earlier rows.
INSTANTIATE_TEST_SUITE_P(User, ShellJourneys, ::testing::ValuesIn(kJourneys), testing::journey_name);

}  // namespace
}  // namespace morvex::app
