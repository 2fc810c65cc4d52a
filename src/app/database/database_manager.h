#pragma once
// DatabaseManager: the single owner of the open columnar databases of the
// program. It keeps one DatabaseTab per open database (each served by its
// store worker thread), the configured list of databases
// (db_manager_config.json), their designations, the thread that opens or
// creates one database at a time with the queue of paths waiting for it, the
// one counter of request ids, the game clipboard, and the replies it waits
// for on the user's behalf.
//
// Every operation runs on the user-interface thread and returns at once:
// store work is sent to the database's worker, and the outcome comes back as
// an event that poll_events (once per frame) turns into tab state and, for
// what the user asked for, a status line. Success texts such as "Game saved
// to database." are given only when the store confirms; failures carry the
// store's text.
//
// Identity: a tab index is valid for the frame in which it was read. What
// has to outlive a frame keeps the database's OpenDatabaseId (database_id.h)
// and resolves it with tab_index() when it is used; a database that has
// closed by then is dropped, and the user reads "Database is no longer
// open." in the status line.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/database/database_id.h"
#include "app/database/database_tab.h"
#include "app/database/game_clipboard.h"
#include "app/database/save_copy_picker.h"
#include "database/chesscom/year_month.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/summary.h"
#include "database/services/store_worker.h"
#include "database/types/store_row.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "settings/column_widths.h"
#include "settings/manager_config.h"
#include "util/channel.h"

namespace morvex::app {

// Most databases open at once, counting queued and in-flight opens.
inline constexpr std::size_t kMaxOpenDatabases = 10;
// The board position must stay this long before the automatic search runs.
inline constexpr std::chrono::milliseconds kPositionSearchDebounce{300};
// Hits asked of each database by the automatic position search.
inline constexpr std::uint64_t kAutoSearchHitLimit = 1000;
// Games an import writes per batch.
inline constexpr std::uint64_t kImportBatchSize = 100000;
// Most repertoire lines read back from the Openings database.
inline constexpr std::uint64_t kRepertoireLineLimit = 10000;

// What the user sees for a reference to a database that has closed.
inline constexpr std::string_view kDatabaseNoLongerOpen = "Database is no longer open.";

// The configuration file: the settings folder's "db_manager_config.json", or
// the bare name (relative to the working folder) without a settings folder.
std::filesystem::path manager_config_path();

// One line of the window's status line.
struct StatusLine {
  std::string text;
  bool is_error = false;
  bool operator==(const StatusLine&) const = default;
};

// One line of the Openings database as the board and the training use it.
struct CachedRepertoireLine {
  std::vector<std::string> moves;  // SAN
  std::optional<std::string> name;
  std::optional<std::string> variation;
  std::optional<std::string> sub_variation;
  std::uint64_t game_id = 0;
  game::LineSide side = game::LineSide::Both;
  bool operator==(const CachedRepertoireLine&) const = default;
};

// A request whose reply the manager takes from a tab's queue.
struct PendingReply {
  OpenDatabaseId database;
  std::uint64_t id = 0;  // request or query id
  bool operator==(const PendingReply&) const = default;
};

// A stored game that an update replaced: the board game that was
// `replaced_game_id` in `database` is now `new_game_id` there.
struct UpsertedGame {
  OpenDatabaseId database;
  std::uint64_t replaced_game_id = 0;
  std::uint64_t new_game_id = 0;
  bool operator==(const UpsertedGame&) const = default;
};

// A game load that has arrived.
struct LoadedGame {
  database::GameRow row;
  OpenDatabaseId database;
};

// The summary window: the store's summary or the reason it is missing.
using SummaryContent = std::variant<database::DatabaseSummary, std::string>;

// Games chosen for deletion and, once confirmed, the deletion in progress.
struct DeleteJob {
  std::vector<StoredGameRef> candidates;
  std::map<OpenDatabaseId, std::string> names;  // display names of their databases
  bool confirm_wanted = false;                  // the confirmation is to be shown
  bool running = false;
  std::map<std::uint64_t, StoredGameRef> requests;  // DeleteGame not yet answered
  std::vector<StoredGameRef> deleted;
  std::uint64_t deleted_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t total = 0;
  std::optional<std::string> message;  // the outcome once every reply is in

