// The application's poll over real databases: start-up opens the configured
// databases, the poll takes the panels' requests once, puts loaded games on
// the board, keeps a stored game's identity across closed tabs, and the
// repaint rule keeps an idle window asleep.

#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app/fake_dialogs.h"
#include "app/headless_ui.h"
#include "app/no_window.h"
#include "app/model/repaint_rule.h"
#include "app/move_list/save_row.h"
#include "app/ui/app.h"
#include "app_database/manager_fixture.h"
#include "database/analysis/persistence.h"
#include "database/columns/opening_fields.h"
#include "support/files.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::board_record;
using testing::Cmd;
using testing::Ev;

// ---- the repaint rule ----------------------------------------------------------

TEST(RepaintRule, OnlyRunningWorkKeepsTheFramesComing) {
  using Flag = bool FrameActivity::*;
  const Flag running[] = {&FrameActivity::tactics_running,         &FrameActivity::review_running,
                          &FrameActivity::auto_search_outstanding, &FrameActivity::database_working,
                          &FrameActivity::selected_has_events,     &FrameActivity::package_job_running,
                          &FrameActivity::save_awaiting_reply,     &FrameActivity::study_timer_running};
  // Idle: no frame until input or a wake-up.
  EXPECT_EQ(repaint_for(FrameActivity{}), RepaintRequest{});
  for (std::size_t i = 0; i < std::size(running); ++i) {
    FrameActivity activity;
    activity.*running[i] = true;
    EXPECT_EQ(repaint_for(activity), (RepaintRequest{true, std::nullopt})) << i;
  }
}

TEST(RepaintRule, SlotAAnalysingDrawsAtTheBackgroundPaceAndSlotBNotAtAll) {
  struct Case {
    const char* what;
    bool slot_a_busy;
    bool other_work;  // something that asks for frames at once
    RepaintRequest expected;
  };
  const Case cases[] = {
      {"slot A handshakes or analyses", true, false, RepaintRequest{false, kBackgroundFramePace}},
      // Slot B alone keeps nothing coming: its output wakes the loop.
      {"only slot B analyses", false, false, RepaintRequest{}},
      {"slot A beside work that needs every frame", true, true, RepaintRequest{true, std::nullopt}},
  };
  for (const Case& c : cases) {
    FrameActivity activity;
    activity.slot_a_busy = c.slot_a_busy;
    activity.database_working = c.other_work;
    EXPECT_EQ(repaint_for(activity), c.expected) << c.what;
  }
  // A handshake's limit is a timer like the others.
  FrameActivity handshaking;
  handshaking.handshake_left = 4200ms;
  EXPECT_EQ(repaint_for(handshaking), (RepaintRequest{false, 4200ms}));
}

TEST(RepaintRule, TimersAskForTheFrameInWhichTheyRunOut) {
  struct Case {
    std::optional<std::chrono::nanoseconds> debounce, saved;
    std::optional<std::chrono::milliseconds> after;
  };
  const Case cases[] = {
      {200ms, std::nullopt, 200ms},                  // a position changed 100 ms ago
      {std::chrono::nanoseconds(1), std::nullopt, 1ms},  // rounded up, never a busy 0
      {0ns, std::nullopt, 0ms},                       // due at the next poll
      {std::nullopt, 1500ms, 1500ms},                 // "✓ Saved" goes
      {250ms, 900ms, 250ms},                          // the earlier one wins
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    FrameActivity activity;
    activity.search_debounce_left = c.debounce;
    activity.saved_label_left = c.saved;
    const RepaintRequest request = repaint_for(activity);
    EXPECT_FALSE(request.now);
    EXPECT_EQ(request.after, c.after);
  }
}

// ---- the poll over real databases ------------------------------------------------

class HubPollTest : public testing::ManagerTest {
 protected:
  // Hands the fixture's manager (databases opened, games saved) to the
  // application state.
  void take_manager() {
    state.db_manager = std::move(manager_);
    manager_ = DatabaseManager();
  }
  void poll() { state.poll(toolbar); }
  bool poll_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "condition not met within the wait";
        return false;
      }
      std::this_thread::sleep_for(1ms);
      poll();
    }
    return true;
  }
  std::uint64_t first_game_id(std::size_t index) { return games_of(index).front().game_id; }
  // A reply to the pending game load, queued as the worker would send it.
  void deliver_loaded_row(const game::GameRow& row) {
    const PendingReply load = state.db_manager.pending_game_load.value();
    state.db_manager.find_tab(load.database)->pending_events.push_front(
        database::WorkerEvent{Ev::GameLoaded{std::optional<game::GameRow>(row), load.id}});
  }

  AppState state;
  ToolbarState toolbar = new_toolbar_state();
};

