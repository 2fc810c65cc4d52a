// Saves, updates, copies, splits, repertoire lines and game loads, end to
// end through real store workers.

#include <gtest/gtest.h>

#include "app/database/game_conversion.h"
#include "chess/position.h"
#include "chess/san.h"
#include "chess/zobrist.h"
#include "database/columns/opening_fields.h"
#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using GameOperationsTest = ManagerTest;

// Follows a save from the refusal without a database, through the request and the store's answer,
// to a save that the store turns down. Success of save_game means only that the request went out;
// the outcome arrives with a later frame.
TEST_F(GameOperationsTest, ASaveIsReportedOnlyWhenTheStoreConfirmsIt) {
  auto none = manager_.save_game(board_record("Nobody"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No database open. Open or create a database first.");

  open("games");
  const std::uint64_t first_id = manager_.next_request_id;
  ASSERT_TRUE(manager_.save_game(board_record("Alice")));
  ASSERT_TRUE(manager_.save_game(board_record("Alice")));
  EXPECT_EQ(manager_.next_request_id, first_id + 2) << "consecutive request ids";
  EXPECT_FALSE(manager_.take_status_line()) << "nothing is said before the store answers";
  // The lambda is called on the spot. It settles first, because the log is read only once the
  // worker has answered both requests.
  const auto adds = [&] {
    settle();
    return log_->all<Cmd::AddGame>();
  }();
  ASSERT_EQ(adds.size(), 2u);
  // The row goes out with id 0 and the store assigns the real one, which comes back with the
  // confirmation.
  EXPECT_EQ(adds[0].row.game_id, 0u);
  EXPECT_EQ(adds[1].request_id, adds[0].request_id + 1);
  // Three moves make four positions, the start included.
  EXPECT_EQ(adds[0].positions.size(), 4u);
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game saved to database.", false}));
  ASSERT_TRUE(manager_.board_game_saved);
  EXPECT_EQ(manager_.board_game_saved->database, manager_.tabs[0].id);
  // Two saves were confirmed, and the later confirmation replaces the earlier one, so this is the
  // id of the second game.
  EXPECT_EQ(manager_.board_game_saved->game_id, 2u);
  EXPECT_EQ(manager_.tabs[0].games_added, 2u);
  EXPECT_EQ(whites_of(0), (std::vector<std::string>{"Alice", "Alice"}));

  // A game the store refuses (no name for White) is reported with its reason.
  ASSERT_TRUE(manager_.save_game(board_record("")));
  settle();
  const auto status = manager_.take_status_line();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->is_error);
  EXPECT_TRUE(status->text.starts_with("Save failed: Validation error: field 'white'")) << status->text;
  // A failure is shown in two places with the same text: the general status line and the tab of
  // the database concerned. The count of added games must not move.
  EXPECT_EQ(manager_.tabs[0].status_message, status->text);
  EXPECT_EQ(manager_.tabs[0].games_added, 2u);
}

TEST_F(GameOperationsTest, ClosingRightAfterASaveStillReportsIt) {
  open("a");
  open("b");
  manager_.selected = 1;
  ASSERT_TRUE(manager_.save_game(board_record("Last")));
  manager_.close_database(1);  // the worker finishes the save first
  // There is no settle before this check: closing has to wait for the worker and take in its last
  // replies itself. The database is then opened again to show that the game really reached the
  // disk.
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game saved to database.", false}));
  open("b");
  EXPECT_EQ(whites_of(1), std::vector<std::string>{"Last"});
}

// This form of saving is for callers that save without the user asking for a message. It returns
// the time in milliseconds since the epoch, stays silent on success, and here refuses an index
// beyond the open tabs.
TEST_F(GameOperationsTest, SaveAtGivesTheClockAndReportsOnlyFailures) {
  auto refused = manager_.save_game_at(std::size_t{3}, board_record("X"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Database index 3 is out of bounds.");
  open("puzzles");
  game::GameRecord record = board_record("Puzzle");
  // Taken before the call to give a lower bound for the returned time. The upper bound is 60,000
  // ms, one minute, which leaves room for a slow machine.
  const auto before = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  auto saved = manager_.save_game_at(std::size_t{0}, record);
  ASSERT_TRUE(saved);
  EXPECT_GE(*saved, before);
  EXPECT_LT(*saved, before + 60'000);
  settle();
  EXPECT_FALSE(manager_.take_status_line());
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"Puzzle"});
}

// The sender keeps the request id and fetches the answer by it, so one good and one refused save
// can be under way together without their answers being mixed up.
TEST_F(GameOperationsTest, RecordSavesKeepTheStoresAnswerForTheSender) {
  open("puzzles");
  const OpenDatabaseId puzzles = manager_.tabs[0].id;
  auto good = manager_.send_record(puzzles, board_record("Puzzle"));
  auto bad = manager_.send_record(puzzles, board_record(""));  // the store refuses a game without White
  ASSERT_TRUE(good && bad);
  EXPECT_FALSE(manager_.take_record_reply(*good)) << "nothing before the store answers";
  settle();
  EXPECT_EQ(manager_.take_record_reply(*good), (std::expected<std::uint64_t, std::string>(1u)));
  EXPECT_FALSE(manager_.take_record_reply(*good)) << "taken once";
  // Two layers are unwrapped: the outer optional says whether an answer has arrived, the inner
  // expected whether it is a game id or a reason. The first must be present before the second can
  // be read.
  auto refused = manager_.take_record_reply(*bad);
  ASSERT_TRUE(refused);
  ASSERT_FALSE(refused->has_value());
  EXPECT_TRUE(refused->error().starts_with("Save failed: Validation error")) << refused->error();

  // A closed database is noticed at once, by its id, so the error comes from the call and no
  // request id is given out.
  manager_.close_database(0);
  auto closed = manager_.send_record(puzzles, board_record("Late"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), kDatabaseNoLongerOpen);
}

// After "Update in Database" the browser's detail section shows the game as
// it is stored now, under its new id, without another click on its row.
TEST_F(GameOperationsTest, TheDetailOfAnUpdatedGameShowsItAsStored) {
  open("games");
  save_games(0, {"Before", "Other"});
  DatabaseTab& tab = manager_.tabs[0];
  // The user's click on the first row: selected, detail asked for and shown.
  BrowseTabLink link;
  // The link points into this tab and the lambda refers to it, so no tab may be opened or closed
  // while the link is in use.
  link.events = &tab.pending_events;
  link.send = [&tab](database::WorkerCommand command) { tab.worker.send(std::move(command)); };
  // The order matters: the manager's frame takes in the worker's replies first, then the browser
  // picks up what they left in the tab's events.
  const auto browser_frame = [&] {
    frame();
    tab.browser.begin_frame(link, manager_.next_request_id);
  };
  tab.browser.handle_row_response(RowResponse{.hovered = true, .clicked = true}, 0, 1, {}, link,
                                  manager_.next_request_id);
  ASSERT_TRUE(pump_until([&] {
    browser_frame();
    return tab.browser.detail_game.has_value();
  }));
  ASSERT_EQ(tab.browser.detail_game->white, "Before");

  // A copy is edited, so the browser goes on showing the old name until the stored row has come
  // back. Otherwise the wait below could end without a reload.
  database::GameRow edited = *tab.browser.detail_game;
  edited.white = "After";
  ASSERT_TRUE(manager_.update_game(tab.id, 1, edited));
  ASSERT_TRUE(pump_until([&] {
    browser_frame();
    // The detail may be absent while it is fetched again, so its presence is tested before its
    // content.
    return tab.browser.detail_game && tab.browser.detail_game->white == "After";
  }));
  ASSERT_TRUE(manager_.upserted_game_id);
  // An update gives the game a new id. The selection has to move along with the detail, since the
  // old id no longer names a game and asking for it would end in an error message.
  EXPECT_EQ(tab.browser.selected_game_id, manager_.upserted_game_id->new_game_id);
  EXPECT_EQ(tab.browser.detail_game->game_id, manager_.upserted_game_id->new_game_id);
  EXPECT_FALSE(tab.browser.error_message) << *tab.browser.error_message;
}

// Shows why a game is tied to an OpenDatabaseId and not to a tab index: closing an earlier tab
// shifts the later ones, while the id goes on naming the same database.
TEST_F(GameOperationsTest, AnUpdateReachesTheSameDatabaseAfterAnEarlierTabCloses) {
  open("first");
  open("second");
  open("source");
  save_games(0, {"F"});
  save_games(1, {"S"});
  save_games(2, {"Before"});
  // The board game comes from tab 2; only its id is kept across frames.
  manager_.request_game_load(2, 1);
  std::optional<LoadedGame> loaded;
  // The assignment sits inside the condition because taking the game also removes it from the
  // manager; a separate call afterwards would find nothing.
  pump_until([&] { return (loaded = manager_.take_loaded_game()).has_value(); });
  ASSERT_EQ(loaded->row.white, "Before");
  const OpenDatabaseId source = loaded->database;
  EXPECT_EQ(source, manager_.tabs[2].id);

  // The tabs move up: "second" goes from index 1 to 0 and "source" from 2 to 1. The old index 2
  // now lies past the end.
  manager_.close_database(0);
  database::GameRow edited = loaded->row;
  edited.white = "After";
  ASSERT_TRUE(manager_.update_game(source, loaded->row.game_id, edited));
  settle();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game saved to database.", false}));
  ASSERT_TRUE(manager_.upserted_game_id);
  EXPECT_EQ(manager_.upserted_game_id->database, source);
  EXPECT_EQ(manager_.upserted_game_id->replaced_game_id, 1u);
  // The store replaces the game under a new id, so both ids are reported and whoever holds the old
  // one can switch over.
  EXPECT_NE(manager_.upserted_game_id->new_game_id, 1u);
  ASSERT_EQ(manager_.tabs.size(), 2u);
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"S"}) << "the database now at index 0 is untouched";
  EXPECT_EQ(whites_of(1), std::vector<std::string>{"After"});

  // Once the source database has closed, the update is refused, and the
  // index form keeps its bounds text.
  manager_.close_database(1);
  auto gone = manager_.update_game(source, 2, edited);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Database is no longer open.");
  // With one database left, index 1 is the first one out of bounds, and the message gives both
  // numbers.
  auto out = manager_.update_game(std::size_t{1}, 2, edited);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Database index 1 is out of bounds (have 1 databases).");
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"S"});
}

