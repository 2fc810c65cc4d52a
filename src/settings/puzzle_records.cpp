/*
 * Converts the puzzle session to and from JSON with three tables that mirror the nesting: a
 * session holds its statistics, and these hold the list of attempts. Each table serves both
 * reading and writing, so a field added to a record needs an entry here to be stored.
 */
#include "settings/puzzle_records.h"

#include "json/record_table.h"
#include "json/writer.h"

namespace morvex::settings {

namespace {

// The object form may leave line_id out, the array form may not.
constexpr auto kAttemptTable = json::record_table<AttemptRecord>(
    "AttemptRecord", 3, json::field<&AttemptRecord::timestamp>("timestamp"),
    json::field<&AttemptRecord::success>("success"), json::optional_field<&AttemptRecord::line_id>("line_id"));

// Five fields with a minimum of 4: an array of 4 elements is accepted and leaves current_streak at
// 0.
constexpr auto kStatsTable = json::record_table<PuzzleStats>(
    "PuzzleStats", 4, json::field<&PuzzleStats::total_attempted>("total_attempted"),
    json::field<&PuzzleStats::total_correct>("total_correct"), json::field<&PuzzleStats::total_failed>("total_failed"),
    json::field<&PuzzleStats::attempts>("attempts"), json::optional_field<&PuzzleStats::current_streak>("current_streak"));

// This current_streak is a separate field from the one inside stats. It is required here and
// optional there, and neither is derived from the other on reading or writing.
constexpr auto kSessionTable = json::record_table<PuzzleSessionData>(
    "PuzzleSessionData", 3, json::field<&PuzzleSessionData::session_index>("session_index"),
    json::field<&PuzzleSessionData::stats>("stats"), json::field<&PuzzleSessionData::current_streak>("current_streak"));

}  // namespace

std::expected<AttemptRecord, json::Error> AttemptRecord::deserialize(const json::Value& v) {
  return json::read_fields(v, kAttemptTable);
}

json::Value AttemptRecord::to_json() const { return json::write_fields(*this, kAttemptTable); }

std::expected<PuzzleStats, json::Error> PuzzleStats::deserialize(const json::Value& v) {
  return json::read_fields(v, kStatsTable);
}

json::Value PuzzleStats::to_json() const { return json::write_fields(*this, kStatsTable); }

std::expected<PuzzleSessionData, json::Error> PuzzleSessionData::deserialize(std::string_view text) {
  return json::read_document<PuzzleSessionData>(text);
}

std::expected<PuzzleSessionData, json::Error> PuzzleSessionData::deserialize(const json::Value& v) {
  return json::read_fields(v, kSessionTable);
}

json::Value PuzzleSessionData::to_json() const { return json::write_fields(*this, kSessionTable); }

// No field is a floating-point number, so there is no non-finite value to refuse and the text is
// returned directly.
std::string PuzzleSessionData::serialize() const { return json::to_pretty_json(to_json()); }

}  // namespace morvex::settings
