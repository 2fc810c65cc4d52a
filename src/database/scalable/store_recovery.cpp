/*
 * Cleans, lists and checks the files of a store folder. Cleaning picks files by name pattern, and
 * spill folders also by whether the process in their name still runs. The listing functions share
 * one sorted directory scan, and the checks walk such a list up to the first bad file. Checking
 * goes from cheap to costly: size and framing first, then a full read through DuckDB. A damaged
 * metadata.json is renamed rather than deleted, and fresh metadata takes its place in the result.
 */
#include "database/scalable/store_recovery.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "database/scalable/duckdb_engine.h"
#include "database/scalable/import_batch_writer.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// The entries of `folder` whose names start with `prefix` and end with
// `suffix`, sorted by name; a folder that cannot be listed has none.
std::vector<fs::path> matching_entries(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    // The length test keeps prefix and suffix from sharing characters: "games_delta_" (12) with
    // ".parquet" (8) needs a name of at least 20.
    if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
      found.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting gives callers the same list each time. The
  // order is that of text, so "10" comes before "2".
  std::sort(found.begin(), found.end());
  return found;
}

bool remove_tree(const fs::path& path) {
  std::error_code ec;
  // On an error remove_all returns the largest uintmax_t, which also passes "> 0", so ec must be
  // tested as well. Zero means there was nothing to remove.
  return fs::remove_all(path, ec) > 0 && !ec;
}

// The process id of a spill folder named "<pid>-<n>", or none.
std::optional<long> spill_owner(const std::string& name) {
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos) return std::nullopt;
  long pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  // The number must fill everything before the dash: "4321-0" gives 4321, while "12x-3" stops at
  // the x and gives none.
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

std::uint32_t little_endian_u32(const unsigned char* bytes) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
  // overflow a signed int. The bytes 10 02 00 00 (hex) give 0x210, which is 528.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool process_alive(long pid) {
  // To kill, zero and negative numbers mean process groups, not a single process.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target. Only ESRCH proves that the process is
  // gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::vector<fs::path> remove_store_leftovers(const fs::path& dir) {
  std::vector<fs::path> removed;
  // Only unpublished copies ever live in the staging folder.
  const fs::path staging = dir / kImportStagingName;
  std::error_code ec;
  if (fs::exists(staging, ec) && remove_tree(staging)) removed.push_back(staging);

  // Parquet files are published by renaming their temporary file; one still
  // under that name was never part of the store.
  for (const fs::path& folder : {dir / "games", dir / "positions", dir / "delta", dir}) {
    for (const fs::path& file : matching_entries(folder, "", ".parquet.tmp")) {
      if (remove_tree(file)) removed.push_back(file);
    }
  }
  // These temporary names go on after ".tmp.", so they are matched by their beginning, with no
  // fixed suffix.
  for (const char* replaced : {"metadata.json.tmp.", "summary.json.tmp.", "known_games.bin.tmp.", "game_keys.bin.tmp."}) {
    for (const fs::path& file : matching_entries(dir, replaced, "")) {
      if (remove_tree(file)) removed.push_back(file);
    }
  }

  // A spill folder is "<pid>-<n>": its process owns it while it runs.
  const fs::path spill_root = dir / kSpillFolderName;
  for (const fs::path& folder : matching_entries(spill_root, "", "")) {
    auto pid = spill_owner(folder.filename().string());
    // Doubt keeps the folder: a name without a readable pid is left alone, and so is one whose pid
    // now belongs to an unrelated process.
    if (!pid || process_alive(*pid)) continue;
    if (remove_tree(folder)) removed.push_back(folder);
  }
  fs::remove(spill_root, ec);  // only when nothing else is left in it
  return removed;
}

std::vector<fs::path> store_main_positions_files(const fs::path& dir) {
  return matching_entries(dir / "positions", "", ".parquet");
}

std::vector<fs::path> store_games_files(const fs::path& dir) {
  std::vector<fs::path> files = matching_entries(dir / "games", "", ".parquet");
  // Only names with the games prefix are taken from delta/, whereas store_parquet_files takes
  // every Parquet file there.
  for (fs::path& file : matching_entries(dir / "delta", "games_delta_", ".parquet")) files.push_back(std::move(file));
  return files;
}

std::vector<fs::path> store_parquet_files(const fs::path& dir) {
  std::vector<fs::path> files = matching_entries(dir / "games", "", ".parquet");
  for (fs::path& file : matching_entries(dir / "positions", "", ".parquet")) files.push_back(std::move(file));
  for (fs::path& file : matching_entries(dir / "delta", "", ".parquet")) files.push_back(std::move(file));
  std::error_code ec;
  if (fs::exists(dir / "deletions.parquet", ec)) files.push_back(dir / "deletions.parquet");
  return files;
}

