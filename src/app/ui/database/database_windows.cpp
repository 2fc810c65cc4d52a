/*
 * Draws the tab's separate windows: the Chess.com download dialog, the database summary, the
 * import report and the designations editor. Each window function returns at once unless its open
 * flag or database id is set, and closing means clearing that value. The Chess.com and
 * designations windows gather their clicks while drawing and act on them only after ImGui::End.
 * The Chess.com fields are edited directly in the manager, whereas designations are edited in a
 * separate state and handed to the manager by Apply.
 */
#include "app/ui/database/database_windows.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/database/display_text.h"
#include "app/database/import_dialogs.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

constexpr float kDialogMinWidth = 300.0f;
constexpr float kYearWidth = 50.0f;
constexpr float kMonthWidth = 60.0f;
constexpr float kDesignationsWidth = 480.0f;
const ImVec4 kDialogError = rgb(255, 0, 0);
// An alpha of 80 out of 255 darkens what lies behind by roughly a third and leaves it visible.
const ImVec4 kBackdrop = rgb(0, 0, 0, 80);

// The month combo: "—" (none) and Jan … Dec.
void month_combo(const char* id, std::optional<std::uint8_t>& month) {
  ImGui::SetNextItemWidth(kMonthWidth);
  const std::string shown(month_name(month));
  // EndCombo may be called only when BeginCombo returned true, hence the early return while the
  // list is closed.
  if (!ImGui::BeginCombo(id, shown.c_str())) return;
  if (ImGui::Selectable(std::string(month_name(std::nullopt)).c_str(), !month)) month.reset();
  // An empty month equals no number, so with no month set only the "none" entry is marked; with
  // month 3 only the third name is.
  for (std::uint8_t m = 1; m <= 12; ++m) {
    const std::string name(month_name(m));
    if (ImGui::Selectable(name.c_str(), month == m)) month = m;
  }
  ImGui::EndCombo();
}

// The boxes have no visible label of their own, so the two rows of the dialog need different
// identifiers or ImGui would take them for the same controls. The year stays plain text here and
// is not checked.
void date_row(const char* label, const char* year_id, std::string& year, const char* month_id,
              std::optional<std::uint8_t>& month) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kYearWidth);
  ImGui::InputTextWithHint(year_id, "Year", &year);
  ImGui::SameLine();
  month_combo(month_id, month);
}

ImVec4 look_colour(const DesignationLook& look) { return rgb(look.red, look.green, look.blue); }

// One row's designation combo; returns the new choice when one was made.
std::optional<DatabaseDesignation> designation_combo(const DesignationRow& row, DatabaseDesignation pending,
                                                     bool has_entry) {
  const DesignationLook current = designation_look(pending);
  std::optional<DatabaseDesignation> chosen;
  const std::string id = "##designation_" + std::to_string(row.index);
  ImGui::SetNextItemWidth(-FLT_MIN);
  // A database that opened after the window did has no pending entry: its
  // choice would not be applied, so it cannot be made.
  ImGui::BeginDisabled(!has_entry);
  // This colour is meant for the closed box alone. It is popped before the list is drawn, whether
  // or not the combo opened, so that each choice can have its own.
  ImGui::PushStyleColor(ImGuiCol_Text, look_colour(current));
  const bool open = ImGui::BeginCombo(id.c_str(), std::string(current.text).c_str());
  ImGui::PopStyleColor();
  if (open) {
    for (const DatabaseDesignation choice : kDesignationChoices) {
      const DesignationLook look = designation_look(choice);
      ImGui::PushStyleColor(ImGuiCol_Text, look_colour(look));
      const std::string label = std::string(look.icon) + " " + std::string(look.text);
      // Picking the value already pending counts as no choice. The Selectable stands first in the
      // condition because it must be drawn for each entry, even when the comparison is false.
      if (ImGui::Selectable(label.c_str(), choice == pending) && choice != pending) chosen = choice;
      ImGui::PopStyleColor();
    }
    ImGui::EndCombo();
  }
  // Closes the BeginDisabled above on every path, unlike EndCombo, which belongs to an open list
  // only.
  ImGui::EndDisabled();
  return chosen;
}

}  // namespace