  bool finished() const { return running && deleted_count + failed_count == total; }
};

// What the manager is built with. The program passes the configuration path
// and keeps the rest; tests give a temporary path, a fake clock, a captured
// diagnostics stream and worker hooks.
struct ManagerOptions {
  // Where the configuration is read and written; none: nothing is saved.
  std::optional<std::filesystem::path> config_path;
  std::function<ManagerClock::time_point()> now = [] { return ManagerClock::now(); };
  std::ostream* diagnostics = nullptr;  // the diagnostics sink (util/log.h) when null
  // Wakes the user-interface thread; the open thread calls it (from its own
  // thread) once its result is ready, so an idle window takes it in.
  std::function<void()> wake_ui;
  database::WorkerHooks worker_hooks;   // given to every store worker
};

// Asks the tab's store worker to rebuild its position index (with the move
// statistics summary when `with_stats`) and shows the build at once. Nothing
// while a build runs: one at a time per database.
void start_index_build(DatabaseTab& tab, bool with_stats);

class DatabaseManager {
 public:
  // An empty manager that saves nothing (the application's state before
  // start-up has read the configuration).
  DatabaseManager() = default;
  DatabaseManager(DatabaseManager&&) noexcept = default;
  DatabaseManager& operator=(DatabaseManager&&) noexcept = default;
  DatabaseManager(const DatabaseManager&) = delete;  // owns the workers and the open thread's channel
  DatabaseManager& operator=(const DatabaseManager&) = delete;

  // ---- configuration, opening and closing ----

  // Reads the configured databases. A missing, unreadable or invalid file
  // gives an empty list; nothing is printed and the file is left as it is.
  static DatabaseManager load_config(ManagerOptions options);
  // Queues every configured database for the open thread, in order
  // (start-up only), and returns at once: each appears as a tab, with its
  // designation and search flag, in the frame its open is taken in. A folder
  // that is gone or does not open is reported on the diagnostics stream and
  // dropped from the configuration. The first tab to open is selected when
  // nothing is. Until then the entries still opening stay in the
  // configuration, whatever is saved meanwhile and if the program ends first.
  void open_configured();
  // Writes the configuration (the open tabs' entries, then those of the
  // configured databases still opening) to its file; failures are ignored
  // and leave the previous file.
  void save_config() const;
  // The configuration as save_config writes it.
  std::vector<settings::DatabaseEntry> configuration() const;

  // The user opens or creates a database folder. Refused with "Maximum of 10
  // databases reached" when ten are open, queued or opening; an open folder
  // (compared by same_database_path) is selected; a folder already waiting
  // is not queued twice; otherwise the folder waits for the open thread,
  // which takes one folder at a time, first come first served. With
  // `designation_if_free` the new database takes that designation when, as
  // it opens, no open database holds it (GeneralGames otherwise).
  [[nodiscard]] std::expected<void, std::string> open_or_create(
      const std::filesystem::path& path, std::optional<DatabaseDesignation> designation_if_free = std::nullopt);
  // True while a folder is being opened or waits for it.
  bool open_pending() const { return open_in_flight_.has_value() || !open_queue_.empty(); }

  // Turns an opened store into a tab with a new id, starts its worker, asks
  // for an index build when the store holds games and its index is Missing,
  // Stale or Corrupted. A folder the user chose (no `configured` entry) gets
  // the GeneralGames designation, is searched, is selected and is added to
  // the configuration; a configured database keeps its entry's designation
  // and search flag and its place in the configuration, and is selected
  // only when nothing is. A chosen folder opened with `designation_if_free`
  // takes that designation when no open database holds it.
  void finish_open(const std::filesystem::path& path, database::ScalableDatabase store,
                   std::optional<settings::DatabaseEntry> configured = std::nullopt,
                   std::optional<DatabaseDesignation> designation_if_free = std::nullopt);

