/*
 * Takes a tactics run from the toolbar's request flag to a working search. When slot A is idle, a
 * profile is first loaded, either found by name or picked in a window, and tactics_start_pending
 * is set; later frames watch the engine until it is ready and then start the run. The AppState
 * methods create the run and advance it, saving its puzzles through ManagerPuzzleStore, and its
 * summary ends up in the toolbar.
 */
#include "app/ui/training/tactics_frame.h"

#include <string>

#include "app/database/database_manager.h"
#include "app/ui/app.h"
#include "imgui.h"
#include "settings/engine_config.h"
#include "util/log.h"

namespace morvex::app {

namespace {

// Rewritten by each call of the picker and read through drawn_tactics_row.
DrawnTacticsRow g_drawn;

PointRect last_item() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return PointRect{{a.x, a.y}, {b.x, b.y}};
}

// The settings file as it is now (the run reads it afresh, as the user may
// have changed profiles since start-up).
settings::EngineConfig read_settings(const App& app) {
  const auto& dir = app.context().settings_dir;
  // Without a settings folder the callers work with a default-constructed config.
  if (!dir) return settings::EngineConfig{};
  util::LogStream diagnostics(util::LogLevel::Warning);
  return settings::load_engine_config(*dir / settings::kEngineConfigFileName, diagnostics);
}

void start_run(App& app) {
  if (auto started = app.state.start_tactics_discovery(); !started) app.toolbar.set_status(started.error(), true);
}

// Loading only begins here. The pending flag makes poll_pending_start follow the engine's state
// and start the run later.
void load_for_run(App& app, const settings::EngineProfile& profile) {
  app.state.load_profile_into_slot(EngineSlot::A, profile);
  app.state.tactics_start_pending = true;
}

void poll_pending_start(App& app) {
  if (!app.state.tactics_start_pending) return;
  switch (app.state.engine_a.state()) {
    case engine::EngineState::Handshaking:
      app.toolbar.set_status(std::string(training::kLoadingEngineText), false);
      break;
    case engine::EngineState::Ready:
      // Cleared before the start, so a refused start is reported once and not retried on every
      // frame.
      app.state.tactics_start_pending = false;
      // The engine is loaded: "Loading engine…" no longer holds, and would
      // otherwise stay beside the run's outcome.
      if (app.toolbar.status == training::kLoadingEngineText) app.toolbar.status.reset();
      start_run(app);
      break;
    case engine::EngineState::Error: {
      app.state.tactics_start_pending = false;
      // With profiles in the settings file the picker opens for another choice; the engine's error
      // text goes to the toolbar only when there are none to offer.
      settings::EngineConfig config = read_settings(app);
      if (!config.profiles.empty()) {
        app.tactics_window_items = std::move(config.profiles);
        app.tactics_window_open = true;
      } else {
        app.toolbar.set_status("Engine load failed: " + app.state.engine_a.state_error(), true);
      }
      break;
    }
    case engine::EngineState::Idle:
    case engine::EngineState::Analyzing: app.state.tactics_start_pending = false; break;
  }
}

void take_request(App& app) {
  if (!app.toolbar.tactics_requested) return;
  // Lowered before any of the returns below, so one click is handled once. The previous run's
  // message goes with it.
  app.toolbar.tactics_requested = false;
  app.toolbar.tactics_message.reset();
  if (app.state.engine_a.state() != engine::EngineState::Idle) {
    start_run(app);
    return;
  }
  const settings::EngineConfig config = read_settings(app);
  // The settings file's choice for slot A comes before the name the engine holds. If the file says
  // "Alpha" and the engine "Beta", only "Alpha" is looked up; when no loaded profile has that
  // name, the picker opens instead.
  const std::optional<std::string> name = config.slot_a_profile ? config.slot_a_profile : app.state.engine_a.profile_name();
  if (name) {
    for (const settings::EngineProfile& profile : app.state.profiles) {
      if (profile.name != *name) continue;
      load_for_run(app, profile);
      app.toolbar.set_status(std::string(training::kLoadingEngineText), false);
      return;
    }
  }
  if (app.state.profiles.empty()) {
    app.toolbar.set_status(std::string(training::kNoProfilesText), true);
    return;
  }
  app.tactics_window_items = app.state.profiles;
  app.tactics_window_open = true;
}

}  // namespace

std::optional<std::uint64_t> ManagerPuzzleStore::puzzle_database() const {
  const auto index = manager_.designated_tab(DatabaseDesignation::Puzzle);
  if (!index) return std::nullopt;
  // The designation gives a place in the tab list, so it is turned into the database's id, the
  // form in which save_game takes it back.
  return manager_.tabs[*index].id.value;
}

