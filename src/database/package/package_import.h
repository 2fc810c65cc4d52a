#pragma once
// Opening a `.morvex` package: its tables are unpacked into a folder of their
// own beside the package, which the caller then opens as a database.
//
// Only the package's own members are written ("puzzles.parquet" and
// "repertoire.parquet" at the archive root), each as a regular file streamed
// through a temporary name and a size limit. Every other member is skipped
// and reported: names that could reach outside the folder ("..", absolute
// names, backslashes, drive letters), links, folders and unknown names.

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
  std::filesystem::path folder;         // where the tables are; open this
  std::vector<std::string> extracted;   // member names, archive order
  std::vector<SkippedMember> skipped;   // archive order
};

struct PackageImportOptions {
  std::uint64_t size_limit = kDefaultImportSizeLimit;  // per member, uncompressed bytes
  const std::atomic<bool>* cancel = nullptr;           // read between blocks
  std::function<void(const PackageImportProgress&)> on_progress;
};

// What a member name is to an import.
enum class MemberKind : std::uint8_t { Table, UnsafeName, Folder, Unknown };
MemberKind classify_member_name(std::string_view name);

// Unpacks `package` into choose_import_folder's folder and returns it.
//  - Io when the package cannot be opened, InvalidArchive when it is not a
//    ZIP archive, NoParquet (nothing created) when it holds no table;
//  - TooLarge when a table is larger than the limit, by the archive's word
//    (before anything is created) or while it is written;
//  - Zip when a table cannot be opened or decompressed, Io when a file cannot
//    be written, Cancelled when `cancel` was set.
// After a failure no temporary file remains, a folder made by this import is
// removed again, and the files of an earlier import stay as they were.
[[nodiscard]] std::expected<PackageImportSuccess, PackageImportError> import_package(const std::filesystem::path& package,
                                                                       const PackageImportOptions& options = {});

// "2 members skipped: '../x' (its name leaves the package folder), ..."; empty without any.
std::string skipped_members_text(std::span<const SkippedMember> skipped);

using PackageImportOutcome = std::expected<PackageImportSuccess, PackageImportError>;

// One import running on a thread of its own; the thread is never joined and
// owns what it was given. Cancel is read between blocks of 1 MiB.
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
