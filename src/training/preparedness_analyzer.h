#pragma once
// Opening preparedness: the game's main line, seen from one side, against the
// repertoire. Each main-line move is classified by the position it was played
// in: a position the repertoire never reaches is out of preparation; in a
// known position the move is either one of the prepared moves or a deviation.
// Deviations become comments on the main line, and the counters go with a
// Game Review.
//
// The repertoire is replayed once into PreparedMoves, a map from position to
// the moves prepared there, so that one position reached by different move
// orders is one entry. Everything here is a pure function of its arguments
// except the two comment writers, which change the given tree.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "chess/position.h"
#include "database/analysis/game_review_record.h"
#include "game/game_node.h"
#include "training/main_line_snapshot.h"
#include "training/opening_trie.h"

namespace morvex::training {

// Key: position_key of a position some repertoire line reaches. Value: the
// moves played there by some line, check marks removed, without duplicates,
// in the order first met; never empty.
using PreparedMoves = std::unordered_map<std::uint64_t, std::vector<std::string>>;

// The map's key of a position: piece placement, side to move, castling rights
// and en-passant square (the clocks do not count).
std::uint64_t position_key(const chess::Position& position);

// Replays every root-to-leaf path of the trie (depth first, first children
// first) from the standard start position into the map: for each move, the
// position before it gets the move. A path stops at its first move that does
// not resolve in the position reached (for example a line stored from a
// set-up position): the moves before it stay in the map, nothing after it is
// applied.
PreparedMoves build_prepared_moves(const OpeningTrie& trie);

struct OutOfPreparation {
  bool operator==(const OutOfPreparation&) const = default;
};
struct PreparedMove {
  bool operator==(const PreparedMove&) const = default;
};
struct Deviation {
  std::vector<std::string> expected;  // the position's prepared moves
  bool operator==(const Deviation&) const = default;
};
// The verdict on one move together with the position it was played in.
using PlyClass = std::variant<OutOfPreparation, PreparedMove, Deviation>;

// Known position: the move played (check marks removed) equals a prepared
// move byte for byte, or it is a deviation. Unknown position, or an empty
// map: out of preparation.
PlyClass classify_ply(const PreparedMoves& prepared, const chess::Position& position, std::string_view san);

// The texts that begin the analysis's comments; a later run removes exactly
// the comments that begin with one of them.
inline constexpr std::array<std::string_view, 3> kPreparednessCommentPrefixes = {
    "Left opening prep", "Opponent novelty - no prepared response", "Transposition detected - "};

// How classify_plies reaches the repertoire.
class PlyClassifier {
 public:
  virtual ~PlyClassifier() = default;
  virtual PlyClass classify(const chess::Position& position, std::string_view san) const = 0;
  virtual std::array<std::string_view, 3> comment_prefixes() const = 0;
};

// classify_ply over a map the caller keeps alive.
class PreparedMovesClassifier final : public PlyClassifier {
 public:
  explicit PreparedMovesClassifier(const PreparedMoves& prepared) : prepared_(prepared) {}
  PlyClass classify(const chess::Position& position, std::string_view san) const override {
    return classify_ply(prepared_, position, san);
  }
  std::array<std::string_view, 3> comment_prefixes() const override { return kPreparednessCommentPrefixes; }

 private:
  const PreparedMoves& prepared_;
};

struct PreparationDeviation {
  std::string played;                 // check marks removed
  std::vector<std::string> expected;  // as stored in the map
  std::uint64_t ply = 0;              // 0 for the game's first move
  bool is_opponent_move = false;      // the move was made by the side not analysed
  bool after_transposition = false;   // the ply before it was out of preparation
  bool operator==(const PreparationDeviation&) const = default;
};

struct PreparednessResult {
  std::vector<PreparationDeviation> deviations;  // in ply order
  std::uint64_t total_plies = 0;
  std::uint64_t recognized_positions = 0;     // plies classified PreparedMove or Deviation
  std::uint64_t in_preparation_segments = 0;  // runs of recognised plies
  double preparation_coverage = 0.0;          // prepared / recognised; NaN when nothing was recognised
  std::uint64_t transposition_count = 0;
  std::uint8_t side = 0;  // 0 White, 1 Black
};

// Walks the plies: `positions[i]` is the position before move `sans[i]`
// (both lists equally long; extra entries of the longer one are ignored).
// A move counts as the opponent's when its mover (the side to move of the
// position before it) is not `side`, so a game set up with Black to move is
// judged by who really moved.
PreparednessResult classify_plies(std::span<const chess::Position> positions, std::span<const std::string> sans,
                                  const PlyClassifier& classifier, std::uint8_t side);

// Removes from `node`'s comments every comment that begins with one of the
// prefixes; the others keep their order.
void strip_preparedness_comments(game::GameNode& node,
                                 std::span<const std::string_view> prefixes = kPreparednessCommentPrefixes);

// Strips the main line's earlier analysis comments (root included), then
// appends one comment per deviation to the main-line node its move leads to
// (a deviation whose node does not exist is skipped). Comments in variations
// are never touched.
void write_preparedness_comments(game::GameNode& root, const PreparednessResult& result,
                                 std::span<const std::string_view> prefixes = kPreparednessCommentPrefixes);

// The comment text of one deviation.
std::string preparedness_comment(const PreparationDeviation& deviation,
                                 std::span<const std::string_view> prefixes = kPreparednessCommentPrefixes);

// classify_plies over a game's main line: the position before each move and
// the move's SAN.
PreparednessResult classify_main_line(const MainLineSnapshot& line, const PlyClassifier& classifier,
                                      std::uint8_t side);

// The first failing condition's message, checked in this order: the game has
// a move, an Openings database exists, the cached repertoire lines are not
// empty.
[[nodiscard]] std::expected<void, std::string> check_preparedness_preconditions(bool game_has_move,
                                                                                bool openings_database,
                                                                                bool lines_cached);

// What an analysis found, for the status line: "Opening preparedness
// (White): game remained within prepared lines (6 positions recognized).",
// "... 2 deviations in 6 recognized positions, written as comments.", or
// "... no position of the game is in the repertoire.".
std::string preparedness_outcome_text(const PreparednessResult& result);

// The seven preparedness columns of a review record from a result (counts cut
// to their low 32 bits).
void fill_preparedness_fields(database::GameReviewRecord& record, const PreparednessResult& result);

}  // namespace morvex::training