// The close ends the waiting load itself. Without that the request would stay pending for good, as
// no worker is left to answer it. The message is there at once, with no frame in between.
TEST_F(GameOperationsTest, ALoadFromADatabaseThatClosedEndsWithAMessage) {
  open("a");
  open("b");
  save_games(1, {"B"});
  manager_.request_game_load(1, 1);
  manager_.close_database(1);
  EXPECT_FALSE(manager_.take_loaded_game());
  EXPECT_FALSE(manager_.pending_game_load);
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Database is no longer open.", true}));
}

TEST_F(GameOperationsTest, AnOlderLoadReplyIsIgnoredAndALoadOfNoGameSaysSo) {
  open("a");
  save_games(0, {"One", "Two"});
  // No frame runs between the two requests, so the first cannot have been answered by the time the
  // second takes its place. Its reply may still arrive and must not be taken for the second's.
  manager_.request_game_load(0, 1);
  manager_.request_game_load(0, 2);  // replaces the first
  std::optional<LoadedGame> loaded;
  pump_until([&] { return (loaded = manager_.take_loaded_game()).has_value(); });
  EXPECT_EQ(loaded->row.white, "Two");

  manager_.request_game_load(0, 99);
  pump_until([&] {
    // Checked on each pass, so that a game handed over at any point of the wait fails the test,
    // not just one left at the end.
    EXPECT_FALSE(manager_.take_loaded_game());
    return !manager_.pending_game_load;
  });
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game not found.", true}));
}

