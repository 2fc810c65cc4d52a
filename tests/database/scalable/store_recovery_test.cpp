// Opening a store that a crash or a bad disk has damaged: damaged and cut
// short Parquet files, a garbage metadata.json, and what an import killed
// with SIGKILL at a batch boundary leaves behind. After each, nothing that
// was committed is lost and the text the user sees names the file.

#include "database/scalable/store_recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "database/scalable/import_marker.h"
#include "database/scalable/scalable_database.h"
#include "import_fixture.h"
#include "support/killed_child.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::distinct_games;
using testing::TempDir;
using testing::write_text_file;

// Size of the store in each damaged Parquet case; the same number must be counted again once the
// original bytes are back.
constexpr std::uint64_t kStoredGames = 3000;

// Binary mode keeps the bytes exact for comparing and restoring. A file that cannot be opened
// reads as an empty string.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so writing fewer bytes than the file held really shortens it.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Imports `count` distinct games into the store folder `dir` (one main games
// and one positions file) and closes the store, so metadata.json is current.
void fill_store(const fs::path& dir, std::uint64_t count) {
  auto created = ScalableDatabase::create(dir);
  ASSERT_TRUE(created) << created.error().display();
  // The PGN lies beside the store folder, not in it, so the store's own file listings and clean-up
  // never meet it.
  const fs::path pgn = dir.parent_path() / "fill.pgn";
  write_text_file(pgn, distinct_games(count));
  ImportConfig config = testing::test_config(dir);
  // The import is given the open store's filter, which is how it knows the games already stored.
  auto imported = import_pgn_file(config, pgn, created->bloom(), std::nullopt);
  ASSERT_TRUE(imported) << imported.error().display();
  ASSERT_EQ(imported->games_imported, count);
  ASSERT_TRUE(created->refresh_after_import());
  // close() is called on an rvalue and uses up the handle; `created` must not be used after this.
  auto closed = std::move(*created).close();
  ASSERT_TRUE(closed) << closed.error().display();
}

// Returns -1 when the query fails, which no real count equals, so the caller's comparison fails as
// well as the check here.
std::int64_t stored_count(ScalableDatabase& db) {
  auto count = db.engine().query_count("SELECT COUNT(*) FROM games");
  EXPECT_TRUE(count) << (count ? "" : count.error().display());
  return count ? *count : -1;
}

// Any number of files other than one is recorded as a failure without stopping the test: with none
// the path is empty, with several it is whichever the directory lists first.
fs::path only_file(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), 1u) << folder;
  return files.empty() ? fs::path() : files.front();
}

// The byte range of a column's data in a Parquet file, from its footer.
std::pair<std::uint64_t, std::uint64_t> column_chunk(const fs::path& file, const std::string& column) {
  auto engine = DuckDbEngine::create(file.parent_path(), 256);
  EXPECT_TRUE(engine);
  // A dictionary page, where the column has one, comes before the data pages, so the chunk starts
  // there; otherwise the first offset is NULL and the data page offset is taken. Limiting the
  // query to row group 0 leaves one row for the column.
  auto rows = engine->query_rows(
      "SELECT COALESCE(dictionary_page_offset, data_page_offset), total_compressed_size FROM parquet_metadata(" +
      file_literal(file) + ") WHERE path_in_schema = '" + column + "' AND row_group_id = 0");
  EXPECT_TRUE(rows && rows->size() == 1) << column;
  // A length of 0 makes the caller's check for more than 64 bytes stop the test before it damages
  // anything.
  if (!rows || rows->empty()) return {0, 0};
  return {static_cast<std::uint64_t>((*rows)[0][0].i), static_cast<std::uint64_t>((*rows)[0][1].i)};
}

// ---- damaged Parquet files ----

enum class Damage { MiddleOfMoves, MiddleOfWhite, CutInHalf, Emptied, FooterLengthGarbage, HeadOverwritten };

// One way of damaging one file. `name` becomes the end of the test's name and `fault` must occur
// in the message, so the user is told what kind of damage was found.
struct DamageCase {
  const char* name;
  const char* folder;  // "games", "positions"
  Damage damage;
  const char* fault;  // part of the reason shown
};

class DamagedParquetFile : public ::testing::TestWithParam<DamageCase> {};

