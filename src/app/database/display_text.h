#pragma once
// Texts the database manager shows or stores: the display name of a
// database folder, clipped and elided texts, and the path comparison that
// decides whether a folder is already open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/number_text.h"

namespace morvex::app {

// Longest display name in bytes; longer names keep kDisplayNameCutBytes
// bytes (cut back to a character boundary) followed by "…".
inline constexpr std::size_t kDisplayNameMaxBytes = 20;
inline constexpr std::size_t kDisplayNameCutBytes = 19;

// Characters (Unicode scalar values) of an opening, variation or
// sub-variation name stored with a repertoire line.
inline constexpr std::size_t kLongTextMaxChars = 200;

// The name under which a database is shown: the last component of its
// folder path (trailing separators ignored); "database" when the path has no
// such component or it is not valid UTF-8. Names over 20 bytes become their
// first 19 bytes, cut at the start of the character that would be split,
// followed by "…".
std::string database_display_name(const std::filesystem::path& folder);

// The first 200 characters of `text`; shorter texts whole.
std::string clip_long_text(std::string_view text);

// `text` when it has at most `max_chars` characters, else its first
// `max_chars` characters followed by "…".
std::string elide_text(std::string_view text, std::size_t max_chars);

// "1 game", "2 games", "0 games".
std::string games_text(std::uint64_t count);

// Counts with "," between groups of three digits: 1234567 -> "1,234,567".
using util::format_thousands;
// Whole seconds as a clock: "1:15", "0:05"; from an hour on "1:02:05".
std::string format_clock_duration(std::uint64_t seconds);
// Whole seconds in units: "59s", "1m 1s", "1h 2m 5s".
std::string format_unit_duration(std::uint64_t seconds);

// True when the two paths name the same folder by their components: "\" and
// "/" are both separators, repeated separators and "." components are
// ignored, letter case counts, and a rooted path never equals a relative one.
bool same_database_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace morvex::app
