/*
 * Exercises saving, updating, copying, splitting and cancelling from the move list, first against
 * a real store worker and then against a scripted store. A click sends a request and leaves it in
 * SaveRowState::pending; nothing about the outcome is known yet. A later poll_save_reply takes the
 * store's answer and changes the game's link, its save error or the time behind the saved label.
 * Tests therefore follow the order click, reply, poll, and pass the clock in so that the label's
 * timing does not depend on how fast the worker is.
 */
#include "app/move_list/save_row.h"

#include <gtest/gtest.h>

#include "chess/position.h"

#include <map>
#include <string>
#include <thread>

#include "app/model/toolbar_state.h"
#include "app_move_list/game_builder.h"
#include "chess/zobrist.h"
#include "database/columns/annotation_json.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "database/scalable/scalable_database.h"
#include "database/services/store_worker.h"
#include "support/temp_dir.h"

namespace morvex::app::move_list {
namespace {

using namespace std::chrono_literals;
using testing::play_line;

// The store row of a board game as the tests need it: header, main line and
// annotation columns.
database::GameRow row_from_record(const game::GameRecord& record) {
  // The opening columns stay unset here, since they are not taken from the record. update_game
  // fills opening_tags and round afterwards when it is given them.
  database::GameRow row;
  row.white = record.metadata.white;
  row.black = record.metadata.black;
  row.result = std::string(game::game_result_text(record.metadata.result));
  row.event = record.metadata.event;
  // The separator goes before each move but the first, so e4 and e5 become "e4 e5" with no space
  // at either end. The tests compare this text exactly.
  for (std::size_t i = 0; i < record.moves.size(); ++i) row.moves += (i ? " " : "") + record.moves[i];
  row.comments = database::serialize_comments_json(record.comments);
  row.nags = database::serialize_nags_json(record.nags);
  row.variations = database::serialize_variations_json(record.variations);
  return row;
}

// The save service over a real store worker on a real columnar store in a
// temporary folder, the way the database manager serves it: every write is
// a worker command, and a reply is known only when the worker's event came.
class WorkerStore final : public GameStoreService {
 public:
  WorkerStore() {
    auto store = database::ScalableDatabase::create(dir_.path() / "games");
    EXPECT_TRUE(store) << store.error().display();
    // The store is moved into the worker, so from here on the tests can reach it only through
    // commands and events. That is why even reading a row back needs a request and a wait.
    auto handle = database::spawn_store_worker(std::move(*store));
    EXPECT_TRUE(handle) << handle.error();
    worker_.emplace(std::move(*handle));
  }
  ~WorkerStore() override {
    // Shutdown consumes the handle, hence the move. It runs in the destructor body, before the
    // members are destroyed, so the worker is told to stop while its temporary folder still
    // exists.
    if (worker_) std::move(*worker_).shutdown();
  }

  // Index 0 is the only valid one, and only while open_ is true. Saving, updating and reloading
  // check against this count before they send anything.
  std::size_t database_count() const override { return open_ ? 1 : 0; }
  std::optional<std::size_t> selected_database() const override { return selected_; }
  std::optional<std::filesystem::path> database_folder(std::size_t database) const override {
    if (database >= database_count()) return std::nullopt;
    return dir_.path() / "games";
  }
  bool has_openings_database() const override { return false; }

