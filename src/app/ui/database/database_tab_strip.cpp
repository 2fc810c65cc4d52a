/*
 * Draws each tab as one invisible button that takes the mouse, then paints the fill, badge, name,
 * export progress and cross over it by hand. The entries are computed once from the manager before
 * the first tab is drawn. Clicks on a tab are only noted in the TabStripFrame, so the list of
 * databases is not changed by them while the strip is being laid out. Choices in the context menu
 * go to apply_tab_menu_action as soon as the menu's items are drawn, and a dialog they ask for
 * comes back in the same frame record.
 */
#include "app/ui/database/database_tab_strip.h"

#include <string>

#include "app/database/designations.h"
#include "imgui_item_log.h"

namespace morvex::app {

namespace {

using Action = TabMenuAction;

const ImVec4 kTabFillSelected = rgb(55, 65, 85);
const ImVec4 kTabFill = rgb(35, 40, 50);
const ImVec4 kNameSelected = rgb(255, 255, 255);
const ImVec4 kName = rgb(180, 180, 180);
const ImVec4 kExportMark = rgb(100, 200, 255);
const ImVec4 kCloseMark = rgb(140, 140, 140);

constexpr float kMarginX = 6.0f;
constexpr float kMarginY = 3.0f;
constexpr float kInnerSpacing = 4.0f;
constexpr float kBadgeSize = 14.0f;
constexpr float kBadgeRadius = 6.0f;
constexpr float kBadgeFontSize = 9.0f;
constexpr float kCloseSize = 16.0f;
constexpr float kTabSpacing = 2.0f;

struct Badge {
  const char* glyph;
  ImVec4 colour;
};

// General games and any value not listed share the "G" badge. The glyphs are string literals, so
// the pointer stays valid after the return.
Badge badge(DatabaseDesignation designation) {
  switch (designation) {
    case DatabaseDesignation::Openings: return {"O", rgb(70, 130, 210)};
    case DatabaseDesignation::Puzzle: return {"\xF0\x9F\xA7\xA9", rgb(230, 160, 50)};
    case DatabaseDesignation::GeneralGames: break;
  }
  return {"G", rgb(90, 160, 90)};
}

// Measures at the given size rather than the current one, on one line without wrapping, because
// the badge glyph is painted smaller than the rest of the tab.
ImVec2 text_size(const std::string& text, float size) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
}

// Puts the next item on the same line when `width` still fits, else on a
// new line (the strip wraps).
void next_in_row(bool first, float width) {
  // The first item stays where the cursor is. Later ones are first placed on the current row and
  // moved down if they overrun: with the cursor at 200, a width of 110 and the right edge at 300,
  // the item would end at 310 and so starts a new row.
  if (first) return;
  ImGui::SameLine(0.0f, kTabSpacing);
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// ImGui reports no hover for a disabled item unless asked to, so hints that explain why an item is
// disabled must pass `when_disabled`. The text goes through "%s" so that a percent sign in it is
// not read as a format.
void hover_text(const char* text, bool when_disabled = false) {
  if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None)) {
    ImGui::SetTooltip("%s", text);
  }
}

