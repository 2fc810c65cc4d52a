#pragma once

// The application object: built once before the first frame, updated once per
// frame on the user-interface thread, and given the chance to save its state
// when the window closes.

#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/database_manager.h"
#include "app/database/designations.h"
#include "app/database/export_sources.h"
#include "app/database/import_monitor.h"
#include "app/database/panel_model.h"
#include "app/images/piece_images.h"
#include "app/model/app_mode.h"
#include "app/model/database_commands.h"
#include "app/model/file_dialogs.h"
#include "app/model/menu_action.h"
#include "app/model/menu_model.h"
#include "app/model/mode_layouts.h"
#include "app/model/repaint_rule.h"
#include "app/model/package_export_dialog.h"
#include "app/model/training_dialogs.h"
#include "app/model/toolbar_state.h"
#include "app/move_list/move_list_state.h"
#include "app/move_list/save_row.h"
#include "engine/engine_session.h"
#include "game/game_state.h"
#include "training/game_review.h"
#include "settings/engine_config.h"
#include "app/ui/shell/about_window.h"
#include "training/puzzle_files.h"
#include "training/puzzle_mode.h"
#include "training/tactics_discovery.h"
#include "app/ui/database/database_panel_widgets.h"
#include "app/ui/shell/dock_view.h"
#include "app/ui/database/manager_commands.h"
#include "app/ui/widgets/drawn_items.h"
#include "app/training/active_state.h"
#include "app/training/opening_review.h"
#include "app/training/training_frame.h"
#include "app/training/tree_import.h"
#include "app/ui/training/stats_tab.h"
#include "app/ui/database/package_export_window.h"
#include "app/ui/training/puzzle_source.h"
#include "app/ui/engine/engine_panel_state.h"
#include "app/ui/shell/menu_bar.h"
#include "app/ui/shell/toolbar_row.h"
#include "app/ui/database/manager_game_store.h"
#include "app/ui/shell/title_bar.h"
#include "app/ui/shell/window_control.h"

namespace morvex::app {

// What the windowing layer hands the application at start-up.
struct AppContext {
  // Per-user settings folder; none when it cannot be found (nothing is then
  // read or written).
  std::optional<std::filesystem::path> settings_dir;
  // Wakes the user-interface thread from any thread (background results).
  std::function<void()> wake_ui;
  // The same for output that may wait for the background pace (engine
  // lines); none: wake_ui.
  std::function<void()> wake_ui_paced;
  // Makes the piece textures; none without a window (pieces are then glyphs).
  TextureFactory* textures = nullptr;
  // The window the native menu attaches to (none in headless use).
  NativeWindowHandle native_window;
  // Shows the native file dialogs; none gives zenity.
  std::shared_ptr<platform::FileDialogBackend> file_dialogs;
  // The assets folder holding the piece sets; none: looked up beside the
  // program, then in the working folder (find_asset_dir).
  std::optional<std::filesystem::path> asset_dir;
  // Opens a web address in the browser (the About window's links); none
  // gives xdg-open. Error text when it could not.
  std::function<std::expected<void, std::string>(const std::string& url)> open_link;
};

// State shared by every panel, dialog and background step.
struct AppState {
  game::GameState game;       // the game on the board
  engine::EngineSession engine_a;  // engine slot A
  engine::EngineSession engine_b;  // engine slot B
  AppMode mode = AppMode::GameReview;
  bool board_flipped = false;
  std::vector<settings::EngineProfile> profiles;
  std::optional<std::string> default_profile;
  training::GameReviewState review;
  // The board's current path as the previous poll saw it: a difference is
  // board movement (moves the program plays itself set it at once).
  game::NodePath last_seen_path;
  // Window flags, edit buffers and option values of the Engine tab.
  EnginePanelState engine_panel;