  // Closes tab `index`: the tab, its clipboard items and its entry go at
  // once. The worker finishes the command it runs (and those queued) and the
  // replies still on their way are taken in, so a save confirmed at the last
  // moment is still reported as saved; what then remains unanswered is
  // reported as "Database is no longer open.". A worker busy with long work
  // (an import, download, export or index build) is never waited for on the
  // calling thread: the work is cancelled and a thread of its own waits for
  // the worker, whose last replies a later poll takes in; the folder can be
  // opened again once it has ended. The selection moves to the tab before
  // when the selected tab closed.
  void close_database(std::size_t index);
  // The program's end: every worker is told at once to cancel what it runs
  // and to finish (begin_shutdown), then all are waited for (the manager's
  // end joins them); the workers end side by side, not one after another.
  void begin_shutdown();

  // Gives tab `index` a designation; the previous holder of Openings or
  // Puzzle becomes GeneralGames. Saves the configuration.
  void set_designation(std::size_t index, DatabaseDesignation designation);
  // Includes tab `index` in the automatic position search or not. Saves the
  // configuration.
  void set_search_enabled(std::size_t index, bool enabled);

  // Asks the selected database to stop its import, download, export or
  // index build.
  void cancel_operation();

  // Fills the summary window for tab `index` from its summary file.
  void open_summary(std::size_t index);

  // ---- identity ----

  // The tab of an open database, or none once it has closed.
  std::optional<std::size_t> tab_index(OpenDatabaseId id) const;
  DatabaseTab* find_tab(OpenDatabaseId id);
  const DatabaseTab* find_tab(OpenDatabaseId id) const;
  // The id of tab `index`, or none for an index past the tabs.
  std::optional<OpenDatabaseId> id_at(std::size_t index) const;
  // The selected tab, when there is one.
  DatabaseTab* selected_tab();
  // The first database designated `designation`, when one is.
  std::optional<std::size_t> designated_tab(DatabaseDesignation designation) const;

  // ---- per frame ----

  // The frame's intake, in this order: the open thread's reply (and the next
  // queued folder), each tab's new store-worker events (replies nobody waits
  // for any more are dropped first), the state of the automatic position
  // search, position results of the databases not on screen, the automatic
  // position search for `position_hash` (the board's, none when no position
  // is to be searched), and the reload of the repertoire lines.
  void poll_events(std::optional<std::uint64_t> position_hash);
  // How one event of tab `index` changes the tab and the manager (the step
  // poll_events runs for each event it receives).
  void apply_worker_event(std::size_t index, database::WorkerEvent event);
  // True while the window should draw again at once: an automatic search is
  // outstanding, a database imports, downloads, builds its index or exports, or the
  // selected tab holds replies not yet taken.
  bool needs_frame_now() const;
  // While the automatic search waits for the board to settle: the time left
  // (zero once it is due at the next poll).
  std::optional<std::chrono::nanoseconds> debounce_remaining() const;
  // The status line the manager has for the user since it was last taken
  // (the latest text wins).
  std::optional<StatusLine> take_status_line();

  // The next request id; every request that expects a matching reply takes
  // one, so ids are unique across all databases for the program's run.
  std::uint64_t take_request_id() { return next_request_id++; }
  // A search or game load for a caller outside the manager: `command`
  // carries `id` (from take_request_id) as its query or request id, and its
  // reply stays in the tab's queue until take_kept_reply hands it over,
  // instead of being dropped as unclaimed. False when the database has
  // closed (nothing is sent).
  [[nodiscard]] bool send_kept(OpenDatabaseId database, std::uint64_t id, database::WorkerCommand command);
  // The reply to a send_kept request once it has arrived, taken once (the
  // request is then forgotten). A SearchResult is matched by its query id,
  // a GameLoaded by its request id.
  std::optional<database::WorkerEvent> take_kept_reply(const PendingReply& request);
  // Stops keeping the reply to `request` (the caller lost interest).
  void forget_kept_reply(const PendingReply& request);

  // ---- game operations ----

