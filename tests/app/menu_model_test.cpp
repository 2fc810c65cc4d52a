/*
 * Checks the menu table and the native menu built from it, without a real window or menu bar. A
 * NativeMenu starts from build() with default marks and every checked row enabled; sync_states()
 * then overwrites marks and enabled states from a NativeMenuState, and later lookups such as
 * accelerator_item() answer from that synced state. Piece sets are added to the built menu and
 * have to be there before the sync that marks them. Clicks travel separately, through a queue
 * filled by post_click() and emptied by try_take_click(). Tests build their own menu, so no state
 * passes between them.
 */
#include "app/model/menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::app {
namespace {

using K = MenuActionKind;

// The top-level menus a surface shows, in order.
std::vector<std::string> top_menus(MenuSurface surface) {
  std::vector<std::string> names;
  // Counts the submenus still open at the current entry. The table is flat, with Submenu and End
  // entries acting as brackets, so nesting is known only from this count.
  int depth = 0;
  for (const auto& e : menu_table()) {
    if (e.kind == MenuEntryKind::Submenu) {
      // The depth rises even for a submenu the surface does not show; otherwise its End would take
      // the count below zero and later top-level menus would be missed. A submenu inside File is
      // met at depth 1 and so is not listed.
      if (depth == 0 && shown_on(e.surface, surface)) names.emplace_back(e.label);
      ++depth;
    } else if (e.kind == MenuEntryKind::End) {
      --depth;
    }
  }
  return names;
}

TEST(MenuTable, EachSurfaceHasItsMenus) {
  // One table serves both surfaces, filtered by each entry's surface: Edit appears only in the
  // native list and Help only in the bar's.
  EXPECT_EQ(top_menus(MenuSurface::Native),
            (std::vector<std::string>{"File", "Edit", "Options", "View", "Mode", "Automation"}));
  EXPECT_EQ(top_menus(MenuSurface::Bar),
            (std::vector<std::string>{"File", "Options", "View", "Mode", "Automation", "Help"}));
}

TEST(NativeMenu, BuildGivesTheItemsLabelsMarksAndAccelerators) {
  const NativeMenu menu = NativeMenu::build();
  // Building and attaching are separate steps, and piece sets are not part of the table: they come
  // in later through add_piece_set().
  EXPECT_FALSE(menu.attached());
  EXPECT_TRUE(menu.pieces().empty());
  struct Row {
    const char* id;
    const char* label;
    MenuEntryKind kind;
    bool checked;
    std::optional<Accelerator> accelerator;
  };
  // The marks here are the ones a menu has before any sync: legal moves, the engine and database
  // views and Game Review start checked. The two S accelerators differ only in their flag, which
  // separates Save FEN (true) from Save to File (false).
  const Row rows[] = {
      {"new_game", "New Game", MenuEntryKind::Item, false, Accelerator{false, 'N'}},
      {"new_position", "New Position", MenuEntryKind::Item, false, std::nullopt},
      {"save_fen", "Save FEN", MenuEntryKind::Item, false, Accelerator{true, 'S'}},
      {"edit_headers", "Edit Headers", MenuEntryKind::Item, false, Accelerator{false, 'E'}},
      {"create_database", "New Database\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
      {"open_database", "Open Database\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
      {"open_morvex_file", "Open .morvex File\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
      {"export_morvex", "Export .morvex Package\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
      {"save_pgn", "Save to File (PGN)", MenuEntryKind::Item, false, Accelerator{false, 'S'}},
      {"save_copy_to_database", "Save Copy to Database\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
      {"save_to_puzzle_db", "Save to Puzzle Database", MenuEntryKind::Item, false, std::nullopt},
      {"edit_cut", "Cut", MenuEntryKind::Item, false, Accelerator{false, 'X'}},
      {"edit_copy", "Copy", MenuEntryKind::Item, false, Accelerator{false, 'C'}},
      {"edit_paste", "Paste", MenuEntryKind::Item, false, Accelerator{false, 'V'}},
      {"toggle_show_legal_moves", "Show Legal Moves", MenuEntryKind::Check, true, std::nullopt},
      {"toggle_flip_board", "Flip Board", MenuEntryKind::Check, false, Accelerator{false, 'F'}},
      {"toggle_light_mode", "Light Mode", MenuEntryKind::Check, false, std::nullopt},
      {"toggle_engine_preview", "Engine Line Preview", MenuEntryKind::Check, false, std::nullopt},
      {"view_engine", "Engine", MenuEntryKind::Check, true, std::nullopt},
      {"view_database", "Database", MenuEntryKind::Check, true, std::nullopt},
      {"mode_game_review", "Game Review", MenuEntryKind::Radio, true, std::nullopt},
      {"mode_puzzles", "Puzzles", MenuEntryKind::Radio, false, std::nullopt},
      {"tactics_discovery", "Zerivad Edezadaro", MenuEntryKind::Item, false, std::nullopt},
      {"opening_preparedness", "Opening Preparedness Analysis\xE2\x80\xA6", MenuEntryKind::Item, false, std::nullopt},
  };
  for (const auto& r : rows) {
    const NativeMenuItem* item = menu.item(r.id);
    // A missing id has to end the test here, because the checks below dereference the pointer.
    ASSERT_NE(item, nullptr) << r.id;
    EXPECT_EQ(item->label, r.label) << r.id;
    EXPECT_EQ(item->kind, r.kind) << r.id;
    EXPECT_EQ(item->checked, r.checked) << r.id;
    EXPECT_EQ(item->accelerator, r.accelerator) << r.id;
    // Even Cut and Save Copy to Database are enabled after build(); only sync_states() turns them
    // off, as the sync test below shows for a state with no database and no selection.
    EXPECT_TRUE(item->enabled) << r.id;
  }
  // No Help menu, no About, no import entry natively.
  EXPECT_EQ(menu.item("about"), nullptr);
  EXPECT_EQ(menu.item("import_scalable_pgn"), nullptr);
  EXPECT_EQ(menu.items().size(), 33u);  // 8 File, 6 Save, 3 Edit, 5 Options, 4 View, 3 Mode, 4 Automation
}

TEST(NativeMenu, AttachSucceedsOnceAndNeedsAWindow) {
  NativeMenu menu = NativeMenu::build();
  // An empty handle is refused with a message and leaves the menu unattached, so a later attach
  // can still succeed.
  const auto refused = menu.attach({});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(menu.attached());
  // The address of a local int is enough for attach() to succeed, so the test needs no GLFW window
  // or display.
  int window = 0;
  EXPECT_TRUE(menu.attach({NativeWindowHandle::Kind::Glfw, &window}).has_value());
  EXPECT_TRUE(menu.attached());
  EXPECT_TRUE(menu.attach({}).has_value()) << "a second call after success does nothing";
}

TEST(NativeMenu, SyncSetsEnabledStatesFromTheFrame) {
  struct Case {
    const char* what;
    NativeMenuState state;
    std::vector<std::pair<const char*, bool>> enabled;
  };
  NativeMenuState none;
  // The states build on one another: each copy adds one flag to its base, so a changed expectation
  // between two cases comes from that flag alone.
  NativeMenuState new_game_db = none;
  new_game_db.database_open = true;
  NativeMenuState loaded = new_game_db;
  loaded.game_from_database = true;
  NativeMenuState dialog = none;
  dialog.dialog_pending = true;
  NativeMenuState puzzle = new_game_db;
  puzzle.puzzle_database_open = true;
  NativeMenuState clip = none;
  clip.copy_enabled = true;
  NativeMenuState paste = none;
  paste.paste_enabled = true;
  NativeMenuState tactics = none;
  tactics.tactics_running = true;
  // With a database open, exactly one way of saving applies: a new game can be saved to it, while
  // a loaded game can be updated, saved as a new entry or copied. A pending dialog blocks Save to
  // File and the two database dialogs but leaves Open .morvex File enabled.
  const Case cases[] = {
      {"no database",
       none,
       {{"save_to_database", false},
        {"update_in_database", false},
        {"save_as_new_entry", false},
        {"save_copy_to_database", false},
        {"save_to_puzzle_db", false},
        {"edit_cut", false},
        {"edit_copy", false},
        {"edit_paste", false},
        {"save_pgn", true},
        {"tactics_discovery", true}}},
      {"new game, a database open",
       new_game_db,
       {{"save_to_database", true},
        {"update_in_database", false},
        {"save_as_new_entry", false},
        {"save_copy_to_database", false}}},
      {"game loaded from a database",
       loaded,
       {{"save_to_database", false},
        {"update_in_database", true},
        {"save_as_new_entry", true},
        {"save_copy_to_database", true}}},
      {"dialog pending",
       dialog,
       {{"save_pgn", false}, {"create_database", false}, {"open_database", false}, {"open_morvex_file", true}}},
      {"puzzle database", puzzle, {{"save_to_puzzle_db", true}}},
      {"games selected", clip, {{"edit_cut", true}, {"edit_copy", true}, {"edit_paste", false}}},
      {"clipboard filled", paste, {{"edit_cut", false}, {"edit_paste", true}}},
      {"tactics running", tactics, {{"tactics_discovery", false}, {"new_game", true}}},
  };
  for (const auto& c : cases) {
    // A fresh menu for each case keeps the previous case's enabled states from hiding a missing
    // update.
    NativeMenu menu = NativeMenu::build();
    menu.sync_states(c.state);
    for (const auto& [id, enabled] : c.enabled) EXPECT_EQ(menu.item(id)->enabled, enabled) << c.what << ": " << id;
  }
}

TEST(NativeMenu, SyncSetsCheckMarksFromTheFrame) {
  NativeMenu menu = NativeMenu::build();
  NativeMenuState s;
  s.show_legal_moves = false;
  s.board_flipped = true;
  s.light_mode = true;
  s.engine_preview_enabled = false;
  s.engine_tab_open = false;
  s.move_list_tab_open = true;
  s.database_tab_open = false;
  s.mode = AppMode::Puzzles;
  // The second set's name begins with the first's, so a match by prefix would wrongly mark both;
  // the whole name must be compared.
  s.piece_set = "alpha";
  // Both sets are added before the sync, since only items that exist by then can receive a mark.
  menu.add_piece_set("alpha");
  menu.add_piece_set("alpha2");
  menu.sync_states(s);
  const std::pair<const char*, bool> marks[] = {
      {"toggle_show_legal_moves", false}, {"toggle_flip_board", true},   {"toggle_light_mode", true},
      {"toggle_engine_preview", false},   {"view_engine", false},        {"view_move_list", true},
      {"view_database", false},           {"mode_game_review", false},   {"mode_opening_review", false},
      {"mode_puzzles", true},             {"piece_set:alpha", true},     {"piece_set:alpha2", false},
  };
  for (const auto& [id, checked] : marks) EXPECT_EQ(menu.item(id)->checked, checked) << id;
  ASSERT_EQ(menu.pieces().size(), 2u);
  // The second member of a pieces() entry is an index into items(), not an id.
  EXPECT_EQ(menu.items()[menu.pieces()[1].second].id, "piece_set:alpha2");
  // Plain items never carry a mark.
  EXPECT_FALSE(menu.item("new_game")->checked);
}

TEST(NativeMenu, AcceleratorsNameEnabledItemsOnly) {
  NativeMenu menu = NativeMenu::build();
  // These lookups run before any sync, while the items are still enabled from build().
  EXPECT_EQ(menu.accelerator_item({false, 'N'}), "new_game");
  EXPECT_EQ(menu.accelerator_item({true, 'S'}), "save_fen");
  EXPECT_EQ(menu.accelerator_item({false, 'S'}), "save_pgn");
  EXPECT_EQ(menu.accelerator_item({false, 'Q'}), std::nullopt);
  NativeMenuState s;  // nothing selected: Copy disabled
  s.dialog_pending = true;
  menu.sync_states(s);
  EXPECT_EQ(menu.accelerator_item({false, 'C'}), std::nullopt);
  // Save to File is disabled by the pending dialog, so its key finds nothing, while Flip Board is
  // unaffected by the dialog and keeps its key.
  EXPECT_EQ(menu.accelerator_item({false, 'S'}), std::nullopt);
  EXPECT_EQ(menu.accelerator_item({false, 'F'}), "toggle_flip_board");
}

TEST(NativeMenu, ClicksComeOutInOrder) {
  NativeMenu menu = NativeMenu::build();
  EXPECT_EQ(menu.try_take_click(), std::nullopt);
  menu.post_click("new_game");
  // The native menu has no "about" item, yet the id comes out again: the queue hands on ids
  // without checking them against the items.
  menu.post_click("about");
  EXPECT_EQ(menu.try_take_click(), "new_game");
  EXPECT_EQ(menu.try_take_click(), "about");
  EXPECT_EQ(menu.try_take_click(), std::nullopt);
}

}  // namespace
}  // namespace morvex::app
