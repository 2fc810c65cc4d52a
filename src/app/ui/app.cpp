#include "app/ui/app.h"

#include "engine/detector.h"

#include <algorithm>
#include <utility>

#include "app/model/dock_json.h"
#include "app/model/dock_layout.h"
#include "app/model/opening_layout.h"
#include "app/ui/shell/about_window.h"
#include "app/ui/shell/edge_resize.h"
#include "app/ui/board/board_windows.h"
#include "app/ui/database/database_windows.h"
#include "app/ui/shell/main_tab_viewer.h"
#include "app/ui/move_list/move_list_parts.h"
#include "app/ui/database/package_export_window.h"
#include "app/ui/shell/menu_bar.h"
#include "app/ui/shell/toolbar_row.h"
#include "app/ui/training/puzzle_frame.h"
#include "app/ui/training/tactics_frame.h"
#include "app/ui/training/training_windows.h"
#include "imgui.h"
#include "util/log.h"
#include "platform/file_dialog.h"
#include "settings/column_widths.h"

namespace morvex::app {

namespace {

// Letter keys arrive with the windowing layer's key codes, which are the
// upper-case ASCII letters.
constexpr int kFirstLetterKey = 'A';

// How long the exit waits for the engines to answer "quit" before it kills them.
constexpr std::chrono::milliseconds kExitEngineWait{250};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Requests a panel left during this frame's drawing for the next frame's
// update: that frame must come even when nothing else on screen changed.
bool requests_for_next_frame(const App& app) {
  return app.state.review_view.create_requested || app.state.game_review_requested ||
         app.state.mode != app.applied_mode || app.toolbar.study_side_request.has_value() ||
         app.toolbar.pending_piece_set.has_value();
}

// Whether a Database tab's body is drawn: it is the front tab of its pane
// (a pane shows only its front tab's body).
bool database_tab_in_front(const DockState& dock) {
  for (const TabLocation& at : dock.find(Tab::Database)) {
    const Node& node = dock.surfaces[at.surface].tree.nodes[at.node];
    if (node.kind == NodeKind::Leaf && node.leaf.active == at.index) return true;
  }
  return false;
}

}  // namespace

App App::create(AppContext context) {
  App app(std::move(context));
  if (!app.context_.file_dialogs) app.context_.file_dialogs = std::make_shared<platform::ZenityDialogs>();
  if (!app.context_.open_link) app.context_.open_link = &platform::open_in_browser;
  app.file_dialogs = PendingFileDialogs(app.context_.file_dialogs, app.context_.wake_ui);
  const auto& dir = app.context_.settings_dir;
  // Engine output wakes the sleeping loop, so lines update without input;
  // at the background pace when the window offers one.
  if (const auto& wake = app.context_.wake_ui_paced ? app.context_.wake_ui_paced : app.context_.wake_ui) {
    app.state.engine_a.set_output_notifier(wake);
    app.state.engine_b.set_output_notifier(wake);
  }
  // The configured databases open on the manager's open thread, one after
  // the other, so the first frame does not wait for them: each tab appears
  // in the frame its store is open. The open thread and the workers wake
  // the window when they answer.
  ManagerOptions databases;
  // Without a settings folder nothing is read or written.
  if (dir) databases.config_path = *dir / settings::kManagerConfigFileName;
  databases.wake_ui = app.context_.wake_ui;
  databases.worker_hooks.after_event = app.context_.wake_ui;
  app.state.db_manager = DatabaseManager::load_config(std::move(databases));
  // Widths of the game browsers' columns, before the browsers are made.
  {
    util::LogStream diagnostics(util::LogLevel::Warning);
    app.state.db_manager.column_widths = settings::load_column_widths(dir, diagnostics);
  }
  app.state.db_manager.open_configured();
  // Settings next: later steps take the display switches from them.
  app.load_settings();
  // Main dock layout: the file's layout as far as it may be used, else the default.
  if (auto loaded = load_dock_layout(dir))
    app.layouts.dock = validate_dock_layout(std::move(*loaded));
  else
    app.layouts.dock = default_dock_state();
  app.layouts.saved_main_dock.reset();
  // Side of the statistics panel in the opening-study layout.
  app.layouts.opening_panel_position = load_opening_layout(dir);
  app.applied_mode = AppMode::GameReview;
  app.opening_dock_rebuild = false;
  // Piece images of the set the settings name.
  app.asset_dir = app.context_.asset_dir ? app.context_.asset_dir : find_asset_dir();
  app.piece_textures = load_piece_set(app.context_.textures, app.toolbar.piece_set, app.asset_dir);
  // The sets offered in Options > Pieces: those installed when the program starts.
  app.piece_sets = installed_piece_sets(app.asset_dir);
  for (const std::string& name : app.piece_sets) app.native_menu.add_piece_set(name);
  return app;
}

// The frame, one line per step, in the order the steps must run. A step that
// later code adds goes in its place here: the native menu and finished file
// dialogs before the visuals; the background poll, the repaint wish and the
// pending requests between the visuals and the mode switch; the windows drawn
// over the dock and the native menu's check marks at the end.
void App::update(WindowControl& window) {
  repaint_ = {};
  // The save row reaches the databases through the state as it is now (the
  // application may have moved since the last frame).
  game_store_.attach(state.db_manager);
  state.game_store = &game_store_;
  attach_native_menu();
  take_accelerators(window);
  drain_menu_events();
  if (auto finished = poll_file_dialogs()) handle_file_dialog_result(std::move(*finished));
  apply_visuals();
  poll_package_export();
  // The path the previous frame saw: the poll's board step moves it on.
  const game::NodePath previous_path = state.last_seen_path;
  state.poll(toolbar);
  // The Game Review step after the engines' output: an idle slot A gets its
  // profile, the run advances, a finished run is completed once; a failure
  // or a failed save reaches the status line.
  state.poll_game_review(std::chrono::steady_clock::now(), context_.settings_dir);
  report_game_review();
  // "Create Game Review" in the move list carries out the menu command.
  if (std::exchange(state.review_view.create_requested, false)) state.game_review_requested = true;
  // Its "Opening Preparedness Analysis…" opens the window for the side the
  // review analysed.
  if (auto side = std::exchange(state.review_view.preparedness_requested, std::nullopt)) {
    state.preparedness_report.side = *side;
    handle_menu_action(MenuAction::of(MenuActionKind::OpeningPreparedness));
  }
  state.tactics_step(std::chrono::steady_clock::now());
  check_puzzle_move(*this, previous_path);
  update_tactics_requests(*this);
  take_database_requests();
  poll_training(previous_path);
  // Background work that changes the screen keeps the frames coming; a
  // timer asks for the frame in which it runs out; otherwise the loop
  // sleeps until input or a background thread's wake-up.
  const RepaintRequest wish = repaint_for(frame_activity(std::chrono::steady_clock::now()));
  if (wish.now) request_repaint();
  if (wish.after) request_repaint_after(*wish.after);
  apply_pending_piece_set();
  poll_package_import();
  if (state.game_review_requested) {
    state.game_review_requested = false;
    handle_menu_action(MenuAction::of(MenuActionKind::GameReview));
  }
  if (state.mode != applied_mode) switch_mode();
  puzzle_frame_step(*this);
  start_requested_study();
  window_edge_resize(window);
  show_top_panel(window);
  show_central_panel();
  show_package_export_dialog();
  show_database_windows();
  show_board_windows(*this);
  header_editor_items_.clear();
  show_header_editor_window(toolbar, state.game.metadata, &header_editor_items_);
  show_training_windows();
  show_tactics_windows(*this);
  show_puzzle_window(*this);
  after_dock();
  open_requested_file_dialogs();
  about_layout_ = show_about_window(toolbar.about_open, context_.open_link, toolbar);
  native_menu.sync_states(menu_state());
  if (requests_for_next_frame(*this)) request_repaint();
}

void App::attach_native_menu() {
  if (native_menu.attached() || native_menu_attach_tried) return;
  native_menu_attach_tried = true;  // never retried, whatever the outcome
  if (auto attached = native_menu.attach(context_.native_window); !attached)
    std::cerr << "[menu] initialization failed: " << attached.error() << '\n';
}

void App::take_accelerators(WindowControl& window) {
  const ImGuiIO& io = ImGui::GetIO();
  std::vector<KeyPress> presses = window.take_key_presses();
  if (!window.reports_keys()) {
    for (int key = kFirstLetterKey; key <= 'Z'; ++key)
      if (ImGui::IsKeyPressed(key, false)) presses.push_back({key, io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper});
  }
  // Keys typed into a text field belong to it (Ctrl+C copies its text).
  if (!native_menu.attached() || io.WantTextInput) return;
  for (const KeyPress& press : presses) {
    if (!press.ctrl || press.alt || press.super || press.key < kFirstLetterKey || press.key > 'Z') continue;
    if (auto id = native_menu.accelerator_item(Accelerator{press.shift, static_cast<char>(press.key)}))
      native_menu.post_click(std::move(*id));
  }
}

void App::drain_menu_events() {
  while (auto id = native_menu.try_take_click()) {
    auto action = MenuAction::from_id(*id);
    if (!action) break;  // the events behind it wait for the next frame
    handle_menu_action(std::move(*action));
  }
}

void App::on_exit() {
  save_settings();
  save_puzzle_log_at_exit(*this);
  if (auto folder = openings_folder(state.db_manager)) state.active.save_training_stats(*folder);
  // The main layout, never a mode's own layout.
  save_dock_layout(context_.settings_dir, layouts.main_layout());
  // With the widths the user dragged in the browsers.
  util::LogStream diagnostics(util::LogLevel::Warning);
  settings::save_column_widths(context_.settings_dir, state.db_manager.column_widths, diagnostics);
}

void App::shut_down() {
  state.db_manager.begin_shutdown();
  engine::EngineSession* slots[] = {&state.engine_a, &state.engine_b};
  engine::unload_together(slots, kExitEngineWait);
  // The store workers were told first and have been finishing meanwhile;
  // the manager's end joins them.
  state.db_manager = DatabaseManager{};
}

void App::save_settings() const {
  if (context_.settings_dir) {
    util::LogStream diagnostics(util::LogLevel::Warning);
    // A failed save has been reported on the diagnostics; the program goes on.
    static_cast<void>(settings::save_engine_config(
        live_settings(), *context_.settings_dir / settings::kEngineConfigFileName, diagnostics));
  }
}

RepaintRequest App::take_repaint_request() { return std::exchange(repaint_, RepaintRequest{}); }

void App::request_repaint_after(std::chrono::milliseconds delay) { repaint_after(repaint_, delay); }

FrameActivity App::frame_activity(std::chrono::steady_clock::time_point now) const {
  const auto busy = [](const engine::EngineSession& slot) {
    return slot.state() == engine::EngineState::Handshaking || slot.state() == engine::EngineState::Analyzing;
  };
  const DatabaseManager& manager = state.db_manager;
  FrameActivity activity;
  activity.tactics_running = training::tactics_running(state.tactics) || state.tactics_start_pending;
  activity.review_running = training::review_in_progress(state.review.status);
  activity.slot_a_busy = busy(state.engine_a);
  for (const engine::EngineSession* slot : {&state.engine_a, &state.engine_b}) {
    if (auto left = slot->handshake_time_left(now)) {
      if (!activity.handshake_left || *left < *activity.handshake_left) activity.handshake_left = left;
    }
  }
  activity.auto_search_outstanding = manager.auto_search_outstanding;
  for (const DatabaseTab& tab : manager.tabs)
    activity.database_working |= tab.importing || tab.index_building || tab.export_running;
  // Replies that wait for the selected database's browser are taken when the
  // browser is drawn: only then does a frame take them. Behind another tab
  // they wait for the tab to be brought forward (input); asking for frames
  // meanwhile would keep the window busy for nothing.
  activity.selected_has_events = manager.selected && *manager.selected < manager.tabs.size() &&
                                 !manager.tabs[*manager.selected].pending_events.empty() &&
                                 database_tab_in_front(layouts.dock);
  activity.package_job_running = package_export_job.has_value() || package_import_job.has_value();
  activity.save_awaiting_reply = state.move_list_save.pending.has_value();
  activity.search_debounce_left = manager.debounce_remaining();
  if (state.move_list_save.last_saved_at) {
    // The label shows while at most one whole second has passed.
    const auto gone_at = *state.move_list_save.last_saved_at + std::chrono::seconds(2);
    activity.saved_label_left = gone_at > now ? gone_at - now : std::chrono::nanoseconds(0);
  }
  return activity;
}

// The native file dialogs the panels asked for during the frame: the Save
// FEN window's "Save to File" and the Engine tab's "Load Engine". A request
// made while another dialog is open is dropped (one dialog at a time); the
// answer comes back through handle_file_dialog_result.
void App::open_requested_file_dialogs() {
  if (std::exchange(toolbar.fen_save_dialog_requested, false))
    file_dialogs.save_file(FileDialogKind::SaveFen, "Save FEN", {{"FEN files", {"fen", "txt"}}});
  EnginePanelState& panel = state.engine_panel;
  if (auto slot = std::exchange(panel.engine_file_request, std::nullopt)) {
    file_dialogs.pick_file(*slot == EngineSlot::A ? FileDialogKind::EngineSlotA : FileDialogKind::EngineSlotB,
                           panel.engine_file_title, {});
  }
}

// Outcomes and requests the databases leave for the frame.
void App::take_database_requests() {
  DatabaseManager& manager = state.db_manager;
  if (auto line = manager.take_status_line()) {
    toolbar.set_status(std::move(line->text), line->is_error);
    status_report_ = line->import_report;
    toolbar.status_has_report = status_report_.has_value();
  }
  if (auto tab_id = std::exchange(manager.package_export_tab, std::nullopt)) {
    if (auto index = manager.tab_index(*tab_id)) open_export_dialog_for_tab(package_export_dialog, *index);
  }
}

void App::load_settings() {
  settings::EngineConfig config;
  if (context_.settings_dir) {
    const auto file = *context_.settings_dir / settings::kEngineConfigFileName;
    util::LogStream diagnostics(util::LogLevel::Warning);
    config = settings::load_engine_config(file, diagnostics);
    // Engines found in the engine folders join the profiles here, before the
    // settings are written back at every start.
    engine::merge_bundled_profiles(config, engine::find_bundled_engines(engine::OsFileSystem{}));
    // A failed save has been reported on the diagnostics; the start goes on.
    static_cast<void>(settings::save_engine_config(config, file, diagnostics));
  }
  state.profiles = config.profiles;
  state.engine_a.restore_multi_pv(config.slot_a_multi_pv);
  state.engine_b.restore_multi_pv(config.slot_b_multi_pv);
  state.default_profile = config.default_profile;
  state.board_flipped = config.board_flipped;
  toolbar.piece_set = config.piece_set;
  toolbar.show_legal_moves = config.show_legal_moves;
  toolbar.light_mode = config.light_mode;
  toolbar.engine_preview_enabled = config.engine_preview_enabled;
  // slot_a_profile and slot_b_profile start no engine; database_path and the
  // database panel fields are no longer used.
}

settings::EngineConfig App::live_settings() const {
  settings::EngineConfig config;
  config.profiles = state.profiles;
  config.slot_a_profile = state.engine_a.profile_name();
  config.slot_b_profile = state.engine_b.profile_name();
  config.slot_a_multi_pv = state.engine_a.multi_pv();
  config.slot_b_multi_pv = state.engine_b.multi_pv();
  config.database_path.reset();
  config.database_panel_collapsed = false;
  config.database_panel_height = 300.0f;
  config.piece_set = toolbar.piece_set;
  config.show_legal_moves = toolbar.show_legal_moves;
  config.light_mode = toolbar.light_mode;
  config.engine_preview_enabled = toolbar.engine_preview_enabled;
  config.board_flipped = state.user_board_flipped();
  config.default_profile = state.default_profile;
  return config;
}

void App::apply_visuals() {
  if (toolbar.light_mode)
    ImGui::StyleColorsLight();
  else
    ImGui::StyleColorsDark();
}

void App::apply_pending_piece_set() {
  if (!toolbar.pending_piece_set) return;
  const std::string name = std::exchange(toolbar.pending_piece_set, std::nullopt).value();
  // The old textures go with the value they are replaced by.
  piece_textures = load_piece_set(context_.textures, name, asset_dir);
  // The choice is kept at once, not only at exit.
  save_settings();
}

void App::switch_mode() {
  // Puzzles need a Puzzle database; without one the mode stays as it was,
  // with the reason in the status line.
  if (state.mode == AppMode::Puzzles && !puzzle_database_available(*this)) {
    toolbar.set_status(std::string(training::kNoPuzzleEntryText), true);
    state.mode = applied_mode;
    return;
  }
  if (applied_mode == AppMode::Puzzles) leave_puzzle_mode(*this);
  if (applied_mode == AppMode::OpeningReview) {
    if (leave_opening_review(state.opening_study, StudyBoard{state.game, state.last_seen_path}))
      state.board_game_replaced(toolbar);
    state.restore_board_orientation();
  }
  switch_mode_layouts(layouts, applied_mode, state.mode, context_.settings_dir);
  if (state.mode == AppMode::OpeningReview) stats_view = StatsView::Progress;
  if (state.mode == AppMode::Puzzles) {
    if (auto started = enter_puzzle_mode(*this); !started) toolbar.set_status(started.error(), true);
  }
  applied_mode = state.mode;
}

// The training features' steps of the poll: the repertoire lines follow the
// Openings database, and Opening Review's move check and study steps.
void App::poll_training(const game::NodePath& previous_path) {
  repertoire_frame_step(state.active, state.db_manager, state.game);
  if (state.tree_import && finish_tree_import(*state.tree_import, state.db_manager, toolbar)) state.tree_import.reset();
  if (state.active.client_started()) {
    // A Game Review run has the positions' searches to itself.
    if (!training::review_in_progress(state.review.status)) {
      state.active.request_position_stats(state.game.current_position().to_fen(), std::chrono::steady_clock::now());
    }
    // The worker does not wake the loop: look for its replies again soon.
    if (state.active.client().waiting()) request_repaint_after(std::chrono::milliseconds(20));
  }
  if (state.mode == AppMode::OpeningReview && applied_mode == AppMode::OpeningReview) {
    std::optional<game::NodePath> previous;
    if (state.game.current_path != previous_path) previous = previous_path;
    if (opening_review_poll(state.opening_study, state.active, StudyBoard{state.game, state.last_seen_path},
                            previous, openings_folder(state.db_manager))) {
      state.board_game_replaced(toolbar);
    }
    // The drill plays one move a frame; a finished line moves on after 2 s.
    if (state.opening_study.in<training::StudyDrillOpponentTurn>()) request_repaint();
    if (state.opening_study.in<training::StudyLineComplete>()) request_repaint_after(std::chrono::milliseconds(100));
  }
  forward_training_status();
}

// The side chosen in the colour chooser starts a study.
void App::start_requested_study() {
  const std::optional<std::uint8_t> side = std::exchange(toolbar.study_side_request, std::nullopt);
  if (!side) return;
  DatabaseManager& manager = state.db_manager;
  // The start uses the lines cached now; reloaded ones arrive later.
  if (manager.repertoire_lines_dirty && !manager.pending_repertoire_query) manager.request_opening_lines();
  const training::StudySide study_side = *side == 1 ? training::StudySide::Black : training::StudySide::White;
  RepertoireSource source;
  source.cached_records = cached_study_records(manager, study_side);
  source.openings_designated = manager.designated_tab(DatabaseDesignation::Openings).has_value();
  source.openings_folder = openings_folder(manager);
  if (start_opening_study(state.opening_study, state.active, StudyBoard{state.game, state.last_seen_path}, source,
                          study_side)) {
    state.board_game_replaced(toolbar);
    // The side being trained plays from the bottom.
    state.turn_board_for_training(study_side == training::StudySide::Black);
  }
  forward_training_status();
}

// Every message of the training features goes to the status line too.
void App::forward_training_status() {
  if (!state.active.status_raised) return;
  state.active.status_raised = false;
  toolbar.set_status(state.active.status_message, state.active.status_is_error);
}

void App::show_top_panel(WindowControl& window) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_height = ImGui::GetFrameHeight();
  if (top_panel_height_ <= 0.0f) top_panel_height_ = row_height + style.WindowPadding.y * 2.0f;
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, top_panel_height_));
  ImGui::Begin("toolbar", nullptr, kPanelFlags | ImGuiWindowFlags_MenuBar);
  // First row: the menus, then the title strip with the window buttons.
  std::vector<MenuAction> chosen;
  if (ImGui::BeginMenuBar()) {
    chosen = show_menu_bar(menu_state(), piece_sets, &menu_bar_layout_);
    title_strip_.show(window, ImGui::GetTextLineHeight());
    ImGui::EndMenuBar();
  }
  // Second row: the tactic scan's progress or outcome, and the status line.
  toolbar_row_ = show_toolbar_row(toolbar, tactics_run_view(state.tactics));
  if (toolbar_row_.cancel && state.tactics) state.tactics->cancel_requested = true;
  if (toolbar_row_.open_report && status_report_) state.db_manager.open_import_report(*status_report_);
  // The panel's height follows its rows, from the next frame on.
  top_panel_height_ = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
  ImGui::End();
  for (auto& action : chosen) handle_menu_action(std::move(action));
}

