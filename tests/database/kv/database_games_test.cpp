// Game operations of a key-value database: ids, updates, deletes, listings,
// searches, exports, fingerprints, and the index brought up to date at open.
#include <gtest/gtest.h>

#include "chess/position.h"
#include "database/kv/migration_state.h"
#include "kv_fixture.h"

namespace morvex::database::kv {
namespace {

using morvex::testing::TempDir;
using testing::create_db;
using testing::date;
using testing::kAfterE4Fen;
using testing::kStartFen;
using testing::make_game;
using testing::open_db;

// The id in a record is only an input field to saving: 999 is ignored and the database numbers the
// games itself from 1. Saving the same record twice gives two games, so saving does not merge
// duplicates.
TEST(DatabaseGamesTest, SavesGetConsecutiveIdsWhateverTheRecordSays) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  auto game = make_game("A", "B", {"e4", "e5"});
  game.id = 999;
  EXPECT_EQ(db->save_game(game).value(), 1u);
  EXPECT_EQ(db->save_game(game).value(), 2u);
  auto loaded = db->load_game(2);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->id, 2u);
  EXPECT_EQ((*loaded)->moves, game.moves);
  // A load has two layers: the outer result tells whether the read worked, the inner optional
  // whether the game exists. Id 3 was never given out, so the read succeeds with an empty
  // optional. An update of a missing id is an error instead.
  EXPECT_FALSE(db->load_game(3).value().has_value());
}

TEST(DatabaseGamesTest, UpdatingAMissingGameFailsAndChangesNothing) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
  // Taken after the one valid save, so the comparison below catches a failed update that still
  // counted a game or added index entries.
  const DatabaseInfo before = db->info();
  auto ghost = make_game("X", "Y", {"d4"});
  ghost.id = 5;
  auto updated = db->update_game(ghost);
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().display(), "Storage error: Game not found: 5");
  EXPECT_EQ(db->info(), before);
  EXPECT_FALSE(db->load_game(5).value().has_value());
  // The refused record must not have reached the metadata index either. The query is in lower case
  // because matching ignores case; with "X" indexed by mistake, "x" would find it.
  MetadataQuery query;
  query.player = "x";
  EXPECT_TRUE(db->search_metadata(query).empty());
}

TEST(DatabaseGamesTest, UpdateReindexesMetadataAndPositions) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  auto game = make_game("A", "B", {"e4"});
  game.metadata.event = "Old";
  const std::uint64_t id = db->save_game(game).value();
  // An update finds its target by the id inside the record, so the id that the save returned has
  // to be put there first. From here on the record differs from the stored game in its event and
  // its only move.
  game.id = id;
  game.metadata.event = "New";
  game.moves = {"d4"};
  ASSERT_TRUE(db->update_game(game).has_value());
  // The old index entries have to go as well as the new ones come in. If the update only added,
  // the game would still be found after e4, a position it no longer reaches.
  EXPECT_TRUE(db->search_position(kAfterE4Fen).value().empty());
  EXPECT_EQ(db->search_position("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1").value(),
            (std::vector<PositionHit>{{id, 1}}));
  MetadataQuery old_event;
  old_event.event = "old";
  EXPECT_TRUE(db->search_metadata(old_event).empty());
}

TEST(DatabaseGamesTest, DeleteSkipsUnknownIdsAndRemovesTheOthers) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
  // The unknown id stands between two known ones, so a delete that stopped at 77 would leave game
  // 3 behind. Only game 2 may remain, both in the count and in the position index.
  ASSERT_TRUE(db->delete_games({1, 77, 3}).has_value());
  EXPECT_EQ(db->info().game_count, 1u);
  EXPECT_EQ(db->search_position(kAfterE4Fen).value(), (std::vector<PositionHit>{{2, 1}}));
}

