// The move list's sections around the rows: the header grid, the opening
// fields, the Game Review view, the navigation bar, the view selector and
// the save row.

#include <algorithm>
#include <string>

#include "app/move_list/header_fields.h"
#include "app/move_list/navigation.h"
#include "app/move_list/opening_editor.h"
#include "app/move_list/review_summary.h"
#include "app/ui/move_list/move_list_parts.h"
#include "app/ui/widgets/text_faces.h"
#include "database/analysis/persistence.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

constexpr ImU32 kErrorRed = IM_COL32(255, 0, 0, 255);
constexpr ImU32 kSaveErrorRed = IM_COL32(244, 67, 54, 255);
constexpr ImU32 kSavedGreen = IM_COL32(76, 175, 80, 255);
constexpr ImU32 kPreparedGreen = IM_COL32(100, 180, 100, 255);
// The position in this list is the numeric value of game::GameResult: the header grid casts
// between the two. Reordering either side alone would store the wrong result. The last entry, "*",
// is also the fallback for values of 4 and up.
constexpr const char* kResultTexts[] = {"1-0", "0-1", "1/2-1/2", "*"};
// Indexed by the numeric value of game::LineSide, so the order must match that enum. "Both", at
// index 2, also stands in for values beyond the list.
constexpr const char* kSideTexts[] = {"White", "Black", "Both"};

// Width of the "Edit Headers" window's fields: the window fits its content.
constexpr float kHeaderFieldWidth = 260.0f;

// A two-column grid with the given cell spacing; false when nothing shows.
// The value column takes the width left, or `value_width` when given (a
// window that fits its content has no width to give).
bool begin_grid(const char* id, float across, float down, bool striped, float value_width = 0.0f) {
  // ImGui adds cell padding on both sides of a cell, so half the wanted spacing goes to each:
  // across = 8 pads 4 left and 4 right, which leaves 8 between two neighbouring texts.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(across * 0.5f, down * 0.5f));
  const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | (striped ? ImGuiTableFlags_RowBg : 0);
  const bool open = ImGui::BeginTable(id, 2, flags);
  // Popped before the result is looked at, so the style stack stays balanced when the table is not
  // shown.
  ImGui::PopStyleVar();
  if (open) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    if (value_width > 0.0f)
      ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, value_width);
    else
      ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
  }
  // True obliges the caller to call ImGui::EndTable. After false it must neither add rows nor end
  // the table.
  return open;
}

// Starts a new row, writes the label and leaves the cursor in the value column. The field has to
// be the next item drawn, because the width set at the end applies to one item only.
void label_cell(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableSetColumnIndex(1);
  // A tiny negative width means "up to the right edge", so the field fills the value column
  // whether that column stretches or has a fixed width.
  ImGui::SetNextItemWidth(-FLT_MIN);
}