  // Saves the board game as a new game of the selected database. Errors
  // before sending: "No database open. Open or create a database first."
  // When the store confirms: "Game saved to database." and
  // board_game_saved; a failure: "Save failed: ..." (status line and tab).
  [[nodiscard]] std::expected<void, std::string> save_game(const game::GameRecord& record);
  // Saves a record (the record's id as the row's id) into tab `index`;
  // returns the milliseconds since 1970 (0 before 1970) at sending. Error:
  // "Database index {} is out of bounds.". A failure of the store is shown
  // in the status line.
  [[nodiscard]] std::expected<std::uint64_t, std::string> save_game_at(std::size_t index,
                                                                       const game::GameRecord& record);
  // The same for a database held across frames ("Database is no longer
  // open." once it has closed).
  [[nodiscard]] std::expected<std::uint64_t, std::string> save_game_at(OpenDatabaseId database,
                                                                       const game::GameRecord& record);
  // Saves the board game into `database` for a sender that waits for the
  // store's answer itself (the move list's save row): as save_game when
  // `copy` is false ("Game saved to database.", board_game_saved), as a copy
  // otherwise ("Game copy saved to database."). Gives the request id whose
  // answer take_board_reply hands back.
  [[nodiscard]] std::expected<std::uint64_t, std::string> send_board_save(OpenDatabaseId database,
                                                                         const game::GameRecord& record, bool copy);
  // The store's answer to a write of the board game (send_board_save,
  // update_game, split_game_at_marker) by the request id it was sent with,
  // taken once: the stored game's id (0 for a split), or the failure text.
  // A database that closes before it answers answers "Database is no longer
  // open.". Answers nobody takes are forgotten after a few newer ones.
  std::optional<std::expected<std::uint64_t, std::string>> take_board_reply(std::uint64_t request_id);
  // The request id the next request takes (a write's id before it is sent).
  std::uint64_t peek_request_id() const { return next_request_id; }
  // Saves a record into `database` as save_game_at does, and keeps the
  // store's answer for the caller (a run that counts what was stored): gives
  // the request id whose answer take_record_reply hands back. A database that
  // closes before it answers answers "Database is no longer open.".
  [[nodiscard]] std::expected<std::uint64_t, std::string> send_record(OpenDatabaseId database,
                                                                      const game::GameRecord& record);
  // The answer to send_record's request once it has arrived, taken once: the
  // stored game's id, or the failure text ("Save failed: ...").
  std::optional<std::expected<std::uint64_t, std::string>> take_record_reply(std::uint64_t request_id);
  // Replaces stored game `stored_id` of tab `index` by `row` (the board's
  // game). Error: "Database index {} is out of bounds (have {} databases).".
  // When the store confirms: "Game saved to database." and upserted_game_id;
  // a failure: "Update failed: ...".
  [[nodiscard]] std::expected<void, std::string> update_game(std::size_t index, std::uint64_t stored_id,
                                                             const database::GameRow& row);
  // The same for the database the board game came from.
  [[nodiscard]] std::expected<void, std::string> update_game(OpenDatabaseId database, std::uint64_t stored_id,
                                                             const database::GameRow& row);
  // Adds a copy of `row` (as a new game) to tab `target`. An index past the
  // tabs sets the selected tab's status "Failed to save copy: target database
  // index {} is invalid.". When the store confirms: "Game copy saved to
  // database."; a failure: "Save failed: ...".
  void save_copy_to(const database::GameRow& row, std::size_t target);
  // The same for a target chosen in an earlier frame (the copy chooser).
  void save_copy_to(const database::GameRow& row, OpenDatabaseId target);
  // Splits stored game `row` of tab `index` before ply `marker_ply`: both
  // parts are added as new games, and only when both are confirmed is the
  // original deleted; a failed step takes back what was done, so the
  // database holds either the original or both parts. Errors before
  // sending: "Database index {} is out of bounds (have {} databases).",
  // "Split failed: <validation text>".
  [[nodiscard]] std::expected<void, std::string> split_game_at_marker(std::size_t index, const database::GameRow& row,
                                                                      std::uint32_t marker_ply);
  // Adds a repertoire line to the Openings database. Names that are empty
  // stay absent, longer ones keep 200 characters.
  [[nodiscard]] std::expected<void, std::string> add_opening_line(const std::vector<std::string>& moves,
                                                                  game::LineSide side,
                                                                  const std::optional<std::string>& opening,
                                                                  const std::optional<std::string>& variation,
                                                                  const std::optional<std::string>& sub_variation);
  // The same, keeping the store's answer for the caller (a run that counts
  // the lines stored): gives the request id whose answer take_record_reply
  // hands back.
  [[nodiscard]] std::expected<std::uint64_t, std::string> send_opening_line(
      const std::vector<std::string>& moves, game::LineSide side, const std::optional<std::string>& opening,
      const std::optional<std::string>& variation, const std::optional<std::string>& sub_variation);
  // Deletes a repertoire line of the Openings database.
  [[nodiscard]] std::expected<void, std::string> delete_opening_line(std::uint64_t game_id);
  // Asks the Openings database for its lines (at most 10000); without one,
  // empties the cache.
  void request_opening_lines();
  // The variation and sub-variation of the cached line that shares the most
  // leading moves with `moves` (ties: the larger game id); none when no line
  // shares its first move.
  std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> lookup_opening_name(
      const std::vector<std::string>& moves) const;