  engine::EngineSession& slot(EngineSlot which) { return which == EngineSlot::A ? engine_a : engine_b; }
  const engine::EngineSession& slot(EngineSlot which) const {
    return which == EngineSlot::A ? engine_a : engine_b;
  }
  // Starts a saved profile's engine in a slot: unloads what runs there,
  // queues the profile's options and MultiPV, takes its name, loads its
  // executable. The outcome shows in the slot's state and last error.
  void load_profile_into_slot(EngineSlot which, const settings::EngineProfile& profile);
  // Everything background work produced since the last frame, once per
  // frame and without waiting: the engines' output, the databases' events
  // and the requests the panels left (poll_databases), then the board's
  // movement. Outcomes for the user go to the toolbar's status line.
  void poll(ToolbarState& toolbar);
  // The engine step of the poll: both slots take their output (slot A's
  // against the position under evaluation while a Game Review analyses).
  void poll_engines();
  // After board movement (the current path differs from last_seen_path),
  // analysing slots stop and start again on the board's position, unless a
  // Game Review drives slot A.
  void follow_board();
  // The database steps of the poll, in this order: the import monitor's
  // events; a replaced position is searched again; the store workers' events (with the board's position
  // hash, none while a Game Review runs); an updated game's new id; the
  // paste; the move chosen in the selected browser's statistics, played on
  // the board; the game the selected browser chose for the board; the browser's
  // row action; a loaded game onto the board; the add-line, create-puzzle
  // and save-puzzle requests of the move list.
  void poll_databases(ToolbarState& toolbar);
  // Another game has taken the board's place (a new game, a set-up
  // position, a game loaded or clipped, a puzzle or study line, the user's
  // game given back): what the move list kept for the one before goes (its
  // collapsed side lines, header texts being typed with their messages, the
  // context menu and comment editor on its nodes), a write on its way no
  // longer links the board game, and an open "Edit Headers" window shows
  // the new game's header. Every path that replaces the game calls this.
  void board_game_replaced(ToolbarState& toolbar);

  // The move list panel (board_game_replaced forgets its per-game part).
  move_list::MoveListTab move_list_tab = move_list::MoveListTab::Game;
  move_list::CollapseMap move_list_nodes;
  move_list::MoveListEditState move_list_edit;
  move_list::ReviewView review_view;
  DrawnItems move_list_items;  // the move list's review entries drawn in the last frame
  move_list::HeaderEditBuffers move_list_header;  // date, ratings, ECO being typed
  move_list::SaveRowState move_list_save;          // the write awaiting its reply, last confirmed save
  bool move_list_scroll_to_current = false;        // one-shot: scroll the Analysis rows to the current move
  // FEN of the puzzle last made from a position; offers "Add Puzzle to Database".
  std::optional<std::string> clipped_puzzle_fen;
  // Requests the move list leaves for the background poll, read and cleared there.
  std::optional<move_list::OpeningLineRequest> line_request;
  bool puzzle_save_requested = false;  // send the board game to the puzzle database
  // The databases as the save row sees them; none until the database manager
  // is part of the application state (the save row is then not drawn).
  move_list::GameStoreService* game_store = nullptr;
  // The open columnar databases. Empty until start-up reads the
  // configuration (DatabaseManager::load_config, then open_configured).
  DatabaseManager db_manager;
  // Imports followed apart from the database tabs; polled each frame, idle
  // until a worker is handed to it.
  ImportMonitor import_monitor;
  // The "Database Designations" window is shown while set.
  bool designations_open = false;
  // Raised by a panel that wants a Game Review; the frame carries out the
  // menu action "game_review" and clears it.
  bool game_review_requested = false;
  // What the menus ask of the databases; none: the database manager above
  // (tests put a stand-in here).
  std::unique_ptr<DatabaseCommands> databases;
  // The position slot A searches for a Game Review: the position under
  // evaluation while the run analyses and its FEN reads; none otherwise.
  std::optional<chess::Position> review_search_position() const;
  // The Game Review step of the frame's poll, after the engines': an idle
  // slot A gets the profile the settings name (read from the settings
  // folder), the run advances one step, the board shows the position under
  // evaluation, and a run that has just completed is finished once.
  void poll_game_review(std::chrono::steady_clock::time_point now,
                        const std::optional<std::filesystem::path>& settings_dir);
  // The completion of a run, once: the preparedness part, the review shown
  // for the game and the save into the reviewed game's database.
  void finish_game_review();