// A message under a field, wrapped at the field's right edge.
void error_row(std::string_view message) {
  // The message gets a row of its own with an empty label cell, which lines it up with the field
  // above. It must be called inside an open grid.
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(1);
  ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
  ImGui::PushTextWrapPos(0.0f);
  // Passing the end pointer lets ImGui print a view that has no terminating zero.
  ImGui::TextUnformatted(message.data(), message.data() + message.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Records the last item under "header:" and `key`, when asked to.
void note_header_item(DrawnItems* drawn, std::string_view key) {
  // It refers to the last item submitted, so it has to run right after the field or message it
  // names, before another item is drawn.
  if (drawn) record_last_item(*drawn, "header:" + std::string(key));
}

// Event, Site, Round: an empty text stores nothing.
void optional_text_row(const char* label, const char* id, std::optional<std::string>& value, DrawnItems* drawn) {
  label_cell(label);
  // The text is rebuilt from the stored value in each frame, and written back only when ImGui
  // reports a change. Deleting the last character of "Paris" therefore turns the value into
  // nullopt instead of an empty string.
  std::string text = value.value_or("");
  if (ImGui::InputText(id, &text)) value = text.empty() ? std::nullopt : std::optional<std::string>(text);
  note_header_item(drawn, label);
}

// White, Black: edited in place. The unknown name "?" is the field's
// placeholder, not text the user types after: the first key replaces it.
void name_row(const char* label, const char* id, std::string& value, DrawnItems* drawn) {
  label_cell(label);
  // Both branches use the same id, so the field keeps its focus when the value stops being the
  // unknown name. Typing "K" over the placeholder stores "K", and the next frame goes on editing
  // that text through the first branch.
  if (value != move_list::kUnknownName) {
    ImGui::InputText(id, &value);
  } else {
    std::string typed;
    if (ImGui::InputTextWithHint(id, "?", &typed)) value = typed;
  }
  note_header_item(drawn, label);
}

// A field checked when the edit is committed (Enter or focus loss).
template <class Commit>
void committed_row(const char* label, const char* id, move_list::CommittedField& field, const std::string& stored,
                   std::optional<std::string_view> stored_error, DrawnItems* drawn, Commit commit) {
  // field.text holds what the user has typed so far, and while it is empty the stored value is
  // shown. Half-typed input such as "20" in a date thus stays in the buffer and does not reach the
  // metadata before the commit.
  label_cell(label);
  std::string text = field.text.value_or(stored);
  if (ImGui::InputText(id, &text)) field.text = text;
  note_header_item(drawn, label);
  // This asks about the last item, so it must come before error_row draws a text. Committing here
  // also means that an error set by the commit is read just below and shows in the same frame.
  if (ImGui::IsItemDeactivatedAfterEdit()) commit();
  // An error from the user's own edit takes precedence. The one computed from the stored value is
  // the fallback, so a bad stored value is reported even if nobody has touched the field.
  const std::optional<std::string_view> message = field.error ? std::optional<std::string_view>(*field.error) : stored_error;
  if (!message) return;
  error_row(*message);
  note_header_item(drawn, "error:" + std::string(*message));
}

}  // namespace

// Fields are written in two ways. Event, Site, Round, the names and the result go into the
// metadata as they change, while Date, both ELO fields and ECO wait in `header` until
// committed_row sees the edit end. `header` must therefore outlive the frame.
void show_header_grid(game::GameMetadata& metadata, move_list::HeaderEditBuffers& header, DrawnItems* drawn) {
  if (!begin_grid("move_list_metadata_grid", 8.0f, 4.0f, false)) return;
  optional_text_row("Event:", "##event", metadata.event, drawn);
  optional_text_row("Site:", "##site", metadata.site, drawn);
  // No stored-value check is passed for the date, so its message can come only from
  // header.date.error. The ELO and ECO rows pass both kinds.
  committed_row("Date:", "##date", header.date, move_list::date_text(metadata), std::nullopt, drawn,
                [&] { move_list::commit_date(header.date, metadata); });
  optional_text_row("Round:", "##round", metadata.round, drawn);
  name_row("White:", "##white", metadata.white, drawn);
  name_row("Black:", "##black", metadata.black, drawn);
  label_cell("Result:");
  const auto result = static_cast<std::size_t>(metadata.result);
  // An out-of-range result is shown as "*" without being changed. With a stored 7 the preview uses
  // index 3, but no entry in the list is marked, since the loop compares with the raw 7. Picking
  // an entry replaces the value.
  if (ImGui::BeginCombo("##move_list_result_combo", kResultTexts[result < 4 ? result : 3])) {
    for (std::size_t i = 0; i < 4; ++i)
      if (ImGui::Selectable(kResultTexts[i], i == result)) metadata.result = static_cast<game::GameResult>(i);
    ImGui::EndCombo();
  }
  committed_row("White ELO:", "##white_elo", header.white_elo, move_list::elo_text(metadata.white_elo),
                move_list::stored_elo_error(metadata.white_elo), drawn,
                [&] { move_list::commit_elo(header.white_elo, metadata.white_elo); });
  committed_row("Black ELO:", "##black_elo", header.black_elo, move_list::elo_text(metadata.black_elo),
                move_list::stored_elo_error(metadata.black_elo), drawn,
                [&] { move_list::commit_elo(header.black_elo, metadata.black_elo); });
  committed_row("ECO:", "##eco", header.eco, metadata.eco.value_or(""), move_list::stored_eco_error(metadata.eco),
                drawn, [&] { move_list::commit_eco(header.eco, metadata); });
  ImGui::EndTable();
}

// The fields and the marker buttons change the game at once, with no buffer or commit step.
// Splitting is the exception that also needs the save state and an open store.
void show_opening_fields(MoveListView& view) {
  game::GameState& game = view.game;
  if (begin_grid("opening_fields_grid", 8.0f, 4.0f, false)) {
    label_cell("Side:");
    const auto side = static_cast<std::size_t>(game.line_side);
    // Values of 3 and up show "Both" and stay stored until the user picks an entry.
    if (ImGui::BeginCombo("##opening_editor_side_combo", kSideTexts[side < 3 ? side : 2])) {
      for (std::size_t i = 0; i < 3; ++i)
        if (ImGui::Selectable(kSideTexts[i], i == side)) game.line_side = static_cast<game::LineSide>(i);
      ImGui::EndCombo();
    }
    auto name_field = [](const char* label, const char* id, std::string& text) {
      label_cell(label);
      // The limit counts bytes, so text with multi-byte letters reaches it after fewer characters.
      // The cut runs only when the field changes, so a longer text that is already in the game is
      // left alone until someone edits it.
      if (ImGui::InputText(id, &text) && text.size() > move_list::kOpeningNameBytes)
        text = move_list::cut_utf8(text, move_list::kOpeningNameBytes);
    };
    name_field("Opening:", "##opening_name", game.opening_text);
    name_field("Variation:", "##opening_variation", game.variation_text);
    name_field("Sub-Variation:", "##opening_sub_variation", game.sub_variation_text);
    ImGui::EndTable();
  }
  ImGui::Separator();
  strong_text("Line End Marker");
  ImGui::TextUnformatted(move_list::marker_state_text(game.line_end_marker).c_str());
  // The path has one step per move from the root, so its length is the ply of the current
  // position: after 1. e4 e5 2. Nf3 it is 3, and Set Marker would store 3.
  const std::size_t ply = game.current_path.size();
  ImGui::BeginDisabled(!move_list::can_set_marker(ply, game.main_line_length()));
  if (ImGui::Button("Set Marker")) game.line_end_marker = static_cast<std::uint32_t>(ply);
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The marker is read again here and once more below, so a click takes effect within the frame:
  // Set Marker enables this button at once, and Remove Marker makes the split button disappear at
  // once.
  ImGui::BeginDisabled(!game.line_end_marker);
  if (ImGui::Button("Remove Marker")) game.line_end_marker.reset();
  ImGui::EndDisabled();
  if (game.line_end_marker) {
    ImGui::BeginDisabled(!move_list::can_split(game.line_end_marker));
    // The button is drawn before the store is tested, so it stays visible without an open
    // database, where a click does nothing.
    if (ImGui::Button("\u2702 Split at Marker") && view.store) move_list::split_at_marker(game, view.save, *view.store);
    ImGui::EndDisabled();
  }
}

// Clicks on categories and swings are gathered in `jump` and carried out at the end. The buttons
// only leave requests in the review state; no review is computed here.
void show_review(MoveListView& view) {
  move_list::ReviewView& review = view.review_view;
  // All code below this block reads the record, so the early return has to stay ahead of it.
  if (!review.record) {
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    ImGui::TextUnformatted("No game review available.");
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    if (ImGui::Button("Create Game Review")) review.create_requested = true;
    if (view.drawn) record_last_item(*view.drawn, "Create Game Review");
    return;
  }
  const database::GameReviewRecord& record = *review.record;
  // Converted once and shared by the category search and the swing list, so both judge the moves
  // from White's point of view.
  const std::vector<std::int32_t> white = move_list::white_view_evaluations(record.per_move_evals);
  // Holds the ply to go to after drawing. Moving at once would change the current path halfway
  // through the frame, and the list below would highlight against the new position.
  std::optional<std::size_t> jump;
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  strong_text("Summary");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (begin_grid("game_review_summary_grid", 12.0f, 4.0f, true)) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    strong_text("Category");
    ImGui::TableSetColumnIndex(1);
    strong_text("Moves");
    // The order matters beyond the display: the loop index is passed to first_swing_in_category as
    // the category number, 0 for normal moves up to 3 for swings of three points or more.
    const std::pair<const char*, std::uint32_t> categories[] = {{"Normal", record.normal_moves},
                                                                {"1-point swings", record.one_point_swings},
                                                                {"2-point swings", record.two_point_swings},
                                                                {"3+ point swings", record.three_plus_swings}};
    for (int c = 0; c < 4; ++c) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::PushID(c);
      if (ImGui::Selectable(categories[c].first, false))
        if (auto index = move_list::first_swing_in_category(white, c)) jump = *index;
      ImGui::PopID();
      ImGui::TableSetColumnIndex(1);
      ImGui::Text("%u", categories[c].second);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    strong_text("Total moves");
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%u", record.total_moves);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  strong_text("Significant Swings");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const std::vector<move_list::SwingRow> swings = move_list::significant_swings(record.per_move_evals, white);
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // The list grows with its rows up to 300 pixels, then scrolls. With a line height of 17, no
  // swings give 17 + 8 = 25, since the inner max reserves one line for the message; 5 swings give
  // 93; 20 would need 348 and are held at 300.
  const float height = std::min(300.0f, std::max(line, line * static_cast<float>(swings.size())) + 8.0f);
  if (ImGui::BeginChild("game_review_eval_scroll", ImVec2(0.0f, height), false)) {
    if (swings.empty()) {
      weak_italic_text("No significant swings detected");
    } else {
      // The face applies until this block ends, so the scope closes before EndChild and the
      // sections below return to the normal font.
      const FaceScope mono(TextFace::Monospace);
      const std::size_t current_ply = view.game.current_path.size();
      for (const move_list::SwingRow& row : swings) {
        // The move index serves as the id, which keeps two rows with identical text from being
        // taken for the same item.
        ImGui::PushID(static_cast<int>(row.index));
        // row.index is on the same scale as the path length: a row with index 12 is highlighted
        // when 12 moves lead to the current position, and clicking it goes to ply 12.
        if (ImGui::Selectable(row.text.c_str(), row.index == current_ply)) jump = row.index;
        ImGui::PopID();
      }
    }
  }
  // EndChild is due whatever BeginChild returned, unlike EndTable, which must be called only for
  // an open table.
  ImGui::EndChild();
  if (move_list::has_preparedness(record)) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    strong_text("Preparedness");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (begin_grid("preparedness_summary_grid", 12.0f, 4.0f, true)) {
      const std::string rows[][2] = {
          {"Side analyzed:", move_list::analysis_side_text(record.analysis_side)},
          {"Preparation coverage:", move_list::coverage_text(record.preparation_coverage)},
          {"Divergences:", std::to_string(record.divergence_count)},
          {"Positions recognized:", std::to_string(record.recognized_positions)},
          {"Transpositions:", std::to_string(record.transposition_count)},
          {"In-preparation segments:", std::to_string(record.in_preparation_segments)}};
      for (const auto& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(row[0].c_str());
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(row[1].c_str());
      }
      ImGui::EndTable();
    }
    if (record.divergence_count == 0) {
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      italic_text("Game remained within prepared lines", kPreparedGreen);
    }
    // The review compared the game with a repertoire: the analysis can be
    // run again for either side, its deviations written into the game.
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // The request carries the side to analyse, not just a flag. Sides 0 and 1 are kept as
    // recorded; a higher value, such as 2, starts the request with side 0.
    if (ImGui::Button("Opening Preparedness Analysis\u2026"))
      review.preparedness_requested = record.analysis_side <= 1 ? record.analysis_side : std::uint8_t{0};
    if (view.drawn) record_last_item(*view.drawn, "Opening Preparedness Analysis");
  }
  // Runs after every section has been drawn; the highlight follows in the next frame.
  if (jump) view.game.go_to_ply(*jump);
}

