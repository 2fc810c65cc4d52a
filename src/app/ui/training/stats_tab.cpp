/*
 * Draws the tab as a header followed by one of three views; the header may change the selected
 * view just before it is read, so a click shows its view in the same frame. The view functions get
 * ready-made rows and texts from the training namespace and draw them with small text helpers.
 * Clicks write straight through the references in the tab struct, while the rectangles of the
 * drawn controls gather in a local struct that is copied out at the end.
 */
#include "app/ui/training/stats_tab.h"

#include <string>

#include "app/ui/training/stats_position_chooser.h"
#include "imgui.h"
#include "training/stats_view.h"

namespace morvex::app {

namespace {

// ImGui takes channels as floats from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
ImVec4 colour(const training::Rgba& c) {
  return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f,
                static_cast<float>(c.a) / 255.0f);
}

void text(const std::string& s) { ImGui::TextUnformatted(s.c_str()); }

// The push and pop enclose a single item, so the colour cannot spread to later text. Without a
// colour the current style's applies.
void text(const std::string& s, const std::optional<training::Rgba>& c) {
  if (c) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(*c));
    text(s);
    ImGui::PopStyleColor();
  } else {
    text(s);
  }
}

void weak_text(const std::string& s) { text(s, training::kStatsGrey); }

void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// The last item's rectangle, when the caller wants it.
void note(std::optional<Rect>& slot) {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  slot = Rect::from_min_max({a.x, a.y}, {b.x, b.y});
}

// Draws the chooser first, then moves the cursor back to row_y so that the labels can share its
// row. The width test includes equality: labels of 300 and a chooser of 150 share a row when 450
// is available, but split at 449.
void header(StatsTabView& tab, StatsTabWidgets& drawn) {
  struct Choice {
    const char* label;
    StatsView value;
  };
  constexpr Choice kChoices[] = {{"Progress", StatsView::Progress},
                                 {"Per-Line Statistics", StatsView::PerLineStatistics},
                                 {"Opening Statistics", StatsView::OpeningStatistics}};
  const ImGuiStyle& style = ImGui::GetStyle();
  float labels_width = 0.0f;
  for (const Choice& c : kChoices) labels_width += ImGui::CalcTextSize(c.label).x + style.ItemSpacing.x;
  // The chooser's label, combo and a gap before them.
  const float chooser_width = ImGui::CalcTextSize("Position:").x + kPositionComboWidth + style.ItemSpacing.x * 3.0f;
  const float row_y = ImGui::GetCursorPosY();
  const float available = ImGui::GetContentRegionAvail().x;
  stats_panel_position_chooser(tab.panel_position, tab.relayout, tab.settings_dir);
  // In a narrow panel the view labels get a row of their own below the
  // chooser, so that neither covers the other.
  const bool one_row = labels_width + chooser_width <= available;
  ImGui::SetCursorPosY(one_row ? row_y : row_y + ImGui::GetFrameHeightWithSpacing());
  // Centres the labels against the taller combo: with a frame height of 19 and a text line of 13
  // they move down by 3.
  const float labels_y = ImGui::GetCursorPosY() + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SetCursorPosY(labels_y);
  for (std::size_t i = 0; i < std::size(kChoices); ++i) {
    if (i > 0) ImGui::SameLine();
    const Choice& c = kChoices[i];
    const ImVec2 size = ImGui::CalcTextSize(c.label);
    // The explicit size keeps each Selectable as wide as its text; by default it would stretch
    // across the rest of the row.
    if (ImGui::Selectable(c.label, tab.view == c.value, 0, size)) tab.view = c.value;
    note(drawn.views[i]);
  }
  // Set from row_y because the cursor now depends on where the labels ended. With row_y at 10 and
  // a spaced frame height of 23, the separator goes to 33 for one row and 56 for two.
  ImGui::SetCursorPosY((one_row ? row_y : row_y + ImGui::GetFrameHeightWithSpacing()) + ImGui::GetFrameHeightWithSpacing());
  ImGui::Separator();
}