  std::expected<std::uint64_t, std::string> save_game(std::size_t database,
                                                      const game::GameRecord& record) override {
    if (database >= database_count()) return std::unexpected(out_of_bounds(database));
    database::GameRow row = row_from_record(record);
    // Saves, updates and reloads draw from the same counter, so an id names one request whatever
    // its kind. The increment comes first, which makes 101 the first id.
    const std::uint64_t id = ++next_request_;
    worker_->send(database::WorkerCommand::AddGame{row, positions(row), id});
    return id;
  }
  std::expected<std::uint64_t, std::string> update_game(std::size_t database, std::uint64_t game_id,
                                                        const game::GameRecord& record,
                                                        const std::optional<OpeningColumns>& opening) override {
    if (database >= database_count()) return std::unexpected(out_of_bounds(database));
    database::GameRow row = row_from_record(record);
    if (opening) {
      row.opening_tags = opening->opening_tags;
      row.round = opening->round;
    }
    const std::uint64_t id = ++next_request_;
    // The positions are derived from the same row that is sent, so the two agree. game_id names
    // the stored game to replace; the id it has afterwards comes back in the event and may differ.
    worker_->send(database::WorkerCommand::UpsertGame{row, positions(row), id, game_id});
    return id;
  }
  std::expected<std::uint64_t, std::string> split_game_at_marker(std::size_t, std::uint64_t, const game::GameRecord&,
                                                                  const OpeningColumns&, std::uint32_t) override {
    return std::unexpected("not served here");
  }
  std::expected<void, std::string> reload_game(std::size_t database, std::uint64_t game_id) override {
    if (database >= database_count()) return std::unexpected(out_of_bounds(database));
    // Only the newest reload is remembered. An answer to an earlier one no longer matches in
    // drain() and is ignored. Success here means the command was sent, not that the game was
    // found.
    reload_request_ = ++next_request_;
    worker_->send(database::WorkerCommand::GetGame{*reload_request_, game_id});
    return {};
  }
  std::optional<StoreReply> take_reply(std::uint64_t request_id) override {
    // Events are collected first, so a reply that has just arrived is seen in the same call. A
    // reply is handed out once: it is moved out before the erase destroys its map entry, and
    // asking again for that id gives nothing.
    drain();
    auto it = replies_.find(request_id);
    if (it == replies_.end()) return std::nullopt;
    StoreReply reply = std::move(it->second);
    replies_.erase(it);
    return reply;
  }

  // The stored row loaded by the last reload, once the worker answered.
  std::optional<database::GameRow> wait_for_reload() {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      drain();
      // The exchange empties reloaded_, so the next wait cannot return this row again. A game that
      // is not found never sets it, so that case ends as a timeout with an empty result.
      if (reloaded_) return std::exchange(reloaded_, std::nullopt);
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }
  std::optional<database::GameRow> stored_row(std::uint64_t game_id) {
    // The result is dropped because a refused reload shows up anyway: no row arrives, and the
    // caller gets an empty value once the wait runs out.
    static_cast<void>(reload_game(0, game_id));
    return wait_for_reload();
  }

  bool open_ = true;
  std::optional<std::size_t> selected_ = 0;

 private:
  static std::string out_of_bounds(std::size_t database) {
    return "Database index " + std::to_string(database) + " is out of bounds (have 0 databases).";
  }
  static std::vector<database::PositionRow> positions(const database::GameRow& row) {
    return database::derive_row_positions(chess::ZobristKeys::standard(), row);
  }
  void drain() {
    // Takes what is queued without blocking. Add and upsert replies are filed under their request
    // id, so they may be picked up in a different order from the one in which they arrived.
    while (auto event = worker_->try_recv_event()) {
      if (const auto* added = event->get_if<database::WorkerEvent::GameAdded>())
        replies_[added->request_id] = added->result ? StoreReply(added->game_id)
                                                    : StoreReply(std::unexpected(added->result.error().display()));
      if (const auto* upserted = event->get_if<database::WorkerEvent::GameUpserted>())
        replies_[upserted->request_id] = upserted->result
                                             ? StoreReply(upserted->new_game_id.value_or(0))
                                             : StoreReply(std::unexpected(upserted->result.error().display()));
      // The result is nested: the outer level tells whether the read succeeded, the inner one
      // whether the game exists. Both must hold, and the request must be the latest, before the
      // row is kept.
      if (const auto* loaded = event->get_if<database::WorkerEvent::GameLoaded>())
        if (loaded->request_id == reload_request_ && loaded->result && *loaded->result) reloaded_ = **loaded->result;
    }
  }