TEST_F(HubPollTest, ABrowsersGameIdSendsOneLoadAndPutsTheGameOnTheBoard) {
  const std::size_t index = open("games");
  save_games(index, {"Carlsen", "Anand"});
  const std::uint64_t id = first_game_id(index);
  log_->clear();
  take_manager();
  state.game.make_move(state.game.current_position().legal_moves().front());
  state.move_list_nodes[{0}] = true;
  state.db_manager.tabs[0].browser.edit_request = id;
  poll();
  poll();  // the request was taken: no second load
  ASSERT_TRUE(poll_until([&] { return state.game.metadata.white == "Carlsen"; }));
  EXPECT_EQ(log_->all<Cmd::GetGame>().size(), 1u);
  EXPECT_EQ(state.game.source_game_id, id);
  EXPECT_EQ(state.game.source_database, state.db_manager.tabs[0].id.value);
  EXPECT_EQ(state.game.main_line_length(), 3u);
  EXPECT_TRUE(state.last_seen_path.empty());
  EXPECT_TRUE(state.move_list_nodes.empty());
}

TEST_F(HubPollTest, AMoveChosenInTheSelectedBrowsersStatisticsIsPlayedOnTheBoard) {
  open("games");
  take_manager();
  BrowsePanel& browser = state.db_manager.tabs[0].browser;
  // Only the selected database's browser is heard.
  state.db_manager.selected.reset();
  browser.stats_move_request = "e4";
  poll();
  EXPECT_TRUE(state.game.current_path.empty());
  state.db_manager.selected = 0;
  poll();
  ASSERT_EQ(state.game.current_path.size(), 1u);
  EXPECT_EQ(state.game.current_node().san, "e4");
  EXPECT_FALSE(browser.stats_move_request) << "taken once";
  EXPECT_EQ(state.last_seen_path, state.game.current_path) << "the board movement step saw the move";

  // A move that cannot be played leaves its reason in the browser.
  browser.stats_move_request = "Ke2";
  poll();
  EXPECT_EQ(state.game.current_path.size(), 1u);
  ASSERT_TRUE(browser.stats_move_error);
  EXPECT_TRUE(browser.stats_move_error->starts_with("Invalid/illegal move 'Ke2': ")) << *browser.stats_move_error;
  browser.stats_move_request = "e5";
  poll();
  EXPECT_EQ(state.game.current_path.size(), 2u);
  EXPECT_FALSE(browser.stats_move_error) << "a move played clears the reason";
}

TEST_F(HubPollTest, AGameThatDoesNotLoadCompletelyIsNotLinked) {
  const std::size_t index = open("games");
  save_games(index, {"Carlsen"});
  take_manager();
  state.db_manager.request_game_load(0, 1);
  game::GameRow row;
  row.game_id = 1;
  row.white = "Broken";
  row.black = "Game";
  row.result = "*";
  row.moves = "e4 e5 Ke3";  // the third move is illegal
  deliver_loaded_row(row);
  poll();
  EXPECT_EQ(state.game.metadata.white, "Broken");  // what loaded is there to look at
  EXPECT_EQ(state.game.main_line_length(), 2u);
  EXPECT_EQ(state.game.source_game_id, std::nullopt);
  EXPECT_EQ(state.game.source_database, std::nullopt);
  EXPECT_TRUE(toolbar.status_is_error);
  EXPECT_NE(toolbar.status.value_or("").find("loaded incompletely"), std::string::npos) << toolbar.status.value_or("");
}

