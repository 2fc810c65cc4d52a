/*
 * Plays, navigates and edits a tree of moves addressed by child indices, index 0 being the main
 * continuation. Methods find the current node by walking current_path from the root, so an edit
 * that shifts or swaps siblings must also correct that path. Playing a move extends the path,
 * navigation replaces or extends it, and deletion and promotion rewrite the index at the edited
 * level. The edits validate their path before touching the tree, so an error leaves the state
 * unchanged.
 */
#include "game/game_state.h"

#include <algorithm>
#include <utility>

#include "chess/san.h"
#include "util/unicode.h"

namespace morvex::game {

// Both leaves the switch by break, so a value outside the three enumerators also reads "Both".
std::string_view line_side_text(LineSide side) {
  switch (side) {
    case LineSide::White: return "White";
    case LineSide::Black: return "Black";
    case LineSide::Both: break;
  }
  return "Both";
}

std::optional<LineSide> line_side_from_text(std::string_view text) {
  if (text == "White") return LineSide::White;
  if (text == "Black") return LineSide::Black;
  if (text == "Both") return LineSide::Both;
  return std::nullopt;
}

GameState::GameState() { reset_common(chess::Position::starting()); }

// line_end_marker and position_replaced are not touched here; a caller that needs a certain value
// sets it after this call.
void GameState::reset_common(const chess::Position& start) {
  root = GameNode();
  root.position = start;
  current_path.clear();
  analysis_mode = false;
  metadata = GameMetadata();
  source_game_id.reset();
  source_database.reset();
  opening_text.clear();
  variation_text.clear();
  sub_variation_text.clear();
  save_error.reset();
  line_side = LineSide::Both;
  opening_fields_enabled = false;
  selected_square.reset();
  drag_from.reset();
  drag_pointer.reset();
  arrow_start.reset();
  arrow_pointer.reset();
  last_right_click.reset();
  pending_promotion.reset();
  arrow_color = ShapeColor::Orange;
}

void GameState::new_game() { reset_common(chess::Position::starting()); }

void GameState::reset_to_position(const chess::Position& position) {
  reset_common(position);
  position_replaced = true;
}

const GameNode& GameState::current_node() const {
  // current_path is kept valid by every operation; fall back to the root if a
  // caller broke that promise rather than read out of bounds.
  const GameNode* node = node_at(root, current_path);
  return node ? *node : root;
}

GameNode& GameState::current_node() {
  GameNode* node = node_at(root, current_path);
  return node ? *node : root;
}

const chess::Position& GameState::current_position() const { return current_node().position; }

// The move is checked against the node's own legal moves first, so the SAN and position built
// below can rely on a legal move. The input fields stay as they are, unlike in navigation.
void GameState::make_move(const chess::ChessMove& move) {
  if (node_at(root, current_path) == nullptr) current_path.clear();  // a caller broke the path
  GameNode& node = current_node();
  bool legal = false;
  for (const auto& candidate : node.position.legal_moves()) {
    if (candidate == move) {
      legal = true;
      break;
    }
  }
  if (!legal) return;

  if (!node.children.empty()) {
    if (analysis_mode) {
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (node.children[i].mv == move) {
          current_path.push_back(i);
          return;
        }
      }
    } else {
      // Replaying the main continuation steps into it; replacing it would
      // throw away everything the user entered after it.
      if (node.children.front().mv == move) {
        current_path.push_back(0);
        return;
      }
      // Game mode keeps one continuation, so side lines go too, even one that begins with this
      // same move; the move is then added afresh as child 0.
      node.children.clear();
    }
  }

  GameNode child;
  // The SAN is made from the position before the move, because its wording depends on the pieces
  // and legal moves there.
  child.san = chess::move_to_san(node.position, move);
  child.position = node.position.apply_move(move);
  child.mv = move;
  node.children.push_back(std::move(child));
  // The new child is the last one: index 0 after the clear above, or index 2 when two siblings
  // were already there.
  current_path.push_back(node.children.size() - 1);
}

void GameState::clear_input_fields() {
  selected_square.reset();
  pending_promotion.reset();
  arrow_start.reset();
  arrow_pointer.reset();
}

void GameState::set_current_path(const NodePath& path) {
  if (node_at(root, path) != nullptr) current_path = path;
  clear_input_fields();
}

void GameState::step_forward() {
  if (current_node().children.empty()) return;
  current_path.push_back(0);
  clear_input_fields();
}

// Starts at the root, so it leaves any side line. A ply past the end stops at the last node: with
// a main line of 4, ply 10 gives [0, 0, 0, 0], and ply 0 gives the root.
void GameState::go_to_ply(std::size_t ply) {
  current_path.clear();
  const GameNode* node = &root;
  while (current_path.size() < ply && !node->children.empty()) {
    current_path.push_back(0);
    node = &node->children.front();
  }
  clear_input_fields();
}

std::size_t GameState::main_line_length() const {
  std::size_t length = 0;
  for (const GameNode* node = &root; !node->children.empty(); node = &node->children.front()) ++length;
  return length;
}

