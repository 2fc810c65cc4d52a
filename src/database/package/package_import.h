#pragma once
// Opening a `.morvex` package: its members are unpacked into a folder of
// their own beside the package, which the caller then opens as a database.
//
// Every member is written, in archive order: a folder member as a folder, a
// file member as a regular file streamed through a temporary name and a size
// limit, its folders made as needed. Nothing may land outside the folder, so
// these are skipped and reported: names that could reach outside it ("..",
// absolute names, backslashes, drive letters), links, members whose folder
// in an earlier import's folder has become a link, and the import's own
// marker file name.
//
// The job (start_package_import) then makes the package's tables games of
// databases in that folder (package_games.h), so the puzzles and lines show
// once the folder is opened.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/package/package_games.h"
#include "database/package/package_types.h"
#include "util/channel.h"

namespace morvex::database::package {

// No table of a package comes near this; a member past it is refused.
inline constexpr std::uint64_t kDefaultImportSizeLimit = 2ULL << 30;

struct PackageImportProgress {
  std::uint64_t done = 0;   // bytes written so far, all members
  std::uint64_t total = 0;  // bytes of all members to write, as the archive gives them
  std::string member;       // the member being written
  bool operator==(const PackageImportProgress&) const = default;
};

struct SkippedMember {
  std::string name;
  std::string reason;  // "its name leaves the package folder", "it is a link", ...
  bool operator==(const SkippedMember&) const = default;
};

struct PackageImportSuccess {
  std::filesystem::path folder;         // where the members are; open this
  std::vector<std::string> extracted;   // member names written (files and folders), archive order
  std::vector<SkippedMember> skipped;   // archive order
  // The job's databases of the package's tables (store_package_games):
  // puzzles first, then the lines; empty from import_package alone.
  std::vector<ImportedDatabase> databases;
};

struct PackageImportOptions {
  std::uint64_t size_limit = kDefaultImportSizeLimit;  // per member, uncompressed bytes
  const std::atomic<bool>* cancel = nullptr;           // read between blocks
  std::function<void(const PackageImportProgress&)> on_progress;
};

// What a member name is to an import: a file or a folder to write, or a
// name that is not written (one that could leave the folder, an empty one,
// the import's marker).
enum class MemberKind : std::uint8_t { File, Folder, UnsafeName, Unnamed, Reserved };
MemberKind classify_member_name(std::string_view name);

// Unpacks `package` into choose_import_folder's folder and returns it.
//  - Io when the package cannot be opened, InvalidArchive when it is not a
//    ZIP archive, NoParquet (nothing created) when no member it would write
//    has a name ending in ".parquet";
//  - TooLarge when a member is larger than the limit, by the archive's word
//    (before anything is created) or while it is written;
//  - Zip when a member cannot be opened or decompressed, Io when a file or
//    folder cannot be written, Cancelled when `cancel` was set.
// After a failure no temporary file remains, a folder made by this import is
// removed again, and the files of an earlier import stay as they were.
[[nodiscard]] std::expected<PackageImportSuccess, PackageImportError> import_package(const std::filesystem::path& package,
                                                                       const PackageImportOptions& options = {});

// "2 members skipped: '../x' (its name leaves the package folder), ..."; empty without any.
std::string skipped_members_text(std::span<const SkippedMember> skipped);

using PackageImportOutcome = std::expected<PackageImportSuccess, PackageImportError>;

// One import running on a thread of its own: import_package, then
// store_package_games on its folder. The thread is never joined and owns
// what it was given. Cancel is read between blocks of 1 MiB while unpacking.
struct PackageImportJob {
  util::Receiver<PackageImportProgress> progress;
  util::Receiver<PackageImportOutcome> result;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::filesystem::path package;

  void request_cancel() const { cancel->store(true); }
};

PackageImportJob start_package_import(std::filesystem::path package,
                                      std::uint64_t size_limit = kDefaultImportSizeLimit);

struct PackageImportPoll {
  std::optional<PackageImportProgress> progress;  // the last message waiting, if any
  std::optional<PackageImportOutcome> result;     // once; then the job is gone
};

// Keeps the last progress and delivers the outcome once, without blocking.
PackageImportPoll poll_package_import(std::optional<PackageImportJob>& job);

}  // namespace morvex::database::package
