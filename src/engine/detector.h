#pragma once
// Engines shipped beside the program become engine profiles: each subfolder
// of "engines" beside the executable (or, when that has no subfolders, of
// ".engines" two folders above it) holds one engine.
//
// A file counts as an engine only when it is a regular file with an
// executable bit and is not a document (README, LICENSE, *.md, *.txt, ...):
// a subfolder without such a file contributes nothing, so a document is
// never started as an engine.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/engine_config.h"
#include "settings/engine_profile.h"

namespace morvex::engine {

struct DetectedEngine {
  std::string name;             // the subfolder's own name
  std::filesystem::path path;   // the executable chosen inside it
  bool operator==(const DetectedEngine&) const = default;
};

// The file-system questions the search asks, so tests can answer them.
class FileSystemProbe {
 public:
  virtual ~FileSystemProbe() = default;
  virtual bool is_dir(const std::filesystem::path& path) const = 0;
  // Subfolders / regular files of a folder; empty when it cannot be read.
  virtual std::vector<std::filesystem::path> list_dirs(const std::filesystem::path& folder) const = 0;
  virtual std::vector<std::filesystem::path> list_files(const std::filesystem::path& folder) const = 0;
  // A regular file with at least one executable bit.
  virtual bool is_executable_file(const std::filesystem::path& path) const = 0;
};

// The real file system. Listings are sorted by name so that "the first
// file" does not depend on the order a Linux file system happens to keep
// (Windows' NTFS lists in name order anyway).
class OsFileSystem final : public FileSystemProbe {
 public:
  bool is_dir(const std::filesystem::path& path) const override;
  std::vector<std::filesystem::path> list_dirs(const std::filesystem::path& folder) const override;
  std::vector<std::filesystem::path> list_files(const std::filesystem::path& folder) const override;
  bool is_executable_file(const std::filesystem::path& path) const override;
};

// Engines below the program's folder, in discovery order; empty when the
// folder is unknown or no engine folder qualifies.
std::vector<DetectedEngine> find_bundled_engines(const FileSystemProbe& fs,
                                                 const std::optional<std::filesystem::path>& program_folder);
// The same from the running program's own folder.
std::vector<DetectedEngine> find_bundled_engines(const FileSystemProbe& fs);

// True for names that are documentation or configuration, never engines.
bool is_document_file(const std::filesystem::path& file);

// "stockfish-17" -> "Stockfish 17": dashes become spaces, the first
// character is upper-cased.
std::string bundled_display_name(std::string_view folder_name);

// With no profiles: one "<display name> (bundled)" profile per engine
// (MultiPV 1, no options), and a "stockfish" engine becomes the default
// profile (the last such wins). With profiles: only refreshes the
// executable path of "(bundled)" profiles from the first engine whose
// display name is a prefix of the profile name; nothing is added.
void merge_bundled_profiles(std::vector<settings::EngineProfile>& profiles,
                            std::optional<std::string>& default_profile,
                            const std::vector<DetectedEngine>& detected);
// The same on the settings record read at start-up.
void merge_bundled_profiles(settings::EngineConfig& config, const std::vector<DetectedEngine>& detected);

}  // namespace morvex::engine