  // Declared first and so destroyed last, after the worker handle that uses the folder.
  morvex::testing::TempDir dir_;
  std::optional<database::StoreWorkerHandle> worker_;
  std::uint64_t next_request_ = 100;
  std::map<std::uint64_t, StoreReply> replies_;
  std::optional<std::uint64_t> reload_request_;
  std::optional<database::GameRow> reloaded_;
};

// Polls until the pending write has its reply.
void await_reply(game::GameState& game, SaveRowState& state, GameStoreService& store, Clock::time_point now) {
  // Two clocks are at work. The real one only limits the wait to 60 seconds, while the caller's
  // `now` is what the poll gets as the time of the reply, so the label checks can use exact
  // offsets.
  for (auto end = std::chrono::steady_clock::now() + 60s; state.pending && std::chrono::steady_clock::now() < end;) {
    poll_save_reply(game, state, store, now);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(state.pending) << "no reply from the store";
}

game::GameState small_game() {
  game::GameState game;
  play_line(game, {}, {"e4", "e5", "Nf3", "Nc6"});
  // Played from {0}, c5 becomes a second answer to e4 at {0, 1}. The main line keeps its four
  // moves, and the stored moves column does not contain c5.
  play_line(game, {0}, {"c5"});
  game.metadata.white = "Alpha";
  game.metadata.black = "Beta";
  game.metadata.event = "Club";
  return game;
}

TEST(SaveRowWithAStoreWorker, SaveUpdateCopyAndCancel) {
  WorkerStore store;
  game::GameState game = small_game();
  SaveRowState state;
  const Clock::time_point t0 = Clock::now();

  // Save: nothing is linked and nothing shows until the store confirms.
  save_to_database(game, state, store);
  ASSERT_TRUE(state.pending);
  EXPECT_FALSE(is_stored(game));
  EXPECT_FALSE(saved_label_visible(state, t0));
  await_reply(game, state, store, t0);
  ASSERT_TRUE(is_stored(game));
  const std::uint64_t first_id = *game.source_game_id;
  EXPECT_NE(first_id, 0u);
  EXPECT_EQ(game.source_database, std::optional<std::size_t>(0));
  auto stored = store.stored_row(first_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->white, "Alpha");
  EXPECT_EQ(stored->moves, "e4 e5 Nf3 Nc6");

  // "✓ Saved" for one whole second after the reply, then gone.
  EXPECT_TRUE(saved_label_visible(state, t0 + 1900ms));
  // This check must follow the one at 1900 ms, because asking after the time is up also clears
  // last_saved_at, as the next line shows.
  EXPECT_FALSE(saved_label_visible(state, t0 + 2000ms));
  EXPECT_FALSE(state.last_saved_at);

  // Update: the stored game is replaced; the store gives the new id.
  game.metadata.white = "Alpha Updated";
  game.opening_fields_enabled = true;
  game.opening_text = "Sicilian";
  game.line_side = game::LineSide::Both;
  // The side is stored in the round column, while the opening name and the marker go into the
  // opening_tags JSON. The row is read back below to check both places.
  game.line_end_marker = 3;
  update_in_database(game, state, store);
  await_reply(game, state, store, t0);
  ASSERT_TRUE(is_stored(game));
  // The id is read again after the reply, since replacing a game may give it a new one and
  // first_id may no longer be valid.
  const std::uint64_t updated_id = *game.source_game_id;
  stored = store.stored_row(updated_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->white, "Alpha Updated");
  EXPECT_EQ(stored->round, std::optional<std::string>("Both"));
  EXPECT_EQ(database::OpeningFields::from_json(stored->opening_tags),
            (database::OpeningFields{"Sicilian", std::nullopt, std::nullopt, 3u, std::nullopt}));
  EXPECT_FALSE(game.save_error);

  // Copy: a new stored game; the board game stays linked to the one it came from.
  save_as_copy(game, state, store);
  // The reply is dated five seconds later on purpose. The update's label, dated t0, would have
  // expired by then, so a visible label can only come from the copy.
  await_reply(game, state, store, t0 + 5s);
  EXPECT_EQ(game.source_game_id, std::optional<std::uint64_t>(updated_id));
  EXPECT_TRUE(saved_label_visible(state, t0 + 5s));

  // Cancel asks for the stored game again (the poll puts it on the board).
  game.metadata.white = "Unsaved edit";
  // This only sends the request. The board still holds the unsaved name, so the test looks at the
  // row the worker returns.
  cancel_edits(game, store);
  stored = store.wait_for_reload();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->white, "Alpha Updated");
}

// A store that answers what the test says, for the refusals and failures.
class ScriptedStore final : public GameStoreService {
 public:
  std::size_t database_count() const override { return count; }
  std::optional<std::size_t> selected_database() const override { return selected; }
  std::optional<std::filesystem::path> database_folder(std::size_t) const override { return std::nullopt; }
  bool has_openings_database() const override { return false; }
  std::expected<std::uint64_t, std::string> save_game(std::size_t database, const game::GameRecord&) override {
    return send(database);
  }
  std::expected<std::uint64_t, std::string> update_game(std::size_t database, std::uint64_t, const game::GameRecord&,
                                                        const std::optional<OpeningColumns>& opening) override {
    // Recorded before the refusal check in send(), so it shows what was passed even when the
    // request is turned down.
    last_opening = opening;
    return send(database);
  }
  std::expected<std::uint64_t, std::string> split_game_at_marker(std::size_t database, std::uint64_t,
                                                                  const game::GameRecord&, const OpeningColumns&,
                                                                  std::uint32_t marker) override {
    last_marker = marker;
    return send(database);
  }
  std::expected<void, std::string> reload_game(std::size_t database, std::uint64_t) override {
    // Counted before the range check, so a count of 0 proves that the method was not called at
    // all.
    ++reloads;
    if (database >= count) return std::unexpected("closed");
    return {};
  }
  // The request id is ignored and the prepared reply is given out once. A test sets `reply` after
  // the click and before the poll it is meant for.
  std::optional<StoreReply> take_reply(std::uint64_t) override { return std::exchange(reply, std::nullopt); }