TEST_F(GameOperationsTest, SaveACopyIntoAnotherDatabase) {
  open("a");
  open("b");
  save_games(0, {"Original"});
  // The row is built from a board record and never stored in "a", so the copy can only come from
  // the row handed over.
  const database::GameRow row = game_to_store_record(board_record("Copied"));
  manager_.selected = 0;
  manager_.save_copy_to(row, std::size_t{5});
  // The call has no result to test. The refusal is read from tab 0, the selected one, as there is
  // no target tab to show it.
  EXPECT_EQ(manager_.tabs[0].status_message, "Failed to save copy: target database index 5 is invalid.");
  manager_.save_copy_to(row, std::size_t{1});
  settle();
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game copy saved to database.", false}));
  EXPECT_EQ(whites_of(1), std::vector<std::string>{"Copied"});
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"Original"});

  // The id is copied while the tab still exists; after the close it is the only way left to name
  // that database.
  const OpenDatabaseId b = manager_.tabs[1].id;
  manager_.close_database(1);
  manager_.save_copy_to(row, b);
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Database is no longer open.", true}));
}

// The marker is the ply that opens the second part. With marker 4, plies 1 to 3 ("e4 e5 Nf3") form
// the first game and plies 4 to 10, seven moves from "Nc6" on, the second. The original is deleted
// only after both parts are confirmed, so a failure on the way cannot lose it.
TEST_F(GameOperationsTest, SplitAddsBothPartsBeforeTheOriginalGoes) {
  open("games");
  const std::vector<std::string> moves = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7"};
  save_games(0, {});
  ASSERT_TRUE(manager_.save_game(board_record("Long", moves)));
  settle();
  (void)manager_.take_status_line();
  const database::GameRow original = games_of(0).at(0);

  // Marker 1 would leave no moves for the first part, and marker 0 lies before the first ply. Both
  // are refused before anything is sent.
  for (std::uint32_t marker : {0u, 1u}) {
    auto refused = manager_.split_game_at_marker(0, original, marker);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Split failed: Validation error: field 'marker_ply' - "))
        << refused.error();
  }
  auto out = manager_.split_game_at_marker(4, original, 4);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Database index 4 is out of bounds (have 1 databases).");

  // Forgets the original's own AddGame, so the two counted below are the two parts.
  log_->clear();
  ASSERT_TRUE(manager_.split_game_at_marker(0, original, 4));
  settle();
  settle();  // the deletion goes out once both adds are confirmed
  EXPECT_EQ(manager_.take_status_line(), (StatusLine{"Game split into two games.", false}));
  const auto adds = log_->all<Cmd::AddGame>();
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[0].row.game_id, 0u);
  EXPECT_EQ(adds[1].row.game_id, 0u);
  const auto deletes = log_->all<Cmd::DeleteGame>();
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].game_id, original.game_id);
  // Request ids grow in the order of sending, so a larger id shows that the deletion left after
  // the second add.
  EXPECT_GT(deletes[0].request_id, adds[1].request_id) << "the original goes last";

  const auto games = games_of(0);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].moves, "e4 e5 Nf3");
  EXPECT_EQ(games[1].moves, "Nc6 Bb5 a6 Ba4 Nf6 O-O Be7");
  // The second part starts from the middle of a game, and its event column holds that position.
  // The conversion reads it back as the FEN tag.
  EXPECT_EQ(games[1].event, store_record_to_game(games[1]).metadata.extra_tags.at("FEN"));
}

