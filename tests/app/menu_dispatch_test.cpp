// App::handle_menu_action and the handling of finished file dialogs, with a
// stand-in database manager and a scripted dialog backend.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/fake_databases.h"
#include "app/fake_dialogs.h"
#include "app/headless_ui.h"
#include "app/no_window.h"
#include "app/model/dock_layout.h"
#include "app/ui/app.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using K = MenuActionKind;
using settings::DatabaseDesignation;
using testing::FakeDatabases;
using testing::FakeDialogs;

// Frames of the whole application without a window.
class HeadlessFrames {
 public:
  // One call is one pass of app.update inside the headless frame. A test that waits for work done
  // on another thread has to call this in a loop, as the package import test does.
  void run(App& app) {
    ui.frame([&] { app.update(window); });
  }

 private:
  // Both objects outlive a single frame, so one HeadlessFrames has to be kept for a whole run of
  // frames instead of being made anew for each.
  testing::HeadlessUi ui;
  testing::NoWindow window;
};

// Compared whole with the status text, so a change of wording in the application must be repeated
// here. The space after the last escape matters: a hex escape takes in every hex digit that
// follows it, and the space ends it.
constexpr const char* kNoPuzzle = "No Puzzle database designated. Assign one in Options \xE2\x86\x92 Database Designations.";