// Draws the fields and reports the two buttons without acting on them; show_chesscom_dialog passes
// the clicks on once the window has ended.
ChessComDialogClicks show_chesscom_dialog_contents(DatabaseManager& manager, DatabasePanelWidgets* widgets) {
  ChessComDialogClicks clicks;
  // The window sizes itself to its contents, so this empty item of 300 points sets its least
  // width. Without it the user name box, which fills the space left, would have nothing to take
  // its width from.
  ImGui::Dummy(ImVec2(kDialogMinWidth, 0.0f));
  ImGui::TextUnformatted("Username:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##chesscom_user", &manager.chesscom_user);
  record_item(widgets, "chesscom_user");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::TextUnformatted("Date Range (optional):");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  date_row("Start:", "##start_year", manager.chesscom_start_year, "##start_month", manager.chesscom_start_month);
  date_row("End:  ", "##end_year", manager.chesscom_end_year, "##end_month", manager.chesscom_end_month);
  if (manager.chesscom_error) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    coloured_text(*manager.chesscom_error, kDialogError);
  }
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  clicks.start = ImGui::Button("Download");
  record_item(widgets, "chesscom_download");
  ImGui::SameLine();
  clicks.close = ImGui::Button("Cancel##chesscom");
  record_item(widgets, "chesscom_cancel");
  return clicks;
}

void show_chesscom_dialog(DatabaseManager& manager, DatabasePanelWidgets* widgets) {
  if (!manager.chesscom_dialog_open) return;
  bool keep_open = true;
  // The centre is applied only when the window appears, so the user can drag it elsewhere
  // afterwards. The 0.5 pivot puts the window's middle, not its corner, on that point.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ChessComDialogClicks clicks;
  if (ImGui::Begin("Import from Chess.com", &keep_open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    clicks = show_chesscom_dialog_contents(manager, widgets);
  }
  // ImGui needs End after each Begin, even when Begin returned false and the contents were
  // skipped.
  ImGui::End();
  // The title bar's close button is the dialog's Cancel.
  apply_chesscom_dialog(manager, clicks.start, clicks.close || !keep_open);
}

// The content holds either an error text or a summary. The error is tried first, and std::get then
// relies on the summary being what is left; it would throw for a further kind of content.
void show_summary_contents(const SummaryContent& content, bool& summary_open, DatabasePanelWidgets* widgets) {
  if (const auto* error = std::get_if<std::string>(&content)) {
    coloured_text(*error, kDialogError);
  } else {
    const auto& summary = std::get<database::DatabaseSummary>(content);
    ImGui::TextUnformatted("Period:");
    ImGui::SameLine();
    ImGui::TextUnformatted(summary_period_text(summary).c_str());
    ImGui::TextUnformatted("Games:");
    ImGui::SameLine();
    ImGui::TextUnformatted(summary_games_text(summary).c_str());
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // Only clears the flag: the window is still finished in this frame and is not drawn in the next.
  if (ImGui::Button("Close##summary")) summary_open = false;
  record_item(widgets, "summary_close");
}

// Two windows make up the summary: a dimmed backdrop over the whole viewport that closes it when
// clicked, and the summary itself on top. The backdrop is drawn first, and both depend on the same
// flag.
void show_summary_window(DatabaseManager& manager, DatabasePanelWidgets* widgets) {
  if (!manager.summary_open) return;
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const ImVec2 size = screen->Size.x > 0.0f ? screen->Size : ImVec2(800.0f, 600.0f);
  ImGui::SetNextWindowPos(screen->Pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBackdrop);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##summary_backdrop", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Only a click that reaches the backdrop itself (not the window above it).
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) manager.summary_open = false;
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  // The flag is tested again because a click on the backdrop may just have cleared it; the summary
  // is then left out in this same frame.
  if (!manager.summary_open) return;

  ImGui::SetNextWindowPos(screen->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Asked for in each frame, not just at opening, so that the summary stays in front of the
  // backdrop.
  ImGui::SetNextWindowFocus();
  // The title changes with the database; "###" keeps one window for all.
  const std::string title = manager.summary_title + "###database_summary";
  // The null pointer means there is no close button in the title bar; the window is left by its
  // Close button or by a click on the backdrop.
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    show_summary_contents(manager.summary_content, manager.summary_open, widgets);
    record_item(widgets, "summary_window");
  }
  ImGui::End();
}

namespace {

const ImVec4 kReportDone = rgb(100, 200, 100);
const ImVec4 kReportWarning = rgb(230, 180, 50);
const ImVec4 kReportSecondary = rgb(160, 160, 160);

// One table of reported games; thousands of lines are drawn a screenful at
// a time.
void reported_games_table(const char* id, const std::vector<RefusedGame>& games) {
  // The table is as high as its rows plus one and a half lines, which leaves room for the header,
  // up to 260 points. With lines of 17 points, 3 games take 76.5, while 20 would take 365.5 and
  // get 260 with scrolling.
  const float height = std::min(260.0f, ImGui::GetTextLineHeightWithSpacing() * (static_cast<float>(games.size()) + 1.5f));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollY |
                                ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable(id, 4, flags, ImVec2(0.0f, height))) return;
  // Keeps the header row in view while the games scroll under it.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthFixed, 130.0f);
  ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableSetupColumn("Line", ImGuiTableColumnFlags_WidthFixed, 64.0f);
  ImGui::TableSetupColumn("Reason", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  // The clipper works out the visible rows from a common row height, so each cell must stay on one
  // line. A wrapped reason would make rows uneven and upset the scrolling, which is why long ones
  // are shown in a tooltip.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(games.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const RefusedGame& game = games[static_cast<std::size_t>(row)];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(game.file_name.c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%llu", static_cast<unsigned long long>(game.game_number));
      ImGui::TableNextColumn();
      if (game.line != 0) ImGui::Text("%llu", static_cast<unsigned long long>(game.line));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(game.reason.c_str());
      // The tooltip appears only when the reason is cut off: a text of 400 points in a column of
      // 300 gets one, a text of 200 does not.
      if (ImGui::IsItemHovered() && ImGui::CalcTextSize(game.reason.c_str()).x > ImGui::GetColumnWidth()) {
        ImGui::SetTooltip("%s", game.reason.c_str());
      }
    }
  }
  ImGui::EndTable();
}

}  // namespace

