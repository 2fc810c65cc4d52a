/*
 * Draws the move list panel for one frame and applies the user's actions to the game.
 * show_move_list_panel gathers the state, guidance and deviation into a MoveListView, and
 * show_move_list draws from it the header, the tabs, the chosen tab's body and the rows beneath.
 * The game and analysis views collect clicks in MoveRowActions and act on them after the rows are
 * drawn, so the tree is not changed under the loop that shows it.
 */
#include "app/ui/move_list/move_list_panel.h"

#include "app/move_list/annotation.h"
#include "app/move_list/move_rows.h"
#include "app/move_list/navigation.h"
#include "app/ui/app.h"
#include "app/ui/move_list/move_list_parts.h"
#include "app/ui/widgets/text_faces.h"
#include "database/analysis/persistence.h"

namespace morvex::app {

namespace {

using move_list::MoveListTab;

std::string header_title(const game::GameMetadata& metadata) {
  // The conditional yields a temporary string, which this reference keeps alive until the function
  // returns. A game without names is titled "White vs Black".
  const std::string& white = metadata.white.empty() ? std::string("White") : metadata.white;
  const std::string& black = metadata.black.empty() ? std::string("Black") : metadata.black;
  // The id after "###" keeps the section's open state when the names change.
  return white + " vs " + black + "###move_list_metadata_header";
}

// The stored review of the board game, read from its database's folder.
move_list::ReviewLookup review_lookup(const MoveListView& view) {
  // Without a store, a source database or its folder the lookup comes back empty, so its user must
  // be ready for one that cannot be called.
  if (!view.store || !view.game.source_database) return {};
  const auto folder = view.store->database_folder(*view.game.source_database);
  if (!folder) return {};
  // The folder is copied into the lambda, so the lookup does not lean on the local variable after
  // returning. A failed load gives nullopt, the same answer as having no review.
  return [dir = *folder](std::uint64_t game_id) -> std::optional<database::GameReviewRecord> {
    auto loaded = database::load_game_review(dir, game_id);
    if (!loaded) return std::nullopt;
    return *loaded;
  };
}

// The guidance rows: "Your move:" and "Opponent moves:" inside the
// repertoire, "Outside repertoire" outside it.
int guidance_rows(const training::RepertoireContinuations& guidance) {
  // Must agree with what show_repertoire_guidance draws. An own move and three opponent moves make
  // 2 rows, since the opponent's moves share one; a repertoire position with neither makes 0.
  if (!guidance.in_repertoire) return 1;
  return (guidance.own_move ? 1 : 0) + (guidance.opponent_moves.empty() ? 0 : 1);
}

// Height left under the rows for the navigation bar and, with databases
// open, the save row with its error line, and the repertoire guidance.
float rows_reserve(const MoveListView& view) {
  // For example, with a spacing of 4, a frame row of 24 and a text row of 20, the bar takes 24 + 8
  // = 32. The save row raises that to 64 + 20 + 4 = 88, and two guidance rows add 8 + 40, giving
  // 136. The views pass the result as a negative child height, which tells ImGui to leave that
  // much free below.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float bar = ImGui::GetFrameHeightWithSpacing() + spacing * 2.0f;
  const bool save_row = view.store && view.store->database_count() > 0;
  float reserve = save_row ? bar * 2.0f + ImGui::GetTextLineHeightWithSpacing() + 4.0f : bar;
  if (view.guidance)
    reserve += spacing * 2.0f + static_cast<float>(guidance_rows(*view.guidance)) * ImGui::GetTextLineHeightWithSpacing();
  return reserve;
}

void guidance_row(MoveListView& view, const char* label, const std::string& moves, ImU32 colour) {
  strong_text(label);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(moves.c_str());
  ImGui::PopStyleColor();
  // Recorded right after the text because it refers to the last item drawn; the key reads like
  // "guidance:Your move: e4".
  if (view.drawn) record_last_item(*view.drawn, std::string("guidance:") + label + " " + moves);
}

// The caller must have checked that view.guidance holds a value, since it is dereferenced at once.
void show_repertoire_guidance(MoveListView& view) {
  const training::RepertoireContinuations& guidance = *view.guidance;
  ImGui::Separator();
  if (!guidance.in_repertoire) {
    weak_italic_text("Outside repertoire");
    if (view.drawn) record_last_item(*view.drawn, "guidance:Outside repertoire");
    return;
  }
  if (guidance.own_move) guidance_row(view, "Your move:", *guidance.own_move, IM_COL32(100, 200, 100, 255));
  if (!guidance.opponent_moves.empty()) {
    std::string joined;
    for (const std::string& move : guidance.opponent_moves) joined += (joined.empty() ? "" : ", ") + move;
    guidance_row(view, "Opponent moves:", joined, IM_COL32(200, 150, 100, 255));
  }
}

void show_game_view(MoveListView& view) {
  // Set to match the tab, so that the check in show_move_list does not switch the tab back on the
  // next frame.
  view.game.analysis_mode = false;
  const auto rows = move_list::build_move_rows(view.game.root, false, view.game.current_path, view.nodes);
  move_list::MoveRowActions actions;
  if (ImGui::BeginChild("move_list_rows", ImVec2(0.0f, -rows_reserve(view))))
    show_compact_move_rows(rows, view.game.line_end_marker, actions);
  ImGui::EndChild();
  if (actions.select) view.game.set_current_path(*actions.select);
}

void show_analysis_view(MoveListView& view) {
  game::GameState& game = view.game;
  game.analysis_mode = true;
  const auto rows = move_list::build_move_rows(game.root, true, game.current_path, view.nodes);
  // Read and cleared in one step, so a request scrolls once. The clicks handled further down set
  // it again for a later frame, as these rows have been drawn by then.
  const bool scroll = std::exchange(view.scroll_to_current, false);
  show_collapse_buttons_row(view);
  move_list::MoveRowActions actions;
  if (ImGui::BeginChild("move_list_rows", ImVec2(0.0f, -rows_reserve(view))))
    show_move_rows(rows, game.root, view.nodes, view.deviation, game.line_end_marker, scroll, actions);
  ImGui::EndChild();
  if (actions.toggle_collapse && move_list::toggle_collapse(view.nodes, game, *actions.toggle_collapse))
    view.scroll_to_current = true;
  if (actions.context_menu) {
    std::optional<move_list::MenuAnchor> anchor;
    // Without a valid mouse position the anchor stays empty, and open_context_menu has to place
    // the menu without one.
    if (ImGui::IsMousePosValid()) anchor = move_list::MenuAnchor{ImGui::GetMousePos().x, ImGui::GetMousePos().y};
    move_list::open_context_menu(view.edit, *actions.context_menu, anchor);
  }
  if (actions.edit_comment) {
    move_list::open_comment_editor(view.edit, game.root, *actions.edit_comment, actions.edit_leading_comment);
  }
  if (actions.select) {
    move_list::select_move(view.nodes, game, *actions.select);
    view.scroll_to_current = true;
  }
  // Called every frame, clicked or not, and after the actions, so a menu or editor opened above
  // can appear in the same frame.
  show_move_context_menu(view);
  show_comment_editor_window(view);
}

}  // namespace

void show_move_list(MoveListView& view) {
  game::GameState& game = view.game;
  heading_text("Moves");
  const bool header_open = ImGui::CollapsingHeader(header_title(game.metadata).c_str());
  // Has to come before the grid is drawn, or the record would describe one of the grid's items
  // instead of the header.
  if (view.drawn) record_last_item(*view.drawn, "header section");
  if (header_open) show_header_grid(game.metadata, view.header, view.drawn);
  if (game.opening_fields_enabled) {
    ImGui::Separator();
    if (ImGui::CollapsingHeader("Opening Fields###opening_field_editors", ImGuiTreeNodeFlags_DefaultOpen))
      show_opening_fields(view);
  }
  ImGui::Separator();
  // The view follows the game's mode; Game Review stays.
  if (view.tab == MoveListTab::Game && game.analysis_mode) view.tab = MoveListTab::Analysis;
  if (view.tab == MoveListTab::Analysis && !game.analysis_mode) view.tab = MoveListTab::Game;
  show_view_tabs(view.tab, game.analysis_mode, game.source_game_id.has_value(), view.drawn);
  // Reviews are found by the source game's id. A game without one falls back to the Game tab here,
  // before the switch, so the review is not drawn even for a frame.
  if (!game.source_game_id && view.tab == MoveListTab::GameReview) {
    view.tab = MoveListTab::Game;
    game.analysis_mode = false;
  }
  ImGui::Separator();
  switch (view.tab) {
    case MoveListTab::Game: show_game_view(view); break;
    case MoveListTab::Analysis: show_analysis_view(view); break;
    case MoveListTab::GameReview:
      // Refreshed before show_review draws from it.
      move_list::refresh_review_view(view.review_view, game, review_lookup(view));
      show_review(view);
      break;
  }
  ImGui::Separator();
  // A copy, because the navigation bar changes current_path in place. If the two differ, the rows
  // above were drawn for the old move, hence the scroll and repaint requests.
  const game::NodePath before = game.current_path;
  show_navigation_bar(game, view.drawn);
  if (game.current_path != before) {
    move_list::reveal_path(view.nodes, game.current_path);
    view.scroll_to_current = true;
    view.repaint_requested = true;
  }
  // The same condition as in rows_reserve; if they part, the rows leave a gap or push this row out
  // of the panel.
  if (view.store && view.store->database_count() > 0) show_save_row(view);
  if (view.guidance) show_repertoire_guidance(view);
}

void show_move_list_panel(App& app) {
  AppState& s = app.state;
  // Guidance in the ordinary mode, while a repertoire is known: the
  // OpeningTree store is registered, or the lines follow an open Openings
  // database until it is.
  std::optional<training::RepertoireContinuations> guidance;
  const bool repertoire_known = s.active.worker_entry(database::kv::WorkerDesignation::OpeningTree) != nullptr ||
                                s.db_manager.designated_tab(DatabaseDesignation::Openings).has_value();
  // In other modes, or with no repertoire known, guidance stays empty and takes up no height.
  if (s.mode == AppMode::GameReview && repertoire_known)
    guidance = s.active.repertoire_continuations(training::path_san_list(s.game.root, s.game.current_path));
  MoveListView view{.game = s.game,
                    .edit = s.move_list_edit,
                    .nodes = s.move_list_nodes,
                    .tab = s.move_list_tab,
                    .review_view = s.review_view,
                    .header = s.move_list_header,
                    .save = s.move_list_save,
                    .scroll_to_current = s.move_list_scroll_to_current,
                    .clipped_puzzle_fen = s.clipped_puzzle_fen,
                    .line_request = s.line_request,
                    .puzzle_save_requested = s.puzzle_save_requested,
                    .store = s.game_store,
                    .deviation = s.active.main_line_deviation(s.game),
                    .guidance = std::move(guidance),
                    .mode = s.mode,
                    .openings_designated = s.db_manager.designated_tab(DatabaseDesignation::Openings).has_value() ||
                                           (s.game_store && s.game_store->has_openings_database()),
                    // "Add Puzzle to Database" stores into the open database
                    // designated Puzzle (its key-value companion follows it).
                    .puzzle_database = s.db_manager.designated_tab(DatabaseDesignation::Puzzle).has_value(),
                    .now = move_list::Clock::now(),
                    .repaint_requested = false,
                    .drawn = &s.move_list_items};
  // Emptied before drawing, so the records describe this frame alone.
  s.move_list_items.clear();
  show_move_list(view);
  if (view.repaint_requested) app.request_repaint();
}

}  // namespace morvex::app
