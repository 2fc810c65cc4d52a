// Opening and creating databases through the open thread, closing them, and
// the identity that outlives a tab index.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using OpenPipelineTest = ManagerTest;

std::string with_backslashes(std::string text) {
  std::ranges::replace(text, '/', '\\');
  return text;
}

TEST_F(OpenPipelineTest, TheRulesOfOpenOrCreateInTheirOrder) {
  // Folders under a plain file cannot be created: their opens fail at once,
  // but while they wait they count like any other.
  write_file(folder("blocker"), "");
  auto doomed = [&](int i) { return folder("blocker") / ("db" + std::to_string(i)); };
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(manager_.open_or_create(doomed(i))) << i;  // 1 opening, 9 waiting
  EXPECT_TRUE(manager_.open_pending());

  // The limit comes first: even a folder that waits already is refused.
  for (const std::filesystem::path& path : {doomed(10), doomed(3)}) {
    auto refused = manager_.open_or_create(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Maximum of 10 databases reached");
  }
  pump_until([&] { return !manager_.open_pending(); });
  EXPECT_TRUE(manager_.tabs.empty());
  // Each failed open went to the diagnostics stream, one after another.
  const std::string printed = diagnostics_.str();
  std::size_t at = 0;
  for (int i = 0; i < 10; ++i) {
    at = printed.find("Error opening database at " + doomed(i).string() + ": Failed to create database: ", at);
    ASSERT_NE(at, std::string::npos) << i << "\n" << printed;
  }
  auto status = manager_.take_status_line();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->is_error);
  EXPECT_TRUE(status->text.starts_with("Failed to create database: ")) << status->text;

  // With databases open, the open ones count too.
  open("a");
  open("b");
  EXPECT_EQ(manager_.selected, 1u);
  // An open folder written with other separators is selected, not opened again.
  for (const std::string& same : {with_backslashes(folder("a").string()), folder("a").string() + "//",
                                  folder("").string() + "/./a"}) {
    manager_.selected = 1;
    ASSERT_TRUE(manager_.open_or_create(same)) << same;
    EXPECT_EQ(manager_.selected, 0u) << same;
    EXPECT_FALSE(manager_.open_pending()) << same;
  }
  // A folder already on its way is not queued twice.
  ASSERT_TRUE(manager_.open_or_create(folder("c")));
  ASSERT_TRUE(manager_.open_or_create(folder("c") / "."));
  pump_until([&] { return !manager_.open_pending(); });
  EXPECT_EQ(manager_.tabs.size(), 3u);
}

TEST_F(OpenPipelineTest, QueuedFoldersOpenOneAfterAnotherInOrder) {
  for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(manager_.open_or_create(folder(name)));
  std::vector<std::optional<std::size_t>> selection_seen;
  pump_until([&] {
    if (selection_seen.size() < manager_.tabs.size()) selection_seen.push_back(manager_.selected);
    return manager_.tabs.size() == 3 && !manager_.open_pending();
  });
  ASSERT_EQ(manager_.tabs.size(), 3u);
  EXPECT_EQ(manager_.tabs[0].name, "one");
  EXPECT_EQ(manager_.tabs[1].name, "two");
  EXPECT_EQ(manager_.tabs[2].name, "three");
  EXPECT_EQ(manager_.selected, 2u);  // each new tab became the selected one
  EXPECT_EQ(wakes_->load(), 3) << "each finished open wakes the window";
  for (std::size_t i = 0; i < selection_seen.size(); ++i) EXPECT_EQ(selection_seen[i], i);
  // Ids: distinct, and never given again, not even to a folder opened again.
  const OpenDatabaseId first = manager_.tabs[0].id;
  manager_.close_database(0);
  open("one");
  EXPECT_NE(manager_.tabs.back().id, first);
  EXPECT_FALSE(manager_.tab_index(first));
}

TEST_F(OpenPipelineTest, IndexBuildOnlyForAStoreWithGamesAndAnIndexToBuild) {
  open("fresh");
  settle();
  EXPECT_TRUE(log_->all<Cmd::BuildIndex>().empty()) << "a new, empty store has nothing to index";
  EXPECT_EQ(manager_.tabs[0].index_status, database::IndexStatus::Ready);

  save_games(0, {"A", "B"});
  manager_.close_database(0);
  std::filesystem::remove(folder("fresh") / "position_index.duckdb");
  log_->clear();
  open("fresh");
  pump_until([&] { return !log_->all<Cmd::BuildIndex>().empty(); });
  pump_until([&] { return manager_.tabs[0].index_status == database::IndexStatus::Ready; });
  EXPECT_FALSE(manager_.tabs[0].index_building);
  EXPECT_FALSE(manager_.tabs[0].load_steps);  // an open's build shows no checklist
}

