// Copy, cut and paste of stored games between databases.

#include <gtest/gtest.h>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

class ClipboardTest : public ManagerTest {
 protected:
  // Frames until the paste has ended.
  void finish_paste() {
    pump_until([&] { return !manager_.paste_job; });
  }
};

TEST_F(ClipboardTest, CopyInOneDatabaseAndPasteIntoAnother) {
  open("a");
  open("b");
  save_games(0, {"One", "Two", "Three", "Four"});
  manager_.copy_selection(0, {1, 3, 4});
  EXPECT_EQ(manager_.clipboard.mode, ClipboardMode::Copy);
  log_->clear();
  manager_.begin_paste(1);
  ASSERT_TRUE(manager_.paste_job);
  EXPECT_EQ(manager_.paste_job->status, PasteStatus::Fetching);
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Pasted 3 games.", false}));
  EXPECT_TRUE(manager_.clipboard.empty());

  const auto fetches = log_->all<Cmd::GetGames>();
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].ids, (std::vector<std::uint64_t>{1, 3, 4}));
  const auto adds = log_->all<Cmd::AddGame>();
  ASSERT_EQ(adds.size(), 3u);
  for (const auto& add : adds) EXPECT_EQ(add.row.game_id, 0u);
  EXPECT_TRUE(log_->all<Cmd::DeleteGame>().empty());
  EXPECT_EQ(whites_of(1), (std::vector<std::string>{"One", "Three", "Four"})) << "in clipboard order";
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
}

TEST_F(ClipboardTest, CutRemovesTheOriginalsOnlyAfterEveryAddIsConfirmed) {
  open("a");
  open("b");
  save_games(0, {"One", "Two", "Three"});
  manager_.cut_selection(0, {1, 2});
  log_->clear();
  manager_.begin_paste(1);
  // Until the target confirmed both adds, no delete may leave.
  pump_until([&] { return manager_.paste_job && manager_.paste_job->status == PasteStatus::Adding; });
  EXPECT_TRUE(log_->all<Cmd::DeleteGame>().empty());
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Moved 2 games.", false}));
  settle();
  const auto adds = log_->all<Cmd::AddGame>();
  const auto deletes = log_->all<Cmd::DeleteGame>();
  ASSERT_EQ(adds.size(), 2u);
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_GT(deletes[0].request_id, adds[1].request_id);
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"Three"});
  EXPECT_EQ(whites_of(1), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(ClipboardTest, CutAndPasteIntoTheSameDatabase) {
  open("a");
  save_games(0, {"One", "Two"});
  manager_.cut_selection(0, {1, 2});
  manager_.begin_paste(0);
  finish_paste();
  settle();
  const auto games = games_of(0);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].game_id, 3u);
  EXPECT_EQ(games[1].game_id, 4u);
}

TEST_F(ClipboardTest, AFailedAddFailsThePasteAndACutDeletesNothing) {
  open("a");
  open("b");
  save_games(0, {"One", "Two"});
  manager_.cut_selection(0, {1, 2});
  log_->clear();
  manager_.begin_paste(1);
  pump_until([&] { return manager_.paste_job && manager_.paste_job->status == PasteStatus::Adding; });
  // The adds are on their way; their answers arrive as refusals (the
  // store's own answers come later and no longer count).
  const auto pending = manager_.paste_job->add_requests;
  for (const auto& [request_id, original] : pending) {
    manager_.apply_worker_event(
        1, Ev::GameAdded{std::unexpected(database::StoreError::io("disk full")), request_id, 0});
  }
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Paste failed: Save failed: I/O error: disk full", true}));
  EXPECT_EQ(manager_.tabs[1].status_message, "Paste failed: Save failed: I/O error: disk full");
  EXPECT_FALSE(manager_.clipboard.empty()) << "a failed paste keeps the clipboard";
  settle();
  EXPECT_TRUE(log_->all<Cmd::DeleteGame>().empty());
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(ClipboardTest, NeitherAShortReplyNorAnUnrelatedSaveConfusesThePaste) {
  open("a");
  open("b");
  save_games(0, {"One", "Two", "Three"});
  save_games(1, {"Existing"});
  // An earlier failure on the target is not this paste's failure.
  manager_.tabs[1].status_message = "Save failed: an earlier save";
  manager_.copy_selection(0, {1, 2, 3});
  // Game 2 is deleted before the paste: its source answers with two rows.
  manager_.tabs[0].worker.send(Cmd::DeleteGame{manager_.take_request_id(), 2});
  settle();
  manager_.begin_paste(1);
  // Someone else's save to the target while the paste runs.
  manager_.selected = 1;
  ASSERT_TRUE(manager_.save_game(board_record("Unrelated")));
  finish_paste();
  settle();
  // The save went out before the paste's adds, which wait for the fetch.
  EXPECT_EQ(whites_of(1), (std::vector<std::string>{"Existing", "Unrelated", "One", "Three"}));
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Pasted 2 games; 1 game no longer in the database.", false}));
}

TEST_F(ClipboardTest, PasteSourcesAndTargetsThatGoAway) {
  open("a");
  open("b");
  open("c");
  save_games(0, {"A1"});
  save_games(1, {"B1"});

  // Items from two sources: two fetches with different request ids.
  manager_.copy_selection(0, {1});
  manager_.clipboard.items.push_back(StoredGameRef{manager_.tabs[1].id, 1});
  log_->clear();
  manager_.begin_paste(2);
  finish_paste();
  const auto fetches = log_->all<Cmd::GetGames>();
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_NE(fetches[0].request_id, fetches[1].request_id);
  EXPECT_EQ(whites_of(2), (std::vector<std::string>{"A1", "B1"}));

  // A target that closes before its adds are confirmed fails the paste.
  manager_.copy_selection(0, {1});
  manager_.begin_paste(2);
  manager_.close_database(2);
  finish_paste();
  const auto status = manager_.take_status_line();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "Paste failed: Database is no longer open.");

  // A source that closed before the paste leaves nothing to fetch.
  manager_.copy_selection(1, {1});
  manager_.close_database(1);
  EXPECT_TRUE(manager_.clipboard.empty()) << "closing forgets the database's items";
  manager_.clipboard.items.push_back(StoredGameRef{OpenDatabaseId{999}, 1});
  manager_.begin_paste(0);
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Paste failed: Database is no longer open.", true}));
}

