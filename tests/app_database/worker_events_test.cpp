// What each store-worker event does to its tab and to the manager.

#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using database::StoreError;

// Feeds worker events straight into the manager with apply_worker_event and checks what each
// leaves on the one open tab, in the manager's status line and in the log. An event is either
// applied to the tab at once or put in the tab's pending_events, where replies wait for whoever
// asked for them. Frames then drop the queued replies without a waiter and notice a worker that
// has ended. The table tests share one tab between their cases, so reset_tab must run before each
// event, or a value left by the case before could pass for the result.
class WorkerEventsTest : public ManagerTest {
 protected:
  // The name matters: the stopped-worker test expects it as the prefix of its status line. All
  // events below are applied to index 0, the tab opened here.
  void SetUp() override { open("events"); }
  // Looked up on each call, so no reference is held between steps; at() throws if the tab is
  // missing.
  DatabaseTab& tab() { return manager_.tabs.at(0); }
  // A tab as a fresh open leaves it, with a page on screen and an import
  // that has just started.
  void reset_tab() {
    DatabaseTab& t = tab();
    // Starts as true so that a check for false proves that the event ended the import.
    t.importing = true;
    t.import_progress.reset();
    t.status_message.reset();
    t.games_added = 0;
    t.pending_events.clear();
    // The three steps of the checklist: the first runs from the current test time, the other two
    // are pending.
    t.load_steps = LoadSteps{LoadStepState::running(clock_), LoadStepState{}, LoadStepState{}};
    t.import_report.reset();
    // An empty page, but a present one. Events that change the stored games must drop it, and a
    // failed one must leave it, so the optional has to hold a value first.
    t.browser.page = database::SearchPage{};
    t.export_running = false;
    t.export_progress.reset();
    t.export_message.reset();
    // On at the start, so that a monthly event can be seen to leave it on and the final event to
    // turn it off.
    t.chesscom_running = true;
    t.chesscom_progress.reset();
    t.chesscom_outcome.reset();
    // Neither Ready nor Missing, so the success and cancelled cases both show a change; the
    // failure case expects Stale.
    t.index_status = database::IndexStatus::Stale;
    t.index_build_state.reset();
    // An arbitrary position that counts as already searched. The end of an index build must clear
    // it, which only shows if something was set.
    manager_.last_searched_position = 99;
    (void)manager_.take_status_line();
  }
};

