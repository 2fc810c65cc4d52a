/*
 * Cuts one stored game row into two at a ply, and finds the position from which a row's moves are
 * replayed. The split checks the marker, then replays the whole move text from the row's start,
 * noting the FEN at the cut on the way, and builds the two rows only after that, so a failure
 * gives no partial result. The three annotation columns go through one shared template that reads,
 * divides, re-indexes and writes them. The start found by row_start_fen serves both the split and
 * the derived position rows, so both replay from the same place.
 */
#include "database/columns/marker_split.h"

#include <string_view>
#include <vector>

#include "chess/position.h"
#include "chess/position_hashes.h"
#include "chess/san.h"
#include "database/columns/annotation_json.h"
#include "database/columns/opening_fields.h"
#include "util/unicode.h"

namespace morvex::database {

namespace {

std::string join_moves(std::span<const std::string_view> moves) {
  std::string out;
  for (const std::string_view move : moves) {
    if (!out.empty()) out.push_back(' ');
    out.append(move);
  }
  return out;
}

// The two parts' values of one annotation column.
struct ColumnParts {
  std::optional<std::string> first;
  std::optional<std::string> second;
};

// Distributes the entries of an annotation column between the parts:
// `to_second(entry)` says whether an entry belongs to the second part and
// re-indexes it there. A value that does not read is kept as it is in the
// first part rather than dropped.
template <typename T, typename Read, typename Write, typename ToSecond>
ColumnParts split_column(const std::optional<std::string>& column, Read&& read, Write&& write, ToSecond&& to_second) {
  if (!column) return {};
  auto entries = read(*column);
  if (!entries) return {column, std::nullopt};
  std::vector<T> first;
  std::vector<T> second;
  for (T& entry : *entries) {
    // The predicate also rewrites the entry's index, so it must run once per entry and before the
    // entry is moved. Within each part the entries keep their stored order.
    if (to_second(entry)) {
      second.push_back(std::move(entry));
    } else {
      first.push_back(std::move(entry));
    }
  }
  return {write(std::span<const T>(first)), write(std::span<const T>(second))};
}

// A quick filter that keeps ordinary event names away from the FEN reader: "Club Match 3/4" has a
// slash but only three parts, so it is turned down here.
bool has_fen_shape(std::string_view text) {
  return text.find('/') != std::string_view::npos && util::split_white_space(text).size() == 6;
}

}  // namespace

std::optional<std::string> row_start_fen(const GameRow& row) {
  if (row.opening_tags) {
    std::optional<std::string> fen = OpeningFields::from_json(row.opening_tags).start_fen;
    // A FEN member that does not read is no error; control falls through to the `event` column.
    if (fen && chess::Position::from_fen(*fen)) return fen;
  }
  if (!row.event || !has_fen_shape(*row.event)) return std::nullopt;
  if (!chess::Position::from_fen(*row.event)) return std::nullopt;
  return row.event;
}

std::vector<database::PositionRow> derive_row_positions(const chess::ZobristKeys& keys, const GameRow& row) {
  const std::optional<std::string> start_fen = row_start_fen(row);
  return database::derive_position_rows(keys, row.game_id, std::string_view(row.moves), row.result,
                                     start_fen ? std::optional<std::string_view>(*start_fen) : std::nullopt);
}

std::expected<std::pair<GameRow, GameRow>, StoreError> split_row_at_marker(const GameRow& row,
                                                                           std::uint32_t marker_ply,
                                                                           std::uint64_t new_game_id) {
  if (marker_ply == 0) return std::unexpected(StoreError::validation("marker_ply", "marker_ply must be >= 1 (0 is invalid)"));
  if (marker_ply == 1) {
    return std::unexpected(StoreError::validation(
        "marker_ply", "marker_ply must be >= 2 (original would have zero moves at ply 1)"));
  }
  // The elements are views into `row.moves`, so they hold only while `row` is left alone.
  const std::vector<std::string_view> moves = util::split_white_space(row.moves);
  if (marker_ply > moves.size()) {
    return std::unexpected(StoreError::validation(
        "marker_ply", "marker_ply " + std::to_string(marker_ply) + " exceeds total move count " +
                          std::to_string(moves.size())));
  }
  // With marker_ply 4 the split is 3: moves 0 to 2 go to the first part, move 3 opens the second.
  // The checks above keep it between 1 and the move count minus 1, so neither part is empty.
  const std::size_t split = marker_ply - 1;  // moves in the first part

  // Every move is replayed, those after the marker too, so that neither part
  // is stored with a move that cannot be played.
  const std::optional<std::string> start_fen = row_start_fen(row);
  chess::Position position = chess::replay_start(start_fen);
  std::string split_fen;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // Taken before move `i` is applied, so it is the position after exactly `split` moves. Since
    // `split` is a valid index, the FEN is set whenever the loop runs to its end.
    if (i == split) split_fen = position.to_fen();
    const auto move = chess::parse_san(position, moves[i]);
    if (!move) {
      return std::unexpected(StoreError::validation(
          "moves", "failed to parse move " + std::to_string(i + 1) + " '" + std::string(moves[i]) +
                       "': " + move.error().display()));
    }
    position = position.apply_move(*move);
  }