// Partial dates are stored, read back and sorted as they are: a game dated
// "1993.??.??" is no game of 1 January 1993.
TEST(DatabaseGamesTest, PartialDatesAreStoredAndSortedAsWritten) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  constexpr std::uint8_t kUnknown = game::kUnknownDatePart;
  const std::vector<std::optional<game::CalendarDate>> days = {
      game::CalendarDate{1993, kUnknown, kUnknown},  // 1
      date(1993, 1, 1),                             // 2
      game::CalendarDate{1993, 5, kUnknown},        // 3
      date(1993, 12, 31),                           // 4
      std::nullopt,                                 // 5
  };
  for (const auto& day : days) {
    auto r = make_game("W", "B", {"e4"});
    r.metadata.date = day;
    ASSERT_TRUE(db->save_game(r).has_value());
  }
  // A fresh database numbers its games from 1 in the order of saving, so game `id` was made from
  // days[id - 1].
  for (std::uint64_t id = 1; id <= days.size(); ++id) {
    auto loaded = db->load_game(id);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->metadata.date, days[id - 1]) << id;
  }
  std::vector<std::uint64_t> by_date;
  for (const GameSummary& s : db->list_games(ListQuery{0, 10, 0, 0})) by_date.push_back(s.id);
  // No date comes first, then January 1993 (2), May with an unknown day (3) and December (4). Game
  // 1 is last because an unknown month sorts after every known month of its year. The unknown day
  // of game 3 does not matter here, as no other game is from May.
  EXPECT_EQ(by_date, (std::vector<std::uint64_t>{5, 2, 3, 4, 1}));
}

TEST(DatabaseGamesTest, ListingSortsMissingValuesFirstKeepsIdOrderForTiesAndPages) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  struct Game {
    std::optional<game::CalendarDate> day;
    const char* white;
    std::optional<std::uint16_t> elo;
    std::optional<std::string> event;
  };
  // Games 1 and 4 agree in date, rating and event, which makes them the tie in those orders. Games
  // 2 and 5 lack a date, and game 2 also lacks a rating and an event, so missing values are met in
  // several fields.
  const std::vector<Game> games = {
      {date(2020, 5, 1), "b", 2400, "Open"},   // 1
      {std::nullopt, "B", std::nullopt, std::nullopt},  // 2
      {date(2019, 1, 1), "a", 2500, "Cup"},     // 3
      {date(2020, 5, 1), "a", 2400, "Open"},   // 4
      {std::nullopt, "c", 2300, "open"},        // 5
  };
  for (const Game& g : games) {
    auto r = make_game(g.white, "x", {"e4"});
    r.metadata.date = g.day;
    r.metadata.white_elo = g.elo;
    r.metadata.event = g.event;
    ASSERT_TRUE(db->save_game(r).has_value());
  }
  using Ids = std::vector<std::uint64_t>;
  struct Case {
    ListQuery query;
    Ids expected;
  };
  // Used as limit and as offset to reach the end of the range. With offset 4 a plain 64-bit sum
  // wraps round to 3, an end before the start, yet the page must still hold the last game.
  const std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  // Each query is offset, limit, sort field, descending. Descending turns the values round but not
  // the ties: by date it gives 1, 4, 3, 2, 5, where 1 still precedes 4 and the undated games 2 and
  // 5 move to the end in id order. Page {1, 2} of the ascending order 2, 5, 3, 1, 4 is 5, 3.
  const std::vector<Case> cases = {
      {{0, 10, 0, 0}, {2, 5, 3, 1, 4}},
      {{0, 10, 0, 1}, {1, 4, 3, 2, 5}},
      {{0, 1, 0, 0}, {2}},
      {{0, 1, 0, 1}, {1}},
      {{1, 2, 0, 0}, {5, 3}},
      {{4, kAll, 0, 0}, {4}},  // offset + limit beyond u64
      {{5, 10, 0, 0}, {}},
      {{kAll, 1, 0, 0}, {}},
      {{0, 10, 1, 0}, {2, 3, 4, 1, 5}},  // bytes: "B" < "a" < "b" < "c"
      {{0, 10, 3, 0}, {2, 5, 1, 4, 3}},
      {{0, 10, 3, 1}, {3, 1, 4, 5, 2}},
      {{0, 10, 5, 0}, {2, 3, 1, 4, 5}},
      {{0, 10, 2, 0}, {1, 2, 3, 4, 5}},  // all Black names equal
      {{0, 10, 9, 0}, {2, 5, 3, 1, 4}},  // unknown field sorts by date
  };
  for (const Case& c : cases) {
    Ids got;
    for (const GameSummary& s : db->list_games(c.query)) got.push_back(s.id);
    EXPECT_EQ(got, c.expected) << "offset " << c.query.offset << " limit " << c.query.limit << " field "
                               << int(c.query.sort_field) << " desc " << int(c.query.descending);
  }
  // A write makes the cached order stale.
  ASSERT_TRUE(db->delete_games({2}).has_value());
  // Game 2 led the ascending date order in the queries above. A list kept from then would still
  // start with it, or with a game that no longer exists; game 5 is the next in line.
  EXPECT_EQ(db->list_games({0, 1, 0, 0}).front().id, 5u);
}

