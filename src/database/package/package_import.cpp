/*
 * Unpacks a package into a folder and, on the job's thread, turns its tables into databases. The
 * archive is opened, its members are sorted into planned and skipped, and their announced sizes
 * are checked before the target folder is created, so a package refused up to there leaves no
 * folder behind. Each file is then streamed to a temporary name and renamed into place. A member
 * with an unusable name or a link in its way is skipped and reported, while other errors end the
 * import. The job and its thread share one atomic cancel flag; progress and the outcome travel
 * over channels.
 */
#include "database/package/package_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "database/package/job_channels.h"
#include "database/package/package_games.h"
#include "database/package/package_paths.h"
#include "database/package/package_zip.h"
#include "util/atomic_file.h"

namespace morvex::database::package {

namespace fs = std::filesystem;

namespace {

// One block is also the step between two checks of the cancel flag and between two progress
// messages.
constexpr std::size_t kBlockBytes = 1 << 20;

PackageImportError io_error(const std::error_code& ec) { return {PackageImportError::Kind::Io, ec.message(), 0}; }
// Reads errno when called, so it must directly follow the failed system call. In a return
// statement it runs before the destructors of the scope, whose own calls could change errno.
PackageImportError errno_error() { return io_error(std::error_code(errno, std::generic_category())); }
PackageImportError zip_read_error(std::string text) { return {PackageImportError::Kind::Zip, std::move(text), 0}; }

// A member the import writes: its index and name, whether it is a folder,
// and its size when the archive gives one.
struct PlannedMember {
  zip_uint64_t index = 0;
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
};

bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) return false;
  // On Unix the upper 16 bits of the attributes hold the file mode. Attributes 0xA1FF0000 give the
  // mode 0xA1FF, whose type bits 0xA000 are S_IFLNK. A member written on another system does not
  // count as a link here.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Closes a member on every path out of the copy.
struct MemberFile {
  zip_file_t* file = nullptr;
  MemberFile(const MemberFile&) = delete;  // one owner per open member
  MemberFile& operator=(const MemberFile&) = delete;
  explicit MemberFile(zip_file_t* f) : file(f) {}
  ~MemberFile() {
    // The wrapper is built before the result of the open is checked, so it can hold null.
    if (file != nullptr) zip_fclose(file);
  }
};

// Closes and removes a temporary file unless it was kept.
class TemporaryFile {
 public:
  // A file or link left under the name goes first; the new file is created
  // afresh and never through a link, so the bytes land in the folder itself.
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    // The result of the unlink is not needed: if something still has the name, O_EXCL makes this
    // open fail. The descriptor is then negative, which the caller has to check through fd().
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  TemporaryFile(const TemporaryFile&) = delete;  // owns the descriptor and the file
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // After a commit has taken the descriptor this is -1, so it is not closed twice.
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  // Flushes, closes and renames over `final_path`; the file is then kept.
  std::expected<void, PackageImportError> commit(const fs::path& final_path) {
    // The flush comes before the rename, so the final name does not appear with contents that are
    // not yet on the device.
    if (::fsync(fd_) != 0) return std::unexpected(errno_error());
    // Given up before the close, because after a failed close the destructor must not close the
    // same number again; it may belong to another file by then.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(errno_error());
    // Replaces a file already under the final name in one step. On failure kept_ stays false and
    // the destructor removes the temporary file.
    if (::rename(path_.c_str(), final_path.c_str()) != 0) return std::unexpected(errno_error());
    kept_ = true;
    return {};
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// A write may take only part of the data: of 10 bytes with 6 taken, the loop goes on with the last
// 4. An interrupted call is repeated, and on any other failure errno is left for the caller to
// report.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Streams one member to `final_path`, counting against the limit.
std::expected<void, PackageImportError> extract_member(zip_t* archive, const PlannedMember& member,
                                                       const fs::path& final_path, const PackageImportOptions& options,
                                                       PackageImportProgress& progress) {
  // Opened before the temporary file is made, so a member that cannot be opened leaves the target
  // folder untouched.
  const MemberFile source(zip_fopen_index(archive, member.index, 0));
  if (source.file == nullptr) return std::unexpected(zip_read_error(zip_error_strerror(zip_get_error(archive))));
  fs::path tmp_path = final_path;
  // The suffix is added to the whole name, "a.parquet.tmp", which keeps the file in the target's
  // folder and the rename within one file system.
  tmp_path += ".tmp";
  TemporaryFile target(tmp_path);
  if (target.fd() < 0) return std::unexpected(errno_error());

  std::vector<char> block(kBlockBytes);
  std::uint64_t written = 0;
  progress.member = member.name;
  for (;;) {
    // A null flag means the import cannot be cancelled. Leaving here destroys the temporary file,
    // so no partial member stays.
    if (options.cancel != nullptr && options.cancel->load()) {
      return std::unexpected(PackageImportError{PackageImportError::Kind::Cancelled, {}, 0});
    }
    const zip_int64_t n = zip_fread(source.file, block.data(), block.size());
    if (n < 0) return std::unexpected(zip_read_error(zip_error_strerror(zip_file_get_error(source.file))));
    // A member without bytes ends at once and is still committed, as an empty file.
    if (n == 0) break;
    // This count starts at zero for each member, while progress.done runs on across members. The
    // limit is tested before the block is written: with a limit of 1.5 MiB, a second full block
    // brings the count to 2 MiB and does not reach the disk.
    written += static_cast<std::uint64_t>(n);
    // The archive's own size may lie; the bytes actually produced decide.
    if (written > options.size_limit) {
      return std::unexpected(PackageImportError{PackageImportError::Kind::TooLarge, member.name, options.size_limit});
    }
    if (!write_all(target.fd(), block.data(), static_cast<std::size_t>(n))) return std::unexpected(errno_error());
    progress.done += static_cast<std::uint64_t>(n);
    if (options.on_progress) options.on_progress(progress);
  }
  return target.commit(final_path);
}

// Opens the package for reading; Io when the file cannot be read at all.
std::expected<ZipArchive, PackageImportError> open_package(const fs::path& package) {
  // Opened first only to get a plain system error for a missing or unreadable file; zip_open below
  // opens the path itself.
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_error());
  struct stat st {};
  // Opening a directory for reading succeeds, so it has to be recognised by its type.
  const bool is_directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (is_directory) return std::unexpected(io_error(std::make_error_code(std::errc::is_a_directory)));
  int code = 0;
  // The stricter checks refuse, among others, two members of one name.
  ZipArchive archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    // These codes concern reading the file or the machine's memory, not the form of the archive,
    // so they are reported as Io.
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_MEMORY) {
      return std::unexpected(PackageImportError{PackageImportError::Kind::Io, zip_error_text(code), 0});
    }
    return std::unexpected(PackageImportError{PackageImportError::Kind::InvalidArchive, zip_error_text(code), 0});
  }
  return archive;
}

