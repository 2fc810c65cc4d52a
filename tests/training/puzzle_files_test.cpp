// puzzle_stats.json and the attempt log on real files in a temporary folder:
// the session reader's cases, the writers' exact text, the log's path rule,
// continuation of an earlier log and the failures.

#include "training/puzzle_files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "json/instant.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace morvex::training {
namespace {

using morvex::testing::TempDir;

json::Instant at(const char* text) { return *json::parse_rfc3339(text); }

void write(const std::filesystem::path& path, std::string_view text) {
  ASSERT_TRUE(util::write_file_atomically(path, text).has_value());
}

std::string read(const std::filesystem::path& path) { return util::read_whole_file(path).value_or("<missing>"); }

TEST(PuzzleSessionFile, ReaderCases) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    std::optional<std::uint64_t> index;
    std::uint32_t streak = 0;
    std::size_t attempts = 0;
  };
  const Case cases[] = {
      {"no file", nullptr, std::nullopt},
      {"not JSON", "{session_index: 1", std::nullopt},
      {"not UTF-8", "{\"session_index\": 1, \"stats\": \"\xff\", \"current_streak\": 0}", std::nullopt},
      {"without session_index",
       R"({"stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0, "attempts": [], "current_streak": 0}, "current_streak": 0})",
       std::nullopt},
      {"a stats key missing",
       R"({"session_index": 2, "stats": {"total_attempted": 0, "total_failed": 0, "attempts": [], "current_streak": 0}, "current_streak": 0})",
       std::nullopt},
      {"wrong type", R"({"session_index": "2", "stats": {}, "current_streak": 0})", std::nullopt},
      {"the top-level streak counts",
       R"({"session_index": 4, "stats": {"total_attempted": 9, "total_correct": 8, "total_failed": 1, "attempts": [], "current_streak": 7}, "current_streak": 3})",
       4, 3, 0},
      {"attempts without line_id",
       R"({"session_index": 1, "stats": {"total_attempted": 1, "total_correct": 1, "total_failed": 0,
           "attempts": [{"timestamp": "2025-03-01T09:15:02Z", "success": true}], "current_streak": 1},
           "current_streak": 1, "extra": true})",
       1, 1, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.text) write(dir / "puzzle_stats.json", c.text);
    auto data = read_puzzle_session(dir.path());
    ASSERT_EQ(data.has_value(), c.index.has_value()) << c.what;
    if (!data) continue;
    EXPECT_EQ(data->session_index, *c.index) << c.what;
    EXPECT_EQ(data->current_streak, c.streak) << c.what;
    EXPECT_EQ(data->stats.current_streak, c.streak) << c.what;
    EXPECT_EQ(data->stats.attempts.size(), c.attempts) << c.what;
  }
}

TEST(PuzzleSessionFile, GoldenText) {
  TempDir dir;
  settings::PuzzleSessionData data;
  data.session_index = 12;
  record_puzzle_result(data.stats, true, at("2025-03-01T09:15:02Z"));
  record_puzzle_result(data.stats, false, at("2025-03-01T09:16:00.250Z"));
  record_puzzle_result(data.stats, true, at("2025-03-01T09:17:00.000001Z"));
  data.current_streak = data.stats.current_streak;
  ASSERT_TRUE(save_puzzle_session(dir.path(), data).has_value());
  EXPECT_EQ(read(dir / "puzzle_stats.json"), R"({
  "session_index": 12,
  "stats": {
    "total_attempted": 3,
    "total_correct": 2,
    "total_failed": 1,
    "attempts": [
      {
        "timestamp": "2025-03-01T09:15:02Z",
        "success": true,
        "line_id": null
      },
      {
        "timestamp": "2025-03-01T09:16:00.250Z",
        "success": false,
        "line_id": null
      },
      {
        "timestamp": "2025-03-01T09:17:00.000001Z",
        "success": true,
        "line_id": null
      }
    ],
    "current_streak": 1
  },
  "current_streak": 1
})");
  // Read back as written.
  auto back = read_puzzle_session(dir.path());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, data);

  settings::PuzzleSessionData empty;
  ASSERT_TRUE(save_puzzle_session(dir.path(), empty).has_value());
  EXPECT_EQ(read(dir / "puzzle_stats.json"), R"({
  "session_index": 0,
  "stats": {
    "total_attempted": 0,
    "total_correct": 0,
    "total_failed": 0,
    "attempts": [],
    "current_streak": 0
  },
  "current_streak": 0
})");
}