// A row of the table is one event with the check of its effects. To cover another event, add a
// row; the order of the rows does not matter.
TEST_F(WorkerEventsTest, EachEventAndWhatItLeaves) {
  const StoreError refused = StoreError::validation("white", "must not be empty");
  pgn::ImportProgress progress;
  progress.games_imported = 1500;
  database::ImportFilesProgress files_progress;
  files_progress.current_file = "b.pgn";
  files_progress.file_index = 1;
  Ev::ChessComComplete month;
  month.games_imported = 12;
  Ev::ChessComFailed download_end;
  download_end.outcome = database::ChessComOutcome::partial();
  database::ImportSummary stored_games;
  stored_games.games_imported = 3;
  StoreError stopped_part_way = StoreError::io("Input/output error");
  // An import can fail after part of its games were stored, and the error carries that count. A
  // count above zero changes three things: the message gets a second clause, the checklist stays
  // for the indexing, and a report is made.
  stopped_part_way.games_written = 1'200;

  struct Case {
    const char* name;
    Ev event;
    // Gets the tab after the event. Some checks capture by reference, as they compare with the
    // locals above or read manager_, so they must not outlive this test.
    std::function<void(const DatabaseTab&)> check;
  };
  const std::vector<Case> cases = {
      {"ImportProgress", Ev::ImportProgress{progress},
       [&](const DatabaseTab& t) { EXPECT_EQ(t.import_progress, progress); }},
      {"ImportComplete success", Ev::ImportComplete{stored_games},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.importing);
         EXPECT_FALSE(t.status_message);
         EXPECT_TRUE(t.load_steps);  // the index build after the import goes on
       }},
      {"ImportComplete of games all stored before", Ev::ImportComplete{database::ImportSummary{}},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.importing);
         EXPECT_FALSE(t.status_message);
         EXPECT_FALSE(t.load_steps);  // nothing to index: the import is over
       }},
      {"ImportComplete failure", Ev::ImportComplete{std::unexpected(StoreError::io("disk full"))},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.importing);
         EXPECT_EQ(t.status_message, "Import error: I/O error: disk full");
         // A plain I/O error with no games written leaves nothing to index, so the checklist goes
         // away, unlike in the next case.
         EXPECT_FALSE(t.load_steps);
       }},
      {"ImportComplete failure after games were stored", Ev::ImportComplete{std::unexpected(stopped_part_way)},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.importing);
         EXPECT_EQ(t.status_message,
                   "Import error: I/O error: Input/output error; the 1,200 games read before it are stored");
         EXPECT_TRUE(t.load_steps);  // the stored games are indexed next
         ASSERT_TRUE(t.import_report);
         EXPECT_EQ(t.import_report->games_imported, 1'200u);
         // The run that broke off is listed in the report as well, with its own count of stored
         // games.
         ASSERT_EQ(t.import_report->stopped.size(), 1u);
         EXPECT_EQ(t.import_report->stopped[0].games_stored, 1'200u);
       }},
      {"GameAdded success", Ev::GameAdded{{}, 1, 7},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.games_added, 1u);
         EXPECT_FALSE(t.browser.page);  // the browser searches again
       }},
      {"GameAdded failure", Ev::GameAdded{std::unexpected(refused), 1, 0},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.games_added, 0u);
         EXPECT_EQ(t.status_message, "Save failed: Validation error: field 'white' - must not be empty");
         // Nothing was stored, so the page on screen is still right and stays.
         EXPECT_TRUE(t.browser.page);
       }},
      {"GameDeleted success", Ev::GameDeleted{{}, 1}, [](const DatabaseTab& t) { EXPECT_FALSE(t.browser.page); }},
      {"GameDeleted failure", Ev::GameDeleted{std::unexpected(StoreError::game_not_found(5)), 1},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.status_message, "Delete failed: " + StoreError::game_not_found(5).display());
       }},
      {"GameUpserted success", Ev::GameUpserted{9, {}, 1}, [](const DatabaseTab& t) { EXPECT_FALSE(t.browser.page); }},
      {"GameUpserted failure", Ev::GameUpserted{std::nullopt, std::unexpected(refused), 1},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.status_message, "Update failed: Validation error: field 'white' - must not be empty");
       }},
      {"ExportAllProgress", Ev::ExportAllProgress{3, 10},
       [](const DatabaseTab& t) {
         // reset_tab left this false: the progress event alone marks the export as running.
         EXPECT_TRUE(t.export_running);
         EXPECT_EQ(t.export_progress, (ExportProgress{3, 10}));
       }},
      {"ExportAllComplete", Ev::ExportAllComplete{"/out/all games.pgn", 123456},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.export_running);
         EXPECT_FALSE(t.export_progress);
         // The count has no thousands separators here, while the import error above writes 1,200.
         EXPECT_EQ(t.export_message, "Export complete: 123456 games \xE2\x86\x92 /out/all games.pgn");
       }},
      {"ExportAllFailed", Ev::ExportAllFailed{"Failed to create output file: Permission denied"},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.export_running);
         EXPECT_EQ(t.export_message, "Export failed: Failed to create output file: Permission denied");
       }},
      {"ImportFilesProgress", Ev::ImportFilesProgress{files_progress},
       [&](const DatabaseTab& t) {
         EXPECT_TRUE(t.importing);
         EXPECT_EQ(t.import_files_progress, files_progress);
       }},
      {"Chess.com month", Ev::ChessComComplete{month},
       [](const DatabaseTab& t) {
         // One month is only a step of the download, so it goes on; its counts become the progress
         // shown.
         EXPECT_TRUE(t.chesscom_running);
         ASSERT_TRUE(t.chesscom_progress);
         EXPECT_EQ(t.chesscom_progress->games_imported, 12u);
       }},
      {"Chess.com end", Ev::ChessComFailed{download_end},
       [](const DatabaseTab& t) {
         EXPECT_FALSE(t.chesscom_running);
         EXPECT_FALSE(t.chesscom_progress);
         ASSERT_TRUE(t.chesscom_outcome);
         // ChessComFailed also brings the end of a download that got part of its games; the
         // outcome inside tells how it ended.
         EXPECT_EQ(t.chesscom_outcome->outcome, database::ChessComOutcome::partial());
       }},
      {"WorkerPanic", Ev::WorkerPanic{"Background worker panic: bad state"},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.status_message, "Background worker panic: bad state");
         EXPECT_TRUE(t.pending_events.empty()) << "shown, not queued";
       }},
      {"SearchResult is queued", Ev::SearchResult{database::SearchPage{}, 4},
       [](const DatabaseTab& t) {
         // A search reply is not applied here. It waits in the queue until a frame hands it on or
         // drops it.
         ASSERT_EQ(t.pending_events.size(), 1u);
         EXPECT_TRUE(t.pending_events[0].is<Ev::SearchResult>());
       }},
      {"GameLoaded is queued", Ev::GameLoaded{std::optional<database::GameRow>{}, 4},
       [](const DatabaseTab& t) { EXPECT_EQ(t.pending_events.size(), 1u); }},
      {"IndexRebuilt success", Ev::IndexRebuilt{database::IndexRebuildResult{100, false}},
       [&](const DatabaseTab& t) {
         EXPECT_EQ(t.index_status, database::IndexStatus::Ready);
         EXPECT_FALSE(t.summary_stats_available);
         EXPECT_FALSE(t.index_build_state);
         EXPECT_FALSE(t.load_steps);
         // The 99 set by reset_tab must be gone, here and after a cancelled build.
         EXPECT_FALSE(manager_.last_searched_position);
       }},
      {"IndexRebuilt cancelled", Ev::IndexRebuilt{std::unexpected(StoreError::cancelled())},
       [&](const DatabaseTab& t) {
         // A cancelled build leaves no index to use, so the status moves from Stale to Missing.
         EXPECT_EQ(t.index_status, database::IndexStatus::Missing);
         ASSERT_TRUE(t.index_build_state);
         EXPECT_EQ(t.index_build_state->message, "Build cancelled");
         // No progress event came before this one, so there is no known phase and Counting stands
         // in. The checklist test below covers an end in a later phase.
         EXPECT_EQ(t.index_build_state->phase, database::IndexBuildPhase::Counting);
         EXPECT_FALSE(t.load_steps);
         EXPECT_FALSE(manager_.last_searched_position);
       }},
      {"IndexRebuilt failure", Ev::IndexRebuilt{std::unexpected(StoreError::duckdb("out of memory"))},
       [](const DatabaseTab& t) {
         EXPECT_EQ(t.index_status, database::IndexStatus::Stale);
         ASSERT_TRUE(t.index_build_state);
         // A failure shows the error's own text with no prefix; only a cancelled build has a fixed
         // message.
         EXPECT_EQ(t.index_build_state->message, StoreError::duckdb("out of memory").display());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tab();
    manager_.apply_worker_event(0, c.event);
    c.check(tab());
  }

  // The table checks look at the tab only, so the panic is applied once more for the status line.
  // The reset first takes any line the last case left, and the true marks the line as an error.
  reset_tab();
  manager_.apply_worker_event(0, Ev::WorkerPanic{"Background worker panic: bad state"});
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Background worker panic: bad state", true}));
}

