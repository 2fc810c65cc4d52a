/*
 * Packs named byte blocks into a Deflate ZIP held wholly in memory, then hands the finished bytes
 * to an atomic file write. The archive is built over a growable libzip source that outlives it, so
 * the bytes can be read back once closing has completed them. Disk is touched only after that, so
 * an archive failure leaves the output path as it was. Failures travel up as Zip or Io errors with
 * the library's or system's text.
 */
#include "database/package/package_zip.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "util/atomic_file.h"

namespace morvex::database::package {

namespace {

PackageExportError zip_failure(std::string text) { return {PackageExportError::Kind::Zip, std::move(text)}; }

// Owns the growable in-memory source the archive is written into.
struct SourceFree {
  void operator()(zip_source_t* source) const {
    if (source != nullptr) zip_source_free(source);
  }
};
using ZipSource = std::unique_ptr<zip_source_t, SourceFree>;

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// The archive bytes held by `source` after the archive was closed.
std::expected<std::string, PackageExportError> source_bytes(zip_source_t* source) {
  if (zip_source_open(source) < 0) return std::unexpected(zip_failure(zip_error_strerror(zip_source_error(source))));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
    if (n < 0) {
      // The text is copied before the source is closed, because the message pointer belongs to the
      // source's error state.
      std::string text = zip_error_strerror(zip_source_error(source));
      zip_source_close(source);
      return std::unexpected(zip_failure(std::move(text)));
    }
    // Zero marks the end of the data; a short read is no end, so the loop goes on until it sees
    // zero.
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_source_close(source);
  return bytes;
}

// The complete archive in memory: members in order, Deflate, one date.
std::expected<std::string, PackageExportError> build_archive(std::span<const PackageMember> members, DosDateTime when) {
  zip_error_t error;
  zip_error_init(&error);
  ZipSource source(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!source) {
    // Copied before zip_error_fini, which may free the message.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(zip_failure(std::move(text)));
  }
  zip_source_keep(source.get());  // the archive releases it on close; we read it afterwards
  ZipArchive archive(zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(zip_failure(std::move(text)));
  }
  // From here on errors are read from the archive's own state, so the local one can go.
  zip_error_fini(&error);

  for (const PackageMember& member : members) {
    // The final 0 means libzip neither copies nor frees the bytes. They are read when the archive
    // is closed, so the views in members must stay valid until then.
    zip_source_t* data = zip_source_buffer(archive.get(), member.bytes.data(), member.bytes.size(), 0);
    if (data == nullptr) return std::unexpected(zip_failure(archive_error(archive.get())));
    // libzip wants a terminated string, which a string_view does not promise.
    const std::string name(member.name);
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A successful add passes the data source to the archive; after a failed one it is still
      // ours to free.
      zip_source_free(data);
      return std::unexpected(zip_failure(archive_error(archive.get())));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // The last 0 picks the default compression level. This only records the method; the
    // compressing happens in zip_close.
    if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_dostime(archive.get(), entry, when.time, when.date, 0) < 0) {
      return std::unexpected(zip_failure(archive_error(archive.get())));
    }
  }
  // On failure the handle stays open and ZipArchive discards it on return. On success it is
  // already freed, so it must be released without the deleter running.
  if (zip_close(archive.get()) < 0) return std::unexpected(zip_failure(archive_error(archive.get())));
  (void)archive.release();  // zip_close freed it
  return source_bytes(source.get());
}

}  // namespace

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

DosDateTime dos_date_time_utc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // The packed date for month 1, day 1 of year 0 is 33; a plain 0 would name month 0 and day 0.
  if (::gmtime_r(&seconds, &utc) == nullptr) return {0, (0 << 9) | (1 << 5) | 1};
  const int year = utc.tm_year + 1900;
  if (year < 1980 || year > 2107) return {0, (0 << 9) | (1 << 5) | 1};
  DosDateTime out;
  // Bits 11 to 15 hold the hour, 5 to 10 the minute and 0 to 4 half the seconds: 13:45:31 gives
  // 26624 + 1440 + 15 = 28079, and reads back as 13:45:30.
  out.time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  // tm_mon counts from 0, hence the + 1. The year has seven bits, so 2107 - 1980 = 127 is the
  // largest that fits.
  out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return out;
}

std::expected<std::uint64_t, PackageExportError> write_package_zip(const std::filesystem::path& output_path,
                                                                   std::span<const PackageMember> members,
                                                                   std::chrono::system_clock::time_point written_at) {
  auto archive = build_archive(members, dos_date_time_utc(written_at));
  if (!archive) return std::unexpected(archive.error());
  // A temporary name of its own per write, so two exports to one path never
  // share a temporary file; removed on every failure.
  if (auto written = util::write_file_atomically(output_path, *archive); !written) {
    return std::unexpected(PackageExportError{PackageExportError::Kind::Io, written.error().code.message()});
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(output_path, ec);
  if (ec) return std::unexpected(PackageExportError{PackageExportError::Kind::Io, ec.message()});
  return static_cast<std::uint64_t>(size);
}

}  // namespace morvex::database::package
