#pragma once
// What Opening Review counts, and its file "training_stats.json" in the folder
// of the database designated for openings.
//
// One TrainingStats lives for the whole run. On first use in a run the file
// already in that folder is read and continued, so statistics build up across
// runs; the file is replaced through a temporary file and a rename after each
// completed line and at exit, never rewritten in place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/instant.h"
#include "json/value.h"
#include "settings/puzzle_records.h"

namespace morvex::training {

inline constexpr std::string_view kTrainingStatsFileName = "training_stats.json";

// One attempt at a line (shared with the puzzle statistics).
using AttemptRecord = settings::AttemptRecord;

struct LineMoveStats {
  std::uint64_t moves_correct = 0;
  std::uint64_t moves_incorrect = 0;  // moves revealed after three wrong tries
  std::optional<json::Instant> last_reviewed;
  std::optional<json::Instant> last_perfect;

  bool operator==(const LineMoveStats&) const = default;
  [[nodiscard]] static std::expected<LineMoveStats, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct TrainingStats {
  std::uint64_t total_attempted = 0;
  std::uint64_t total_correct = 0;
  std::uint64_t total_failed = 0;
  std::vector<AttemptRecord> attempts;  // oldest first
  std::uint64_t total_moves_correct = 0;
  std::uint64_t total_moves_incorrect = 0;
  std::uint64_t last_reviewed_line_index = 0;
  // Keyed by line label; kept sorted so the file's member order is stable.
  std::map<std::string, LineMoveStats> per_line_moves;

  bool operator==(const TrainingStats&) const = default;

  // One more attempt, a success or a failure, ending at `now`.
  void record_attempt(bool success, std::optional<std::string> line_id, json::Instant now);
  // One more correct or revealed move of the line `label`.
  void record_line_move(const std::string& label, bool correct);
  // The line `label` was reviewed at `now` (and perfect, when `perfect`).
  void record_line_review(const std::string& label, bool perfect, json::Instant now);
  // Counters to 0, lists emptied; last_reviewed_line_index is kept.
  void reset();

  // Adds `later` on top: counters summed, attempts appended, per-line counts
  // summed and the later of each pair of times kept; the line index taken
  // from `later`.
  void merge(const TrainingStats& later);

  bool empty() const;

  [[nodiscard]] static std::expected<TrainingStats, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
  // Pretty JSON, two-space indent, members in the file's order, no final
  // line break.
  std::string serialize() const;
};

// Writes `stats` as "training_stats.json" into `folder` (temporary file,
// flush, rename). Error: the file error's text.
[[nodiscard]] std::expected<void, std::string> save_training_stats(const std::filesystem::path& folder,
                                                                   const TrainingStats& stats);

// Reads "training_stats.json" of `folder`: none when there is no such file;
// the error text when it cannot be read or is not a statistics file.
[[nodiscard]] std::expected<std::optional<TrainingStats>, std::string> load_training_stats(
    const std::filesystem::path& folder);

// Moves an unreadable statistics file aside, to "training_stats.json.unreadable"
// (or ".unreadable.2", ".3", ... when that name is taken), so that the next
// save does not destroy it. Returns the new name, or the error text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> set_aside_training_stats(
    const std::filesystem::path& folder);

}  // namespace morvex::training
