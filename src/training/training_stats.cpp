#include "training/training_stats.h"

#include <algorithm>
#include <system_error>

#include "json/record_reader.h"
#include "json/writer.h"
#include "util/atomic_file.h"

namespace morvex::training {

namespace {

constexpr json::Field kLineFields[] = {
    {"moves_correct"}, {"moves_incorrect"}, {"last_reviewed", false}, {"last_perfect", false}};
constexpr json::RecordShape kLineShape{"LineMoveStats", kLineFields, 2};

constexpr json::Field kStatsFields[] = {{"total_attempted"},       {"total_correct"},
                                        {"total_failed"},          {"attempts"},
                                        {"total_moves_correct"},   {"total_moves_incorrect"},
                                        {"last_reviewed_line_index"}, {"per_line_moves"}};
constexpr json::RecordShape kStatsShape{"TrainingStats", kStatsFields, 8};

json::Value optional_time(const std::optional<json::Instant>& t) {
  return t ? json::Value::string(json::format_rfc3339(*t)) : json::Value::null();
}

json::Status read_per_line(const json::Value& v, std::map<std::string, LineMoveStats>& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, LineMoveStats> lines;
  for (const json::Member& member : v.members()) {
    auto line = LineMoveStats::deserialize(member.value);
    if (!line) return std::unexpected(line.error());
    lines.insert_or_assign(member.key, std::move(*line));
  }
  out = std::move(lines);
  return {};
}

std::optional<json::Instant> later_of(const std::optional<json::Instant>& a, const std::optional<json::Instant>& b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

std::expected<LineMoveStats, json::Error> LineMoveStats::deserialize(const json::Value& v) {
  LineMoveStats out;
  auto status = json::read_record(v, kLineShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.moves_correct);
      case 1: return json::read_into(x, out.moves_incorrect);
      case 2: return json::read_into(x, out.last_reviewed);
      default: return json::read_into(x, out.last_perfect);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value LineMoveStats::to_json() const {
  json::Value v = json::Value::object();
  v.add("moves_correct", json::Value::unsigned_integer(moves_correct));
  v.add("moves_incorrect", json::Value::unsigned_integer(moves_incorrect));
  v.add("last_reviewed", optional_time(last_reviewed));
  v.add("last_perfect", optional_time(last_perfect));
  return v;
}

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
  if (perfect) line.last_perfect = now;
}

void TrainingStats::reset() {
  const std::uint64_t kept_index = last_reviewed_line_index;
  *this = TrainingStats{};
  last_reviewed_line_index = kept_index;
}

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

bool TrainingStats::empty() const {
  TrainingStats blank;
  blank.last_reviewed_line_index = last_reviewed_line_index;
  return *this == blank;
}

std::expected<TrainingStats, json::Error> TrainingStats::deserialize(const json::Value& v) {
  TrainingStats out;
  auto status = json::read_record(v, kStatsShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.total_attempted);
      case 1: return json::read_into(x, out.total_correct);
      case 2: return json::read_into(x, out.total_failed);
      case 3: return json::read_into(x, out.attempts);
      case 4: return json::read_into(x, out.total_moves_correct);
      case 5: return json::read_into(x, out.total_moves_incorrect);
      case 6: return json::read_into(x, out.last_reviewed_line_index);
      default: return read_per_line(x, out.per_line_moves);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value TrainingStats::to_json() const {
  json::Value list = json::Value::array();
  for (const AttemptRecord& a : attempts) list.push_back(a.to_json());
  json::Value lines = json::Value::object();
  for (const auto& [label, line] : per_line_moves) lines.add(label, line.to_json());
  json::Value v = json::Value::object();
  v.add("total_attempted", json::Value::unsigned_integer(total_attempted));
  v.add("total_correct", json::Value::unsigned_integer(total_correct));
  v.add("total_failed", json::Value::unsigned_integer(total_failed));
  v.add("attempts", std::move(list));
  v.add("total_moves_correct", json::Value::unsigned_integer(total_moves_correct));
  v.add("total_moves_incorrect", json::Value::unsigned_integer(total_moves_incorrect));
  v.add("last_reviewed_line_index", json::Value::unsigned_integer(last_reviewed_line_index));
  v.add("per_line_moves", std::move(lines));
  return v;
}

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
    if (text.error().not_found()) return std::optional<TrainingStats>{};
    return std::unexpected(text.error().to_string());
  }
  auto stats = json::read_document<TrainingStats>(*text);
  if (!stats) return std::unexpected(path.string() + ": " + stats.error().to_string());
  return std::optional<TrainingStats>{std::move(*stats)};
}

std::expected<std::filesystem::path, std::string> set_aside_training_stats(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kTrainingStatsFileName;
  std::filesystem::path target = path;
  target += ".unreadable";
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
