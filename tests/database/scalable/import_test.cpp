// The PGN import: counting, batches and their numbering, duplicates,
// rejected games, cancel, failed writes, progress and the real PGN files of
// Debian packages.

#include "database/scalable/import.h"
#include "pgn/pgn_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "database/scalable/file_writers.h"
#include "import_fixture.h"
#include "pgn/game_row_builder.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::distinct_games;
using testing::file_names;
using testing::live_games;
using testing::make_store_folders;
using testing::pgn_game;
using testing::rows_in_file;
using testing::TempDir;
using testing::test_config;
using testing::write_text_file;

// One finished import: its outcome and the progress messages it sent, oldest first, so that
// progress.back() is the last message of the run.
struct ImportRun {
  std::expected<ImportSummary, StoreError> result;
  std::vector<ImportProgress> progress;
};

// Runs an import to its end on the calling thread and only then empties the channel. Nothing reads
// progress while the import runs, so sending it must not wait for a receiver. The filter is passed
// by reference and may be changed by the import; tests that import twice hand in the same one to
// carry over what it has learnt.
ImportRun run_import(const ImportConfig& config, const fs::path& pgn, BloomFilter& filter) {
  auto [tx, rx] = util::make_channel<ImportProgress>();
  ImportRun run{import_pgn_file(config, pgn, filter, std::move(tx)), {}};
  while (auto item = rx.try_recv()) run.progress.push_back(std::move(*item));
  return run;
}

// GoogleTest builds a new fixture object for every test, so each starts with an empty store and a
// new filter. Within one test both last across imports, which the tests for duplicates and for id
// numbering rely on.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override { make_store_folders(store()); }
  const fs::path& store() const { return dir_.path(); }
  // Writes the text under the temporary root rather than through store(), and returns the path so
  // that the call can stand directly among run_import's arguments.
  fs::path pgn(const std::string& name, const std::string& text) {
    fs::path path = dir_.root() / name;
    write_text_file(path, text);
    return path;
  }

  TempDir dir_;
  BloomFilter filter_ = BloomFilter::create(BloomFilter::kNewStoreGames);
};