std::optional<std::string> parquet_framing_fault(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return "it cannot be read (" + ec.message() + ")";
  if (size == 0) return "the file is empty";
  // "PAR1", the data, the footer, its 4-byte length and "PAR1" again.
  if (size < 12) return "the file is cut short (" + std::to_string(size) + " bytes)";
  std::ifstream in(file, std::ios::binary);
  unsigned char head[4] = {};
  unsigned char tail[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The size test above keeps this subtraction from wrapping. In the smallest accepted file, 12
  // bytes, head covers bytes 0 to 3 and tail bytes 4 to 11.
  in.seekg(static_cast<std::streamoff>(size - sizeof tail));
  in.read(reinterpret_cast<char*>(tail), sizeof tail);
  // A stream stays failed after its first error, so this one test covers the open, both reads and
  // the seek.
  if (!in) return "it cannot be read";
  const auto is_magic = [](const unsigned char* bytes) {
    return bytes[0] == 'P' && bytes[1] == 'A' && bytes[2] == 'R' && bytes[3] == '1';
  };
  if (!is_magic(head)) return "it does not begin as a Parquet file does";
  if (!is_magic(tail + 4)) return "the file is cut short (its end is missing)";
  // The first four bytes of tail hold the footer length, the last four the closing magic.
  const std::uint64_t footer = little_endian_u32(tail);
  // The footer must fit between the opening magic and the 8 closing bytes: in a file of 1000 bytes
  // it can take at most 988.
  if (footer == 0 || footer > size - 12) return "its footer is damaged";
  return std::nullopt;
}

StoreError damaged_store_file(const fs::path& file, const std::string& fault) {
  return StoreError::corrupted_file(
      file, fault + ". Restore this file from a backup, or move it out of the database folder to open the other "
                    "games (the games it holds are then left out)");
}

std::optional<StoreError> find_badly_framed_file(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    if (auto fault = parquet_framing_fault(file)) return damaged_store_file(file, *fault);
  }
  return std::nullopt;
}

std::optional<StoreError> find_unreadable_file(duckdb::Connection& connection, const std::vector<fs::path>& files) {
  // All files pass the cheap framing test before any is read in full, so a cut-short file late in
  // the list is reported ahead of an earlier one with bad pages.
  if (auto framed = find_badly_framed_file(files)) return framed;
  for (const fs::path& file : files) {
    // A hash of every column of every row: each page is read and decoded.
    auto read = connection.query("SELECT max(hash(COLUMNS(*))) FROM read_parquet(" + file_literal(file) + ")");
    if (!read) return damaged_store_file(file, "it cannot be read: " + read.error().message);
  }
  return std::nullopt;
}

std::expected<LoadedMetadata, StoreError> load_or_set_aside_metadata(const fs::path& dir) {
  const fs::path file = dir / "metadata.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return LoadedMetadata{DatabaseMetadata::fresh(), std::nullopt};
  auto bytes = util::read_whole_file(file);
  // A failed read says nothing about the content, so the file stays where it is.
  if (!bytes) return std::unexpected(StoreError::io(bytes.error().to_string()));
  // Text that is not UTF-8 skips the parser and is set aside like a record that does not parse.
  if (util::is_valid_utf8(*bytes)) {
    if (auto parsed = parse_metadata(*bytes)) return LoadedMetadata{std::move(*parsed), std::nullopt};
  }
  // The record only holds what the store's files tell again (the count, the
  // statistics switch); the damaged bytes are kept for whoever wants them.
  fs::path copy = dir / "metadata.json.bak";
  // A name whose state cannot be told counts as taken, because the rename below could replace a
  // file there. The names tried are ".bak", then ".bak.1" up to ".bak.1000".
  for (int n = 1; fs::exists(copy, ec) || ec; ++n) {
    if (n > 1000) return std::unexpected(StoreError::io("No free name for a copy of " + file.string()));
    copy = dir / ("metadata.json.bak." + std::to_string(n));
  }
  fs::rename(file, copy, ec);
  if (ec) return std::unexpected(StoreError::io("Cannot set aside the damaged " + file.string() + ": " + ec.message()));
  util::sync_folder(dir);
  return LoadedMetadata{DatabaseMetadata::fresh(), copy};
}

}  // namespace morvex::database
