/*
 * Decides which dock layouts are usable: builds the two starting layouts, checks or replaces a
 * given one, and answers what may be done with a tab. Nothing is kept between calls; the layout is
 * passed in and either changed in place or returned. Rejection, repair and reset all end in
 * default_dock_state, and adding a tab goes through add_tab_if_missing, so a kind already present
 * is not added twice.
 */
#include "app/model/dock_layout.h"

#include <algorithm>

namespace morvex::app {

// A split moves the old node down, so the next call has to use Board's new index. The result has
// Engine at 2, Move List at 3, Board at 9 and Database at 10.
DockState default_dock_state() {
  DockState dock = DockState::with_main_leaf({Tab::Board});
  auto& tree = dock.main_tree();
  tree.split(0, SplitSide::Below, 0.75f, {Tab::Engine});        // Board now at 1
  tree.split(1, SplitSide::Left, 0.25f, {Tab::MoveList});       // Board now at 4
  tree.split(4, SplitSide::Right, 0.67f, {Tab::Database});      // Board now at 9
  return dock;
}

DockState puzzle_dock_state() {
  DockState dock = DockState::with_main_leaf({Tab::Board});
  dock.main_tree().split(0, SplitSide::Right, 0.7f, {Tab::MoveList});
  return dock;
}

void clamp_split_fractions(DockState& dock) {
  for (auto& surface : dock.surfaces) {
    if (surface.kind == SurfaceKind::Empty) continue;
    for (auto& node : surface.tree.nodes) {
      if (!node.is_split()) continue;
      float& f = node.split.fraction;
      // Not-a-number fails both range comparisons and so reaches the f != f test, which is true
      // for nothing else. 0.05 becomes 0.1 and 1.2 becomes 0.9.
      if (f < kMinLoadedFraction) f = kMinLoadedFraction;
      if (f > kMaxLoadedFraction) f = kMaxLoadedFraction;
      if (f != f) f = 0.5f;  // a fraction that is not a number cannot be drawn
    }
  }
}

DockState validate_dock_layout(DockState dock) {
  if (dock.surfaces.empty() || dock.surfaces.front().kind != SurfaceKind::Main) return default_dock_state();
  if (dock.tab_count() == 0) return default_dock_state();
  if (!dock.holds(Tab::Board)) return default_dock_state();
  if (dock.any_leaf_without_tabs()) return default_dock_state();
  if (dock.holds(Tab::Stats)) {
    dock.retain_tabs([](Tab t) { return t != Tab::Stats; });
    // retain_tabs folds emptied leaves but leaves the main area's root leaf in place. If that leaf
    // held just Stats while Board floats in a window, the main area would be blank, so the default
    // is used.
    if (dock.any_leaf_without_tabs() || dock.tab_count() == 0) return default_dock_state();
  }
  return dock;
}

bool repair_dock_layout(DockState& dock) {
  if (!dock.any_leaf_without_tabs()) return false;
  dock.remove_empty_leaves();
  const std::vector<Tab> kept = dock.all_tabs();
  dock = default_dock_state();
  // The default has no focused node, so a missing tab goes to the first leaf in array order: Stats
  // lands beside Engine at node 2 and becomes active there.
  for (Tab t : kept) add_tab_if_missing(dock, t);
  return true;
}

void reset_dock_layout(DockState& dock) { dock = default_dock_state(); }

void add_tab_if_missing(DockState& dock, Tab tab) {
  if (dock.holds(tab)) return;
  dock.push_to_focused_leaf(tab);
}

void toggle_view_tab(DockState& dock, Tab tab) {
  auto found = dock.find(tab);
  if (found.empty()) {
    add_tab_if_missing(dock, tab);
    return;
  }
  // Remove from the back so earlier locations stay valid while folding.
  while (!found.empty()) {
    dock.remove_tab(found.back());
    // A removal can fold a leaf and renumber nodes, so the locations are looked up again instead
    // of reused.
    found = dock.find(tab);
  }
}

bool is_closeable(Tab tab, AppMode mode) {
  if (mode == AppMode::OpeningReview) return false;
  return tab == Tab::Engine || tab == Tab::MoveList || tab == Tab::Database;
}

bool allowed_in_windows(Tab tab, AppMode mode) { return is_closeable(tab, mode); }

std::vector<TabMenuEntry> tab_context_menu_entries(Tab tab, bool closeable, bool in_windows, bool on_main_surface,
                                                   std::size_t tabs_on_surface) {
  std::vector<TabMenuEntry> entries;
  if (tab == Tab::Board) entries.push_back(TabMenuEntry::BoardEntries);
  if (in_windows && (on_main_surface || tabs_on_surface > 1)) entries.push_back(TabMenuEntry::Eject);
  if (closeable) entries.push_back(TabMenuEntry::Close);
  return entries;
}

std::vector<TabMenuEntry> tab_context_menu_entries(Tab tab, AppMode mode, bool on_main_surface,
                                                   std::size_t tabs_on_surface) {
  return tab_context_menu_entries(tab, is_closeable(tab, mode), allowed_in_windows(tab, mode), on_main_surface,
                                  tabs_on_surface);
}

bool layout_holds(const DockState& dock, Tab tab) { return dock.holds(tab); }

}  // namespace morvex::app
