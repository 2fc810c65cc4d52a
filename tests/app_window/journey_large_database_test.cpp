// A user's journey in the real window with a database larger than one
// position search holds (more than 1,000 games at the start position): a
// new database is created, a file of 1,500 games of which five cannot be
// read is imported, the whole import report is opened from the status line
// and lists every refused game with its line, and at the start position the
// games sorted by date show the newest game first, the oldest when turned
// round, and the last page reaches the last games. The file dialogs answer
// as the user would (a stand-in for zenity).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/import_report.h"
#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WindowDriver;
using testing::centre_of;

constexpr int kGames = 1500;
// Games (numbered from 1) whose moves cannot be played: "Ke3" goes two squares.
constexpr int kBroken[] = {3, 500, 999, 1200, 1499};
constexpr int kNewest = 1300;  // beyond the first thousand games at the start
constexpr const char* kNewestDate = "2023.12.31";
constexpr const char* kOldestDate = "1950.01.01";

bool is_broken(int number) {
  for (int b : kBroken)
    if (b == number) return true;
  return false;
}

// The games of the journey: every one at the start position, dates spread
// over seventy years, the newest and the oldest placed where only a search
// over all of them finds them.
std::string journey_games() {
  std::string text;
  for (int n = 1; n <= kGames; ++n) {
    std::string date = std::to_string(1951 + n % 70) + ".06.15";
    if (n == kNewest) date = kNewestDate;
    if (n == 1100) date = kOldestDate;
    text += "[Event \"Club\"]\n[Site \"Town\"]\n[Date \"" + date + "\"]\n[Round \"1\"]\n[White \"Player " +
            std::to_string(n) + "\"]\n[Black \"Rival\"]\n[Result \"1-0\"]\n\n";
    text += is_broken(n) ? "1. e4 e5 2. Ke3 Nc6 1-0\n\n" : "1. e4 e5 2. Nf3 Nc6 1-0\n\n";
  }
  return text;
}

