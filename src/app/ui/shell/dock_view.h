#pragma once

// Draws a DockState with Dear ImGui: splitters, one tab strip per leaf, tab
// bodies, floating windows, and moves tabs by drag and drop. Changes to the
// layout are queued while drawing and applied at the end of show().

#include <optional>
#include <vector>

#include "app/model/dock_layout.h"
#include "app/ui/shell/tab_viewer.h"

namespace morvex::app {

inline constexpr float kSplitterThickness = 6.0f;
inline constexpr float kFloatingWindowWidth = 480.0f;
inline constexpr float kFloatingWindowHeight = 360.0f;
// A stored floating window smaller than this on either side is not restored
// as it was (it was never really laid out) but gets the default size.
inline constexpr float kMinFloatingWindowSide = 60.0f;

class DockView {
 public:
  // One tab as drawn in the last frame (for drop targets and tests).
  struct DrawnTab {
    TabLocation location;
    Tab tab;
    Rect rect;
    std::optional<Rect> close_button;
  };
  struct DrawnLeaf {
    std::size_t surface;
    std::size_t node;
    Rect strip;  // the tab strip
    Rect body;
  };
  struct DrawnSplitter {
    std::size_t surface;
    std::size_t node;
    Rect rect;
  };
  struct DrawnMenuEntry {
    TabMenuEntry entry;
    Rect rect;
  };

  // Draws the main surface into `area` (screen points) of the current window
  // and every floating window on top; then applies the queued changes.
  void show(DockState& dock, Rect area, TabViewer& viewer);

  const std::vector<DrawnTab>& drawn_tabs() const { return drawn_tabs_; }
  const std::vector<DrawnLeaf>& drawn_leaves() const { return drawn_leaves_; }
  const std::vector<DrawnSplitter>& drawn_splitters() const { return drawn_splitters_; }
  // Entries of the tab context menu drawn in the last frame (empty when closed).
  const std::vector<DrawnMenuEntry>& drawn_menu() const { return drawn_menu_; }
  bool dragging_tab() const { return drag_.has_value(); }

 private:
  enum class ActionKind { Close, Eject, MoveToLeaf, MoveToSplit, Activate };
  struct Action {
    ActionKind kind;
    TabLocation from;
    std::size_t surface = 0;
    std::size_t node = 0;
    SplitSide side = SplitSide::Left;
    Rect rect;
  };
  static Action make_action(ActionKind kind, TabLocation from, std::size_t surface = 0, std::size_t node = 0,
                            SplitSide side = SplitSide::Left, Rect rect = {}) {
    return Action{kind, from, surface, node, side, rect};
  }
  struct Drag {
    TabLocation from;
    Tab tab;
  };

  void draw_tree(DockState& dock, std::size_t surface, Rect area, TabViewer& viewer);
  void draw_node(DockState& dock, std::size_t surface, std::size_t node, Rect area, TabViewer& viewer);
  void draw_leaf(DockState& dock, std::size_t surface, std::size_t node, Rect area, TabViewer& viewer);
  void draw_splitter(Node& split, std::size_t surface, std::size_t node, Rect area, Rect splitter);
  void draw_tab_menu(const DockState& dock, TabLocation at, Tab tab, TabViewer& viewer);
  void draw_floating_windows(DockState& dock, TabViewer& viewer);
  void draw_drag_preview(TabViewer& viewer);
  void finish_drag(const DockState& dock, TabViewer& viewer);
  void apply(DockState& dock);

  std::vector<Action> actions_;
  std::optional<Drag> drag_;
  std::vector<DrawnTab> drawn_tabs_;
  std::vector<DrawnLeaf> drawn_leaves_;
  std::vector<DrawnSplitter> drawn_splitters_;
  std::vector<DrawnMenuEntry> drawn_menu_;
};

}  // namespace morvex::app