  const OpeningFields fields = OpeningFields::from_json(row.opening_tags);
  // The first part starts where the game starts, set-up position included;
  // the second part's start travels in its `event`.
  const OpeningFields first_fields{fields.opening, fields.variation, fields.sub_variation, std::nullopt,
                                   fields.start_fen};
  // The initialisers go by declaration order; the fourth is the line end. The FEN must stay out of
  // these tags, because row_start_fen prefers it to `event`.
  const OpeningFields second_fields{fields.opening, std::nullopt, std::nullopt, std::nullopt, std::nullopt};

  const auto span_moves = std::span<const std::string_view>(moves);
  // A split above 65535 does not fit, but then no 16-bit index passes the tests below, and the
  // shortened value is not used.
  const auto split16 = static_cast<std::uint16_t>(split);
  // A comment after the last move of the first part stays with that move.
  const ColumnParts comments = split_column<game::Comment>(
      row.comments, read_comments_json,
      [](std::span<const game::Comment> list) { return serialize_comments_json(list); },
      [&](game::Comment& comment) {
        // Comments use <= where glyphs and variations use <. With a split of 3, comment 3 stays in
        // the first part and comment 4 becomes 1.
        if (comment.move_number <= split) return false;
        comment.move_number = static_cast<std::uint16_t>(comment.move_number - split16);
        return true;
      });
  const ColumnParts nags = split_column<game::Nag>(
      row.nags, read_nags_json, [](std::span<const game::Nag> list) { return serialize_nags_json(list); },
      [&](game::Nag& nag) {
        // An index equal to the split names the first move of the second part: with a split of 3,
        // index 2 stays and index 3 becomes 0.
        if (nag.move_index < split) return false;
        nag.move_index = static_cast<std::uint16_t>(nag.move_index - split16);
        return true;
      });
  const ColumnParts variations = split_column<game::Variation>(
      row.variations, read_variations_json,
      [](std::span<const game::Variation> list) { return serialize_variations_json(list); },
      [&](game::Variation& variation) {
        // Same boundary as for glyphs. Only the outer start_move is shifted; the lists inside a
        // variation keep their numbers.
        if (variation.start_move < split) return false;
        variation.start_move = static_cast<std::uint16_t>(variation.start_move - split16);
        return true;
      });

  // The first part starts as a full copy, so a column not touched below survives. The second
  // starts empty, so a new column reaches it only if it is copied below.
  GameRow first = row;
  first.moves = join_moves(span_moves.first(split));
  first.comments = comments.first;
  first.nags = nags.first;
  first.variations = variations.first;
  first.opening_tags = first_fields.to_json();

  GameRow second;
  second.game_id = new_game_id;
  second.white = row.white;
  second.black = row.black;
  second.white_elo = row.white_elo;
  second.black_elo = row.black_elo;
  second.result = row.result;
  second.date = row.date;
  second.site = row.site;
  second.round = row.round;
  second.eco = row.eco;
  second.event = std::move(split_fen);
  second.moves = join_moves(span_moves.subspan(split));
  second.comments = comments.second;
  second.nags = nags.second;
  second.variations = variations.second;
  second.opening_tags = second_fields.to_json();

  return std::pair{std::move(first), std::move(second)};
}

}  // namespace morvex::database
