#pragma once
// puzzle_stats.json in a puzzle database's folder: the running puzzle session
// with its counters and the log of attempts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/instant.h"
#include "json/value.h"

namespace morvex::settings {

inline constexpr std::string_view kPuzzleStatsFileName = "puzzle_stats.json";

struct AttemptRecord {
  json::Instant timestamp{};           // UTC; written as RFC 3339 with "Z"
  bool success = false;
  std::optional<std::string> line_id;  // none when null or missing

  bool operator==(const AttemptRecord&) const = default;

  // `timestamp` and `success` required, `line_id` optional in the object
  // form; the array form holds exactly 3 elements.
  [[nodiscard]] static std::expected<AttemptRecord, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct PuzzleStats {
  std::uint64_t total_attempted = 0;
  std::uint64_t total_correct = 0;
  std::uint64_t total_failed = 0;
  std::vector<AttemptRecord> attempts;
  std::uint32_t current_streak = 0;  // 0 when missing

  bool operator==(const PuzzleStats&) const = default;

  // The first four keys required; the array form holds 4 or 5 elements.
  [[nodiscard]] static std::expected<PuzzleStats, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct PuzzleSessionData {
  std::uint64_t session_index = 0;
  PuzzleStats stats;
  std::uint32_t current_streak = 0;

  bool operator==(const PuzzleSessionData&) const = default;

  // All three keys required; the array form holds exactly 3 elements.
  [[nodiscard]] static std::expected<PuzzleSessionData, json::Error> deserialize(std::string_view text);
  [[nodiscard]] static std::expected<PuzzleSessionData, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
  // Pretty JSON in declaration order, no final line break.
  std::string serialize() const;
};

}  // namespace morvex::settings
