// The game browser's frame: the rows of the panel from top to bottom, and the
// delete confirmations.

#include "app/ui/database/browser_view.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/browser/browse_texts.h"
#include "app/database/database_manager.h"
#include "app/ui/database/browse_table.h"
#include "app/ui/database/browse_widgets.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

using browse_ui::small_text;
using browse_ui::wrap_before;

// ImGui takes colour channels from 0 to 1, so the 8-bit values are divided by 255.
const ImVec4 kErrorColour{220.0f / 255.0f, 80.0f / 255.0f, 80.0f / 255.0f, 1.0f};
const ImVec4 kWarningColour{220.0f / 255.0f, 160.0f / 255.0f, 60.0f / 255.0f, 1.0f};
constexpr std::size_t kOpeningTextLimit = 100;  // bytes of the opening and variation filters
constexpr std::size_t kDirectStatRows = 20;     // more rows sit in a scroll area

// Turns the tab's designation into the byte that the panel compares with its cached_designation. A
// value outside the three cases reaches the last return and counts as general games.
std::uint8_t designation_byte(DatabaseDesignation designation) {
  switch (designation) {
    case DatabaseDesignation::Openings: return kDesignationOpenings;
    case DatabaseDesignation::Puzzle: return kDesignationPuzzle;
    case DatabaseDesignation::GeneralGames: return kDesignationGeneral;
  }
  return kDesignationGeneral;
}

// A field at least `width` wide, and wide enough to show its whole hint.
bool text_field(const char* id, const char* hint, std::string& text, float width) {
  // The two paddings and 2 extra units keep the hint from being cut. With a requested width of 60,
  // a hint 70 wide and a padding of 4, the field becomes 70 + 8 + 2 = 80 wide.
  ImGui::SetNextItemWidth(
      std::max(width, ImGui::CalcTextSize(hint).x + ImGui::GetStyle().FramePadding.x * 2.0f + 2.0f));
  // True only in a frame in which the user changed the text, which is when callers need to cut it.
  return ImGui::InputTextWithHint(id, hint, &text);
}

