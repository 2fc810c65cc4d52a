// A user's journey in the real window, from an empty configuration: a new
// database is created in a temporary folder through the File menu, 2,000
// games of the corpus are imported into it, the games of one player are
// searched, and one of them is opened: it is on the board and in the move
// list. The file dialogs answer as the user would (a stand-in for zenity).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WindowDriver;
using K = MenuActionKind;
using Cmd = database::WorkerCommand;
using Ev = database::WorkerEvent;

constexpr std::size_t kGames = 2000;

Pos2 centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

// Opens a top-level menu with a click and clicks one of its entries.
void choose(WindowDriver& d, const char* menu, K entry) {
  const auto m = d.app().menu_bar_layout().find_menu(menu);
  ASSERT_TRUE(m.has_value()) << menu;
  d.click(centre(*m).x, centre(*m).y);
  const auto e = d.app().menu_bar_layout().find_entry(entry);
  ASSERT_TRUE(e.has_value()) << menu;
  d.click(centre(*e).x, centre(*e).y);
  d.frames(2);
}

// The first `count` games of a compressed corpus file, as a PGN file.
bool first_games(const fs::path& xz, std::size_t count, const fs::path& out) {
  const std::string command = "xz -dc '" + xz.string() + "' | awk '/^\\[Event / { if (++n > " +
                              std::to_string(count) + ") exit } { print }' > '" + out.string() + "'";
  return std::system(command.c_str()) == 0 && fs::file_size(out) > 0;
}

// The White player named most often in a PGN file's first games.
std::string a_white_player(const fs::path& pgn) {
  const std::string text = morvex::testing::read_file(pgn);
  const std::string tag = "[White \"";
  const std::size_t at = text.find(tag);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('"', at + tag.size());
  return text.substr(at + tag.size(), end - at - tag.size());
}

TEST(JourneyImportSearch, CreateImportSearchAndOpenAGame) {
  // The shared folder beside the checkout, or where MORVEX_SHARED_DIR says.
  const char* shared = std::getenv("MORVEX_SHARED_DIR");
  const fs::path corpus = fs::path(shared ? shared : MORVEX_SHARED_DIR) / "corpus" / "players.pgn.xz";
  if (!fs::exists(corpus)) GTEST_SKIP() << corpus << " is absent";
  morvex::testing::TempDir home("morvex-journey-import");
  const fs::path pgn = home / "two-thousand.pgn";
  ASSERT_TRUE(first_games(corpus, kGames, pgn));
  const std::string player = a_white_player(pgn);
  ASSERT_FALSE(player.empty());

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  ASSERT_TRUE(manager.tabs.empty());  // an empty configuration

  // File → New Database…, and the folder chosen in the dialog.
  choose(driver, "File", K::CreateDatabase);
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({home / "games"});
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 1; }, 30s));

  // "Import PGN" of the Database tab, clicked, and the file chosen in the
  // dialog.
  ASSERT_TRUE(driver.frames_until([&] { return app.database_widgets.at("import_pgn").has_value(); }, 30s));
  const auto import_button = app.database_widgets.at("import_pgn");
  driver.click(centre(*import_button).x, centre(*import_button).y);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->choose({pgn});
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs[0].importing; }, 30s));
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs[0].importing && !manager.tabs[0].index_building; },
                                  240s));
  EXPECT_FALSE(manager.tabs[0].status_message.has_value()) << manager.tabs[0].status_message.value_or("");
  EXPECT_TRUE(driver.screenshot("journey_imported"));

  // The search White = the player, as the browser sends it, answered while
  // the window draws.
  database::SearchFilter filter;
  filter.white = player;
  const std::uint64_t query = manager.take_request_id();
  manager.tabs[0].browser.pending_query_id = query;
  manager.tabs[0].worker.send(Cmd::Search{filter, std::nullopt, query, 0, 50,
                                          database::SortSpec{database::SortColumn::Date,
                                                             database::SortDirection::Descending}});
  std::optional<database::SearchPage> page;
  ASSERT_TRUE(driver.frames_until([&] {
    auto event = take_first_event(manager.tabs[0].pending_events, [&](const Ev& e) {
      const auto* result = e.get_if<Ev::SearchResult>();
      return result && result->query_id == query;
    });
    if (!event) return false;
    const auto& result = event->get_if<Ev::SearchResult>()->result;
    if (result) page = *result;
    return true;
  }, 30s));
  ASSERT_TRUE(page);
  ASSERT_FALSE(page->rows.empty());
  // White begins with the name searched for.
  for (const auto& row : page->rows) EXPECT_EQ(row.white.rfind(player, 0), 0u) << row.white;

  // The first game found, opened from the browser: on the board and in the
  // move list.
  const game::GameRow chosen = page->rows.front();
  manager.tabs[0].browser.edit_request = chosen.game_id;
  ASSERT_TRUE(driver.frames_until([&] { return app.state.game.source_game_id == chosen.game_id; }, 20s));
  EXPECT_EQ(app.state.game.metadata.white, chosen.white);
  std::string moves;
  const game::GameNode* node = &app.state.game.root;
  while (!node->children.empty()) {
    node = &node->children.front();
    if (!moves.empty()) moves += ' ';
    moves += node->san.value_or("");
  }
  EXPECT_EQ(moves, chosen.moves);
  app.state.game.go_to_ply(10);
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("journey_game_opened"));
}

}  // namespace
}  // namespace morvex::app