  // One-file and multi-file PGN imports and a Chess.com download into the
  // selected database (nothing without one).
  void import_pgn(const std::filesystem::path& path);
  void import_files(const std::optional<std::vector<std::filesystem::path>>& paths);
  void start_chesscom_download(const std::string& user, std::optional<database::YearMonth> start,
                               std::optional<database::YearMonth> end);

  // Asks tab `index` for stored game `game_id` for the board; the reply is
  // taken by take_loaded_game. A later request replaces it.
  void request_game_load(std::size_t index, std::uint64_t game_id);
  // The game of the pending load once it has arrived. A load that found no
  // game or failed ends with a status line; a load from a database that has
  // closed ends with "Database is no longer open.".
  std::optional<LoadedGame> take_loaded_game();

  // Carries out the row action the selected browser asked for and resets it.
  void apply_browser_action();

  // ---- clipboard and paste ----

  void copy_selection(std::size_t index, const std::set<std::uint64_t>& selection);
  void cut_selection(std::size_t index, const std::set<std::uint64_t>& selection);
  // Starts pasting the clipboard into tab `target` (nothing when the
  // clipboard is empty or a paste runs).
  void begin_paste(std::size_t target);
  // Advances the paste by what the frame brought; a finished paste reports
  // in the status line (and a failure in the target's status) and ends.
  void poll_paste();

  // ---- deletion of selected games ----

  // The (database, game id) pairs of a browser selection and the names of
  // their databases, stored for the confirmation; forgets an earlier job.
  void prepare_delete(std::size_t index, const std::set<std::uint64_t>& selection);
  // Sends one DeleteGame per prepared game still in an open database. The
  // job counts the replies; once all are in, `message` and the status line
  // say how many were deleted and how many failed.
  void confirm_delete();

  // ---- state read and written by the panels and the application ----

  std::vector<DatabaseTab> tabs;
  std::vector<settings::DatabaseEntry> entries;  // entry i describes tab i
  std::optional<std::size_t> selected;
  std::uint64_t next_request_id = 1;

  // Automatic position search.
  std::optional<std::uint64_t> pending_position;
  std::optional<ManagerClock::time_point> debounce_started;
  bool auto_search_outstanding = false;
  std::optional<std::uint64_t> last_searched_position;

  std::optional<PendingReply> pending_game_load;
  std::optional<PendingReply> pending_repertoire_query;
  std::vector<CachedRepertoireLine> repertoire_lines;
  bool repertoire_lines_dirty = false;
  // Raised by one whenever repertoire_lines changes, so that copies of the
  // lines kept elsewhere know when to follow.
  std::uint64_t repertoire_generation = 0;
  // A line was added or deleted after the reload in flight was asked for:
  // its answer may lack that change, so the lines stay marked for reloading.
  bool repertoire_changed_during_reload = false;

  // The board game's update was stored under a new id (taken by the
  // application, which relinks the board game when it is still that game).
  std::optional<UpsertedGame> upserted_game_id;
  // The board game's save was confirmed: it is now this stored game.
  std::optional<StoredGameRef> board_game_saved;