void App::show_central_panel() {
  const ImGuiIO& io = ImGui::GetIO();
  const Rect area{{0.0f, top_panel_height_}, {io.DisplaySize.x, io.DisplaySize.y}};
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), std::max(1.0f, area.height())));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##dock_area", nullptr, kPanelFlags);
  ImGui::PopStyleVar(2);
  MainTabViewer viewer(*this);
  dock_view_.show(layouts.dock, area, viewer);
  ImGui::End();
}

// Whether the dialog is open or not: the last progress and the outcome once;
// frames follow each other while an export runs, so its progress moves.
void App::poll_package_export() {
  if (!package_export_job) return;
  apply_export_poll(package_export_dialog, database::package::poll_package_export(package_export_job));
  request_repaint();
}

void App::show_database_windows() {
  show_summary_window(state.db_manager, &database_widgets);
  show_import_report_window(state.db_manager, &database_widgets);
  show_chesscom_dialog(state.db_manager, &database_widgets);
  show_designations_window(state.db_manager, designations, state.designations_open, &database_widgets);
}

void App::open_database_dialog(PanelDialog dialog) {
  static const std::vector<FileDialogFilter> pgn_files{{"PGN files", {"pgn"}}};
  switch (dialog) {
    case PanelDialog::OpenOrCreateDatabase:
      file_dialogs.pick_folder(FileDialogKind::OpenOrCreateDatabase, "Open or Create Database");
      return;
    case PanelDialog::ImportPgnFiles:
      file_dialogs.pick_files(FileDialogKind::ImportPgnFiles, "Import PGN Files", pgn_files);
      return;
    case PanelDialog::ExportDatabasePgn:
      // The tab menu has already remembered the database; a dialog that
      // cannot open now leaves nothing waiting for an answer.
      if (!file_dialogs.save_file(FileDialogKind::ExportDatabasePgn, "Export Database to PGN", pgn_files)) {
        state.db_manager.pgn_export_tab.reset();
      }
      return;
  }
}