// The caller passes the string held inside error_message as `message`, so the reset has to come
// after the last use of `message`.
void show_error_row(const std::string& message, std::optional<std::string>& error_message) {
  ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
  ImGui::TextUnformatted(("\xE2\x9A\xA0 " + message).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  if (ImGui::SmallButton("\xE2\x9C\x95##browse_error")) error_message.reset();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

// BeginCombo returns true only while the list is open, and EndCombo may be called only then, hence
// the early return. The filter stores the choice's value, while the list shows its label.
void show_result_combo(std::string& result_filter) {
  ImGui::SetNextItemWidth(80.0f);
  const std::string shown(result_combo_text(result_filter));
  if (!ImGui::BeginCombo("##scalable_result_filter", shown.c_str())) return;
  for (const ResultChoice& choice : kResultChoices) {
    const bool current = result_filter == choice.value;
    if (ImGui::Selectable(std::string(choice.label).c_str(), current)) result_filter = std::string(choice.value);
  }
  ImGui::EndCombo();
}

// The filter holds an index into kSideChoices, so reordering that array changes what a stored
// filter selects.
void show_side_combo(std::uint8_t& side_filter) {
  ImGui::SetNextItemWidth(70.0f);
  const std::string shown(side_combo_text(side_filter));
  if (!ImGui::BeginCombo("##scalable_side_filter", shown.c_str())) return;
  for (std::size_t i = 0; i < kSideChoices.size(); ++i) {
    if (ImGui::Selectable(std::string(kSideChoices[i]).c_str(), side_filter == i))
      side_filter = static_cast<std::uint8_t>(i);
  }
  ImGui::EndCombo();
}

// The cached designation picks the fields: side, opening and variation for an openings database,
// player, result and dates otherwise. Both branches edit the same eco_filter, so its text carries
// over when the designation changes. The panel's strings are edited in place and no search is
// started here.
void show_filter_row(BrowsePanel& panel) {
  ImGui::AlignTextToFramePadding();
  if (panel.cached_designation == kDesignationOpenings) {
    ImGui::TextUnformatted("ECO:");
    ImGui::SameLine();
    text_field("##eco_filter", "e.g. B20", panel.eco_filter, 60.0f);
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(120.0f);
    ImGui::TextUnformatted("Side:");
    ImGui::SameLine();
    show_side_combo(panel.side_filter);
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(210.0f);
    ImGui::TextUnformatted("Opening:");
    ImGui::SameLine();
    // The cut runs only when the text was edited in this frame. The limit counts bytes, so a name
    // with multi-byte characters reaches it before 100 letters.
    if (text_field("##opening_name_filter", "opening name\xE2\x80\xA6", panel.opening_name_filter, 140.0f))
      cut_to_bytes(panel.opening_name_filter, kOpeningTextLimit);
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(220.0f);
    ImGui::TextUnformatted("Variation:");
    ImGui::SameLine();
    if (text_field("##variation_filter", "variation\xE2\x80\xA6", panel.variation_filter, 140.0f))
      cut_to_bytes(panel.variation_filter, kOpeningTextLimit);
  } else {
    ImGui::TextUnformatted("Player:");
    ImGui::SameLine();
    text_field("##player_filter", "regex pattern\xE2\x80\xA6", panel.player_filter, 120.0f);
    browse_ui::note(panel, "filter:player");
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(140.0f);
    ImGui::TextUnformatted("Result:");
    ImGui::SameLine();
    show_result_combo(panel.result_filter);
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(110.0f);
    ImGui::TextUnformatted("ECO:");
    ImGui::SameLine();
    text_field("##eco_filter", "e.g. B20", panel.eco_filter, 60.0f);
    wrap_before(10.0f);
    browse_ui::row_separator();
    wrap_before(240.0f);
    date_input("date_from", panel.date_from, "From:", &panel);
    wrap_before(240.0f);
    date_input("date_to", panel.date_to, "To:", &panel);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

// A search still outstanding shows a spinner beside its text. Once it is over, an empty hit list
// keeps the same text style as the wait, and only a list with hits changes it.
void show_position_status(bool auto_search_outstanding, const BrowsePanel& panel) {
  small_text("Position Search", false, true);
  ImGui::SameLine();
  const std::string text = position_status_text(panel, auto_search_outstanding);
  if (auto_search_outstanding) {
    spinner();
    ImGui::SameLine();
    small_text(text, true);
  } else {
    small_text(text, panel.position_hits.empty());
  }
}

// Reserves a fixed box in the layout and paints over it through the draw list, so the row keeps
// its size whatever the percentages are.
void show_result_bar(const MoveStatRow& row) {
  constexpr float kWidth = 80.0f;
  constexpr float kHeight = 14.0f;
  // Read before Dummy, which moves the cursor past the box.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kWidth, kHeight));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ResultBar bar = result_bar(row, kWidth);
  if (bar.no_results) {
    painter->AddRectFilled(at, ImVec2(at.x + kWidth, at.y + kHeight), IM_COL32(160, 160, 160, 255));
    return;
  }
  float x = at.x;
  const std::pair<float, ImU32> segments[] = {{bar.white, IM_COL32(240, 240, 240, 255)},
                                              {bar.draw, IM_COL32(160, 160, 160, 255)},
                                              {bar.black, IM_COL32(50, 50, 50, 255)}};
  // Segments are laid end to end, and an empty one is not painted. Widths of 40, 24 and 16 from x
  // = 100 fill 100 to 140, 140 to 164 and 164 to 180.
  for (const auto& [width, colour] : segments) {
    if (width > 0.0f) painter->AddRectFilled(ImVec2(x, at.y), ImVec2(x + width, at.y + kHeight), colour);
    x += width;
  }
}

// A cell of fixed size holding small text.
void cell_text(const std::string& text, float width, float height, bool strong = false) {
  // The cursor goes back to the cell's start after the text, and Dummy then claims the fixed size.
  // The next column therefore starts exactly `width` further on, however long the text is.
  const ImVec2 at = ImGui::GetCursorPos();
  small_text(text, false, strong);
  ImGui::SetCursorPos(at);
  ImGui::Dummy(ImVec2(width, height));
}

// Draws one line per move and returns the SAN of the move clicked in this frame, or nothing. The
// percentages and the bar are left out for openings, as in the header that show_move_statistics
// draws.
std::optional<std::string> show_stat_rows(BrowsePanel& panel, const std::vector<MoveStatRow>& rows, bool openings) {
  std::optional<std::string> clicked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MoveStatRow& row = rows[i];
    // Every row uses the label "##move", so the row index is what keeps the button IDs apart.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button only takes the click; its face is painted by hand below. It is 60 wide
    // and the face 56, which leaves a gap of 4 before the count.
    if (ImGui::InvisibleButton("##move", ImVec2(60.0f, 18.0f))) clicked = row.san;
    browse_ui::note(panel, "stats:" + row.san);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // IsItemHovered asks about the last submitted item. Draw list calls submit none, so it still
    // refers to the button here, but a widget placed in between would break the highlight.
    ImGui::GetWindowDrawList()->AddRectFilled(
        at, ImVec2(at.x + 56.0f, at.y + 18.0f),
        ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered : ImGuiCol_Button), 3.0f);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 4.0f, at.y + 1.0f), ImGui::GetColorU32(ImGuiCol_Text),
                                        row.san.c_str());
    // The second copy, one unit to the right, makes the move look bold without another font.
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 5.0f, at.y + 1.0f), ImGui::GetColorU32(ImGuiCol_Text),
                                        row.san.c_str());
    // No spacing between cells, so the columns start at 0, 60, 110, 155, 200 and 245, matching the
    // header row.
    ImGui::SameLine(0.0f, 0.0f);
    cell_text(std::to_string(row.games), 50.0f, 18.0f);
    if (!openings) {
      // std::to_string widens the byte to an int, so it prints a number and not a character.
      for (const std::uint8_t pct : {row.white_pct, row.draw_pct, row.black_pct}) {
        ImGui::SameLine(0.0f, 0.0f);
        cell_text(std::to_string(pct) + "%", 45.0f, 18.0f);
      }
      ImGui::SameLine(0.0f, 0.0f);
      show_result_bar(row);
    }
    ImGui::PopID();
  }
  return clicked;
}

