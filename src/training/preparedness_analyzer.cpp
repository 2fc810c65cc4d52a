/*
 * Measures how closely a game follows the repertoire. Trie paths are replayed from the start
 * position into a map from position hash to prepared moves; each ply of the game is then judged
 * through a PlyClassifier, and the deviations and counters become comments, a status line and
 * record fields. Moves are compared as text, so stored and played moves must both pass through
 * strip_check_marks. The map must be built first and outlive a PreparedMovesClassifier, which
 * holds a reference to it.
 */
#include "training/preparedness_analyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chess/san.h"
#include "chess/zobrist.h"
#include "training/move_text.h"
#include "training/opening_trie.h"

namespace morvex::training {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Wraps instead of saturating: 4294967297 becomes 1.
std::uint32_t low_32(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xffffffffu); }

}  // namespace

std::uint64_t position_key(const chess::Position& position) {
  return chess::zobrist_hash(chess::ZobristKeys::standard(), position);
}

// Lines with a common beginning replay it each time, and the duplicate test keeps the shared moves
// single. From the lines e4 e5 and e4 c5, the start position holds {e4} and the position after e4
// holds {e5, c5}.
PreparedMoves build_prepared_moves(const OpeningTrie& trie) {
  PreparedMoves prepared;
  for (const auto& line : trie.root.all_lines({})) {
    chess::Position position = chess::Position::starting();
    for (const std::string& text : line) {
      // Resolve first: a move that does not resolve here ends the line
      // before it can claim a place in the map.
      auto move = chess::parse_san(position, text);
      if (!move) break;
      // The key must be taken before apply_move below, because the move is filed under the
      // position it is played from.
      auto& moves = prepared[position_key(position)];
      std::string normalised = strip_check_marks(text);
      if (std::find(moves.begin(), moves.end(), normalised) == moves.end()) moves.push_back(std::move(normalised));
      position = position.apply_move(*move);
    }
  }
  return prepared;
}

PlyClass classify_ply(const PreparedMoves& prepared, const chess::Position& position, std::string_view san) {
  if (prepared.empty()) return OutOfPreparation{};
  auto found = prepared.find(position_key(position));
  if (found == prepared.end()) return OutOfPreparation{};
  const std::string played = strip_check_marks(san);
  for (const std::string& move : found->second) {
    if (move == played) return PreparedMove{};
  }
  return Deviation{found->second};
}

// Deviations count as recognised but not as prepared. The verdicts prepared, prepared, deviation,
// out, prepared give 4 recognised, 3 prepared, coverage 0.75, 1 transposition (the last ply
// follows an unknown position) and 2 segments.
PreparednessResult classify_plies(std::span<const chess::Position> positions, std::span<const std::string> sans,
                                  const PlyClassifier& classifier, std::uint8_t side) {
  PreparednessResult result;
  result.side = side;
  const std::size_t plies = std::min(positions.size(), sans.size());
  const chess::Color analysed = side == 0 ? chess::Color::White : chess::Color::Black;
  std::uint64_t prepared = 0;
  // True while the next recognised ply has to open a segment: at the start, after an unknown
  // position and after a deviation. The second of two deviations in a row therefore opens one of
  // its own.
  bool segment_pending = true;
  bool previous_out = false;
  for (std::size_t i = 0; i < plies; ++i) {
    const PlyClass verdict = classifier.classify(positions[i], sans[i]);
    if (std::holds_alternative<OutOfPreparation>(verdict)) {
      segment_pending = true;
      previous_out = true;
      continue;
    }
    const bool after_transposition = i > 0 && previous_out;
    ++result.recognized_positions;
    if (after_transposition) ++result.transposition_count;
    if (segment_pending) ++result.in_preparation_segments;
    if (std::holds_alternative<PreparedMove>(verdict)) {
      ++prepared;
      segment_pending = false;
    } else {
      result.deviations.push_back(PreparationDeviation{
          .played = strip_check_marks(sans[i]),
          .expected = std::get<Deviation>(verdict).expected,
          .ply = i,
          .is_opponent_move = positions[i].side_to_move() != analysed,
          .after_transposition = after_transposition,
      });
      // A deviation closes its segment: the next recognised ply starts one.
      segment_pending = true;
    }
    previous_out = false;
  }
  result.total_plies = sans.size();
  result.preparation_coverage = result.recognized_positions == 0
                                    ? std::numeric_limits<double>::quiet_NaN()
                                    : static_cast<double>(prepared) / static_cast<double>(result.recognized_positions);
  return result;
}