TEST_F(OpenPipelineTest, ClosingMovesTheSelectionAndForgetsTheClipboardItemsOfTheTab) {
  struct Case {
    const char* name;
    std::size_t selected;
    std::size_t closed;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"closing the selected first tab selects the new first", 0, 0, 0},
      {"closing the selected middle tab selects the one before", 1, 1, 0},
      {"closing a tab before the selected moves it down", 2, 1, 1},
      {"closing a tab after the selected keeps it", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::to_string(&c - cases.data());
    open(prefix + "x");
    open(prefix + "y");
    open(prefix + "z");
    const OpenDatabaseId y = manager_.tabs[1].id;
    manager_.copy_selection(1, {4, 5});
    manager_.selected = c.selected;
    manager_.close_database(c.closed);
    EXPECT_EQ(manager_.selected, c.expected);
    EXPECT_EQ(manager_.clipboard.empty(), c.closed == 1);
    if (c.closed != 1) {
      EXPECT_EQ(manager_.clipboard.items.front().database, y);
    }
    while (!manager_.tabs.empty()) manager_.close_database(0);
    EXPECT_FALSE(manager_.selected);
  }
}

TEST_F(OpenPipelineTest, DisplayNamesAndTheSummaryWindow) {
  open("a_folder_name_of_31_characters");
  EXPECT_EQ(manager_.tabs[0].name, "a_folder_name_of_31\xE2\x80\xA6");
  manager_.open_summary(0);
  EXPECT_TRUE(manager_.summary_open);
  EXPECT_EQ(manager_.summary_title, "a_folder_name_of_31\xE2\x80\xA6");
  EXPECT_EQ(std::get<std::string>(manager_.summary_content),
            "Summary data not available. Please rebuild the database index.");

  write_file(folder("a_folder_name_of_31_characters") / "summary.json", "{broken");
  manager_.open_summary(0);
  EXPECT_EQ(std::get<std::string>(manager_.summary_content),
            "Summary data could not be read. Please rebuild the database index.");

  write_file(folder("a_folder_name_of_31_characters") / "summary.json",
             R"({"game_count": 3, "earliest_date": "2001.01.01", "latest_date": null})");
  manager_.open_summary(0);
  ASSERT_TRUE(std::holds_alternative<database::DatabaseSummary>(manager_.summary_content));
  EXPECT_EQ(std::get<database::DatabaseSummary>(manager_.summary_content).game_count, 3u);
}

}  // namespace
}  // namespace morvex::app::testing

namespace morvex::app::testing {
namespace {

// Closing a database whose worker is busy importing: the call returns at
// once (the import is cancelled and waited for on a thread of its own), and
// the folder opens again only after that worker has ended.
TEST_F(ManagerTest, ClosingDuringAnImportNeverWaitsForTheImport) {
  const std::size_t index = open("busy");
  // The worker stands in the import until the test lets it go: the import
  // lasts as long as the test wants.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = gate->get_future().share();
  log_->hold_in([released](const database::WorkerCommand& c) {
    if (c.is<Cmd::ImportFiles>()) released.wait();
  });
  write_file(folder("games.pgn"), "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n");
  manager_.selected = index;
  manager_.import_files(std::vector<std::filesystem::path>{folder("games.pgn")});
  ASSERT_TRUE(manager_.tabs[index].importing);
  pump_until([&] { return log_->count<Cmd::ImportFiles>() == 1; });
  // Should closing wait for the import, the watchdog frees it after a while
  // and the order of the two flags tells.
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto freed_by_watchdog = std::make_shared<std::atomic<bool>>(false);
  std::thread watchdog([gate, closed, freed_by_watchdog] {
    for (int i = 0; i < 200 && !closed->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!closed->load()) {
      freed_by_watchdog->store(true);
      gate->set_value();
    }
  });
  manager_.close_database(index);
  closed->store(true);
  watchdog.join();
  EXPECT_FALSE(freed_by_watchdog->load()) << "closing waited for the import";
  EXPECT_TRUE(manager_.tabs.empty());
  // The same folder waits for the store that is still finishing.
  ASSERT_TRUE(manager_.open_or_create(folder("busy")));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(manager_.tabs.empty()) << "opened while the old store was still working";
  if (!freed_by_watchdog->load()) gate->set_value();
  pump_until([&] { return manager_.tabs.size() == 1; });
}

}  // namespace
}  // namespace morvex::app::testing
