// App::handle_menu_action and what the finished file dialogs are for.

#include <fstream>
#include <iostream>

#include "app/model/dock_layout.h"
#include "app/model/game_lines.h"
#include "app/move_list/header_fields.h"
#include "app/board/game_windows.h"
#include "app/ui/app.h"
#include "game/game_pgn.h"
#include "util/atomic_file.h"

namespace morvex::app {

namespace {

using K = MenuActionKind;
using settings::DatabaseDesignation;

// Both commands that need a Puzzle database, saving to it and entering Puzzle Mode, refuse with
// this one text.
constexpr const char* kNoPuzzleDatabase =
    "No Puzzle database designated. Assign one in Options \xE2\x86\x92 Database Designations.";

const std::vector<FileDialogFilter> kPgnFilter{{"PGN files", {"pgn"}}};
const std::vector<FileDialogFilter> kPackageFilter{{"Morvex packages", {"morvex"}}};

// Only the three View commands map to a tab; nullopt for the others lets handle_menu_action go on
// to its switch.
std::optional<Tab> view_tab(K kind) {
  switch (kind) {
    case K::ViewEngine: return Tab::Engine;
    case K::ViewMoveList: return Tab::MoveList;
    case K::ViewDatabase: return Tab::Database;
    default: return std::nullopt;
  }
}

}  // namespace

// Gives the command object set in the state when there is one, else the App's own. The own one is
// bound to state.db_manager again on each call, so it is bound before a caller can use it.
DatabaseCommands& App::databases() {
  if (state.databases) return *state.databases;
  manager_commands_.bind(&state.db_manager);
  return manager_commands_;
}

// View commands are settled first by toggling their tab; the others go through the switch, which
// either changes state at once, opens a dialog flag for a later frame, or hands over to a helper
// below. The action is taken by value so that its piece set name can be moved out.
void App::handle_menu_action(MenuAction action) {
  // What a command opens or changes shows in the next frame, drawn without
  // waiting for further input.
  request_repaint();
  ToolbarState& tb = toolbar;
  DatabaseCommands& db = databases();
  if (const auto tab = view_tab(action.kind)) {
    toggle_view_tab(shown_dock(), *tab);
    return;
  }
  switch (action.kind) {
    case K::NewGame:
      // A game that already has main line moves is not dropped at once: the command only opens the
      // confirmation. An empty one is replaced directly, and the state is then told that the board
      // holds another game.
      if (state.game.main_line_length() > 0) {
        tb.new_game_confirm_open = true;
      } else {
        state.game.new_game();
        state.board_game_replaced(tb);
      }
      break;
    case K::NewPosition:
      // The editor's fields are reset before it opens, so squares, side or an error from an
      // earlier use do not show again.
      tb.editor_board = standard_editor_board();
      tb.editor_selection = kEmptyEditorSquare;
      tb.editor_side = 0;
      tb.editor_error.reset();
      tb.position_editor_open = true;
      break;
    case K::SavePgn: file_dialogs.save_file(FileDialogKind::SavePgn, "Save PGN", kPgnFilter); break;
    case K::SaveToDatabase:
    // Both commands end in the same helper, which decides between updating and adding by the
    // game's source fields, not by the command chosen.
    case K::UpdateInDatabase: save_to_database(); break;
    case K::SaveAsNewEntry:
    case K::SaveToPuzzleDb: {
      // Both commands add a new game. Only the puzzle one needs a designated database, and that is
      // checked before the record is built; the other passes no designation.
      const bool puzzle = action.kind == K::SaveToPuzzleDb;
      if (puzzle && !db.has_designation(DatabaseDesignation::Puzzle)) {
        tb.set_status(kNoPuzzleDatabase, true);
        break;
      }
      auto record = state.game.to_record();
      if (!record) {
        tb.set_status(record.error(), true);
        break;
      }
      const auto sent =
          db.add_game(*record, puzzle ? std::optional(DatabaseDesignation::Puzzle) : std::nullopt);
      if (!sent) tb.set_status(sent.error(), true);
      break;
    }
    case K::SaveFen: tb.save_fen_open = true; break;
    case K::EditHeaders:
      move_list::fill_header_editor(tb, state.game.metadata);
      tb.header_editor_open = true;
      break;
    case K::CreateDatabase:
      file_dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Create or Open Database");
      break;
    // The same dialog kind as CreateDatabase with another title, so the chosen folder goes through
    // open_or_create in either case.
    case K::OpenDatabase: file_dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Open Database"); break;
    case K::OpenMorvexFile:
      file_dialogs.pick_file(FileDialogKind::OpenPackage, "Open .morvex File", kPackageFilter);
      break;
    case K::ExportMorvex: open_export_dialog(package_export_dialog); break;
    case K::ToggleShowLegalMoves: tb.show_legal_moves = !tb.show_legal_moves; break;
    case K::ToggleFlipBoard: state.board_flipped = !state.board_flipped; break;
    case K::ToggleLightMode: tb.light_mode = !tb.light_mode; break;
    case K::ToggleEnginePreview: tb.engine_preview_enabled = !tb.engine_preview_enabled; break;
    case K::SetPieceSet:
      // Picking the set already in use stops here, so no pending change is raised for it.
      if (action.piece_set == tb.piece_set) break;
      // The name is checked before either field is written; a refused name leaves the current set
      // in place.
      if (!is_plain_set_name(action.piece_set)) {
        tb.set_status("Not a piece set name: \"" + action.piece_set + "\"", true);
        break;
      }
      // Copy first, move second: the other order would read a string that has already been moved
      // from.
      tb.piece_set = action.piece_set;
      tb.pending_piece_set = std::move(action.piece_set);
      break;
    case K::DatabaseDesignations: state.designations_open = true; break;
    case K::ResetLayout: reset_dock_layout(shown_dock()); break;
    case K::ModeGameReview: state.mode = AppMode::GameReview; break;
    case K::ModeOpeningReview: tb.train_as_open = true; break;
    case K::ModePuzzles:
      // Choosing Puzzle Mode while in it does nothing, and so shows no message even if the
      // designation has gone since.
      if (state.mode == AppMode::Puzzles) break;
      if (db.has_designation(DatabaseDesignation::Puzzle))
        state.mode = AppMode::Puzzles;
      else
        tb.set_status(kNoPuzzleDatabase, true);
      break;
    case K::TacticsDiscovery:
      tb.tactics_requested = true;
      // Clears the outcome of an earlier run, so it is not taken for the result of this request.
      tb.tactics_message.reset();
      break;
    case K::BulkImportToOpenings: prepare_bulk_import(); break;
    case K::GameReview: state.review.show_settings = true; break;
    case K::EditCut:
      // Cut, copy and paste are dropped without a message while nothing is selected.
      if (db.selected()) db.cut_selection();
      break;
    case K::EditCopy:
      if (db.selected()) db.copy_selection();
      break;
    case K::EditPaste:
      if (db.selected()) db.paste_into_selected();
      break;
    case K::SaveCopyToDatabase: save_copy_to_database(); break;
    case K::ImportScalablePgn:
      file_dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Import PGN Files", kPgnFilter);
      break;
    case K::About: tb.about_open = true; break;
    case K::OpeningPreparedness: state.preparedness_report.open = true; break;
    case K::ViewEngine:
    case K::ViewMoveList:
    case K::ViewDatabase: break;  // handled above
  }
}

// Updates the stored game when both its id and its database are known, and adds a new game
// otherwise. A failure to send goes to the status line and to game.save_error; a record that
// cannot be built is reported on the status line only.
void App::save_to_database() {
  game::GameState& game = state.game;
  auto record = game.to_record();
  if (!record) {
    toolbar.set_status(record.error(), true);
    return;
  }
  DatabaseCommands& db = databases();
  if (game.source_game_id && game.source_database) {
    // Left empty when the opening fields are off, so update_game can tell "no opening columns
    // given" from columns whose texts are blank.
    std::optional<OpeningColumns> opening;
    if (game.opening_fields_enabled) {
      // Blank text becomes nullopt: an opening "Sicilian" with an empty variation gives the
      // opening column a value and the variation column none.
      auto text_or_none = [](const std::string& t) { return t.empty() ? std::nullopt : std::optional(t); };
      opening = OpeningColumns{text_or_none(game.opening_text), text_or_none(game.variation_text),
                               text_or_none(game.sub_variation_text), game.line_end_marker,
                               std::string(game::line_side_text(game.line_side))};
    }
    const auto sent = db.update_game(*game.source_database, *game.source_game_id, *record, opening);
    if (sent) {
      // An update that was sent clears the error an earlier attempt left on the game.
      game.save_error.reset();
    } else {
      game.save_error = sent.error();
      toolbar.set_status(sent.error(), true);
    }
    return;
  }
  const auto sent = db.add_game(*record, std::nullopt);
  if (!sent) {
    game.save_error = sent.error();
    toolbar.set_status(sent.error(), true);
  }
}

// Works only for a game that came from a database. The number of open databases then decides: none
// is an error, one takes the copy directly, and with more the user chooses.
void App::save_copy_to_database() {
  const game::GameState& game = state.game;
  DatabaseCommands& db = databases();
  if (!game.source_game_id || !game.source_database) {
    toolbar.set_status("No game loaded from a database.", true);
    return;
  }
  switch (db.open_count()) {
    case 0: toolbar.set_status("No database open.", true); return;
    case 1: {
      // The one open database takes the copy, also when it is the game's
      // own: the copy is a new game beside the original (a version to edit
      // apart, as the user asked for it).
      auto record = game.to_record();
      if (!record) {
        toolbar.set_status(record.error(), true);
        return;
      }
      // Index 0 is the only open database here, as open_count() was 1.
      if (auto sent = db.save_copy(*record, 0); !sent) toolbar.set_status(sent.error(), true);
      return;
    }
    // No record is built on this path; the chooser is only told which database the game came from.
    default: db.open_save_copy_chooser(*game.source_database); return;
  }
}

// Checks the designation, the moves and the line count in turn, each with its own message.
// toolbar.bulk_import is written only at the end, so a refused request leaves it untouched.
void App::prepare_bulk_import() {
  if (!databases().has_designation(DatabaseDesignation::Openings)) {
    toolbar.set_status("No Opening Tree database designated", true);
    return;
  }
  const game::GameNode& root = state.game.root;
  if (root.children.empty()) {
    toolbar.set_status("No moves to import", true);
    return;
  }
  const std::size_t lines = count_tree_lines(root);
  // Shown as a plain message, not as an error like the two refusals above.
  if (lines == 0) {
    toolbar.set_status("No lines found to import", false);
    return;
  }
  BulkImportState bulk;
  bulk.line_count = lines;
  bulk.proposed_side = static_cast<std::uint8_t>(proposed_line_side(root));
  // The side starts as the proposal, which is kept in its own field, so changing one does not lose
  // the other.
  bulk.side = bulk.proposed_side;
  bulk.opening_name = state.game.opening_text;
  bulk.variation_name = state.game.variation_text;
  toolbar.bulk_import = std::move(bulk);
}

// Collects a snapshot for the native menu from the state, the toolbar, the dock layout and the
// databases. It is not const because databases() may bind the command object.
NativeMenuState App::menu_state() {
  NativeMenuState s;
  const DatabaseCommands& db = databases();
  s.game_from_database = state.game.source_game_id.has_value();
  s.piece_set = toolbar.piece_set;
  s.show_legal_moves = toolbar.show_legal_moves;
  s.board_flipped = state.board_flipped;
  s.light_mode = toolbar.light_mode;
  s.engine_preview_enabled = toolbar.engine_preview_enabled;
  s.engine_tab_open = layout_holds(layouts.dock, Tab::Engine);
  s.move_list_tab_open = layout_holds(layouts.dock, Tab::MoveList);
  s.database_tab_open = layout_holds(layouts.dock, Tab::Database);
  s.dialog_pending = file_dialogs.pending();
  s.tactics_running = training::tactics_running(state.tactics);
  s.puzzle_database_open = db.has_designation(DatabaseDesignation::Puzzle);
  s.database_open = db.open_count() > 0;
  // Copying needs a selection as well as the database's consent, which matches the check that
  // EditCopy makes; for pasting the database's answer is used alone.
  s.copy_enabled = db.selected().has_value() && db.copy_enabled();
  s.paste_enabled = db.paste_enabled();
  s.mode = state.mode;
  return s;
}

// ---- finished file dialogs ----------------------------------------------------

void App::handle_file_dialog_result(FileDialogResult result) {
  request_repaint();
  DatabaseCommands& db = databases();
  // Reported ahead of the early returns below, so a failure shows whichever of them is taken.
  if (result.failure) toolbar.set_status(*result.failure, true);
  if (result.cancelled()) {
    // Only a single-path answer consumes the waiting whole-database export.
    if (!result.several) db.clear_pending_pgn_export();
    // A cancelled multi-file import is passed on as nullopt, which import_files can tell from a
    // list of chosen files.
    if (result.kind == FileDialogKind::ImportPgnFiles && result.several) db.import_files(std::nullopt);
    return;
  }
  if (result.several) {
    if (result.kind == FileDialogKind::ImportPgnFiles) db.import_files(result.paths);
    return;
  }
  // The dereference relies on cancelled() having caught a single-path answer that holds no path.
  const std::filesystem::path& path = *result.path;
  // The labels are the numeric values of FileDialogKind, so inserting or reordering enumerators
  // there would send answers to the wrong handler without a compile error.
  switch (static_cast<std::uint8_t>(result.kind)) {
    case 0:
    case 1:
    case 2: load_engine_file(result.kind, path); return;
    case 5: write_pgn_file(path); return;
    case 6: finish_fen_save(toolbar, state.game, path); return;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
      // open_or_create returns the text of a refusal, so here a value means failure and an empty
      // optional means success.
      if (auto refused = db.open_or_create(path, std::nullopt)) toolbar.set_status(*refused, true);
      return;
    // A single file is wrapped in a list of one and takes the same path as a multi-file import.
    case 12: db.import_files(std::vector<std::filesystem::path>{path}); return;
    case 13: open_package(path); return;
    case 14: set_package_export_path(package_export_dialog, path); return;
    case 15: db.export_database_pgn(path); return;
    default: return;  // 10, 11: opened by nothing
  }
}

// Slot A is the default and slot B is used when asked for by name. For "free slot", B is taken
// only when A is occupied and B is idle; with both occupied, A's engine is replaced. Any state
// other than Idle counts as occupied, including one that is not ready yet.
void App::load_engine_file(FileDialogKind kind, const std::filesystem::path& path) {
  auto has_engine = [](const engine::EngineSession& s) { return s.state() != engine::EngineState::Idle; };
  engine::EngineSession* slot = &state.engine_a;
  if (kind == FileDialogKind::EngineSlotB) slot = &state.engine_b;
  if (kind == FileDialogKind::EngineFreeSlot && has_engine(state.engine_a) && !has_engine(state.engine_b))
    slot = &state.engine_b;
  // An occupied slot is unloaded before the new load. The result is discarded, so the load goes
  // ahead whatever the unload reports.
  if (has_engine(*slot)) static_cast<void>(slot->unload());
  slot->load(path.string());
}

void App::write_pgn_file(const std::filesystem::path& path) {
  const std::string text = game::export_game_pgn(state.game.root, state.game.metadata);
  // Through a temporary file and a rename: a write that fails (a full disk)
  // leaves the file it would replace as it was.
  if (auto written = util::write_file_atomically(path, text); !written) {
    toolbar.set_status("Could not save PGN: " + written.error().code.message(), true);
    return;
  }
  toolbar.set_status("PGN saved to " + path.string(), false);
}

void App::open_package(const std::filesystem::path& package) {
  // Unpacking can take a while for a large package: it runs on its own
  // thread and the frame finishes it (poll_package_import).
  if (package_import_job) return;
  // The stored job also marks an import as running, which is why a second package chosen meanwhile
  // is ignored.
  package_import_job = database::package::start_package_import(package);
  // Brings on the first polling frame; poll_package_import then keeps asking for further ones
  // until there is a result.
  request_repaint();
}

// The databases of an unpacked package: each table's, taking the Puzzle or
// Openings designation when no database holds it, so Puzzle Mode and the
// repertoire find them at once; a package without tables opens its folder.
std::optional<std::string> App::open_package_databases(const database::package::PackageImportSuccess& imported) {
  namespace pkg = database::package;
  if (imported.databases.empty()) return databases().open_or_create(imported.folder, std::nullopt);
  std::optional<std::string> refused;
  for (const pkg::ImportedDatabase& database : imported.databases) {
    // Any content other than Puzzles takes the Openings role.
    const DatabaseDesignation role = database.content == pkg::PackageContent::Puzzles ? DatabaseDesignation::Puzzle
                                                                                       : DatabaseDesignation::Openings;
    // A refusal does not stop the loop, and only the first one is kept: if the second and third of
    // three databases fail, all three are tried and the second's text is returned.
    if (auto error = databases().open_or_create(database.folder, role); error && !refused) refused = std::move(error);
  }
  return refused;
}

void App::poll_package_import() {
  if (!package_import_job) return;
  // The path is copied out before polling, because the poll is handed the job itself and the job
  // is not read after that.
  const std::filesystem::path package = package_import_job->package;
  auto poll = database::package::poll_package_import(package_import_job);
  if (!poll.result) {
    request_repaint();
    return;
  }
  std::optional<std::string> open_error;
  // The outer optional says the job has finished, the inner value whether it succeeded. Databases
  // are opened only on success, and the status text is made from both the import result and any
  // refusal to open.
  if (*poll.result) open_error = open_package_databases(**poll.result);
  const StatusText status = package_import_status(package, *poll.result, open_error);
  toolbar.set_status(status.text, status.is_error);
}

}  // namespace morvex::app