TEST_F(ClipboardTest, AFetchErrorFailsThePasteWithItsText) {
  open("a");
  open("b");
  save_games(0, {"One"});
  manager_.copy_selection(0, {1});
  manager_.begin_paste(1);
  const std::uint64_t fetch = manager_.paste_job->fetch_requests.begin()->first;
  // The source's answer, failed, arrives before the real one.
  manager_.apply_worker_event(0, Ev::GamesLoaded{std::unexpected(database::StoreError::duckdb("broken")), fetch});
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(),
            (StatusLine{"Paste failed: Failed to fetch games: DuckDB query error: broken", true}));
  EXPECT_EQ(manager_.tabs[1].status_message, "Paste failed: Failed to fetch games: DuckDB query error: broken");
  settle();
  EXPECT_TRUE(whites_of(1).empty());
}

TEST_F(ClipboardTest, AWorkerPanicOnASourceEndsThePaste) {
  open("a");
  open("b");
  save_games(0, {"One"});
  manager_.copy_selection(0, {1});
  manager_.begin_paste(1);
  // The failed command sends no reply of its own: the paste must not wait.
  manager_.apply_worker_event(0, Ev::WorkerPanic{"Background worker panic: boom"});
  finish_paste();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Paste failed: Background worker panic: boom", true}));
  EXPECT_FALSE(manager_.clipboard.empty());
}

TEST_F(ClipboardTest, BrowserActionsAndTheRulesOfAnEmptyClipboard) {
  manager_.apply_browser_action();  // no database: nothing
  open("a");
  open("b");
  save_games(0, {"One", "Two"});
  DatabaseTab& a = manager_.tabs[0];
  manager_.selected = 0;

  // Copy and cut with an empty selection keep the clipboard.
  manager_.copy_selection(0, {1});
  a.browser.row_action = BrowseRowAction::Cut;
  manager_.apply_browser_action();
  EXPECT_EQ(a.browser.row_action, BrowseRowAction::None);
  EXPECT_EQ(manager_.clipboard.mode, ClipboardMode::Copy);
  EXPECT_EQ(manager_.clipboard.items.size(), 1u);

  a.browser.selected_ids = {1, 2};
  a.browser.row_action = BrowseRowAction::Cut;
  manager_.apply_browser_action();
  EXPECT_EQ(manager_.clipboard.mode, ClipboardMode::Cut);
  EXPECT_EQ(manager_.clipboard.items.size(), 2u);

  // Paste with an empty clipboard, and a second paste while one runs, do nothing.
  GameClipboard kept = manager_.clipboard;
  manager_.clipboard.clear();
  manager_.begin_paste(1);
  EXPECT_FALSE(manager_.paste_job);
  manager_.clipboard = kept;
  manager_.selected = 1;
  manager_.tabs[1].browser.row_action = BrowseRowAction::Paste;
  manager_.apply_browser_action();
  ASSERT_TRUE(manager_.paste_job);
  const std::uint64_t ids_before = manager_.next_request_id;
  manager_.begin_paste(0);
  EXPECT_EQ(manager_.next_request_id, ids_before);
  finish_paste();
  EXPECT_EQ(whites_of(1), (std::vector<std::string>{"One", "Two"}));
  EXPECT_TRUE(whites_of(0).empty());
}

TEST_F(ClipboardTest, DeletingASelectionCountsEveryReply) {
  open("a");
  save_games(0, {"One", "Two", "Three"});
  manager_.selected = 0;
  manager_.tabs[0].browser.selected_ids = {1, 3, 42};
  manager_.tabs[0].browser.row_action = BrowseRowAction::Delete;
  manager_.apply_browser_action();
  EXPECT_TRUE(manager_.delete_job.confirm_wanted);
  ASSERT_EQ(manager_.delete_job.candidates.size(), 3u);
  EXPECT_EQ(manager_.delete_job.names.at(manager_.tabs[0].id), "a");
  EXPECT_EQ(whites_of(0).size(), 3u) << "nothing goes before the confirmation";

  manager_.confirm_delete();
  pump_until([&] { return manager_.delete_job.message.has_value(); });
  EXPECT_EQ(manager_.delete_job.deleted_count + manager_.delete_job.failed_count, 3u);
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"Two"});
  const auto status = manager_.take_status_line();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, *manager_.delete_job.message);
}

}  // namespace
}  // namespace morvex::app::testing
