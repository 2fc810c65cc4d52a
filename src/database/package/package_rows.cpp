/*
 * Turns stored games into package rows along two separate paths. Repertoire games become cached
 * lines, which an export filters by side and replays into coordinate moves, leaving out a line
 * that does not replay. Puzzle games become puzzles with their solution moves unchecked, and a
 * selection then cuts that list by position. The functions share no state.
 */
#include "database/package/package_rows.h"

#include <algorithm>
#include <iterator>

#include "chess/position.h"
#include "chess/san.h"
#include "chess/uci_move.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "util/unicode.h"

namespace morvex::database::package {

namespace {

bool present_and_not_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

std::vector<std::string> split_moves(std::string_view text) {
  std::vector<std::string> moves;
  for (std::string_view piece : util::split_white_space(text)) moves.emplace_back(piece);
  return moves;
}

}  // namespace

CachedRepertoireLine cached_repertoire_line_from_row(const GameRow& row) {
  CachedRepertoireLine line;
  line.moves = split_moves(row.moves);
  if (row.round == "White") {
    line.side = RepertoireSide::White;
  } else if (row.round == "Black") {
    line.side = RepertoireSide::Black;
  }
  const OpeningFields fields = OpeningFields::from_json(row.opening_tags);
  // An opening that is present but empty still wins over the event; repertoire_line_name later
  // treats it as missing.
  line.name = fields.opening ? fields.opening : row.event;
  line.variation = fields.variation;
  line.sub_variation = fields.sub_variation;
  line.game_id = row.game_id;
  return line;
}

std::string repertoire_line_name(const std::optional<std::string>& opening, const std::optional<std::string>& variation,
                                 const std::optional<std::string>& sub_variation) {
  const bool has_variation = present_and_not_empty(variation);
  // A sub-variation counts only below a variation: opening "Sicilian Defense" with just the
  // sub-variation "English Attack" gives "Sicilian Defense".
  const bool has_sub = has_variation && present_and_not_empty(sub_variation);
  if (present_and_not_empty(opening)) {
    if (has_sub) return *opening + ": " + *variation + " - " + *sub_variation;
    if (has_variation) return *opening + ": " + *variation;
    return *opening;
  }
  if (has_sub) return *variation + " - " + *sub_variation;
  if (has_variation) return *variation;
  return "Unknown Opening";
}

std::optional<RepertoireLine> repertoire_export_row(const CachedRepertoireLine& line) {
  if (line.moves.empty()) return std::nullopt;
  chess::Position position = chess::Position::starting();
  std::vector<std::string> coordinates;
  coordinates.reserve(line.moves.size());
  for (const std::string& san : line.moves) {
    // SAN names a move only relative to a position, so each move is resolved on the board its
    // predecessors reached, and `position` must advance before the next one is parsed.
    auto move = chess::parse_san(position, san);
    if (!move) return std::nullopt;
    auto next = chess::apply_checked_move(position, *move);
    if (!next) return std::nullopt;
    coordinates.push_back(chess::format_uci_move(*move));
    position = *next;
  }
  return chess::build_repertoire_line(coordinates,
                                      repertoire_line_name(line.name, line.variation, line.sub_variation));
}

std::vector<RepertoireLine> repertoire_lines_for_export(std::span<const CachedRepertoireLine> lines,
                                                        RepertoireSideFilter filter) {
  std::vector<RepertoireLine> rows;
  for (const CachedRepertoireLine& line : lines) {
    if (!side_filter_keeps(filter, line.side)) continue;
    // Lines that do not replay drop out without a report, so the result can be shorter than the
    // filtered input.
    if (auto row = repertoire_export_row(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

PackagePuzzle package_puzzle_from_row(const GameRow& row) {
  PackagePuzzle puzzle;
  puzzle.fen = row_start_fen(row).value_or(chess::Position::starting().to_fen());
  puzzle.solution_moves = split_moves(row.moves);
  // A White rating that is present is used even when it is 0; Black's is read only when White has
  // none.
  if (row.white_elo) {
    puzzle.difficulty_rating = *row.white_elo;
  } else if (row.black_elo) {
    puzzle.difficulty_rating = *row.black_elo;
  }
  return puzzle;
}

std::vector<PackagePuzzle> select_puzzles(std::vector<PackagePuzzle> puzzles, const PuzzleSelection& selection) {
  if (selection.kind == PuzzleSelection::Kind::All) return puzzles;
  // This also catches an empty list, so `puzzles.size() - 1` below cannot wrap around.
  if (selection.start >= puzzles.size() || selection.end < selection.start) return {};
  // Positions count from 0 and both ends are kept: start 2 and end 9 of five puzzles give last = 4
  // and keep the three at 2, 3 and 4.
  const std::uint64_t last = std::min<std::uint64_t>(selection.end, puzzles.size() - 1);
  std::vector<PackagePuzzle> kept;
  kept.reserve(static_cast<std::size_t>(last - selection.start + 1));
  std::move(puzzles.begin() + static_cast<std::ptrdiff_t>(selection.start),
            puzzles.begin() + static_cast<std::ptrdiff_t>(last) + 1, std::back_inserter(kept));
  return kept;
}

std::uint64_t selected_puzzle_count(std::uint64_t range_start, std::uint64_t range_end) {
  // Counts the range as entered, without knowing how many puzzles exist: 2 to 9 gives 8 even when
  // select_puzzles would keep fewer.
  return range_end < range_start ? 1 : range_end - range_start + 1;
}

}  // namespace morvex::database::package