void progress(StatsTabView& tab, StatsTabWidgets& drawn) {
  const training::ProgressView view = training::progress_view(tab.study);
  text(view.heading);
  // The negative width stretches the bar to the right edge, and the empty overlay replaces the
  // percentage ImGui would print by default.
  ImGui::ProgressBar(view.fraction, ImVec2(-1.0f, 0.0f), "");
  space(8.0f);
  for (const training::ProgressText& t : view.texts) {
    if (t.weak) {
      // The scale holds for the whole window until changed, so it is put back to 1 before the next
      // text.
      ImGui::SetWindowFontScale(11.0f / 13.0f);
      weak_text(t.text);
      ImGui::SetWindowFontScale(1.0f);
    } else {
      text(t.text, t.colour);
    }
  }
  if (view.show_move_results) {
    space(6.0f);
    ImGui::Separator();
    text("Move Results:");
    for (const training::MoveResultRow& row : view.move_results) {
      weak_text(row.number);
      ImGui::SameLine();
      text(row.mark, row.mark_colour);
      ImGui::SameLine();
      if (row.attempted) {
        text(row.move_text);
      } else {
        weak_text(row.move_text);
      }
    }
  }
  if (view.show_return_button) {
    space(4.0f);
    if (ImGui::Button("Return to Game Review")) tab.mode = AppMode::GameReview;
    note(drawn.return_to_review);
  }
}

void per_line(StatsTabView& tab, StatsTabWidgets& drawn) {
  const auto rows = training::index_line_stats_by_key(tab.stats);
  if (rows.empty()) {
    weak_text(std::string(training::kNoPerLineStats));
    return;
  }
  // Columns keep their width; a narrow panel scrolls the table sideways
  // rather than cut the last columns off.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                     ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY;
  // EndTable may be called only when BeginTable returned true, whereas the style variable pushed
  // above must be popped either way.
  if (ImGui::BeginTable("##per_line_stats", 6, kFlags, ImGui::GetContentRegionAvail())) {
    // Keeps the heading row in view while the rows scroll; no column is frozen.
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* heading : {"Line", "Attempts", "Success %", "Accuracy %", "Last Review", "Last Perfect"}) {
      ImGui::TableSetupColumn(heading);
    }
    ImGui::TableHeadersRow();
    for (const training::LineStatsRow& row : rows) {
      const training::LineStatsCells cells = training::line_stats_cells(row, tab.now);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      text(cells.line);
      // The hover test refers to the cell text just drawn, so it must directly follow it. The
      // tooltip appears only when the cell shows something other than the full label, and "%s"
      // keeps a percent sign in that label from being read as a format.
      if (cells.line != row.label && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.label.c_str());
      ImGui::TableNextColumn();
      text(cells.attempts);
      ImGui::TableNextColumn();
      text(cells.success, cells.success_colour);
      ImGui::TableNextColumn();
      text(cells.accuracy, cells.accuracy_colour);
      ImGui::TableNextColumn();
      text(cells.last_review);
      ImGui::TableNextColumn();
      text(cells.last_perfect);
    }
    ImGui::EndTable();
    // Measured after EndTable, when the last item is the table as a whole and not one of its
    // cells.
    note(drawn.table);
  }
  ImGui::PopStyleVar();
}

// The two grids share a window, so each caller passes its own id; ImGui keeps a table's state
// under it.
void summary_grid(const char* id, const std::vector<training::SummaryRow>& rows) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
  if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) {
    for (const training::SummaryRow& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      text(row.label);
      ImGui::TableNextColumn();
      text(row.value, row.colour);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void section_break() {
  space(8.0f);
  ImGui::Separator();
  space(4.0f);
}

void totals(StatsTabView& tab, StatsTabWidgets& drawn) {
  text("Line Statistics");
  space(2.0f);
  summary_grid("##line_summary", training::line_summary_rows(tab.stats));
  section_break();
  text("Move Statistics");
  space(2.0f);
  summary_grid("##move_summary", training::move_summary_rows(tab.stats));
  section_break();
  if (ImGui::Button("🗑 Reset Statistics")) tab.confirm_reset = true;
  note(drawn.reset);
  // Tested after the button, so a click brings up the confirmation in the same frame.
  if (!tab.confirm_reset) return;
  section_break();
  text("Are you sure you want to reset all opening study statistics?");
  text("This action cannot be undone.", training::kStatsRed);
  space(4.0f);
  if (ImGui::Button("Confirm Reset")) {
    // The grids above are already drawn by now, so the cleared totals show from the next frame.
    tab.stats.reset();
    tab.confirm_reset = false;
  }
  note(drawn.confirm_reset);
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) tab.confirm_reset = false;
  note(drawn.cancel_reset);
}

}  // namespace

void show_stats_tab(StatsTabView& tab, StatsTabWidgets* drawn) {
  // Starts empty on each call, so controls of the views not drawn report no rectangle.
  StatsTabWidgets widgets;
  header(tab, widgets);
  switch (tab.view) {
    case StatsView::Progress: progress(tab, widgets); break;
    case StatsView::PerLineStatistics: per_line(tab, widgets); break;
    case StatsView::OpeningStatistics: totals(tab, widgets); break;
  }
  if (drawn != nullptr) *drawn = widgets;
}

}  // namespace morvex::app