TEST(JourneyLargeDatabase, TheWholeReportAndEveryGameAtThePositionInOrder) {
  morvex::testing::TempDir home("morvex-journey-large");
  const fs::path pgn = home / "club.pgn";
  morvex::testing::write_file(pgn, journey_games());

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;

  ASSERT_TRUE(testing::create_database_and_start_import(driver, *dialogs, home / "club", pgn));
  DatabaseTab& tab = manager.tabs[0];
  ASSERT_TRUE(driver.frames_until([&] { return !tab.importing && !tab.index_building; }, 120s));

  // The status line sums the import up and offers the whole report.
  ASSERT_TRUE(driver.frames_until([&] { return app.toolbar_row().report_button.has_value(); }, 10s));
  ASSERT_TRUE(app.toolbar.status.has_value());
  EXPECT_NE(app.toolbar.status->find("5 games refused"), std::string::npos) << *app.toolbar.status;
  const Rect report_button = *app.toolbar_row().report_button;
  driver.click(centre_of(report_button).x, centre_of(report_button).y);
  ASSERT_TRUE(driver.frames_until([&] { return app.database_widgets.at("import_report_refused").has_value(); }, 10s));
  // Every refused game, with its file, number, line and reason, in the
  // window and in the file beside the database.
  ASSERT_TRUE(tab.import_report.has_value());
  ASSERT_EQ(tab.import_report->refused.size(), std::size(kBroken));
  for (std::size_t i = 0; i < std::size(kBroken); ++i) {
    const RefusedGame& game = tab.import_report->refused[i];
    EXPECT_EQ(game.file_name, "club.pgn");
    EXPECT_EQ(game.game_number, static_cast<std::uint64_t>(kBroken[i]));
    EXPECT_EQ(game.line, static_cast<std::uint64_t>((kBroken[i] - 1) * 10 + 1)) << "ten lines a game";
    EXPECT_NE(game.reason.find("Ke3"), std::string::npos) << game.reason;
  }
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("journey_import_report"));
  ASSERT_TRUE(driver.frames_until([&] { return tab.report_file.has_value(); }, 10s));
  const std::string file = morvex::testing::read_file(*tab.report_file);
  for (int n : kBroken) {
    EXPECT_NE(file.find("club.pgn, game " + std::to_string(n) + ", line " + std::to_string((n - 1) * 10 + 1) + ": "),
              std::string::npos)
        << file;
  }
  const auto close = app.database_widgets.at("import_report_close");
  ASSERT_TRUE(close.has_value());
  driver.click(centre_of(*close).x, centre_of(*close).y);
  ASSERT_TRUE(driver.frames_until([&] { return !manager.import_report_window.has_value(); }, 10s));

  // At the start position every game is a match: the true count, and the
  // games in date order over all of them.
  BrowsePanel& browser = tab.browser;
  const auto settled = [&] {
    return !browser.searching && browser.page.has_value() && !browser.page->rows.empty() &&
           !browser.follow_up_pending && browser.position_mode && !browser.position_hits.empty() &&
           !manager.auto_search_outstanding;
  };
  ASSERT_TRUE(driver.frames_until(settled, 60s));
  const std::uint64_t stored = kGames - std::size(kBroken);
  EXPECT_EQ(browser.page->total_count, stored);
  EXPECT_EQ(browser.position_hits_total, stored);
  const auto control = [&](const std::string& key) -> std::optional<Pos2> {
    const DrawnControl* drawn = browser.drawn(key);
    if (!drawn) return std::nullopt;
    return Pos2{(drawn->min_x + drawn->max_x) * 0.5f, (drawn->min_y + drawn->max_y) * 0.5f};
  };
  const auto click_control = [&](const std::string& key) {
    std::optional<Pos2> at;
    const auto steady = [&] {
      const std::optional<Pos2> before = control(key);
      driver.frames(3);
      at = control(key);
      return before && at && before->x == at->x && before->y == at->y;
    };
    ASSERT_TRUE(driver.frames_until(steady, 30s)) << key;
    driver.click(at->x, at->y);
  };
  const auto first_date = [&] { return browser.page->rows.front().date.value_or(""); };
  const auto sorted_by = [&](std::optional<database::SortDirection> direction) {
    return driver.frames_until(
        [&] {
          const bool sort_matches = direction ? browser.sort && browser.sort->column == database::SortColumn::Date &&
                                                    browser.sort->direction == *direction
                                              : !browser.sort.has_value();
          return sort_matches && settled();
        },
        30s);
  };
  // The browser starts sorted by date, newest first.
  ASSERT_TRUE(sorted_by(database::SortDirection::Descending));
  // The panel scrolled down to the table and its pager, the table sideways
  // to its Date column, as a user does in the narrow dock.
  ImGuiWindow* dock = testing::drawn_window("Database");
  ASSERT_NE(dock, nullptr);
  if (dock->ScrollMax.y > 0.0f) testing::scroll_to_end(driver, dock, ImGuiAxis_Y);
  driver.frames(3);
  ImGuiWindow* table = testing::result_table();
  ASSERT_NE(table, nullptr);
  if (table->ScrollMax.x > 0.0f) testing::scroll_to_end(driver, table, ImGuiAxis_X);
  driver.frames(3);
  EXPECT_EQ(first_date(), kNewestDate);
  EXPECT_EQ(browser.page->rows.front().white, "Player " + std::to_string(kNewest));
  EXPECT_TRUE(driver.screenshot("journey_start_position_newest_first"));
  // "Date" clicked: unsorted, then oldest first, then newest first again.
  click_control("sort:Date");
  ASSERT_TRUE(sorted_by(std::nullopt));
  click_control("sort:Date");
  ASSERT_TRUE(sorted_by(database::SortDirection::Ascending));
  EXPECT_EQ(first_date(), kOldestDate);
  click_control("sort:Date");
  ASSERT_TRUE(sorted_by(database::SortDirection::Descending));
  EXPECT_EQ(first_date(), kNewestDate);
  EXPECT_EQ(browser.page->total_count, stored);

  // The last page holds the last games of the order.
  click_control("last");
  ASSERT_TRUE(driver.frames_until([&] { return browser.page_index == (stored - 1) / kBrowsePageSize && settled(); },
                                  30s));
  EXPECT_EQ(browser.page->rows.size(), stored - browser.page_index * kBrowsePageSize);
  EXPECT_EQ(browser.page->offset, browser.page_index * kBrowsePageSize);
  EXPECT_TRUE(driver.screenshot("journey_start_position_last_page"));
}

}  // namespace
}  // namespace morvex::app
