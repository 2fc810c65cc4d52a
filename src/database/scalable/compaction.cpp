#include "database/scalable/compaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/duckdb/sql_text.h"
#include "database/scalable/duckdb_engine.h"
#include "database/scalable/parquet_files.h"
#include "util/atomic_file.h"
#include "util/log.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalHeader = "morvex compaction journal 1";
constexpr std::uint64_t kMinGamesPerFile = 10'000;
constexpr std::uint64_t kMinPositionsPerFile = 100'000;

constexpr const char* kGamesSelect =
    "CAST(game_id AS UBIGINT) AS game_id, CAST(white AS VARCHAR) AS white, CAST(black AS VARCHAR) AS black, "
    "CAST(white_elo AS USMALLINT) AS white_elo, CAST(black_elo AS USMALLINT) AS black_elo, "
    "CAST(date AS VARCHAR) AS date, CAST(event AS VARCHAR) AS event, CAST(site AS VARCHAR) AS site, "
    "CAST(round AS VARCHAR) AS round, CAST(eco AS VARCHAR) AS eco, CAST(result AS VARCHAR) AS result, "
    "CAST(moves AS VARCHAR) AS moves, CAST(comments AS VARCHAR) AS comments, CAST(nags AS VARCHAR) AS nags, "
    "CAST(variations AS VARCHAR) AS variations, CAST(opening_tags AS VARCHAR) AS opening_tags";
constexpr const char* kPositionsSelect =
    "CAST(game_id AS UBIGINT) AS game_id, CAST(move_number AS USMALLINT) AS move_number, "
    "CAST(position_hash AS UBIGINT) AS position_hash, CAST(pawn_structure_hash AS UBIGINT) AS pawn_structure_hash, "
    "CAST(next_move AS VARCHAR) AS next_move, CAST(game_result AS VARCHAR) AS game_result";

// Phases of a run as the journal names them.
enum class Phase { Staging, Swapping, Cleaning };

const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::Staging: return "staging";
    case Phase::Swapping: return "swapping";
    case Phase::Cleaning: return "cleaning";
  }
  return "staging";
}

// What a run folds in, written before anything is moved: the delta files
// present when the live content was copied, and the deletions file as it was
// then (size and modification time), so that recovery removes exactly those
// and never a delta file or a tombstone added after the run.
struct Journal {
  Phase phase = Phase::Staging;
  std::vector<std::string> delta_files;
  bool deletions = false;
  std::uint64_t deletions_size = 0;
  std::int64_t deletions_mtime_ns = 0;
};

std::string journal_text(const Journal& journal) {
  std::ostringstream out;
  out << kJournalHeader << '\n' << "phase " << phase_name(journal.phase) << '\n';
  if (journal.deletions) out << "deletions " << journal.deletions_size << ' ' << journal.deletions_mtime_ns << '\n';
  for (const auto& name : journal.delta_files) out << "delta " << name << '\n';
  return out.str();
}

std::optional<Journal> parse_journal(std::string_view text) {
  Journal journal;
  bool header = false;
  bool phase = false;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!header) {
      if (line != kJournalHeader) return std::nullopt;
      header = true;
    } else if (line.starts_with("phase ")) {
      std::string_view name = std::string_view(line).substr(6);
      if (name == "staging") journal.phase = Phase::Staging;
      else if (name == "swapping") journal.phase = Phase::Swapping;
      else if (name == "cleaning") journal.phase = Phase::Cleaning;
      else return std::nullopt;
      phase = true;
    } else if (line.starts_with("deletions ")) {
      std::istringstream fields(line.substr(10));
      if (!(fields >> journal.deletions_size >> journal.deletions_mtime_ns)) return std::nullopt;
      journal.deletions = true;
    } else if (line.starts_with("delta ")) {
      std::string name = line.substr(6);
      // Only plain delta file names: the journal never reaches outside `delta`.
      if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == ".." ||
          !(name.starts_with("games_delta_") || name.starts_with("positions_delta_")) || !name.ends_with(".parquet")) {
        return std::nullopt;
      }
      journal.delta_files.push_back(std::move(name));
    } else {
      return std::nullopt;
    }
  }
  if (!header || !phase) return std::nullopt;
  return journal;
}

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// Makes renames and removals inside `folder` durable before the next step
// relies on them.
std::expected<void, StoreError> write_journal(const fs::path& dir, const Journal& journal) {
  auto written = util::write_file_atomically(dir / kCompactionJournalName, journal_text(journal));
  if (!written) return std::unexpected(StoreError::io(written.error().to_string()));
  return {};
}