  std::size_t count = 1;
  std::optional<std::size_t> selected = 0;
  std::optional<StoreReply> reply;
  std::optional<std::string> refusal;
  std::optional<OpeningColumns> last_opening;
  std::optional<std::uint32_t> last_marker;
  int sends = 0;
  int reloads = 0;

 private:
  std::expected<std::uint64_t, std::string> send(std::size_t database) {
    // A scripted refusal wins over the range check, so its text reaches the caller unchanged.
    // Refused requests do not raise `sends`, which counts accepted ones and also serves as their
    // id, starting at 1.
    if (refusal) return std::unexpected(*refusal);
    if (database >= count) return std::unexpected("Database index " + std::to_string(database) + " is out of bounds.");
    return static_cast<std::uint64_t>(++sends);
  }
};

TEST(SaveRow, RefusalsAndFailures) {
  const Clock::time_point now = Clock::now();
  {  // No database selected: the click does nothing.
    ScriptedStore store;
    store.selected.reset();
    game::GameState game = small_game();
    SaveRowState state;
    save_to_database(game, state, store);
    EXPECT_EQ(store.sends, 0);
    EXPECT_FALSE(state.pending);
  }
  {  // A failed save shows its text and links nothing.
    ScriptedStore store;
    game::GameState game = small_game();
    SaveRowState state;
    save_to_database(game, state, store);
    store.reply = StoreReply(std::unexpected("disk full"));
    poll_save_reply(game, state, store, now);
    EXPECT_FALSE(is_stored(game));
    EXPECT_EQ(game.save_error, std::optional<std::string>("disk full"));
    EXPECT_FALSE(saved_label_visible(state, now));
  }
  {  // An update the manager refuses becomes the save error at once.
    ScriptedStore store;
    store.refusal = "Database index 3 is out of bounds (have 1 databases).";
    game::GameState game = small_game();
    game.source_game_id = 9;
    game.source_database = 3;
    SaveRowState state;
    update_in_database(game, state, store);
    EXPECT_EQ(game.save_error, store.refusal);
    EXPECT_FALSE(state.pending);
    // A copy to a closed database changes nothing and shows nothing.
    game.save_error.reset();
    save_as_copy(game, state, store);
    EXPECT_FALSE(game.save_error);
    EXPECT_FALSE(state.pending);
    // Cancel on a closed database does nothing.
    store.refusal.reset();
    // With the refusal gone, only the index can stop the reload: the game names database 3 and the
    // store has one. The zero below means that cancel_edits checks this itself before calling the
    // store.
    cancel_edits(game, store);
    EXPECT_EQ(store.reloads, 0);
  }
  {  // A reply that arrives after another game replaced the board game
     // leaves that game alone.
    ScriptedStore store;
    game::GameState game = small_game();
    SaveRowState state;
    save_to_database(game, state, store);
    // The link is changed directly, without forget_board_game, so the poll has to notice from the
    // ids alone that the board holds another game. Otherwise reply 5 would overwrite 77.
    game.source_game_id = 77;
    game.source_database = 0;
    store.reply = StoreReply(5u);
    poll_save_reply(game, state, store, now);
    EXPECT_EQ(game.source_game_id, std::optional<std::uint64_t>(77));
  }
  for (const bool fails : {false, true}) {
    // A new game saved, then another new game on the board before the
    // reply: both have no stored id, yet the reply is the first one's and
    // neither links nor reports on the second.
    ScriptedStore store;
    game::GameState game = small_game();
    SaveRowState state;
    save_to_database(game, state, store);
    game.new_game();
    // Neither game has an id to compare, so this call is what tells the state that the pending
    // write belongs to a game no longer on the board. It has to come before the poll.
    forget_board_game(state);
    store.reply = fails ? StoreReply(std::unexpected("disk full")) : StoreReply(5u);
    poll_save_reply(game, state, store, now);
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(is_stored(game)) << fails;
    EXPECT_FALSE(game.save_error) << fails;
  }
  {  // While a write awaits its reply, a second click sends nothing.
    ScriptedStore store;
    game::GameState game = small_game();
    SaveRowState state;
    save_to_database(game, state, store);
    save_to_database(game, state, store);
    EXPECT_EQ(store.sends, 1);
  }
}

TEST(SaveRow, SplitAtMarker) {
  const Clock::time_point now = Clock::now();
  ScriptedStore store;
  game::GameState game = small_game();
  SaveRowState state;
  game.line_end_marker = 2;
  split_at_marker(game, state, store);  // not stored: nothing
  EXPECT_EQ(store.sends, 0);

  game.source_game_id = 12;
  game.source_database = 0;
  game.opening_fields_enabled = true;
  game.line_side = game::LineSide::White;
  game.variation_text = "Najdorf";
  split_at_marker(game, state, store);
  EXPECT_EQ(store.last_marker, std::optional<std::uint32_t>(2));
  store.reply = StoreReply(std::unexpected("Split failed: marker_ply 9 exceeds total move count 4"));
  poll_save_reply(game, state, store, now);
  // The store's text already begins with "Split failed: " and is shown as it is. The next attempt
  // returns a text without that prefix, and there it is added once.
  EXPECT_EQ(game.save_error, std::optional<std::string>("Split failed: marker_ply 9 exceeds total move count 4"));
  EXPECT_TRUE(is_stored(game));

  // A failed split keeps the link and the marker and ends the pending write, so the same click can
  // be tried again.
  split_at_marker(game, state, store);
  store.reply = StoreReply(std::unexpected("Database is no longer open."));
  poll_save_reply(game, state, store, now);
  EXPECT_EQ(game.save_error, std::optional<std::string>("Split failed: Database is no longer open."));

  split_at_marker(game, state, store);
  store.reply = StoreReply(0u);
  poll_save_reply(game, state, store, now);
  // After a successful split the board game no longer stands for a stored one. The link and marker
  // go, and so does the error left by the previous attempt.
  EXPECT_FALSE(is_stored(game));
  EXPECT_FALSE(game.line_end_marker);
  EXPECT_FALSE(game.save_error);
  EXPECT_TRUE(saved_label_visible(state, now));

  EXPECT_EQ(opening_columns(game).round, "White");
  // The side and the variation name survive the split, but the marker is gone, so the JSON holds a
  // single key. The side is absent from it because it travels in round.
  EXPECT_EQ(opening_columns(game).opening_tags, std::optional<std::string>("{\"Variation\":\"Najdorf\"}"));

  // A repertoire game set up from another position keeps its start.
  game::GameState setup;
  setup.reset_to_position(*chess::Position::from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"));
  setup.opening_text = "Study";
  // The start position must come back character for character. The game above began from the usual
  // position, and its JSON has no entry for one.
  EXPECT_EQ(database::OpeningFields::from_json(opening_columns(setup).opening_tags).start_fen,
            std::optional<std::string>("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"));
}

TEST(StoredGameLoad, AnIncompleteLoadIsNeverLinked) {
  game::GameState game;
  ToolbarState toolbar;
  game::GameRecord record;
  record.metadata.white = "W";
  record.moves = {"e4", "e5", "Qxf7"};  // the third move is illegal
  EXPECT_FALSE(load_stored_game(game, record, 0, 31, toolbar));
  // The first two moves are legal, so the board could hold a shortened game. Were it linked, a
  // later update would replace the full stored game with the short one.
  EXPECT_FALSE(is_stored(game));
  ASSERT_TRUE(toolbar.status);
  EXPECT_TRUE(toolbar.status_is_error);
  EXPECT_NE(toolbar.status->find("31"), std::string::npos);
  record.moves = {"e4", "e5"};
  EXPECT_TRUE(load_stored_game(game, record, 2, 31, toolbar));
  EXPECT_EQ(game.source_game_id, std::optional<std::uint64_t>(31));
  EXPECT_EQ(game.source_database, std::optional<std::size_t>(2));
}

}  // namespace
}  // namespace morvex::app::move_list
