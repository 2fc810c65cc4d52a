// Puzzle Mode as a user meets it with an engine analysing, driven by X input
// events in the real window: the puzzle database (designated Puzzle in the
// settings the program reads) holds a puzzle, a game that is no puzzle and a
// Black-to-move puzzle. While a puzzle is unsolved no engine arrow, bar or
// line gives it away; the game that is no puzzle is named in a notice and
// the session file follows the screen; leaving the mode, and a restart from
// inside it, give back the board's orientation. Screenshots of each step go
// to the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/board/board_tab.h"
#include "app/database/game_conversion.h"
#include "app/ui/board/board_panel.h"
#include "app/ui/training/puzzle_frame.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "database/scalable/scalable_database.h"
#include "settings/engine_config.h"
#include "settings/manager_config.h"
#include "training/puzzle_files.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::EngineState;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";

std::string fen_after(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  return game.current_position().to_fen();
}

game::GameRecord entry(const std::string& white, std::optional<std::string> fen, std::vector<std::string> moves) {
  game::GameRecord r;
  r.metadata.white = white;
  r.metadata.black = "Puzzle";
  if (fen) r.metadata.extra_tags["FEN"] = *fen;
  r.moves = std::move(moves);
  return r;
}

// The puzzle database, made before the program starts, and the settings that
// name it and an engine profile.
void prepare(const fs::path& settings, const fs::path& folder) {
  auto store = database::ScalableDatabase::create(folder);
  ASSERT_TRUE(store) << store.error().display();
  const std::vector<game::GameRecord> entries = {
      entry("Mate", fen_after({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"}), {"Qxf7#"}),
      entry("Just a game", std::nullopt, {"d4", "d5", "c4"}),  // saved there with Save Copy
      entry("Trap", fen_after({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"}), {"Qg5", "Nxf7", "Qxg2"}),
  };
  std::uint64_t id = 0;
  for (game::GameRecord record : entries) {
    record.id = ++id;
    const database::GameRow row = game_to_store_record(record);
    auto added = store->add_game(row, position_rows_for_moves(row));
    ASSERT_TRUE(added) << added.error().display();
  }
  ASSERT_TRUE(std::move(*store).close());
  fs::create_directories(settings);
  settings::ManagerConfig databases;
  databases.databases = {settings::DatabaseEntry{folder, settings::DatabaseDesignation::Puzzle, true}};
  std::ofstream(settings / settings::kManagerConfigFileName) << databases.serialize();
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 2}};
  ASSERT_TRUE(settings::save_engine_config(config, settings / settings::kEngineConfigFileName, std::cerr));
}

class PuzzleHonestyWindow : public ::testing::Test {
 protected:
  void start() {
    driver.emplace(settings.path());
    ASSERT_TRUE(driver->ok()) << driver->error();
    ASSERT_TRUE(driver->frames_until([&] { return !driver->app().state.db_manager.tabs.empty(); }, 60s));
    driver->frames(3);
  }
  void quit() {
    testing::quit_with_close_button(*driver);  // the exit hook writes the settings
    driver.reset();
  }
  void click(const std::string& key) { testing::point_at_engine_item(*driver, key, true); }
  bool playing_puzzle_of(const std::string& white) {
    const auto* playing = std::get_if<training::PuzzlePlaying>(&driver->app().state.puzzle.phase);
    return playing && playing->record.metadata.white == white;
  }
  // What the Board tab shows of the engines in the last frame.
  BoardTabValues board_values() {
    const AppState& state = driver->app().state;
    if (engine_help_hidden(state)) return {};
    const chess::Position board = state.game.current_position();
    return board_tab_values(slot_analysis(state.engine_a, board), slot_analysis(state.engine_b, board), false);
  }

  morvex::testing::TempDir settings{"morvex-puzzle-honesty"};
  morvex::testing::TempDir data{"morvex-puzzle-honesty-data"};
  std::optional<WindowDriver> driver;
};

TEST_F(PuzzleHonestyWindow, NoEngineHelpNamedSkipsAndTheUsersOrientationComesBack) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  const fs::path folder = data.path() / "puzzles";
  prepare(settings.path(), folder);
  start();
  AppState& state = driver->app().state;

  // An engine analyses the board, as it may when the user enters the mode.
  click("Profiles");
  click("profile 0:Activate");
  click("profiles:Close");
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_a.state() == EngineState::Ready; }, 60s));
  click("A:Start");
  ASSERT_TRUE(driver->frames_until([&] { return !board_values().engine_arrow_moves.empty(); }, 60s));
  EXPECT_FALSE(state.board_flipped);

  ASSERT_TRUE(testing::choose_menu(*driver, {"Mode", "Puzzles"}));
  ASSERT_TRUE(driver->frames_until([&] { return playing_puzzle_of("Mate"); }, 60s)) << driver->app().toolbar.status.value_or("");
  // The engine follows the board to the puzzle; nothing of it may show.
  driver->frames_until([&] { return state.engine_a.lines_belong_to(state.game.current_position()); }, 10s);
  EXPECT_TRUE(driver->frames_until([&] { return engine_help_hidden(state); }, 60s));
  EXPECT_TRUE(board_values().engine_arrow_moves.empty());
  EXPECT_FALSE(board_values().show_eval_bar);
  EXPECT_TRUE(driver->screenshot("puzzle_honesty_no_engine_help"));

  testing::drag_piece(*driver, "h5", "f7");
  ASSERT_TRUE(driver->frames_until(
      [&] { return std::holds_alternative<training::PuzzleFeedback>(state.puzzle.phase); }, 60s));
  EXPECT_FALSE(engine_help_hidden(state)) << "solved: the engine may speak again";

  // The game that is no puzzle is passed over, named, and the file follows.
  ASSERT_TRUE(driver->frames_until([&] { return playing_puzzle_of("Trap"); }, 60s));
  ASSERT_TRUE(driver->frames_until([&] { return state.puzzle.message.has_value(); }, 60s));
  EXPECT_NE(state.puzzle.message->find("Skipped entry 2"), std::string::npos) << *state.puzzle.message;
  EXPECT_EQ(state.puzzle.session->session_index, 2u);
  // The session file lies with the store the puzzles come from: the
  // database's key-value companion in its folder "kv".
  const auto file = training::read_puzzle_session(folder / "kv");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->session_index, 2u) << "the file holds the puzzle on screen";
  EXPECT_TRUE(driver->frames_until([] { return !testing::white_at_bottom(); }, 60s))
      << "Black to move: the board faces Black";
  EXPECT_TRUE(driver->screenshot("puzzle_honesty_skipped_notice"));

  // Leaving the mode gives the user's orientation back.
  const auto stop = drawn_puzzle_window().stop;
  ASSERT_TRUE(stop.has_value());
  driver->click((stop->min.x + stop->max.x) / 2.0f, (stop->min.y + stop->max.y) / 2.0f);
  EXPECT_TRUE(driver->frames_until([&] { return driver->app().applied_mode == AppMode::GameReview; }, 60s));
  EXPECT_TRUE(driver->frames_until([] { return testing::white_at_bottom(); }, 60s)) << "the user's orientation";
  EXPECT_TRUE(driver->screenshot("puzzle_honesty_left"));

  // Back in, on the Black-to-move puzzle, the program is closed and started
  // again: the board is the user's, not the puzzle's.
  ASSERT_TRUE(testing::choose_menu(*driver, {"Mode", "Puzzles"}));
  ASSERT_TRUE(driver->frames_until([&] { return playing_puzzle_of("Trap"); }, 60s));
  EXPECT_TRUE(driver->frames_until([] { return !testing::white_at_bottom(); }, 60s));
  quit();
  start();
  EXPECT_FALSE(driver->app().state.board_flipped);
  EXPECT_TRUE(driver->screenshot("puzzle_honesty_after_restart"));
}

}  // namespace
}  // namespace morvex::app