// One part is accepted and the other refused. The accepted one must be removed again, or the
// database would hold both the whole game and its beginning.
TEST_F(GameOperationsTest, ASplitWhosePartIsRefusedLeavesTheOriginalAlone) {
  open("games");
  save_games(0, {"Keep"});
  // The row handed to the split: its second part is longer than the store
  // takes (10000 bytes of moves), its first part is fine.
  database::GameRow row = games_of(0).at(0);
  row.moves = "e4 e5";
  // Each round adds 16 bytes, so 700 rounds make 11,200, above the limit. The knights return to
  // their squares each time, which keeps every move playable however long the text grows. Only
  // this copy changes, not the stored game.
  for (int i = 0; i < 700; ++i) row.moves += " Nf3 Nf6 Ng1 Ng8";
  log_->clear();
  // Marker 3 leaves "e4 e5" for the first part and puts the whole overlong tail in the second.
  ASSERT_TRUE(manager_.split_game_at_marker(0, row, 3));
  settle();
  settle();  // the first part is taken back once both answers are in
  const auto status = manager_.take_status_line();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->is_error);
  EXPECT_TRUE(status->text.starts_with("Split failed: Validation error: field 'moves'")) << status->text;
  const auto deletes = log_->all<Cmd::DeleteGame>();
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_NE(deletes[0].game_id, row.game_id) << "the original is never deleted";
  EXPECT_EQ(whites_of(0), std::vector<std::string>{"Keep"});
  EXPECT_EQ(games_of(0).at(0).game_id, row.game_id);
}