// Fills a store, damages its one games or positions file and expects the open to fail with an
// error that carries the path both as a field and in its text. Putting the original bytes back
// must then make the store open with all its games, which shows that the refusal altered nothing
// else.
TEST_P(DamagedParquetFile, RefusesTheOpenNamingTheFileAndLosesNothing) {
  const DamageCase& c = GetParam();
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(fill_store(tmp.path(), kStoredGames));
  const fs::path file = only_file(tmp.path() / c.folder);
  const std::string original = read_bytes(file);
  std::string damaged = original;
  switch (c.damage) {
    case Damage::MiddleOfMoves:
    case Damage::MiddleOfWhite: {
      auto [start, length] = column_chunk(file, c.damage == Damage::MiddleOfMoves ? "moves" : "white");
      // Guards the quarter arithmetic below: a tiny or missing chunk would leave few or no bytes
      // damaged.
      ASSERT_GT(length, 64u);
      // Overwrites the middle half of the chunk: start 1000 and length 100 change bytes 1025 to
      // 1074. The file's head, footer and size stay intact, so the damage shows only when the
      // column's data is read. The value written changes with the position.
      for (std::uint64_t i = start + length / 4; i < start + 3 * length / 4; ++i) damaged[i] = static_cast<char>(0xA5 ^ i);
      break;
    }
    // The footer is at the end of a Parquet file, so the half that remains has none.
    case Damage::CutInHalf: damaged.resize(damaged.size() / 2); break;
    case Damage::Emptied: damaged.clear(); break;
    // The last eight bytes are the footer length, four bytes in little-endian order, and the
    // closing "PAR1". The new length is 2147483647, far beyond the file, while the closing mark
    // stays valid.
    case Damage::FooterLengthGarbage: damaged.replace(damaged.size() - 8, 4, "\xff\xff\xff\x7f", 4); break;
    // Replaces the opening "PAR1" with as many bytes, so all offsets in the footer still hold and
    // only the head is wrong.
    case Damage::HeadOverwritten: damaged.replace(0, 4, "XXXX"); break;
  }
  write_bytes(file, damaged);

  auto opened = ScalableDatabase::open(tmp.path());
  ASSERT_FALSE(opened) << "a damaged " << c.folder << " file opened as if all were well";
  EXPECT_EQ(opened.error().kind, StoreError::Kind::CorruptedFile) << opened.error().display();
  EXPECT_EQ(opened.error().path, file);
  const std::string shown = opened.error().display();
  EXPECT_NE(shown.find(file.string()), std::string::npos) << shown;
  EXPECT_NE(shown.find(c.fault), std::string::npos) << shown;
  EXPECT_NE(shown.find("Restore this file from a backup"), std::string::npos) << shown;

  // The refused open changed no file; with the file restored every game is back.
  EXPECT_EQ(read_bytes(file), damaged);
  write_bytes(file, original);
  auto reopened = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(stored_count(*reopened), static_cast<std::int64_t>(kStoredGames));
  // A notice here would mean that the refused open had left something to repair.
  EXPECT_TRUE(reopened->open_notices().empty());
}

// The last argument names the tests after the cases. GoogleTest requires these names to be unique
// and made of letters and digits, so a new case needs such a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedParquetFile,
    ::testing::Values(DamageCase{"MiddleOfMoves", "games", Damage::MiddleOfMoves, "cannot be read"},
                      DamageCase{"MiddleOfWhite", "games", Damage::MiddleOfWhite, "cannot be read"},
                      DamageCase{"GamesCutInHalf", "games", Damage::CutInHalf, "cut short"},
                      DamageCase{"GamesEmptied", "games", Damage::Emptied, "empty"},
                      DamageCase{"GamesFooterLength", "games", Damage::FooterLengthGarbage, "footer is damaged"},
                      DamageCase{"GamesHead", "games", Damage::HeadOverwritten, "does not begin"},
                      DamageCase{"PositionsCutInHalf", "positions", Damage::CutInHalf, "cut short"},
                      DamageCase{"PositionsEmptied", "positions", Damage::Emptied, "empty"}),
    [](const ::testing::TestParamInfo<DamageCase>& each) { return std::string(each.param.name); });