  // The prepared-moves map of the preparedness analysis; none at start-up,
  // built from the cached repertoire lines by the first analysis that needs
  // it, with the lines it was built from: an analysis that finds other lines
  // cached (a reload has brought them) builds it again.
  std::optional<training::PreparedMoves> prepared_moves;
  std::vector<std::vector<std::string>> prepared_moves_lines;
  // The "Opening Preparedness Analysis" window.
  PreparednessSidePicker preparedness_report;

  // The analysis started from Game Review or its own window: checks its
  // preconditions (a failure goes to the status line), writes its comments
  // into the board game's main line and moves the board after the first
  // deviating move. Gives what it found; none when it did not run.
  std::optional<training::PreparednessResult> start_preparedness_analysis(ToolbarState& toolbar, std::uint8_t side);
  // Why the analysis cannot run now (the first failing precondition), shown
  // in its window with "Analyze" disabled; none when it can.
  std::optional<std::string> preparedness_notice();
  // The map for an analysis that runs without a message: none without a
  // database designated Openings or without cached repertoire lines.
  const training::PreparedMoves* repertoire_prepared_moves();
  // Whether a database designated Openings is open, and the repertoire
  // lines the database manager has cached for it. Lines marked for
  // reloading are asked for again; the reply replaces the cached lines.
  struct Repertoire {
    bool openings_designated = false;
    const std::vector<CachedRepertoireLine>* lines = nullptr;
    bool has_lines() const { return lines != nullptr && !lines->empty(); }
  };
  Repertoire repertoire();
  // The repertoire lines the Opening Review colour chooser looks at.
  TrainingLines training_lines() const;
  // Sends a copy of the board game to `target`; the store's reply reports
  // (through the database manager's status line).
  void save_copy_of_board_game(ToolbarState& toolbar, OpenDatabaseId target);
  // The open databases as the Save Copy picker lists them, in tab order.
  std::vector<PickerDatabase> picker_databases() const;
  // The folder of an open database by its id value; none once it has closed.
  std::optional<std::filesystem::path> database_folder(std::uint64_t database) const;
  // Opening Review: advanced by the poll while the mode is Opening Review.
  training::OpeningStudyState opening_study;
  // The training features' shared state: repertoire lines, training
  // statistics, the line queued for the repertoire, their status message.
  ActiveState active;
  // The Bulk Import's lines waiting for the store's answers.
  std::optional<TreeImport> tree_import;

  // The tactic scan ("Zerivad Edezadaro"): the last run (none before the
  // first; a finished run stays until the next start) and whether a run
  // waits for the engine being loaded into slot A.
  std::optional<training::TacticsDiscoveryState> tactics;
  bool tactics_start_pending = false;
  // Checks the board game and the Puzzle database, stops slot B and starts a
  // run on a snapshot of the main line (any earlier run is dropped).
  [[nodiscard]] std::expected<void, std::string> start_tactics_discovery();
  // The run's step of the poll (after the engines), with its saves.
  void tactics_step(training::SteadyTime now);
  // The position slot A's output is read against: the position a run is
  // searching, otherwise the board's.
  chess::Position slot_a_board() const;

  // Puzzle Mode: the session, the running statistics, the attempt log (kept
  // beside the database designated Puzzle), the follower that keeps the
  // Puzzle database's key-value companion registered with the database
  // worker and filled, the requests waiting for it to catch up, and another
  // source of puzzles to use instead of the worker (none: the worker; tests
  // script one).
  training::PuzzleModeState puzzle;
  settings::PuzzleStats puzzle_stats;
  training::PuzzleAttemptLog puzzle_attempt_log;
  CompanionFollower puzzle_companion{DatabaseDesignation::Puzzle, database::kv::WorkerDesignation::Puzzle};
  std::vector<WaitingPuzzleRequest> puzzle_requests_waiting;
  training::PuzzleWorkerLink* puzzle_link = nullptr;
  // The board's orientation before a training mode turned it (Puzzle Mode
  // to the solver's side, Opening Review to the side it trains), given back
  // when the mode is left and written to the settings in its place.
  std::optional<bool> flipped_before_training;
  // The orientation the user chose, whatever a training mode shows now.
  bool user_board_flipped() const { return flipped_before_training.value_or(board_flipped); }
  // A training mode turns the board to `black_at_bottom`, keeping the
  // user's orientation to give back; leaving it gives that back.
  void turn_board_for_training(bool black_at_bottom);
  void restore_board_orientation();

