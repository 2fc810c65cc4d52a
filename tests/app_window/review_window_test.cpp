// Game Review in the real window with the real Stockfish: a 40-move master
// game from the corpus, stored in a database in a temporary folder, is loaded
// onto the board; the user opens the move list's "Game Review" view, presses
// "Create Game Review", types the depth, picks the preparedness side and
// starts; the board follows the positions under evaluation, the summary with
// its swing classes appears, and after a restart over the same settings
// folder the stored review is shown again for the same game. Screenshots for
// a look by eye.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <set>
#include <string>

#include "app/fake_dialogs.h"
#include "app/model/dock_layout.h"
#include "app/ui/database/browser_view.h"
#include "app_window/journey_support.h"
#include "pgn/pgn_writer.h"
#include "database/analysis/persistence.h"
#include "pgn/game_record_builder.h"
#include "settings/engine_config.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";
constexpr std::size_t kPlies = 80;

// The first game of the master-game corpus with exactly `plies` moves from
// the standard start, read from the head of the compressed file.
std::optional<game::GameRecord> corpus_game(std::size_t plies) {
  // The shared folder lies beside the main checkout, and two levels up from
  // a worktree of it.
  fs::path path;
  for (const fs::path& shared : {fs::path(MORVEX_SHARED_DIR), fs::path(MORVEX_SOURCE_DIR) / ".." / ".." / "shared"}) {
    if (fs::exists(shared / "corpus" / "players.pgn.xz")) {
      path = shared / "corpus" / "players.pgn.xz";
      break;
    }
  }
  if (path.empty()) return std::nullopt;
  FILE* pipe = popen(("xz -dc '" + path.string() + "'").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::optional<game::GameRecord> found;
  std::string text;
  char buffer[1 << 16];
  std::uint64_t next_id = 1;
  // Whole games only: parse up to the last "[Event " of what has arrived.
  for (std::size_t got; !found && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
    const std::size_t cut = text.rfind("\n[Event ");
    if (cut == std::string::npos || cut == 0) continue;
    for (auto& record : pgn::parse_pgn_text(std::string_view(text).substr(0, cut + 1), next_id).games) {
      if (record.moves.size() == plies && !record.metadata.extra_tags.contains("FEN")) {
        found = std::move(record);
        break;
      }
    }
    text.erase(0, cut + 1);
  }
  pclose(pipe);  // an early close ends xz with a broken pipe; that is fine here
  return found;
}

class ReviewWindow : public ::testing::Test {
 protected:
  // Opens the window over the settings folder: start-up opens the databases
  // configured there, and every frame takes their events.
  void start() {
    driver.emplace(settings_dir.path(), [&](AppContext& context) { context.file_dialogs = dialogs; });
    ASSERT_TRUE(driver->ok()) << driver->error();
    driver->frames(3);
  }
  // The move list beside the board and the engines: the Database tab closed
  // from the View menu.
  void close_database_tab() {
    ASSERT_TRUE(testing::choose_menu(*driver, {"View", "Database"}));
    driver->frames(3);
  }
  void stop() { driver.reset(); }

  // File → Create Database, its folder typed into the dialog.
  void create_database(const fs::path& folder) {
    AppState& state = driver->app().state;
    const std::size_t before = state.db_manager.tabs.size();
    ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Create Database"}));
    ASSERT_TRUE(dialogs->wait_shown(++dialogs_shown));
    dialogs->choose({folder});
    ASSERT_TRUE(frames_until([&] { return state.db_manager.tabs.size() > before; }, 60s));
  }
  // The one game line of the selected database's browser, opened on the
  // board with "Edit" of its menu.
  void open_only_game() {
    AppState& state = driver->app().state;
    BrowsePanel& browser = state.db_manager.selected_tab()->browser;
    const auto line_at = [&]() -> std::optional<ImVec2> {
      const DrawnControl* line = browser.drawn("row:0");
      if (!line || !browser.page || browser.page->rows.size() != 1 || browser.searching) return std::nullopt;
      return ImVec2(line->min_x + 20.0f, (line->min_y + line->max_y) * 0.5f);
    };
    if (!frames_until([&] { return line_at().has_value(); }, 5s)) {
      const DrawnControl* search = browser.drawn("search");
      ASSERT_NE(search, nullptr);
      driver->click((search->min_x + search->max_x) * 0.5f, (search->min_y + search->max_y) * 0.5f);
      ASSERT_TRUE(frames_until([&] { return line_at().has_value(); }, 30s));
    }
    ASSERT_TRUE(testing::BrowserControls(*driver, browser).choose_from_menu("row:0", "menu:Edit"));
    ASSERT_TRUE(frames_until([&] { return state.game.source_game_id.has_value(); }, 30s));
    driver->frames(2);
  }

  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return driver->frames_until(done, limit);
  }


  // Clicks the centre of an item drawn in the last frame.
  void click(const DrawnItems& items, const std::string& key) {
    driver->frames(1);
    const DrawnItem* item = find_drawn_item(items, key);
    ASSERT_NE(item, nullptr) << key;
    ASSERT_TRUE(item->enabled) << key;
    driver->click((item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f);
  }
  void double_click(const DrawnItems& items, const std::string& key) {
    driver->frames(1);
    const DrawnItem* item = find_drawn_item(items, key);
    ASSERT_NE(item, nullptr) << key;
    driver->double_click((item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f);
  }
  const DrawnItems& move_list_items() { return driver->app().state.move_list_items; }
  const DrawnItems& training_items() { return driver->app().training_items(); }

  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>();
  std::size_t dialogs_shown = 0;
  morvex::testing::TempDir settings_dir{"morvex-review-window"};
  morvex::testing::TempDir databases{"morvex-review-databases"};
  std::optional<WindowDriver> driver;
};

TEST_F(ReviewWindow, StockfishReviewsACorpusGameAndTheReviewIsShownAgainAfterARestart) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  const std::optional<game::GameRecord> record = corpus_game(kPlies);
  if (!record) GTEST_SKIP() << "no corpus game of " << kPlies << " plies";
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 1}};
  config.default_profile = "Stockfish";
  ASSERT_TRUE(settings::save_engine_config(config, settings_dir / settings::kEngineConfigFileName, std::cerr));

  // The game is in a PGN file of the user's, imported into a new database
  // with the Database tab's "Import PGN" and opened from its line's menu.
  const fs::path pgn = databases / "game.pgn";
  std::ofstream(pgn, std::ios::binary) << pgn::write_record_pgn(80, *record);
  start();
  AppState* state = &driver->app().state;
  create_database(databases / "games");
  ASSERT_TRUE(frames_until([&] { return driver->app().database_widgets.at("import_pgn").has_value(); }, 30s));
  const Rect import = *driver->app().database_widgets.at("import_pgn");
  driver->click((import.min.x + import.max.x) / 2, (import.min.y + import.max.y) / 2);
  ASSERT_TRUE(dialogs->wait_shown(++dialogs_shown));
  dialogs->choose({pgn});
  ASSERT_TRUE(frames_until([&] { return state->db_manager.tabs[0].importing; }, 30s));
  ASSERT_TRUE(frames_until(
      [&] { return !state->db_manager.tabs[0].importing && !state->db_manager.tabs[0].index_building; }, 120s));
  open_only_game();
  const std::uint64_t game_id = *state->game.source_game_id;
  ASSERT_EQ(state->game.main_line_length(), kPlies);
  close_database_tab();

  // The "Game Review" view without a review: the placeholder and its button,
  // which opens the settings window.
  click(move_list_items(), "Game Review view");
  ASSERT_EQ(state->move_list_tab, move_list::MoveListTab::GameReview);
  driver->frames(2);
  EXPECT_TRUE(driver->screenshot("review_placeholder"));
  click(move_list_items(), "Create Game Review");
  driver->frames(2);
  ASSERT_TRUE(state->review.show_settings);
  // The depth typed into its field (a double click edits it as text), then
  // the preparedness side.
  double_click(training_items(), "depth");
  driver->tap(XK_BackSpace);
  driver->tap(XK_BackSpace);
  driver->type("8");
  driver->tap(XK_Return);
  EXPECT_EQ(state->review.depth, 8u);
  click(training_items(), "Black");
  EXPECT_EQ(state->review.preparedness_side, 1);
  EXPECT_TRUE(driver->screenshot("review_settings"));
  click(training_items(), "Start Review");
  EXPECT_FALSE(state->review.show_settings);
  // No database holds the Openings role: the preparedness part says so and
  // the review runs all the same.
  EXPECT_EQ(driver->app().toolbar.status,
            "An Opening Tree database must be designated before analysis can proceed.");

  // The run: slot A gets the default profile, the board follows the
  // positions under evaluation, the Engine tab shows the progress.
  std::set<std::size_t> plies_shown;
  bool progress_shot = false;
  ASSERT_TRUE(frames_until(
      [&] {
        if (const auto* analysing = std::get_if<training::ReviewAnalyzing>(&state->review.status)) {
          plies_shown.insert(state->game.current_path.size());
          if (!progress_shot && analysing->ply >= 20) {
            progress_shot = true;
            EXPECT_TRUE(driver->screenshot("review_in_progress"));
          }
        }
        return !training::review_in_progress(state->review.status);
      },
      240s));
  ASSERT_TRUE(std::holds_alternative<training::ReviewComplete>(state->review.status))
      << driver->app().toolbar.status.value_or("");
  EXPECT_EQ(state->engine_a.profile_name(), "Stockfish");
  // Every position of the game but a final mate or stalemate, each shown.
  EXPECT_GE(state->review.positions.size(), kPlies);
  EXPECT_EQ(plies_shown.size(), state->review.positions.size());
  const database::GameReviewRecord summary = std::get<training::ReviewComplete>(state->review.status).summary;
  EXPECT_EQ(summary.game_id, game_id);
  EXPECT_EQ(summary.per_move_evals.size(), state->review.positions.size());
  EXPECT_EQ(summary.total_moves + 1, summary.per_move_evals.size());
  EXPECT_EQ(summary.normal_moves + summary.one_point_swings + summary.two_point_swings + summary.three_plus_swings,
            summary.total_moves);
  EXPECT_EQ(summary.analysis_side, database::kNoAnalysisSide);
  // A master game of 40 moves is mostly quiet moves.
  EXPECT_GT(summary.normal_moves, summary.total_moves / 2);
  ASSERT_TRUE(state->review_view.record);
  EXPECT_EQ(state->review_view.record->per_move_evals, summary.per_move_evals);
  ASSERT_TRUE(testing::click_text(*driver, "|<", "Move List"));
  ASSERT_TRUE(state->game.current_path.empty());
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("review_summary"));
  // Stored in the game's database.
  const fs::path folder = databases / "games";
  auto stored = database::load_game_review(folder, game_id);
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->per_move_evals, summary.per_move_evals);

  // Restart over the same settings folder: the database opens again, the
  // game is loaded, and its view shows the stored review.
  stop();
  start();
  state = &driver->app().state;
  ASSERT_TRUE(frames_until([&] { return !state->db_manager.open_pending(); }, 60s));
  ASSERT_EQ(state->db_manager.tabs.size(), 1u);
  open_only_game();
  ASSERT_EQ(state->game.source_game_id, game_id);
  close_database_tab();
  EXPECT_FALSE(state->review_view.record);
  click(move_list_items(), "Game Review view");
  driver->frames(2);
  ASSERT_TRUE(state->review_view.record);
  EXPECT_EQ(state->review_view.record->game_id, game_id);
  EXPECT_EQ(state->review_view.record->per_move_evals, summary.per_move_evals);
  EXPECT_EQ(state->review_view.record->three_plus_swings, summary.three_plus_swings);
  EXPECT_EQ(find_drawn_item(move_list_items(), "Create Game Review"), nullptr);
  EXPECT_TRUE(driver->screenshot("review_after_restart"));
}

