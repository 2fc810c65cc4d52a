#include "settings/puzzle_records.h"

#include "json/record_reader.h"
#include "json/writer.h"

namespace morvex::settings {

namespace {

constexpr json::Field kAttemptFields[] = {{"timestamp"}, {"success"}, {"line_id", false}};
// The object form may leave line_id out, the array form may not.
constexpr json::RecordShape kAttemptShape{"AttemptRecord", kAttemptFields, 3};

constexpr json::Field kStatsFields[] = {
    {"total_attempted"}, {"total_correct"}, {"total_failed"}, {"attempts"}, {"current_streak", false}};
constexpr json::RecordShape kStatsShape{"PuzzleStats", kStatsFields, 4};

constexpr json::Field kSessionFields[] = {{"session_index"}, {"stats"}, {"current_streak"}};
constexpr json::RecordShape kSessionShape{"PuzzleSessionData", kSessionFields, 3};

}  // namespace

std::expected<AttemptRecord, json::Error> AttemptRecord::deserialize(const json::Value& v) {
  AttemptRecord out;
  auto status = json::read_record(v, kAttemptShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.timestamp);
      case 1: return json::read_into(x, out.success);
      default: return json::read_into(x, out.line_id);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value AttemptRecord::to_json() const {
  json::Value v = json::Value::object();
  v.add("timestamp", json::Value::string(json::format_rfc3339(timestamp)));
  v.add("success", json::Value::boolean(success));
  v.add("line_id", line_id ? json::Value::string(*line_id) : json::Value::null());
  return v;
}

std::expected<PuzzleStats, json::Error> PuzzleStats::deserialize(const json::Value& v) {
  PuzzleStats out;
  auto status = json::read_record(v, kStatsShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.total_attempted);
      case 1: return json::read_into(x, out.total_correct);
      case 2: return json::read_into(x, out.total_failed);
      case 3: return json::read_into(x, out.attempts);
      default: return json::read_into(x, out.current_streak);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value PuzzleStats::to_json() const {
  json::Value list = json::Value::array();
  for (const AttemptRecord& a : attempts) list.push_back(a.to_json());
  json::Value v = json::Value::object();
  v.add("total_attempted", json::Value::unsigned_integer(total_attempted));
  v.add("total_correct", json::Value::unsigned_integer(total_correct));
  v.add("total_failed", json::Value::unsigned_integer(total_failed));
  v.add("attempts", std::move(list));
  v.add("current_streak", json::Value::unsigned_integer(current_streak));
  return v;
}

std::expected<PuzzleSessionData, json::Error> PuzzleSessionData::deserialize(std::string_view text) {
  return json::read_document<PuzzleSessionData>(text);
}

std::expected<PuzzleSessionData, json::Error> PuzzleSessionData::deserialize(const json::Value& v) {
  PuzzleSessionData out;
  auto status = json::read_record(v, kSessionShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.session_index);
      case 1: return json::read_into(x, out.stats);
      default: return json::read_into(x, out.current_streak);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value PuzzleSessionData::to_json() const {
  json::Value v = json::Value::object();
  v.add("session_index", json::Value::unsigned_integer(session_index));
  v.add("stats", stats.to_json());
  v.add("current_streak", json::Value::unsigned_integer(current_streak));
  return v;
}

std::string PuzzleSessionData::serialize() const { return json::to_pretty_json(to_json()); }

}  // namespace morvex::settings
