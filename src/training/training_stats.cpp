/*
 * Keeps the review counters in memory, combines two sets of them and moves them to and from a JSON
 * file. The record_ methods update one set as a review goes on, and merge puts a newer set on top
 * of an older one. Reading and writing share the two field tables below, so both directions agree
 * on the member names. Loading tells a missing file from an unreadable one, and
 * set_aside_training_stats renames the latter so that a following save does not replace it.
 */
#include "training/training_stats.h"

#include <algorithm>
#include <system_error>

#include "json/record_table.h"
#include "json/writer.h"
#include "util/atomic_file.h"

namespace morvex::training {

namespace {

// The strings are the member names in the file, so changing one stops existing files from
// matching. The two times are optional because a line whose moves were counted but which was never
// reviewed has neither.
constexpr auto kLineTable = json::record_table<LineMoveStats>(
    "LineMoveStats", 2, json::field<&LineMoveStats::moves_correct>("moves_correct"),
    json::field<&LineMoveStats::moves_incorrect>("moves_incorrect"),
    json::optional_field<&LineMoveStats::last_reviewed>("last_reviewed"),
    json::optional_field<&LineMoveStats::last_perfect>("last_perfect"));

constexpr auto kStatsTable = json::record_table<TrainingStats>(
    "TrainingStats", 8, json::field<&TrainingStats::total_attempted>("total_attempted"),
    json::field<&TrainingStats::total_correct>("total_correct"),
    json::field<&TrainingStats::total_failed>("total_failed"), json::field<&TrainingStats::attempts>("attempts"),
    json::field<&TrainingStats::total_moves_correct>("total_moves_correct"),
    json::field<&TrainingStats::total_moves_incorrect>("total_moves_incorrect"),
    json::field<&TrainingStats::last_reviewed_line_index>("last_reviewed_line_index"),
    json::field<&TrainingStats::per_line_moves>("per_line_moves"));

// A missing time loses to a present one; the result is empty only when both are.
std::optional<json::Instant> later_of(const std::optional<json::Instant>& a, const std::optional<json::Instant>& b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

std::expected<LineMoveStats, json::Error> LineMoveStats::deserialize(const json::Value& v) {
  return json::read_fields(v, kLineTable);
}

json::Value LineMoveStats::to_json() const { return json::write_fields(*this, kLineTable); }

// Raises exactly one of the two outcome counters with the total, so total_attempted stays the sum
// of total_correct and total_failed if it was so before.
void TrainingStats::record_attempt(bool success, std::optional<std::string> line_id, json::Instant now) {
  ++total_attempted;
  if (success) {
    ++total_correct;
  } else {
    ++total_failed;
  }
  attempts.push_back(AttemptRecord{now, success, std::move(line_id)});
}

void TrainingStats::record_line_move(const std::string& label, bool correct) {
  // operator[] creates a zeroed entry for a label not seen before.
  LineMoveStats& line = per_line_moves[label];
  if (correct) {
    ++line.moves_correct;
  } else {
    ++line.moves_incorrect;
  }
}

void TrainingStats::record_line_review(const std::string& label, bool perfect, json::Instant now) {
  LineMoveStats& line = per_line_moves[label];
  line.last_reviewed = now;
  // An imperfect review leaves the time of the last perfect one standing.
  if (perfect) line.last_perfect = now;
}

void TrainingStats::reset() {
  // Saved first because the assignment that follows wipes every field.
  const std::uint64_t kept_index = last_reviewed_line_index;
  *this = TrainingStats{};
  last_reviewed_line_index = kept_index;
}

// The argument must be the newer set and a different object: its attempts go to the end, which
// keeps the list oldest first, and its line index wins even when it is 0. A label known only to
// `later` starts from a zeroed entry and so ends up with that set's values.
void TrainingStats::merge(const TrainingStats& later) {
  total_attempted += later.total_attempted;
  total_correct += later.total_correct;
  total_failed += later.total_failed;
  attempts.insert(attempts.end(), later.attempts.begin(), later.attempts.end());
  total_moves_correct += later.total_moves_correct;
  total_moves_incorrect += later.total_moves_incorrect;
  last_reviewed_line_index = later.last_reviewed_line_index;
  for (const auto& [label, line] : later.per_line_moves) {
    LineMoveStats& mine = per_line_moves[label];
    mine.moves_correct += line.moves_correct;
    mine.moves_incorrect += line.moves_incorrect;
    mine.last_reviewed = later_of(mine.last_reviewed, line.last_reviewed);
    mine.last_perfect = later_of(mine.last_perfect, line.last_perfect);
  }
}

// The line index is copied into the blank set so that it does not count, which makes a set just
// after reset() empty whatever index it kept.
bool TrainingStats::empty() const {
  TrainingStats blank;
  blank.last_reviewed_line_index = last_reviewed_line_index;
  return *this == blank;
}

std::expected<TrainingStats, json::Error> TrainingStats::deserialize(const json::Value& v) {
  return json::read_fields(v, kStatsTable);
}

json::Value TrainingStats::to_json() const { return json::write_fields(*this, kStatsTable); }

std::string TrainingStats::serialize() const { return json::to_pretty_json(to_json()); }

std::expected<void, std::string> save_training_stats(const std::filesystem::path& folder, const TrainingStats& stats) {
  auto written = util::write_file_atomically(folder / kTrainingStatsFileName, stats.serialize());
  if (!written) return std::unexpected(written.error().to_string());
  return {};
}

std::expected<std::optional<TrainingStats>, std::string> load_training_stats(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kTrainingStatsFileName;
  auto text = util::read_whole_file(path);
  if (!text) {
    // A missing file is a success without statistics. Other read errors stay errors, so that a
    // caller does not mistake an existing file for a first run and save over it.
    if (text.error().not_found()) return std::optional<TrainingStats>{};
    return std::unexpected(text.error().to_string());
  }
  auto stats = json::read_document<TrainingStats>(*text);
  // The parser is given only the text, so the path is put in front here.
  if (!stats) return std::unexpected(path.string() + ": " + stats.error().to_string());
  return std::optional<TrainingStats>{std::move(*stats)};
}

std::expected<std::filesystem::path, std::string> set_aside_training_stats(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kTrainingStatsFileName;
  std::filesystem::path target = path;
  target += ".unreadable";
  // Looks for a free name, since a rename can replace an existing file: first ".unreadable", then
  // ".unreadable.2", ".unreadable.3" and so on. The name is rebuilt from `path` each time, or the
  // suffixes would pile up.
  for (int n = 2; std::filesystem::exists(target); ++n) {
    target = path;
    target += ".unreadable." + std::to_string(n);
  }
  std::error_code error;
  std::filesystem::rename(path, target, error);
  if (error) return std::unexpected("cannot rename " + path.string() + ": " + error.message());
  return target;
}

}  // namespace morvex::training