// Sorts the members into those to write, in archive order, and those to skip.
std::vector<PlannedMember> plan_members(zip_t* archive, std::vector<SkippedMember>& skipped) {
  std::vector<PlannedMember> planned;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, 0);
    if (raw == nullptr) {
      // Without a name the member is shown by its place counted from 1, so index 0 becomes "#1".
      skipped.push_back({"#" + std::to_string(i + 1), "its name cannot be read"});
      continue;
    }
    std::string name = raw;
    // Tested before the name, so a link with an unusable name is reported as a link.
    if (is_link(archive, index)) {
      skipped.push_back({std::move(name), "it is a link"});
      continue;
    }
    // Each continue here goes on with the next member of the loop; only an ordinary file breaks
    // out of the switch to have its size looked up.
    switch (classify_member_name(name)) {
      case MemberKind::UnsafeName: skipped.push_back({std::move(name), "its name leaves the package folder"}); continue;
      case MemberKind::Unnamed: skipped.push_back({std::move(name), "it has no name"}); continue;
      case MemberKind::Reserved: skipped.push_back({std::move(name), "its name is reserved for the import"}); continue;
      case MemberKind::Folder: planned.push_back({index, std::move(name), true, 0}); continue;
      case MemberKind::File: break;
    }
    PlannedMember member{index, std::move(name), false, 0};
    zip_stat_t st;
    zip_stat_init(&st);
    // Without an announced size it stays 0: the member passes the early size check and adds
    // nothing to the total, and extract_member's own count applies the limit.
    if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) member.size = st.size;
    planned.push_back(std::move(member));
  }
  return planned;
}

