#pragma once
// The two files of Puzzle Mode.
//
// - "puzzle_stats.json" in the puzzle database's folder: where the session
//   stands in the list of puzzles and the running statistics. Read at the
//   first start of a session in a run, written when the session moves on and
//   when the statistics are reset.
// - The attempt log "<database folder>.stats.json" beside the folder: every
//   attempt per puzzle id. Written after every solved or failed puzzle and at
//   exit; the file found there at the first save of a run is read and
//   continued, so earlier runs' attempts are kept.
//
// Both are written whole through a temporary file and a rename, so a crash
// leaves the old file or the new one, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/error.h"
#include "json/instant.h"
#include "json/value.h"
#include "settings/puzzle_records.h"

namespace morvex::training {

inline constexpr std::string_view kAttemptLogSuffix = ".stats.json";

// Counts one ended puzzle in the running statistics: attempted, solved or
// failed, the streak, and an attempt record (no line id) at `now`.
void record_puzzle_result(settings::PuzzleStats& stats, bool success, json::Instant now);

// Writes "puzzle_stats.json" into `folder` (which must exist).
[[nodiscard]] std::expected<void, std::string> save_puzzle_session(const std::filesystem::path& folder,
                                                                   const settings::PuzzleSessionData& data);

// The session in "puzzle_stats.json" of `folder`, its statistics' streak taken
// from the top-level "current_streak"; none when the file is missing or is
// not such a file.
std::optional<settings::PuzzleSessionData> read_puzzle_session(const std::filesystem::path& folder);

struct PuzzleAttempt {
  json::Instant timestamp{};
  bool success = false;
  bool operator==(const PuzzleAttempt&) const = default;
  [[nodiscard]] static std::expected<PuzzleAttempt, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct PuzzleAttemptStats {
  std::vector<PuzzleAttempt> attempts;  // oldest first
  std::uint64_t total_attempts = 0;
  std::uint64_t successful_attempts = 0;
  bool operator==(const PuzzleAttemptStats&) const = default;
  [[nodiscard]] static std::expected<PuzzleAttemptStats, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct PuzzleAttemptLog {
  std::unordered_map<std::uint64_t, PuzzleAttemptStats> puzzles;
  // The log file whose puzzles were read into this log at its first save;
  // the next save to another file reads that one first.
  std::optional<std::filesystem::path> continued_from;
};

// The log file of a database folder: the folder's own path with ".stats.json"
// appended, beside it. The path is made absolute and normal first (trailing
// separators and "." parts go); a folder that is the file-system root has no
// place beside it and gives an error.
[[nodiscard]] std::expected<std::filesystem::path, std::string> puzzle_attempt_log_path(
    const std::filesystem::path& folder);

// The log as its file holds it: {"puzzles": {"<id>": {...}}}, puzzles by
// ascending id.
std::string serialize_attempt_log(const PuzzleAttemptLog& log);
// The puzzles of a log file's text.
[[nodiscard]] std::expected<std::unordered_map<std::uint64_t, PuzzleAttemptStats>, std::string> parse_attempt_log(
    std::string_view text);

// Writes the whole log into the log file of `folder`; at the first save to a
// file the puzzles already in it are read and put before this run's (a file
// that cannot be read is kept aside as "<file>.damaged", with a warning).
// Prints "[puzzle_stats] Saving stats to: {path}" on `diagnostics`.
[[nodiscard]] std::expected<void, std::string> save_puzzle_stats(const std::filesystem::path& folder,
                                                                 PuzzleAttemptLog& log, std::ostream& diagnostics);

// Counts one attempt of puzzle `id` and saves the log; a failed save prints
// "Warning: failed to save puzzle stats: {}" and the log keeps the attempt.
void record_puzzle_attempt(const std::filesystem::path& folder, PuzzleAttemptLog& log, std::uint64_t id, bool success,
                           json::Instant now, std::ostream& diagnostics);

}  // namespace morvex::training