TEST_F(HubPollTest, AGameOfTheOpeningsDatabaseTakesItsSideAndNames) {
  const std::size_t index = open("openings");
  manager_.set_designation(index, DatabaseDesignation::Openings);
  take_manager();
  struct Case {
    std::optional<std::string> round;
    game::LineSide side;
  };
  const Case cases[] = {{"White", game::LineSide::White},
                        {"Black", game::LineSide::Black},
                        {"white", game::LineSide::Both},  // exact words only
                        {"Both", game::LineSide::Both},
                        {std::nullopt, game::LineSide::Both}};
  for (const Case& c : cases) {
    state.db_manager.request_game_load(0, 7);
    game::GameRow row;
    row.game_id = 7;
    row.white = "Repertoire";
    row.black = "Repertoire";
    row.result = "*";
    row.moves = "e4 e5 Nf3";
    row.round = c.round;
    row.opening_tags = database::OpeningFields{"Open Game", "King's Knight", std::nullopt, 2u, std::nullopt}.to_json();
    deliver_loaded_row(row);
    poll();
    EXPECT_TRUE(state.game.opening_fields_enabled);
    EXPECT_EQ(state.game.line_side, c.side) << c.round.value_or("(none)");
    EXPECT_EQ(state.game.opening_text, "Open Game");
    EXPECT_EQ(state.game.variation_text, "King's Knight");
    EXPECT_EQ(state.game.sub_variation_text, "");
    EXPECT_EQ(state.game.line_end_marker, 2u);
  }
}

TEST_F(HubPollTest, AnUpdateUnderANewIdTakesTheBoardGameAndItsReviewAlong) {
  const std::size_t index = open("games");
  save_games(index, {"Carlsen"});
  const std::uint64_t old_id = first_game_id(index);
  database::GameReviewRecord review;
  review.game_id = old_id;
  review.total_moves = 3;
  ASSERT_TRUE(database::save_game_review(manager_.tabs[index].path, review));
  take_manager();
  state.db_manager.request_game_load(0, old_id);
  ASSERT_TRUE(poll_until([&] { return state.game.source_game_id == old_id; }));

  state.game.go_to_ply(3);  // a loaded game starts at its first position
  ASSERT_TRUE(game::play_san_move(state.game, "Nc6"));
  auto record = state.game.to_record();
  ASSERT_TRUE(record);
  ASSERT_TRUE(state.db_manager.update_game(state.db_manager.tabs[0].id, old_id, game_to_store_record(*record)));
  ASSERT_TRUE(poll_until([&] { return state.game.source_game_id != old_id; }));
  const std::uint64_t new_id = *state.game.source_game_id;
  auto moved = database::load_game_review(state.db_manager.tabs[0].path, new_id);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->total_moves, 3u);
  EXPECT_EQ(toolbar.status, std::nullopt);  // the manager's line is taken by the frame, not the poll
  EXPECT_EQ(state.db_manager.take_status_line(), (StatusLine{"Game saved to database.", false}));
}

TEST_F(HubPollTest, APositionSetUpAgainIsSearchedAgain) {
  open("games");
  take_manager();
  const auto searches = [&] { return log_->all<Cmd::SearchPosition>().size(); };
  poll();
  clock_ += 400ms;
  ASSERT_TRUE(poll_until([&] { return searches() == 1; }));
  ASSERT_TRUE(poll_until([&] { return !state.db_manager.auto_search_outstanding; }));
  // The same position again: nothing new to search...
  clock_ += 400ms;
  for (int i = 0; i < 5; ++i) poll();
  EXPECT_EQ(searches(), 1u);
  // ...unless it was set up in the editor.
  state.game.reset_to_position(chess::Position::starting());
  poll();
  clock_ += 400ms;
  ASSERT_TRUE(poll_until([&] { return searches() == 2; }));
}

TEST_F(HubPollTest, NoPositionSearchWhileAReviewRuns) {
  open("games");
  take_manager();
  state.review.status = training::ReviewAnalyzing{0, 3};
  poll();
  clock_ += 400ms;
  for (int i = 0; i < 5; ++i) poll();
  EXPECT_TRUE(log_->all<Cmd::SearchPosition>().empty());
}