// The folder `relative` (a member's folder part, "/"-separated) inside
// `root`, made where missing. None when a part of it that exists is a link:
// writing through it could land outside the package's folder. Io when a
// part is a file or a folder cannot be made.
std::expected<std::optional<fs::path>, PackageImportError> member_folder(const fs::path& root,
                                                                         std::string_view relative) {
  // Goes down one part at a time, so each existing part is examined before anything is made below
  // it. An empty `relative` returns the root.
  fs::path at = root;
  std::size_t start = 0;
  while (start < relative.size()) {
    // For "data/sets" the parts are 0 to 4 and 5 to 9; without a further slash, find gives npos
    // and the minimum makes it the end of the text.
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    // Doubled slashes and "." add nothing to the path. A ".." does not get this far, since
    // plan_members skips such names.
    if (part.empty() || part == ".") continue;
    at /= std::string(part);
    std::error_code ec;
    // The status must be that of the entry itself; following a link would make one to a folder
    // look like a plain folder.
    const fs::file_status status = fs::symlink_status(at, ec);
    if (fs::is_symlink(status)) return std::optional<fs::path>();
    if (!fs::exists(status)) {
      fs::create_directory(at, ec);
      if (ec) return std::unexpected(io_error(ec));
    } else if (!fs::is_directory(status)) {
      return std::unexpected(io_error(std::make_error_code(std::errc::not_a_directory)));
    }
  }
  return std::optional<fs::path>(at);
}

// The case counts, so "A.PARQUET" does not match; a name inside a subfolder does.
bool names_parquet(std::string_view name) { return name.ends_with(".parquet"); }

}  // namespace

MemberKind classify_member_name(std::string_view name) {
  if (name.empty()) return MemberKind::Unnamed;
  // A leading slash makes a path absolute, and on Windows a backslash separates folders and a
  // colon follows a drive letter. Such names are refused on every platform.
  if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) {
    return MemberKind::UnsafeName;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
    if (name.substr(start, end - start) == "..") return MemberKind::UnsafeName;
    start = end + 1;
  }
  if (name == kImportMarkerName) return MemberKind::Reserved;
  if (name.back() == '/') return MemberKind::Folder;
  return MemberKind::File;
}

std::string skipped_members_text(std::span<const SkippedMember> skipped) {
  if (skipped.empty()) return {};
  // One link named "x" gives "1 member skipped: 'x' (it is a link)".
  std::string text = std::to_string(skipped.size()) + (skipped.size() == 1 ? " member skipped: " : " members skipped: ");
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + skipped[i].name + "' (" + skipped[i].reason + ")";
  }
  return text;
}

std::expected<PackageImportSuccess, PackageImportError> import_package(const fs::path& package,
                                                                       const PackageImportOptions& options) {
  auto archive = open_package(package);
  if (!archive) return std::unexpected(archive.error());
  PackageImportSuccess success;
  const std::vector<PlannedMember> members = plan_members(archive->get(), success.skipped);
  const bool any_parquet = std::ranges::any_of(
      members, [](const PlannedMember& member) { return !member.folder && names_parquet(member.name); });
  if (!any_parquet) {
    // The skipped members go along as the text, which shows when the only table was one of them.
    return std::unexpected(PackageImportError{PackageImportError::Kind::NoParquet, skipped_members_text(success.skipped), 0});
  }
  PackageImportProgress progress;
  for (const PlannedMember& member : members) {
    // The sizes of all members are checked before the folder is made, so an announced oversize
    // costs no unpacking.
    if (member.size > options.size_limit) {
      return std::unexpected(PackageImportError{PackageImportError::Kind::TooLarge, member.name, options.size_limit});
    }
    // Built from announced sizes, so progress.done can end above it when a member gives none.
    progress.total += member.size;
  }

  auto folder = choose_import_folder(package);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  fs::create_directories(folder->path, ec);
  if (ec) return std::unexpected(io_error(ec));
  // A folder this import made holds nothing of the user's: a failure removes it.
  auto fail = [&](PackageImportError error) -> std::expected<PackageImportSuccess, PackageImportError> {
    // In a folder that was there before, files already unpacked stay after a failure.
    if (!folder->exists) {
      std::error_code ignored;
      fs::remove_all(folder->path, ignored);
    }
    return std::unexpected(std::move(error));
  };
  // The marker goes in before the first member, and only into a folder this import made.
  if (!folder->exists) {
    if (auto marked = util::write_file_atomically(folder->path / kImportMarkerName, import_marker_text(package)); !marked) {
      return fail(io_error(marked.error().code));
    }
  }
  for (const PlannedMember& member : members) {
    // A folder member names the folder itself; a file member its folder part.
    const std::string_view name = member.name;
    // "data/a.parquet" has its slash at 4, giving the folder "data" and the file "a.parquet". A
    // name without a slash has an empty parent and lands in the root.
    const std::size_t slash = name.rfind('/');
    const std::string_view parent = member.folder ? name : slash == std::string_view::npos ? std::string_view{}
                                                                                           : name.substr(0, slash);
    auto target = member_folder(folder->path, parent);
    if (!target) return fail(target.error());
    // Not a failure: the member joins those skipped while planning, and the import goes on.
    if (!*target) {
      success.skipped.push_back({member.name, "its folder is a link"});
      continue;
    }
    if (!member.folder) {
      const fs::path final_path = **target / std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
      if (auto done = extract_member(archive->get(), member, final_path, options, progress); !done) {
        return fail(done.error());
      }
    }
    // Folder members are listed here too, not only files.
    success.extracted.push_back(member.name);
  }
  // Done once, after the last member has been renamed into place.
  util::sync_folder(folder->path);
  success.folder = folder->path;
  return success;
}

