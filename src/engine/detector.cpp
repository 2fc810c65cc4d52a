/*
 * Looks for engines through the FileSystemProbe interface and turns the finds into settings
 * profiles. The first acceptable file of a subfolder becomes a DetectedEngine, and merging ties it
 * to a profile through the display name made from the folder name. That name works as a key:
 * building it differently would cut stored bundled profiles off from their path refresh.
 * File-system errors count as absent entries, not as failures.
 */
#include "engine/detector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <unistd.h>

#include "platform/process.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace morvex::engine {
namespace fs = std::filesystem;
namespace {

// Compared with an extension that is already lower-cased and has lost its dot, so entries must be
// written that way too.
constexpr std::array<std::string_view, 9> kDocumentExtensions = {"md",  "txt",  "yml",  "cfg", "cff",
                                                                 "log", "json", "toml", "yaml"};
// Files without an extension that ship beside engines.
constexpr std::array<std::string_view, 12> kDocumentStems = {
    "readme",  "license", "licence",   "copying",      "authors",   "changelog",
    "changes", "notice",  "copyright", "contributors", "install",   "news"};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
  // bytes above 0x7F can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Rust-like parent: none for a path with nothing left to remove ("/", "").
std::optional<fs::path> parent_of(const fs::path& path) {
  // The parent of "/" is "/" again, so this test is what ends a climb. "/opt" still gives "/", and
  // "/" then gives none.
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

// Upper case of the scripts engine folders are named in: Latin (with
// Latin-1 and Latin Extended-A), Greek and Cyrillic; others stay as they are.
std::string upper_case_char(char32_t cp) {
  std::string out;
  if (cp >= 'a' && cp <= 'z') {
    cp -= 0x20;
  } else if (cp == 0xDF) {
    return "SS";  // ß has no single upper-case letter
  } else if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) {
    // The capital sits 0x20 lower, so ä (0xE4) becomes Ä (0xC4). 0xF7 is left out because it is
    // the division sign.
    cp -= 0x20;
  } else if (cp == 0xFF) {
    // ÿ is the Latin-1 letter whose capital, U+0178, lies outside that block.
    cp = 0x178;
  } else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
             cp != 0x17F) {
    // Capitals and small letters alternate here, but the parity flips between ranges. ā (U+0101)
    // is odd and steps down to U+0100, while ź (U+017A) is even and steps down to U+0179. U+0178
    // is even but already a capital, so it is excluded.
    bool odd_is_lower = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
    if (odd_is_lower ? (cp % 2 == 1) : (cp % 2 == 0 && cp != 0x178)) cp -= 1;
  } else if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) {
    // Final sigma (U+03C2) is kept out of this branch because 0x20 below it lies an unassigned
    // code point.
    cp -= 0x20;
  } else if (cp >= 0x430 && cp <= 0x44F) {
    cp -= 0x20;
  } else if (cp >= 0x450 && cp <= 0x45F) {
    // This row of Cyrillic letters has its capitals 0x50 lower: ё (U+0451) becomes Ё (U+0401).
    cp -= 0x50;
  }
  util::append_utf8(out, cp);
  return out;
}

// The engine of one subfolder: its first executable, non-document file.
std::optional<fs::path> choose_executable(const FileSystemProbe& probe, const fs::path& folder) {
  for (const auto& file : probe.list_files(folder)) {
    // A README with an executable bit is still passed over. The name test comes first and needs no
    // file-system access.
    if (!is_document_file(file) && probe.is_executable_file(file)) return file;
  }
  return std::nullopt;
}

}  // namespace

bool OsFileSystem::is_dir(const fs::path& path) const {
  std::error_code error;
  return fs::is_directory(path, error);
}