// A file without games is a success, not an error, and leaves no Parquet file behind. The final
// progress message still arrives, with a known estimate and remaining time of zero rather than
// empty optionals, and a rate of 0.0 even though there is nothing to divide.
TEST_F(ImportTest, EmptyFileWritesNothing) {
  auto run = run_import(test_config(store()), pgn("empty.pgn", ""), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(run.result->errors.empty());
  EXPECT_EQ(run.result->games_imported, 0u);
  EXPECT_EQ(run.result->duplicates_skipped, 0u);
  EXPECT_FALSE(run.result->cancelled);
  EXPECT_TRUE(file_names(store() / "games").empty());
  EXPECT_TRUE(file_names(store() / "positions").empty());
  // back() on an empty vector is undefined behaviour, so this has to be an ASSERT that ends the
  // test.
  ASSERT_FALSE(run.progress.empty());
  const ImportProgress& last = run.progress.back();
  EXPECT_EQ(last.total_estimate, std::optional<std::uint64_t>(0));
  EXPECT_EQ(last.eta, std::optional<std::chrono::duration<double>>(0));
  EXPECT_EQ(last.games_per_second, 0.0);
  EXPECT_EQ(last.games_imported, 0u);
}

// The generated games use only five move lines in turn: games 0, 5 and 10 have the same moves and
// differ by their player names alone. Storing all 1000 therefore shows that equal moves are not
// enough to make a duplicate.
TEST_F(ImportTest, SecondImportOfTheSameFileFindsOnlyDuplicates) {
  fs::path file = pgn("thousand.pgn", distinct_games(1000));
  auto first = run_import(test_config(store()), file, filter_);
  ASSERT_TRUE(first.result) << first.result.error().display();
  EXPECT_EQ(first.result->games_imported, 1000u);
  EXPECT_EQ(first.result->duplicates_skipped, 0u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 1000);
  EXPECT_EQ(count_of(store(), "SELECT MIN(game_id) FROM games"), 1);
  EXPECT_EQ(count_of(store(), "SELECT MAX(game_id) FROM games"), 1000);
  // Every ply of every game, start positions included.
  EXPECT_EQ(count_of(store(), "SELECT COUNT(DISTINCT game_id) FROM positions"), 1000);
  // Row 0 of a game is the position before its first move, so there is exactly one such row per
  // game.
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM positions WHERE move_number = 0"), 1000);

  auto second = run_import(test_config(store()), file, filter_);
  ASSERT_TRUE(second.result) << second.result.error().display();
  EXPECT_EQ(second.result->games_imported, 0u);
  EXPECT_EQ(second.result->duplicates_skipped, 1000u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 1000);
  EXPECT_EQ(second.progress.back().duplicates_skipped, 1000u);
}

// A batch holds at least 10,000 games, so the first copy is not yet in a games file when the
// second is met. Looking only at stored files would let both in; the import must also know the
// games it is still holding.
TEST_F(ImportTest, SameGameTwiceInOneFileIsStoredOnce) {
  std::string game = pgn_game("Anna", "Bert", "1. e4 e5 2. Nf3");
  auto run = run_import(test_config(store()), pgn("twice.pgn", game + game), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->games_imported, 1u);
  EXPECT_EQ(run.result->duplicates_skipped, 1u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 1);
}

// Values outside 10,000 to 1,000,000 are moved to the nearer end, and both ends are allowed. The
// pairs on either side of each limit catch a comparison that is off by one: 10,001 stays as it is,
// while 1,000,001 becomes 1,000,000.
TEST(ImportConfigTest, BatchSizeIsClamped) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 10'000}, {100, 10'000}, {10'000, 10'000}, {10'001, 10'001}, {50'000, 50'000},
      {1'000'000, 1'000'000}, {1'000'001, 1'000'000}, {5'000'000, 1'000'000},
  };
  for (auto [requested, expected] : cases) {
    ImportConfig config = ImportConfig::create("/store", requested, nullptr);
    EXPECT_EQ(config.batch_size, expected) << requested;
    // A null cancel argument is replaced by a flag of the config's own. The cancel tests depend on
    // this, as they call config.cancel->store(true) on a config made with nullptr.
    EXPECT_NE(config.cancel, nullptr);
    // Compares addresses: the config must point at the shared standard keys, not at an equal copy.
    EXPECT_EQ(config.zobrist_keys, &chess::ZobristKeys::standard());
  }
}