// Draws the title, the header and the rows, and passes on the clicked move. Missing statistics
// draw nothing, whereas an empty list means that there are no further moves and says so.
std::optional<std::string> show_move_statistics(BrowsePanel& panel) {
  if (!panel.move_stats) return std::nullopt;
  const bool openings = panel.cached_designation == kDesignationOpenings;
  // The arrow is chosen before the click is handled, so it turns one frame later, while the rows
  // below follow the new state at once.
  if (ImGui::SmallButton(panel.stats_collapsed ? "\xE2\x96\xB6##stats_toggle" : "\xE2\x96\xBC##stats_toggle"))
    panel.stats_collapsed = !panel.stats_collapsed;
  browse_ui::note(panel, "stats_toggle");
  ImGui::SameLine();
  strong_text(openings ? "Opening Moves" : "Move Statistics");
  ImGui::SameLine();
  small_text("(" + std::to_string(panel.move_stats_total) + " games)", true);
  if (panel.stats_collapsed) return std::nullopt;
  // A copy: a click below must not read rows the panel may replace.
  const std::vector<MoveStatRow> rows = *panel.move_stats;
  if (rows.empty()) {
    small_text("No further moves from this position.", true);
    return std::nullopt;
  }
  // These widths have to equal those in show_stat_rows, or the titles drift away from their
  // columns.
  cell_text("Move", 60.0f, 16.0f, true);
  ImGui::SameLine(0.0f, 0.0f);
  cell_text(openings ? "Count" : "Games", 50.0f, 16.0f, true);
  if (!openings) {
    for (const char* title : {"W%", "D%", "B%"}) {
      ImGui::SameLine(0.0f, 0.0f);
      cell_text(title, 45.0f, 16.0f, true);
    }
    ImGui::SameLine(0.0f, 0.0f);
    cell_text("Result", 80.0f, 16.0f, true);
  }
  ImGui::Separator();
  std::optional<std::string> clicked;
  // Up to 20 rows are drawn directly. With 21 rows and a row height of 23 the sum is 483, so the
  // scroll area is held at 300.
  if (rows.size() > kDirectStatRows) {
    const float height = std::min(300.0f, static_cast<float>(rows.size()) * ImGui::GetFrameHeightWithSpacing());
    if (ImGui::BeginChild("move_stats_scroll", ImVec2(0.0f, height))) clicked = show_stat_rows(panel, rows, openings);
    // Unlike EndCombo, EndChild must be called even when BeginChild returned false.
    ImGui::EndChild();
  } else {
    clicked = show_stat_rows(panel, rows, openings);
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  return clicked;
}

// The statistics of a new position are on their way: asked for, or about
// to be, and not answered yet.
bool statistics_on_their_way(const BrowsePanel& panel, const BrowseTabLink& link) {
  // A stopped worker ends the wait, so the spinner does not go on for a reply that is not coming.
  return panel.position_mode && !panel.position_hits.empty() && !panel.move_stats && !link.worker_stopped &&
         (panel.stats_request_pending || panel.pending_stats_query.has_value());
}

// Shows either the waiting line or the statistics, and nothing outside position mode. The height
// of the last full drawing is kept in the window's storage and is used to pad the waiting line.
void show_statistics_section(BrowsePanel& panel, const BrowseTabLink& link) {
  if (!panel.position_mode) return;
  // For openings the moves are worked out from the page already loaded. This has to precede the
  // tests below, which read move_stats.
  if (!panel.move_stats && panel.cached_designation == kDesignationOpenings && !panel.position_hits.empty() &&
      panel.page && !panel.page->rows.empty())
    panel.compute_opening_moves();
  // The section keeps the height it had while the statistics of the next
  // position are on their way, so the game lines below do not jump up when
  // the board moves and back down under the pointer when they arrive.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  // The key depends on the current ID stack, so the read and the write below must stay under the
  // same stack. Before the first write the stored height reads as 0 and no padding is added.
  const ImGuiID height_key = ImGui::GetID("statistics_height");
  const float top = ImGui::GetCursorPosY();
  if (statistics_on_their_way(panel, link)) {
    spinner();
    ImGui::SameLine();
    small_text("Computing move statistics\xE2\x80\xA6", true);
    browse_ui::note(panel, "stats_waiting");
    // What is left of the remembered height after the waiting line. With 180 remembered, 24 used
    // and a spacing of 4, rest is 156; Dummy takes 152 and the spacing that follows it supplies
    // the other 4.
    const float rest = memory->GetFloat(height_key, 0.0f) - (ImGui::GetCursorPosY() - top);
    if (rest > ImGui::GetStyle().ItemSpacing.y)
      ImGui::Dummy(ImVec2(0.0f, rest - ImGui::GetStyle().ItemSpacing.y));
    // Returns without storing a height, so a long wait keeps the one from the last full drawing.
    return;
  }
  if (!panel.move_stats || panel.position_hits.empty()) return;
  // Assigned only on a click, so a frame without one does not erase a request that is still to be
  // carried out.
  if (auto san = show_move_statistics(panel)) panel.stats_move_request = std::move(san);
  if (panel.stats_move_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::TextUnformatted(("\xE2\x9A\xA0 " + *panel.stats_move_error).c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Taken after the warning and the gap, so that the padding covers everything drawn since `top`.
  memory->SetFloat(height_key, ImGui::GetCursorPosY() - top);
}

// Draws the search state or the total on the left and the Search button at the right edge. The
// button is the place where the edited filters are turned into a new search by hand.
void show_results_header(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id) {
  ImGui::AlignTextToFramePadding();
  strong_text("Results");
  ImGui::SameLine();
  if (panel.searching) {
    spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted("Searching\xE2\x80\xA6");
  } else if (panel.page) {
    small_text(results_total_text(panel), true);
  } else {
    // An empty item for the case without a page, so that each branch submits something before the
    // next SameLine.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
  }
  const char* label = "\xF0\x9F\x94\x8D Search";
  const float width = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
  // With a content edge at 400 and a button 80 wide, the button starts at 320. In a very narrow
  // panel the difference could fall left of the margin, so the cursor position is the lower bound.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  // A running search blocks a second one. EndDisabled is called without a condition, so the pair
  // stays balanced even if start_search changes `searching` in between.
  ImGui::BeginDisabled(panel.searching);
  const bool search = ImGui::Button(label);
  browse_ui::note(panel, "search");
  if (search) {
    // Reset before the search starts, since the page number belonged to the previous results.
    panel.page_index = 0;
    panel.start_search(link, next_request_id);
  }
  ImGui::EndDisabled();
}

// The view is computed once, before the buttons can act, so the whole row shows one consistent
// state. The panel's page methods do the work on a click and receive the link and the request
// counter for it.
void show_pager(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id) {
  const PagerView view = pager_view(panel);
  // The first and last page as symbols, so that the row keeps its range
  // text in view in a narrow panel.
  ImGui::BeginDisabled(!view.first_enabled);
  if (ImGui::Button("\xE2\x8F\xAE##first_page")) panel.first_page(link, next_request_id);
  browse_ui::note(panel, "first");
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag keeps the symbol explained when the button
  // is greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("First page");
  ImGui::SameLine();
  ImGui::BeginDisabled(!view.previous_enabled);
  if (ImGui::Button("\xE2\x97\x80 Previous")) panel.previous_page(link, next_request_id);
  browse_ui::note(panel, "previous");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  small_text(view.page_text);
  ImGui::SameLine();
  ImGui::BeginDisabled(!view.next_enabled);
  if (ImGui::Button("Next \xE2\x96\xB6")) panel.next_page(link, next_request_id);
  browse_ui::note(panel, "next");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!view.last_enabled);
  if (ImGui::Button("\xE2\x8F\xAD##last_page")) panel.last_page(link, next_request_id);
  browse_ui::note(panel, "last");
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Last page");
  // CalcTextSize measures at the normal font size, so the width is scaled to the small size in
  // which the text is drawn.
  if (!view.range_text.empty()) {
    // On the next line when the dock is too narrow for all of it.
    wrap_before(ImGui::CalcTextSize(view.range_text.c_str()).x * browse_ui::kSmallScale);
    small_text(view.range_text, true);
  }
}

void labelled(const char* label, const std::string& value) {
  strong_text(label);
  ImGui::SameLine();
  ImGui::TextUnformatted(value.c_str());
}

// Draws the loaded game below the pager. Delete and Edit need a selected game as well, and only
// record what was asked for. Neither replaces detail_game, so the reference to it holds to the
// end.
void show_game_detail(BrowsePanel& panel) {
  if (!panel.detail_game) return;
  const database::GameRow& game = *panel.detail_game;
  ImGui::Separator();
  if (panel.selected_game_id) {
    if (ImGui::Button("\xF0\x9F\x97\x91 Delete")) {
      // Nothing is deleted yet: show_delete_confirmation needs both the candidate and the flag
      // before it asks.
      panel.delete_candidate = panel.selected_game_id;
      panel.confirm_delete_open = true;
    }
    browse_ui::note(panel, "detail:Delete");
    ImGui::SameLine();
    if (ImGui::Button("\xE2\x9C\x8F Edit")) panel.edit_request = panel.selected_game_id;
    browse_ui::note(panel, "detail:Edit");
  }
  heading_text("Game Detail");
  // A rated player reads "Name (2450)", an unrated one just "Name".
  const auto with_elo = [](const std::string& name, const std::optional<std::uint16_t>& elo) {
    return elo ? name + " (" + std::to_string(*elo) + ")" : name;
  };
  labelled("White:", with_elo(game.white, game.white_elo));
  wrap_before(10.0f);
  browse_ui::row_separator();
  wrap_before(160.0f);
  labelled("Black:", with_elo(game.black, game.black_elo));
  wrap_before(10.0f);
  browse_ui::row_separator();
  wrap_before(100.0f);
  labelled("Result:", game.result);
  bool first = true;
  // Missing values are skipped. `first` makes the first value present start the line, and later
  // ones go through wrap_before. Without a date, for instance, the event takes the start and ECO
  // follows it.
  const auto group = [&](const char* label, const std::optional<std::string>& value, bool separator_after) {
    if (!value) return;
    if (!first) wrap_before(120.0f);
    first = false;
    labelled(label, *value);
    if (separator_after) {
      wrap_before(10.0f);
      browse_ui::row_separator();
    }
  };
  group("Date:", game.date, true);
  group("Event:", game.event, true);
  group("ECO:", game.eco, false);
  if (first) ImGui::NewLine();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  strong_text("Moves:");
  const std::string moves = format_numbered_moves(game);
  // Leaves room for a scroll bar, so the measured wrapping does not come out too wide when one
  // appears.
  const float wrap_width = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
  ImFont* mono = text_face(TextFace::Monospace);
  // Measured in the monospace font, since other letter widths would give another line count. Text
  // 60 high needs 64 and gets it; a need of 150 is held at 100 and scrolls.
  const float needed = mono->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, wrap_width, moves.c_str()).y + 4.0f;
  if (ImGui::BeginChild("scalable_game_detail_moves", ImVec2(0.0f, std::clamp(needed, 18.0f, 100.0f))))
    monospace_wrapped_text(moves);
  ImGui::EndChild();
}

// Asks about the one game chosen in the detail area. The buttons are both drawn before either
// acts, so the window is complete in the frame of the click.
void show_delete_confirmation(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id) {
  if (!panel.confirm_delete_open || !panel.delete_candidate) return;
  bool open = true;
  // Centred only when the window appears, so the user can move it afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Confirm Delete", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::TextUnformatted("Delete this game? This cannot be undone.");
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const bool remove = ImGui::Button("Delete");
    browse_ui::note(panel, "confirm:Delete");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    browse_ui::note(panel, "confirm:Cancel");
    if (remove) panel.confirm_delete(link, next_request_id);
    if (cancel) panel.cancel_delete();
  }
  ImGui::End();
  // Closing the window by its title bar counts as Cancel.
  if (!open) panel.cancel_delete();
}