namespace {
template <class Keep>
std::vector<fs::path> list_entries(const fs::path& folder, Keep keep) {
  std::vector<fs::path> out;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return out;
  // increment(error) replaces ++, which would throw. After a failure the loop ends and the entries
  // gathered so far are kept.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    // Each entry has its own error code, so one that cannot be examined is skipped without ending
    // the listing. The test follows symbolic links, so a link to a folder counts as a folder.
    if (keep(*it, entry_error) && !entry_error) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<fs::path> OsFileSystem::list_dirs(const fs::path& folder) const {
  return list_entries(folder, [](const fs::directory_entry& e, std::error_code& ec) { return e.is_directory(ec); });
}

std::vector<fs::path> OsFileSystem::list_files(const fs::path& folder) const {
  return list_entries(folder,
                      [](const fs::directory_entry& e, std::error_code& ec) { return e.is_regular_file(ec); });
}

bool OsFileSystem::is_executable_file(const fs::path& path) const {
  std::error_code error;
  auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  using fs::perms;
  // Asks whether any execute bit is set, not whether this process may run the file.
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

bool is_document_file(const fs::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) {
    // extension() includes the dot, hence substr(1). Without a match the stem decides, so
    // "README.rst" is still caught as "readme".
    std::string lower = lower_ascii(std::string_view(extension).substr(1));
    if (std::find(kDocumentExtensions.begin(), kDocumentExtensions.end(), lower) != kDocumentExtensions.end()) {
      return true;
    }
  }
  std::string stem = lower_ascii(file.stem().string());
  return std::find(kDocumentStems.begin(), kDocumentStems.end(), stem) != kDocumentStems.end();
}

std::vector<DetectedEngine> find_bundled_engines(const FileSystemProbe& probe,
                                                 const std::optional<fs::path>& program_folder) {
  std::vector<DetectedEngine> found;
  if (!program_folder) return found;
  std::vector<fs::path> candidates = {*program_folder / "engines"};
  if (auto parent = parent_of(*program_folder)) {
    // For a program in /a/b/bin the second candidate is /a/.engines; it is left out when the path
    // is too short to climb twice.
    if (auto grandparent = parent_of(*parent)) candidates.push_back(*grandparent / ".engines");
  }
  for (const auto& candidate : candidates) {
    if (!probe.is_dir(candidate)) continue;
    auto subfolders = probe.list_dirs(candidate);
    // A folder without subfolders passes the search on to the next candidate, but one with
    // subfolders ends it even if none of them holds an engine.
    if (subfolders.empty()) continue;
    for (const auto& subfolder : subfolders) {
      if (auto executable = choose_executable(probe, subfolder)) {
        std::string name = util::utf8_lossy(subfolder.filename().string());
        found.push_back(DetectedEngine{std::move(name), *executable});
      }
    }
    break;  // only the first qualifying folder is used
  }
  return found;
}

std::vector<DetectedEngine> find_bundled_engines(const FileSystemProbe& probe) {
  return find_bundled_engines(probe, platform::executable_folder());
}

std::string bundled_display_name(std::string_view folder_name) {
  std::string spaced(folder_name);
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  // Decoding at offset 0 below needs at least one byte.
  if (spaced.empty()) return spaced;
  auto first = util::decode_utf8_at(spaced, 0);
  // The first character may take several bytes, so its decoded length decides where the rest
  // begins: "élan-2" becomes "Élan 2".
  return upper_case_char(first.code_point) + spaced.substr(first.length);
}

void merge_bundled_profiles(std::vector<settings::EngineProfile>& profiles,
                            std::optional<std::string>& default_profile,
                            const std::vector<DetectedEngine>& detected) {
  if (!profiles.empty()) {
    for (auto& profile : profiles) {
      if (!profile.name.ends_with("(bundled)")) continue;
      for (const auto& engine : detected) {
        // A prefix is enough, so a profile named "Stockfish 17 fast (bundled)" still follows the
        // engine shown as "Stockfish 17".
        if (!profile.name.starts_with(bundled_display_name(engine.name))) continue;
        std::string path = engine.path.string();
        if (path != profile.engine_path) profile.engine_path = std::move(path);
        break;
      }
    }
    // A list with any profile in it is never extended, so a deleted bundled profile stays away
    // while another remains.
    return;
  }
  for (const auto& engine : detected) {
    settings::EngineProfile profile;
    profile.name = bundled_display_name(engine.name) + " (bundled)";
    profile.engine_path = engine.path.string();
    profile.multi_pv = 1;
    profiles.push_back(profile);
    // Without a match the caller's default profile is left as it was.
    if (lower_ascii(engine.name).find("stockfish") != std::string::npos) default_profile = profile.name;
  }
}

void merge_bundled_profiles(settings::EngineConfig& config, const std::vector<DetectedEngine>& detected) {
  merge_bundled_profiles(config.profiles, config.default_profile, detected);
}

}  // namespace morvex::engine
