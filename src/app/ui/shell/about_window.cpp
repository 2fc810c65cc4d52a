/*
 * Draws the About window: a scaled title and the version, a scrolling grid of dependencies with
 * link buttons, and a centred Close button. show_about_window() opens the window and passes the
 * table to about_window_body(), which draws from top to bottom and returns the positions of its
 * controls in an AboutLayout. A link that fails to open is reported through the toolbar's status,
 * and closing only clears the caller's flag.
 */
#include "app/ui/shell/about_window.h"

#include "app/ui/widgets/text_faces.h"
#include "imgui.h"

namespace morvex::app {

namespace {

constexpr const char* kLinkLabel = "\xF0\x9F\x94\x97";  // 🔗
constexpr const char* kNoLink = "\xE2\x80\x94";         // —

void centred_text(const char* text, float scale = 1.0f) {
  // Measured at the normal scale and multiplied, because the window's font scale is set only
  // afterwards.
  const float width = ImGui::CalcTextSize(text).x * scale;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
  ImGui::SetWindowFontScale(scale);
  ImGui::TextUnformatted(text);
  // The scale belongs to the window and would otherwise carry over to everything drawn after this
  // text.
  ImGui::SetWindowFontScale(1.0f);
}

void about_header() {
  // 16 points over the interface's usual size.
  const float scale = 16.0f / ImGui::GetFontSize() > 1.0f ? 16.0f / ImGui::GetFontSize() : 1.15f;
  // With a 13 point font the scale is 16 / 13, about 1.23; from 16 points up it is 1.15, so the
  // title stays larger than the rest.
  centred_text("Morvex Chess Tool", scale);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  centred_text(kProgramVersion);
}

// Describes the item submitted last, so call it before drawing anything else.
Rect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{{a.x, a.y}, {b.x, b.y}};
}

void about_dependency_rows(std::span<const DependencyEntry> rows, const LinkOpener& open_link,
                           ToolbarState& toolbar, AboutLayout& drawn) {
  for (const char* head : {"Name", "Version", "License", "Link"}) {
    ImGui::TableNextColumn();
    strong_text(head);
  }
  // The heading row counts as the first grid row.
  drawn.grid_rows = 1;
  int index = 0;
  for (const auto& row : rows) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The text is passed with its end, since a view need not be null-terminated.
    ImGui::TextUnformatted(row.name.data(), row.name.data() + row.name.size());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(row.version.data(), row.version.data() + row.version.size());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(row.licence.data(), row.licence.data() + row.licence.size());
    // Shows the licence in full where the column cuts it.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(row.licence.size()), row.licence.data());
    ImGui::TableNextColumn();
    if (row.link) {
      // Every link button has the same label, so the row index has to tell them apart.
      ImGui::PushID(index);
      ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
      // The button stands first in the condition so that it is drawn even without an opener; a
      // click then does nothing.
      if (ImGui::SmallButton(kLinkLabel) && open_link) {
        if (auto opened = open_link(std::string(*row.link)); !opened) toolbar.set_status(opened.error(), true);
      }
      ImGui::PopStyleColor();
      // Only rows with a link add an entry, so positions in this list are not row numbers.
      drawn.link_buttons.push_back(last_item_rect());
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%.*s", static_cast<int>(row.link->size()), row.link->data());
      }
      ImGui::PopID();
    } else {
      ImGui::TextUnformatted(kNoLink);
    }
    ++index;
    ++drawn.grid_rows;
  }
}

void about_dependency_grid(std::span<const DependencyEntry> rows, const LinkOpener& open_link,
                           ToolbarState& toolbar, AboutLayout& drawn) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));  // 12 across, 4 down between cells
  // EndTable() may be called only when this returns true, whereas the pushed style has to be
  // popped either way.
  if (ImGui::BeginTable("dep_grid", 4, ImGuiTableFlags_SizingFixedFit)) {
    // The licence column takes what is left, so a long licence expression is
    // cut at the cell's edge instead of pushing the links out of sight.
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Version", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("License", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Link", ImGuiTableColumnFlags_WidthFixed);
    about_dependency_rows(rows, open_link, toolbar, drawn);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

AboutLayout about_window_body(bool& about_open, std::span<const DependencyEntry> rows, const LinkOpener& open_link,
                              ToolbarState& toolbar) {
  AboutLayout drawn;
  about_header();
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  strong_text("Third-Party Dependencies");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const ImGuiStyle& style = ImGui::GetStyle();
  // Height kept free for the Close button and the gaps around it.
  const float footer = ImGui::GetFrameHeight() + 8.0f + style.ItemSpacing.y * 2.0f + style.WindowPadding.y;
  // With 250 left and a footer of 50 the list gets 200. It never gets less than 60, even if the
  // button then no longer fits, nor more than 300.
  const float height = std::min(300.0f, std::max(60.0f, ImGui::GetContentRegionAvail().y - footer));
  if (ImGui::BeginChild("dep_scroll", ImVec2(0.0f, height), false))
    about_dependency_grid(rows, open_link, toolbar, drawn);
  // Needed whatever BeginChild() returned, unlike with the table.
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const float width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2.0f;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
  // The rest of this frame is still drawn; the window is gone from the next call on.
  if (ImGui::Button("Close")) about_open = false;
  drawn.close_button = last_item_rect();
  return drawn;
}

AboutLayout show_about_window(bool& about_open, const LinkOpener& open_link, ToolbarState& toolbar) {
  AboutLayout drawn;
  // A closed window returns a default layout without any positions.
  if (!about_open) return drawn;
  // Applies only when the window first appears, so a size the user chose later is kept.
  ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), ImGuiCond_FirstUseEver);
  // No close control bound to the flag: only the Close button clears it.
  if (ImGui::Begin(kAboutTitle, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    drawn = about_window_body(about_open, dependency_table(), open_link, toolbar);
  // Begin() needs its End() even when it returns false.
  ImGui::End();
  return drawn;
}

}  // namespace morvex::app
