/*
 * Checks how practice results are counted, merged and kept in a JSON file. The recorders add to
 * the totals and to an entry per line, serialize() turns them into text, and saving, loading and
 * setting aside work on that text in a folder. The expected texts are compared byte for byte, so
 * key order, indentation and time format are part of the file format. Times are fixed instants
 * built by at(), which makes texts and comparisons repeatable, and the file tests work in a
 * temporary folder.
 */
#include "training/training_stats.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace morvex::training {
namespace {

using namespace std::chrono_literals;

// 2024-05-01T10:00:00Z
json::Instant at(std::chrono::nanoseconds fraction = 0ns) {
  // The fraction goes down to nanoseconds, so tests can reach the different lengths of the written
  // time.
  return json::Instant{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}.time_since_epoch() + 10h + fraction};
}

TEST(TrainingStatsFile, EmptyStatisticsGolden) {
  // An empty list and an empty map stay on one line, and the text ends without a line break.
  EXPECT_EQ(TrainingStats{}.serialize(),
            "{\n"
            "  \"total_attempted\": 0,\n"
            "  \"total_correct\": 0,\n"
            "  \"total_failed\": 0,\n"
            "  \"attempts\": [],\n"
            "  \"total_moves_correct\": 0,\n"
            "  \"total_moves_incorrect\": 0,\n"
            "  \"last_reviewed_line_index\": 0,\n"
            "  \"per_line_moves\": {}\n"
            "}");
}

TEST(TrainingStatsFile, FilledStatisticsGolden) {
  TrainingStats stats;
  // The four times cover the four lengths of the fraction: none for a whole second, three digits
  // for 250 ms, six for 1 us and nine for 1 ns. The quotes in the name must be escaped both as a
  // value and, further down, as a key.
  stats.record_attempt(true, "Sicilian \"Najdorf\"", at());
  stats.record_attempt(false, std::nullopt, at(250ms));
  stats.record_attempt(true, std::nullopt, at(1us));
  stats.record_attempt(true, std::nullopt, at(1ns));
  stats.total_moves_correct = 7;
  stats.total_moves_incorrect = 2;
  stats.last_reviewed_line_index = 3;
  // This changes the line's own entry and not the overall move totals, which still read 7 and 2 in
  // the text.
  stats.record_line_move("Sicilian \"Najdorf\"", true);
  // A review with mistakes sets the review time and leaves last_perfect at null.
  stats.record_line_review("Sicilian \"Najdorf\"", false, at(250ms));
  EXPECT_EQ(stats.serialize(),
            "{\n"
            "  \"total_attempted\": 4,\n"
            "  \"total_correct\": 3,\n"
            "  \"total_failed\": 1,\n"
            "  \"attempts\": [\n"
            "    {\n"
            "      \"timestamp\": \"2024-05-01T10:00:00Z\",\n"
            "      \"success\": true,\n"
            "      \"line_id\": \"Sicilian \\\"Najdorf\\\"\"\n"
            "    },\n"
            "    {\n"
            "      \"timestamp\": \"2024-05-01T10:00:00.250Z\",\n"
            "      \"success\": false,\n"
            "      \"line_id\": null\n"
            "    },\n"
            "    {\n"
            "      \"timestamp\": \"2024-05-01T10:00:00.000001Z\",\n"
            "      \"success\": true,\n"
            "      \"line_id\": null\n"
            "    },\n"
            "    {\n"
            "      \"timestamp\": \"2024-05-01T10:00:00.000000001Z\",\n"
            "      \"success\": true,\n"
            "      \"line_id\": null\n"
            "    }\n"
            "  ],\n"
            "  \"total_moves_correct\": 7,\n"
            "  \"total_moves_incorrect\": 2,\n"
            "  \"last_reviewed_line_index\": 3,\n"
            "  \"per_line_moves\": {\n"
            "    \"Sicilian \\\"Najdorf\\\"\": {\n"
            "      \"moves_correct\": 1,\n"
            "      \"moves_incorrect\": 0,\n"
            "      \"last_reviewed\": \"2024-05-01T10:00:00.250Z\",\n"
            "      \"last_perfect\": null\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(TrainingStats, RecordersAndReset) {
  TrainingStats stats;
  stats.record_attempt(true, "A", at());
  stats.record_attempt(false, "A", at(1s));
  stats.record_line_move("A", true);
  stats.record_line_move("A", false);
  stats.record_line_move("A", true);
  stats.record_line_review("A", true, at(2s));
  // The later review is not perfect, so it moves last_reviewed to 3 s while last_perfect keeps the
  // 2 s of the earlier one.
  stats.record_line_review("A", false, at(3s));
  EXPECT_EQ(stats.total_attempted, 2u);
  EXPECT_EQ(stats.total_correct, 1u);
  EXPECT_EQ(stats.total_failed, 1u);
  const LineMoveStats& a = stats.per_line_moves.at("A");
  EXPECT_EQ(a.moves_correct, 2u);
  EXPECT_EQ(a.moves_incorrect, 1u);
  EXPECT_EQ(a.last_reviewed, at(3s));
  EXPECT_EQ(a.last_perfect, at(2s));

  stats.total_moves_correct = 4;
  stats.total_moves_incorrect = 5;
  stats.last_reviewed_line_index = 6;
  stats.reset();
  TrainingStats expected;
  // The reset clears the counters, attempts and lines but keeps the place in the repertoire.
  // empty() ignores that index too, so it is true here with a 6 in it.
  expected.last_reviewed_line_index = 6;
  EXPECT_EQ(stats, expected);
  EXPECT_TRUE(stats.empty());
}

TEST(TrainingStatsFile, SavedThroughTemporaryFileAndReadBack) {
  testing::TempDir dir;
  TrainingStats stats;
  stats.record_attempt(true, "Line", at(250ms));
  stats.record_line_review("Line", true, at(1s));
  stats.total_moves_correct = 3;
  ASSERT_TRUE(save_training_stats(dir.path(), stats));
  auto text = util::read_whole_file(dir / "training_stats.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, stats.serialize());
  // Nothing but the file itself is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // A second entry would be the temporary file left behind after the save.
  EXPECT_EQ(entries, 1u);

  auto loaded = load_training_stats(dir.path());
  ASSERT_TRUE(loaded);
  // Two layers are checked: the outer one fails when the file cannot be read, the inner one is
  // empty when there is no file.
  ASSERT_TRUE(loaded->has_value());
  // Equality includes the times, so the 250 ms must survive being written and read.
  EXPECT_EQ(**loaded, stats);
}

TEST(TrainingStatsFile, LoadMissingUnreadableAndSetAside) {
  testing::TempDir dir;
  auto missing = load_training_stats(dir.path());
  ASSERT_TRUE(missing);
  // A missing file is a normal first start and not an error.
  EXPECT_FALSE(missing->has_value());

  // The text breaks off before the closing brace. Loading must report this with the file name
  // rather than return empty statistics, which a later save would write over the user's data.
  ASSERT_TRUE(util::write_file_atomically(dir / "training_stats.json", "{\"total_attempted\": 1"));
  auto broken = load_training_stats(dir.path());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("training_stats.json"), std::string::npos) << broken.error();

  auto aside = set_aside_training_stats(dir.path());
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->filename(), "training_stats.json.unreadable");
  EXPECT_FALSE(std::filesystem::exists(dir / "training_stats.json"));
  // A second bad file gets a numbered name, so the one set aside first is kept with its text
  // unchanged.
  ASSERT_TRUE(util::write_file_atomically(dir / "training_stats.json", "[]"));
  auto second = set_aside_training_stats(dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "training_stats.json.unreadable.2");
  EXPECT_EQ(*util::read_whole_file(dir / "training_stats.json.unreadable"), "{\"total_attempted\": 1");
}

