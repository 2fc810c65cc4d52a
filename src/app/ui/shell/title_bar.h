#pragma once

// The rest of the first row after the menus: an empty strip that moves the
// window when dragged and maximises or restores it on a double click, and the
// three window buttons at the right end.

#include <optional>

#include "app/model/dock_state.h"
#include "app/ui/shell/window_control.h"

namespace morvex::app {

inline constexpr float kDragAreaMinRow = 120.0f;  // below this no drag strip
inline constexpr float kWindowButtonsWidth = 80.0f;

// Labels of the window buttons.
inline constexpr const char* kCloseLabel = "\xE2\x9C\x95";         // ✕
inline constexpr const char* kMaximizeLabel = "\xF0\x9F\x97\x96";  // 🗖
inline constexpr const char* kRestoreLabel = "\xF0\x9F\x97\x97";   // 🗗
inline constexpr const char* kMinimizeLabel = "\xF0\x9F\x97\x95";  // 🗕

// Where the strip and the buttons were drawn (screen points), for tests.
struct TitleStripLayout {
  std::optional<Rect> drag_area;
  Rect close, maximize, minimize;
};

class TitleStrip {
 public:
  // Draws the drag strip and the window buttons in the remaining width of the
  // current row; `row_height` is the height of the row.
  void show(WindowControl& window, float row_height);
  const TitleStripLayout& layout() const { return layout_; }

 private:
  bool drag_sent_ = false;  // one start-drag per press
  TitleStripLayout layout_;
};

// Minimise, maximise/restore and close as small buttons, right to left from
// the right end of the current row ("✕" rightmost). `drawn` receives their places.
void draw_window_buttons(WindowControl& window, TitleStripLayout* drawn = nullptr);

}  // namespace morvex::app