PackageImportJob start_package_import(fs::path package, std::uint64_t size_limit) {
  auto [progress_tx, progress_rx] = util::make_channel<PackageImportProgress>();
  auto [result_tx, result_rx] = util::make_channel<PackageImportOutcome>();
  // Held by both the thread and the job, so the flag outlives whichever ends first. Dropping the
  // job does not set it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The path is copied because the returned job keeps it as well; it is moved into the job only
  // after the thread has its own copy.
  std::thread([package, size_limit, cancel, progress = std::move(progress_tx), result = std::move(result_tx)]() mutable {
    PackageImportOptions options;
    options.size_limit = size_limit;
    // A plain pointer is enough, since the closure's shared_ptr keeps the flag alive for the whole
    // run.
    options.cancel = cancel.get();
    options.on_progress = [&progress](const PackageImportProgress& p) { (void)progress.send(p); };  // a dropped receiver only misses progress
    PackageImportOutcome outcome;
    try {
      outcome = import_package(package, options);
      // The tables become the games of the folder's databases, so that what
      // the package holds shows once they are opened.
      if (outcome) {
        // The import has already succeeded here, so an error from the databases replaces the
        // outcome but leaves the unpacked folder in place. The cancel flag is not passed on to
        // this step.
        if (auto databases = store_package_games(outcome->folder))
          outcome->databases = std::move(*databases);
        else
          outcome = std::unexpected(std::move(databases.error()));
      }
    } catch (const std::bad_alloc&) {
      // Caught before std::exception, its base class, which would otherwise take it and report
      // e.what() instead.
      outcome = std::unexpected(io_error(std::make_error_code(std::errc::not_enough_memory)));
    } catch (const std::exception& e) {
      outcome = std::unexpected(PackageImportError{PackageImportError::Kind::Io, e.what(), 0});
    }
    (void)result.send(std::move(outcome));  // a dropped receiver only loses the outcome
  }).detach();
  return PackageImportJob{std::move(progress_rx), std::move(result_rx), std::move(cancel), std::move(package)};
}

PackageImportPoll poll_package_import(std::optional<PackageImportJob>& job) {
  PackageImportPoll poll;
  if (!job) return poll;
  auto drained = drain_job(job->progress, job->result, [] {
    return PackageImportOutcome(
        std::unexpected(PackageImportError{PackageImportError::Kind::Io, "the import ended without a result", 0}));
  });
  poll.progress = std::move(drained.progress);
  if (drained.outcome) {
    // The outcome is handed over as it came, so the caller can tell a cancelled import from a
    // failed one by the error's kind.
    poll.result = std::move(drained.outcome);
    // Also gives up the job's share of the cancel flag; the next poll returns at the top.
    job.reset();
  }
  return poll;
}

}  // namespace morvex::database::package