TEST(DatabaseGamesTest, PositionSearchFindsPliesAndRefusesBadFen) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  const std::uint64_t a = db->save_game(make_game("A", "B", {"e4", "e5", "Nf3"})).value();
  // The knights return home after ply 4, so this game holds the start position at plies 0 and 4.
  // Its e4 comes on move 3 while game a plays it on move 1, and both must match one FEN, so the
  // move number takes no part in the comparison.
  const std::uint64_t b = db->save_game(make_game("C", "D", {"Nf3", "Nf6", "Ng1", "Ng8", "e4"})).value();
  auto hits = db->search_position(kAfterE4Fen).value();
  // The search result is put in order here so that the test does not depend on the order of hits.
  // The game id is enough as key because each game reaches this position once.
  std::sort(hits.begin(), hits.end(), [](auto x, auto y) { return x.game_id < y.game_id; });
  // Game b's knights go out and back, so e4 at ply 5 gives the same position.
  EXPECT_EQ(hits, (std::vector<PositionHit>{{a, 1}, {b, 5}}));
  auto start = db->search_position(kStartFen).value();
  // Hits are counted per occurrence and not per game: ply 0 of game a, and plies 0 and 4 of game
  // b.
  EXPECT_EQ(start.size(), 3u);  // game b passes the start position twice
  auto bad = db->search_position("not a fen");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display().substr(0, 13), "Invalid FEN: ");
  // Both games reach a white pawn on e4 against untouched black pawns, a at ply 1 and b at ply 5,
  // which gives the lower bound of two.
  auto pawns = db->search_pawn_structure(kAfterE4Fen).value();
  EXPECT_GE(pawns.size(), 2u);
}

TEST(DatabaseGamesTest, SetUpGamesAreIndexedFromTheirStartPosition) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  auto game = make_game("A", "B", {"e4"});
  // This tag alone moves the start of the replay: e4 is then played from the king and pawn
  // position, and ply 0 is that position. Replaying from the usual start would index wrong
  // positions, which the last check of the test rules out.
  game.metadata.extra_tags["FEN"] = fen;
  const std::uint64_t id = db->save_game(game).value();
  EXPECT_EQ(db->search_position(fen).value(), (std::vector<PositionHit>{{id, 0}}));
  EXPECT_EQ(db->search_position("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1").value(), (std::vector<PositionHit>{{id, 1}}));
  EXPECT_TRUE(db->search_position(kStartFen).value().empty());
}

