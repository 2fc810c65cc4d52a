/*
 * Connects the puzzle session to the application: entering and leaving the mode, judging the
 * user's moves, a step per frame, the puzzle window and saving the attempt log. The session leaves
 * requests in its state (a record to load, a side to face, a reply to play), and the code here
 * takes each out once and applies it to the board. Calls that need puzzles go through
 * with_puzzle_link, which picks their source. Results are counted in the statistics and also
 * logged by puzzle id in the database's folder.
 */
#include "app/ui/training/puzzle_frame.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "app/database/database_manager.h"
#include "app/ui/app.h"
#include "app/ui/training/puzzle_source.h"
#include "imgui.h"
#include "training/puzzle_files.h"
#include "training/puzzle_panel.h"
#include "util/log.h"

namespace morvex::app {

namespace {

constexpr std::string_view kHiddenMovesText = "Solve the puzzle to see the moves";

// Button places from the latest drawing, shared by the whole process; an empty entry means the
// button was not drawn.
DrawnPuzzleWindow g_drawn;

PointRect last_item() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return PointRect{{a.x, a.y}, {b.x, b.y}};
}

ImU32 color(training::PanelColor c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void colored(const std::string& text, training::PanelColor c) {
  ImGui::PushStyleColor(ImGuiCol_Text, color(c));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// Runs `use` with the source of puzzles: the one set in the state, else the
// database worker with the Puzzle database's companion, which follows the
// database's designation and games first.
template <class Use>
decltype(auto) with_puzzle_link(AppState& state, Use&& use) {
  if (state.puzzle_link) return use(*state.puzzle_link);
  database::kv::WorkerClient& client = state.active.client();
  // Runs before the link is built, so the request that follows sees the companion matched to the
  // current designation.
  state.puzzle_companion.step(state.db_manager, client);
  // The link lives only for this call: `use` must not keep it or return a reference into it, which
  // decltype(auto) would pass straight through.
  WorkerPuzzleLink link(client, state.puzzle_companion, state.puzzle_requests_waiting);
  return use(link);
}

// Wall-clock time for recorded attempts. The session's own timing is given steady_clock, which a
// change of the system clock does not disturb.
json::Instant utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The board shows the start of a new game line: forget what the move list
// kept for the game before.
void board_replaced(App& app) {
  app.state.last_seen_path = app.state.game.current_path;
  app.state.board_game_replaced(app.toolbar);
}

void play_reply(AppState& state, const std::string& san) {
  static_cast<void>(game::play_san_move(state.game, san));  // a reply that does not play is skipped
  // Set after the reply, so the remembered path already includes it.
  state.last_seen_path = state.game.current_path;
}

// A small spinner drawn as a turning arc, for "Loading puzzle…".
void spinner(float radius) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float size = radius * 2.0f;
  ImGui::Dummy(ImVec2(size, size));
  // The start angle grows by 6 radians a second, about one turn a second. The arc covers 4.5
  // radians in 12 segments, leaving a gap that makes the turning visible.
  const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathClear();
  const ImVec2 centre(pos.x + radius, pos.y + radius);
  for (int i = 0; i <= 12; ++i) {
    const float a = t + static_cast<float>(i) / 12.0f * 4.5f;
    // Two points inside the radius, so the stroke stays within the reserved square: a radius of 8
    // puts the line at 6 and its outer edge at 7.
    draw->PathLineTo(ImVec2(centre.x + std::cos(a) * (radius - 2.0f), centre.y + std::sin(a) * (radius - 2.0f)));
  }
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

void reset_confirmation(App& app) {
  // Cleared before the early return, so a closed dialog reports no buttons.
  g_drawn.confirm_reset.reset();
  g_drawn.cancel_reset.reset();
  if (!app.toolbar.puzzle_reset_confirm_open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::Begin("Reset Puzzle Statistics", nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("Are you sure you want to reset all puzzle statistics?");
  ImGui::TextUnformatted("This action cannot be undone.");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const bool confirm = ImGui::Button("Confirm Reset");
  g_drawn.confirm_reset = last_item();
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  g_drawn.cancel_reset = last_item();
  ImGui::End();
  // Acts after End(), when both buttons have been drawn. The database is looked up at the moment
  // of confirming, not when the dialog opened.
  if (confirm) {
    const std::optional<training::PuzzleDatabaseRef> database =
        with_puzzle_link(app.state, [](training::PuzzleWorkerLink& link) { return link.puzzle_database(); });
    training::confirm_puzzle_reset(app.state.puzzle, app.state.puzzle_stats, database);
  }
  if (confirm || cancel) app.toolbar.puzzle_reset_confirm_open = false;
}

void puzzle_window_body(App& app) {
  training::PuzzleModeState& puzzle = app.state.puzzle;
  ImGui::Separator();
  ImGui::TextUnformatted("🧩 Puzzle Mode");
  ImGui::PushStyleColor(ImGuiCol_Text, color(training::kStopButtonColor));
  const bool stop = ImGui::Button("⏹ Stop Puzzle Mode");
  ImGui::PopStyleColor();
  g_drawn.stop = last_item();
  if (stop) {
    // Back to the ordinary mode: leaving Puzzles ends the session and gives
    // the user's game back.
    app.state.mode = AppMode::GameReview;
    return;
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // All texts and colours come from this one view; the code below only lays them out.
  const training::PuzzlePanelView view = training::puzzle_panel_view(puzzle, app.state.puzzle_stats);
  switch (view.lines) {
    case training::PuzzlePanelView::Lines::Loading:
      spinner(ImGui::GetTextLineHeight() * 0.5f);
      ImGui::SameLine();
      ImGui::TextUnformatted("Loading puzzle…");
      break;
    case training::PuzzlePanelView::Lines::Playing:
      // GetFontSize already contains the global scale, so it is multiplied back in: with a base of
      // 13 and a global scale of 2 the factor is 16 / 26 * 2 = 1.23, and the glyph is drawn at 32,
      // which is 16 times the global scale.
      ImGui::SetWindowFontScale(16.0f / ImGui::GetFontSize() * ImGui::GetIO().FontGlobalScale);
      ImGui::TextUnformatted(view.king_glyph.c_str());
      // The scale belongs to the window and would enlarge all later text if it were not put back.
      ImGui::SetWindowFontScale(1.0f);
      ImGui::SameLine();
      ImGui::TextUnformatted(view.playing_as.c_str());
      if (view.move_line) ImGui::TextDisabled("%s", view.move_line->c_str());
      if (view.blunder_line) ImGui::TextDisabled("%s", view.blunder_line->c_str());
      ImGui::TextUnformatted("🎯 Your turn — find the best move");
      break;
    case training::PuzzlePanelView::Lines::Feedback: colored(view.feedback_text, view.feedback_color); break;
    case training::PuzzlePanelView::Lines::None: break;
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (view.session_line) ImGui::TextUnformatted(view.session_line->c_str());
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12.0f, 2.0f));
  if (ImGui::BeginTable("puzzle_stats_grid", 3, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    for (const char* heading : {"Attempted", "Success Rate", "Streak"}) {
      ImGui::TableNextColumn();
      ImGui::TextDisabled("%s", heading);
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(view.attempted.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(view.success_rate.c_str());
    ImGui::TableNextColumn();
    colored(view.streak, view.streak_color);
    ImGui::EndTable();
  }
  // Outside the if, since the style was pushed whether or not the table began; EndTable, by
  // contrast, belongs only to a table that did.
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (ImGui::Button("🗑 Reset Statistics")) app.toolbar.puzzle_reset_confirm_open = true;
  g_drawn.reset = last_item();
  if (view.message) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushTextWrapPos(0.0f);
    colored(*view.message, training::kNoticeColor);
    ImGui::PopTextWrapPos();
  }
}

}  // namespace

std::optional<std::filesystem::path> puzzle_database_folder(const DatabaseManager& manager) {
  const auto index = manager.designated_tab(DatabaseDesignation::Puzzle);
  if (!index) return std::nullopt;
  return manager.tabs[*index].path;
}

bool puzzle_database_available(App& app) {
  // Asks the puzzle source, not the manager, so a source set in the state decides the answer.
  return with_puzzle_link(app.state, [](training::PuzzleWorkerLink& link) { return link.puzzle_database(); })
      .has_value();
}

std::expected<void, std::string> enter_puzzle_mode(App& app) {
  AppState& state = app.state;
  auto started = with_puzzle_link(
      state, [&](training::PuzzleWorkerLink& link) { return state.puzzle.start(link, state.puzzle_stats, state.game); });
  // A failed start returns before the board or the saved orientation is touched.
  if (!started) return started;
  // Kept only if nothing is saved yet, so an orientation that training itself turned never
  // replaces the user's.
  if (!state.flipped_before_training) state.flipped_before_training = state.board_flipped;
  // Comes after start(), which is handed the user's game; clearing first would give it an empty
  // one.
  state.game.new_game();
  board_replaced(app);
  return {};
}

void leave_puzzle_mode(App& app) {
  AppState& state = app.state;
  // The game is replaced only when the session hands one back; the orientation is restored either
  // way.
  if (auto game = state.puzzle.stop()) {
    state.game = std::move(*game);
    board_replaced(app);
  }
  state.restore_board_orientation();
}

void check_puzzle_move(App& app, const game::NodePath& previous_path) {
  AppState& state = app.state;
  if (state.mode != AppMode::Puzzles || state.puzzle.is_inactive()) return;
  const game::NodePath& path = state.game.current_path;
  // Only a longer path counts as a move: from a path of length 4, length 5 is judged, while 4 or 3
  // is navigation and ignored.
  if (path == previous_path || path.size() <= previous_path.size()) return;
  const auto& san = state.game.current_node().san;
  if (!san) return;
  const training::PuzzleCheckOutcome outcome =
      state.puzzle.check_move(*san, state.puzzle_stats, std::chrono::steady_clock::now(), utc_now());
  if (std::holds_alternative<training::CheckCorrect>(outcome)) {
    // Taking the reply out clears it, so puzzle_frame_step does not play it a second time.
    if (auto reply = std::exchange(state.puzzle.pending_reply, std::nullopt)) play_reply(state, *reply);
    return;
  }
  const bool solved = std::holds_alternative<training::CheckSolved>(outcome);
  const bool failed = std::holds_alternative<training::CheckIncorrect>(outcome);
  // Other outcomes are neither recorded nor undone.
  if (!solved && !failed) return;
  // An attempt is logged only when the puzzle has an id and a Puzzle database is designated;
  // without them the verdict still stands on the board.
  if (state.puzzle.current_puzzle_id) {
    if (auto folder = puzzle_database_folder(state.db_manager)) {
      util::LogStream diagnostics(util::LogLevel::Warning);
      training::record_puzzle_attempt(*folder, state.puzzle_attempt_log, *state.puzzle.current_puzzle_id, solved,
                                      utc_now(), diagnostics);
    }
  }
  if (failed) {
    // The wrong move stays in the tree; the board shows the position before it.
    state.game.set_current_path(previous_path);
    state.last_seen_path = state.game.current_path;
  }
}

void puzzle_frame_step(App& app) {
  AppState& state = app.state;
  if (state.mode != AppMode::Puzzles) return;
  // Read before update(), which may end the session; the repaint test at the end compares the two.
  const bool was_active = !state.puzzle.is_inactive();
  with_puzzle_link(state, [&](training::PuzzleWorkerLink& link) {
    state.puzzle.update(link, state.puzzle_stats, std::chrono::steady_clock::now());
  });
  if (auto side = std::exchange(state.puzzle.orientation_request, std::nullopt))
    state.turn_board_for_training(*side == chess::Color::Black);
  // The record is loaded before the reply below is played, because a reply belongs to the position
  // the record sets up. A record that fails to load is reported and the move list's memory is
  // reset all the same.
  if (auto record = std::exchange(state.puzzle.record_to_load, std::nullopt)) {
    if (auto loaded = state.game.load_record(*record); !loaded) app.toolbar.set_status(loaded.error(), true);
    board_replaced(app);
  }
  if (auto reply = std::exchange(state.puzzle.pending_reply, std::nullopt)) play_reply(state, *reply);
  // Loading and the 2-second feedback move on without input; a puzzle on
  // the board waits for the user's move, and the window sleeps meanwhile.
  const bool playing = std::holds_alternative<training::PuzzlePlaying>(state.puzzle.phase);
  // Asks for another frame when the session ended in this step, or while it is active but not
  // waiting for a move. 50 ms gives about 20 frames a second, enough for the spinner.
  if ((was_active && state.puzzle.is_inactive()) || (!state.puzzle.is_inactive() && !playing))
    app.request_repaint_after(std::chrono::milliseconds(50));
}

const DrawnPuzzleWindow& drawn_puzzle_window() { return g_drawn; }

void show_puzzle_window(App& app) {
  g_drawn.stop.reset();
  g_drawn.reset.reset();
  if (!app.state.puzzle.is_inactive() && app.state.mode == AppMode::Puzzles) {
    // Tall enough for the Playing lines, the grid and a short notice; at the
    // bottom right, clear of the move list's first lines and of the label
    // centred in it while the moves are hidden.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size(340.0f, ImGui::GetFrameHeightWithSpacing() * 13.0f);
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - size.x - 20.0f,
                                   viewport->WorkPos.y + viewport->WorkSize.y - size.y - 40.0f),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    // Begin() returns false for a collapsed window, which skips the body, but End() has to be
    // called regardless. The confirmation follows as a window of its own.
    if (ImGui::Begin("🧩 Puzzle Mode")) puzzle_window_body(app);
    ImGui::End();
    reset_confirmation(app);
  }
}

std::optional<std::string_view> hidden_move_list_text(const App& app) {
  if (app.state.mode != AppMode::Puzzles || !app.state.puzzle.hides_moves()) return std::nullopt;
  // The view refers to a constant, so callers may keep it.
  return kHiddenMovesText;
}

// Writes nothing when no attempt is logged or no Puzzle database is designated. A failed save goes
// only to the log.
void save_puzzle_log_at_exit(App& app) {
  if (app.state.puzzle_attempt_log.puzzles.empty()) return;
  const auto folder = puzzle_database_folder(app.state.db_manager);
  if (!folder) return;
  util::LogStream diagnostics(util::LogLevel::Warning);
  if (auto saved = training::save_puzzle_stats(*folder, app.state.puzzle_attempt_log, diagnostics); !saved)
    diagnostics << "Warning: failed to save puzzle stats on exit: " << saved.error() << '\n';
}

}  // namespace morvex::app