// This is a plain test without a parameter. It runs under the suite name DamagedParquetFile, while
// the cases above run under Cases/DamagedParquetFile, so a test filter has to cover both.
TEST(DamagedParquetFile, DuplicateDetectionStaysOnAfterTheFileIsMovedAside) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(fill_store(tmp.path(), 100));
  // A second, damaged games file beside the healthy one.
  auto db = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(db);
  const fs::path pgn = tmp.root() / "more.pgn";
  // These 50 games must differ from the first 100; duplicates would be skipped and there would be
  // no second games file to damage.
  write_text_file(pgn, distinct_games(50, 1000));
  auto imported = import_pgn_file(testing::test_config(tmp.path()), pgn, db->bloom(), std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_TRUE(std::move(*db).close());
  // The test relies on the second import's file coming second in this list. Were it the other way
  // round, the count after moving games[1] aside would be 50, not 100.
  std::vector<fs::path> games = store_games_files(tmp.path());
  ASSERT_EQ(games.size(), 2u);
  std::string bytes = read_bytes(games[1]);
  // Dropping the last 100 bytes takes away the closing mark and the footer length.
  write_bytes(games[1], bytes.substr(0, bytes.size() - 100));

  auto refused = ScalableDatabase::open(tmp.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, games[1]);

  // What the message advises: the rest opens, and its games are known to the filter.
  fs::rename(games[1], tmp.root() / games[1].filename());
  auto opened = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(stored_count(*opened), 100);
  const fs::path again = tmp.root() / "again.pgn";
  // The same 100 games that fill_store imported. All of them must be skipped, which shows that the
  // filter still knows the games of the healthy file.
  write_text_file(again, distinct_games(100));
  auto reimported = import_pgn_file(testing::test_config(tmp.path()), again, opened->bloom(), std::nullopt);
  ASSERT_TRUE(reimported);
  EXPECT_EQ(reimported->games_imported, 0u);
  EXPECT_EQ(reimported->duplicates_skipped, 100u);
}

// ---- metadata.json ----

struct MetadataCase {
  const char* name;
  // A std::string rather than a C string, so that the case of 512 zero bytes keeps its length.
  std::string bytes;
};

class DamagedMetadata : public ::testing::TestWithParam<MetadataCase> {};

// Unlike a damaged Parquet file, a damaged metadata.json does not stop the open, since its count
// can be taken from the games files. The open saves the bad bytes as a copy, writes a new record
// and reports both paths in one notice.
TEST_P(DamagedMetadata, IsRebuiltFromTheGamesFilesAndKeptAsBak) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(fill_store(tmp.path(), 200));
  const fs::path file = tmp.path() / "metadata.json";
  write_bytes(file, GetParam().bytes);

  auto opened = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(stored_count(*opened), 200);
  // The count must come from the games files: the MissingKey case claims 5 games in valid JSON,
  // and 200 are still expected.
  EXPECT_EQ(opened->metadata().total_game_count, 200u);
  ASSERT_EQ(opened->open_notices().size(), 1u);
  const std::string& notice = opened->open_notices().front();
  EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
  EXPECT_NE(notice.find((tmp.path() / "metadata.json.bak").string()), std::string::npos) << notice;
  EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";

  EXPECT_EQ(read_bytes(tmp.path() / "metadata.json.bak"), GetParam().bytes);
  auto rewritten = DatabaseMetadata::load(tmp.path());
  ASSERT_TRUE(rewritten) << "the rebuilt record is on disk at once";
  EXPECT_EQ(rewritten->total_game_count, 200u);

  // A second damage keeps the first copy.
  ASSERT_TRUE(std::move(*opened).close());
  // Written after the close, because closing brings metadata.json up to date and would replace
  // these bytes.
  write_bytes(file, "second");
  auto again = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(read_bytes(tmp.path() / "metadata.json.bak"), GetParam().bytes);
  EXPECT_EQ(read_bytes(tmp.path() / "metadata.json.bak.1"), "second");
}

// The cases fail at different stages: some are no JSON at all, one breaks off inside a key, one
// holds bytes that never occur in UTF-8, and MissingKey parses well but lacks fields. Successful
// parsing alone is therefore not enough for a record to be accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMetadata,
    ::testing::Values(MetadataCase{"Garbage", "\x13\x37 this is not JSON at all"},
                      MetadataCase{"CutShort", "{\n  \"schema_version\": 1,\n  \"total_game_co"},
                      MetadataCase{"Empty", ""},
                      MetadataCase{"NotUtf8", std::string("{\"schema_version\": \"\xff\xfe\"}")},
                      MetadataCase{"MissingKey", "{\"schema_version\": 1, \"total_game_count\": 5}"},
                      MetadataCase{"Zeros", std::string(512, '\0')}),
    [](const ::testing::TestParamInfo<MetadataCase>& each) { return std::string(each.param.name); });