bool GameState::toggle_shape(chess::Square from, chess::Square to, ShapeColor color) {
  if (from == to) return false;
  auto& shapes = current_node().shapes;
  const Shape shape{color, from, to};
  for (auto it = shapes.begin(); it != shapes.end(); ++it) {
    if (*it == shape) {
      // Erasing invalidates the iterator, so the loop must end here. An arrow on the same squares
      // in another colour is not equal and stays.
      shapes.erase(it);
      return false;
    }
  }
  shapes.push_back(shape);
  return true;
}

namespace {

// A path counts as starting with itself. The size test must come first, because std::equal reads
// as many elements of `path` as `prefix` has.
bool starts_with(const NodePath& path, const NodePath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

std::expected<void, std::string> GameState::delete_variation(const NodePath& path) {
  if (path.empty()) return std::unexpected("Cannot delete root");
  if (node_at(root, path) == nullptr) return std::unexpected("Invalid path: " + format_node_path(path));

  // The parent path and index are copied before current_path changes, since `path` may be a
  // reference to current_path itself.
  const NodePath parent_path(path.begin(), path.end() - 1);
  const std::size_t removed = path.back();
  if (starts_with(current_path, path)) current_path = parent_path;

  GameNode& parent = *node_at(root, parent_path);
  parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(removed));
  // With child 0 gone, the next sibling, if there is one, has become the main continuation.
  if (removed == 0) settle_main_continuation(parent);

  const std::size_t level = parent_path.size();
  // Later siblings moved down by one. Deleting [2, 1] while the current path is [2, 3, 0] turns it
  // into [2, 2, 0]. If the current node was removed, its path now ends at the parent and the size
  // test skips this.
  if (current_path.size() > level && starts_with(current_path, parent_path) && current_path[level] > removed) {
    --current_path[level];
  }
  selected_square.reset();
  pending_promotion.reset();
  return {};
}

std::expected<void, std::string> GameState::promote_variation(const NodePath& path) {
  if (path.empty()) return std::unexpected("Cannot promote root");
  if (path.back() == 0) return std::unexpected("Already main line");
  if (node_at(root, path) == nullptr) return std::unexpected("Invalid path: " + format_node_path(path));

  const NodePath parent_path(path.begin(), path.end() - 1);
  const std::size_t b = path.back();
  GameNode& parent = *node_at(root, parent_path);
  std::swap(parent.children[0], parent.children[b]);
  settle_main_continuation(parent);

  const std::size_t level = parent_path.size();
  // The two subtrees changed places, so a path through either follows its node. Promoting [2]
  // turns [0, 5] into [2, 5] and [2, 1] into [0, 1]; a path through [1] keeps its index.
  if (current_path.size() > level && starts_with(current_path, parent_path)) {
    if (current_path[level] == 0) {
      current_path[level] = b;
    } else if (current_path[level] == b) {
      current_path[level] = 0;
    }
  }
  selected_square.reset();
  pending_promotion.reset();
  return {};
}

std::expected<ClippedPuzzle, std::string> GameState::clip_puzzle(const NodePath& path) const {
  const GameNode* node = node_at(root, path);
  if (node == nullptr) return std::unexpected("Invalid clip path: " + format_node_path(path));

  ClippedPuzzle out;
  out.fen = node->position.to_fen();
  GameState& state = out.state;
  state.root = *node;
  // A root has no move leading to it, so what describes that move is dropped. The children and the
  // rest of the copied node stay.
  state.root.san.reset();
  state.root.mv.reset();
  state.root.nags.clear();
  state.root.leading_comments.clear();
  state.line_end_marker.reset();
  state.position_replaced = false;
  state.metadata.white = "Puzzle";
  state.metadata.black = "Puzzle";
  state.metadata.extra_tags["FEN"] = out.fen;
  state.analysis_mode = true;
  return out;
}

std::expected<void, std::string> play_san_move(GameState& state, std::string_view san) {
  auto move = chess::parse_san(state.current_position(), san);
  if (!move) {
    return std::unexpected("Invalid/illegal move '" + std::string(san) + "': " + move.error().display());
  }
  state.make_move(*move);
  return {};
}

// Only the second whitespace-separated field is examined, so the rest of the FEN may be malformed
// and a side is still given.
std::optional<chess::Color> side_to_move_from_fen(std::string_view fen) {
  const auto fields = util::split_white_space(fen);
  if (fields.size() < 2) return std::nullopt;
  if (fields[1] == "w") return chess::Color::White;
  if (fields[1] == "b") return chess::Color::Black;
  return std::nullopt;
}

std::string nag_symbol(std::uint8_t nag) {
  switch (nag) {
    case 1: return "!";
    case 2: return "?";
    case 3: return "!!";
    case 4: return "??";
    case 5: return "!?";
    case 6: return "?!";
    // to_string takes the number as an integer, so 10 gives "$10" rather than a character.
    default: return "$" + std::to_string(nag);
  }
}

}  // namespace morvex::game
