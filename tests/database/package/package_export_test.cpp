// Writing packages: the worker's cases, the archive as libzip and the raw
// central directory show it, the Parquet members as DuckDB reads them, and
// failures that must leave the disk as it was.

#include "database/package/package_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <random>
#include <thread>

#include "database/package/package_tables.h"
#include "database/package/package_zip.h"
#include "package_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::package {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_file;
using morvex::testing::TempDir;
using morvex::testing::write_file;
using testing::central_directory;
using testing::Inspector;
using testing::list_members;
using testing::read_member;

// Four puzzles that the tests address by position, so the order matters: positions 0, 1 and 3 have
// solutions, position 2 has none. A full export therefore writes 3 and reports 1 as excluded.
// Inserting or moving an entry breaks the range test and the read-back tests that index into this
// list.
std::vector<PackagePuzzle> sample_puzzles() {
  return {
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", {"Rd8#"}, 1200},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", {"Qxf7#"}, 900},
      {"8/8/8/8/8/8/8/K6k w - - 0 1", {}, 1000},  // no solution: left out
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", {"e4", "Kd7", "e5"}, 1500},
  };
}

// Two lines whose four texts are all filled and different within a row, so a swapped column shows
// up when the rows are read back.
std::vector<RepertoireLine> sample_lines() {
  return {
      {"e2e4 e7e5", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "King's Pawn: Open Game"},
      {"d2d4", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
       "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1", "Unknown Opening"},
  };
}

// Chooses both tables in full. A test narrows this either in the options or by passing nullopt for
// the data, and the tests below show that a table chosen without data is left out while the other
// is still written.
PackageExportOptions options_for(const fs::path& path) {
  PackageExportOptions options;
  options.output_path = path;
  options.puzzles = PuzzleSelection::all();
  options.repertoire = RepertoireSideFilter::All;
  return options;
}

// Everything in a folder, by name (temporary files included).
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to compare equal to a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Covers the ways to end up with no row to write. They must all give the same NoData error,
// whether a table was absent, empty, or emptied when its unsolved puzzles were dropped.
TEST(PackageExportWorker, NoDataCasesWriteNothing) {
  TempDir tmp;
  const fs::path out = tmp / "empty.morvex";
  // A default-made sender with no receiver made for it: the worker has to run the same when nobody
  // follows its progress.
  util::Sender<PackageExportProgress> no_progress;
  // nullopt means the table was not handed over at all, an empty vector that it was but holds no
  // rows. The worker takes both, so both are tried.
  struct Case {
    const char* what;
    std::optional<std::vector<PackagePuzzle>> puzzles;
    std::optional<std::vector<RepertoireLine>> lines;
  };
  const std::vector<PackagePuzzle> unsolved = {{"8/8/8/8/8/8/8/K6k w - - 0 1", {}, 1}};
  const Case cases[] = {
      {"nothing chosen", std::nullopt, std::nullopt},
      {"both empty", std::vector<PackagePuzzle>{}, std::vector<RepertoireLine>{}},
      {"only puzzles without solutions", unsolved, std::nullopt},
      {"empty repertoire from another tab", std::nullopt, std::vector<RepertoireLine>{}},
  };
  for (const Case& c : cases) {
    auto outcome = export_package_worker(options_for(out), c.puzzles, c.lines, no_progress);
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error().kind, PackageExportError::Kind::NoData) << c.what;
    EXPECT_EQ(outcome.error().display(), "No valid data available for export");
    // The folder is shared by all cases and must stay empty after each one, which also rules out a
    // leftover temporary file.
    EXPECT_TRUE(folder_names(tmp.path()).empty()) << c.what;
  }
}

TEST(PackageExportWorker, WritesBothMembersAndCountsExcludedPuzzles) {
  TempDir tmp;
  auto [progress_tx, progress_rx] = util::make_channel<PackageExportProgress>();
  // The path is given without an extension. The result has to name the file really written, with
  // .morvex appended, and not the path that was asked for.
  auto outcome = export_package_worker(options_for(tmp / "training"), sample_puzzles(), sample_lines(), progress_tx);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->success);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->output_path, tmp / "training.morvex");
  // Four samples minus the one at position 2. The same subtraction gives the total of 3 in the
  // first progress message below, so totals count the rows written, not the rows received.
  EXPECT_EQ(outcome->puzzles_excluded, 1u);
  EXPECT_EQ(outcome->size_bytes, fs::file_size(tmp / "training.morvex"));
  EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"training.morvex"});

  // One message per stage, at its start, done always 0.
  const std::vector<PackageExportProgress> expected = {
      {0, 3, PackageExportStage::WritingPuzzles},
      {0, 2, PackageExportStage::WritingRepertoire},
      {0, 2, PackageExportStage::AssemblingArchive},
  };
  // The worker ran on this thread and has returned, so all its messages are already queued and one
  // non-waiting read gets them. Comparing the whole list also catches extra or reordered messages.
  EXPECT_EQ(progress_rx.try_recv_all(), expected);
}