// Google Test builds a new fixture for each TEST_F, so every test starts with its own App,
// settings folder and fakes, and nothing set in one test reaches another.
class MenuDispatchTest : public ::testing::Test {
 protected:
  // The dialog backend has to be in the context before App::create takes it over, while the
  // database manager is exchanged afterwards, because it lives in the state that create returns.
  // The fixture keeps its own share of the dialogs to script them later.
  MenuDispatchTest() {
    AppContext context;
    context.settings_dir = dir.path();
    context.file_dialogs = dialogs;
    app.emplace(App::create(std::move(context)));
    // The raw pointer is taken before the move. From then on the App owns the fake, and db only
    // looks at it to set answers and read what was recorded.
    auto fake = std::make_unique<FakeDatabases>();
    db = fake.get();
    app->state.databases = std::move(fake);
  }
  void act(K kind) { app->handle_menu_action(MenuAction::of(kind)); }
  // Moves continue from the game's current position, so a second call extends the same line. A
  // refused move ends only this helper, as a fatal assertion returns from the function it stands
  // in; the test itself goes on with the failure recorded.
  void play(std::initializer_list<const char*> moves) {
    for (const char* san : moves) ASSERT_TRUE(game::play_san_move(app->state.game, san).has_value()) << san;
  }
  ToolbarState& tb() { return app->toolbar; }
  game::GameState& game() { return app->state.game; }
  // The first check is fatal because the next lines read the optional, which must not be done
  // while it is empty. It leaves only this helper, not the calling test.
  void expect_status(const std::string& text, bool error) {
    ASSERT_TRUE(tb().status.has_value()) << "no status, expected " << text;
    EXPECT_EQ(*tb().status, text);
    EXPECT_EQ(tb().status_is_error, error) << text;
  }
  // Polls until a finished dialog turns up and gives back nullopt after the time limit, so a hang
  // becomes a failed check in the caller. The result is only returned: this helper does not pass
  // it to handle_file_dialog_result.
  std::optional<FileDialogResult> wait_result() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // generous: a loaded machine
    while (std::chrono::steady_clock::now() < end) {
      if (auto r = app->poll_file_dialogs()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

  // The order of these members counts. They are destroyed from the last to the first, so the App
  // goes while the dialogs and the folder still exist; the constructor body likewise relies on dir
  // and dialogs being ready.
  morvex::testing::TempDir dir{"morvex-menu-dispatch"};
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::optional<App> app;
  // Not owned. It stays valid as long as app->state.databases holds the same object, so a test may
  // assign new contents to *db but must not replace the manager.
  FakeDatabases* db = nullptr;
};

TEST_F(MenuDispatchTest, NewGameResetsAtOnceOnlyWithoutMoves) {
  // A changed name and a move-list entry are not moves, so they do not call for a confirmation.
  // They serve as marks whose disappearance proves that the reset took place.
  game().metadata.white = "Someone";
  app->state.move_list_nodes[{0}] = true;
  act(K::NewGame);
  EXPECT_FALSE(tb().new_game_confirm_open);
  EXPECT_EQ(game().metadata.white, "?");
  EXPECT_TRUE(app->state.move_list_nodes.empty()) << "the per-game move-list map is emptied";

  play({"e4"});
  app->state.move_list_nodes[{0}] = true;
  act(K::NewGame);
  EXPECT_TRUE(tb().new_game_confirm_open) << "one move: only the confirmation opens";
  // The move and the list entry are both still there, so opening the confirmation has changed
  // nothing in the game yet.
  EXPECT_EQ(game().main_line_length(), 1u);
  EXPECT_FALSE(app->state.move_list_nodes.empty());
}

// Whatever replaces the board game, nothing the move list kept for the one
// before reaches the next: collapsed lines, a refused header text with its
// message, a menu or editor open on its nodes, a write's link; an open
// "Edit Headers" window shows the new game's header.
TEST_F(MenuDispatchTest, AReplacedBoardGameLeavesNothingOfItsMoveListBehind) {
  AppState& s = app->state;
  play({"e4", "e5"});
  s.move_list_nodes[{0}] = true;
  // Both header fields get a refused text together with its message, here a 30 February, so that
  // the checks below can tell whether text and error are dropped as a pair.
  s.move_list_header.date = {"2024.02.30", "Date must be a real calendar date (YYYY.MM.DD)"};
  s.move_list_header.eco = {"Z", "ECO must be A-E followed by two digits (e.g., B07)"};
  s.move_list_edit.context_menu_path = game::NodePath{0};
  s.move_list_edit.comment_editor_open = true;
  s.move_list_edit.comment_edit_path = game::NodePath{0, 0};
  // Stands for a write whose reply has not come yet. It must survive the replacement, only marked,
  // because the reply will still arrive and has to be matched with something.
  s.move_list_save.pending = move_list::PendingSave{};
  tb().header_editor_open = true;
  tb().header_white = "Old";
  tb().date_error = "old message";

  // The new game is put in place first and board_game_replaced is called after it, since that call
  // refills the open header window from the game now on the board: "Old" has to become "New".
  game().new_game();
  game().metadata.white = "New";
  s.board_game_replaced(tb());
  EXPECT_TRUE(s.move_list_nodes.empty());
  EXPECT_FALSE(s.move_list_header.date.text || s.move_list_header.date.error);
  EXPECT_FALSE(s.move_list_header.eco.text || s.move_list_header.eco.error);
  EXPECT_FALSE(s.move_list_edit.context_menu_path);
  EXPECT_FALSE(s.move_list_edit.comment_editor_open);
  ASSERT_TRUE(s.move_list_save.pending);
  EXPECT_TRUE(s.move_list_save.pending->board_game_replaced) << "the reply is still taken, but links nothing";
  EXPECT_TRUE(tb().header_editor_open);
  EXPECT_EQ(tb().header_white, "New");
  EXPECT_FALSE(tb().date_error);
}

TEST_F(MenuDispatchTest, FlagsAndSwitches) {
  // Stale values are planted first, so the checks below show that opening the position editor
  // resets board, side and error, and that asking for tactics drops the last outcome.
  tb().editor_error = "old";
  tb().editor_side = 1;
  tb().editor_board[0] = kEmptyEditorSquare;
  tb().tactics_message = "old outcome";
  // The switches are compared with their values before the actions, so the test holds whatever
  // their defaults are.
  const bool flipped = app->state.board_flipped;
  const bool legal = tb().show_legal_moves, light = tb().light_mode, preview = tb().engine_preview_enabled;
  // All the actions run before the first check. This also shows that none of them closes a window
  // or undoes a flag that an earlier one set, and that none leaves a status message.
  for (K k : {K::NewPosition, K::SaveFen, K::EditHeaders, K::ToggleShowLegalMoves, K::ToggleFlipBoard,
              K::ToggleLightMode, K::ToggleEnginePreview, K::DatabaseDesignations, K::TacticsDiscovery,
              K::GameReview, K::About, K::ModeOpeningReview, K::ExportMorvex, K::OpeningPreparedness})
    act(k);
  EXPECT_TRUE(tb().position_editor_open);
  EXPECT_EQ(tb().editor_board, standard_editor_board());
  EXPECT_EQ(tb().editor_side, 0);
  EXPECT_FALSE(tb().editor_error.has_value());
  EXPECT_TRUE(tb().save_fen_open);
  EXPECT_TRUE(tb().header_editor_open);
  EXPECT_EQ(tb().header_white, "") << "the unknown name is the field's placeholder";
  EXPECT_TRUE(tb().header_white_unknown);
  EXPECT_EQ(tb().header_result, 3u);
  EXPECT_NE(tb().show_legal_moves, legal);
  EXPECT_NE(app->state.board_flipped, flipped);
  EXPECT_NE(tb().light_mode, light);
  EXPECT_NE(tb().engine_preview_enabled, preview);
  EXPECT_TRUE(app->state.designations_open);
  EXPECT_TRUE(tb().tactics_requested);
  EXPECT_FALSE(tb().tactics_message.has_value());
  EXPECT_TRUE(app->state.review.show_settings);
  EXPECT_TRUE(tb().about_open);
  EXPECT_TRUE(tb().train_as_open);
  EXPECT_EQ(app->state.mode, AppMode::GameReview) << "the mode changes only when a colour is chosen";
  EXPECT_TRUE(app->package_export_dialog.open);
  EXPECT_TRUE(app->state.preparedness_report.open);
  EXPECT_FALSE(tb().status.has_value());
}

TEST_F(MenuDispatchTest, PieceSetNamesAreFolderNames) {
  // Names the current set explicitly, so the first action is a choice of the same set whatever the
  // default is.
  tb().piece_set = "standard";
  app->handle_menu_action(MenuAction::set_piece_set("standard"));
  EXPECT_FALSE(tb().pending_piece_set.has_value()) << "the current set schedules no reload";
  app->handle_menu_action(MenuAction::set_piece_set("alpha"));
  EXPECT_EQ(tb().piece_set, "alpha");
  EXPECT_EQ(tb().pending_piece_set, "alpha");
  // Emptied by hand because no frame runs here to take up the reload. Anything pending in the loop
  // below can then only come from a bad name.
  tb().pending_piece_set.reset();
  // A name has to be a single folder name: steps to the parent, a path with a separator and the
  // empty text are each refused with an error, and the set in use stays as it was.
  for (const char* bad : {"../../etc", "..", "a/b", ""}) {
    tb().status.reset();
    app->handle_menu_action(MenuAction::set_piece_set(bad));
    EXPECT_EQ(tb().piece_set, "alpha") << bad;
    EXPECT_FALSE(tb().pending_piece_set.has_value()) << bad;
    EXPECT_TRUE(tb().status.has_value() && tb().status_is_error) << bad;
  }
}

TEST_F(MenuDispatchTest, SaveToDatabaseUpdatesAStoredGameWithItsOpeningFields) {
  play({"e4", "e5"});
  // A source game id together with its source database is what turns a save into an update of that
  // row. Without them the same action adds a new game, as the next test shows.
  game().source_game_id = 42;
  game().source_database = 1;
  game().opening_fields_enabled = true;
  game().opening_text = "King's Pawn";
  game().variation_text = "";
  game().sub_variation_text = "Main";
  game().line_end_marker = 2;
  game().line_side = game::LineSide::Black;
  // An old failure is planted to show that a successful update removes it.
  game().save_error = "earlier failure";
  act(K::SaveToDatabase);
  ASSERT_EQ(db->updates.size(), 1u);
  const auto& u = db->updates[0];
  EXPECT_EQ(u.database, 1u);
  EXPECT_EQ(u.game_id, 42u);
  EXPECT_EQ(u.record.moves, (std::vector<std::string>{"e4", "e5"}));
  ASSERT_TRUE(u.opening.has_value());
  // The line's side travels in the round column as a word, so LineSide::Black is stored as
  // "Black". The comparison after this one covers all the columns at once, including the line end
  // marker 2.
  EXPECT_EQ(u.opening->round, "Black");
  EXPECT_EQ(*u.opening, (OpeningColumns{"King's Pawn", std::nullopt, "Main", 2u, "Black"}))
      << "an empty text is absent";
  EXPECT_FALSE(game().save_error.has_value()) << "a successful update clears the last error";
  EXPECT_FALSE(tb().status.has_value()) << "success is reported when the worker replies";
  EXPECT_TRUE(db->adds.empty());

  // From another database: the row goes as converted.
  game().opening_fields_enabled = false;
  // With a source game set, this action takes the same route as SaveToDatabase. The second record
  // has no opening part at all, which differs from an opening part whose texts are absent.
  act(K::UpdateInDatabase);
  ASSERT_EQ(db->updates.size(), 2u);
  EXPECT_FALSE(db->updates[1].opening.has_value());

  // A failed update keeps its text; the next success clears it.
  db->refuse = "Database is no longer open.";
  act(K::SaveToDatabase);
  EXPECT_EQ(game().save_error, "Database is no longer open.");
  // A refusal is shown twice: kept in the game's save_error and put in the toolbar status as an
  // error.
  expect_status("Database is no longer open.", true);
  db->refuse.reset();
  act(K::SaveToDatabase);
  EXPECT_FALSE(game().save_error.has_value());
}

TEST_F(MenuDispatchTest, SavingANewGameAddsItToTheSelectedDatabase) {
  play({"d4"});
  game().save_error = "kept";
  // The game has no source, so all three actions end as adds, even the one named for updating:
  // three adds and no update.
  for (K k : {K::SaveToDatabase, K::UpdateInDatabase, K::SaveAsNewEntry}) act(k);
  ASSERT_EQ(db->adds.size(), 3u);
  for (const auto& a : db->adds) EXPECT_FALSE(a.designation.has_value()) << "to the selected database";
  EXPECT_EQ(game().save_error, "kept") << "a successful add leaves save_error as it was";
  EXPECT_TRUE(db->updates.empty());

  // From here each add is refused, which separates the two actions: SaveAsNewEntry reports the
  // refusal in the status only, while SaveToDatabase also stores it in save_error.
  db->refuse = kNoDatabaseOpen;
  game().save_error.reset();
  act(K::SaveAsNewEntry);
  EXPECT_FALSE(game().save_error.has_value()) << "Save as New Entry never touches save_error";
  expect_status(kNoDatabaseOpen, true);
  act(K::SaveToDatabase);
  EXPECT_EQ(game().save_error, kNoDatabaseOpen);
}

TEST_F(MenuDispatchTest, SaveToPuzzleDatabaseGoesToTheDatabaseDesignatedPuzzle) {
  play({"e4"});
  // No database is designated yet, so the action stops with the message before any add is tried.
  act(K::SaveToPuzzleDb);
  expect_status(kNoPuzzle, true);
  EXPECT_TRUE(db->adds.empty());
  // With two databases open and one selected, the add still carries the Puzzle designation, where
  // a plain save leaves it empty. The manager can therefore tell the target apart from the
  // selection.
  db->open = 2;
  db->selection = 0;
  db->designations = {DatabaseDesignation::Puzzle};
  game().save_error = "kept";
  tb().status.reset();
  act(K::SaveToPuzzleDb);
  ASSERT_EQ(db->adds.size(), 1u);
  EXPECT_EQ(db->adds[0].designation, DatabaseDesignation::Puzzle);
  EXPECT_EQ(game().save_error, "kept");
  EXPECT_FALSE(tb().status.has_value());
}

TEST_F(MenuDispatchTest, SaveCopyDependsOnTheNumberOfOpenDatabases) {
  // The missing source game is reported even though no database is open either, so that check
  // comes before the count of open databases.
  act(K::SaveCopyToDatabase);
  expect_status("No game loaded from a database.", true);
  game().source_game_id = 7;
  game().source_database = 0;
  struct Case {
    std::size_t open;
    std::vector<std::uint64_t> open_ids;
    std::vector<std::size_t> copies;
    std::vector<std::size_t> choosers;
    std::optional<std::string> status;
  };
  // The ids of the open databases and the places copied to are different numbers. In the third
  // case the only open database has id 4, yet the copy goes to place 0.
  const Case cases[] = {
      {0, {}, {}, {}, std::string("No database open.")},
      // The one open database is the game's own: the copy goes there.
      {1, {0}, {0}, {}, std::nullopt},
      // The game's database has closed: the copy goes into the one open.
      {1, {4}, {0}, {}, std::nullopt},
      {3, {0, 4, 5}, {}, {0}, std::nullopt},
  };
  for (const auto& c : cases) {
    db->open = c.open;
    db->open_ids = c.open_ids;
    // The fake keeps adding to its records, so they are emptied for each case; otherwise the copy
    // of the second case would still be there in the third.
    db->copies_to.clear();
    db->choosers.clear();
    tb().status.reset();
    act(K::SaveCopyToDatabase);
    EXPECT_EQ(db->copies_to, c.copies) << c.open;
    EXPECT_EQ(db->choosers, c.choosers) << c.open;
    // Compared as optionals, so a case without a text also demands that no message is shown.
    EXPECT_EQ(tb().status, c.status) << c.open;
  }
}

TEST_F(MenuDispatchTest, ModeChanges) {
  act(K::ModePuzzles);
  EXPECT_EQ(app->state.mode, AppMode::GameReview);
  expect_status(kNoPuzzle, true);
  // The designation alone is enough to enter the mode; no database is marked open or selected
  // here.
  db->designations = {DatabaseDesignation::Puzzle};
  act(K::ModePuzzles);
  EXPECT_EQ(app->state.mode, AppMode::Puzzles);
  // Taken away while the mode is on. Asking for the same mode again must neither leave it nor
  // complain, so the check applies only to entering.
  db->designations.clear();
  tb().status.reset();
  act(K::ModePuzzles);
  EXPECT_EQ(app->state.mode, AppMode::Puzzles);
  EXPECT_FALSE(tb().status.has_value()) << "already in Puzzles: no check, no message";
  act(K::ModeGameReview);
  EXPECT_EQ(app->state.mode, AppMode::GameReview);
}

TEST_F(MenuDispatchTest, ViewTogglesAndResetWorkOnTheLayoutShown) {
  // Each view action is a toggle: the first call takes the tab out of the layout and the second
  // puts it back.
  act(K::ViewEngine);
  EXPECT_FALSE(layout_holds(app->layouts.dock, Tab::Engine));
  act(K::ViewEngine);
  EXPECT_TRUE(layout_holds(app->layouts.dock, Tab::Engine));
  // Two tabs are hidden at once, so the reset has to restore the whole default layout and not just
  // the last change.
  act(K::ViewMoveList);
  act(K::ViewDatabase);
  EXPECT_FALSE(layout_holds(app->layouts.dock, Tab::MoveList));
  EXPECT_FALSE(layout_holds(app->layouts.dock, Tab::Database));
  act(K::ResetLayout);
  EXPECT_EQ(app->layouts.dock, default_dock_state());

  // While a mode shows its own layout, the toggles change that one only.
  const DockState main = app->layouts.dock;
  // Calls the layout switch directly, without a mode action. The main layout moves to
  // saved_main_dock and dock becomes the layout of the new mode.
  switch_mode_layouts(app->layouts, AppMode::GameReview, AppMode::Puzzles, dir.path());
  act(K::ViewEngine);
  // One toggle makes the engine tab appear, so the layout just switched to did not hold it, unlike
  // the main one.
  EXPECT_TRUE(layout_holds(app->layouts.dock, Tab::Engine));
  EXPECT_EQ(*app->layouts.saved_main_dock, main);
  act(K::ResetLayout);
  EXPECT_EQ(app->layouts.dock, default_dock_state());
  EXPECT_EQ(*app->layouts.saved_main_dock, main);
}

TEST_F(MenuDispatchTest, EditCommandsNeedASelectedDatabase) {
  // With nothing selected the commands do nothing and say nothing: no call reaches the manager,
  // and the status is still empty at the end of the test.
  for (K k : {K::EditCut, K::EditCopy, K::EditPaste}) act(k);
  EXPECT_TRUE(db->calls.empty());
  db->open = 1;
  db->selection = 0;
  for (K k : {K::EditCut, K::EditCopy, K::EditPaste}) act(k);
  EXPECT_EQ(db->calls, (std::vector<std::string>{"cut", "copy", "paste"}));
  EXPECT_FALSE(tb().status.has_value());
}

TEST_F(MenuDispatchTest, BulkImportProposesASideFromTheTreesShape) {
  // The designation is checked before the game, so an empty game without a designated database
  // gets the message about the database. Only once that is settled does the lack of moves come up.
  act(K::BulkImportToOpenings);
  expect_status("No Opening Tree database designated", true);
  db->designations = {DatabaseDesignation::Openings};
  act(K::BulkImportToOpenings);
  expect_status("No moves to import", true);
  EXPECT_FALSE(tb().bulk_import.has_value());

  struct Case {
    const char* what;
    std::vector<std::vector<const char*>> lines;  // each line played from the root
    std::size_t count;
    game::LineSide side;
  };
  // The side follows from whose moves branch. At even depth, the root being 0, White is to move;
  // several White moves there mean the line prepares Black. In the second case e4 and d4 branch at
  // 0 and Nf3 and Bc4 at 2, giving Black. In the third e5 and c5 branch at 1, giving White.
  // Branches of both kinds, or none, give Both.
  const Case cases[] = {
      {"one line", {{"e4", "e5", "Nf3"}}, 1, game::LineSide::Both},
      {"branches at the root and at depth 2", {{"e4", "e5", "Nf3"}, {"d4"}, {"e4", "e5", "Bc4"}}, 3,
       game::LineSide::Black},
      {"branches at odd depths only", {{"e4", "e5"}, {"e4", "c5"}}, 2, game::LineSide::White},
      {"both", {{"e4", "e5"}, {"e4", "c5"}, {"d4"}}, 3, game::LineSide::Both},
  };
  for (const auto& c : cases) {
    game().new_game();
    game().analysis_mode = true;
    for (const auto& line : c.lines) {
      // Back to the root before each line, so lines with the same start share its nodes. For e4 e5
      // and e4 c5 the root keeps one child and the branch lies at depth 1; the count is then the
      // number of line ends, 2.
      game().set_current_path({});
      for (const char* san : line) ASSERT_TRUE(game::play_san_move(game(), san).has_value()) << c.what << san;
    }
    tb().bulk_import.reset();
    act(K::BulkImportToOpenings);
    ASSERT_TRUE(tb().bulk_import.has_value()) << c.what;
    EXPECT_EQ(tb().bulk_import->line_count, c.count) << c.what;
    // The proposal and the side in use are separate fields that start out equal.
    EXPECT_EQ(tb().bulk_import->proposed_side, static_cast<std::uint8_t>(c.side)) << c.what;
    EXPECT_EQ(tb().bulk_import->side, static_cast<std::uint8_t>(c.side)) << c.what;
    EXPECT_TRUE(tb().bulk_import->opening_name.empty());
  }
}

TEST_F(MenuDispatchTest, FileActionsOpenTheirDialogAndAreIgnoredWhileOneIsPending) {
  struct Case {
    K action;
    platform::NativeDialog dialog;
    const char* title;
    std::vector<FileDialogFilter> filters;
  };
  const Case cases[] = {
      {K::SavePgn, platform::NativeDialog::SaveFile, "Save PGN", {{"PGN files", {"pgn"}}}},
      {K::CreateDatabase, platform::NativeDialog::PickFolder, "Create or Open Database", {}},
      {K::OpenDatabase, platform::NativeDialog::PickFolder, "Open Database", {}},
      {K::OpenMorvexFile, platform::NativeDialog::OpenFile, "Open .morvex File", {{"Morvex packages", {"morvex"}}}},
      {K::ImportScalablePgn, platform::NativeDialog::OpenFiles, "Import PGN Files", {{"PGN files", {"pgn"}}}},
  };
  // The dialog backend keeps every request of the test, so this counts on through all the cases
  // and is not set back to 0.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    act(c.action);
    // Waits until the dialog is really up before going on; the other actions then meet one that is
    // pending.
    ASSERT_TRUE(dialogs->wait_shown(++shown)) << c.title;
    EXPECT_TRUE(app->file_dialogs.pending());
    for (K other : {K::SavePgn, K::OpenDatabase, K::OpenMorvexFile, K::ImportScalablePgn}) act(other);
    // Leaves time for a second dialog to appear if one had been started wrongly. Counting at once
    // could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto requests = dialogs->requests();
    ASSERT_EQ(requests.size(), shown) << c.title << ": an action while a dialog is pending is ignored";
    EXPECT_EQ(requests.back().dialog, c.dialog);
    EXPECT_EQ(requests.back().title, c.title);
    EXPECT_EQ(requests.back().filters, c.filters) << c.title;
    // The dialog is cancelled and its result taken before the next case, as the next action would
    // be ignored while this one was pending. A cancelled dialog still delivers a result, which is
    // what the wait relies on.
    dialogs->cancel();
    ASSERT_TRUE(wait_result().has_value());
  }
  EXPECT_FALSE(tb().status.has_value()) << "ignored silently";
}

// ---- finished dialogs ----------------------------------------------------------

FileDialogResult single(FileDialogKind kind, std::optional<fs::path> path) {
  // Builds the result of a dialog for one path. An absent path is how a cancelled dialog looks.
  FileDialogResult r;
  r.kind = kind;
  r.path = std::move(path);
  return r;
}

std::string file_text(const fs::path& p) {
  // Binary mode keeps line ends as they are on disk, which the exact comparisons need. A file that
  // cannot be opened gives an empty text, not an error.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MenuDispatchTest, SavedPgnAndFenFilesHoldTheGame) {
  play({"e4", "c5"});
  app->handle_file_dialog_result(single(FileDialogKind::SavePgn, dir / "game.pgn"));
  expect_status("PGN saved to " + (dir / "game.pgn").string(), false);
  // Searched for and not compared whole, because the headers of the PGN stand before the moves.
  EXPECT_NE(file_text(dir / "game.pgn").find("1. e4 c5"), std::string::npos) << file_text(dir / "game.pgn");

  app->handle_file_dialog_result(single(FileDialogKind::SaveFen, dir / "pos.fen"));
  expect_status("FEN saved to " + (dir / "pos.fen").string(), false);
  // The position after 1. e4 c5: White is to move, the halfmove clock is 0 after a pawn move, and
  // the move number has gone up to 2 with Black's reply. The file must hold exactly this text.
  EXPECT_EQ(file_text(dir / "pos.fen"), "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  EXPECT_EQ(file_text(dir / "pos.fen"), game().current_position().to_fen()) << "no line end added";
}

TEST_F(MenuDispatchTest, AFileThatCannotBeWrittenIsReportedWithTheSystemsText) {
  // The folder gets a mode that lets its owner list and enter it but create nothing inside, so a
  // save there fails for an ordinary user.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anyway; use a path under a file instead
  // For root the path leads through game.pgn, which the next line makes an ordinary file. Nothing
  // can be created below a file, whatever the rights.
  const fs::path target = root ? dir / "game.pgn" / "x.pgn" : locked / "x.pgn";
  if (root) std::ofstream(dir / "game.pgn") << "a file, not a folder";
  app->handle_file_dialog_result(single(FileDialogKind::SavePgn, target));
  ASSERT_TRUE(tb().status.has_value());
  EXPECT_TRUE(tb().status->starts_with("Could not save PGN: ")) << *tb().status;
  // The system's text differs between the two ways of failing, so only its presence after the
  // prefix is checked.
  EXPECT_GT(tb().status->size(), std::string("Could not save PGN: ").size());
  EXPECT_TRUE(tb().status_is_error);
  app->handle_file_dialog_result(single(FileDialogKind::SaveFen, target));
  EXPECT_TRUE(tb().status->starts_with("Could not save FEN: ")) << *tb().status;
  ::chmod(locked.c_str(), 0700);
}

// A save that fails part-way (here: the process may write no file larger
// than 32 bytes, as a full disk would stop it) leaves the file it would have
// replaced as it was, since the text goes to a temporary file first.
TEST_F(MenuDispatchTest, AFailedPgnSaveKeepsTheFileItWouldReplace) {
  // The PGN of this game has to be longer than the 32 byte limit set below, otherwise the save
  // would succeed.
  play({"e4", "c5", "Nf3", "d6"});
  const fs::path target = dir / "kept.pgn";
  const std::string before = "[Event \"old\"]\n\n*\n";  // 24 bytes
  std::ofstream(target, std::ios::binary) << before;
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the application can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  app->handle_file_dialog_result(single(FileDialogKind::SavePgn, target));
  // Restored right after the save and before any check, because the limit holds for the whole
  // process, including a log file the test runner may write.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(tb().status.has_value());
  EXPECT_TRUE(tb().status->starts_with("Could not save PGN: ")) << *tb().status;
  EXPECT_TRUE(tb().status_is_error);
  EXPECT_EQ(file_text(target), before);
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(MenuDispatchTest, ACancelledDialogOnlyDropsTheWaitingPgnExport) {
  for (auto kind : {FileDialogKind::SavePgn, FileDialogKind::OpenPackage, FileDialogKind::ExportDatabasePgn}) {
    // Cleared for each kind, so the comparison below demands exactly one call per cancelled
    // dialog.
    db->calls.clear();
    app->handle_file_dialog_result(single(kind, std::nullopt));
    EXPECT_EQ(db->calls, std::vector<std::string>{"clear_pgn_export"});
  }
  EXPECT_FALSE(tb().status.has_value());
  EXPECT_FALSE(fs::exists(dir / "game.pgn"));
  // A cancelled several-files dialog still reaches the import with no list.
  db->calls.clear();
  FileDialogResult several;
  several.kind = FileDialogKind::ImportPgnFiles;
  // The paths stay absent, which is the cancelled form of a dialog for several files. It takes
  // another way than the single ones: the import receives an empty optional, and the waiting
  // export is not dropped.
  several.several = true;
  app->handle_file_dialog_result(several);
  EXPECT_TRUE(db->calls.empty());
  ASSERT_EQ(db->imports.size(), 1u);
  EXPECT_FALSE(db->imports[0].has_value());
}

TEST_F(MenuDispatchTest, DatabaseResults) {
  struct Case {
    const char* what;
    FileDialogResult result;
    std::optional<std::string> refuse;
    std::optional<std::string> status;
  };
  FileDialogResult files;
  files.kind = FileDialogKind::ImportPgnFiles;
  files.several = true;
  files.paths = std::vector<fs::path>{"/b.pgn", "/a.pgn"};
  const Case cases[] = {
      {"open folder", single(FileDialogKind::OpenOrCreateDatabase, "/db"), std::nullopt, std::nullopt},
      {"open refused", single(FileDialogKind::OpenOrCreateDatabase, "/db"), std::string("At most 10 databases."),
       std::string("At most 10 databases.")},
      {"kind 3 opens too", single(static_cast<FileDialogKind>(3), "/db"), std::nullopt, std::nullopt},
      {"import files", files, std::nullopt, std::nullopt},
      {"whole-database export", single(FileDialogKind::ExportDatabasePgn, "/all.pgn"), std::nullopt, std::nullopt},
      {"kind 10 is dropped", single(static_cast<FileDialogKind>(10), "/x"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    *db = FakeDatabases{};
    // Set after the fake has been given fresh contents, since that assignment would wipe it.
    // Assigning in place keeps the object's address, so the App's pointer and db both stay valid.
    db->refuse = c.refuse;
    tb().status.reset();
    app->handle_file_dialog_result(c.result);
    EXPECT_EQ(tb().status, c.status) << c.what;
    if (c.status) {
      EXPECT_TRUE(tb().status_is_error) << c.what;
    }
  }
  // What reached the manager.
  *db = FakeDatabases{};
  // The loop above checks only the messages. This second pass runs the results in a row on a fresh
  // fake and checks what was recorded, so the dropped kind 10 must leave no trace among the
  // others.
  app->handle_file_dialog_result(single(FileDialogKind::OpenOrCreateDatabase, "/db"));
  app->handle_file_dialog_result(files);
  app->handle_file_dialog_result(single(FileDialogKind::ExportDatabasePgn, "/all.pgn"));
  app->handle_file_dialog_result(single(static_cast<FileDialogKind>(10), "/x"));
  EXPECT_EQ(db->opened, (std::vector<fs::path>{"/db"}));
  ASSERT_EQ(db->imports.size(), 1u);
  // The files are handed on in the order the dialog gave them, /b.pgn before /a.pgn, without
  // sorting.
  EXPECT_EQ(db->imports[0], files.paths);
  EXPECT_TRUE(db->calls.empty());
  EXPECT_EQ(db->exports, std::vector<fs::path>{"/all.pgn"});
}

TEST_F(MenuDispatchTest, PackageResultsReachThePackageDialogAndTheImport) {
  // The export dialog is opened first, as the chosen path is meant for the one that is open.
  app->handle_menu_action(MenuAction::of(K::ExportMorvex));
  app->handle_file_dialog_result(single(FileDialogKind::ExportPackage, dir / "out.morvex"));
  EXPECT_EQ(app->package_export_dialog.output_path, dir / "out.morvex");

  // A file that is no package: the import runs on its thread and reports.
  const fs::path bad = dir / "bad.morvex";
  std::ofstream(bad) << "not a zip archive";
  app->handle_file_dialog_result(single(FileDialogKind::OpenPackage, bad));
  ASSERT_TRUE(app->package_import_job.has_value());
  // The job ends on its own thread, but its outcome is taken up only during a frame. Without
  // frames package_import_job would stay set until the time limit.
  HeadlessFrames frames;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // generous: a loaded machine
  while (app->package_import_job && std::chrono::steady_clock::now() < end) {
    frames.run(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Separates a finished import from a loop that ran out of time, before the status is read.
  ASSERT_FALSE(app->package_import_job.has_value());
  ASSERT_TRUE(tb().status.has_value());
  EXPECT_TRUE(tb().status->starts_with("Import failed: ")) << *tb().status;
  EXPECT_TRUE(tb().status_is_error);
  EXPECT_TRUE(db->opened.empty()) << "nothing is opened after a failed import";
}

TEST_F(MenuDispatchTest, EngineFilesGoToTheirSlot) {
  const fs::path missing = dir / "no-engine";
  app->handle_file_dialog_result(single(FileDialogKind::EngineSlotB, missing));
  // The path is kept in the slot even though no such program exists, so the slot can still show
  // what was chosen.
  EXPECT_EQ(app->state.engine_b.engine_path(), missing.string());
  EXPECT_EQ(app->state.engine_a.state(), engine::EngineState::Idle) << "slot A untouched";

  // The free slot: A while A has no engine; B when A has one and B has none.
  app->handle_file_dialog_result(single(FileDialogKind::EngineFreeSlot, missing));
  EXPECT_EQ(app->state.engine_a.engine_path(), missing.string());
  app->handle_file_dialog_result(single(FileDialogKind::EngineSlotA, "/usr/games/stockfish"));
  // Reaching Handshaking shows that the program was started, so slot A now has an engine and no
  // longer counts as free.
  EXPECT_EQ(app->state.engine_a.state(), engine::EngineState::Handshaking);
  app->handle_file_dialog_result(single(FileDialogKind::EngineSlotB, "/usr/games/stockfish"));
  // Leaves B empty while A is occupied, which is the state in which the free slot has to be B.
  app->state.engine_b.unload();
  app->handle_file_dialog_result(single(FileDialogKind::EngineFreeSlot, "/usr/games/stockfish"));
  EXPECT_EQ(app->state.engine_b.engine_path(), "/usr/games/stockfish");
  EXPECT_EQ(app->state.engine_b.state(), engine::EngineState::Handshaking);
}

TEST_F(MenuDispatchTest, ADialogThatCouldNotBeShownSaysWhy) {
  // The path is absent, just as after a cancel, but a failure text is set. The text decides: it is
  // shown as an error, where a plain cancel stays silent.
  FileDialogResult r = single(FileDialogKind::SavePgn, std::nullopt);
  r.failure = "File dialogs need the program \"zenity\", which was not found. Install zenity.";
  app->handle_file_dialog_result(r);
  expect_status(*r.failure, true);
}

}  // namespace
}  // namespace morvex::app