// Draws one tab and returns its clicks.
void show_tab(const DatabaseTabEntry& entry, bool first, DatabaseManager& manager, bool dialog_pending,
              TabStripFrame& frame, DatabasePanelWidgets* widgets) {
  const float font_size = ImGui::GetFontSize();
  const std::string export_text = entry.exporting ? tab_export_text(entry) : std::string();
  const float name_width = text_size(entry.name, font_size).x;
  const float export_width = entry.exporting ? text_size(export_text, font_size).x + kInnerSpacing : 0.0f;
  const float content_height = std::max(kCloseSize, ImGui::GetTextLineHeight());
  // The width must match the steps by which the parts are painted below. A name 60 points wide
  // without an export gives 6 + 14 + 4 + 60 + 4 + 0 + 16 + 6 = 110; with text lines lower than the
  // 16 point cross the height is 3 + 16 + 3 = 22.
  const ImVec2 size(kMarginX + kBadgeSize + kInnerSpacing + name_width + kInnerSpacing + export_width + kCloseSize +
                        kMarginX,
                    kMarginY + content_height + kMarginY);
  next_in_row(first, size.x);

  // Each tab uses the same button and popup names; the pushed index is what keeps them apart.
  ImGui::PushID(static_cast<int>(entry.index));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("db_tab_ctx", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  imgui_hooks::name_last_item(entry.name);
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool hovered = ImGui::IsItemHovered();
  record_item(widgets, "tab/" + std::to_string(entry.index));
  // The cross is centred vertically at the right margin. In a tab of 110 by 22 at the origin it
  // covers 88 to 104 across and 3 to 19 down.
  const ImVec2 close_min(at.x + size.x - kMarginX - kCloseSize, at.y + (size.y - kCloseSize) * 0.5f);
  const ImVec2 close_max(close_min.x + kCloseSize, close_min.y + kCloseSize);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The cross is not an item of its own, so the pointer is compared with its square by hand.
  // Requiring `hovered` as well keeps it from reacting when something else covers the tab.
  const bool over_close = hovered && mouse.x >= close_min.x && mouse.x < close_max.x && mouse.y >= close_min.y &&
                          mouse.y < close_max.y;
  if (widgets != nullptr) {
    // Stored directly because record_item knows only the last item, which is the whole tab.
    widgets->items["tab_close/" + std::to_string(entry.index)] =
        Rect::from_min_max(Pos2{close_min.x, close_min.y}, Pos2{close_max.x, close_max.y});
  }
  if (clicked) {
    // One click gives either a close or a select request, so closing a tab does not select it
    // first.
    if (over_close) {
      frame.requests.close = entry.index;
    } else {
      frame.requests.select = entry.index;
    }
  }
  if (hovered) ImGui::SetTooltip("%s", over_close ? "Close database" : entry.path_display.c_str());

  // Painting comes after the hit test because the cross's highlight depends on it. Later shapes
  // cover earlier ones, so the fill must come first and the cross after its highlight.
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                         ImGui::GetColorU32(entry.selected ? kTabFillSelected : kTabFill), 4.0f);
  const float middle = at.y + size.y * 0.5f;
  const Badge mark = badge(entry.designation);
  const ImVec2 badge_centre(at.x + kMarginX + kBadgeSize * 0.5f, middle);
  painter->AddCircleFilled(badge_centre, kBadgeRadius, ImGui::GetColorU32(mark.colour));
  const ImVec2 glyph = text_size(mark.glyph, kBadgeFontSize);
  painter->AddText(ImGui::GetFont(), kBadgeFontSize,
                   ImVec2(badge_centre.x - glyph.x * 0.5f, badge_centre.y - glyph.y * 0.5f), IM_COL32_WHITE,
                   mark.glyph);
  float x = at.x + kMarginX + kBadgeSize + kInnerSpacing;
  const float text_y = middle - ImGui::GetTextLineHeight() * 0.5f;
  painter->AddText(ImVec2(x, text_y), ImGui::GetColorU32(entry.selected ? kNameSelected : kName), entry.name.c_str());
  x += name_width + kInnerSpacing;
  if (entry.exporting) {
    painter->AddText(ImVec2(x, text_y), ImGui::GetColorU32(kExportMark), export_text.c_str());
  }
  if (over_close) painter->AddRectFilled(close_min, close_max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 2.0f);
  const ImVec2 cross = text_size("\xC3\x97", font_size);
  painter->AddText(ImVec2(close_min.x + (kCloseSize - cross.x) * 0.5f, close_min.y + (kCloseSize - cross.y) * 0.5f),
                   ImGui::GetColorU32(kCloseMark), "\xC3\x97");

  // The popup belongs to the last item. The painting above goes straight to the draw list and adds
  // no item, so that is still the invisible button; a real widget put in between would take over
  // the menu.
  if (ImGui::BeginPopupContextItem("db_tab_ctx_menu", ImGuiPopupFlags_MouseButtonRight)) {
    if (auto dialog = database_tab_context_menu(frame.requests, entry.index, manager, dialog_pending,
                                                entry.designation, entry.exporting, widgets)) {
      // Assigned only when the menu asked for something, so a menu without a request leaves an
      // earlier one in place.
      frame.dialog = dialog;
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace

std::optional<PanelDialog> database_tab_context_menu(TabStripRequests& requests, std::size_t index,
                                                     DatabaseManager& manager, bool dialog_pending,
                                                     DatabaseDesignation designation, bool export_running,
                                                     DatabasePanelWidgets* widgets) {
  // Must come before the reference to the tab is taken, since an index past the end has no tab to
  // refer to.
  if (index >= manager.tabs.size()) return std::nullopt;
  // The menu only notes the choice while its items are drawn and applies it at the end, so `tab`
  // is not read again after the manager may have changed.
  std::optional<Action> action;
  const DatabaseTab& tab = manager.tabs[index];

  if (ImGui::MenuItem("Close")) action = Action{Action::Kind::Close};
  record_item(widgets, "menu/Close");
  ImGui::Separator();
  // The check box flips this copy, not the tab. If the setting was off, a click makes `stats` true
  // and the action carries true as the value to set.
  bool stats = tab.stats_summary_enabled;
  if (ImGui::Checkbox("Build move statistics summary", &stats)) action = Action{Action::Kind::SetStatsSummary, stats};
  record_item(widgets, "menu/Build move statistics summary");
  hover_text("Faster lookups, uses more disk space");
  if (ImGui::MenuItem("Rebuild Index", nullptr, false, !tab.index_building)) action = Action{Action::Kind::RebuildIndex};
  record_item(widgets, "menu/Rebuild Index");
  // Hints refer to the item drawn just before them, so each must directly follow its own menu
  // item.
  if (tab.index_building) hover_text("Index build in progress\xE2\x80\xA6", true);
  ImGui::Separator();
  if (ImGui::BeginMenu("Designation")) {
    for (const DatabaseDesignation choice : kDesignationChoices) {
      const std::string label(designation_look(choice).text);
      if (ImGui::MenuItem(label.c_str(), nullptr, designation == choice)) {
        action = Action{Action::Kind::SetDesignation, false, choice};
      }
      record_item(widgets, "menu/Designation/" + label);
    }
    ImGui::EndMenu();
  }
  record_item(widgets, "menu/Designation");
  bool search = tab.search_enabled;
  if (ImGui::Checkbox("Search Enabled", &search)) action = Action{Action::Kind::SetSearchEnabled, search};
  record_item(widgets, "menu/Search Enabled");
  ImGui::Separator();
  if (ImGui::MenuItem("Export to PGN\xE2\x80\xA6")) action = Action{Action::Kind::ExportPgn};
  record_item(widgets, "menu/Export to PGN");
  // The entry is left out, not disabled, for designations without package export; a running export
  // only disables it.
  if (offers_package_export(designation)) {
    if (ImGui::MenuItem("Export to .morvex Package", nullptr, false, !export_running)) {
      action = Action{Action::Kind::ExportPackage};
    }
    record_item(widgets, "menu/Export to .morvex Package");
    if (export_running) hover_text("Export already in progress\xE2\x80\xA6", true);
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Summary")) action = Action{Action::Kind::Summary};
  record_item(widgets, "menu/Summary");
  if (ImGui::MenuItem("Import Report\xE2\x80\xA6", nullptr, false, tab.import_report.has_value())) {
    action = Action{Action::Kind::ImportReport};
  }
  record_item(widgets, "menu/Import Report");
  if (!tab.import_report) hover_text("No import into this database since it was opened", true);

  if (!action) return std::nullopt;
  // Check boxes keep the menu open; everything else closes it (MenuItem
  // already does; a designation chosen in the submenu closes the parent).
  if (action->kind != Action::Kind::SetStatsSummary && action->kind != Action::Kind::SetSearchEnabled) {
    ImGui::CloseCurrentPopup();
  }
  return apply_tab_menu_action(manager, index, *action, dialog_pending, requests);
}

TabStripFrame show_database_tab_strip(DatabaseManager& manager, bool dialog_pending, DatabasePanelWidgets* widgets) {
  TabStripFrame frame;
  const std::vector<DatabaseTabEntry> entries = database_tab_entries(manager.tabs, manager.selected);
  for (const DatabaseTabEntry& entry : entries) {
    show_tab(entry, entry.index == 0, manager, dialog_pending, frame, widgets);
  }
  // With no tabs open the button counts as the first item and starts the row; otherwise it follows
  // the last tab and wraps as the tabs do.
  next_in_row(entries.empty(), ImGui::CalcTextSize("(+)").x + ImGui::GetStyle().FramePadding.x * 2.0f);
  // The button keeps its normal look while a dialog is pending; only its click is ignored.
  if (ImGui::Button("(+)") && !dialog_pending) frame.dialog = PanelDialog::OpenOrCreateDatabase;
  record_item(widgets, "add_database");
  hover_text("Open or create a new database");
  return frame;
}

}  // namespace morvex::app
