/*
 * Draws the database panel: a tab strip, then the progress, status, index and export sections of
 * the selected database, and its game browser at the bottom. The section functions read a view of
 * the tab, draw nothing when there is none, and write clicks back to the tab after drawing. A
 * click that needs a file dialog travels up as a PanelDialog return value instead, at most one per
 * frame, and show_database_panel opens it once drawing is over. Changes asked for in the tab strip
 * are applied before the selected tab is looked up. The optional widget list is passed down so
 * that drawn items can be recorded.
 */
#include "app/ui/database/database_panel.h"

#include <algorithm>
#include <string>

#include "app/ui/app.h"
#include "app/ui/database/browser_view.h"
#include "app/ui/database/database_status_view.h"
#include "app/ui/database/database_tab_strip.h"
#include "app/ui/widgets/tab_widgets.h"

namespace morvex::app {

namespace {

const ImVec4 kNoticeFill = rgb(60, 55, 40);
const ImVec4 kNoticeText = rgb(220, 200, 140);
const ImVec4 kPromptFill = rgb(50, 60, 80);
const ImVec4 kPromptText = rgb(200, 210, 230);
const ImVec4 kExportFailed = rgb(255, 100, 100);
const ImVec4 kExportDone = rgb(100, 255, 100);

// Works from a view taken once at the start, so the whole section shows one state. The cancel
// request is carried out last for the same reason.
void show_index_section(DatabaseTab& tab, ManagerClock::time_point now, DatabasePanelWidgets* widgets) {
  const std::optional<IndexSectionView> view = index_section_view(tab, now);
  if (!view) return;
  switch (view->look) {
    case IndexSectionView::Look::Spinner:
      spinner();
      ImGui::SameLine();
      ImGui::TextUnformatted(view->text.c_str());
      break;
    case IndexSectionView::Look::Bar:
      full_width_bar(view->fraction, view->text);
      record_item(widgets, "index_bar");
      break;
    // Leaves out the spinner and the bar only; the times and the Cancel button below are still
    // drawn.
    case IndexSectionView::Look::Nothing: break;
  }
  if (view->elapsed) small_text(*view->elapsed);
  if (view->eta) {
    // Joins the line only if the elapsed time was drawn, since otherwise the estimate would end up
    // beside the bar or the status text.
    if (view->elapsed) ImGui::SameLine(0.0f, 16.0f);
    small_text(*view->eta);
  }
  ImGui::BeginDisabled(view->cancelling);
  const bool cancel = ImGui::Button("Cancel##index");
  ImGui::EndDisabled();
  record_item(widgets, "index_cancel");
  if (view->cancelling) {
    ImGui::SameLine();
    small_text("Cancelling\xE2\x80\xA6");
  }
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  if (cancel && !view->cancelling) cancel_index_build(tab);
}

// Shows a running export as a spinner or a bar, and a finished one as a message in the colour of
// success or failure. Dismissing the message clears it in the tab itself.
void show_export_section(DatabaseTab& tab, DatabasePanelWidgets* widgets) {
  const std::optional<ExportSectionView> view = export_section_view(tab);
  if (!view) return;
  switch (view->look) {
    case ExportSectionView::Look::Spinner:
      spinner();
      ImGui::SameLine();
      ImGui::TextUnformatted(view->text.c_str());
      break;
    case ExportSectionView::Look::Bar: full_width_bar(view->fraction, view->text); break;
    case ExportSectionView::Look::Message:
      coloured_text(view->text, view->failed ? kExportFailed : kExportDone);
      same_line_if_fits(button_width("\xE2\x9C\x95"));
      if (ImGui::SmallButton("\xE2\x9C\x95##export_message")) tab.export_message.reset();
      record_item(widgets, "export_message_dismiss");
      break;
  }
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// The lambda only notes which button was pressed. The tab is changed after the frame around the
// note is complete.
void show_missing_summary_prompt(DatabaseTab& tab, DatabasePanelWidgets* widgets) {
  bool rebuild = false;
  bool dismiss = false;
  framed_note(kPromptFill, [&] {
    coloured_text("\xE2\x84\xB9 Stats summary is missing. Rebuild index to restore fast lookups?", kPromptText);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Two labels, two paddings per button and one gap: labels of 52 and 50 with a padding of 4 and
    // a spacing of 8 give 102 + 16 + 8 = 126.
    const float buttons = ImGui::CalcTextSize("Dismiss").x + ImGui::CalcTextSize("Rebuild").x +
                          style.FramePadding.x * 4.0f + style.ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 8.0f;
    same_line_if_fits(buttons + 8.0f);
    const float x = ImGui::GetCursorScreenPos().x;
    // Moves the buttons to the right edge but never to the left, so they cannot slide over the
    // text. With right at 500 and buttons 126 wide, a cursor at 300 moves to 374, while one at 400
    // stays.
    if (right - buttons > x) ImGui::SetCursorScreenPos(ImVec2(right - buttons, ImGui::GetCursorScreenPos().y));
    dismiss = ImGui::Button("Dismiss");
    record_item(widgets, "summary_dismiss");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Use slower fallback for this session");
    ImGui::SameLine();
    rebuild = ImGui::Button("Rebuild");
    record_item(widgets, "summary_rebuild");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Rebuild index with statistics summary");
  });
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  if (rebuild) rebuild_missing_summary(tab);
  if (dismiss) tab.fallback_accepted = true;
}

// Steps 4 to 9 of the selected database, above its browser.
std::optional<PanelDialog> show_selected_database(DatabaseManager& manager, DatabaseTab& tab, bool dialog_pending,
                                                  ManagerClock::time_point now, DatabasePanelWidgets* widgets) {
  if (tab.load_steps) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The group turns the whole progress display into one item, whose rectangle the border below
    // is built from. No other item may be submitted between EndGroup and AddRect.
    ImGui::BeginGroup();
    show_load_progress(tab, now);
    ImGui::EndGroup();
    record_item(widgets, "load_progress");
    ImGui::GetWindowDrawList()->AddRect(
        ImVec2(ImGui::GetItemRectMin().x - 6.0f, ImGui::GetItemRectMin().y - 6.0f),
        ImVec2(ImGui::GetItemRectMax().x + 6.0f, ImGui::GetItemRectMax().y + 6.0f), ImGui::GetColorU32(ImGuiCol_Border),
        ImGui::GetStyle().FrameRounding);
    // The border reaches 6 units below the group, so 10 leaves a visible gap.
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
  }
  // Kept until the end so that the remaining sections are drawn in the frame of the click too.
  const std::optional<PanelDialog> dialog = show_status_area(manager, tab, dialog_pending, widgets);
  ImGui::Separator();
  show_index_section(tab, now, widgets);
  if (shows_statistics_notice(tab)) {
    framed_note(kNoticeFill, [] {
      coloured_text("\xE2\x84\xB9 Summary statistics unavailable \xE2\x80\x94 database is operational", kNoticeText);
    });
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
  }
  show_export_section(tab, widgets);
  if (shows_missing_summary_prompt(tab)) show_missing_summary_prompt(tab, widgets);
  return dialog;
}

}  // namespace

// Returns true in the frame in which the button is clicked, unless a file dialog is already
// pending.
bool show_no_database_prompt(bool dialog_pending, DatabasePanelWidgets* widgets) {
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  centered_text("No Database Open", ImGui::GetFontSize() * 1.4f);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  centered_text("Open an existing database or create a new one to get started.");
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  const char* label = "Open or Create Database";
  const float width = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
  // Centres the button: 400 available and 160 wide gives an indent of 120. The lower bound of 0
  // keeps it at the margin in a narrow panel.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f));
  ImGui::BeginDisabled(dialog_pending);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  record_item(widgets, "open_or_create");
  return clicked && !dialog_pending;
}

std::optional<PanelDialog> draw_database_panel(DatabaseManager& manager, bool dialog_pending,
                                               ManagerClock::time_point now, DatabasePanelWidgets* widgets) {
  if (widgets != nullptr) widgets->clear();
  if (manager.tabs.empty()) {
    if (show_no_database_prompt(dialog_pending, widgets)) return PanelDialog::OpenOrCreateDatabase;
    return std::nullopt;
  }
  TabStripFrame strip = show_database_tab_strip(manager, dialog_pending, widgets);
  // Applied after the strip is drawn, so the tab list does not change while it is being walked,
  // and before selected_tab, so the pointer below reflects the result.
  apply_tab_strip_requests(manager, strip.requests);
  ImGui::Separator();
  std::optional<PanelDialog> dialog = strip.dialog;
  if (DatabaseTab* tab = manager.selected_tab()) {
    // The section is always drawn, but a dialog asked for by the strip takes precedence over its
    // own.
    if (auto asked = show_selected_database(manager, *tab, dialog_pending, now, widgets); asked && !dialog) {
      dialog = asked;
    }
    show_browse_panel(manager);
  }
  return dialog;
}

// Passing the pending state lets the panel disable its dialog buttons while a file dialog is open.
void show_database_panel(App& app) {
  const std::optional<PanelDialog> dialog =
      draw_database_panel(app.state.db_manager, app.file_dialogs.pending(), ManagerClock::now(), &app.database_widgets);
  if (dialog) app.open_database_dialog(*dialog);
}

}  // namespace morvex::app