void show_navigation_bar(game::GameState& game, DrawnItems* drawn) {
  const auto note = [drawn](const char* label) {
    if (drawn) record_last_item(*drawn, std::string("nav:") + label);
  };
  // Keys are handled before the button states are worked out, so a right arrow that reaches the
  // last move greys out ">" and ">|" in this same frame.
  move_list::apply_arrow_keys(game, ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow)),
                              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow)));
  // Both states are taken once, ahead of the buttons. A click on one of them changes the position,
  // but the enabled states catch up in the next frame.
  const bool next = move_list::has_next(game);
  const bool at_start = game.current_path.empty();
  ImGui::BeginDisabled(at_start);
  if (ImGui::Button("|<")) move_list::go_to_start(game);
  note("|<");
  ImGui::SameLine();
  if (ImGui::Button("<")) move_list::step_back(game);
  note("<");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!next);
  if (ImGui::Button(">")) game.step_forward();
  note(">");
  ImGui::SameLine();
  if (ImGui::Button(">|")) move_list::go_to_line_end(game);
  note(">|");
  ImGui::EndDisabled();
}

void show_view_tabs(move_list::MoveListTab& tab, bool& analysis_mode, bool has_source_game, DrawnItems* drawn) {
  using move_list::MoveListTab;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Mode:");
  // Recorded as "Game view", "Analysis view", "Game Review view".
  auto entry = [&](const char* label, MoveListTab value) {
    ImGui::SameLine();
    // Compared while drawing, so a click is seen at once only by later entries. Clicking "Game"
    // while "Analysis" is selected draws "Analysis" as unselected right away, and "Game" as
    // selected one frame later.
    const bool selected = tab == value;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(selected ? ImGuiCol_Text : ImGuiCol_TextDisabled));
    // The explicit size keeps the entry as wide as its text. By default a Selectable takes the
    // rest of the line, which would leave no room for the next entry.
    const bool clicked = ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label));
    ImGui::PopStyleColor();
    if (drawn) record_last_item(*drawn, std::string(label) + " view");
    return clicked;
  };
  // The tab and analysis_mode have to change together here and in the Analysis entry. Game Review
  // sets the tab alone and leaves analysis_mode as it was.
  if (entry("Game", MoveListTab::Game)) {
    tab = MoveListTab::Game;
    analysis_mode = false;
  }
  if (entry("Analysis", MoveListTab::Analysis)) {
    tab = MoveListTab::Analysis;
    analysis_mode = true;
  }
  // The test order matters: without a source game, entry() is not called, so the choice is neither
  // drawn nor recorded.
  if (has_source_game && entry("Game Review", MoveListTab::GameReview)) tab = MoveListTab::GameReview;
}