TEST(PackageExportWorker, SelectionRangeChoosesPuzzlesByPosition) {
  TempDir tmp;
  PackageExportOptions options = options_for(tmp / "range.morvex");
  // Positions start at 0 and both ends are included. If the end were left out, position 2 would
  // not be reached and the excluded count below would be 0 instead of 1.
  options.puzzles = PuzzleSelection::range(1, 2);  // the Qxf7# puzzle and the unsolved one
  util::Sender<PackageExportProgress> no_progress;
  auto outcome = export_package_worker(options, sample_puzzles(), std::nullopt, no_progress);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->puzzles_excluded, 1u);

  const auto bytes = read_member(tmp / "range.morvex", "puzzles.parquet");
  ASSERT_TRUE(bytes);
  // read_parquet opens a file by path, so the member's bytes are first put on disk by themselves.
  write_file(tmp / "p.parquet", *bytes);
  Inspector db;
  EXPECT_EQ(db.text_rows("SELECT fen, difficulty_rating::VARCHAR FROM read_parquet(" + Inspector::lit(tmp / "p.parquet") + ")"),
            (std::vector<std::vector<std::string>>{{sample_puzzles()[1].fen, "900"}}));
}

TEST(PackageArchive, MembersInOrderDeflatedWithUtcDosTime) {
  TempDir tmp;
  util::Sender<PackageExportProgress> no_progress;
  // The clock is read on both sides of the export, so the member time can be checked against a
  // window without knowing the exact moment.
  const auto before = std::chrono::system_clock::now();
  auto outcome = export_package_worker(options_for(tmp / "a.morvex"), sample_puzzles(), sample_lines(), no_progress);
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(outcome) << outcome.error().display();

  const std::vector<testing::ListedMember> members = {{"puzzles.parquet", ZIP_CM_DEFLATE, false},
                                                      {"repertoire.parquet", ZIP_CM_DEFLATE, false}};
  EXPECT_EQ(list_members(tmp / "a.morvex"), members);

  const auto entries = central_directory(read_file(tmp / "a.morvex"));
  ASSERT_EQ(entries.size(), 2u);
  // The bounds go through the same conversion as the stamp. DOS times step by two seconds, so a
  // raw start time with an odd second could lie after a correctly rounded-down stamp.
  const DosDateTime earliest = dos_date_time_utc(before);
  const DosDateTime latest = dos_date_time_utc(after);
  for (const auto& entry : entries) {
    // 8 is the ZIP method number for deflate.
    EXPECT_EQ(entry.method, 8) << entry.name;
    // Bit 0 of the general purpose flags marks an encrypted entry.
    EXPECT_EQ(entry.flags & 1, 0) << "not encrypted";
    // Version 4.5, stored as 45, is what an entry asks for when it uses ZIP64 extensions.
    EXPECT_LT(entry.version_needed, 45) << "no ZIP64 request";
    EXPECT_EQ(entry.name.find('/'), std::string::npos);
    // One time for both members, within the export, read as UTC.
    EXPECT_EQ(entry.dos_time, entries.front().dos_time);
    // With the date in the high 16 bits and the time in the low 16, plain integer order is time
    // order. Comparing the time alone would fail for an export that runs across midnight, where
    // the time falls back to 0 while the date goes up.
    const auto stamp = (static_cast<std::uint32_t>(entry.dos_date) << 16) | entry.dos_time;
    EXPECT_GE(stamp, (static_cast<std::uint32_t>(earliest.date) << 16) | earliest.time);
    EXPECT_LE(stamp, (static_cast<std::uint32_t>(latest.date) << 16) | latest.time);
  }
}

