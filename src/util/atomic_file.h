#pragma once
// Whole-file reads and crash-safe whole-file replacement.
//
// A file written in place and cut short by a crash or a full disk is lost to
// its reader; write_file_atomically writes the new bytes under a temporary
// name in the same folder, flushes them to disk and only then renames the
// temporary file over the final name, so a reader sees either the old file
// or the new one, never a part.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace morvex::util {

struct FileError {
  std::filesystem::path path;
  std::string action;    // "open", "write", "flush", "rename", "read", "create folder"
  std::error_code code;  // the system's error

  // "cannot <action> <path>: <system message>"
  std::string to_string() const;
  bool not_found() const { return code == std::errc::no_such_file_or_directory; }
};

// Replaces the content of `path` by `bytes` through a temporary file beside
// it ("<name>.tmp.<unique>"), flushed with fsync before the rename; the folder
// is flushed after it. An existing file's permission bits are kept; a new file
// gets 0666 less the umask. The folder must exist. On failure the temporary
// file is removed and the old file is untouched.
[[nodiscard]] std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file as bytes. A missing file gives a FileError whose
// not_found() is true.
[[nodiscard]] std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path);

// Flushes a file's content to disk; the error of open or fsync, or none.
std::error_code sync_file(const std::filesystem::path& path);
// Flushes a folder's entries (new names, renames) to disk; best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace morvex::util