// Takes repertoire lines through their whole life. They are stored as games in the database
// designated Openings, while lookups use a cache in the manager. Adding and deleting mark that
// cache dirty, and a requested reload clears the mark when the reply comes.
TEST_F(GameOperationsTest, RepertoireLinesAddReloadLookUpAndDelete) {
  auto none = manager_.add_opening_line({"e4"}, game::LineSide::White, "King's Pawn", std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "No database is designated as \"Openings\". Please assign an Openings designation to a database first.");
  auto no_delete = manager_.delete_opening_line(1);
  ASSERT_FALSE(no_delete);
  EXPECT_EQ(no_delete.error(), "No database is designated as \"Openings\". Cannot delete opening line.");

  open("other");
  open("repertoire");
  manager_.set_designation(1, DatabaseDesignation::Openings);
  // Four lines with different gaps in their names, stored as games 1 to 4 in this order. The
  // checks after the reload depend on these ids.
  ASSERT_TRUE(manager_.add_opening_line({"e4", "c5"}, game::LineSide::Black, "Sicilian", "", std::nullopt));
  ASSERT_TRUE(manager_.add_opening_line({"e4", "e5", "Nf3", "Nc6"}, game::LineSide::White, "Open Game",
                                        "Two Knights", std::string(250, 's')));
  ASSERT_TRUE(manager_.add_opening_line({"e4", "e5", "Nf3", "Nf6"}, game::LineSide::Both, "", "Petrov", "Classical"));
  ASSERT_TRUE(manager_.add_opening_line({"d4"}, game::LineSide::White, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  settle();

  manager_.request_opening_lines();
  ASSERT_TRUE(manager_.pending_repertoire_query);
  EXPECT_EQ(manager_.pending_repertoire_query->database, manager_.tabs[1].id);
  pump_until([&] { return !manager_.repertoire_lines_dirty; });
  ASSERT_EQ(manager_.repertoire_lines.size(), 4u);
  std::map<std::uint64_t, CachedRepertoireLine> by_id;
  // Indexed by id, so the checks do not depend on the order in which the store returns the lines.
  for (const auto& line : manager_.repertoire_lines) by_id[line.game_id] = line;
  EXPECT_EQ(by_id[1].moves, (std::vector<std::string>{"e4", "c5"}));
  EXPECT_EQ(by_id[1].side, game::LineSide::Black);
  EXPECT_EQ(by_id[1].name, "Sicilian");
  EXPECT_EQ(by_id[1].variation, std::nullopt) << "an empty name stays absent";
  // The 250 characters given above are clipped to 200 on the way.
  EXPECT_EQ(by_id[2].sub_variation, std::string(200, 's'));
  EXPECT_EQ(by_id[3].name, "Opening Repertoire") << "without an opening name, the event";
  EXPECT_EQ(by_id[3].side, game::LineSide::Both);
  EXPECT_EQ(by_id[4].name, "Opening Repertoire");
  EXPECT_EQ(by_id[4].variation, std::nullopt);

  // Longest shared start wins; a tie goes to the larger id.
  const auto found = manager_.lookup_opening_name({"e4", "e5", "Nf3"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "Petrov");
  EXPECT_EQ(found->second, "Classical");
  EXPECT_FALSE(manager_.lookup_opening_name({}));
  EXPECT_FALSE(manager_.lookup_opening_name({"c4"}));

  ASSERT_TRUE(manager_.delete_opening_line(3));
  ASSERT_TRUE(manager_.delete_opening_line(77));  // not cached: still sent
  EXPECT_EQ(manager_.repertoire_lines.size(), 3u);
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  settle();
  const auto deletes = log_->all<Cmd::DeleteGame>();
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[1].game_id, 77u);

  // Closing the Openings database empties the cache; asking again without
  // one clears the flag.
  manager_.close_database(1);
  EXPECT_TRUE(manager_.repertoire_lines.empty());
  manager_.request_opening_lines();
  EXPECT_FALSE(manager_.repertoire_lines_dirty);
  EXPECT_FALSE(manager_.pending_repertoire_query);
}

TEST_F(GameOperationsTest, AReloadAskedOfAFormerOpeningsDatabaseIsForgotten) {
  open("old");
  open("new");
  ASSERT_TRUE(manager_.save_game(board_record("Not a line")));  // into "new", the selected one
  manager_.set_designation(0, DatabaseDesignation::Openings);
  manager_.request_opening_lines();
  // Moving the designation drops the waiting query but leaves the cache dirty, so the next request
  // goes to the new holder. If the old reply were accepted, the cache would show the wrong
  // database's lines and count as up to date.
  manager_.set_designation(1, DatabaseDesignation::Openings);  // before the reply
  EXPECT_FALSE(manager_.pending_repertoire_query);
  EXPECT_TRUE(manager_.repertoire_lines_dirty);
  settle();
  EXPECT_TRUE(manager_.repertoire_lines_dirty) << "the old database's reply does not fill the cache";
  manager_.request_opening_lines();
  pump_until([&] { return !manager_.repertoire_lines_dirty; });
  ASSERT_EQ(manager_.repertoire_lines.size(), 1u);
  // These are the default moves of a board record: the game saved in "new" is read as a line,
  // which shows where the reload came from.
  EXPECT_EQ(manager_.repertoire_lines[0].moves, (std::vector<std::string>{"e4", "e5", "Nf3"}));
}

TEST_F(GameOperationsTest, LookupTableOfTheCachedLines) {
  // The cache is filled by hand, so the lookup is tested without a database or worker. Against the
  // query below, the Sicilian shares one move and the other two share three; of those, id 9 beats
  // id 2.
  manager_.repertoire_lines = {
      {{"e4", "c5"}, "Sicilian", "Open", std::nullopt, 5, game::LineSide::Black},
      {{"e4", "e5", "Nf3", "Nc6"}, "Open Game", "Italian", std::nullopt, 2, game::LineSide::White},
      {{"e4", "e5", "Nf3", "Nf6"}, "Open Game", "Petrov", "Classical", 9, game::LineSide::Both},
  };
  const auto found = manager_.lookup_opening_name({"e4", "e5", "Nf3"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "Petrov");
  // The only line differs at its first move. A shared start of length zero is no match, even
  // though the line has a variation name to offer.
  manager_.repertoire_lines = {{{"d4"}, std::nullopt, "QG", std::nullopt, 1, game::LineSide::White}};
  EXPECT_FALSE(manager_.lookup_opening_name({"e4", "e5", "Nf3"}));
}

// Covers the whole way of a game with a set-up start: editor, record, store, load, and board
// again. The start has to survive each step, because these king and pawn moves cannot be played
// from the standard position.
TEST_F(GameOperationsTest, ASetUpGameSavedAndLoadedComesBackWithItsStart) {
  open("studies");
  game::GameState editor;
  editor.reset_to_position(*chess::Position::from_fen("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"));
  for (const char* san : {"Kd6", "Kd8", "e6", "Ke8", "e7"}) ASSERT_TRUE(game::play_san_move(editor, san));
  auto record = editor.to_record();
  ASSERT_TRUE(record);
  // The name is filled in because the store refuses a game without White.
  record->metadata.white = "Study";
  ASSERT_TRUE(manager_.save_game(*record));
  settle();
  ASSERT_TRUE(manager_.board_game_saved);
  // The load uses the id that the store confirmed, not an assumed one.
  manager_.request_game_load(0, manager_.board_game_saved->game_id);
  std::optional<LoadedGame> loaded;
  pump_until([&] { return (loaded = manager_.take_loaded_game()).has_value(); });
  game::GameState board;
  ASSERT_TRUE(board.load_record(store_record_to_game(loaded->row)));
  EXPECT_EQ(board.root.position.to_fen(), "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1");
  EXPECT_EQ(board.main_line_length(), 5u);

  // Its positions are the ones of the game: a search for the position after
  // "Kd6" finds it at ply 1.
  chess::Position after = *chess::Position::from_fen("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1");
  after = after.apply_move(*chess::parse_san(after, "Kd6"));
  const auto positions = log_->all<Cmd::AddGame>().at(0).positions;
  // Five moves and the start make six positions. Index 1 is the board after the first move, which
  // is compared with a hash worked out separately from the FEN.
  ASSERT_EQ(positions.size(), 6u);
  EXPECT_EQ(positions[1].position_hash, chess::zobrist_hash(chess::ZobristKeys::standard(), after));
}

}  // namespace
}  // namespace morvex::app::testing