// "Save Copy to Database" with three databases open and the game from the
// second: the picker's source row cannot be picked, OK waits for another
// database, and the copy lands there; the Opening Review colour chooser
// over a database designated Openings.
TEST_F(ReviewWindow, SaveCopyPickerAndColourChooser) {
  start();
  AppState& state = driver->app().state;
  for (const char* name : {"first", "second", "third"}) create_database(databases / name);
  // A game played into the second database: its tab chosen, the moves
  // dragged, the players typed in the header editor, File → Save → Save to
  // Database; the saved game stays on the board, linked to it.
  ASSERT_TRUE(testing::click_text(*driver, "second", "Database"));
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}, {"b8", "c6"}})
    testing::drag_piece(*driver, from, to);
  ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Edit Headers"}));
  ASSERT_TRUE(testing::type_into(*driver, "##header_white", "Copied", "Edit Headers"));
  ASSERT_TRUE(testing::type_into(*driver, "##header_black", "Game", "Edit Headers"));
  ASSERT_TRUE(testing::click_text(*driver, "Save", "Edit Headers"));
  ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Save", "Save to Database"}));
  ASSERT_TRUE(frames_until([&] { return driver->app().toolbar.status == "Game saved to database."; }, 60s));
  // The status line's ✕ clears it.
  const Rect dismiss = *driver->app().toolbar_row().dismiss_status;
  driver->click((dismiss.min.x + dismiss.max.x) / 2, (dismiss.min.y + dismiss.max.y) / 2);
  EXPECT_FALSE(driver->app().toolbar.status.has_value());
  // Saved as a new game (not linked): opened from the database's browser.
  open_only_game();
  ASSERT_EQ(state.game.source_database, state.db_manager.tabs[1].id.value);

  // The menu command.
  ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Save", "Save Copy to Database"}));
  ASSERT_TRUE(state.db_manager.save_copy_picker.open);
  driver->frames(3);
  const std::vector<PickerDatabase> names = state.picker_databases();
  ASSERT_EQ(names.size(), 3u);
  const std::string source_row = "row:" + names[1].name + " (source)";
  const DrawnItem* source = find_drawn_item(training_items(), source_row);
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->enabled);
  EXPECT_FALSE(find_drawn_item(training_items(), "OK")->enabled);
  driver->click((source->rect.min.x + source->rect.max.x) * 0.5f, (source->rect.min.y + source->rect.max.y) * 0.5f);
  EXPECT_FALSE(state.db_manager.save_copy_picker.selected);
  click(training_items(), "row:" + names[2].name);
  EXPECT_EQ(state.db_manager.save_copy_picker.selected, names[2].key);
  EXPECT_TRUE(find_drawn_item(training_items(), "OK")->enabled);
  EXPECT_TRUE(driver->screenshot("save_copy_picker"));
  click(training_items(), "OK");
  EXPECT_FALSE(state.db_manager.save_copy_picker.open);
  // Reported when the store has taken the copy.
  ASSERT_TRUE(frames_until([&] { return driver->app().toolbar.status.has_value(); }, 60s));
  EXPECT_EQ(driver->app().toolbar.status, "Game copy saved to database.");
  EXPECT_FALSE(driver->app().toolbar.status_is_error);

  // The colour chooser over a database designated Openings (it holds no
  // lines yet, so either colour starts the study): the first database
  // designated from its tab's menu, then Mode → Opening Review.
  ASSERT_TRUE(testing::click_text(*driver, "first", "Database", 3));
  ASSERT_TRUE(testing::hover_text(*driver, "Designation"));
  ASSERT_TRUE(testing::click_text(*driver, "Opening Tree"));
  ASSERT_EQ(state.db_manager.tabs[0].designation, DatabaseDesignation::Openings);
  ASSERT_TRUE(testing::choose_menu(*driver, {"Mode", "Opening Review"}));
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("colour_chooser"));
  click(training_items(), "\xE2\x99\x9A Black");
  EXPECT_FALSE(driver->app().toolbar.train_as_open);
  EXPECT_EQ(state.mode, AppMode::OpeningReview);
  EXPECT_EQ(driver->app().toolbar.pending_review_side, 1);
}

}  // namespace
}  // namespace morvex::app