TEST(PackageArchive, OnlyOneTableGivesOneMember) {
  TempDir tmp;
  util::Sender<PackageExportProgress> no_progress;
  PackageExportOptions options = options_for(tmp / "lines.morvex");
  // Here the puzzles are deselected in the options as well as missing from the data. The archive
  // must then have no puzzles member at all, not an empty one.
  options.puzzles.reset();
  auto outcome = export_package_worker(options, std::nullopt, sample_lines(), no_progress);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(list_members(tmp / "lines.morvex"),
            (std::vector<testing::ListedMember>{{"repertoire.parquet", ZIP_CM_DEFLATE, false}}));
  EXPECT_EQ(outcome->puzzles_excluded, 0u);
}

// The packed layout is hour, minute and half seconds in the time, and years since 1980, month and
// day in the date. The year has 7 bits, so 1980 + 127 = 2107 is the last one that fits.
TEST(DosDateTime, UtcFieldsAndOutOfRangeTimes) {
  using std::chrono::sys_days;
  using namespace std::chrono;
  struct Case {
    system_clock::time_point when;
    DosDateTime expected;
  };
  // In the first case 51 s becomes 25, and the year 2024 becomes 44. The last two cases lie just
  // outside the range on either side: both give 1980-01-01 at 00:00, so a date past 2107 does not
  // stop at the latest value, and the 23 h of the 1979 case is dropped too.
  const Case cases[] = {
      // 2024-03-07 13:45:51 UTC: seconds are halved.
      {sys_days{2024y / March / 7} + 13h + 45min + 51s, {(13 << 11) | (45 << 5) | 25, (44 << 9) | (3 << 5) | 7}},
      {sys_days{1980y / January / 1}, {0, (0 << 9) | (1 << 5) | 1}},
      {sys_days{2107y / December / 31} + 23h + 59min + 58s, {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31}},
      {sys_days{1979y / December / 31} + 23h, {0, (1 << 5) | 1}},
      {sys_days{2108y / January / 1}, {0, (1 << 5) | 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_date_time_utc(c.when), c.expected);
}

TEST(PackageTables, PuzzlesReadBackThroughDuckDb) {
  TempDir tmp;
  // The solutions have 1, 3 and 3 moves, so wrong list boundaries would shift moves between rows.
  // The last puzzle adds a space, non-ASCII letters and a negative rating.
  const std::vector<PackagePuzzle> puzzles = {sample_puzzles()[0], sample_puzzles()[3],
                                              {"8/8/8/8/8/8/8/K6k w - - 0 1", {"Ka2", "with space", "ünï"}, -5}};
  auto bytes = build_puzzles_batch(puzzles);
  ASSERT_TRUE(bytes) << bytes.error().display();
  const fs::path file = tmp / "puzzles.parquet";
  write_file(file, *bytes);
  Inspector db;
  const std::string src = Inspector::lit(file);

  EXPECT_EQ(db.text_rows("SELECT column_name, column_type FROM (DESCRIBE SELECT * FROM read_parquet(" + src + "))"),
            (std::vector<std::vector<std::string>>{
                {"fen", "VARCHAR"}, {"solution_moves", "VARCHAR[]"}, {"difficulty_rating", "INTEGER"}}));
  // The rows are compared as text, so the move list is turned into JSON, which keeps its
  // boundaries and order visible, and the integer is cast.
  EXPECT_EQ(db.text_rows("SELECT fen, to_json(solution_moves)::VARCHAR, difficulty_rating::VARCHAR FROM read_parquet(" +
                         src + ")"),
            (std::vector<std::vector<std::string>>{
                {puzzles[0].fen, R"(["Rd8#"])", "1200"},
                {puzzles[1].fen, R"(["e4","Kd7","e5"])", "1500"},
                {puzzles[2].fen, R"(["Ka2","with space","ünï"])", "-5"}}));
  // Parquet key-value metadata comes back as blobs, hence decode. Exactly one pair is expected, so
  // any additional metadata fails the test.
  EXPECT_EQ(db.text_rows("SELECT decode(key), decode(value) FROM parquet_kv_metadata(" + src + ")"),
            (std::vector<std::vector<std::string>>{{"type", "puzzle"}}));
  // Snappy, PLAIN only (no dictionary pages), one row group.
  EXPECT_EQ(db.text_rows("SELECT DISTINCT compression, encodings, row_group_id::VARCHAR FROM parquet_metadata(" + src +
                         ")"),
            (std::vector<std::vector<std::string>>{{"SNAPPY", "PLAIN", "0"}}));
  // Group nodes such as the root and the list wrapper have no physical type. The filter leaves the
  // columns that hold values, and the moves then appear under the name of their list element.
  EXPECT_EQ(db.text_rows("SELECT name, type, converted_type FROM parquet_schema(" + src + ") WHERE type IS NOT NULL"),
            (std::vector<std::vector<std::string>>{{"fen", "BYTE_ARRAY", "UTF8"},
                                                   {"element", "BYTE_ARRAY", "UTF8"},
                                                   {"difficulty_rating", "INT32", "INT_32"}}));
}

TEST(PackageTables, RepertoireReadBackThroughDuckDb) {
  TempDir tmp;
  auto bytes = build_repertoire_batch(sample_lines());
  ASSERT_TRUE(bytes) << bytes.error().display();
  const fs::path file = tmp / "repertoire.parquet";
  write_file(file, *bytes);
  Inspector db;
  const std::string src = Inspector::lit(file);
  EXPECT_EQ(db.text_rows("SELECT column_name, column_type FROM (DESCRIBE SELECT * FROM read_parquet(" + src + "))"),
            (std::vector<std::vector<std::string>>{{"move_sequence", "VARCHAR"},
                                                   {"parent_fen", "VARCHAR"},
                                                   {"resulting_fen", "VARCHAR"},
                                                   {"line_name", "VARCHAR"}}));
  std::vector<std::vector<std::string>> expected;
  // The fields are pushed in the column order checked above, because SELECT * returns the columns
  // in file order.
  for (const auto& line : sample_lines()) expected.push_back({line.move_sequence, line.parent_fen, line.resulting_fen, line.line_name});
  EXPECT_EQ(db.text_rows("SELECT * FROM read_parquet(" + src + ")"), expected);
  EXPECT_EQ(db.text_rows("SELECT decode(key), decode(value) FROM parquet_kv_metadata(" + src + ")"),
            (std::vector<std::vector<std::string>>{{"type", "repertoire"}}));
  EXPECT_EQ(db.text_rows("SELECT DISTINCT compression, encodings FROM parquet_metadata(" + src + ")"),
            (std::vector<std::vector<std::string>>{{"SNAPPY", "PLAIN"}}));
}

TEST(PackageTables, TextsThatAreNotUtf8AreRepairedNotRefused) {
  std::vector<RepertoireLine> lines = sample_lines();
  // The byte 0xFF cannot occur in UTF-8. It must come back as U+FFFD, the three bytes EF BF BD,
  // with the text around it intact.
  lines[0].line_name = "Bad \xff name";
  auto bytes = build_repertoire_batch(lines);
  ASSERT_TRUE(bytes) << bytes.error().display();
  TempDir tmp;
  write_file(tmp / "r.parquet", *bytes);
  Inspector db;
  EXPECT_EQ(db.text_rows("SELECT line_name FROM read_parquet(" + Inspector::lit(tmp / "r.parquet") + ") LIMIT 1"),
            (std::vector<std::vector<std::string>>{{"Bad \xEF\xBF\xBD name"}}));
}

// Limits the size of files this process may write while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The default action of SIGXFSZ ends the process, which would take the whole test run down.
    // The old handler is kept for the destructor.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);  // fail the write with EFBIG instead
    rlimit limit = old_;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // A copy would put the saved settings back a second time, possibly while another limit is in
  // force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Undoes the constructor in reverse: the limit goes first and the signal handler after it, so
  // there is no moment with the low limit and the fatal default action together.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  sighandler_t previous_ = SIG_DFL;
};

// Each case fails for a different reason, and after each one the folder must look as it did
// before: the same names, the old package byte for byte, and nothing inside the folder used as a
// target.
TEST(PackageArchive, FailedWriteLeavesNoTemporaryAndTheOldFileUnchanged) {
  TempDir tmp;
  const std::string old_bytes = "an older package the user wants to keep";
  std::mt19937 random(29);
  std::string big(256 * 1024, '\0');
  // Zeros would deflate to far less than the 64 KiB limit and the write would succeed. Random
  // bytes stay near 256 KiB, and the fixed seed makes each run the same.
  for (char& c : big) c = static_cast<char>(random());  // incompressible
  const PackageMember members[] = {{kPuzzlesMember, big}};

  fs::create_directories(tmp / "folder.morvex");
  struct Case {
    const char* what;
    fs::path target;
    bool size_limited;
  };
  const Case cases[] = {
      {"the disk refuses the bytes", tmp / "old.morvex", true},
      {"the target is a folder", tmp / "folder.morvex", false},
      {"the folder is missing", tmp / "missing" / "x.morvex", false},
  };
  // Written once before the loop, so the later cases also show that they leave a neighbouring file
  // alone.
  write_file(tmp / "old.morvex", old_bytes);
  for (const Case& c : cases) {
    std::expected<std::uint64_t, PackageExportError> written;
    {
      // The limit holds for the whole process, so it lives only in this inner block and is lifted
      // before the checks run. The optional lets the other two cases go without it.
      std::optional<FileSizeLimit> limit;
      if (c.size_limited) limit.emplace(64 * 1024);
      written = write_package_zip(c.target, members);
    }
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error().kind, PackageExportError::Kind::Io) << c.what;
    // Only the prefix is fixed here; the rest of the text may differ with the cause.
    EXPECT_TRUE(written.error().display().starts_with("I/O error: ")) << written.error().display();
    // The list also shows that the missing folder was not created on the way.
    EXPECT_EQ(folder_names(tmp.path()), (std::vector<std::string>{"folder.morvex", "old.morvex"})) << c.what;
    EXPECT_EQ(read_file(tmp / "old.morvex"), old_bytes) << c.what;
    // folder_names does not look into subfolders, so a temporary file left inside the target
    // folder needs its own check.
    EXPECT_TRUE(fs::is_empty(tmp / "folder.morvex")) << c.what;
  }
}

// The counterpart to the failure cases: an existing file at the target is no obstacle, and after
// the write only the new package is left under its name.
TEST(PackageArchive, SuccessfulWriteReplacesTheOldFile) {
  TempDir tmp;
  write_file(tmp / "old.morvex", "old");
  const PackageMember members[] = {{kRepertoireMember, "bytes"}};
  auto written = write_package_zip(tmp / "old.morvex", members);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(read_member(tmp / "old.morvex", "repertoire.parquet"), "bytes");
  EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"old.morvex"});
}