// New batches start after the highest number found in either folder, so that a batch's games and
// positions files carry the same number. Here games end at 0 but positions at 2, so the import
// starts at 3 and leaves 1 and 2 unused among the games. With 25,000 games and batches of 10,000
// it writes files 3, 4 and 5.
TEST_F(ImportTest, BatchesAreNumberedAfterEveryExistingMainFile) {
  // Files as a migration leaves them: one games file, positions files up to 2.
  {
    auto writer = MainFileWriter::create(store(), 0);
    ASSERT_TRUE(writer);
    std::vector<GameRow> games = {testing::sample_game(1), testing::sample_game(2)};
    ASSERT_TRUE(writer->write_games_batch(games));
    auto positions = testing::sample_positions(1, 3);
    ASSERT_TRUE(writer->write_positions_batch(positions));
    // A positions batch takes the number one below the counter, because writing the games batch
    // has already moved the counter on. The first positions went to file 0 with the counter at 1;
    // setting it to 3 makes the next ones positions_000002.
    writer->set_file_counter(3);
    ASSERT_TRUE(writer->write_positions_batch(positions));
  }
  auto run = run_import(test_config(store(), 10'000), pgn("many.pgn", distinct_games(25'000)), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(run.result->games_imported, 25'000u);
  const std::vector<std::string> games = {"games_000000.parquet", "games_000003.parquet", "games_000004.parquet",
                                          "games_000005.parquet"};
  const std::vector<std::string> positions = {"positions_000000.parquet", "positions_000002.parquet",
                                              "positions_000003.parquet", "positions_000004.parquet",
                                              "positions_000005.parquet"};
  EXPECT_EQ(file_names(store() / "games"), games);
  EXPECT_EQ(file_names(store() / "positions"), positions);
  // The existing files are untouched.
  EXPECT_EQ(rows_in_file(store() / "games" / "games_000000.parquet"), 2);
  EXPECT_EQ(rows_in_file(store() / "positions" / "positions_000002.parquet"), 4);
  const std::pair<const char*, std::int64_t> sizes[] = {
      {"games_000003.parquet", 10'000}, {"games_000004.parquet", 10'000}, {"games_000005.parquet", 5'000}};
  for (auto [name, rows] : sizes) EXPECT_EQ(rows_in_file(store() / "games" / name), rows) << name;
  // Ids go on after the stored games, consecutively.
  EXPECT_EQ(count_of(store(), "SELECT MIN(game_id) FROM games WHERE white LIKE 'Player%'"), 3);
  // Ids 1 and 2 belong to the stored sample games, so 25,000 new ones end at 25,002. The distinct
  // count on the next line then shows that no id was given twice.
  EXPECT_EQ(count_of(store(), "SELECT MAX(game_id) FROM games"), 25'002);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(DISTINCT game_id) FROM games"), 25'002);
  // Each positions file holds the positions of its games file.
  EXPECT_EQ(count_of(store(), "SELECT COUNT(DISTINCT game_id) FROM read_parquet(" +
                                  file_literal(store() / "positions" / "positions_000005.parquet") + ")"),
            5'000);
  // The staging folder is used while batches are written and must be gone once the import has
  // ended.
  EXPECT_FALSE(fs::exists(store() / ".import_staging"));
}

// Two numberings run side by side. game_index counts every game of the file from 0, refused ones
// included, while ids go only to accepted games. Of the five games, indexes 1 and 3 are refused,
// and indexes 0, 2 and 4 get ids 1, 2 and 3 without a gap.
TEST_F(ImportTest, RejectedGamesAreListedWithTheirIndexAndUseNoId) {
  std::string text = pgn_game("A", "B", "1. e4 e5") + pgn_game("C", "D", "1. e4 e5 2. Ke3") +
                     pgn_game("E", "F", "1. d4 d5") + pgn_game("G", "H", "1. Nf6") + pgn_game("I", "J", "1. c4");
  auto run = run_import(test_config(store()), pgn("mixed.pgn", text), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  ASSERT_EQ(run.result->errors.size(), 2u);
  EXPECT_EQ(run.result->errors[0].game_index, 1u);
  // The reason counts plies from 1: after e4 and e5, Ke3 is the third half-move, and the king on
  // e1 cannot go two squares.
  EXPECT_TRUE(run.result->errors[0].reason.starts_with("Illegal move 'Ke3' at ply 3")) << run.result->errors[0].reason;
  EXPECT_EQ(run.result->errors[1].game_index, 3u);
  EXPECT_TRUE(run.result->errors[1].reason.starts_with("Illegal move 'Nf6' at ply 1")) << run.result->errors[1].reason;
  EXPECT_EQ(run.result->games_imported, 3u);
  EXPECT_EQ(testing::live_games(store()),
            (std::vector<std::string>{"1|A|B|e4 e5", "2|E|F|d4 d5", "3|I|J|c4"}));
  EXPECT_EQ(run.progress.back().errors, 2u);
}

// A cancel while the file is being read keeps what was already taken in. By the time the flag is
// set, 10,000 games fill batch 0 and 1,000 more are waiting in a partial batch; that batch is
// still written, and the rest of the file is dropped. A cancelled import is a success with
// cancelled set, not an error.
TEST_F(ImportTest, CancelWritesThePendingGamesAndStops) {
  ImportConfig config = test_config(store(), 10'000);
  config.on_game = [&](std::uint64_t index) {
    if (index == 11'000) config.cancel->store(true);
  };
  auto run = run_import(config, pgn("many.pgn", distinct_games(12'000)), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(run.result->cancelled);
  EXPECT_EQ(run.result->games_imported, 11'000u);
  EXPECT_EQ(file_names(store() / "games"),
            (std::vector<std::string>{"games_000000.parquet", "games_000001.parquet"}));
  EXPECT_EQ(rows_in_file(store() / "games" / "games_000001.parquet"), 1'000);
  EXPECT_EQ(count_of(store(), "SELECT MAX(game_id) FROM games"), 11'000);
}

// The whole file can be read long before its batches are written: a
// cancel while they are written drops those not yet published, and the
// file imported again takes their games in instead of skipping them as known.
TEST_F(ImportTest, CancelWhileTheBatchesAreWrittenDropsTheUnpublishedOnes) {
  ImportConfig config = test_config(store(), 10'000);
  // Atomic because the hook for batch 2 sets it while the hook for batch 1 is polling it from
  // another thread.
  std::atomic<bool> last_batch_submitted{false};
  // The hook is called before each write with the batch's number within this import, counted from
  // 0, whatever its file number. Returning nullopt lets the write go ahead; returning an error
  // makes that attempt fail.
  config.before_write = [&](std::uint32_t batch, ImportFileKind kind, int) -> std::optional<StoreError> {
    if (kind != ImportFileKind::Games) return std::nullopt;
    if (batch == 2) last_batch_submitted = true;  // submitted once the file was read
    // Batch 1 is held here until the hook of batch 2 has run, which requires batches to be written
    // side by side. The 60-second limit turns a lack of that into a failed assertion further down
    // instead of a test that hangs.
    if (batch == 1) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!last_batch_submitted && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      config.cancel->store(true);
      // The import, waiting for this batch, sees the cancel meanwhile.
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    return std::nullopt;
  };
  const fs::path file = pgn("many.pgn", distinct_games(25'000));
  auto run = run_import(config, file, filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  ASSERT_TRUE(last_batch_submitted);
  EXPECT_TRUE(run.result->cancelled);
  EXPECT_EQ(run.result->games_imported, 10'000u);
  EXPECT_EQ(file_names(store() / "games"), (std::vector<std::string>{"games_000000.parquet"}));
  EXPECT_EQ(file_names(store() / "positions").size(), 1u);
  EXPECT_FALSE(fs::exists(store() / ".import_staging"));
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 10'000);

  // A new config brings a cancel flag that is not set, but the filter is the one from the
  // cancelled run. If the 15,000 games of the two dropped batches still passed for known, they
  // would be skipped here and never stored; only the 10,000 published ones may count as
  // duplicates.
  auto again = run_import(test_config(store(), 10'000), file, filter_);
  ASSERT_TRUE(again.result) << again.result.error().display();
  EXPECT_FALSE(again.result->cancelled);
  EXPECT_EQ(again.result->games_imported, 15'000u);
  EXPECT_EQ(again.result->duplicates_skipped, 10'000u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 25'000);
}

TEST_F(ImportTest, CancelBeforeTheStartReadsNoGame) {
  ImportConfig config = test_config(store());
  config.cancel->store(true);
  auto run = run_import(config, pgn("some.pgn", distinct_games(100)), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_TRUE(run.result->cancelled);
  EXPECT_EQ(run.result->games_imported, 0u);
  EXPECT_TRUE(file_names(store() / "games").empty());
}

// Each file write gets two attempts. One failure goes unnoticed by the caller; two abort the
// import, and neither file of that batch stays, whichever kind failed. Batches published earlier
// do stay, so one file remains in each folder after an abort and two after a success.
TEST_F(ImportTest, BatchWriteIsRetriedOnceThenAborts) {
  struct Case {
    const char* name;
    ImportFileKind kind;
    int failing_attempts;  // attempts of batch 1 that fail
    bool aborts;
    const char* reason_prefix;
    std::size_t games_files;
  };
  const Case cases[] = {
      {"games once", ImportFileKind::Games, 1, false, "", 2},
      {"games twice", ImportFileKind::Games, 2, true, "Parquet write failed after retry: ", 1},
      {"positions once", ImportFileKind::Positions, 1, false, "", 2},
      // Neither file of the failed batch stays: its games would be stored
      // without the positions that position search finds them by.
      {"positions twice", ImportFileKind::Positions, 2, true, "Positions Parquet write failed after retry: ", 1},
  };
  const std::string text = distinct_games(10'005);  // batch 1 holds 5 games
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_store_folders(dir.path());
    fs::path file = dir.root() / "many.pgn";
    write_text_file(file, text);
    // The same text is imported in every case, so each needs its own store and filter; otherwise
    // the games of the case before would count as duplicates.
    BloomFilter filter = BloomFilter::create(100'000);
    ImportConfig config = test_config(dir.path(), 10'000);
    int calls = 0;
    config.before_write = [&](std::uint32_t batch, ImportFileKind kind, int attempt) -> std::optional<StoreError> {
      if (batch == 1 && kind == c.kind) {
        ++calls;
        // Attempts count from 1. With failing_attempts at 1 the second attempt goes through; with
        // 2 both fail.
        if (attempt <= c.failing_attempts) return StoreError::parquet_write("disk on fire");
      }
      return std::nullopt;
    };
    auto run = run_import(config, file, filter);
    EXPECT_EQ(calls, 2);  // never a third attempt
    if (c.aborts) {
      ASSERT_FALSE(run.result);
      EXPECT_EQ(run.result.error().kind, StoreError::Kind::ImportAborted);
      EXPECT_EQ(run.result.error().batch_number, 1u);
      // This stays 0 although the 10,000 games of batch 0 are in the store: it does not count
      // earlier batches.
      EXPECT_EQ(run.result.error().games_written, 0u);
      // The reason is made of the import's own prefix and the display text of the last error,
      // which puts "Parquet write error: " before the hook's message.
      EXPECT_EQ(run.result.error().reason,
                std::string(c.reason_prefix) + "Parquet write error: disk on fire");
    } else {
      ASSERT_TRUE(run.result) << run.result.error().display();
      EXPECT_EQ(run.result->games_imported, 10'005u);
    }
    EXPECT_EQ(file_names(dir.path() / "games").size(), c.games_files);
    EXPECT_EQ(file_names(dir.path() / "positions").size(), c.games_files) << "a batch's files go in together";
    EXPECT_FALSE(fs::exists(dir.path() / ".import_staging"));
  }
}

// The text is built to offer false places to cut. The run with blocks of one byte sets the
// reference, the larger sizes must match it in ids, moves and rejections, and at the end the
// reference itself is checked against a parse without blocks. Each size gets a store of its own so
// that ids start at 1 again.
TEST_F(ImportTest, ResultsDoNotDependOnTheBlockSize) {
  // Comments with blank lines and tag-like lines, ";" and "%" lines, a tag
  // value over a line end, a game of tags only and stray text.
  std::string text = "\xEF\xBB\xBF" + pgn_game("A", "B", "1. e4 {a comment\n\n[Event \"not a tag\"]\n} e5") +
                     "; a comment line\n\n" + pgn_game("C", "D", "1. d4 d5 2. Ke3") +
                     "% escape\n[White \"only tags\"]\n[Black \"X\"]\n\n" +
                     pgn_game("E\nF", "G", "1. c4 ; rest of line\n e5") + "stray words 1. e4\n\n" +
                     distinct_games(40) + pgn_game("H", "I", "1. e4 e5 2. Qh5 (2. Nf3 {x\n\n[y}) Nc6");
  fs::path file = pgn("tricky.pgn", text);
  std::optional<std::vector<std::string>> reference;
  std::optional<std::vector<RejectedGame>> reference_errors;
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{1000}, kImportBlockBytes}) {
    SCOPED_TRACE(block);
    TempDir dir;
    make_store_folders(dir.path());
    BloomFilter filter = BloomFilter::create(100'000);
    ImportConfig config = test_config(dir.path());
    config.block_bytes = block;
    auto run = run_import(config, file, filter);
    ASSERT_TRUE(run.result) << run.result.error().display();
    auto games = live_games(dir.path());
    if (!reference) {
      reference = games;
      reference_errors = run.result->errors;
      EXPECT_GE(games.size(), 40u);
    } else {
      EXPECT_EQ(games, *reference);
      EXPECT_EQ(run.result->errors, *reference_errors);
    }
  }
  // And the same games as one read of the whole file.
  pgn::GameRowBuilder builder(std::nullopt, std::nullopt, std::chrono::steady_clock::now());
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(pgn::read_pgn_file_rows(in, builder));
  std::size_t accepted = 0;
  std::vector<std::uint64_t> rejected;
  for (std::size_t i = 0; i < builder.items().size(); ++i) {
    // An item is either a row or a rejection, kept in file order, so its position is the
    // game_index the import should report. The builder does not drop duplicates, so comparing the
    // number of stored games with the accepted items works only while the text has no game twice.
    if (builder.items()[i]) ++accepted;
    else rejected.push_back(i);
  }
  EXPECT_EQ(reference->size(), accepted);
  ASSERT_EQ(reference_errors->size(), rejected.size());
  for (std::size_t i = 0; i < rejected.size(); ++i) EXPECT_EQ((*reference_errors)[i].game_index, rejected[i]);
}

TEST_F(ImportTest, OutgrownFilterIsRefilledFromTheStoredGames) {
  fs::path file = pgn("thousand.pgn", distinct_games(1000));
  ASSERT_TRUE(run_import(test_config(store()), file, filter_).result);
  // A filter far too small for the estimate, as after an open of a small store.
  BloomFilter small = BloomFilter::create(10);
  // This filter has never seen the stored games, unlike filter_. Finding all 1000 duplicates
  // requires the import to fill it from the store before reading the file.
  auto second = run_import(test_config(store()), file, small);
  ASSERT_TRUE(second.result) << second.result.error().display();
  // The filter is enlarged in place, so the caller's own object reports the new size.
  EXPECT_GT(small.num_bits(), 640u);
  EXPECT_EQ(second.result->games_imported, 0u);
  EXPECT_EQ(second.result->duplicates_skipped, 1000u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM games"), 1000);
}

// With games 4 and 5 deleted, the highest live id is 3. Counting on from there would give the new
// game id 4, which a deletion already names; the next id must follow the highest ever stored,
// hence 6. Player 100 keeps the new game from being a duplicate.
TEST_F(ImportTest, IdsStayAboveDeletedGames) {
  ASSERT_TRUE(run_import(test_config(store()), pgn("five.pgn", distinct_games(5)), filter_).result);
  ASSERT_TRUE(append_deletion_at(store(), 5, 0));
  ASSERT_TRUE(append_deletion_at(store(), 4, 0));
  auto run = run_import(test_config(store()), pgn("next.pgn", distinct_games(1, 100)), filter_);
  ASSERT_TRUE(run.result) << run.result.error().display();
  EXPECT_EQ(count_of(store(), "SELECT MAX(game_id) FROM games"), 6);
}

TEST_F(ImportTest, MissingFileIsAnIoError) {
  auto run = run_import(test_config(store()), dir_.root() / "absent.pgn", filter_);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind, StoreError::Kind::Io);
  EXPECT_TRUE(file_names(store() / "games").empty());
}

// The count goes by layout alone and parses no moves: a line starting with a tag counts when it
// opens the file or follows a blank line. Indentation, CRLF and blank lines holding only spaces or
// tabs make no difference. Further tags of the same section add nothing, and moves without tags
// are not counted.
TEST(CountPgnGames, CountsTagSectionsAfterBlankLines) {
  TempDir dir;
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0},
      {"[Event \"a\"]\n[Site \"b\"]\n\n1. e4 *\n", 1},
      {"[Event \"a\"]\n\n1. e4 *\n\n[Event \"b\"]\n\n1. d4 *\n", 2},
      {"  [Event \"a\"]\r\n\r\n1. e4 *\r\n \t\r\n[Event \"b\"]\r\n", 2},
      {"1. e4 *\n[Event \"no blank before\"]\n", 0},
      {"{comment}\n\n[Event \"a\"]\n", 1},
  };
  for (const auto& [text, expected] : cases) {
    fs::path file = dir.path() / "count.pgn";
    write_text_file(file, text);
    EXPECT_EQ(pgn::count_pgn_games(file, std::chrono::seconds(10), 1 << 20), (pgn::PgnGameCount{true, expected})) << text;
    // Lines cut across the blocks the file is read in count the same.
    for (std::size_t block : {1u, 2u, 3u, 7u}) {
      EXPECT_EQ(pgn::count_pgn_games(file, std::chrono::seconds(10), block), (pgn::PgnGameCount{true, expected}))
          << text << " in blocks of " << block;
    }
  }
  // The first field tells whether the whole file was counted. It is false, with a count of 0, both
  // for a file that cannot be opened and for a count that ran out of time.
  EXPECT_EQ(pgn::count_pgn_games(dir.path() / "absent.pgn", std::chrono::seconds(10), 1 << 20), (pgn::PgnGameCount{false, 0}));
  // A deadline already passed stops at the first clock check.
  fs::path file = dir.path() / "count.pgn";
  // A negative limit has run out on a machine of any speed, so the test needs no waiting.
  write_text_file(file, distinct_games(3));
  EXPECT_EQ(pgn::count_pgn_games(file, std::chrono::seconds(-1), 1 << 20), (pgn::PgnGameCount{false, 0}));
}

// Real PGN files (a Debian package's, our fixtures) import as one whole read of them
// parses them: every game stored, refused or recognised as a duplicate.
struct RealCounts {
  // The first two counts come from parsing each file whole, the other three from the import, so
  // that the two ways of reading check each other.
  std::uint64_t items = 0;
  std::uint64_t accepted = 0;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t rejected = 0;
};

// All files go into one store through one filter, so a game that occurs in two of them counts as a
// duplicate the second time. The parse does not look for duplicates, hence accepted equals
// imported plus duplicates. The helper returns a value, which rules out the ASSERT macros; a
// failed import is reported and its file passed over.
RealCounts import_real_files(const std::vector<fs::path>& files) {
  TempDir dir;
  make_store_folders(dir.path());
  BloomFilter filter = BloomFilter::create(BloomFilter::kNewStoreGames);
  RealCounts counts;
  for (const fs::path& file : files) {
    pgn::GameRowBuilder builder(std::nullopt, std::nullopt, std::chrono::steady_clock::now());
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(pgn::read_pgn_file_rows(in, builder));
    counts.items += builder.items().size();
    for (const auto& item : builder.items()) counts.accepted += item.has_value();
    ImportConfig config = test_config(dir.path());
    config.block_bytes = 4096;  // several blocks even for small files
    auto run = run_import(config, file, filter);
    EXPECT_TRUE(run.result) << file << ": " << (run.result ? "" : run.result.error().display());
    if (!run.result) continue;
    counts.imported += run.result->games_imported;
    counts.duplicates += run.result->duplicates_skipped;
    counts.rejected += run.result->errors.size();
  }
  EXPECT_EQ(count_of(dir.path(), "SELECT COUNT(*) FROM games"), static_cast<std::int64_t>(counts.imported));
  EXPECT_EQ(counts.imported + counts.duplicates, counts.accepted);
  EXPECT_EQ(counts.accepted + counts.rejected, counts.items);
  return counts;
}

std::vector<fs::path> pgn_files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception. Callers have to check the number of files themselves.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".pgn") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same order on every machine.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ImportRealFiles, OpeningTableOfPgnExtract) {
  fs::path path = "/usr/share/pgn-extract/eco.pgn";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent (Debian package pgn-extract)";
  RealCounts c = import_real_files({path});
  // 2,014 opening lines after a leading comment, which is no game (neither
  // tags nor moves) and is refused as such.
  EXPECT_EQ(c.items, 2015u);
  EXPECT_EQ(c.rejected, 1u);
  // Only the sum is fixed, since a line that repeats another one is counted as a duplicate.
  EXPECT_EQ(c.imported + c.duplicates, 2014u);
}

TEST(ImportRealFiles, FixturesOfOddFiles) {
  // Our PGN fixtures (set-up puzzles, study chapters, odd layouts and tag
  // values, CRLF line ends), which the PGN tests read one by one.
  std::vector<fs::path> files = pgn_files_in(fs::path(MORVEX_SOURCE_DIR) / "tests" / "data" / "pgn");
  // Stops at once if the folder was not found, and guards the totals below, which hold for exactly
  // these four files.
  ASSERT_EQ(files.size(), 4u);
  // One import of all of them (each file ends its last game with a blank line).
  TempDir dir;
  std::string all;
  for (const auto& f : files) all += testing::read_text_file(f) + "\n\n";
  fs::path joined = dir.path() / "fixtures.pgn";
  write_text_file(joined, all);
  RealCounts c = import_real_files({joined});
  // 26 headers and 2 comments outside any game.
  EXPECT_EQ(c.items, 28u);
  // The store needs no players and plays set-up games from their FEN: it
  // refuses the castling without a rook and the two impossible positions,
  // and the two comments outside any game, which are no games.
  EXPECT_EQ(c.rejected, 5u);
  EXPECT_EQ(c.duplicates, 0u);
  // The 28 items less the 5 refused ones; put differently, 26 games with headers less the 3 that
  // cannot be played.
  EXPECT_EQ(c.imported, 23u);
}

}  // namespace
}  // namespace morvex::database