TEST(TrainingStatsFile, SaveIntoMissingFolderFails) {
  testing::TempDir dir;
  // Saving does not create the folder; it fails with a message that names the path.
  auto saved = save_training_stats(dir / "gone", TrainingStats{});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("gone"), std::string::npos);
}

TEST(TrainingStats, MergeAddsALaterRunOnTop) {
  TrainingStats earlier;
  earlier.record_attempt(true, "A", at());
  earlier.record_line_move("A", true);
  earlier.record_line_review("A", true, at(5s));
  earlier.total_moves_correct = 2;
  earlier.last_reviewed_line_index = 1;
  TrainingStats later;
  later.record_attempt(false, "A", at(10s));
  later.record_line_move("A", false);
  later.record_line_review("A", false, at(11s));
  later.record_line_move("B", true);
  later.total_moves_incorrect = 1;
  // Lower than the earlier index on purpose: the merge takes the later run's place, even when it
  // is 0, and not the larger of the two.
  later.last_reviewed_line_index = 0;

  earlier.merge(later);
  EXPECT_EQ(earlier.total_attempted, 2u);
  EXPECT_EQ(earlier.total_correct, 1u);
  EXPECT_EQ(earlier.total_failed, 1u);
  EXPECT_EQ(earlier.attempts.size(), 2u);
  // The later attempts are appended, which keeps the list in time order.
  EXPECT_EQ(earlier.attempts.back().timestamp, at(10s));
  EXPECT_EQ(earlier.total_moves_correct, 2u);
  EXPECT_EQ(earlier.total_moves_incorrect, 1u);
  EXPECT_EQ(earlier.last_reviewed_line_index, 0u);
  // The move counts add up to 1 and 1 and the review time is the later 11 s. The later run had no
  // perfect review, so the earlier 5 s must not be overwritten by its empty value.
  EXPECT_EQ(earlier.per_line_moves.at("A"), (LineMoveStats{1, 1, at(11s), at(5s)}));
  // A line that the earlier statistics did not know is taken over as a new entry.
  EXPECT_EQ(earlier.per_line_moves.at("B").moves_correct, 1u);
}

}  // namespace
}  // namespace morvex::training
