/*
 * Keeps puzzle results in two JSON files: the session with its running statistics, and a log of
 * attempts per puzzle id. record_puzzle_attempt updates the log in memory and hands it to
 * save_puzzle_stats, which works out the file's path, merges what an earlier run left there and
 * writes the whole log. The merge has to come before the write, or the earlier attempts would be
 * lost. Failures come back as error strings or empty results, or go to the diagnostics stream.
 */
#include "training/puzzle_files.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "json/parser.h"
#include "json/record_table.h"
#include "json/writer.h"
#include "util/atomic_file.h"

namespace morvex::training {

namespace {

// The same table drives reading and writing, so both use the same keys; changing a quoted name
// also affects logs already written.
constexpr auto kAttemptTable =
    json::record_table<PuzzleAttempt>("PuzzleAttempt", 2, json::field<&PuzzleAttempt::timestamp>("timestamp"),
                                      json::field<&PuzzleAttempt::success>("success"));

constexpr auto kAttemptStatsTable = json::record_table<PuzzleAttemptStats>(
    "PuzzleAttemptStats", 3, json::field<&PuzzleAttemptStats::total_attempts>("total_attempts"),
    json::field<&PuzzleAttemptStats::successful_attempts>("successful_attempts"),
    json::field<&PuzzleAttemptStats::attempts>("attempts"));

// Earlier attempts go first; the counters add up.
void merge_earlier(PuzzleAttemptLog& log, std::unordered_map<std::uint64_t, PuzzleAttemptStats> earlier) {
  // For a puzzle on both sides, 3 attempts with 1 success in the file and 2 with 1 in the log give
  // 5 with 2.
  for (auto& [id, stats] : earlier) {
    auto found = log.puzzles.find(id);
    if (found == log.puzzles.end()) {
      log.puzzles.emplace(id, std::move(stats));
      continue;
    }
    PuzzleAttemptStats& now = found->second;
    // This run's attempts are appended to the earlier list, which then takes their place, so the
    // order stays oldest first.
    stats.attempts.insert(stats.attempts.end(), now.attempts.begin(), now.attempts.end());
    now.attempts = std::move(stats.attempts);
    now.total_attempts += stats.total_attempts;
    now.successful_attempts += stats.successful_attempts;
  }
}

// Reads the puzzles already in the log file at its first save in this run.
void continue_log_file(const std::filesystem::path& path, PuzzleAttemptLog& log, std::ostream& diagnostics) {
  // A log continued from this path already contains the file's counts; a second merge would add
  // them twice.
  if (log.continued_from == path) return;
  log.continued_from = path;
  auto text = util::read_whole_file(path);
  if (!text) {
    if (!text.error().not_found())
      diagnostics << "Warning: puzzle attempt log " << path.string() << " could not be read ("
                  << text.error().to_string() << ")\n";
    return;
  }
  auto earlier = parse_attempt_log(*text);
  if (earlier) {
    merge_earlier(log, std::move(*earlier));
    return;
  }
  // Never overwrite what cannot be read: keep it beside the new log.
  std::filesystem::path aside = path;
  aside += ".damaged";
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  diagnostics << "Warning: puzzle attempt log " << path.string() << " could not be read (" << earlier.error()
              << "); kept as " << aside.string() << "\n";
}

}  // namespace

void record_puzzle_result(settings::PuzzleStats& stats, bool success, json::Instant now) {
  ++stats.total_attempted;
  if (success) {
    ++stats.total_correct;
    ++stats.current_streak;
  } else {
    ++stats.total_failed;
    stats.current_streak = 0;
  }
  stats.attempts.push_back(settings::AttemptRecord{now, success, std::nullopt});
}

std::expected<void, std::string> save_puzzle_session(const std::filesystem::path& folder,
                                                     const settings::PuzzleSessionData& data) {
  auto written = util::write_file_atomically(folder / settings::kPuzzleStatsFileName, data.serialize());
  if (!written) return std::unexpected(written.error().to_string());
  return {};
}

// A missing file and unusable content both give nullopt, and PuzzleModeState::start then begins
// with a default session.
std::optional<settings::PuzzleSessionData> read_puzzle_session(const std::filesystem::path& folder) {
  auto text = util::read_whole_file(folder / settings::kPuzzleStatsFileName);
  if (!text) return std::nullopt;
  auto data = settings::PuzzleSessionData::deserialize(std::string_view(*text));
  if (!data) return std::nullopt;
  // The streak of the session is the one that counts.
  data->stats.current_streak = data->current_streak;
  return std::move(*data);
}

std::expected<PuzzleAttempt, json::Error> PuzzleAttempt::deserialize(const json::Value& v) {
  return json::read_fields(v, kAttemptTable);
}

json::Value PuzzleAttempt::to_json() const { return json::write_fields(*this, kAttemptTable); }

std::expected<PuzzleAttemptStats, json::Error> PuzzleAttemptStats::deserialize(const json::Value& v) {
  return json::read_fields(v, kAttemptStatsTable);
}

json::Value PuzzleAttemptStats::to_json() const { return json::write_fields(*this, kAttemptStatsTable); }

std::expected<std::filesystem::path, std::string> puzzle_attempt_log_path(const std::filesystem::path& folder) {
  if (folder.empty()) return std::unexpected(std::string("no database folder for the puzzle attempt log"));
  std::error_code ec;
  std::filesystem::path normal = std::filesystem::absolute(folder, ec);
  if (ec) return std::unexpected("cannot resolve " + folder.string() + ": " + ec.message());
  // Works on the text alone and can leave a trailing separator. With /db as working directory,
  // tactics/ becomes /db/tactics/, the loop drops the separator, and the result is
  // /db/tactics.stats.json. The has_relative_path test ends the loop at the root, whose parent is
  // itself.
  normal = normal.lexically_normal();
  // "tactics/" and "tactics/." name the folder tactics.
  while (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  if (!normal.has_relative_path() || normal.filename() == "." || normal.filename() == "..")
    return std::unexpected("no place for a puzzle attempt log beside " + folder.string());
  normal += std::string(kAttemptLogSuffix);
  return normal;
}

std::string serialize_attempt_log(const PuzzleAttemptLog& log) {
  std::vector<std::uint64_t> ids;
  ids.reserve(log.puzzles.size());
  for (const auto& entry : log.puzzles) ids.push_back(entry.first);
  // Hash map order is not fixed, so sorting gives equal logs equal text. Sorted as numbers, 9
  // comes before 10; as text it would not.
  std::sort(ids.begin(), ids.end());
  json::Value puzzles = json::Value::object();
  for (std::uint64_t id : ids) puzzles.add(std::to_string(id), log.puzzles.at(id).to_json());
  json::Value v = json::Value::object();
  v.add("puzzles", std::move(puzzles));
  return json::to_pretty_json(v);
}

// All or nothing: one bad id or entry rejects the whole text, and continue_log_file then treats
// the file as damaged instead of merging part of it.
std::expected<std::unordered_map<std::uint64_t, PuzzleAttemptStats>, std::string> parse_attempt_log(
    std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error().to_string());
  const json::Value* puzzles = doc->is_object() ? doc->find("puzzles") : nullptr;
  if (!puzzles || !puzzles->is_object()) return std::unexpected(std::string("no \"puzzles\" object"));
  std::unordered_map<std::uint64_t, PuzzleAttemptStats> out;
  for (const json::Member& member : puzzles->members()) {
    std::uint64_t id = 0;
    const char* end = member.key.data() + member.key.size();
    // Parsing stops at the first unusable character, so "12a" yields 12 with ptr short of the end
    // and is refused. Signs, leading spaces and values beyond 64 bits are reported through err.
    auto [ptr, err] = std::from_chars(member.key.data(), end, id);
    if (err != std::errc() || ptr != end || member.key.empty())
      return std::unexpected("puzzle id \"" + member.key + "\" is not a number");
    auto stats = PuzzleAttemptStats::deserialize(member.value);
    if (!stats) return std::unexpected(stats.error().to_string());
    // A later entry with the same number replaces the earlier one, as with the keys "7" and "07".
    out[id] = std::move(*stats);
  }
  return out;
}

std::expected<void, std::string> save_puzzle_stats(const std::filesystem::path& folder, PuzzleAttemptLog& log,
                                                   std::ostream& diagnostics) {
  auto path = puzzle_attempt_log_path(folder);
  if (!path) return std::unexpected(path.error());
  diagnostics << "[puzzle_stats] Saving stats to: " << path->string() << "\n";
  continue_log_file(*path, log, diagnostics);
  auto written = util::write_file_atomically(*path, serialize_attempt_log(log));
  if (!written) return std::unexpected(written.error().to_string());
  return {};
}

void record_puzzle_attempt(const std::filesystem::path& folder, PuzzleAttemptLog& log, std::uint64_t id, bool success,
                           json::Instant now, std::ostream& diagnostics) {
  // Creates zeroed counters for an id not yet in the log. If the file holds 3 attempts at it, the
  // first save turns the 1 counted here into 4.
  PuzzleAttemptStats& stats = log.puzzles[id];
  ++stats.total_attempts;
  if (success) ++stats.successful_attempts;
  stats.attempts.push_back(PuzzleAttempt{now, success});
  // Nothing is rolled back on failure; the next successful save writes the whole log, this attempt
  // included.
  if (auto saved = save_puzzle_stats(folder, log, diagnostics); !saved)
    diagnostics << "Warning: failed to save puzzle stats: " << saved.error() << "\n";
}

}  // namespace morvex::training
