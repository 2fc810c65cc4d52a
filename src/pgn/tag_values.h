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
  Event, Site, Date, Round, White, Black, Result, WhiteElo, BlackElo, PlyCount, Eco, Fen, SetUp, Other,
};
HeaderTag header_tag(std::string_view name);

// Whether `name` is a PGN tag name: ASCII letters, digits and "_+#=:-",
// beginning with a letter or a digit. A tag with another name cannot be
// written back in a form a reader takes ([ "Somewhere"]), so it is dropped.
bool is_pgn_tag_name(std::string_view name);
// The warning text for such a tag.
std::string dropped_tag_name_text(std::string_view name, std::string_view value);
// The warning text for a tag value that does not read; `done` says what was
// done with it ("dropped", "kept as written").
std::string unread_tag_value_text(std::string_view name, std::string_view value, std::string_view done);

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
  std::optional<game::CalendarDate> date;  // a calendar date, possibly partial
  bool error = false;                      // not a date, and not "????.??.??"
};

// A "FEN" tag value as the position the game's moves are played from, or
// the game's refusal message "Invalid FEN: " with the FEN reader's reason.
// A move number of 0 (common in puzzle files) is read as 1. The builders
// keep the position's own FEN (Position::to_fen), which every later reader
// of the stored game reads back.
std::expected<chess::Position, std::string> read_start_position(std::string_view fen);

// Three parts split at ".": a signed 32-bit year, then month and day, each
// unsigned decimal or "??" (also "?" or 0) when not known. Kept: a real
// calendar date, a year and month with the day unknown, or a year alone
// ("1993.??.??"). "????.??.??" is no date and no error; anything else (a
// month of 13, 30 February, a day without a month, an unknown year with a
// known month) is an error: nothing is invented in its place.
TagDate parse_tag_date(std::string_view text);

// A comment's text without the spaces, tabs and line ends around it. Our
// writers pad comments as "{ text }"; without the trim every export and
// import cycle would add two spaces to every comment.
std::string_view trim_comment(std::string_view text);

}  // namespace morvex::pgn