TEST(DatabaseGamesTest, ExportWritesTheGamesAskedForInOrder) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->save_game(make_game("First", "B", {"e4"})).has_value());
  ASSERT_TRUE(db->save_game(make_game("Second", "B", {"d4"})).has_value());
  EXPECT_EQ(db->export_games({}).value(), "");
  // Ids that match no game are left out without an error, so asking only for unknown ones gives
  // the same empty text as asking for none.
  EXPECT_EQ(db->export_games({9, 10}).value(), "");
  // The games come out in the order of the ids given, 2 before 1, and the unknown 9 between them
  // does not end the export.
  const std::string text = db->export_games({2, 9, 1}).value();
  EXPECT_LT(text.find("Second"), text.find("First"));
  EXPECT_NE(text.find("1. d4"), std::string::npos);
}

TEST(DatabaseGamesTest, FingerprintIgnoresRatingsButNotMoves) {
  auto a = make_game("A", "B", {"e4", "e5"});
  a.metadata.date = date(2020, 1, 2);
  auto rated = a;
  // Rating, opening code and comments may differ between two copies of one game, so they must
  // leave the fingerprint alone.
  rated.metadata.white_elo = 2700;
  rated.metadata.eco = "C20";
  rated.comments.push_back({1, "note"});
  auto other_move = a;
  other_move.moves[1] = "c5";
  auto other_date = a;
  other_date.metadata.date = date(2020, 1, 3);
  // An event that is absent and one that is present but empty are different records, so the
  // fingerprint has to cover whether the field is there and not just its text.
  auto no_event = a;
  auto empty_event = a;
  empty_event.metadata.event = "";
  EXPECT_EQ(game_fingerprint(a), game_fingerprint(rated));
  EXPECT_NE(game_fingerprint(a), game_fingerprint(other_move));
  EXPECT_NE(game_fingerprint(a), game_fingerprint(other_date));
  EXPECT_NE(game_fingerprint(no_event), game_fingerprint(empty_event));
}