std::expected<void, StoreError> remove_journal(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / kCompactionJournalName, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  util::sync_folder(dir);
  return {};
}

void remove_all_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::expected<void, StoreError> move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  util::sync_folder(to.parent_path());
  return {};
}

bool is_delta_file_name(std::string_view name) {
  return (name.starts_with("games_delta_") || name.starts_with("positions_delta_")) && name.ends_with(".parquet");
}

std::vector<std::string> list_delta_files(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir / "delta", ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (is_delta_file_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Size and modification time of the deletions file, when it is there.
std::optional<std::pair<std::uint64_t, std::int64_t>> deletions_stamp(const fs::path& dir) {
  struct stat st {};
  if (::stat((dir / "deletions.parquet").c_str(), &st) != 0) return std::nullopt;
  std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::pair{static_cast<std::uint64_t>(st.st_size), ns};
}

// Removes what the journal says was folded in. The deletions file goes only
// while it is still the one that was folded in: tombstones appended since
// must stay (their games are still in the files).
std::expected<void, StoreError> remove_folded(const fs::path& dir, const Journal& journal) {
  std::optional<StoreError> first_error;
  if (journal.deletions) {
    auto stamp = deletions_stamp(dir);
    if (stamp && stamp->first == journal.deletions_size && stamp->second == journal.deletions_mtime_ns) {
      std::error_code ec;
      fs::remove(dir / "deletions.parquet", ec);
      if (ec) first_error = StoreError::io(ec);
    }
  }
  for (const auto& name : journal.delta_files) {
    std::error_code ec;
    fs::remove(dir / "delta" / name, ec);  // a file already gone is fine
    if (ec && !first_error) first_error = StoreError::io(ec);
  }
  util::sync_folder(dir / "delta");
  util::sync_folder(dir);
  if (first_error) return std::unexpected(*first_error);
  return {};
}

// The cleaning phase: the new main folders are in place.
std::expected<void, StoreError> finish_cleaning(const fs::path& dir, const Journal& journal,
                                                const Compactor::StepHook* hook) {
  auto stop = [&](CompactionStep step) { return hook && *hook && !(*hook)(step); };
  // The journal stays until every folded delta file and tombstone is gone:
  // while one is left the views would show its game twice.
  remove_all_quietly(dir / kGamesOldName);
  remove_all_quietly(dir / kPositionsOldName);
  if (stop(CompactionStep::OldFoldersRemoved)) return {};
  if (auto removed = remove_folded(dir, journal); !removed) return removed;
  if (stop(CompactionStep::DeltaFilesRemoved)) return {};
  if (stop(CompactionStep::DeletionsRemoved)) return {};
  remove_all_quietly(dir / kCompactionStagingName);
  if (exists_quietly(dir / kGamesOldName) || exists_quietly(dir / kPositionsOldName)) {
    // Copies of files that the new folders hold too; harmless, and the next
    // run refuses to start until they are gone.
    util::LogStream(util::LogLevel::Warning) << "Warning: compaction could not remove the old main folders of " << dir.string() << '\n';
  }
  return remove_journal(dir);
}

// Moves staging/<name> in place of <name>, setting <name> aside as <name>.old
// first. Used when finishing a swap whose staging files are complete.
std::expected<void, StoreError> roll_forward_folder(const fs::path& dir, const char* name, const char* old_name) {
  const fs::path main = dir / name;
  const fs::path old = dir / old_name;
  const fs::path staged = dir / kCompactionStagingName / name;
  if (!exists_quietly(staged)) {
    if (exists_quietly(main)) return {};  // already moved in
    return std::unexpected(StoreError::io(std::string("compaction recovery: neither ") + staged.string() +
                                          " nor " + main.string() + " exists"));
  }
  if (exists_quietly(main)) {
    if (exists_quietly(old)) {
      return std::unexpected(StoreError::io(std::string("compaction recovery: ") + main.string() + ", " +
                                            old.string() + " and " + staged.string() + " all exist"));
    }
    if (auto moved = move(main, old); !moved) return moved;
  }
  return move(staged, main);
}

std::expected<CompactionRecovery, StoreError> recover_with_journal(const fs::path& dir, Journal journal) {
  switch (journal.phase) {
    case Phase::Staging: {
      // Nothing was moved yet: the staging files are an incomplete copy.
      remove_all_quietly(dir / kCompactionStagingName);
      if (exists_quietly(dir / kCompactionStagingName)) {
        return std::unexpected(StoreError::io("cannot remove " + (dir / kCompactionStagingName).string()));
      }
      if (auto removed = remove_journal(dir); !removed) return std::unexpected(removed.error());
      return CompactionRecovery::RolledBack;
    }
    case Phase::Swapping: {
      // The staging files were complete and checked before the journal said
      // so: finish the swap.
      if (auto moved = roll_forward_folder(dir, "games", kGamesOldName); !moved) return std::unexpected(moved.error());
      if (auto moved = roll_forward_folder(dir, "positions", kPositionsOldName); !moved) {
        return std::unexpected(moved.error());
      }
      journal.phase = Phase::Cleaning;
      if (auto written = write_journal(dir, journal); !written) return std::unexpected(written.error());
      [[fallthrough]];
    }
    case Phase::Cleaning: {
      if (auto cleaned = finish_cleaning(dir, journal, nullptr); !cleaned) return std::unexpected(cleaned.error());
      return CompactionRecovery::Finished;
    }
  }
  return CompactionRecovery::Nothing;
}

// Leftovers without a journal (a run of an earlier version, or a crash
// before the journal was first written).
std::expected<CompactionRecovery, StoreError> recover_without_journal(const fs::path& dir) {
  CompactionRecovery outcome = CompactionRecovery::Nothing;
  if (exists_quietly(dir / kCompactionStagingName)) {
    // Without a journal staging files were never swapped in: only copies.
    remove_all_quietly(dir / kCompactionStagingName);
    outcome = CompactionRecovery::RolledBack;
  }
  const std::pair<const char*, const char*> folders[] = {{"games", kGamesOldName}, {"positions", kPositionsOldName}};
  for (auto [name, old_name] : folders) {
    if (!exists_quietly(dir / old_name)) continue;
    if (exists_quietly(dir / name)) {
      // Which copy is current cannot be told; both stay for the user.
      util::LogStream(util::LogLevel::Warning) << "Warning: " << (dir / old_name).string() << " left by an interrupted compaction is kept\n";
      continue;
    }
    // The only copy of the main files: put it back.
    if (auto moved = move(dir / old_name, dir / name); !moved) return std::unexpected(moved.error());
    outcome = CompactionRecovery::RolledBack;
  }
  return outcome;
}

std::expected<void, StoreError> copy_to_parquet(DuckDbEngine& engine, const std::string& select,
                                                const fs::path& final_path, std::uint64_t row_group_size) {
  const fs::path tmp = temporary_path(final_path);
  std::string sql = "COPY (" + select + ") TO " + duckdb::quote_literal(tmp.string()) +
                    " (FORMAT PARQUET, COMPRESSION ZSTD, COMPRESSION_LEVEL 3, ROW_GROUP_SIZE " +
                    std::to_string(row_group_size) + ")";
  if (auto copied = engine.execute(sql); !copied) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(StoreError::duckdb("Compaction copy failed: " + copied.error().text));
  }
  if (auto ec = util::sync_file(tmp)) return std::unexpected(StoreError::io(ec));
  std::error_code ec;
  fs::rename(tmp, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(StoreError::io(ec));
  }
  return {};
}

std::uint64_t as_u64(const SqlValue& value) {
  switch (value.kind) {
    case SqlValue::Kind::UTinyInt:
    case SqlValue::Kind::USmallInt:
    case SqlValue::Kind::UInt:
    case SqlValue::Kind::UBigInt:
    case SqlValue::Kind::HugeInt:
      return value.u;
    case SqlValue::Kind::TinyInt:
    case SqlValue::Kind::SmallInt:
    case SqlValue::Kind::Int:
    case SqlValue::Kind::BigInt:
      return static_cast<std::uint64_t>(value.i);
    default:
      return 0;
  }
}

// The first key of every output file: the key of every `per_file`-th row in
// key order (runs of an equal key never split across files).
std::expected<std::vector<std::uint64_t>, StoreError> file_starts(DuckDbEngine& engine, const char* view,
                                                                   const char* key, std::uint64_t per_file) {
  std::string sql = std::string("SELECT k FROM (SELECT CAST(") + key + " AS UBIGINT) AS k, row_number() OVER (ORDER BY " +
                    key + ") - 1 AS rn FROM " + view + ") WHERE rn % " + std::to_string(per_file) +
                    " = 0 ORDER BY k";
  auto rows = engine.query_rows(sql);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::uint64_t> starts;
  for (const auto& row : *rows) {
    if (row.empty()) continue;
    std::uint64_t k = as_u64(row[0]);
    if (starts.empty() || starts.back() != k) starts.push_back(k);
  }
  return starts;
}

// Writes `view` into numbered files of `folder`, sorted by `key` (then by
// `tie_break` for a stable order), at most about `per_file` rows each.
std::expected<std::uint32_t, StoreError> write_sorted_files(DuckDbEngine& engine, const char* view,
                                                            const char* select, const char* key,
                                                            const char* tie_break, std::uint64_t count,
                                                            std::uint64_t per_file, std::uint64_t row_group_size,
                                                            const fs::path& folder, const char* prefix,
                                                            std::uint32_t first_number) {
  if (count == 0) return 0;
  std::vector<std::uint64_t> starts{0};
  if (count > per_file) {
    auto found = file_starts(engine, view, key, per_file);
    if (!found) return std::unexpected(found.error());
    starts = std::move(*found);
    if (starts.empty()) starts.push_back(0);
  }
  std::uint32_t files = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::string where;
    if (starts.size() > 1) {
      where = std::string(" WHERE ") + key + " >= " + std::to_string(starts[k]);
      if (k + 1 < starts.size()) where += std::string(" AND ") + key + " < " + std::to_string(starts[k + 1]);
    }
    std::string sql = std::string("SELECT ") + select + " FROM " + view + where + " ORDER BY " + key + ", " + tie_break;
    char name[64];
    std::snprintf(name, sizeof name, "%s%06u.parquet", prefix, static_cast<unsigned>(first_number + k));
    if (auto copied = copy_to_parquet(engine, sql, folder / name, row_group_size); !copied) {
      return std::unexpected(copied.error());
    }
    ++files;
  }
  return files;
}

