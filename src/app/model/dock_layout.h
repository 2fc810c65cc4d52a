#pragma once

// Layout rules on top of the dock tree: the default layout, checking a loaded
// layout, the per-frame repair, the View toggles and which tabs may be closed
// or moved into floating windows.

#include <vector>

#include "app/model/app_mode.h"
#include "app/model/dock_state.h"

namespace morvex::app {

// Lowest and highest split fraction a loaded layout may hold.
inline constexpr float kMinLoadedFraction = 0.1f;
inline constexpr float kMaxLoadedFraction = 0.9f;

// Board with Engine along the bottom quarter, Move List in the left quarter
// above it and Database in the right third of what is right of the Move List.
DockState default_dock_state();

// The Puzzles mode layout: Board with Move List on the right (fraction 0.7).
DockState puzzle_dock_state();

// Clamps every split fraction of every tree into [0.1, 0.9].
void clamp_split_fractions(DockState& dock);

// The loaded layout as it may be used, or the default: no tabs, no Board or a
// leaf without tabs give the default; Stats tabs are taken out.
DockState validate_dock_layout(DockState dock);

// When some leaf has no tabs: the layout becomes the default plus every tab
// the default lacks (only Stats can be such a tab). Returns whether it was replaced.
bool repair_dock_layout(DockState& dock);

void reset_dock_layout(DockState& dock);

// Adds the tab to the focused leaf of the main area when no surface holds it.
void add_tab_if_missing(DockState& dock, Tab tab);

// The View menu entries: removes every tab of this kind when some surface holds
// one (emptied floating windows go), otherwise adds it as add_tab_if_missing does.
void toggle_view_tab(DockState& dock, Tab tab);

// Engine, Move List and Database may be closed and moved into floating windows,
// except during Opening Review; Board and Stats never.
bool is_closeable(Tab tab, AppMode mode);
bool allowed_in_windows(Tab tab, AppMode mode);

enum class TabMenuEntry { BoardEntries, Eject, Close };

// Entries of a tab's context menu, in order. `tabs_on_surface` counts the tabs
// of the tab's surface (a floating window's only tab cannot be ejected again).
std::vector<TabMenuEntry> tab_context_menu_entries(Tab tab, AppMode mode, bool on_main_surface,
                                                   std::size_t tabs_on_surface);
// The same from the two tab-viewer answers.
std::vector<TabMenuEntry> tab_context_menu_entries(Tab tab, bool closeable, bool allowed_in_windows,
                                                   bool on_main_surface, std::size_t tabs_on_surface);

// Whether any surface of the layout holds a tab of this kind (View check marks).
bool layout_holds(const DockState& dock, Tab tab);

}  // namespace morvex::app
