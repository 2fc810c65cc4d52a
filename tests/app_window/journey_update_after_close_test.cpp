// A user's journey in the real window: a game of the second database is on
// the board, the first database's tab (before it) closes, the user changes
// the game and presses "Update in Database": the second database holds the
// change, and the first one is untouched.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app_window/journey_support.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::click_widget;
using testing::drag_piece;
using testing::WindowDriver;
using Cmd = database::WorkerCommand;
using Ev = database::WorkerEvent;

// Every game of an open database, asked of its worker while frames go on.
std::vector<game::GameRow> games_of(WindowDriver& driver, std::size_t index) {
  DatabaseManager& manager = driver.app().state.db_manager;
  const OpenDatabaseId database = manager.tabs.at(index).id;
  const std::uint64_t id = manager.take_request_id();
  manager.tabs[index].worker.send(Cmd::Search{database::SearchFilter{}, std::nullopt, id, 0, 100,
                                              database::SortSpec{database::SortColumn::Moves,
                                                                 database::SortDirection::Ascending}});
  std::vector<game::GameRow> rows;
  driver.frames_until([&] {
    DatabaseTab* tab = manager.find_tab(database);
    auto event = take_first_event(tab->pending_events, [&](const Ev& e) {
      const auto* result = e.get_if<Ev::SearchResult>();
      return result && result->query_id == id;
    });
    if (!event) return false;
    const auto& result = event->get_if<Ev::SearchResult>()->result;
    if (result) rows = result->rows;
    return true;
  }, 60s);
  return rows;
}

// Saves a game into a database and waits for the store's answer.
void store_game(WindowDriver& driver, std::size_t index, const std::string& white) {
  DatabaseManager& manager = driver.app().state.db_manager;
  game::GameRecord record;
  record.metadata.white = white;
  record.metadata.black = "Opponent";
  record.moves = {"d4", "d5", "c4"};
  manager.selected = index;
  ASSERT_TRUE(manager.save_game(record));
  const std::uint64_t before = manager.tabs[index].games_added;
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs[index].games_added > before; }, 60s));
}

TEST(JourneyUpdateAfterClose, TheRightDatabaseTakesTheUpdate) {
  morvex::testing::TempDir home("morvex-journey-update");
  WindowDriver driver(home / "settings");
  ASSERT_TRUE(driver.ok()) << driver.error();
  AppState& state = driver.app().state;
  DatabaseManager& manager = state.db_manager;
  ASSERT_TRUE(manager.open_or_create(home / "first"));
  ASSERT_TRUE(manager.open_or_create(home / "second"));
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 2; }, 60s));
  store_game(driver, 0, "First");
  store_game(driver, 1, "Second");
  const std::vector<game::GameRow> stored = games_of(driver, 1);
  ASSERT_EQ(stored.size(), 1u);

  // The second database's game comes onto the board from its browser.
  manager.selected = 1;
  manager.tabs[1].browser.edit_request = stored[0].game_id;
  ASSERT_TRUE(driver.frames_until([&] { return state.game.source_game_id == stored[0].game_id; }, 60s));
  EXPECT_EQ(state.game.metadata.white, "Second");

  // The tab before it closes; the game on the board keeps its database.
  manager.close_database(0);
  driver.frames(2);
  ASSERT_EQ(manager.tabs.size(), 1u);

  // The user plays on and updates the stored game.
  state.game.go_to_ply(3);
  drag_piece(driver, "e7", "e6");
  ASSERT_EQ(morvex::testing::main_line_sans(state.game), (std::vector<std::string>{"d4", "d5", "c4", "e6"}));
  // The save row is the last row of the Move List tab.
  ASSERT_TRUE(click_widget(driver, "Move List", "\U0001F4BE Update in Database", ImVec4(0.0f, 0.5f, 0.25f, 1.0f),
                           {.area = {}, .step_x = 12.0f, .step_y = 6.0f, .from_bottom = true}));
  ASSERT_TRUE(driver.frames_until([&] { return !state.move_list_save.pending; }, 60s));
  EXPECT_EQ(state.game.save_error, std::nullopt);
  EXPECT_TRUE(driver.screenshot("journey_updated_after_close"));

  const std::vector<game::GameRow> second = games_of(driver, 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].white, "Second");
  EXPECT_EQ(second[0].moves, "d4 d5 c4 e6");
  EXPECT_EQ(state.game.source_game_id, second[0].game_id);

  // The first database, opened again, still holds its one game unchanged.
  ASSERT_TRUE(manager.open_or_create(home / "first"));
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 2; }, 60s));
  const std::vector<game::GameRow> first = games_of(driver, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].white, "First");
  EXPECT_EQ(first[0].moves, "d4 d5 c4");
}

}  // namespace
}  // namespace morvex::app