  // Requests of the tab menu, taken by the application.
  std::optional<OpenDatabaseId> pgn_export_tab;
  std::optional<OpenDatabaseId> package_export_tab;
  // The "Save Copy to Database" target picker.
  SaveCopyPicker save_copy_picker;

  bool summary_open = false;
  std::string summary_title;
  SummaryContent summary_content;

  // The widths of the browsers' result-table columns: every new tab's
  // browser starts from them, the drawn browser writes back the widths the
  // user drags, and the application reads them from column_widths.json at
  // start and writes them there at exit.
  settings::ColumnWidthState column_widths;

  GameClipboard clipboard;
  std::optional<PasteJob> paste_job;
  DeleteJob delete_job;

  AfterImportAction import_after_action = AfterImportAction::DoNothing;

  // The Chess.com import dialog. Its fields keep their values between
  // openings; only chesscom_error is cleared when it closes.
  bool chesscom_dialog_open = false;
  std::string chesscom_user;
  std::string chesscom_start_year;
  std::optional<std::uint8_t> chesscom_start_month;  // 1..12
  std::string chesscom_end_year;
  std::optional<std::uint8_t> chesscom_end_month;
  std::optional<std::string> chesscom_error;

 private:
  // A reply the manager waits for on the user's behalf, by request id.
  struct AwaitedReply {
    enum class Kind : std::uint8_t {
      BoardSave, BoardUpdate, CopySave, RecordSave, KeptRecordSave, SplitPart, SplitOriginal, SplitUndo,
    };
    OpenDatabaseId database;
    Kind kind = Kind::BoardSave;
    std::uint64_t detail = 0;  // BoardUpdate: the replaced id; Split*: the split's number
  };
  // One split in progress: both parts are added before the original goes.
  struct SplitJob {
    OpenDatabaseId database;
    std::uint64_t original_id = 0;
    int parts_answered = 0;
    std::vector<std::uint64_t> added_ids;  // parts the store confirmed
    std::optional<std::string> failure;    // the first failure
    std::uint64_t reply_id = 0;            // the first part's request id: the split's answer is kept under it
  };
  // Why the open thread has no store: the folder is gone (only a configured
  // database is opened without being created), or the store's text.
  struct OpenFailure {
    bool folder_missing = false;
    std::string text;
  };
  using OpenResult = std::expected<database::ScalableDatabase, OpenFailure>;
  // A folder waiting for the open thread or being opened by it; a configured
  // database carries its entry.
  struct OpenRequest {
    std::filesystem::path path;
    std::optional<settings::DatabaseEntry> configured;
    std::optional<DatabaseDesignation> designation_if_free;
  };
  struct OpenInFlight {
    // Declared first, so it is joined last: the reply channel is gone by
    // then, and a thread that finishes after the manager wakes nobody. The
    // manager's end waits for the one open in flight, so no store is left
    // half opened in a folder when the program ends.
    std::jthread thread;
    OpenRequest request;
    util::Receiver<OpenResult> reply;
  };

  std::ostream& diagnostics() const;
  ManagerClock::time_point now() const { return options_.now ? options_.now() : ManagerClock::now(); }
  void report(std::string text, bool is_error);
  OpenDatabaseId new_database_id() { return OpenDatabaseId{next_database_id_++}; }

  // Opening (database_manager.cpp).
  void spawn_open_thread(OpenRequest request);
  void poll_open_reply();
  void start_next_queued_open();
  // Whether `path` is open, waiting for the open thread or being opened.
  bool open_or_opening(const std::filesystem::path& path) const;
  void report_open_failure(const OpenRequest& request, const std::string& text);
  // The tab of an opened store (the store then belongs to its new worker);
  // null when the worker cannot start.
  DatabaseTab* add_tab(const std::filesystem::path& path, database::ScalableDatabase store,
                       DatabaseDesignation designation, bool search_enabled);