namespace {

// One fill for the normal, hovered and pressed states keeps the colour steady under the mouse. The
// four pushes must match the count given to PopStyleColor.
bool filled_button(const char* label, ImU32 fill) {
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor(4);
  return clicked;
}

}  // namespace

void show_save_row(MoveListView& view) {
  game::GameState& game = view.game;
  // The store is dereferenced without a test, so the caller must draw this row only while
  // view.store is set.
  move_list::GameStoreService& store = *view.store;
  // Polling comes first, so what a reply changes in the game and the save state already shows in
  // the buttons, the label and the error text of this frame.
  move_list::poll_save_reply(game, view.save, store, view.now);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // A write awaiting its reply keeps the buttons from sending a second one.
  ImGui::BeginDisabled(view.save.pending.has_value());
  // A game that is already stored can be updated, copied or reverted; one that is not has a single
  // way to be saved.
  if (move_list::is_stored(game)) {
    if (filled_button("\U0001F4BE Update in Database", IM_COL32(46, 125, 50, 255)))
      move_list::update_in_database(game, view.save, store);
    ImGui::SameLine();
    if (filled_button("\U0001F4CB Save as Copy", IM_COL32(30, 100, 150, 255)))
      move_list::save_as_copy(game, view.save, store);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) move_list::cancel_edits(game, store);
  } else {
    if (filled_button("\U0001F4BE Save to Database", IM_COL32(30, 100, 150, 255)))
      move_list::save_to_database(game, view.save, store);
  }
  ImGui::EndDisabled();
  if (move_list::saved_label_visible(view.save, view.now)) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kSavedGreen);
    ImGui::TextUnformatted("\u2713 Saved");
    ImGui::PopStyleColor();
  }
  // Tested after the buttons, so a write started by a click in this frame also asks for the next
  // one.
  if (view.save.pending) view.repaint_requested = true;  // keep polling for the reply
  if (view.save.last_saved_at) view.repaint_requested = true;  // the label goes by itself
  if (game.save_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kSaveErrorRed);
    // The error is passed as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    ImGui::TextWrapped("\u26A0 Save failed: %s", game.save_error->c_str());
    ImGui::PopStyleColor();
  }
}