TEST(DatabaseGamesTest, EveryOpenRefillsTheMemoryIndex) {
  TempDir dir;
  {
    auto db = create_db(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
  auto db = open_db(dir.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->search_position(kAfterE4Fen).value().size(), 1u);
  // A game of n moves gives n + 1 entries, as ply 0 counts too: here the start position and the
  // one after e4. A refill that ran twice over the game would show 4.
  EXPECT_EQ(db->info().index.entries, 2u);
  MetadataQuery q;
  q.player = "a";
  EXPECT_EQ(db->search_metadata(q), (std::vector<std::uint64_t>{1}));
}

TEST(DatabaseGamesTest, CreateOnAFolderWithGamesOpensAndIndexesThem) {
  TempDir dir;
  {
    auto db = create_db(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->info().game_count, 1u);
  EXPECT_EQ(db->search_position(kAfterE4Fen).value().size(), 1u);
  // The next id follows the games found in the folder. Starting again at 1 would put the new game
  // over the stored one.
  EXPECT_EQ(db->save_game(make_game("C", "D", {"d4"})).value(), 2u);
}

TEST(DatabaseGamesTest, OutdatedAndInterruptedIndexesAreRebuiltAtOpen) {
  // An empty optional means that the key is absent from the store when it is opened again. The
  // cases set the migration keys by hand, as an older or interrupted run would have left them.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> hash_version;
    bool in_progress;
    std::optional<std::uint64_t> progress;
  };
  const std::vector<Case> cases = {
      {"never versioned", std::nullopt, false, std::nullopt},
      {"old version", 1, false, std::nullopt},
      {"interrupted without progress", 1, true, std::nullopt},
      {"interrupted after game 2", 1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      auto db = create_db(dir.path());
      ASSERT_TRUE(db);
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
      if (c.hash_version) {
        ASSERT_TRUE(write_hash_version(db->store(), *c.hash_version).has_value());
      } else {
        ASSERT_TRUE(db->store().remove(Tree::Migration, "hash_version").has_value());
      }
      if (c.in_progress) {
        ASSERT_TRUE(set_reindex_in_progress(db->store()).has_value());
      }
      if (c.progress) {
        ASSERT_TRUE(set_reindex_progress(db->store(), *c.progress).has_value());
      }
      ASSERT_TRUE(Database::close(std::move(db)).has_value());
    }
    auto db = open_db(dir.path());
    ASSERT_TRUE(db);
    // The in-memory index starts empty at every open, so even an interrupted
    // rebuild with progress indexes every game again.
    EXPECT_EQ(db->search_position(kAfterE4Fen).value().size(), 3u);
    auto state = read_migration_metadata(db->store());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->kind, MigrationState::Kind::UpToDate);
    // The progress mark must go once the rebuild is done; left behind, it would describe a rebuild
    // that is no longer running.
    EXPECT_FALSE(db->store().get(Tree::Migration, "reindex_progress").value().has_value());
  }
}

// While a bulk write runs on an on-disk index, its runs skip the device and
// the database counts on its rebuild mark: the mark stays until the
// outermost bulk write ends, and the runs left then are the index's.
TEST(DatabaseGamesTest, BulkWritesKeepTheRebuildMarkUntilTheOutermostEnds) {
  TempDir dir;
  DatabaseOptions options;
  options.index_threshold = 0;  // on disk from the first game
  auto db = create_db(dir.path(), options);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->index().on_disk());
  // Reads the state from the store on every call, so each check sees what an open after a crash at
  // that point would find.
  auto kind = [&] { return read_migration_metadata(db->store()).value().kind; };
  ASSERT_TRUE(db->begin_bulk_index().has_value());
  // Bulk writes nest. The second begin needs its own end, and the first end below only closes this
  // inner one, so the state is still InProgress after it.
  ASSERT_TRUE(db->begin_bulk_index().has_value());
  EXPECT_EQ(kind(), MigrationState::Kind::InProgress);
  ASSERT_TRUE(db->save_games({make_game("A", "B", {"e4"}), make_game("C", "D", {"e4", "e5"})}).has_value());
  ASSERT_TRUE(db->end_bulk_index(false).has_value());
  EXPECT_EQ(kind(), MigrationState::Kind::InProgress);
  ASSERT_TRUE(db->end_bulk_index(false).has_value());
  EXPECT_EQ(kind(), MigrationState::Kind::UpToDate);
  // A single save after it puts its run on the device at once again, and
  // the games are found before and after a reopen.
  ASSERT_TRUE(db->save_game(make_game("E", "F", {"e4"})).has_value());
  // Two games from the bulk write and the single one each pass this position once; the e5 of the
  // second game comes a ply later.
  EXPECT_EQ(db->search_position(kAfterE4Fen).value().size(), 3u);
  ASSERT_TRUE(Database::close(std::move(db)).has_value());
  auto reopened = open_db(dir.path(), options);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->search_position(kAfterE4Fen).value().size(), 3u);
}

TEST(DatabaseGamesTest, MalformedMigrationKeysFailTheOpen) {
  struct Case {
    const char* key;
    std::string value;
    const char* error;
  };
  // Both values are too short for their keys. The open has to report this as corruption and stop,
  // since a guessed version or progress could leave games out of the index.
  const std::vector<Case> cases = {
      {"hash_version", "\x01", "Storage error: Data corruption detected: Invalid hash_version format"},
      {"reindex_progress", "\x01\x02", "Storage error: Data corruption detected: Invalid reindex progress format"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      auto db = create_db(dir.path());
      ASSERT_TRUE(db);
      ASSERT_TRUE(set_reindex_in_progress(db->store()).has_value());
      ASSERT_TRUE(db->store().put(Tree::Migration, c.key, c.value).has_value());
      ASSERT_TRUE(Database::close(std::move(db)).has_value());
    }
    // Opened directly and not through the helper, because the test needs the error itself.
    auto db = Database::open(dir.path());
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().display(), c.error);
  }
}

}  // namespace
}  // namespace morvex::database::kv
