/*
 * Turns folder paths, long names, counts and durations into display text, and compares two folder
 * paths by their components. Cuts by character count go through char_prefix, which maps a
 * character limit to a byte length; the display name is cut by bytes and steps back over UTF-8
 * continuation bytes instead. Nothing is kept between calls. The components from path_parts are
 * views into the caller's text, which must outlive them.
 */
#include "app/database/display_text.h"

#include <vector>

#include "util/unicode.h"
#include "util/utf8.h"

namespace morvex::app {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view kFallbackName = "database";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Byte length of the first `max_chars` characters of `text` (all of it when
// it is shorter), and whether characters were left over.
struct CharPrefix {
  std::size_t bytes = 0;
  bool cut = false;
};

CharPrefix char_prefix(std::string_view text, std::size_t max_chars) {
  // The size of the leading part is the byte offset of the cut, and it is below the full size
  // exactly when characters were left over.
  const std::size_t bytes = util::first_chars(text, max_chars).size();
  return {bytes, bytes < text.size()};
}

// A path's text split into components as same_database_path compares them.
struct PathParts {
  bool rooted = false;
  std::vector<std::string_view> components;
};

PathParts path_parts(std::string_view text) {
  PathParts parts;
  // The first character alone decides this: "/db" is rooted, "C:/db" is not.
  parts.rooted = !text.empty() && is_separator(text.front());
  std::size_t start = 0;
  // "/a//b/." is split into "", "a", "", "b" and "."; the test below drops the empty parts and the
  // dot. A ".." is kept as an ordinary component and is not resolved.
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.components.push_back(part);
    start = end + 1;
  }
  return parts;
}

// 0..99 with a leading zero below 10.
std::string two_digits(std::uint64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

std::string database_display_name(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  std::string_view name = text;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == ".." || !util::is_valid_utf8(name)) return std::string(kFallbackName);
  if (name.size() <= kDisplayNameMaxBytes) return std::string(name);
  // If byte 19 of a 25-byte name is the second byte of a two-byte character, the cut moves to 18
  // and the result is 18 bytes plus the three of the ellipsis.
  std::size_t cut = kDisplayNameCutBytes;
  // A continuation byte at the cut means the cut would split a character.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + std::string(kEllipsis);
}

std::string clip_long_text(std::string_view text) {
  return std::string(text.substr(0, char_prefix(text, kLongTextMaxChars).bytes));
}

std::string elide_text(std::string_view text, std::size_t max_chars) {
  const CharPrefix prefix = char_prefix(text, max_chars);
  if (!prefix.cut) return std::string(text);
  return std::string(text.substr(0, prefix.bytes)) + std::string(kEllipsis);
}

std::string games_text(std::uint64_t count) {
  return count == 1 ? "1 game" : std::to_string(count) + " games";
}

std::string format_clock_duration(std::uint64_t seconds) {
  // 7384 seconds give 2 hours, 184 / 60 = 3 minutes and 4 seconds, shown as "2:03:04".
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = (seconds % 3600) / 60;
  const std::string secs = two_digits(seconds % 60);
  if (hours == 0) return std::to_string(minutes) + ":" + secs;
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + secs;
}

std::string format_unit_duration(std::uint64_t seconds) {
  const std::string secs = std::to_string(seconds % 60) + "s";
  if (seconds < 60) return secs;
  if (seconds < 3600) return std::to_string(seconds / 60) + "m " + secs;
  return std::to_string(seconds / 3600) + "h " + std::to_string((seconds % 3600) / 60) + "m " + secs;
}

bool same_database_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Both strings must stay alive until the comparison is done, since the components only point
  // into them.
  const std::string a_text = a.string();
  const std::string b_text = b.string();
  const PathParts pa = path_parts(a_text);
  const PathParts pb = path_parts(b_text);
  return pa.rooted == pb.rooted && pa.components == pb.components;
}

}  // namespace morvex::app
