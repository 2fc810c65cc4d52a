// A user's journey across a crash: in a program of its own (this test run
// again as a child process) a database is created and a large PGN file is
// imported through the window; once the import has stored its first batch
// of games the program is killed (SIGKILL, as a crash or a power cut ends
// it). The next start opens the database again and says which import was
// cut short and how many of its games were kept.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/files.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WindowDriver;
using testing::centre_of;

// Six batches of the import: the first is published long before the last,
// so the kill finds the import running however slowly the window notices.
constexpr int kGames = 600'000;
constexpr const char* kHomeVariable = "MORVEX_KILLED_JOURNEY_HOME";
constexpr const char* kPipeVariable = "MORVEX_KILLED_JOURNEY_PIPE";

bool has_games_file(const fs::path& database) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(database / "games", ec)) {
    if (entry.path().extension() == ".parquet") return true;
  }
  return false;
}

// The child's side: the user creates a database and imports the file; once
// the first batch is in the database it tells the parent and waits for the
// end. Disabled: only the parent runs it, in a process of its own.
TEST(JourneyKilledImportChild, DISABLED_ImportsUntilKilled) {
  const char* home_text = std::getenv(kHomeVariable);
  const char* pipe_text = std::getenv(kPipeVariable);
  ASSERT_TRUE(home_text && pipe_text) << "run by JourneyKilledImport only";
  const fs::path home = home_text;
  const int report_fd = std::atoi(pipe_text);

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({home / "games"});
  ASSERT_TRUE(driver.frames_until([&] { return app.database_widgets.at("import_pgn").has_value(); }, 30s));
  const auto import_button = app.database_widgets.at("import_pgn");
  driver.click(centre_of(*import_button).x, centre_of(*import_button).y);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->choose({home / "big.pgn"});
  ASSERT_TRUE(driver.frames_until([&] { return has_games_file(home / "games"); }, 200s));
  EXPECT_TRUE(driver.screenshot("journey_killed_import_before"));
  const char ready = 'k';
  if (::write(report_fd, &ready, 1) != 1) std::_Exit(3);
  for (;;) driver.frames(1);  // the window goes on until the kill
}

TEST(JourneyKilledImport, TheNextStartSaysWhichImportWasCutShortAndWhatItKept) {
  morvex::testing::TempDir home("morvex-journey-killed");
  std::string games;
  games.reserve(static_cast<std::size_t>(kGames) * 130);
  for (int n = 0; n < kGames; ++n) {
    games += "[White \"Player " + std::to_string(n) + "\"]\n[Black \"Rival\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
  }
  morvex::testing::write_file(home / "big.pgn", games);

  const morvex::testing::KilledChild child = morvex::testing::run_child_then_kill(
      "JourneyKilledImportChild.DISABLED_ImportsUntilKilled", {{kHomeVariable, home.path().string()}}, kPipeVariable,
      "--gtest_also_run_disabled_tests");
  ASSERT_TRUE(child.ready) << "the child ended before its import had stored games (" << child.ended << ")";
  ASSERT_TRUE(child.killed) << "the child ended by itself: " << child.ended;

  // The program starts again: the database of the configuration reopens and
  // the status line tells what became of the import.
  WindowDriver driver(home / "settings");
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 1; }, 60s));
  const std::string expected_start = "The import of big.pgn was interrupted; ";
  ASSERT_TRUE(driver.frames_until(
      [&] { return app.toolbar.status && app.toolbar.status->starts_with(expected_start); }, 30s))
      << app.toolbar.status.value_or("(no status)");
  const std::string& status_text = *app.toolbar.status;
  EXPECT_TRUE(status_text.ends_with(" of its games were kept.")) << status_text;
  const std::string kept = status_text.substr(expected_start.size(), status_text.find(' ', expected_start.size()) -
                                                                         expected_start.size());
  EXPECT_NE(kept, "0") << status_text;
  // As many as the database holds now.
  ASSERT_TRUE(driver.frames_until(
      [&] {
        const BrowsePanel& browser = manager.tabs[0].browser;
        return !manager.tabs[0].index_building && browser.page.has_value() && !browser.searching;
      },
      120s));
  std::string stored = std::to_string(manager.tabs[0].browser.page->total_count);
  for (int at = static_cast<int>(stored.size()) - 3; at > 0; at -= 3) stored.insert(static_cast<std::size_t>(at), ",");
  EXPECT_EQ(kept, stored);
  ASSERT_TRUE(manager.tabs[0].status_message.has_value());
  EXPECT_EQ(*manager.tabs[0].status_message, status_text);
  EXPECT_TRUE(driver.screenshot("journey_killed_import_reopened"));
}

}  // namespace
}  // namespace morvex::app