TEST_F(WorkerEventsTest, TheChecklistFollowsTheIndexBuild) {
  using Kind = LoadStepState::Kind;
  using Phase = database::IndexBuildPhase;
  // Reads through load_steps without a check, so call it only while the checklist exists, that is,
  // before the final event.
  auto kinds = [&] {
    std::vector<Kind> out;
    for (const LoadStepState& step : *tab().load_steps) out.push_back(step.kind);
    return out;
  };
  // Every report has a total of 100 rows; only the phase and the rows done differ.
  auto progress = [](Phase phase, std::uint64_t done) { return Ev::IndexProgress{{done, 100, phase}}; };

  struct Case {
    const char* name;
    // The event that ends the build. It is dereferenced below without a check, so each case must
    // give one.
    std::optional<Ev::IndexRebuilt> end;
    // No message means that the build state itself must be gone, not that its text is empty.
    std::optional<std::string> message;
    database::IndexStatus status;
  };
  const std::vector<Case> cases = {
      {"success", Ev::IndexRebuilt{database::IndexRebuildResult{10, true}}, std::nullopt,
       database::IndexStatus::Ready},
      {"cancelled", Ev::IndexRebuilt{std::unexpected(StoreError::cancelled())}, "Build cancelled",
       database::IndexStatus::Missing},
      {"failure", Ev::IndexRebuilt{std::unexpected(StoreError::io("gone"))}, "I/O error: gone",
       database::IndexStatus::Stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tab();
    const auto started = clock_;
    EXPECT_EQ(kinds(), (std::vector{Kind::Running, Kind::Pending, Kind::Pending}));

    // Time moves before the first report, so that a start time taken from the report differs from
    // the one reset_tab gave. With T as the start, counting begins at T+2 s.
    clock_ += std::chrono::seconds(2);
    manager_.apply_worker_event(0, progress(Phase::Counting, 0));
    EXPECT_TRUE(tab().index_building);
    // The first index report also closes the import step; no separate event is needed for that.
    EXPECT_EQ(kinds(), (std::vector{Kind::Done, Kind::Running, Kind::Pending}));
    EXPECT_EQ(tab().load_steps->at(1).started, clock_);
    EXPECT_EQ(tab().index_build_state->phase_started, clock_);

    // A phase starts at its first report; later reports keep that instant.
    const auto ingesting_started = clock_ + std::chrono::seconds(1);
    clock_ = ingesting_started;
    manager_.apply_worker_event(0, progress(Phase::Ingesting, 10));
    clock_ += std::chrono::seconds(1);
    manager_.apply_worker_event(0, progress(Phase::Ingesting, 50));
    EXPECT_EQ(tab().index_build_state->phase, Phase::Ingesting);
    // Ingesting is reported at T+3 s and again at T+4 s. The start stays at T+3 s, while the row
    // count below follows the newer report.
    EXPECT_EQ(tab().index_build_state->phase_started, ingesting_started);
    EXPECT_EQ(tab().index_progress->rows_done, 50u);
    // Counting and Ingesting belong to the same step, so a change between them does not move the
    // checklist on. Only BuildingStats starts the third step.
    EXPECT_EQ(kinds(), (std::vector{Kind::Done, Kind::Running, Kind::Pending}));

    manager_.apply_worker_event(0, progress(Phase::BuildingStats, 90));
    EXPECT_EQ(kinds(), (std::vector{Kind::Done, Kind::Done, Kind::Running}));
    EXPECT_EQ(tab().load_steps->at(2).started, clock_);

    manager_.apply_worker_event(0, *c.end);
    EXPECT_FALSE(tab().load_steps);
    EXPECT_FALSE(tab().index_building);
    EXPECT_FALSE(tab().index_progress);
    EXPECT_EQ(tab().index_status, c.status);
    if (c.message) {
      ASSERT_TRUE(tab().index_build_state);
      EXPECT_EQ(tab().index_build_state->message, c.message);
      EXPECT_EQ(tab().index_build_state->phase, Phase::BuildingStats);  // the phase it ended in
    } else {
      EXPECT_FALSE(tab().index_build_state);
    }
    EXPECT_NE(started, clock_);
  }
}

TEST_F(WorkerEventsTest, AFinishedImportReportsItsCountsAndEveryRefusedGame) {
  reset_tab();
  database::ImportSummary summary;
  summary.games_imported = 5;
  summary.duplicates_skipped = 1;
  // The number in each error is the game's index in the file, counted from 0. The report counts
  // from 1, so 2 becomes game 3 and 6 becomes game 7.
  summary.errors = {{"Unterminated comment starting at line 12", 2}, {"Invalid FEN: fullmove number must be >= 1", 6}};
  manager_.apply_worker_event(0, Ev::ImportComplete{summary});
  ASSERT_TRUE(tab().import_report);
  EXPECT_EQ(tab().import_report->refused,
            (std::vector<RefusedGame>{{"", 3, "Unterminated comment starting at line 12"},
                                      {"", 7, "Invalid FEN: fullmove number must be >= 1"}}));
  // The line gives all counts but only the first refused game, and uses singular or plural by
  // count. With a single file the file name is empty and left out. The false marks it as no error,
  // and the tab id ties the line to its database.
  EXPECT_EQ(manager_.take_status_line(),
            (StatusLine{tab().name + ": Import complete: 5 games imported, 1 duplicate skipped, 2 games refused "
                                     "(first: game 3: Unterminated comment starting at line 12)",
                        false, tab().id}));
  EXPECT_FALSE(tab().status_message) << "refused games are no failure of the import";

  // Several files: each refused game names its file; files not read are listed.
  reset_tab();
  Ev::ImportFilesComplete complete;
  complete.games_imported = 1;
  complete.error_count = 1;
  complete.files_imported = 2;
  complete.failed_files = {"gone.pgn"};
  // Errors and warnings count differently: the error's index 0 becomes game 1 in the report, while
  // the warning's game 1 is taken over as it is.
  complete.imported_files = {
      {"a.pgn", 1, 0, 0, {}, {{1, pgn::ImportWarningKind::StrayVariationEnd, "')' without an open '(' dropped"}}},
      {"b.pgn", 0, 0, 1, {{"Unterminated tag value at line 1", 0}}, {}}};
  manager_.apply_worker_event(0, complete);
  ASSERT_TRUE(tab().import_report);
  EXPECT_EQ(tab().import_report->refused, (std::vector<RefusedGame>{{"b.pgn", 1, "Unterminated tag value at line 1"}}));
  EXPECT_EQ(tab().import_report->warnings,
            (std::vector<GameWarning>{
                {"a.pgn", 1, pgn::ImportWarningKind::StrayVariationEnd, "')' without an open '(' dropped"}}));
  // The file name now stands before the game number. Warnings and unread files are added only when
  // there are some: the line for the single file above has neither part.
  EXPECT_EQ(manager_.take_status_line(),
            (StatusLine{tab().name + ": Import complete: 1 game imported, 0 duplicates skipped, 1 game refused "
                                     "(first: b.pgn, game 1: Unterminated tag value at line 1), 1 warning; 1 file "
                                     "not read: gone.pgn",
                        false, tab().id}));
}

TEST_F(WorkerEventsTest, AfterAMultiFileImportTheFilesAreMovedOrCopiedUnlessCancelled) {
  struct Case {
    const char* name;
    AfterImportAction action;
    bool cancelled;
    std::uint64_t files_imported;
    bool source_kept;
    bool copy_made;
  };
  // Only cancelling holds the action back. The last case shows that a run which imported no file
  // still copies its sources.
  const std::vector<Case> cases = {
      {"copy", AfterImportAction::Copy, false, 1, true, true},
      {"move", AfterImportAction::Move, false, 1, false, true},
      {"nothing", AfterImportAction::DoNothing, false, 1, true, false},
      {"cancelled: nothing moves", AfterImportAction::Move, true, 1, true, false},
      {"no file imported", AfterImportAction::Copy, false, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tab();
    // The index of the case, from the distance of c to the start of the vector, gives each case
    // its own file name. A copy left in the database folder by an earlier case therefore cannot
    // satisfy a later check. This needs c to be a reference.
    const auto source = folder(std::string("import_") + std::to_string(&c - cases.data()) + ".pgn");
    write_file(source, "[White \"A\"]\n\n1. e4 *\n");
    // The second file is never written, so each case also runs over a source that is gone.
    tab().after_import_files = std::vector{source, folder("vanished.pgn")};
    tab().after_import_action = c.action;
    Ev::ImportFilesComplete complete;
    complete.cancelled = c.cancelled;
    complete.files_imported = c.files_imported;
    manager_.apply_worker_event(0, complete);
    EXPECT_FALSE(tab().importing);
    // The list is used up by the end of the run, even when it was cancelled and no file was
    // touched.
    EXPECT_FALSE(tab().after_import_files);
    EXPECT_EQ(std::filesystem::exists(source), c.source_kept);
    // The target is the database's own folder, under the same file name.
    EXPECT_EQ(std::filesystem::exists(tab().path / source.filename()), c.copy_made);
    // The worker indexed what the run stored before it ended the run.
    EXPECT_FALSE(tab().load_steps.has_value());
    EXPECT_FALSE(tab().file_operation_error) << "a vanished file is skipped without a word";
  }
}

TEST_F(WorkerEventsTest, RepliesNobodyWaitsForAreDroppedAfterOnePass) {
  reset_tab();
  tab().importing = false;
  tab().chesscom_running = false;  // a running download keeps the frames coming by itself
  tab().browser.pending_query_id = 11;
  // A load is matched by tab and by request number, so both must fit for the reply to be kept.
  manager_.pending_game_load = PendingReply{tab().id, 21};
  manager_.apply_worker_event(0, Ev::SearchResult{database::SearchPage{}, 10});  // replaced query
  manager_.apply_worker_event(0, Ev::SearchResult{database::SearchPage{}, 11});  // the browser's
  manager_.apply_worker_event(0, Ev::GameLoaded{std::optional<database::GameRow>{}, 20});  // an old load
  manager_.apply_worker_event(0, Ev::GameLoaded{std::optional<database::GameRow>{}, 21});  // the pending load
  manager_.apply_worker_event(0, Ev::MigrationResult{{}});
  manager_.apply_worker_event(0, Ev::PositionStatsResult{std::vector<database::MoveStat>{}, 30});
  // Applying the events sorts nothing out: all six wait, wanted or not, and a filled queue asks
  // for a frame.
  ASSERT_EQ(tab().pending_events.size(), 6u);
  EXPECT_TRUE(manager_.needs_frame_now());

  manager_.selected = 0;
  frame();
  // The frame drops query 10, load 20, the migration result and statistics 30. The two awaited
  // replies stay, in the order they came.
  ASSERT_EQ(tab().pending_events.size(), 2u);
  EXPECT_EQ(tab().pending_events[0].get_if<Ev::SearchResult>()->query_id, 11u);
  EXPECT_EQ(tab().pending_events[1].get_if<Ev::GameLoaded>()->request_id, 21u);

  // Once the waiters have their replies, the queue empties and the window
  // may rest.
  tab().browser.pending_query_id.reset();
  // Taking the load uses up reply 21 and its request, though it holds no game, and leaves the
  // error line checked next. Result 11 lost its waiter above, so the next frame can clear the
  // rest.
  EXPECT_FALSE(manager_.take_loaded_game());  // an empty load: no game
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game not found.", true}));
  frame();
  EXPECT_TRUE(tab().pending_events.empty());
  EXPECT_FALSE(manager_.needs_frame_now());
  // The spinner of a Chess.com download turns between its monthly events.
  tab().chesscom_running = true;
  EXPECT_TRUE(manager_.needs_frame_now());
}

// The worker compacts by itself at quiet moments: its outcome waits in no
// queue (it would keep the window drawing), and only a failure is logged.
TEST_F(WorkerEventsTest, ACompactionOutcomeIsTakenAtOnceAndOnlyAFailureLogged) {
  manager_.apply_worker_event(0, Ev::CompactionComplete{{}});
  EXPECT_TRUE(tab().pending_events.empty());
  // Must be checked before the failure is applied, since the log keeps growing through the test.
  EXPECT_EQ(diagnostics_.str().find("compaction"), std::string::npos);
  manager_.apply_worker_event(0, Ev::CompactionComplete{std::unexpected(database::StoreError::io("disk gone"))});
  EXPECT_TRUE(tab().pending_events.empty());
  EXPECT_NE(diagnostics_.str().find("compaction failed: "), std::string::npos) << diagnostics_.str();
  EXPECT_NE(diagnostics_.str().find("disk gone"), std::string::npos) << diagnostics_.str();
  // The failure goes to the log alone; the user sees no line for it.
  EXPECT_FALSE(manager_.take_status_line());
}

TEST_F(WorkerEventsTest, AStoppedWorkerIsReportedOnceAndEndsTheWaiting) {
  tab().importing = true;
  // No event announces the end of the worker. The next frame has to find out by itself.
  std::move(tab().worker).shutdown();  // as if the thread had ended by itself
  frame();
  EXPECT_TRUE(tab().worker_stopped);
  EXPECT_FALSE(tab().importing);
  // The tab's message goes without the database name; the status line puts it in front, as it is
  // not tied to a tab on screen.
  EXPECT_EQ(tab().status_message, "Database worker stopped");
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"events: Database worker stopped", true}));
  frame();
  // The second frame finds the worker still stopped but stays silent, because worker_stopped is
  // already set.
  EXPECT_FALSE(manager_.take_status_line());
  EXPECT_FALSE(manager_.needs_frame_now());
}

}  // namespace
}  // namespace morvex::app::testing
