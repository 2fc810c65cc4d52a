// The store's record of games read before: an import takes the keys of the
// games it knows from the record instead of replaying their moves, and
// gives what reading them again would give: the same games stored, the same
// duplicates, refused games and warnings. A game deleted since, a game whose
// text changed, a store without the record and a damaged record all import
// as if there were no record, and the record is written anew.

#include "database/scalable/known_games.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "database/scalable/file_writers.h"
#include "database/scalable/import.h"
#include "import_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::distinct_games;
using testing::live_games;
using testing::make_store_folders;
using testing::pgn_game;
using testing::read_text_file;
using testing::TempDir;
using testing::test_config;
using testing::write_text_file;

// A store folder with the duplicate filter of its session.
struct ImportedStore {
  ImportedStore() { make_store_folders(store()); }
  const fs::path& store() const { return dir_.path(); }
  fs::path record() const { return store() / kKnownGamesName; }
  fs::path pgn(const std::string& name, const std::string& text) {
    fs::path path = dir_.root() / name;
    write_text_file(path, text);
    return path;
  }
  // The store's duplicate filter as an open fills it: the keys of the
  // games stored now (deleted games left out).
  void reopen() {
    auto engine = DuckDbEngine::create(store(), 256);
    ASSERT_TRUE(engine) << engine.error().display();
    auto filled = BloomFilter::populate(*engine);
    ASSERT_TRUE(filled) << filled.error().display();
    filter_ = std::move(*filled);
  }
  ImportSummary import(const fs::path& file) {
    auto summary = import_pgn_file(test_config(store()), file, filter_, std::nullopt);
    EXPECT_TRUE(summary) << summary.error().display();
    return summary.value_or(ImportSummary{});
  }

  TempDir dir_;
  BloomFilter filter_ = BloomFilter::create(BloomFilter::kNewStoreGames);
};

class KnownGamesImport : public ::testing::Test, protected ImportedStore {};

// Games of every kind: plain, annotated, a set-up start, one with a warning,
// refused ones and one twice.
std::string mixed_games() {
  return distinct_games(200) + pgn_game("Ann", "Bob", "1. e4 {a comment} e5 $1 2. Nf3 (2. f4 exf4) Nc6") +
         "[White \"Set\"]\n[Black \"Up\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 *\n\n" +
         "[White \"Warned\"]\n[Black \"X\"]\n[WhiteElo \"strong\"]\n\n1. d4 d5 *\n\n" +
         pgn_game("Refused", "X", "1. e4 e5 2. Ke3") + pgn_game("Twice", "X", "1. c4") + pgn_game("Twice", "X", "1. c4") +
         "[White \"Open\"]\n\n1. e4 {never closed\n";
}

TEST_F(KnownGamesImport, SecondImportRecognisesTheGamesAndReportsTheSame) {
  const fs::path file = pgn("mixed.pgn", mixed_games());
  const ImportSummary first = import(file);
  EXPECT_EQ(first.games_imported, 204u);
  EXPECT_EQ(first.duplicates_skipped, 1u);
  EXPECT_EQ(first.duplicates_recognised, 0u);
  ASSERT_EQ(first.errors.size(), 2u);
  ASSERT_EQ(first.warnings.size(), 1u);
  ASSERT_TRUE(fs::exists(record()));
  const std::vector<std::string> stored = live_games(store());

  // In the same session (the filter as the first import left it) and after
  // an open (the filter filled from the stored games).
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after an open" : "same session");
    if (reopened) reopen();
    const ImportSummary again = import(file);
    EXPECT_EQ(again.games_imported, 0u);
    EXPECT_EQ(again.duplicates_skipped, 205u);
    // Every kept game but the one with a warning, which is read again so
    // that its warning is reported again.
    EXPECT_EQ(again.duplicates_recognised, 204u);
    EXPECT_EQ(again.errors, first.errors);
    EXPECT_EQ(again.warnings, first.warnings);
    EXPECT_FALSE(again.cancelled);
    EXPECT_EQ(live_games(store()), stored);
  }
}

TEST_F(KnownGamesImport, ChangedAndNewGamesAreReadAgain) {
  ASSERT_EQ(import(pgn("first.pgn", distinct_games(10))).games_imported, 10u);
  reopen();
  struct Change {
    const char* what;
    std::string game;
    bool stored;  // else a duplicate
  };
  const auto& lines = testing::sample_lines();
  const Change changes[] = {
      {"a comment added", pgn_game("Player 1", "Opponent 1", lines[1] + " {new}"), false},
      {"another move", pgn_game("Player 3", "Opponent 3", lines[3] + " 4. a3"), true},
      {"another player", pgn_game("Player 4x", "Opponent 4", lines[4]), true},
      {"another date", pgn_game("Player 5", "Opponent 5", lines[0], "1-0", "2024.01.02"), true},
      {"another result", pgn_game("Player 6", "Opponent 6", lines[1], "0-1"), true},
      {"a new game", pgn_game("Newcomer", "X", lines[0]), true},
  };
  // Unchanged, and spaced otherwise (the reader gives the same game): both
  // recognised.
  std::string text = distinct_games(1) + pgn_game("Player 2", "Opponent 2", "1.  " + lines[2].substr(3));
  for (const Change& change : changes) text += change.game;
  const ImportSummary again = import(pgn("changed.pgn", text));
  EXPECT_EQ(again.games_imported, 5u);
  EXPECT_EQ(again.duplicates_skipped, 3u);
  EXPECT_EQ(again.duplicates_recognised, 2u);
  const std::vector<std::string> games = live_games(store());
  ASSERT_EQ(games.size(), 15u);
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    const std::string white = changes[i].game.substr(changes[i].game.find("[White \"") + 8);
    const std::string name = white.substr(0, white.find('"'));
    const bool found = std::any_of(games.begin() + 10, games.end(),
                                   [&](const std::string& g) { return g.find("|" + name + "|") != std::string::npos; });
    EXPECT_EQ(found, changes[i].stored) << changes[i].what;
  }
  // The changed texts are known now too.
  reopen();
  const ImportSummary third = import(pgn("changed.pgn", text));
  EXPECT_EQ(third.games_imported, 0u);
  EXPECT_EQ(third.duplicates_recognised, 8u);
}