TEST(PuzzleSessionFile, WriteIntoMissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  auto saved = save_puzzle_session(dir / "gone", settings::PuzzleSessionData{});
  EXPECT_FALSE(saved.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(PuzzleStatsCounting, SuccessAndFailure) {
  settings::PuzzleStats stats;
  record_puzzle_result(stats, true, at("2025-01-01T00:00:00Z"));
  record_puzzle_result(stats, true, at("2025-01-01T00:00:01Z"));
  EXPECT_EQ(stats.current_streak, 2u);
  record_puzzle_result(stats, false, at("2025-01-01T00:00:02Z"));
  EXPECT_EQ(stats.total_attempted, 3u);
  EXPECT_EQ(stats.total_correct, 2u);
  EXPECT_EQ(stats.total_failed, 1u);
  EXPECT_EQ(stats.current_streak, 0u);
  ASSERT_EQ(stats.attempts.size(), 3u);
  EXPECT_FALSE(stats.attempts[2].success);
  EXPECT_FALSE(stats.attempts[2].line_id.has_value());
}

TEST(PuzzleAttemptLogFile, PathRule) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  struct Case {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> log;
  };
  const Case cases[] = {
      {"/data/tactics", "/data/tactics.stats.json"},
      {"/data/tactics/", "/data/tactics.stats.json"},
      {"/data/tactics//", "/data/tactics.stats.json"},
      {"/data/tactics/.", "/data/tactics.stats.json"},
      {"/data/other/../tactics", "/data/tactics.stats.json"},
      {"tactics", cwd / "tactics.stats.json"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = puzzle_attempt_log_path(c.folder);
    ASSERT_EQ(path.has_value(), c.log.has_value()) << c.folder;
    if (path) {
      EXPECT_EQ(*path, *c.log) << c.folder;
    }
  }
}

TEST(PuzzleAttemptLogFile, GoldenTextAndFirstAttempts) {
  TempDir dir;
  const auto folder = dir / "tactics";
  std::filesystem::create_directory(folder);
  PuzzleAttemptLog log;
  std::ostringstream diagnostics;
  record_puzzle_attempt(folder, log, 42, true, at("2025-03-01T09:15:02Z"), diagnostics);
  record_puzzle_attempt(folder, log, 7, false, at("2025-03-01T09:15:30.5Z"), diagnostics);
  record_puzzle_attempt(folder, log, 42, false, at("2025-03-01T09:16:00Z"), diagnostics);
  EXPECT_EQ(log.puzzles.at(7).total_attempts, 1u);
  EXPECT_EQ(log.puzzles.at(7).successful_attempts, 0u);
  const auto file = dir / "tactics.stats.json";
  EXPECT_EQ(read(file), R"({
  "puzzles": {
    "7": {
      "total_attempts": 1,
      "successful_attempts": 0,
      "attempts": [
        {
          "timestamp": "2025-03-01T09:15:30.500Z",
          "success": false
        }
      ]
    },
    "42": {
      "total_attempts": 2,
      "successful_attempts": 1,
      "attempts": [
        {
          "timestamp": "2025-03-01T09:15:02Z",
          "success": true
        },
        {
          "timestamp": "2025-03-01T09:16:00Z",
          "success": false
        }
      ]
    }
  }
})");
  const std::string line = "[puzzle_stats] Saving stats to: " + file.string() + "\n";
  EXPECT_EQ(diagnostics.str(), line + line + line);
}

TEST(PuzzleAttemptLogFile, EarlierRunsAreContinued) {
  TempDir dir;
  const auto folder = dir / "tactics";
  std::filesystem::create_directory(folder);
  {
    PuzzleAttemptLog first_run;
    std::ostringstream ignored;
    record_puzzle_attempt(folder, first_run, 5, true, at("2025-01-01T10:00:00Z"), ignored);
    record_puzzle_attempt(folder, first_run, 6, false, at("2025-01-01T10:01:00Z"), ignored);
  }
  PuzzleAttemptLog second_run;
  std::ostringstream diagnostics;
  record_puzzle_attempt(folder, second_run, 5, false, at("2025-02-01T10:00:00Z"), diagnostics);
  ASSERT_EQ(second_run.puzzles.size(), 2u);
  const PuzzleAttemptStats& five = second_run.puzzles.at(5);
  EXPECT_EQ(five.total_attempts, 2u);
  EXPECT_EQ(five.successful_attempts, 1u);
  ASSERT_EQ(five.attempts.size(), 2u);
  EXPECT_TRUE(five.attempts[0].success) << "the earlier run's attempt comes first";
  EXPECT_FALSE(five.attempts[1].success);
  auto on_disk = parse_attempt_log(read(dir / "tactics.stats.json"));
  ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
  EXPECT_EQ(*on_disk, second_run.puzzles);
  // Read once per file: a second save does not count the file's attempts twice.
  record_puzzle_attempt(folder, second_run, 6, true, at("2025-02-01T10:05:00Z"), diagnostics);
  EXPECT_EQ(second_run.puzzles.at(6).total_attempts, 2u);
}

TEST(PuzzleAttemptLogFile, UnreadableLogIsKeptAsideNotOverwritten) {
  TempDir dir;
  const auto folder = dir / "tactics";
  std::filesystem::create_directory(folder);
  write(dir / "tactics.stats.json", "{\"puzzles\": {\"abc\": 1}}");
  PuzzleAttemptLog log;
  std::ostringstream diagnostics;
  record_puzzle_attempt(folder, log, 1, true, at("2025-01-01T00:00:00Z"), diagnostics);
  EXPECT_EQ(read(dir / "tactics.stats.json.damaged"), "{\"puzzles\": {\"abc\": 1}}");
  EXPECT_TRUE(parse_attempt_log(read(dir / "tactics.stats.json")).has_value());
  EXPECT_NE(diagnostics.str().find("Warning: puzzle attempt log"), std::string::npos) << diagnostics.str();
}

TEST(PuzzleAttemptLogFile, FailedWriteWarnsAndKeepsTheAttempt) {
  TempDir dir;
  PuzzleAttemptLog log;
  std::ostringstream diagnostics;
  // The parent of the missing folder does not exist either: nowhere to write.
  record_puzzle_attempt(dir / "no" / "such", log, 3, true, at("2025-01-01T00:00:00Z"), diagnostics);
  EXPECT_EQ(log.puzzles.at(3).total_attempts, 1u);
  EXPECT_NE(diagnostics.str().find("Warning: failed to save puzzle stats: "), std::string::npos) << diagnostics.str();

  std::ostringstream at_root;
  auto saved = save_puzzle_stats("/", log, at_root);
  EXPECT_FALSE(saved.has_value()) << "never a file beside the root";
}

TEST(PuzzleAttemptLogFile, ParserRefusals) {
  const char* bad[] = {
      "[]",
      R"({"other": {}})",
      R"({"puzzles": []})",
      R"({"puzzles": {"-1": {"total_attempts": 0, "successful_attempts": 0, "attempts": []}}})",
      R"({"puzzles": {"1": {"total_attempts": 0, "attempts": []}}})",
      R"({"puzzles": {"1": {"total_attempts": 1, "successful_attempts": 0, "attempts": [{"success": true}]}}})",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_attempt_log(text).has_value()) << text;
  EXPECT_TRUE(parse_attempt_log(R"({"puzzles": {}})").has_value());
}

}  // namespace
}  // namespace morvex::training