TEST(PackageExportJob, PollKeepsTheLastProgressAndDeliversTheOutcomeOnce) {
  TempDir tmp;
  // The job sits in an optional that polling takes and empties once the outcome is out, so an
  // empty optional means no export is running.
  std::optional<PackageExportJob> job = start_package_export(options_for(tmp / "job"), sample_puzzles(), sample_lines());
  std::optional<PackageExportProgress> last;
  std::optional<PackageExportResult> result;
  // At most 2000 polls with 5 ms between them, about 10 s, so a job that never finishes fails the
  // test instead of hanging it.
  for (int i = 0; i < 2000 && !result; ++i) {
    auto poll = poll_package_export(job);
    // A poll may bring no new progress, and assigning it regardless would erase the last one seen.
    // The stage check after the loop needs that value.
    if (poll.progress) last = poll.progress;
    result = poll.result;
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(result) << "no outcome within 10 s";
  EXPECT_TRUE(result->success) << result->error.value_or("");
  EXPECT_EQ(result->output_path, tmp / "job.morvex");
  EXPECT_FALSE(job) << "the job is dropped with its outcome";
  ASSERT_TRUE(last);
  // The last message must not be lost when the worker finishes quickly: it has to arrive at the
  // latest in the poll that brings the outcome.
  EXPECT_EQ(last->stage, PackageExportStage::AssemblingArchive);
  // Later polls find nothing.
  auto again = poll_package_export(job);
  EXPECT_FALSE(again.progress);
  EXPECT_FALSE(again.result);
}

// Where the worker returns an error value, a job reports failure as an ordinary result with
// success false and the error's display text.
TEST(PackageExportJob, FailureBecomesAResultWithTheText) {
  TempDir tmp;
  // The options choose both tables but no data comes with them, so the worker ends with NoData on
  // the job's side.
  std::optional<PackageExportJob> job = start_package_export(options_for(tmp / "nothing"), std::nullopt, std::nullopt);
  std::optional<PackageExportResult> result;
  for (int i = 0; i < 2000 && !result; ++i) {
    result = poll_package_export(job).result;
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error, "No valid data available for export");
  // A failed result carries no path even though the options named one, and its size and excluded
  // count stay 0, so nothing in it can be taken for a written file.
  EXPECT_TRUE(result->output_path.empty());
  EXPECT_EQ(result->size_bytes, 0u);
  EXPECT_EQ(result->puzzles_excluded, 0u);
}

}  // namespace
}  // namespace morvex::database::package