std::expected<std::uint64_t, StoreError> count_files_rows(DuckDbEngine& engine, const fs::path& folder,
                                                          std::string_view pattern) {
  if (!has_matching_files(folder, pattern)) return 0;
  auto counted = engine.query_count("SELECT COUNT(*) FROM read_parquet(" + pattern_literal(folder, pattern) + ")");
  if (!counted) return std::unexpected(counted.error());
  return static_cast<std::uint64_t>(*counted);
}

bool is_set(const std::atomic<bool>* flag) { return flag && flag->load(); }

// While it lives, interrupts the statement running on `connection` as soon
// as `cancel` is set: a copy of millions of rows gives way at once instead
// of at its end.
class InterruptOnCancel {
 public:
  InterruptOnCancel(const std::atomic<bool>* cancel, const duckdb::Connection& connection) {
    if (!cancel) return;
    thread_ = std::jthread([cancel, &connection](std::stop_token stop) {
      while (!stop.stop_requested()) {
        // Repeated: a signal that fell between two statements must still
        // stop the next one.
        if (cancel->load()) connection.interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

 private:
  std::jthread thread_;
};

// Steps until the staging files are complete and checked; the main folders
// are not touched. The engine is released before returning. Cancelled as
// soon as `cancel` is set.
std::expected<void, StoreError> build_staging(const fs::path& dir, std::uint64_t memory_budget_mb,
                                              const std::vector<std::string>& folded,
                                              const std::atomic<bool>* cancel) {
  const fs::path staging = dir / kCompactionStagingName;
  std::error_code ec;
  fs::create_directories(staging / "games", ec);
  if (!ec) fs::create_directories(staging / "positions", ec);
  if (ec) return std::unexpected(StoreError::io(ec));

  auto engine = DuckDbEngine::create(dir, kCompactionEngineMemoryMb);
  if (!engine) return std::unexpected(engine.error());
  const InterruptOnCancel interrupter(cancel, engine->connection());
  // A statement stopped by the interrupter fails; the cancel is the reason.
  auto failed = [cancel](StoreError error) {
    return std::unexpected(is_set(cancel) ? StoreError::cancelled() : std::move(error));
  };
  if (is_set(cancel)) return std::unexpected(StoreError::cancelled());
  // Sorting a large store may not fit the memory limit: let DuckDB spill
  // into the staging folder, which goes away with it.
  (void)engine->execute("SET temp_directory = " + duckdb::quote_literal((staging / "spill").string()));

  const std::uint64_t budget_bytes = memory_budget_mb * 1'048'576ull;
  const std::uint64_t games_per_file = std::max(kMinGamesPerFile, budget_bytes / 200);
  const std::uint64_t positions_per_file = std::max(kMinPositionsPerFile, budget_bytes / 40);

  auto games = engine->query_count("SELECT COUNT(*) FROM games");
  if (!games) return failed(games.error());
  auto positions = engine->query_count("SELECT COUNT(*) FROM positions");
  if (!positions) return failed(positions.error());
  const auto game_count = static_cast<std::uint64_t>(*games);
  const auto position_count = static_cast<std::uint64_t>(*positions);

  auto games_files = write_sorted_files(*engine, "games", kGamesSelect, "game_id", "white", game_count,
                                        games_per_file, kGamesRowGroupSize, staging / "games", "games_", 0);
  if (!games_files) return failed(games_files.error());
  if (is_set(cancel)) return std::unexpected(StoreError::cancelled());
  // The first positions file carries the number of the last games file.
  const std::uint32_t first_positions = *games_files == 0 ? 0 : *games_files - 1;
  auto positions_files =
      write_sorted_files(*engine, "positions", kPositionsSelect, "game_id", "move_number",
                         position_count, positions_per_file, kPositionsRowGroupSize, staging / "positions",
                         "positions_", first_positions);
  if (!positions_files) return failed(positions_files.error());
  if (is_set(cancel)) return std::unexpected(StoreError::cancelled());

  // The new files must hold exactly what the views showed.
  auto staged_games = count_files_rows(*engine, staging / "games", "*.parquet");
  if (!staged_games) return failed(staged_games.error());
  auto staged_positions = count_files_rows(*engine, staging / "positions", "*.parquet");
  if (!staged_positions) return failed(staged_positions.error());
  if (*staged_games != game_count || *staged_positions != position_count) {
    return std::unexpected(StoreError::io("compaction staging files hold " + std::to_string(*staged_games) +
                                          " games and " + std::to_string(*staged_positions) +
                                          " positions instead of " + std::to_string(game_count) + " and " +
                                          std::to_string(position_count)));
  }
  if (list_delta_files(dir) != folded) {
    return std::unexpected(StoreError::io("the store's delta files changed during compaction"));
  }
  remove_all_quietly(staging / "spill");
  util::sync_folder(staging / "games");
  util::sync_folder(staging / "positions");
  return {};
}

}  // namespace

std::expected<void, StoreError> remove_delta_files(const fs::path& dir) {
  const fs::path delta = dir / "delta";
  if (!exists_quietly(delta)) return {};
  std::error_code ec;
  fs::directory_iterator it(delta, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_delta_file_name(it->path().filename().string())) doomed.push_back(it->path());
  }
  std::optional<StoreError> first_error;
  if (ec) first_error = StoreError::io(ec);
  for (const auto& path : doomed) {
    std::error_code removal;
    fs::remove(path, removal);
    if (removal && !first_error) first_error = StoreError::io(removal);
  }
  util::sync_folder(delta);
  if (first_error) return std::unexpected(*first_error);
  return {};
}

std::expected<void, StoreError> remove_deletions_file(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / "deletions.parquet", ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  return {};
}

std::expected<CompactionRecovery, StoreError> recover_compaction(const fs::path& dir) {
  const fs::path journal_path = dir / kCompactionJournalName;
  if (!exists_quietly(journal_path)) return recover_without_journal(dir);
  auto text = util::read_whole_file(journal_path);
  if (!text) return std::unexpected(StoreError::io(text.error().to_string()));
  auto journal = parse_journal(*text);
  if (!journal) {
    // Not ours to interpret: touch nothing rather than guess.
    return std::unexpected(StoreError::corrupted_file(journal_path, "unreadable compaction journal"));
  }
  auto outcome = recover_with_journal(dir, std::move(*journal));
  if (outcome && *outcome != CompactionRecovery::Nothing) {
    util::LogStream(util::LogLevel::Info) << "[compaction] Interrupted compaction "
              << (*outcome == CompactionRecovery::Finished ? "finished" : "rolled back") << " on open\n";
  }
  return outcome;
}

std::uint32_t Compactor::count_delta_files() const {
  return static_cast<std::uint32_t>(std::min<std::size_t>(database::count_delta_files(dir_), UINT32_MAX));
}

std::expected<void, StoreError> Compactor::compact(std::uint64_t memory_budget_mb, const std::atomic<bool>* cancel) {
  auto stop = [&](CompactionStep step) { return hook_ && !hook_(step); };

  // An earlier run that stopped half-way is first finished or undone.
  if (auto recovered = recover_compaction(dir_); !recovered) return std::unexpected(recovered.error());
  for (const char* old_name : {kGamesOldName, kPositionsOldName}) {
    if (exists_quietly(dir_ / old_name)) {
      return std::unexpected(StoreError::io((dir_ / old_name).string() + " is left from an earlier compaction"));
    }
  }

  Journal journal;
  journal.delta_files = list_delta_files(dir_);
  if (auto stamp = deletions_stamp(dir_)) {
    journal.deletions = true;
    journal.deletions_size = stamp->first;
    journal.deletions_mtime_ns = stamp->second;
  }
  journal.phase = Phase::Staging;
  if (auto written = write_journal(dir_, journal); !written) return written;

  const fs::path staging = dir_ / kCompactionStagingName;
  auto abandon = [&](StoreError error) -> std::expected<void, StoreError> {
    remove_all_quietly(staging);
    // Without the staging folder the journal has nothing to recover; a journal
    // that stays is recovered harmlessly at the next open.
    if (!exists_quietly(staging)) (void)remove_journal(dir_);
    return std::unexpected(std::move(error));
  };

  if (auto built = build_staging(dir_, memory_budget_mb, journal.delta_files, cancel); !built) {
    return abandon(built.error());
  }
  // The last moment to give way: from the swap on the run is short and is
  // carried to its end.
  if (is_set(cancel)) return abandon(StoreError::cancelled());

  journal.phase = Phase::Swapping;
  if (auto written = write_journal(dir_, journal); !written) return abandon(written.error());
  if (stop(CompactionStep::StagingWritten)) return {};

  // The swap. A failed step puts back what was moved; should a move back
  // fail too, the journal stays and the next open finishes the swap.
  const fs::path games = dir_ / "games";
  const fs::path positions = dir_ / "positions";
  const fs::path games_old = dir_ / kGamesOldName;
  const fs::path positions_old = dir_ / kPositionsOldName;
  auto undo = [&](StoreError error, bool games_moved_in) -> std::expected<void, StoreError> {
    bool restored = true;
    if (games_moved_in) restored &= move(games, staging / "games").has_value();
    if (restored && exists_quietly(games_old)) restored &= move(games_old, games).has_value();
    if (restored && exists_quietly(positions_old)) restored &= move(positions_old, positions).has_value();
    if (!restored) return std::unexpected(std::move(error));
    return abandon(std::move(error));
  };

  if (exists_quietly(games)) {
    if (auto moved = move(games, games_old); !moved) return undo(moved.error(), false);
  }
  if (stop(CompactionStep::GamesMovedAside)) return {};
  if (exists_quietly(positions)) {
    if (auto moved = move(positions, positions_old); !moved) return undo(moved.error(), false);
  }
  if (stop(CompactionStep::PositionsMovedAside)) return {};
  if (auto moved = move(staging / "games", games); !moved) return undo(moved.error(), false);
  if (stop(CompactionStep::GamesMovedIn)) return {};
  if (auto moved = move(staging / "positions", positions); !moved) return undo(moved.error(), true);
  if (stop(CompactionStep::PositionsMovedIn)) return {};

  journal.phase = Phase::Cleaning;
  // Should this write fail, the "swapping" journal still finishes the run.
  if (auto written = write_journal(dir_, journal); !written) return written;
  if (stop(CompactionStep::CleaningStarted)) return {};
  return finish_cleaning(dir_, journal, &hook_);
}

std::expected<bool, StoreError> Compactor::run(const fs::path& store_dir, std::uint64_t memory_budget_mb,
                                               std::uint32_t min_delta_files, const std::atomic<bool>* cancel) {
  Compactor compactor(store_dir, min_delta_files);
  if (compactor.count_delta_files() < min_delta_files) return false;
  if (auto compacted = compactor.compact(memory_budget_mb, cancel); !compacted) {
    return std::unexpected(compacted.error());
  }
  return true;
}

}  // namespace morvex::database
