#pragma once
// The game shown on the board: a tree of moves from the game's start position,
// the current node, the header, where the game was loaded from, and the board's
// input state for it. One instance lives on the user-interface thread; other
// threads get a GameRecord made by to_record. No GUI types here: screen points
// are plain floats.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"
#include "chess/types.h"
#include "game/game_node.h"
#include "game/game_record.h"

namespace morvex::game {

// Side of a stored opening line: White 0, Black 1, Both 2.
enum class LineSide : std::uint8_t { White = 0, Black = 1, Both = 2 };

// "White", "Black", "Both".
std::string_view line_side_text(LineSide side);
std::optional<LineSide> line_side_from_text(std::string_view text);

struct ScreenPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const ScreenPoint&) const = default;
};

struct RightClick {
  std::chrono::steady_clock::time_point time;
  chess::Square square = 0;
  bool operator==(const RightClick&) const = default;
};

struct PendingPromotion {
  chess::Square from = 0;
  chess::Square to = 0;
  bool operator==(const PendingPromotion&) const = default;
};

struct ClippedPuzzle;

class GameState {
 public:
  // A new game at the standard start position.
  GameState();

  std::optional<std::uint64_t> source_game_id;  // stored game the tree was loaded from
  // The open database it came from: the value of its OpenDatabaseId (the
  // database manager's identity of an open database, which outlives tab
  // positions), never a tab index.
  std::optional<std::uint64_t> source_database;
  GameNode root;
  NodePath current_path;  // always designates an existing node
  GameMetadata metadata;
  // Set: a move that differs from every continuation opens a side line.
  // Clear (game mode): it replaces the continuation.
  bool analysis_mode = false;
  std::string opening_text;
  std::string variation_text;
  std::string sub_variation_text;
  std::optional<std::uint32_t> line_end_marker;
  LineSide line_side = LineSide::Both;
  bool opening_fields_enabled = false;
  std::optional<std::string> save_error;
  bool position_replaced = false;

  // The board's input state; operations here only clear it.
  std::optional<chess::Square> selected_square;
  std::optional<chess::Square> drag_from;
  std::optional<ScreenPoint> drag_pointer;
  std::optional<chess::Square> arrow_start;
  std::optional<ScreenPoint> arrow_pointer;
  ShapeColor arrow_color = ShapeColor::Orange;
  std::optional<RightClick> last_right_click;
  std::optional<PendingPromotion> pending_promotion;

  // Fresh tree at the standard start; header, mode, sources, opening fields
  // and board input back to their new-game values. Keeps line_end_marker.
  void new_game();
  // As new_game with `position` at the root; sets position_replaced.
  void reset_to_position(const chess::Position& position);

  const GameNode& current_node() const;
  GameNode& current_node();
  const chess::Position& current_position() const;

  // Plays a legal move at the current node (an illegal one is ignored). An
  // existing child with the same move is entered rather than recreated: in
  // analysis mode any child, in game mode the main continuation. Otherwise
  // analysis mode adds a side line and game mode replaces the continuation.
  void make_move(const chess::ChessMove& move);

  // Navigation. Each clears the four input fields (selected_square,
  // pending_promotion, arrow_start, arrow_pointer); set_current_path keeps the
  // old path when the new one does not exist; step_forward does nothing at
  // the end of a line.
  void set_current_path(const NodePath& path);
  void step_forward();
  void go_to_ply(std::size_t ply);
  void clear_input_fields();

  // Plies of the main line (first children from the root).
  std::size_t main_line_length() const;

  // Adds the arrow to the current node, or removes an equal one (colour and
  // squares). Gives true when it added. Equal squares do nothing.
  bool toggle_shape(chess::Square from, chess::Square to, ShapeColor color);

  // Removes the node at `path` with its subtree; the current node moves to the
  // parent when it was removed, and stays the same node otherwise.
  // Errors: "Cannot delete root", "Invalid path: [0, 3]".
  [[nodiscard]] std::expected<void, std::string> delete_variation(const NodePath& path);
  // Swaps the node at `path` with its parent's main continuation; the current
  // node stays the same node. Errors: "Cannot promote root", "Already main
  // line", "Invalid path: [..]".
  [[nodiscard]] std::expected<void, std::string> promote_variation(const NodePath& path);

  // A new analysis-mode game whose root is a copy of the node at `path`, with
  // White and Black "Puzzle" and its FEN as the "FEN" tag. Leaves this state
  // unchanged. Error: "Invalid clip path: [..]".
  [[nodiscard]] std::expected<ClippedPuzzle, std::string> clip_puzzle(const NodePath& path) const;

  // The flat record of the tree (id 0, ply_count set, "FEN" tag for a set-up
  // start). Fails only for variations nested deeper than kMaxVariationDepth.
  [[nodiscard]] std::expected<GameRecord, std::string> to_record() const;
  // Rebuilds tree and header from a record; the current node becomes the
  // root. Errors: "Invalid FEN in record: ..." (nothing changed), "Failed to
  // parse move N 'san': ..." (the moves before it kept), and records nested
  // deeper than kMaxVariationDepth (nothing changed).
  [[nodiscard]] std::expected<void, std::string> load_record(const GameRecord& record);

 private:
  void reset_common(const chess::Position& start);
};

struct ClippedPuzzle {
  GameState state;
  std::string fen;
};

// Reads `san` at the current node and plays it. Error "Invalid/illegal move
// '{san}': {SanError display}"; nothing changes then.
[[nodiscard]] std::expected<void, std::string> play_san_move(GameState& state, std::string_view san);

// White for a second field "w", Black for "b", nothing otherwise.
std::optional<chess::Color> side_to_move_from_fen(std::string_view fen);

// 1 "!", 2 "?", 3 "!!", 4 "??", 5 "!?", 6 "?!", any other "$" and the number.
std::string nag_symbol(std::uint8_t nag);

// The 56-character FEN of the standard start position.
inline constexpr std::string_view kStandardStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace morvex::game