TEST_F(HubPollTest, PuzzleRequestsNeedAPuzzleDatabase) {
  const std::size_t index = open("games");
  take_manager();
  ASSERT_TRUE(game::play_san_move(state.game, "e4"));
  ASSERT_TRUE(game::play_san_move(state.game, "e5"));
  const auto before = state.game.to_record();

  // No Puzzle database: the board keeps its game, the user reads why.
  state.move_list_edit.puzzle_request = game::NodePath{0};
  poll();
  EXPECT_EQ(state.game.to_record(), before);
  EXPECT_EQ(state.move_list_edit.puzzle_request, std::nullopt);
  EXPECT_EQ(toolbar.status,
            "No Puzzle database is designated. Please assign a Puzzle designation in Options → Database "
            "Designations.");

  state.db_manager.set_designation(index, DatabaseDesignation::Puzzle);
  state.move_list_edit.puzzle_request = game::NodePath{0, 5};
  poll();
  EXPECT_EQ(state.game.to_record(), before);
  EXPECT_EQ(toolbar.status, "Failed to create puzzle: Invalid clip path: [0, 5]");

  state.move_list_nodes[{0}] = true;
  state.move_list_edit.puzzle_request = game::NodePath{0};
  poll();
  ASSERT_TRUE(state.clipped_puzzle_fen);
  EXPECT_EQ(state.game.metadata.white, "Puzzle");
  EXPECT_EQ(state.game.root.position.to_fen(), *state.clipped_puzzle_fen);
  EXPECT_TRUE(state.move_list_nodes.empty());
  // "Add Puzzle to Database" is clicked in the real window's move list
  // (journey_puzzles_and_lines_test), which checks the stored puzzle.
}

TEST_F(HubPollTest, AddLineRequestsGoToTheOpeningsDatabase) {
  const std::size_t index = open("openings");
  take_manager();
  ASSERT_TRUE(game::play_san_move(state.game, "e4"));
  ASSERT_TRUE(game::play_san_move(state.game, "c5"));

  // Without an Openings database nothing is sent.
  state.line_request = move_list::OpeningLineRequest{false, game::LineSide::White, {0, 0}};
  poll();
  EXPECT_EQ(state.line_request, std::nullopt);
  EXPECT_TRUE(toolbar.status_is_error);

  state.db_manager.set_designation(index, DatabaseDesignation::Openings);
  log_->clear();
  // The root holds no moves: nothing is added and the request goes.
  state.line_request = move_list::OpeningLineRequest{false, game::LineSide::White, {}};
  poll();
  EXPECT_EQ(state.line_request, std::nullopt);
  state.line_request = move_list::OpeningLineRequest{false, game::LineSide::Black, {0, 0}};
  poll();
  ASSERT_TRUE(poll_until([&] { return log_->all<Cmd::AddGame>().size() == 1; }));
  const game::GameRow row = log_->all<Cmd::AddGame>().front().row;
  EXPECT_EQ(row.moves, "e4 c5");
  EXPECT_EQ(row.round, "Black");
  EXPECT_EQ(database::OpeningFields::from_json(row.opening_tags).opening, "Opening Repertoire");
}

// ---- the save row over the manager -------------------------------------------

TEST_F(HubPollTest, TheSaveRowLinksTheGameOnlyOnTheStoresAnswer) {
  open("games");
  take_manager();
  ManagerGameStore store(state.db_manager);
  ASSERT_TRUE(game::play_san_move(state.game, "d4"));
  move_list::save_to_database(state.game, state.move_list_save, store);
  ASSERT_TRUE(state.move_list_save.pending);
  EXPECT_EQ(state.game.source_game_id, std::nullopt);  // nothing confirmed yet
  ASSERT_TRUE(poll_until([&] {
    move_list::poll_save_reply(state.game, state.move_list_save, store, std::chrono::steady_clock::now());
    return !state.move_list_save.pending;
  }));
  ASSERT_TRUE(state.game.source_game_id);
  EXPECT_EQ(state.game.source_database, state.db_manager.tabs[0].id.value);
  EXPECT_TRUE(state.move_list_save.last_saved_at);
  EXPECT_EQ(state.game.save_error, std::nullopt);
}