// The deletion of the games a row menu's "Delete" chose: asked once for all
// of them, then carried out by the database manager, which reports how many
// were deleted and how many failed.
void show_delete_games_confirmation(DatabaseManager& manager, BrowsePanel* drawn) {
  DeleteJob& job = manager.delete_job;
  // While the job runs, the question stays hidden and cannot be confirmed twice.
  if (!job.confirm_wanted || job.running || job.candidates.empty()) return;
  bool open = true;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The part after ### alone forms the window's ID. It keeps this window apart from the
  // single-game one, which shows the same title.
  if (ImGui::Begin("Confirm Delete###confirm_delete_games", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::TextUnformatted(delete_games_question(job.candidates.size()).c_str());
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const bool remove = ImGui::Button("Delete");
    if (drawn) browse_ui::note(*drawn, "games:Delete");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    if (drawn) browse_ui::note(*drawn, "games:Cancel");
    // Delete leaves `open` true, so the job handed to the manager is not wiped below. Cancel
    // clears it and shares the reset with the title bar's close button.
    if (remove) {
      manager.confirm_delete();
    } else if (cancel) {
      open = false;
    }
  }
  ImGui::End();
  if (!open) job = DeleteJob{};
}

}  // namespace

// The link points at the tab's event queue and its sender refers to the tab, so it must not
// outlive the tab. The designation, hash and stopped flag are copies and go stale, so build a new
// link for each call.
BrowseTabLink browse_tab_link(DatabaseTab& tab) {
  BrowseTabLink link;
  link.events = &tab.pending_events;
  link.send = [&tab](database::WorkerCommand command) { tab.worker.send(std::move(command)); };
  link.designation = designation_byte(tab.designation);
  link.last_position_hash = tab.last_position_hash;
  link.worker_stopped = tab.worker_stopped;
  return link;
}