TEST_F(KnownGamesImport, GameDeletedSinceIsImportedAgain) {
  const fs::path file = pgn("twenty.pgn", distinct_games(20));
  ASSERT_EQ(import(file).games_imported, 20u);
  ASSERT_TRUE(append_deletion_at(store(), 5, 0));
  reopen();
  const ImportSummary again = import(file);
  EXPECT_EQ(again.games_imported, 1u);
  EXPECT_EQ(again.duplicates_skipped, 19u);
  EXPECT_EQ(again.duplicates_recognised, 19u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 20);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games WHERE game_id = 21 AND white = 'Player 4'"), 1);
}

TEST(KnownGamesDamage, StoreWithoutOrWithDamagedRecordLosesNoGame) {
  struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;  // nullptr: the record is removed
  };
  const Damage damages[] = {
      {"missing", nullptr},
      {"emptied", [](std::string) { return std::string(); }},
      {"cut short", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
      {"one byte changed", [](std::string bytes) { bytes[bytes.size() / 2] ^= 0x01; return bytes; }},
      {"an entry lost", [](std::string bytes) { return bytes.erase(32, 24); }},
      {"another file", [](std::string) { return std::string("[Event \"not a record\"]\n"); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    ImportedStore s;
    const fs::path file = s.pgn("hundred.pgn", distinct_games(100) + pgn_game("Refused", "X", "1. Ke2"));
    ASSERT_EQ(s.import(file).games_imported, 100u);
    ASSERT_TRUE(fs::exists(s.record()));
    if (damage.apply) {
      write_text_file(s.record(), damage.apply(read_text_file(s.record())));
    } else {
      fs::remove(s.record());
    }
    s.reopen();
    const ImportSummary again = s.import(file);
    EXPECT_EQ(again.games_imported, 0u);
    EXPECT_EQ(again.duplicates_skipped, 100u);
    EXPECT_EQ(again.duplicates_recognised, 0u);
    EXPECT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(count_of(s.store(), "SELECT COUNT(*) FROM games"), 100);
    // Written anew by that import.
    const ImportSummary third = s.import(file);
    EXPECT_EQ(third.duplicates_recognised, 100u);
  }
}

TEST(KnownGames, RecordKeepsTheKeysOfStoredGamesUnderItsRules) {
  TempDir dir;
  const KnownGame a{pgn::GameDigest{1, 2}, 100};
  const KnownGame b{pgn::GameDigest{3, 0}, 200};
  const KnownGame gone{pgn::GameDigest{0, 9}, 300};
  BloomFilter stored = BloomFilter::create(1000);
  stored.insert(100);
  stored.insert(200);

  const KnownGames none = KnownGames::load(dir.path(), 7);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.rewrite());
  ASSERT_TRUE(none.save(dir.path(), 7, {b, gone, a, b}, stored));

  const KnownGames known = KnownGames::load(dir.path(), 7);
  EXPECT_FALSE(known.rewrite());
  EXPECT_EQ(known.find(a.digest), std::optional<std::uint64_t>(100));
  EXPECT_EQ(known.find(b.digest), std::optional<std::uint64_t>(200));
  EXPECT_EQ(known.find(gone.digest), std::nullopt) << "a key the store no longer holds is dropped";
  EXPECT_EQ(known.find(pgn::GameDigest{1, 3}), std::nullopt);
  // One digest each: 32 bytes of header, 24 a game, 8 of checksum.
  EXPECT_EQ(fs::file_size(dir.path() / kKnownGamesName), 32u + 2 * 24u + 8u);

  // What a save adds to the known games; the others stay.
  const KnownGame c{pgn::GameDigest{2, 2}, 200};
  ASSERT_TRUE(known.save(dir.path(), 7, {c}, stored));
  const KnownGames more = KnownGames::load(dir.path(), 7);
  for (const KnownGame& game : {a, b, c}) EXPECT_EQ(more.find(game.digest), std::optional<std::uint64_t>(game.key));

  // Written under other reading rules: not used, and written anew.
  const KnownGames other = KnownGames::load(dir.path(), 8);
  EXPECT_TRUE(other.empty());
  EXPECT_TRUE(other.rewrite());
}

}  // namespace
}  // namespace morvex::database
