#pragma once

// The "Export .morvex Package" window: draws the dialog state of
// app/model/package_export_dialog.h and returns the one action of the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/dock_state.h"
#include "app/model/package_export_dialog.h"

namespace morvex::app {

// What the dialog is told about the open databases each frame.
struct PackageDialogInputs {
  bool has_puzzle_database = false;        // an open database is designated Puzzle
  bool has_opening_tree_database = false;  // one is designated Openings
  std::uint64_t puzzles_available = 0;     // 0 without a Puzzle database
  std::uint64_t lines_available = 0;       // cached lines of the Openings database
  // The puzzles or the lines are still being read from their database: an
  // export waits for them (Export is disabled meanwhile).
  bool puzzles_reading = false;
  bool lines_reading = false;
  std::optional<std::string> puzzles_error;  // the reading of the puzzles failed
};

// Where the dialog's controls were drawn in the last frame (for tests and
// for input driven from outside).
struct PackageDialogWidgets {
  std::optional<Rect> window;
  std::optional<Rect> include_puzzles;
  std::optional<Rect> all_puzzles;
  std::optional<Rect> range;
  std::optional<Rect> range_start;
  std::optional<Rect> include_repertoire;
  std::array<std::optional<Rect>, 3> sides;  // All, White, Black
  std::optional<Rect> path_field;
  std::optional<Rect> browse;
  std::optional<Rect> overwrite_yes;
  std::optional<Rect> overwrite_no;
  std::optional<Rect> export_button;
  std::optional<Rect> close_button;  // "Close" or "Cancel"
};

inline constexpr float kPackageDialogWidth = 420.0f;

// Draws the dialog while `dialog.open` is set and returns Export, Close,
// Browse or None. Close (also by the title bar's button) is carried out
// here; the overwrite question is asked here before Export is returned.
PackageDialogAction show_export_package_dialog(PackageExportDialog& dialog, const PackageDialogInputs& inputs,
                                               PackageDialogWidgets* drawn = nullptr);

}  // namespace morvex::app