// The dialog's view of the open databases, gathered only while it is open:
// the designations, the Puzzle database's puzzles (read a page at a time)
// and the Openings database's cached lines (asked for again when marked).
PackageDialogInputs App::gather_export_sources() {
  DatabaseManager& manager = state.db_manager;
  PackageDialogInputs inputs;
  if (!package_export_dialog.open) {
    export_puzzles_.reset(manager);
    export_lines_generation_.reset();
    export_lines_.clear();
    return inputs;
  }
  inputs.has_puzzle_database = manager.designated_tab(DatabaseDesignation::Puzzle).has_value();
  inputs.has_opening_tree_database = manager.designated_tab(DatabaseDesignation::Openings).has_value();
  export_puzzles_.step(manager);
  if (inputs.has_opening_tree_database && manager.repertoire_lines_dirty && !manager.pending_repertoire_query)
    manager.request_opening_lines();
  if (export_lines_generation_ != manager.repertoire_generation) {
    export_lines_ = package_repertoire_lines(manager.repertoire_lines);
    export_lines_generation_ = manager.repertoire_generation;
  }
  inputs.puzzles_available = inputs.has_puzzle_database ? export_puzzles_.puzzles().size() : 0;
  inputs.puzzles_reading = inputs.has_puzzle_database && export_puzzles_.reading();
  inputs.puzzles_error = export_puzzles_.error();
  inputs.lines_reading = inputs.has_opening_tree_database && manager.pending_repertoire_query.has_value();
  inputs.lines_available = inputs.has_opening_tree_database ? export_lines_.size() : 0;
  // The replies arrive without input: keep drawing until they are in.
  if (inputs.puzzles_reading || inputs.lines_reading) request_repaint();
  return inputs;
}