  // Events (manager_events.cpp).
  bool waits_for(const DatabaseTab& tab, const database::WorkerEvent& event) const;
  void drop_unclaimed_events(DatabaseTab& tab);
  void handle_index_progress(DatabaseTab& tab, const database::IndexBuildProgress& progress);
  void handle_index_rebuilt(DatabaseTab& tab, const database::WorkerEvent::IndexRebuilt& rebuilt);
  void handle_import_files_complete(DatabaseTab& tab, const database::WorkerEvent::ImportFilesComplete& complete);
  // Keeps a finished import's report on its tab and shows its line.
  void show_import_report(DatabaseTab& tab, ImportReport import);
  void handle_worker_stopped(DatabaseTab& tab, const std::string& reason);
  void run_position_search(std::optional<std::uint64_t> position_hash);
  void reload_repertoire_lines();
  std::expected<std::uint64_t, std::string> queue_opening_line(const std::vector<std::string>& moves,
                                                               game::LineSide side,
                                                               const std::optional<std::string>& opening,
                                                               const std::optional<std::string>& variation,
                                                               const std::optional<std::string>& sub_variation,
                                                               bool keep_answer);
  // The Openings database's lines changed: the cached lines are read again.
  void mark_repertoire_changed();
  // A game of `tab` was deleted or replaced.
  void on_game_changed(DatabaseTab& tab);

  // Replies awaited for the user (game_operations.cpp).
  void await_reply(std::uint64_t request_id, OpenDatabaseId database, AwaitedReply::Kind kind,
                   std::uint64_t detail = 0);
  void on_game_added(DatabaseTab& tab, const database::WorkerEvent::GameAdded& added);
  void on_game_deleted(DatabaseTab& tab, const database::WorkerEvent::GameDeleted& deleted);
  void on_game_upserted(DatabaseTab& tab, const database::WorkerEvent::GameUpserted& upserted);
  void on_split_part(std::uint64_t split, std::expected<std::uint64_t, std::string> part);
  // The awaited reply `request_id` of `database`, taken out of the waiting list.
  std::optional<AwaitedReply> take_awaited(std::uint64_t request_id, OpenDatabaseId database);
  void forget_awaited(OpenDatabaseId database, const std::string& reason);
  void send_add(DatabaseTab& tab, database::GameRow row, std::uint64_t request_id);

  // Clipboard and paste (game_clipboard.cpp).
  void set_clipboard(std::size_t index, const std::set<std::uint64_t>& selection, ClipboardMode mode);
  void take_paste_fetches();
  void start_paste_adds();
  void finish_paste();
  void fail_paste(std::string text);
  bool paste_counts_add(const database::WorkerEvent::GameAdded& added);
  bool paste_counts_delete(const database::WorkerEvent::GameDeleted& deleted);
  void paste_database_lost(OpenDatabaseId database, const std::string& reason);
  bool delete_job_counts(DatabaseTab& tab, const database::WorkerEvent::GameDeleted& deleted);
  void finish_delete_job();

  // A closed database whose worker is still finishing: the tab (without its
  // worker) for the replies still to come, and the thread that waits for the
  // worker. The thread is declared last so it is joined first.
  struct ClosingTab {
    DatabaseTab tab;
    util::Receiver<std::vector<database::WorkerEvent>> left;
    std::jthread thread;
  };
  // Takes in the replies of closed databases whose workers have ended.
  void poll_closing();

  ManagerOptions options_;
  std::vector<std::unique_ptr<ClosingTab>> closing_;
  std::optional<OpenInFlight> open_in_flight_;
  std::deque<OpenRequest> open_queue_;
  std::uint64_t next_database_id_ = 1;
  std::map<std::uint64_t, AwaitedReply> awaited_;
  std::map<std::uint64_t, SplitJob> splits_;
  std::uint64_t next_split_ = 1;
  std::optional<StatusLine> status_line_;
  // Answers to writes of the board game, by request id, until taken.
  std::map<std::uint64_t, std::expected<std::uint64_t, std::string>> board_replies_;
  void keep_board_reply(std::uint64_t request_id, std::expected<std::uint64_t, std::string> answer);
  // Answers to send_record, kept until the caller takes them.
  std::map<std::uint64_t, std::expected<std::uint64_t, std::string>> record_replies_;
  // Requests of send_kept whose replies are kept for their sender.
  std::vector<PendingReply> kept_requests_;
};

}  // namespace morvex::app