// Every comment starts with an empty prefix, so an empty entry in `prefixes` clears the node,
// while an empty span removes nothing.
void strip_preparedness_comments(game::GameNode& node, std::span<const std::string_view> prefixes) {
  std::erase_if(node.comments, [&](const std::string& comment) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return comment.starts_with(prefix); });
  });
}

// Prefixes have fixed roles by index: 0 for the analysed side, 1 for its opponent, 2 as a lead-in
// after a transposition. A shorter list just leaves that part out.
std::string preparedness_comment(const PreparationDeviation& deviation, std::span<const std::string_view> prefixes) {
  std::string text;
  if (deviation.after_transposition && prefixes.size() > 2) text += prefixes[2];
  const std::string expected = join(deviation.expected, ", ");
  if (deviation.is_opponent_move) {
    text += std::string(prefixes.size() > 1 ? prefixes[1] : "") + ": opponent played " + deviation.played +
            " (prepared for: " + expected + ")";
  } else {
    text += std::string(prefixes.empty() ? "" : prefixes[0]) + ": played " + deviation.played +
            " (expected: " + expected + ")";
  }
  return text;
}

void write_preparedness_comments(game::GameNode& root, const PreparednessResult& result,
                                 std::span<const std::string_view> prefixes) {
  // The main line as a list of nodes: index k is the node after k plies.
  std::vector<game::GameNode*> main_line{&root};
  // The pointers reach into the children vectors, so no child may be added or removed until the
  // loops below are done; they change comments only.
  for (game::GameNode* node = &root; !node->children.empty();) {
    node = &node->children.front();
    main_line.push_back(node);
  }
  // Stripping the whole line before writing lets a repeated analysis replace its comments, and
  // clears old ones even when no deviation is left. Both runs must use the same prefixes.
  for (game::GameNode* node : main_line) strip_preparedness_comments(*node, prefixes);
  for (const PreparationDeviation& deviation : result.deviations) {
    // Ply 0 leads to index 1. A line of 3 moves has 4 nodes, so ply 2 lands on index 3 and ply 3
    // would be skipped.
    if (deviation.ply + 1 >= main_line.size()) continue;
    main_line[deviation.ply + 1]->comments.push_back(preparedness_comment(deviation, prefixes));
  }
}

PreparednessResult classify_main_line(const MainLineSnapshot& line, const PlyClassifier& classifier,
                                      std::uint8_t side) {
  std::vector<std::string> sans;
  sans.reserve(line.sans.size());
  // A move without SAN becomes an empty string rather than being dropped, which keeps sans[i]
  // paired with positions[i].
  for (const auto& san : line.sans) sans.push_back(san.value_or(std::string()));
  const std::size_t plies = std::min(sans.size(), line.positions.size());
  return classify_plies(std::span(line.positions).first(plies), sans, classifier, side);
}

std::expected<void, std::string> check_preparedness_preconditions(bool game_has_move, bool openings_database,
                                                                  bool lines_cached) {
  if (!game_has_move) return std::unexpected("A game with at least one move must be loaded before analysis.");
  if (!openings_database)
    return std::unexpected("An Opening Tree database must be designated before analysis can proceed.");
  if (!lines_cached) return std::unexpected("The Opening Tree database is empty. Add opening lines before analysis.");
  return {};
}

std::string preparedness_outcome_text(const PreparednessResult& result) {
  std::string text = "Opening preparedness (";
  text += result.side == 0 ? "White" : "Black";
  text += "): ";
  const std::string recognized = std::to_string(result.recognized_positions);
  // Must precede the test for deviations: with nothing recognised that list is empty too, and the
  // game would be reported as within prepared lines.
  if (result.recognized_positions == 0) return text + "no position of the game is in the repertoire.";
  if (result.deviations.empty()) {
    return text + "game remained within prepared lines (" + recognized +
           (result.recognized_positions == 1 ? " position recognized)." : " positions recognized).");
  }
  const std::size_t count = result.deviations.size();
  return text + std::to_string(count) + (count == 1 ? " deviation in " : " deviations in ") + recognized +
         (result.recognized_positions == 1 ? " recognized position" : " recognized positions") +
         ", written as comments.";
}

// The coverage is copied unchanged, so NaN reaches the record when no position was recognised.
void fill_preparedness_fields(database::GameReviewRecord& record, const PreparednessResult& result) {
  record.analysis_side = result.side;
  record.total_plies_analyzed = low_32(result.total_plies);
  record.recognized_positions = low_32(result.recognized_positions);
  record.divergence_count = low_32(result.deviations.size());
  record.preparation_coverage = result.preparation_coverage;
  record.transposition_count = low_32(result.transposition_count);
  record.in_preparation_segments = low_32(result.in_preparation_segments);
}

}  // namespace morvex::training
