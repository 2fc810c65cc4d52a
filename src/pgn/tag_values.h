#pragma once
// Reading of PGN tag values and comment texts shared by the game builders.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"
#include "game/game_record.h"

namespace morvex::pgn {

// The tags the game builders read into header fields, found by name in one
// place; every other tag is Other. A builder switches over these, so a tag
// added here is a case each builder has to handle.
enum class HeaderTag : std::uint8_t {
  Event, Site, Date, Round, White, Black, Result, WhiteElo, BlackElo, PlyCount, Eco, Fen, Other,
};
HeaderTag header_tag(std::string_view name);

// Event, Site and Round: "?" is PGN's "unknown", which is what the writers
// put for an absent one; reading it as absent makes export and import give
// back the same game.
void read_optional_tag_text(std::optional<std::string>& field, const std::string& text);

// Tag value bytes as text: the escapes \" and \\ decoded (any other
// backslash is kept with the byte after it), then invalid UTF-8 replaced by
// U+FFFD. Writes into `out`, reusing its capacity.
void decode_tag_value(std::string& out, std::string_view raw);
std::string decode_tag_value(std::string_view raw);

// An optional "+" followed by one or more ASCII digits with a value of at
// most 65535; anything else (empty, "?", "-", a sign alone, other bytes,
// overflow) does not read.
std::optional<std::uint16_t> parse_tag_u16(std::string_view text);

// The markers PGN files use for "not known" in a value: empty, "?" and "-".
// A rating, ply count or date given so is absent, not malformed: refusing
// such games would refuse about one in six games of ordinary collections,
// which leave unknown ratings empty.
bool is_unknown_tag_value(std::string_view text);

// Outcome of reading a "Date" tag value.
struct TagDate {
  std::optional<game::CalendarDate> date;  // a real calendar date
  bool error = false;                      // not a date, and not "????.??.??"
};

// A "FEN" tag value as the position the game's moves are played from, or
// the game's refusal message "Invalid FEN: " with the FEN reader's reason.
// A move number of 0 (common in puzzle files) is read as 1. The builders
// keep the position's own FEN (Position::to_fen), which every later reader
// of the stored game reads back.
std::expected<chess::Position, std::string> read_start_position(std::string_view fen);

// Three parts split at "."; a signed 32-bit year that must read; month and
// day unsigned, an unreadable or zero part counting as 1, and values above
// 12 or 31 clamped to those. The result must be a real calendar date.
TagDate parse_tag_date(std::string_view text);

// A comment's text without the spaces, tabs and line ends around it. Our
// writers pad comments as "{ text }"; without the trim every export and
// import cycle would add two spaces to every comment.
std::string_view trim_comment(std::string_view text);

}  // namespace morvex::pgn