// A readable record with a wrong count is ordinary after a killed process, so it is corrected
// silently, without the notice and the rebuilding that an unreadable one brings.
TEST(StaleMetadata, OpenCorrectsTheCountWithoutANotice) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(fill_store(tmp.path(), 120));
  auto metadata = DatabaseMetadata::load(tmp.path());
  ASSERT_TRUE(metadata);
  metadata->total_game_count = 0;  // as a process killed before its close leaves it
  // Set so that the test can tell a corrected record from one built anew, which could lose this
  // setting.
  metadata->stats_summary_enabled = true;
  ASSERT_TRUE(metadata->save(tmp.path()));

  auto opened = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->metadata().total_game_count, 120u);
  EXPECT_TRUE(opened->metadata().stats_summary_enabled) << "only the count is corrected";
  EXPECT_TRUE(opened->open_notices().empty());
  // Loaded while the store is still open, so the correction must have been saved by the open and
  // not by a later close.
  auto on_disk = DatabaseMetadata::load(tmp.path());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->total_game_count, 120u);
}

// ---- leftovers ----

// The id of a process that has ended (and been reaped).
long dead_pid() {
  // _exit leaves at once, without running exit handlers or flushing output buffers that the child
  // copied from the test runner.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // The child has to be reaped before its id is used: until then it remains as a zombie and its id
  // still counts as an existing process.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Puts leftovers of several kinds into a healthy store and checks item by item which of them the
// open deletes. The items that must stay matter as much as the others, as they keep the clean-up
// from reaching too far.
TEST(StoreLeftovers, OpenRemovesWhatNoLiveProcessOwns) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(fill_store(tmp.path(), 50));
  const fs::path dir = tmp.path();
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getppid());  // the test runner: alive, not us
  // `folder` says whether the path itself is created as a directory or as a file with its parents
  // made first; `removed` is the state expected after the open.
  struct Item {
    fs::path path;
    bool folder;
    bool removed;
  };
  // Temporary files go, whatever number their names carry. A spill folder goes only if the process
  // id before the dash belongs to no live process, whether it holds a file or is empty. A folder
  // name without such an id and an unrelated file among the games are left alone.
  const std::vector<Item> items = {
      {dir / ".import_staging" / "games_000002.parquet.tmp", false, true},
      {dir / "games" / "games_000009.parquet.tmp", false, true},
      {dir / "positions" / "positions_000009.parquet.tmp", false, true},
      {dir / "delta" / "games_delta_007.parquet.tmp", false, true},
      {dir / "deletions.parquet.tmp", false, true},
      {dir / "metadata.json.tmp.1234", false, true},
      {dir / "known_games.bin.tmp.77", false, true},
      {dir / "game_keys.bin.tmp.78", false, true},
      {dir / ".duckdb_spill" / (dead + "-1") / "spill.tmp", false, true},
      {dir / ".duckdb_spill" / (dead + "-7"), true, true},
      {dir / ".duckdb_spill" / (alive + "-3"), true, false},
      {dir / ".duckdb_spill" / "not-a-pid", true, false},
      {dir / "games" / "notes.txt", false, false},
  };
  for (const Item& item : items) {
    if (item.folder) {
      fs::create_directories(item.path);
    } else {
      fs::create_directories(item.path.parent_path());
      write_bytes(item.path, "left over");
    }
  }

  auto opened = ScalableDatabase::open(dir);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(stored_count(*opened), 50);
  for (const Item& item : items) EXPECT_EQ(fs::exists(item.path), !item.removed) << item.path;
  // The staging folder itself must go, not just the file in it.
  EXPECT_FALSE(fs::exists(dir / ".import_staging"));
  EXPECT_FALSE(fs::exists(dir / ".duckdb_spill" / (dead + "-1")));
}

// ---- the mark of a running import ----