 private:
  void relink_updated_game();
  void put_loaded_game_on_board(LoadedGame loaded, ToolbarState& toolbar);
  void add_requested_line(ToolbarState& toolbar);
  void cut_requested_puzzle(ToolbarState& toolbar);
  void save_requested_puzzle(ToolbarState& toolbar);
};

// While a puzzle is unsolved (being loaded or played) the engines' arrows,
// evaluation and lines are hidden: a puzzle trainer must not show the answer.
bool engine_help_hidden(const AppState& state);

// The repertoire side of a line stored in the Openings database, from its
// Round column: "White" and "Black" exactly, anything else Both.
game::LineSide repertoire_side_of_round(const std::optional<std::string>& round);


class App {
 public:
  // The application creator: reads the settings and layout files.
  static App create(AppContext context);

  // One frame: applies what arrived since the last frame, then lays out the
  // whole window. Must be called between ImGui::NewFrame and ImGui::Render.
  void update(WindowControl& window);

  // Called once after the last frame: writes the settings, the main layout
  // and the training statistics into the first Openings database.
  void on_exit();
  // After on_exit, with the window out of sight: tells everything that runs
  // in the background to stop at once (the store workers cancel and finish,
  // both engines get "quit") and waits for all of it together, within
  // bounds, so the program ends in a fraction of a second.
  void shut_down();
  // What runs in the background as the repaint rule reads it (after the poll).
  FrameActivity frame_activity(std::chrono::steady_clock::time_point now) const;

  // Writes engine_config.json from the live state (profiles, slots, display
  // switches); nothing without a settings folder.
  void save_settings() const;
  // The settings record as the live state gives it (what save_settings writes).
  settings::EngineConfig live_settings() const;
  // Carries out one menu command at once (never waits, never shows a modal
  // dialog); outcomes go to the status line.
  void handle_menu_action(MenuAction action);
  // Takes at most one finished file dialog, without waiting.
  std::optional<FileDialogResult> poll_file_dialogs() { return file_dialogs.poll(); }
  // Does what a finished dialog's answer is for.
  void handle_file_dialog_result(FileDialogResult result);
  // The state the menus' check marks and enabled states follow this frame.
  NativeMenuState menu_state();
  // The database requests of the menus: state.databases when set, else the manager.
  DatabaseCommands& databases();

  // The repaint wish of the frame just drawn (read and cleared by the run loop).
  RepaintRequest take_repaint_request();
  void request_repaint() { repaint_.now = true; }
  void request_repaint_after(std::chrono::milliseconds delay);

  AppState state;
  ModeLayouts layouts;
  AppMode applied_mode = AppMode::GameReview;
  bool opening_dock_rebuild = false;
  // The Stats tab's view; Progress each time Opening Review is entered.
  StatsView stats_view = StatsView::Progress;
  // Where the Stats tab's controls were drawn in the last frame.
  StatsTabWidgets stats_tab_widgets;
  // Status line, display switches, toolbar windows and their requests.
  ToolbarState toolbar = new_toolbar_state();
  // The package export dialog and the export running on its thread (none
  // when idle).
  PackageExportDialog package_export_dialog;
  std::optional<database::package::PackageExportJob> package_export_job;
  // A .morvex package being unpacked (File → Open .morvex File).
  std::optional<database::package::PackageImportJob> package_import_job;
  // The designations window's pending choices, and where the Database tab
  // and its windows drew their controls in the last frame.
  DesignationsWindowState designations;
  DatabasePanelWidgets database_widgets;
  // The Database tab asks for a native file dialog (open or create a
  // database, import PGN files, export a database to PGN); its answer comes
  // back through handle_file_dialog_result.
  void open_database_dialog(PanelDialog dialog);