void App::show_package_export_dialog() {
  package_export_inputs_ = gather_export_sources();
  const PackageDialogInputs& inputs = package_export_inputs_;
  switch (show_export_package_dialog(package_export_dialog, inputs, &package_export_widgets_)) {
    case PackageDialogAction::Export: {
      PackageExportSources sources;
      sources.openings_tab = state.db_manager.designated_tab(DatabaseDesignation::Openings);
      sources.has_puzzle_database = inputs.has_puzzle_database;
      sources.repertoire_lines = export_lines_;
      sources.puzzles = export_puzzles_.puzzles();
      package_export_job = start_dialog_export(package_export_dialog, sources);
      request_repaint();
      break;
    }
    case PackageDialogAction::Browse:
      file_dialogs.save_file(FileDialogKind::ExportPackage, "Export .morvex Package",
                             {{"Morvex packages", {"morvex"}}});
      break;
    case PackageDialogAction::Close:
    case PackageDialogAction::None: break;
  }
}

// A failed run's text goes to the status line and the run back to Idle; a
// failed save is shown once.
void App::report_game_review() {
  if (const auto* failed = std::get_if<training::ReviewFailed>(&state.review.status)) {
    toolbar.set_status(failed->message, true);
    state.review.reset();
  }
  if (auto error = std::exchange(state.review.save_error, std::nullopt)) toolbar.set_status(std::move(*error), true);
}

void App::after_dock() {
  if (opening_dock_rebuild) {
    opening_dock_rebuild = false;
    layouts.dock = build_opening_dock(layouts.opening_panel_position);
  }
  if (state.mode == AppMode::OpeningReview) clamp_opening_split(layouts.dock, layouts.opening_panel_position);
  repair_dock_layout(layouts.dock);
}

}  // namespace morvex::app
