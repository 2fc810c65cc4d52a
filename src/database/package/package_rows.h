#pragma once
// Where a package's rows come from: the repertoire lines of the Openings
// database and the games of the Puzzle database.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/package/package_types.h"
#include "database/types/store_row.h"

namespace morvex::database::package {

// One line of the Openings database as the board, the repertoire features and
// the package export use it.
struct CachedRepertoireLine {
  std::vector<std::string> moves;  // SAN from the standard start position
  std::optional<std::string> name;
  std::optional<std::string> variation;
  std::optional<std::string> sub_variation;
  std::uint64_t game_id = 0;
  RepertoireSide side = RepertoireSide::Both;
  bool operator==(const CachedRepertoireLine&) const = default;
};

// The cached line of a stored row: its moves split at white space; side
// White or Black when the round is exactly that word, Both otherwise; name
// the "Opening" of its opening tags, else its event; variation and
// sub-variation from the opening tags.
CachedRepertoireLine cached_repertoire_line_from_row(const GameRow& row);

// The display name of a line from its three optional names (an empty text
// counts as present but empty): "{opening}: {variation} - {sub}",
// "{opening}: {variation}", "{opening}", "{variation} - {sub}",
// "{variation}", or "Unknown Opening".
std::string repertoire_line_name(const std::optional<std::string>& opening, const std::optional<std::string>& variation,
                                 const std::optional<std::string>& sub_variation);

// The package row of one line: its SAN moves replayed from the standard
// start and written in coordinate notation, the FENs before and after the
// last move and its name. Nothing for a line without moves or with a move
// that does not resolve or is not legal (no partial line).
std::optional<RepertoireLine> repertoire_export_row(const CachedRepertoireLine& line);

// The rows of the lines that `filter` keeps and that replay, in order.
std::vector<RepertoireLine> repertoire_lines_for_export(std::span<const CachedRepertoireLine> lines,
                                                        RepertoireSideFilter filter = RepertoireSideFilter::All);

// A game of the Puzzle database as a package puzzle: its set-up position
// (the FEN its event column carries, else the standard start), its moves as
// the solution (SAN, split at white space; may be empty, the export then
// leaves it out) and its White rating, else its Black rating, else 0, as
// the difficulty.
PackagePuzzle package_puzzle_from_row(const GameRow& row);

// The puzzles a selection keeps, in order: all, or the positions start..end
// inclusive that exist (none when start is past the end).
std::vector<PackagePuzzle> select_puzzles(std::vector<PackagePuzzle> puzzles, const PuzzleSelection& selection);

// The number of puzzles a selection shows in the dialog: end - start + 1,
// 1 when end is below start.
std::uint64_t selected_puzzle_count(std::uint64_t range_start, std::uint64_t range_end);

}  // namespace morvex::database::package
