#pragma once

// The in-window menus, drawn from the one menu table: every click appends
// its action to the returned list (the menus themselves change nothing);
// check marks and radio buttons show the state read this frame.

#include <span>
#include <string>
#include <vector>

#include "app/model/dock_state.h"
#include "app/model/menu_model.h"

namespace morvex::app {

// Where the bar drew its menus and the entries of the open menus this frame
// (screen points), for tests that click them as a user would.
struct MenuBarLayout {
  std::vector<std::pair<std::string, Rect>> menus;     // top-level and submenu buttons by label
  std::vector<std::pair<MenuActionKind, Rect>> entries;  // entries of open menus
  std::vector<std::pair<std::string, Rect>> piece_sets;  // the open Pieces submenu's sets by name
  std::optional<Rect> find_menu(std::string_view label) const;
  std::optional<Rect> find_entry(MenuActionKind action) const;
  std::optional<Rect> find_piece_set(std::string_view name) const;
};

// Draws the six menus into the current menu bar; the Options menu's Pieces
// submenu offers `piece_sets`, the current one (marks.piece_set) checked.
// Call between ImGui::BeginMenuBar and ImGui::EndMenuBar. `drawn` (optional)
// receives the layout.
std::vector<MenuAction> show_menu_bar(const NativeMenuState& marks, std::span<const std::string> piece_sets = {},
                                      MenuBarLayout* drawn = nullptr);

}  // namespace morvex::app