// A database tab before the board game's closes; "Update in Database" still
// writes into the database the game came from, and only there.
TEST_F(HubPollTest, AnUpdateAfterAnEarlierTabClosedWritesTheRightDatabase) {
  const std::size_t first = open("first");
  const std::size_t second = open("second");
  save_games(first, {"First"});
  save_games(second, {"Second"});
  const std::uint64_t id = first_game_id(second);
  take_manager();
  ManagerGameStore store(state.db_manager);
  state.db_manager.request_game_load(second, id);
  ASSERT_TRUE(poll_until([&] { return state.game.source_game_id == id; }));

  state.db_manager.close_database(first);
  state.game.go_to_ply(3);  // a loaded game starts at its first position
  ASSERT_TRUE(game::play_san_move(state.game, "Nc6"));
  state.game.metadata.white = "Second, edited";
  move_list::update_in_database(state.game, state.move_list_save, store);
  ASSERT_TRUE(poll_until([&] {
    move_list::poll_save_reply(state.game, state.move_list_save, store, std::chrono::steady_clock::now());
    return !state.move_list_save.pending;
  }));
  EXPECT_EQ(state.game.save_error, std::nullopt);
  const auto upserts = log_->all<Cmd::UpsertGame>();
  ASSERT_EQ(upserts.size(), 1u);
  EXPECT_EQ(upserts.front().row.white, "Second, edited");
  // The one open database is the one the game came from.
  manager_ = std::move(state.db_manager);
  state.db_manager = DatabaseManager();
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"Second, edited"}));
}

TEST_F(HubPollTest, AWriteToADatabaseThatClosesIsAnsweredWithTheReason) {
  open("games");
  take_manager();
  ManagerGameStore store(state.db_manager);
  move_list::save_to_database(state.game, state.move_list_save, store);
  ASSERT_TRUE(state.move_list_save.pending);
  state.db_manager.close_database(0);
  move_list::poll_save_reply(state.game, state.move_list_save, store, std::chrono::steady_clock::now());
  // The store may have answered before the close took its replies in.
  if (!state.game.save_error) {
    EXPECT_FALSE(state.move_list_save.pending);
  } else {
    EXPECT_EQ(*state.game.save_error, kDatabaseNoLongerOpen);
  }
  EXPECT_FALSE(state.move_list_save.pending);
}

// ---- start-up ----------------------------------------------------------------------

// Polls the application until its configured databases have opened (they
// open on the open thread).
void polls_until_open(App& app) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (app.state.db_manager.open_pending() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    app.state.poll(app.toolbar);
  }
}

TEST_F(HubPollTest, StartUpOpensTheConfiguredDatabasesAndDropsMissingOnes) {
  open("kept");
  open("gone");
  manager_ = DatabaseManager();  // closes both; the configuration stays
  fs::remove_all(folder("gone"));
  const fs::path settings_dir = config_path().parent_path();
  AppContext context;
  context.settings_dir = settings_dir;
  App app = App::create(std::move(context));
  // The first frame does not wait for the stores: they open on the open thread.
  EXPECT_TRUE(app.state.db_manager.tabs.empty());
  polls_until_open(app);
  ASSERT_EQ(app.state.db_manager.tabs.size(), 1u);
  EXPECT_EQ(app.state.db_manager.tabs[0].path, folder("kept"));
  EXPECT_EQ(app.state.db_manager.selected, 0u);
  // The first start wrote the settings with whatever engines were found.
  EXPECT_TRUE(fs::exists(settings_dir / settings::kEngineConfigFileName));
}

TEST_F(HubPollTest, AProgramClosedWhileItsDatabasesOpenForgetsNone) {
  open("first");
  open("second");
  manager_.set_designation(1, DatabaseDesignation::Puzzle);
  manager_ = DatabaseManager();
  const std::string configured = morvex::testing::read_file(config_path());
  AppContext context;
  context.settings_dir = config_path().parent_path();
  {
    // Closed before a single frame took a store in.
    App app = App::create(std::move(context));
    app.on_exit();
  }
  EXPECT_EQ(morvex::testing::read_file(config_path()), configured);
  AppContext again;
  again.settings_dir = config_path().parent_path();
  App app = App::create(std::move(again));
  polls_until_open(app);
  ASSERT_EQ(app.state.db_manager.tabs.size(), 2u);
  EXPECT_EQ(app.state.db_manager.tabs[1].designation, DatabaseDesignation::Puzzle);
}

