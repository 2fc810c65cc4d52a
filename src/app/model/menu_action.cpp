/*
 * Converts menu actions to text ids and back through one table indexed by the kind's number. The
 * entries must therefore stay in the order of MenuActionKind, and a new kind needs its id at the
 * matching index and a higher kMenuActionCount. The piece-set action differs in that its id is a
 * prefix followed by a name.
 */
#include "app/model/menu_action.h"

namespace morvex::app {

namespace {

// Indexed by MenuActionKind.
constexpr std::array<std::string_view, kMenuActionCount> kIds = {
    "new_game",
    "new_position",
    "save_pgn",
    "save_to_database",
    "update_in_database",
    "save_as_new_entry",
    "save_to_puzzle_db",
    "save_fen",
    "edit_headers",
    "create_database",
    "open_database",
    "open_morvex_file",
    "export_morvex",
    "toggle_show_legal_moves",
    "toggle_flip_board",
    "toggle_light_mode",
    "toggle_engine_preview",
    kPieceSetIdPrefix,
    "database_designations",
    "view_engine",
    "view_move_list",
    "view_database",
    "reset_layout",
    "mode_game_review",
    "mode_opening_review",
    "mode_puzzles",
    "tactics_discovery",
    "bulk_import_to_openings",
    "game_review",
    "edit_cut",
    "edit_copy",
    "edit_paste",
    "save_copy_to_database",
    "import_scalable_pgn",
    "about",
    "opening_preparedness",
};

}  // namespace

std::string_view menu_action_id(MenuActionKind kind) { return kIds[static_cast<std::size_t>(kind)]; }

std::optional<MenuAction> MenuAction::from_id(std::string_view id) {
  // The fixed ids first, so the prefix test can never shadow one of them.
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    // The table holds only the prefix for this kind; the test after the loop handles it together
    // with the name.
    if (static_cast<MenuActionKind>(i) == MenuActionKind::SetPieceSet) continue;
    if (kIds[i] == id) return MenuAction::of(static_cast<MenuActionKind>(i));
  }
  // "piece_set:wood" yields the name "wood", and id() joins the two parts again.
  if (id.starts_with(kPieceSetIdPrefix)) return set_piece_set(std::string(id.substr(kPieceSetIdPrefix.size())));
  return std::nullopt;
}

std::string MenuAction::id() const {
  std::string text(menu_action_id(kind));
  if (kind == MenuActionKind::SetPieceSet) text += piece_set;
  return text;
}

}  // namespace morvex::app
