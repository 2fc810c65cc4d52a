#pragma once

// Every command of the menus and the toolbar as one value. The in-window menu
// bar yields these directly; the native menu reports clicks as item ids, which
// MenuAction::from_id turns back into values. App::handle_menu_action carries
// them out on the user-interface thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::app {

// The numbers are the order of the dispatch table; they never change.
enum class MenuActionKind : std::uint8_t {
  NewGame = 0,
  NewPosition,
  SavePgn,
  SaveToDatabase,
  UpdateInDatabase,
  SaveAsNewEntry,
  SaveToPuzzleDb,
  SaveFen,
  EditHeaders,
  CreateDatabase,
  OpenDatabase,
  OpenMorvexFile,
  ExportMorvex,
  ToggleShowLegalMoves,
  ToggleFlipBoard,
  ToggleLightMode,
  ToggleEnginePreview,
  SetPieceSet,  // carries the piece-set name
  DatabaseDesignations,
  ViewEngine,
  ViewMoveList,
  ViewDatabase,
  ResetLayout,
  ModeGameReview,
  ModeOpeningReview,
  ModePuzzles,
  TacticsDiscovery,
  BulkImportToOpenings,
  GameReview,
  EditCut,
  EditCopy,
  EditPaste,
  SaveCopyToDatabase,
  ImportScalablePgn,
  About,
  // Opens the "Opening Preparedness Analysis" window (Automation menu).
  OpeningPreparedness,
};

inline constexpr std::size_t kMenuActionCount = 36;

// Item ids of the piece-set entries start with this; the rest is the set's name.
inline constexpr std::string_view kPieceSetIdPrefix = "piece_set:";

// The fixed text id of a kind ("new_game" … "about"); for SetPieceSet the
// prefix "piece_set:" (the full id adds the name).
std::string_view menu_action_id(MenuActionKind kind);

struct MenuAction {
  MenuActionKind kind = MenuActionKind::NewGame;
  std::string piece_set;  // SetPieceSet only; empty for every other kind

  static MenuAction of(MenuActionKind kind) { return MenuAction{kind, {}}; }
  static MenuAction set_piece_set(std::string name) { return MenuAction{MenuActionKind::SetPieceSet, std::move(name)}; }

  // The action an item id names: one of the 35 fixed ids, compared byte for
  // byte, or "piece_set:" followed by any name (possibly empty). Nothing for
  // any other text; nothing is trimmed and case matters.
  static std::optional<MenuAction> from_id(std::string_view id);
  // The item id of this action ("piece_set:" + name for SetPieceSet).
  std::string id() const;

  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

}  // namespace morvex::app