TEST(ImportMarker, TheNoticeSaysWhatTheMarkSays) {
  // `kept` is handed to the notice by the test and is not part of the mark, since the mark records
  // only the file name and the first game id.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no mark at all
    std::uint64_t kept;
    std::optional<std::string> notice;
  };
  // Covers the thousands separator in 1,200, the singular "was" for one game, and marks that
  // cannot be used. An id written as the string "7" is not converted; it leads to the general
  // text, as a cut-off mark does.
  const Case cases[] = {
      {"no mark", std::nullopt, 0, std::nullopt},
      {"a mark", "{\"file\": \"players.pgn\", \"first_game_id\": 1201}", 1200,
       "The import of players.pgn was interrupted; 1,200 of its games were kept."},
      {"one game kept", "{\"file\": \"a b.pgn\", \"first_game_id\": 5}", 1,
       "The import of a b.pgn was interrupted; 1 of its games was kept."},
      {"cut short by the crash", "{\"file\": \"pla", 0, "An import was interrupted before it ended."},
      {"no first id", "{\"file\": \"x.pgn\"}", 0, "An import was interrupted before it ended."},
      {"an id that is no number", "{\"file\": \"x.pgn\", \"first_game_id\": \"7\"}", 0,
       "An import was interrupted before it ended."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.file) write_text_file(tmp.path() / kImportMarkerName, *c.file);
    const auto found = read_import_marker(tmp.path());
    // Only a missing mark counts as none; a damaged one is still found, because it proves that an
    // import was running. The assertion also ensures that c.notice holds a value when it is
    // dereferenced below.
    ASSERT_EQ(found.has_value(), c.notice.has_value());
    if (found) {
      EXPECT_EQ(interrupted_import_notice(*found, c.kept), *c.notice);
    }
  }
  // What write_import_marker writes reads back.
  TempDir tmp;
  // The quotes in the file name have to be escaped in the JSON, or the mark would not read back.
  ASSERT_TRUE(write_import_marker(tmp.path(), InterruptedImport{"games \"1\".pgn", 42}));
  const auto found = read_import_marker(tmp.path());
  ASSERT_TRUE(found && found->import);
  EXPECT_EQ(*found->import, (InterruptedImport{"games \"1\".pgn", 42}));
  remove_import_marker(tmp.path());
  EXPECT_FALSE(read_import_marker(tmp.path()));
}

// ---- an import killed at a batch boundary ----

constexpr std::uint64_t kKilledBatch = 400;
// The parent test and its child process must agree on these two names: the first carries the store
// folder, the second the number of the pipe's descriptor.
constexpr const char* kChildStoreVariable = "MORVEX_KILLED_IMPORT_STORE";
constexpr const char* kChildPipeVariable = "MORVEX_KILLED_IMPORT_PIPE";