  // The assets folder, looked up once at start-up (none: not found).
  std::optional<std::filesystem::path> asset_dir;
  // The piece images of the chosen set; replaced when the set changes.
  PieceTextures piece_textures;
  // The installed piece sets, found at start-up (Options > Pieces).
  std::vector<std::string> piece_sets;
  // The tactic scan's engine-profile picker: the profiles offered and
  // whether "Select Engine Profile" is open.
  std::vector<settings::EngineProfile> tactics_window_items;
  bool tactics_window_open = false;

  const AppContext& context() const { return context_; }
  const DockView& dock_view() const { return dock_view_; }
  // Where the package export dialog's controls were drawn in the last frame,
  // and what it was told of the open databases then.
  const PackageDialogWidgets& package_export_widgets() const { return package_export_widgets_; }
  const PackageDialogInputs& package_export_inputs() const { return package_export_inputs_; }
  NativeMenu native_menu = NativeMenu::build();
  bool native_menu_attach_tried = false;
  PendingFileDialogs file_dialogs{nullptr};

  // What the menu bar and the toolbar row drew in the last frame.
  const MenuBarLayout& menu_bar_layout() const { return menu_bar_layout_; }
  const ToolbarRowResult& toolbar_row() const { return toolbar_row_; }
  const AboutLayout& about_layout() const { return about_layout_; }
  const TitleStripLayout& title_strip_layout() const { return title_strip_.layout(); }
  // Buttons of the training and review windows drawn in the last frame.
  const DrawnItems& training_items() const { return training_items_; }
  // Fields, messages and buttons of the "Edit Headers" window in the last frame.
  const DrawnItems& header_editor_items() const { return header_editor_items_; }

 private:
  explicit App(AppContext context) : context_(std::move(context)) {}

  void load_settings();
  void apply_visuals();
  void apply_pending_piece_set();
  void switch_mode();
  void attach_native_menu();
  void take_accelerators(WindowControl& window);
  void drain_menu_events();
  void save_to_database();
  void save_copy_to_database();
  void prepare_bulk_import();
  void write_pgn_file(const std::filesystem::path& path);
  void open_package(const std::filesystem::path& package);
  std::optional<std::string> open_package_databases(const database::package::PackageImportSuccess& imported);
  void poll_package_import();
  void load_engine_file(FileDialogKind kind, const std::filesystem::path& path);
  DockState& shown_dock() { return layouts.dock; }
  void poll_training(const game::NodePath& previous_path);
  void start_requested_study();
  void forward_training_status();
  void show_top_panel(WindowControl& window);
  void show_central_panel();
  void after_dock();
  void poll_package_export();
  void take_database_requests();
  void open_requested_file_dialogs();
  void show_database_windows();
  PackageDialogInputs gather_export_sources();
  void show_package_export_dialog();
  void report_game_review();
  // The training and review windows and what their buttons start.
  void show_training_windows();
  void start_review_from_settings();

  AppContext context_;
  // The move list's save row writes through the database manager.
  ManagerGameStore game_store_{state.db_manager};
  DockView dock_view_;
  TitleStrip title_strip_;
  MenuBarLayout menu_bar_layout_;
  ManagerCommands manager_commands_;
  ToolbarRowResult toolbar_row_;
  // The database whose import report the status line sums up.
  std::optional<OpenDatabaseId> status_report_;
  AboutLayout about_layout_;
  float top_panel_height_ = 0.0f;
  RepaintRequest repaint_;
  PackageDialogWidgets package_export_widgets_;
  PackageDialogInputs package_export_inputs_;
  // What the open databases offer the export while its dialog is open: the
  // Puzzle database's puzzles as they are read, and the cached repertoire
  // lines in the package's form (converted again when the cache changes).
  PuzzleGatherer export_puzzles_;
  std::vector<database::package::CachedRepertoireLine> export_lines_;
  std::optional<std::uint64_t> export_lines_generation_;
  DrawnItems training_items_;
  DrawnItems header_editor_items_;
};

}  // namespace morvex::app
