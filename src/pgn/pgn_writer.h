#pragma once
// PGN text of stored games: GameRecords with comments, glyphs and variations
// (main line wrapped at a width), and rows of the columnar store (roster
// tags and the stored move text). Lines end with LF. Tag values are always
// escaped (\" and \\), so what the reader unescapes comes back unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/game_row.h"
#include "game/game_record.h"

namespace morvex::pgn {

// Line width of the stores' exports.
inline constexpr std::uint64_t kPgnLineWidth = 80;

// Appends '[Name "value"]' and LF, the value escaped.
void write_pgn_tag(std::string& out, std::string_view name, std::string_view value);

// One game: the roster tags ("?" / "????.??.??" for absent values, an
// unknown month or day as "??"), BlackElo, ECO, PlyCount, WhiteElo when
// present, the other tags by name (SetUp "1" among them when a FEN tag has
// none; a tag whose name is no PGN tag name left out), an empty line, then
// the movetext ending in the result and LF. Moves are numbered from the
// start position's full-move number ("FEN" tag), a first move by Black as
// "30...". What a reader could not read back is never written: comment texts
// go through comment_text_for_pgn, and a side line without moves is written
// as its comments alone.
std::string write_record_pgn(std::uint64_t width, const game::GameRecord& record);

// A comment's text as written inside "{" and "}": each "}" (which would end
// the comment early and turn the rest into moves) becomes ")"; and when the
// text would still not read back whole (a blank line, tag pairs and a line
// of moves: the next game), its blank lines before lines starting with "["
// become one line end. Any text a reader produced comes back unchanged.
std::string comment_text_for_pgn(std::string_view text);

// The games in order with one empty line between them (none after the last).
std::string write_records_pgn(std::uint64_t width, std::span<const game::GameRecord> records);

// "( ... )" for one variation; `base` is the numbering ply of the move the
// variation replaces (game/move_numbers.h: 0 is White's first move).
// Sub-variations nested beyond kMaxVariationDepth are left out (no reader or
// store produces them); one without moves is written as its comments.
std::string write_variation_movetext(const game::Variation& variation, std::uint64_t base);

// One stored row: the seven roster tags, WhiteElo, BlackElo and ECO when
// present, SetUp "1" and FEN when the game starts from `start_fen` (the
// row's set-up start, which the caller reads from the row), an empty line,
// then the stored move text (no move numbers, no annotations) and the result
// on one line.
std::string write_game_row_pgn(const game::GameRow& row,
                               std::optional<std::string_view> start_fen = std::nullopt);

}  // namespace morvex::pgn
