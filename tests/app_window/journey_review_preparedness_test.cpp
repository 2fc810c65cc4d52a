// A user's journey in the real window with the real Stockfish: the user has
// an Openings database with the line 1.e4 e5 2.Nf3 and a database holding
// the game 1.e4 e5 2.Nc3; the game goes onto the board with Edit of its
// row's menu and is reviewed (Game Review view, "Create Game Review", depth
// 8, preparedness for White, "Start Review"); the review's preparedness
// figures offer "Opening Preparedness Analysis…", which opens the analysis
// window for the side reviewed; analysed for Black, 2.Nc3 is the
// opponent's novelty, written as a comment on the move.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_window/journey_support.h"
#include "app_window/user_databases.h"
#include "app_window/window_driver.h"
#include "settings/engine_config.h"
#include "support/temp_dir.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::line_game;
using testing::make_database;
using testing::settings_with;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";

TEST(JourneyReviewPreparedness, ReviewAGameThenAnalyseItsOpeningPreparedness) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  morvex::testing::TempDir home("morvex-journey-review");
  // The user's repertoire: one line for White; the game to review, stored
  // earlier.
  make_database(home / "openings", {line_game("e4 e5 Nf3", "White", "King's Knight")});
  database::GameRow game;
  game.white = "Alpha";
  game.black = "Beta";
  game.result = "*";
  game.moves = "e4 e5 Nc3";
  make_database(home / "games", {game});
  const fs::path settings = settings_with(home.path(), {{home / "openings", settings::DatabaseDesignation::Openings, true},
                                                        {home / "games", settings::DatabaseDesignation::GeneralGames, true}});
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 1}};
  config.default_profile = "Stockfish";
  ASSERT_TRUE(settings::save_engine_config(config, settings / settings::kEngineConfigFileName, std::cerr));

  WindowDriver driver(settings);
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  AppState& state = app.state;
  DatabaseManager& manager = state.db_manager;
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 2 && !manager.open_pending(); }, 60s));
  ASSERT_TRUE(driver.frames_until([&] { return manager.repertoire_lines.size() == 1; }, 60s));

  // An item drawn at the same place for a moment (a window that just
  // opened may still be placing itself), found within the bound.
  const auto settled = [&](const DrawnItems& items, const std::string& key) -> const DrawnItem* {
    std::optional<Rect> last;
    auto since = std::chrono::steady_clock::now();
    const bool found = driver.frames_until(
        [&] {
          const DrawnItem* item = find_drawn_item(items, key);
          if (!item) return false;
          const bool same = last && last->min.x == item->rect.min.x && last->min.y == item->rect.min.y &&
                            last->max.x == item->rect.max.x && last->max.y == item->rect.max.y;
          if (!same) {
            last = item->rect;
            since = std::chrono::steady_clock::now();
          }
          return same && std::chrono::steady_clock::now() - since >= 300ms;
        },
        60s);
    return found ? find_drawn_item(items, key) : nullptr;
  };
  const auto click = [&](const DrawnItems& items, const std::string& key) {
    const DrawnItem* item = settled(items, key);
    ASSERT_NE(item, nullptr) << key;
    ASSERT_TRUE(item->enabled) << key;
    driver.click((item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f);
  };
  const DrawnItems& move_list = state.move_list_items;
  const DrawnItems& windows = app.training_items();

  // The stored game onto the board: its database's tab, then Edit of its
  // row's menu.
  const auto tab = app.database_widgets.at("tab/1");
  ASSERT_TRUE(tab);
  driver.click((tab->min.x + tab->max.x) * 0.5f, (tab->min.y + tab->max.y) * 0.5f);
  BrowsePanel& browser = manager.tabs[1].browser;
  ASSERT_TRUE(driver.frames_until(
      [&] { return browser.page && browser.page->total_count == 1 && !browser.searching && browser.drawn("row:0"); },
      60s));
  // A right click on the row opens its menu; one that arrived while the
  // page was being drawn again is given again, as a user would.
  bool menu_open = false;
  for (int attempt = 0; attempt < 3 && !menu_open; ++attempt) {
    const DrawnControl* row = browser.drawn("row:0");
    ASSERT_NE(row, nullptr);
    driver.click(row->min_x + 30.0f, (row->min_y + row->max_y) * 0.5f, 3);
    menu_open = driver.frames_until([&] { return browser.drawn("menu:Edit") != nullptr; }, 10s);
  }
  ASSERT_TRUE(menu_open);
  const DrawnControl* edit = browser.drawn("menu:Edit");
  driver.click((edit->min_x + edit->max_x) * 0.5f, (edit->min_y + edit->max_y) * 0.5f);
  ASSERT_TRUE(driver.frames_until([&] { return state.game.source_game_id.has_value(); }, 30s));
  ASSERT_EQ(state.game.main_line_length(), 3u);

  // Reviewed at depth 8 from the move list's Game Review view, its
  // preparedness for White.
  click(move_list, "Game Review view");
  click(move_list, "Create Game Review");
  const DrawnItem* depth = settled(windows, "depth");
  ASSERT_NE(depth, nullptr);
  // A Ctrl+click edits the drag field as text (a double click would have
  // to arrive within ImGui's double-click time, which a loaded machine's
  // slow frames can exceed).
  driver.input().key_down(XK_Control_L);
  driver.click((depth->rect.min.x + depth->rect.max.x) * 0.5f, (depth->rect.min.y + depth->rect.max.y) * 0.5f);
  driver.input().key_up(XK_Control_L);
  driver.tap(XK_BackSpace);
  driver.tap(XK_BackSpace);
  driver.type("8");
  driver.tap(XK_Return);
  ASSERT_EQ(state.review.depth, 8u);
  click(windows, "White");
  click(windows, "Start Review");
  ASSERT_TRUE(driver.frames_until([&] { return std::holds_alternative<training::ReviewComplete>(state.review.status); },
                                  240s))
      << app.toolbar.status.value_or("");

  // The summary's preparedness figures, and under them the way to the
  // analysis window, which opens for the side the review analysed.
  EXPECT_TRUE(driver.screenshot("journey_review_summary"));
  click(move_list, "Opening Preparedness Analysis");
  ASSERT_TRUE(driver.frames_until([&] { return state.preparedness_report.open; }, 10s));
  EXPECT_EQ(state.preparedness_report.side, 0);
  EXPECT_TRUE(driver.screenshot("journey_review_preparedness"));
  click(windows, "Black");
  click(windows, "Analyze");
  ASSERT_TRUE(driver.frames_until(
      [&] {
        return app.toolbar.status ==
               "Opening preparedness (Black): 1 deviation in 3 recognized positions, written as comments.";
      },
      30s))
      << app.toolbar.status.value_or("");
  const game::GameNode& knight = state.game.root.children[0].children[0].children[0];
  EXPECT_EQ(knight.comments,
            (std::vector<std::string>{"Opponent novelty - no prepared response: opponent played Nc3 (prepared for: Nf3)"}));
  EXPECT_TRUE(driver.screenshot("journey_review_preparedness_done"));
}

}  // namespace
}  // namespace morvex::app
