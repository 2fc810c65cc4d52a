/*
 * Holds the menus as one flat table, together with the rules for which entries are checked and
 * enabled. Nesting is by position: a Submenu entry opens a level and an End entry closes it.
 * NativeMenu::build copies the native entries that have an action into an item list, which
 * add_piece_set extends and sync_states refreshes from the application's state. Shortcut lookup
 * reads the enabled flags in that list, so it is only as current as the last sync_states call.
 */
#include "app/model/menu_model.h"

#include <array>

namespace morvex::app {

namespace {

using K = MenuActionKind;
using E = MenuEntryKind;
using S = MenuSurface;

// The Pieces submenu is the one entry in the table that passes an id; the other menus leave it
// empty.
constexpr MenuEntry menu(std::string_view label, S surface = S::Both, std::string_view id = {}) {
  return MenuEntry{E::Submenu, surface, label, {}, std::nullopt, id, std::nullopt, false};
}
// Each menu() in the table needs its own end(), nested menus included; a missing one would put the
// following menus inside the open one.
constexpr MenuEntry end() { return MenuEntry{E::End, S::Both, {}, {}, std::nullopt, {}, std::nullopt, false}; }
constexpr MenuEntry separator(S surface = S::Both) {
  return MenuEntry{E::Separator, surface, {}, {}, std::nullopt, {}, std::nullopt, false};
}
constexpr MenuEntry item(std::string_view label, K action, std::string_view native_label = {},
                         std::optional<Accelerator> accelerator = std::nullopt, S surface = S::Both) {
  return MenuEntry{E::Item, surface, label, native_label, action, {}, accelerator, false};
}
constexpr MenuEntry check(std::string_view label, K action, bool checked,
                          std::optional<Accelerator> accelerator = std::nullopt) {
  return MenuEntry{E::Check, S::Both, label, {}, action, {}, accelerator, checked};
}
constexpr MenuEntry radio(std::string_view label, K action, bool checked) {
  return MenuEntry{E::Radio, S::Both, label, {}, action, {}, std::nullopt, checked};
}
constexpr Accelerator ctrl(char key) { return Accelerator{false, key}; }
constexpr Accelerator ctrl_shift(char key) { return Accelerator{true, key}; }

// Top to bottom, menus left to right. An entry with a native label shows that
// label in the native menu; the surface says where an entry is shown at all.
constexpr std::array kTable = {
    menu("File"),
    item("New Game", K::NewGame, {}, ctrl('N')),
    item("New Position", K::NewPosition),
    separator(S::Bar),
    menu("Save"),
    item("Save to File (PGN)", K::SavePgn, {}, ctrl('S')),
    item("Save to Database", K::SaveToDatabase),
    item("Update in Database", K::UpdateInDatabase),
    item("Save as New Entry", K::SaveAsNewEntry),
    item("Save Copy to Database", K::SaveCopyToDatabase, "Save Copy to Database\xE2\x80\xA6"),
    separator(),
    item("Save to Puzzle Database", K::SaveToPuzzleDb),
    end(),
    item("Save FEN", K::SaveFen, {}, ctrl_shift('S')),
    item("Edit Headers", K::EditHeaders, {}, ctrl('E')),
    separator(),
    item("Create Database", K::CreateDatabase, "New Database\xE2\x80\xA6"),
    item("Open Database", K::OpenDatabase, "Open Database\xE2\x80\xA6"),
    item("Open .morvex File", K::OpenMorvexFile, "Open .morvex File\xE2\x80\xA6"),
    separator(S::Native),
    item("Export .morvex Package", K::ExportMorvex, "Export .morvex Package\xE2\x80\xA6"),
    end(),

    menu("Edit", S::Native),
    item("Cut", K::EditCut, {}, ctrl('X'), S::Native),
    item("Copy", K::EditCopy, {}, ctrl('C'), S::Native),
    item("Paste", K::EditPaste, {}, ctrl('V'), S::Native),
    end(),

    menu("Options"),
    // Filled with one check item per installed piece set.
    menu("Pieces", S::Both, kPiecesSubmenuId),
    end(),
    separator(),
    check("Show Legal Moves", K::ToggleShowLegalMoves, true),
    check("Flip Board", K::ToggleFlipBoard, false, ctrl('F')),
    check("Light Mode", K::ToggleLightMode, false),
    check("Engine Line Preview", K::ToggleEnginePreview, false),
    separator(),
    item("Database Designations\xE2\x80\xA6", K::DatabaseDesignations),
    end(),

    menu("View"),
    check("Engine", K::ViewEngine, true),
    check("Move List", K::ViewMoveList, true),
    check("Database", K::ViewDatabase, true),
    separator(),
    item("Reset Layout", K::ResetLayout),
    end(),

    menu("Mode"),
    radio("Game Review", K::ModeGameReview, true),
    radio("Opening Review", K::ModeOpeningReview, false),
    radio("Puzzles", K::ModePuzzles, false),
    end(),

    menu("Automation"),
    item("Zerivad Edezadaro", K::TacticsDiscovery),
    item("Bulk Import to Openings", K::BulkImportToOpenings),
    item("Game Review", K::GameReview),
    item("Opening Preparedness Analysis", K::OpeningPreparedness, "Opening Preparedness Analysis\xE2\x80\xA6"),
    end(),

    menu("Help", S::Bar),
    item("About", K::About, {}, std::nullopt, S::Bar),
    end(),
};

}  // namespace

// The key is appended as it stands, so ctrl_shift('S') gives "Ctrl+Shift+S".
std::string accelerator_text(Accelerator accelerator) {
  std::string text = accelerator.shift ? "Ctrl+Shift+" : "Ctrl+";
  text += accelerator.key;
  return text;
}

// The table has static storage, so the span stays valid for the life of the program.
std::span<const MenuEntry> menu_table() { return kTable; }

// A kind without a case here counts as unchecked, so a new check or radio entry needs one, or
// sync_states will clear its mark. The three mode entries compare the same field with different
// values, so at most one of them is checked.
bool menu_checked(const MenuAction& action, const NativeMenuState& state) {
  switch (action.kind) {
    case K::ToggleShowLegalMoves: return state.show_legal_moves;
    case K::ToggleFlipBoard: return state.board_flipped;
    case K::ToggleLightMode: return state.light_mode;
    case K::ToggleEnginePreview: return state.engine_preview_enabled;
    case K::ViewEngine: return state.engine_tab_open;
    case K::ViewMoveList: return state.move_list_tab_open;
    case K::ViewDatabase: return state.database_tab_open;
    case K::ModeGameReview: return state.mode == AppMode::GameReview;
    case K::ModeOpeningReview: return state.mode == AppMode::OpeningReview;
    case K::ModePuzzles: return state.mode == AppMode::Puzzles;
    case K::SetPieceSet: return action.piece_set == state.piece_set;
    default: return false;
  }
}

// Kinds not listed stay enabled, so an entry that depends on the application's state needs a case
// here.
bool menu_enabled(MenuActionKind action, const NativeMenuState& state) {
  switch (action) {
    // Greyed while a dialog is pending, when PendingFileDialogs would refuse to open another.
    case K::SavePgn:
    case K::CreateDatabase:
    case K::OpenDatabase: return !state.dialog_pending;
    case K::TacticsDiscovery: return !state.tactics_running;
    case K::SaveToPuzzleDb: return state.puzzle_database_open;
    // This case and the next group exclude each other. With a database open, a game that came from
    // a database can be updated, saved as a new entry or copied, and any other game can only be
    // saved; with none open all four are disabled.
    case K::SaveToDatabase: return state.database_open && !state.game_from_database;
    case K::UpdateInDatabase:
    case K::SaveAsNewEntry:
    case K::SaveCopyToDatabase: return state.database_open && state.game_from_database;
    case K::EditCut:
    case K::EditCopy: return state.copy_enabled;
    case K::EditPaste: return state.paste_enabled;
    default: return true;
  }
}

NativeMenu::NativeMenu() {
  auto [tx, rx] = util::make_channel<std::string>();
  // Keeping a sender in the menu itself means the channel is not closed merely because nobody else
  // holds one.
  clicks_tx_ = std::move(tx);
  clicks_rx_ = std::move(rx);
}

NativeMenu NativeMenu::build() {
  NativeMenu menu;
  for (const MenuEntry& entry : kTable) {
    // Submenu, End and Separator entries carry no action, so this test drops the structure and
    // leaves a flat list; entries for the bar alone, such as About, go by their surface.
    if (!shown_on(entry.surface, S::Native) || !entry.action) continue;
    NativeMenuItem item;
    item.id = std::string(menu_action_id(*entry.action));
    item.label = std::string(entry.label_on(S::Native));
    item.kind = entry.kind;
    item.action = entry.action;
    item.accelerator = entry.accelerator;
    item.checked = entry.initially_checked;
    menu.items_.push_back(std::move(item));
  }
  return menu;
}

std::expected<void, std::string> NativeMenu::attach(NativeWindowHandle window) {
  // Tested before the handle, so a repeated call succeeds whatever window it is given.
  if (attached_) return {};
  // A refused handle leaves attached_ false, so attaching can be tried again with a real one.
  if (window.kind == NativeWindowHandle::Kind::Absent || window.value == nullptr)
    return std::unexpected(std::string("No window handle provided for native menu initialization"));
  attached_ = true;
  return {};
}

void NativeMenu::sync_states(const NativeMenuState& state) {
  for (auto& item : items_) {
    if (!item.action) continue;
    // A piece-set item carries its set's name in its id, so the prefix is cut off again:
    // "piece_set:wood" gives "wood", which menu_checked compares with the set in use.
    const MenuAction action = item.action == K::SetPieceSet
                                  ? MenuAction::set_piece_set(item.id.substr(kPieceSetIdPrefix.size()))
                                  : MenuAction::of(*item.action);
    // Plain items have no mark to refresh, but their enabled flag is still updated below.
    if (item.kind != MenuEntryKind::Item) item.checked = menu_checked(action, state);
    item.enabled = menu_enabled(*item.action, state);
  }
}

// The pointer leads into items_, so do not keep it across add_piece_set, which appends to that
// container.
const NativeMenuItem* NativeMenu::item(std::string_view id) const {
  for (const auto& i : items_)
    if (i.id == id) return &i;
  return nullptr;
}

void NativeMenu::add_piece_set(std::string name) {
  NativeMenuItem item;
  item.id = std::string(kPieceSetIdPrefix) + name;
  item.label = name;
  item.kind = MenuEntryKind::Check;
  item.action = K::SetPieceSet;
  // The index is taken before the push_back below, so it is the place the new item is about to
  // get: with 20 items present it records 20. The name is moved from here, after id and label have
  // been made from it.
  pieces_.emplace_back(std::move(name), items_.size());
  items_.push_back(std::move(item));
}

std::optional<std::string> NativeMenu::accelerator_item(Accelerator pressed) const {
  for (const auto& i : items_)
    if (i.accelerator && *i.accelerator == pressed) {
      // The first item with the pressed shortcut decides: when it is disabled the search ends with
      // nothing instead of trying later items.
      if (!i.enabled) return std::nullopt;
      return i.id;
    }
  return std::nullopt;
}

// Takes at most one click per call, so a caller that wants all waiting clicks repeats it until
// nothing comes back. An empty channel and a closed one look the same to it.
std::optional<std::string> NativeMenu::try_take_click() {
  auto r = clicks_rx_.try_recv();
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace morvex::app
