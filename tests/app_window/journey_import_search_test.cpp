// A user's journey in the real window, from an empty configuration: a new
// database is created in a temporary folder through the File menu, 2,000
// games of the corpus are imported into it, the games of one player are
// searched, and one of them is opened: it is on the board and in the move
// list. The file dialogs answer as the user would (a stand-in for zenity).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserControls;
using testing::choose_menu_entry;
using testing::centre_of;
using testing::WindowDriver;
using K = MenuActionKind;

constexpr std::size_t kGames = 2000;

// The first `count` games of a compressed corpus file, as a PGN file.
bool first_games(const fs::path& xz, std::size_t count, const fs::path& out) {
  const std::string command = "xz -dc '" + xz.string() + "' | awk '/^\\[Event / { if (++n > " +
                              std::to_string(count) + ") exit } { print }' > '" + out.string() + "'";
  return std::system(command.c_str()) == 0 && fs::file_size(out) > 0;
}

// The surname (letters before a comma, blank, dot, hyphen or apostrophe)
// named most often as White or Black in a PGN file, of those not named in
// every game: the corpus is filed by player, and the file's own player
// would filter nothing.
std::string a_player_to_search(const fs::path& pgn) {
  const std::string text = morvex::testing::read_file(pgn);
  std::map<std::string, std::size_t> seen;
  std::size_t games = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("[Event ")) ++games;
    if (!line.starts_with("[White \"") && !line.starts_with("[Black \"")) continue;
    std::string name = line.substr(8);
    name = name.substr(0, name.find_first_of("\", .-'"));
    if (name.size() >= 3 && std::ranges::all_of(name, [](unsigned char c) { return std::isalpha(c); })) ++seen[name];
  }
  std::erase_if(seen, [&](const auto& entry) { return entry.second >= games; });
  const auto best = std::ranges::max_element(seen, {}, [](const auto& entry) { return entry.second; });
  return best == seen.end() ? std::string() : best->first;
}

TEST(JourneyImportSearch, CreateImportSearchAndOpenAGame) {
  // The shared folder beside the checkout, or where MORVEX_SHARED_DIR says.
  const char* shared = std::getenv("MORVEX_SHARED_DIR");
  const fs::path corpus = fs::path(shared ? shared : MORVEX_SHARED_DIR) / "corpus" / "players.pgn.xz";
  if (!fs::exists(corpus)) GTEST_SKIP() << corpus << " is absent";
  morvex::testing::TempDir home("morvex-journey-import");
  const fs::path pgn = home / "two-thousand.pgn";
  ASSERT_TRUE(first_games(corpus, kGames, pgn));
  // The surname alone, as a user types it: letters only, so the filter (a
  // pattern) matches it as the text it is.
  const std::string player = a_player_to_search(pgn);
  ASSERT_GE(player.size(), 3u);

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  ASSERT_TRUE(manager.tabs.empty());  // an empty configuration

  // File → Create Database with the folder chosen in the dialog, then
  // "Import PGN" of the Database tab, clicked, and the file chosen.
  ASSERT_TRUE(create_database_and_start_import(driver, *dialogs, home / "games", pgn));
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs[0].importing && !manager.tabs[0].index_building; },
                                  240s));
  EXPECT_FALSE(manager.tabs[0].status_message.has_value()) << manager.tabs[0].status_message.value_or("");
  EXPECT_TRUE(driver.screenshot("journey_imported"));

  // The player typed into the browser's filter and Search clicked, as a
  // user does; the page lists that player's games.
  BrowsePanel& browser = manager.tabs[0].browser;
  BrowserControls controls(driver, browser);
  const auto click_control = [&](const char* key, unsigned button = 1) { controls.click(key, button); };
  // Settled: the page and the position's move statistics are in (the
  // statistics table above the games moves them down when it comes).
  const auto settled = [&] {
    return !browser.searching && browser.page.has_value() && !browser.follow_up_pending &&
           !browser.stats_request_pending && browser.move_stats.has_value();
  };
  ASSERT_TRUE(driver.frames_until(settled, 60s));
  click_control("filter:player");
  driver.type(player);
  ASSERT_EQ(browser.player_filter, player);
  click_control("search");
  ASSERT_TRUE(driver.frames_until([&] { return settled() && browser.page->total_count < kGames; }, 60s))
      << browser.searching << browser.page.has_value() << browser.follow_up_pending << browser.stats_request_pending
      << browser.move_stats.has_value() << " total " << (browser.page ? browser.page->total_count : 0);
  const database::SearchPage page = *browser.page;
  ASSERT_FALSE(page.rows.empty());
  // The player filter matches either side.
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  for (const auto& row : page.rows) {
    EXPECT_TRUE(lower(row.white).find(lower(player)) != std::string::npos ||
                lower(row.black).find(lower(player)) != std::string::npos)
        << row.white << " - " << row.black;
  }
  EXPECT_TRUE(driver.screenshot("journey_searched"));

  // The first game found, chosen with a click (its detail comes) and opened
  // with Edit of the line's menu: on the board and in the move list.
  const game::GameRow chosen = page.rows.front();
  click_control("row:0");
  ASSERT_TRUE(driver.frames_until([&] { return browser.detail_game && browser.selected_game_id == chosen.game_id; },
                                  60s))
      << "selected " << browser.selected_game_id.value_or(0) << " chosen " << chosen.game_id << " detail "
      << browser.detail_game.has_value() << " first row now " << (browser.page ? browser.page->rows.front().game_id : 0);
  ASSERT_TRUE(controls.choose_from_menu("row:0", "menu:Edit"));
  ASSERT_TRUE(driver.frames_until([&] { return app.state.game.source_game_id == chosen.game_id; }, 60s));
  EXPECT_EQ(app.state.game.metadata.white, chosen.white);
  std::string moves;
  const game::GameNode* node = &app.state.game.root;
  while (!node->children.empty()) {
    node = &node->children.front();
    if (!moves.empty()) moves += ' ';
    moves += node->san.value_or("");
  }
  // The browser's lines hold headers only; the detail holds the stored game.
  ASSERT_TRUE(browser.detail_game.has_value());
  EXPECT_FALSE(browser.detail_game->moves.empty());
  EXPECT_EQ(moves, browser.detail_game->moves);
  // Ten moves in, with the move list's buttons: "|<", then ">" ten times.
  ASSERT_TRUE(testing::click_text(driver, "|<", "Move List"));
  for (int ply = 0; ply < 10; ++ply) ASSERT_TRUE(testing::click_text(driver, ">", "Move List"));
  EXPECT_EQ(app.state.game.current_path.size(), 10u);
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("journey_game_opened"));
}

}  // namespace
}  // namespace morvex::app