TEST(HubStartUp, AnUnreadableSettingsFileIsKept) {
  morvex::testing::TempDir dir("morvex-hub");
  const fs::path file = dir / std::string(settings::kEngineConfigFileName);
  morvex::testing::write_file(file, "{ this is not json");
  AppContext context;
  context.settings_dir = dir.path();
  App app = App::create(std::move(context));
  fs::path kept = file;
  kept += ".bak";
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(morvex::testing::read_file(kept), "{ this is not json");
  EXPECT_EQ(app.live_settings().profiles, app.state.profiles);
}

// ---- requests the panels leave for the native file dialogs -------------------------

class HubDialogRequests : public ::testing::Test {
 protected:
  HubDialogRequests() {
    AppContext context;
    context.settings_dir = dir.path();
    context.file_dialogs = dialogs;
    app.emplace(App::create(std::move(context)));
  }
  void frame() { ui.frame([&] { app->update(window); }); }
  // Frames until `done` holds (the dialog threads answer in the background).
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  morvex::testing::TempDir dir{"morvex-hub-dialogs"};
  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>();
  std::optional<App> app;
  testing::HeadlessUi ui;
  testing::NoWindow window;
};

TEST_F(HubDialogRequests, SaveFenToFileAsksForAPathAndWritesThePosition) {
  ASSERT_TRUE(game::play_san_move(app->state.game, "e4"));
  app->toolbar.fen_save_dialog_requested = true;  // the Save FEN window's "Save to File"
  frame();
  EXPECT_FALSE(app->toolbar.fen_save_dialog_requested);
  ASSERT_TRUE(dialogs->wait_shown(1));
  const auto request = dialogs->requests().front();
  EXPECT_EQ(request.dialog, platform::NativeDialog::SaveFile);
  EXPECT_EQ(request.title, "Save FEN");
  EXPECT_EQ(request.filters, (std::vector<platform::FileDialogFilter>{{"FEN files", {"fen", "txt"}}}));
  const fs::path file = dir / "position.fen";
  dialogs->choose({file});
  ASSERT_TRUE(frames_until([&] { return fs::exists(file); }));
  EXPECT_EQ(morvex::testing::read_file(file), app->state.game.current_position().to_fen());
  EXPECT_EQ(app->toolbar.status, "FEN saved to " + file.string());
}

TEST_F(HubDialogRequests, LoadEngineAsksForTheExecutableOfItsSlot) {
  struct Case {
    EngineSlot slot;
    const char* title;
  };
  const Case cases[] = {{EngineSlot::A, "Select UCI Engine Executable for Slot A"},
                        {EngineSlot::B, "Select UCI Engine Executable for Slot B"}};
  std::size_t shown = 0;
  for (const Case& c : cases) {
    app->state.engine_panel.engine_file_request = c.slot;
    app->state.engine_panel.engine_file_title = c.title;
    frame();
    EXPECT_FALSE(app->state.engine_panel.engine_file_request.has_value());
    ASSERT_TRUE(dialogs->wait_shown(++shown));
    EXPECT_EQ(dialogs->requests().back().dialog, platform::NativeDialog::OpenFile);
    EXPECT_EQ(dialogs->requests().back().title, c.title);
    // A second request while that dialog is open is dropped: one dialog at a time.
    app->state.engine_panel.engine_file_request = c.slot;
    frame();
    EXPECT_FALSE(app->state.engine_panel.engine_file_request.has_value());
    dialogs->choose({dir / "no-such-engine"});
    engine::EngineSession& slot = app->state.slot(c.slot);
    ASSERT_TRUE(frames_until([&] { return slot.state() == engine::EngineState::Error; })) << c.title;
    EXPECT_EQ(dialogs->requests().size(), shown);
  }
}

TEST_F(HubDialogRequests, EditHeadersShowsTheHeaderEditor) {
  const auto drawn = [] {
    for (ImGuiWindow* drawn_window : ImGui::GetCurrentContext()->Windows)
      if (drawn_window->WasActive && std::string_view(drawn_window->Name) == "Edit Headers") return true;
    return false;
  };
  frame();
  EXPECT_FALSE(drawn());
  app->handle_menu_action(MenuAction::of(MenuActionKind::EditHeaders));
  frame();
  frame();
  EXPECT_TRUE(drawn());
}

}  // namespace
}  // namespace morvex::app