std::expected<std::uint64_t, std::string> ManagerPuzzleStore::save_game(std::uint64_t database,
                                                                        const game::GameRecord& record) {
  return manager_.send_record(OpenDatabaseId{database}, record);
}

std::optional<std::expected<std::uint64_t, std::string>> ManagerPuzzleStore::take_reply(std::uint64_t request_id) {
  return manager_.take_record_reply(request_id);
}

std::expected<void, std::string> AppState::start_tactics_discovery() {
  // Checked before anything is touched: on a refusal slot B keeps running and an earlier run's
  // state stays.
  auto checked = training::check_tactics_start(game, db_manager.designated_tab(DatabaseDesignation::Puzzle).has_value());
  if (!checked) return checked;
  // Slot B would only compete for the processor. Slot A is stopped by the
  // run's first step, which also waits for the stopped search's last words.
  engine_b.stop();
  // The run gets a snapshot of the main line as it is now, and the assignment replaces any earlier
  // run.
  tactics = training::TacticsDiscoveryState::create(training::snapshot_main_line(game));
  return {};
}

// The search step comes first, so puzzles it adds can be offered for saving in the same call;
// replies to saves are collected last. Does nothing without a run.
void AppState::tactics_step(training::SteadyTime now) {
  if (!tactics) return;
  training::SessionSearchSlot slot(engine_a);
  training::tactics_discovery_step(*tactics, slot, now);
  ManagerPuzzleStore store(db_manager);
  training::save_tactic_puzzles(*tactics, store);
  training::poll_tactic_saves(*tactics, store);
}

// During a run this is the position being searched, which can differ from the one on the board.
// With no run, no current search or a FEN that does not parse, it falls back to the game's
// position.
chess::Position AppState::slot_a_board() const {
  if (tactics) {
    if (auto fen = training::tactics_search_fen(*tactics)) {
      if (auto position = chess::Position::from_fen(*fen)) return *position;
    }
  }
  return game.current_position();
}

void update_tactics_requests(App& app) {
  // Polled before new requests are taken, so a load begun by take_request is first looked at on
  // the next call.
  poll_pending_start(app);
  take_request(app);
  if (app.state.tactics) {
    if (auto outcome = training::take_tactics_summary(*app.state.tactics)) app.toolbar.tactics_message = *outcome;
  }
}

std::optional<settings::EngineProfile> show_engine_profile_picker(const std::vector<settings::EngineProfile>& items,
                                                                  bool& open) {
  // Cleared even when the picker is closed, so that no rectangles remain from an earlier frame.
  g_drawn.picker_profiles.clear();
  g_drawn.picker_cancel.reset();
  if (!open) return std::nullopt;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool keep_open = true;
  std::optional<settings::EngineProfile> chosen;
  bool cancelled = false;
  if (ImGui::Begin("Select Engine Profile", &keep_open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("No engine is loaded. Select a profile to start Zerivad Edezadaro:");
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // ImGui hides what follows "##" but counts it in the button's id, so two profiles with the
      // same name and path still get separate buttons, ending in "##profile0" and "##profile1".
      const std::string label = items[i].name + "\n  " + items[i].engine_path + "##profile" + std::to_string(i);
      if (ImGui::Button(label.c_str())) chosen = items[i];
      g_drawn.picker_profiles.push_back(last_item());
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    cancelled = ImGui::Button("Cancel");
    g_drawn.picker_cancel = last_item();
  }
  // End must be called even when Begin returned false, unlike EndTable or EndCombo.
  ImGui::End();
  // Closing or cancelling is tested first and so wins over a choice; either way the caller's flag
  // is lowered.
  if (!keep_open || cancelled) {
    open = false;
    return std::nullopt;
  }
  if (chosen) open = false;
  return chosen;
}

void show_tactics_windows(App& app) {
  if (auto profile = show_engine_profile_picker(app.tactics_window_items, app.tactics_window_open))
    load_for_run(app, *profile);
}

const DrawnTacticsRow& drawn_tactics_row() { return g_drawn; }

// Copies only the step, cursors and list sizes, so the view stays valid after the run changes or
// ends. A run with 40 positions and its scan cursor at 12 gives a candidate_count of 40 and a
// scan_cursor of 12.
std::optional<TacticsRunView> tactics_run_view(const std::optional<training::TacticsDiscoveryState>& run) {
  if (!run) return std::nullopt;
  TacticsRunView view;
  view.state = static_cast<std::uint8_t>(run->step);
  view.candidate_count = run->positions.size();
  view.scan_cursor = run->scan_cursor;
  view.verify_count = run->verify_queue.size();
  view.verify_cursor = run->verify_cursor;
  view.puzzles_found = run->puzzles.size();
  return view;
}

}  // namespace morvex::app