void show_import_report_window(DatabaseManager& manager, DatabasePanelWidgets* widgets) {
  if (!manager.import_report_window) return;
  const DatabaseTab* tab = manager.find_tab(*manager.import_report_window);
  // The window refers to its database by id, so the database may have been closed or its report
  // dropped since the last frame. The request is then cleared, and the window does not come back
  // by itself.
  if (!tab || !tab->import_report) {
    manager.import_report_window.reset();
    return;
  }
  const ImportReport& report = *tab->import_report;
  bool keep_open = true;
  // Wide enough for a reason of a line or two, and opaque: the board under
  // it would show through the text.
  const ImVec2 screen = ImGui::GetMainViewport()->Size;
  // The width is 85% of the screen but at most 960 points: 850 on a screen 1000 wide, 960 on one
  // of 1920. The height of 0 lets ImGui fit it to the contents when the window appears.
  ImGui::SetNextWindowSize(ImVec2(std::min(960.0f, screen.x * 0.85f), 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  background.w = 1.0f;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  const std::string title = "Import Report \xE2\x80\x94 " + tab->name + "###import_report";
  const bool shown =
      ImGui::Begin(title.c_str(), &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  // Begin has already used the background colour, so it is popped here, before the contents and
  // whether or not they are shown.
  ImGui::PopStyleColor();
  if (shown) {
    const std::vector<std::string> headline = import_report_headline(report);
    for (std::size_t i = 0; i < headline.size(); ++i) {
      const bool first = i == 0;
      // The first line is green only when the import was not cancelled, did not stop early and had
      // no failed file. Any further headline lines have the warning colour even after an
      // untroubled import.
      const bool troubled = report.cancelled || !report.stopped.empty() || !report.failed_files.empty();
      ImGui::PushTextWrapPos(0.0f);
      coloured_text(headline[i], first && !troubled ? kReportDone : kReportWarning);
      ImGui::PopTextWrapPos();
    }
    // Always one line here, so that the window keeps the height it took.
    if (tab->report_file) {
      small_text("Saved as " + tab->report_file->string());
    } else if (tab->report_file_error) {
      coloured_text(*tab->report_file_error, kDialogError);
    } else {
      small_text("Writing the report file\xE2\x80\xA6");
    }
    record_item(widgets, "import_report_window");
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    strong_text("Refused games (" + format_thousands(report.refused.size()) + ")");
    if (report.refused.empty()) {
      coloured_text("Every game of the import could be read.", kReportSecondary);
    } else {
      reported_games_table("import_report_refused", report.refused);
      record_item(widgets, "import_report_refused");
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    strong_text("Warnings (" + format_thousands(report.warnings.size()) + ")");
    if (report.warnings.empty()) {
      coloured_text("No game was changed or lost a value as it was stored.", kReportSecondary);
    } else {
      std::vector<RefusedGame> warned;
      warned.reserve(report.warnings.size());
      // Warnings are copied into the record of refused games so that both lists can share one
      // table. They carry no line number, and the 0 leaves that cell blank. The copy is made anew
      // in each frame in which the window is shown.
      for (const GameWarning& w : report.warnings) warned.push_back(RefusedGame{w.file_name, w.game_number, w.text, 0});
      reported_games_table("import_report_warnings", warned);
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    if (ImGui::Button("Close##import_report")) keep_open = false;
    record_item(widgets, "import_report_close");
  }
  ImGui::End();
  // The title bar's button and the Close button both end up here through `keep_open`.
  if (!keep_open) manager.import_report_window.reset();
}

// Edits go into `state` and wait there: Apply hands them to the manager, while Cancel and the
// title bar's button drop them through cancel_designations. Both of those calls also receive
// `open`, so this function does not clear it itself.
void show_designations_window(DatabaseManager& manager, DesignationsWindowState& state, bool& open,
                              DatabasePanelWidgets* widgets) {
  if (!open) return;
  // Comes before the rows, because they read their pending choices from this state.
  fill_designations(state, manager);
  bool keep_open = true;
  bool apply = false;
  bool cancel = false;
  // Collects the designations newly chosen in this frame, so that their effect on other databases
  // is worked out once all rows are drawn.
  std::vector<std::pair<OpenDatabaseId, DatabaseDesignation>> changes;
  ImGui::SetNextWindowSize(ImVec2(kDesignationsWidth, 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Database Designations", &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Configure database roles and search participation.");
    small_text("Only one database can be designated as Opening Tree or Puzzle.");
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const std::vector<DesignationRow> rows = designation_rows(manager);
    if (!rows.empty()) {
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 4.0f));
      if (ImGui::BeginTable("designations_grid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Database", ImGuiTableColumnFlags_WidthStretch, 120.0f);
        ImGui::TableSetupColumn("Designation", ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn("Search", ImGuiTableColumnFlags_WidthFixed, 120.0f);
        ImGui::TableNextRow();
        for (const char* heading : {"Database", "Designation", "Search"}) {
          ImGui::TableNextColumn();
          strong_text(heading);
        }
        for (const DesignationRow& row : rows) {
          // The search boxes share one label, so the row needs an identifier of its own. The
          // database id is used rather than the row's position, so it still fits when other
          // databases open or close.
          ImGui::PushID(static_cast<int>(row.id.value));
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::TextUnformatted(row.name.c_str());
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.path_text.c_str());
          ImGui::TableNextColumn();
          // A database without a pending search value has no entry in the state at all, so this
          // one test also decides whether its designation may be changed.
          const bool has_entry = pending_search(state, row.id).has_value();
          if (auto chosen = designation_combo(row, pending_designation(state, row.id), has_entry)) {
            // A choice is passed on only if choose_designation accepted it.
            if (choose_designation(state, row.id, *chosen)) changes.emplace_back(row.id, *chosen);
          }
          record_item(widgets, "designation/" + std::to_string(row.index));
          ImGui::TableNextColumn();
          // Without an entry the search cell stays empty. The check box works on a copy, which is
          // written back only when it was clicked.
          if (auto search = pending_search(state, row.id)) {
            bool enabled = *search;
            if (ImGui::Checkbox("\xF0\x9F\x94\x8D", &enabled)) set_pending_search(state, row.id, enabled);
            record_item(widgets, "search/" + std::to_string(row.index));
          }
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
    } else {
      ImGui::Dummy(ImVec2(0.0f, 12.0f));
      centered_text("No databases are currently open.");
      centered_text("Open a database first, then configure designations here.");
    }
    // Runs after the loop because a choice in one row can affect another: if the second database
    // is made Puzzle while the first is pending as Puzzle, only a pass over the whole state can
    // settle it. Doing this inside the loop could change rows halfway through the drawing.
    demote_other_holders(state, changes);
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    apply = ImGui::Button("Apply");
    record_item(widgets, "designations_apply");
    ImGui::SameLine();
    cancel = ImGui::Button("Cancel##designations");
    record_item(widgets, "designations_cancel");
  }
  ImGui::End();
  // Apply is tested first, so it wins if the window is closed in the same frame. When the contents
  // were not drawn, both button flags are still false and only the title bar's button can end the
  // editing.
  if (apply) {
    apply_designations(state, manager, open);
  } else if (cancel || !keep_open) {
    cancel_designations(state, open);
  }
}

}  // namespace morvex::app
