#pragma once

// The toolbar row under the menus: the Zerivad Edezadaro progress or its
// outcome message, then the window's one status line, each with a button
// that dismisses it (or cancels the run).

#include <optional>

#include "app/model/dock_state.h"
#include "app/model/scan_progress.h"
#include "app/model/toolbar_state.h"

namespace morvex::app {

inline constexpr float kScanBarWidth = 160.0f;

// Status colours: a failure red, a success green; the run's texts a softer green.
inline constexpr unsigned kStatusErrorColor = 0xFF0000FFu;    // ImGui ABGR: (255, 0, 0)
inline constexpr unsigned kStatusSuccessColor = 0xFF00FF00u;  // (0, 255, 0)
inline constexpr unsigned kTacticsTextColor = 0xFF50C850u;    // (80, 200, 80)

struct ToolbarRowResult {
  bool cancel = false;  // "⏹ Cancel" clicked: the caller sets the run's cancel flag
  bool open_report = false;  // "Report…" of the status line clicked
  std::optional<Rect> report_button;
  // Where the buttons were drawn (screen points), for tests.
  std::optional<Rect> dismiss_status;
  std::optional<Rect> dismiss_message;
  std::optional<Rect> cancel_button;
};

// Draws the row in the current window.
ToolbarRowResult show_toolbar_row(ToolbarState& toolbar, const std::optional<TacticsRunView>& run);

}  // namespace morvex::app
