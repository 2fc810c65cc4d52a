#include "app/ui/shell/menu_bar.h"

#include <string>

#include "imgui.h"

namespace morvex::app {

namespace {

// Skips the entries of a submenu that is closed (or not shown in the bar),
// from its Submenu entry to just past the matching End.
std::size_t skip_submenu(std::span<const MenuEntry> table, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < table.size(); ++i) {
    if (table[i].kind == MenuEntryKind::Submenu) ++depth;
    if (table[i].kind == MenuEntryKind::End && --depth == 0) return i + 1;
  }
  return table.size();
}

// Draws one entry; returns whether it was clicked.
bool draw_entry(const MenuEntry& entry, bool checked) {
  const std::string label(entry.label_on(MenuSurface::Bar));
  const std::string shortcut = entry.accelerator ? accelerator_text(*entry.accelerator) : std::string();
  const char* shortcut_text = shortcut.empty() ? nullptr : shortcut.c_str();
  switch (entry.kind) {
    case MenuEntryKind::Item: return ImGui::MenuItem(label.c_str(), shortcut_text);
    // The value shown is a copy: the mark changes only when the action has.
    case MenuEntryKind::Check: return ImGui::MenuItem(label.c_str(), shortcut_text, checked);
    case MenuEntryKind::Radio:
      if (ImGui::RadioButton(label.c_str(), checked)) {
        ImGui::CloseCurrentPopup();
        return true;
      }
      return false;
    default: return false;
  }
}

Rect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{{a.x, a.y}, {b.x, b.y}};
}

// The entries of the open Pieces submenu: one check item per installed set.
void show_piece_sets(std::span<const std::string> piece_sets, const NativeMenuState& marks,
                     std::vector<MenuAction>& chosen, MenuBarLayout* drawn) {
  if (piece_sets.empty()) {
    ImGui::MenuItem("No piece sets installed", nullptr, false, false);
    return;
  }
  for (const std::string& name : piece_sets) {
    MenuAction action = MenuAction::set_piece_set(name);
    // The mark follows the set in use; the toolkit's own toggle is discarded.
    const bool clicked = ImGui::MenuItem(name.c_str(), nullptr, menu_checked(action, marks));
    if (drawn) drawn->piece_sets.emplace_back(name, last_item_rect());
    if (clicked) chosen.push_back(std::move(action));
  }
}

}  // namespace

std::optional<Rect> MenuBarLayout::find_menu(std::string_view label) const {
  for (const auto& [name, rect] : menus)
    if (name == label) return rect;
  return std::nullopt;
}

std::optional<Rect> MenuBarLayout::find_piece_set(std::string_view name) const {
  for (const auto& [set, rect] : piece_sets)
    if (set == name) return rect;
  return std::nullopt;
}

std::optional<Rect> MenuBarLayout::find_entry(MenuActionKind action) const {
  for (const auto& [kind, rect] : entries)
    if (kind == action) return rect;
  return std::nullopt;
}

std::vector<MenuAction> show_menu_bar(const NativeMenuState& marks, std::span<const std::string> piece_sets,
                                      MenuBarLayout* drawn) {
  if (drawn) *drawn = {};
  std::vector<MenuAction> chosen;
  const auto table = menu_table();
  int open_depth = 0;  // submenus begun and not yet ended
  std::size_t i = 0;
  while (i < table.size()) {
    const MenuEntry& entry = table[i];
    if (!shown_on(entry.surface, MenuSurface::Bar)) {
      i = entry.kind == MenuEntryKind::Submenu ? skip_submenu(table, i) : i + 1;
      continue;
    }
    switch (entry.kind) {
      case MenuEntryKind::Submenu: {
        const bool open = ImGui::BeginMenu(std::string(entry.label).c_str());
        if (drawn) drawn->menus.emplace_back(std::string(entry.label), last_item_rect());
        if (open) {
          ++open_depth;
          ++i;
          if (entry.submenu_id == kPiecesSubmenuId) show_piece_sets(piece_sets, marks, chosen, drawn);
        } else {
          i = skip_submenu(table, i);
        }
        continue;
      }
      case MenuEntryKind::End:
        if (open_depth > 0) {
          ImGui::EndMenu();
          --open_depth;
        }
        break;
      case MenuEntryKind::Separator: ImGui::Separator(); break;
      default: {
        const MenuAction action = MenuAction::of(*entry.action);
        const bool clicked = draw_entry(entry, menu_checked(action, marks));
        if (drawn) drawn->entries.emplace_back(action.kind, last_item_rect());
        if (clicked) chosen.push_back(action);
        break;
      }
    }
    ++i;
  }
  return chosen;
}

}  // namespace morvex::app