// The child's side: runs as its own process (exec'd by the test below) so that
// it shares no threads with the test runner. It imports with small batches
// and, once the first batch is published and the second is about to be
// written, tells the parent and waits to be killed.
TEST(KilledImportChild, ImportsUntilKilled) {
  const char* store = std::getenv(kChildStoreVariable);
  const char* pipe = std::getenv(kChildPipeVariable);
  // In an ordinary run of all tests the variables are not set, so this test skips itself instead
  // of waiting for ever.
  if (!store || !pipe) GTEST_SKIP() << "run by KilledImport only";
  const fs::path dir = store;
  // The descriptor is passed as decimal text and is open in this process already, inherited from
  // the parent.
  const int report_fd = std::atoi(pipe);
  auto db = ScalableDatabase::open(dir);
  ASSERT_TRUE(db) << db.error().display();
  ImportConfig config = testing::test_config(dir);
  config.batch_size = kKilledBatch;
  // Called before a file is written, with batches counted from 0. Returning nullopt lets the write
  // go on, so the first batch and files other than games pass; the games file of the second batch
  // is held here.
  config.before_write = [&](std::uint32_t batch, ImportFileKind kind, int) -> std::optional<StoreError> {
    if (batch < 1 || kind != ImportFileKind::Games) return std::nullopt;
    // A loaded machine may take long to publish the first batch; the parent
    // checks that it was published, so the wait is generous.
    for (int i = 0; i < 12000 && store_games_files(dir).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char ready = 'k';
    // One byte tells the parent to kill. If it cannot be sent, _Exit ends the process without
    // destructors, so the child does not hang.
    if (::write(report_fd, &ready, 1) != 1) std::_Exit(3);
    // Stays in the hook until the kill, so that the second batch never reaches the disk.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  // Never returns: the parent kills this process inside the hook.
  (void)import_pgn_file(config, dir.parent_path() / "big.pgn", db->bloom(), std::nullopt);
  FAIL() << "the import was not killed";
}

// Starts the test above as a separate process, has it killed between two batches, and checks three
// things in turn: what the kill left on disk, what the next open repairs, and that a second import
// of the same file completes the store.
TEST(KilledImport, ReopenKeepsCommittedGamesAndCleansUp) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  {
    // Created and closed in a scope of its own, so this process holds no handle on the store while
    // the child works, and the record on disk says 0 games.
    auto created = ScalableDatabase::create(dir);
    ASSERT_TRUE(created);
    ASSERT_TRUE(std::move(*created).close());
  }
  // 1200 games make three batches of 400: one gets published, one is held in the hook and one is
  // not reached.
  write_text_file(tmp.root() / "big.pgn", distinct_games(3 * kKilledBatch));

  // The first argument must match the suite and test name of the child exactly; renaming that test
  // means changing this string too.
  const morvex::testing::KilledChild child = morvex::testing::run_child_then_kill(
      "KilledImportChild.ImportsUntilKilled", {{kChildStoreVariable, dir.string()}}, kChildPipeVariable);
  ASSERT_TRUE(child.ready) << "the child ended before its second batch (" << child.ended << ")";
  ASSERT_TRUE(child.killed) << "the child ended by itself: " << child.ended;

  // What the kill left: the staging folder, the child's spill folders, a
  // metadata.json that still says 0 games.
  EXPECT_TRUE(fs::exists(dir / ".import_staging"));
  EXPECT_TRUE(fs::exists(dir / ".duckdb_spill"));
  auto stale = DatabaseMetadata::load(dir);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->total_game_count, 0u);
  // Listed before the store is opened again, so the one file found was published by the child and
  // not by the repair.
  const std::vector<fs::path> committed = store_games_files(dir);
  ASSERT_EQ(committed.size(), 1u) << "the first batch was published, the second not";

  EXPECT_TRUE(fs::exists(dir / kImportMarkerName)) << "the import was marked while it ran";

  auto opened = ScalableDatabase::open(dir);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(stored_count(*opened), static_cast<std::int64_t>(kKilledBatch)) << "the committed batch is whole";
  // The open says which import was cut short and what it kept, once.
  EXPECT_EQ(opened->open_notices(),
            std::vector<std::string>{"The import of big.pgn was interrupted; 400 of its games were kept."});
  // The open removes the mark once it has reported it; otherwise each later open would repeat the
  // notice.
  EXPECT_FALSE(fs::exists(dir / kImportMarkerName));
  EXPECT_EQ(opened->metadata().total_game_count, kKilledBatch);
  EXPECT_FALSE(fs::exists(dir / ".import_staging"));
  // This process has the store open, so spill folders of its own may exist. The dash in the prefix
  // keeps process 12 from matching a folder of process 123.
  for (const auto& entry : fs::directory_iterator(dir / ".duckdb_spill")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with(std::to_string(::getpid()) + "-"))
        << "a dead process's spill folder stayed: " << entry.path();
  }
  auto on_disk = DatabaseMetadata::load(dir);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->total_game_count, kKilledBatch) << "metadata.json is right before the next close";

  // Importing the file again adds exactly the games the kill cut off; an
  // import that ends leaves no mark.
  auto again = import_pgn_file(testing::test_config(dir), tmp.root() / "big.pgn", opened->bloom(), std::nullopt);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(fs::exists(dir / kImportMarkerName));
  // The 400 games of the published batch are recognised as duplicates and the other 800 are added,
  // which makes 1200 in all.
  EXPECT_EQ(again->duplicates_skipped, kKilledBatch);
  EXPECT_EQ(again->games_imported, 2 * kKilledBatch);
  // The import wrote its files beside the open store, so the handle is refreshed before the new
  // games are counted through it.
  ASSERT_TRUE(opened->refresh_after_import());
  EXPECT_EQ(stored_count(*opened), static_cast<std::int64_t>(3 * kKilledBatch));
}

}  // namespace
}  // namespace morvex::database