void show_browser(BrowsePanel& panel, DatabaseTab& tab, std::uint64_t& next_request_id, bool auto_search_outstanding,
                  bool clipboard_has_games) {
  BrowseTabLink link = browse_tab_link(tab);
  show_browser(panel, link, next_request_id, auto_search_outstanding, clipboard_has_games);
}

// begin_frame comes before any drawing, so the widgets show the state after the queued replies.
// The filters are drawn before the Search button, which means that a search started here uses the
// text of this frame.
void show_browser(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id,
                  bool auto_search_outstanding, bool clipboard_has_games) {
  // Emptied first so that the list describes this frame only.
  panel.drawn_controls.clear();
  panel.begin_frame(link, next_request_id);
  ImGui::PushID("browse_panel");
  if (panel.error_message) show_error_row(*panel.error_message, panel.error_message);
  show_filter_row(panel);
  show_position_status(auto_search_outstanding, panel);
  ImGui::Separator();
  show_statistics_section(panel, link);
  show_results_header(panel, link, next_request_id);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  const ImGuiIO& io = ImGui::GetIO();
  BrowseTableInput table;
  // Measured below the results header and less the title row, so that the
  // 40 points the table leaves free hold the pager.
  table.free_height = ImGui::GetContentRegionAvail().y - kTableTitleHeight;
  table.modifiers = ModifierKeys{io.KeyShift, io.KeyCtrl};
  table.clipboard_has_games = clipboard_has_games;
  show_results_table(panel, link, next_request_id, table);
  SelectionKeys keys;
  keys.shift_up = io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow));
  keys.shift_down = io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow));
  // The release of any mouse button counts, not just the left one.
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
    keys.pointer_released = keys.pointer_released || ImGui::IsMouseReleased(button);
  panel.apply_selection_keys(keys);
  // NoOpenOverItems leaves right clicks on rows to the rows' own menu. With an empty clipboard the
  // popup is not submitted at all. EndPopup belongs inside the branch, as it may follow only a
  // successful begin.
  if (clipboard_has_games &&
      ImGui::BeginPopupContextWindow("browse_panel_bg_ctx",
                                     ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverItems)) {
    if (ImGui::MenuItem("\xF0\x9F\x93\x8C Paste")) panel.row_action = BrowseRowAction::Paste;
    browse_ui::note(panel, "bg:Paste");
    ImGui::EndPopup();
  }
  show_pager(panel, link, next_request_id);
  show_game_detail(panel);
  ImGui::PopID();
  show_delete_confirmation(panel, link, next_request_id);
}

void show_browse_panel(DatabaseManager& manager) {
  if (DatabaseTab* tab = manager.selected_tab()) {
    show_browser(tab->browser, *tab, manager.next_request_id, manager.auto_search_outstanding,
                 !manager.clipboard.empty());
    // The toolkit keeps dragged widths per table layout, shared by every
    // database; the manager keeps them for new tabs and for the next run.
    manager.column_widths = tab->browser.column_widths;
  }
  // Looked up again because the first pointer is local to the block above. It may be null, which
  // the confirmation accepts.
  DatabaseTab* shown = manager.selected_tab();
  show_delete_games_confirmation(manager, shown ? &shown->browser : nullptr);
}

}  // namespace morvex::app
