#pragma once
// The ZIP side of packages: the archive writer, the MS-DOS time of its
// members and the one owner of libzip's archive handle.

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "database/package/package_types.h"

namespace morvex::database::package {

// An open libzip archive; discarded (nothing written) when the value goes
// unless it was closed by hand. One owner: the handle is freed exactly once.
struct ZipDiscard {
  void operator()(zip_t* archive) const {
    if (archive != nullptr) zip_discard(archive);
  }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// The text of a libzip error code, "Not a zip archive" for ZIP_ER_NOZIP.
std::string zip_error_text(int code);

// MS-DOS date and time fields (two-second resolution) of a UTC time; times
// the fields cannot hold (before 1980, after 2107) give 1980-01-01 00:00:00.
struct DosDateTime {
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  bool operator==(const DosDateTime&) const = default;
};
DosDateTime dos_date_time_utc(std::chrono::system_clock::time_point when);

struct PackageMember {
  std::string_view name;
  std::string_view bytes;
};

// Writes the archive of `members`, in order, at the archive root: Deflate at
// the default level, no encryption, all members dated `written_at` (UTC).
// The archive goes to a temporary file beside `output_path`, flushed and
// then renamed over it, so an existing file is replaced only by a complete
// package and a failure leaves neither a temporary file nor a changed old
// file. Returns the size of the written file. Zip errors for the archive
// itself, Io for the file system.
[[nodiscard]] std::expected<std::uint64_t, PackageExportError> write_package_zip(
    const std::filesystem::path& output_path, std::span<const PackageMember> members,
    std::chrono::system_clock::time_point written_at = std::chrono::system_clock::now());

}  // namespace morvex::database::package