// Everything typed goes into the toolbar's buffers; the metadata is handed on only when Save is
// pressed. Closing the window therefore drops the edits without having to undo anything in the
// game.
void show_header_editor_window(ToolbarState& toolbar, game::GameMetadata& metadata, DrawnItems* drawn) {
  if (!toolbar.header_editor_open) return;
  bool open = true;
  bool save = false;
  bool cancel = false;
  const auto note = [&](std::string key) {
    if (drawn) record_last_item(*drawn, "Edit Headers:" + std::move(key));
  };
  // The pivot of 0.5 centres the window on the viewport. The condition applies this only when the
  // window appears, so the user can drag it away afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The window takes the size of its content: a message that appears makes
  // it taller, so Save and Cancel stay in view, and wraps within the field's
  // width instead of widening the window past its edge.
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("Edit Headers", &open, kFlags)) {
    if (begin_grid("metadata_grid", 8.0f, 4.0f, false, kHeaderFieldWidth)) {
      auto text_row = [&](const char* label, const char* id, std::string& text, const char* hint = "") {
        label_cell(label);
        ImGui::InputTextWithHint(id, hint, &text);
        note(label);
      };
      auto message_row = [&](const std::optional<std::string>& message, const char* key) {
        if (!message) return;
        error_row(*message);
        note(key);
      };
      text_row("Event:", "##header_event", toolbar.header_event);
      text_row("Site:", "##header_site", toolbar.header_site);
      text_row("Date:", "##header_date", toolbar.header_date);
      message_row(toolbar.date_error, "date error");
      text_row("Round:", "##header_round", toolbar.header_round);
      // The flag decides whether an empty name field shows a grey "?" or stays blank. The "?" is a
      // hint and does not become part of the buffer.
      text_row("White:", "##header_white", toolbar.header_white, toolbar.header_white_unknown ? "?" : "");
      text_row("Black:", "##header_black", toolbar.header_black, toolbar.header_black_unknown ? "?" : "");
      label_cell("Result:");
      // The clamped value is also used for the mark in the list: a header_result of 9 shows "*"
      // and marks it, while the buffer keeps 9 until an entry is picked.
      const std::size_t result = toolbar.header_result < 4 ? toolbar.header_result : 3;
      if (ImGui::BeginCombo("##metadata_result", kResultTexts[result])) {
        for (std::size_t i = 0; i < 4; ++i)
          if (ImGui::Selectable(kResultTexts[i], i == result)) toolbar.header_result = i;
        ImGui::EndCombo();
      }
      text_row("White ELO:", "##header_white_elo", toolbar.header_white_elo);
      text_row("Black ELO:", "##header_black_elo", toolbar.header_black_elo);
      // Both ELO fields share one message, shown below the second of them.
      message_row(toolbar.elo_error, "elo error");
      text_row("ECO:", "##header_eco", toolbar.header_eco);
      message_row(toolbar.eco_error, "eco error");
      ImGui::EndTable();
    }
    ImGui::Separator();
    save = ImGui::Button("Save");
    note("Save");
    ImGui::SameLine();
    cancel = ImGui::Button("Cancel");
    note("Cancel");
  }
  ImGui::End();
  // Acted on after End, once the window is fully drawn. Closing wins over saving, and a frame with
  // neither checks the buffers again, which lets a message go once its field has been corrected.
  if (cancel || !open)
    toolbar.header_editor_open = false;
  else if (save)
    move_list::save_header_editor(toolbar, metadata);
  else
    move_list::recheck_header_editor(toolbar);
}

}  // namespace morvex::app
