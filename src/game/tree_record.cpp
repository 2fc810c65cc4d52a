#include "game/tree_record.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "chess/san.h"
#include "game/game_state.h"
#include "game/record_codec.h"
#include "util/log.h"
#include "util/unicode.h"

namespace morvex::game {

namespace {

std::string nesting_error() {
  return "Variations are nested deeper than " + std::to_string(kMaxVariationDepth) + " levels";
}

std::uint16_t saturate_u16(std::size_t value) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint16_t>::max()));
}

// ---------------------------------------------------------------- to record

constexpr std::size_t kMaxIndex = std::numeric_limits<std::uint16_t>::max();

// Whether every index the record needs fits its 16 bits. A node's place in
// its line is p (plies of the line up to and including it; the root is 0, a
// side line's first move 1): its comments, arrows and side lines are indexed
// p, its glyphs p - 1. Only absurdly long lines can fail this.
bool indices_fit(const GameNode& root) {
  std::vector<std::pair<const GameNode*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [node, p] = pending.back();
    pending.pop_back();
    const bool needs_p = !node->comments.empty() || !node->shapes.empty() || node->children.size() > 1;
    // Leading comments are indexed p - 1 (0 for a side line's first move).
    if ((needs_p && p > kMaxIndex) || ((!node->nags.empty() || !node->leading_comments.empty()) && p > kMaxIndex + 1)) {
      return false;
    }
    for (std::size_t i = 0; i < node->children.size(); ++i) {
      pending.emplace_back(&node->children[i], i == 0 ? p + 1 : 1);
    }
  }
  return true;
}

// A node's comment texts, then one arrow command per arrow.
void append_node_comments(const GameNode& node, std::uint16_t move_number, std::vector<Comment>& out) {
  for (const auto& text : node.comments) out.push_back({move_number, text});
  for (const auto& shape : node.shapes) out.push_back({move_number, arrow_command_text(shape)});
}

// Recursion goes one level per nested side line, which the caller has
// bounded by kMaxVariationDepth; along a line it iterates.
Variation variation_to_record(const GameNode& head, std::uint16_t start_move) {
  Variation v;
  v.start_move = start_move;
  std::size_t j = 0;
  for (const GameNode* node = &head;; node = &node->children.front(), ++j) {
    // Text before the move: with index 0 before the line's first move.
    for (const auto& text : node->leading_comments) v.comments.push_back({saturate_u16(j), text});
    v.moves.push_back(node->san.value_or(""));
    append_node_comments(*node, saturate_u16(j + 1), v.comments);
    for (std::uint8_t value : node->nags) v.nags.push_back({saturate_u16(j), value});
    for (std::size_t i = 1; i < node->children.size(); ++i) {
      v.sub_variations.push_back(variation_to_record(node->children[i], saturate_u16(j + 1)));
    }
    if (node->children.empty()) break;
  }
  return v;
}

// ---------------------------------------------------------------- load record

// The side line `w`, to hang below the node whose position is `start`, and
// after it every side line filed in it with start_move 0: those replace
// `w`'s own first move, so they are further alternatives beside it (as the
// columnar store's rows from before kept a "((" ). A line whose move does
// not read is dropped (with a warning); the lines beside it still load.
// Recursion goes one level per nested side line, bounded by the caller.
std::vector<GameNode> load_variation(const chess::Position& start, const Variation& w) {
  std::vector<GameNode> out;
  std::vector<GameNode> nodes;
  nodes.reserve(w.moves.size());
  chess::Position position = start;
  bool readable = true;
  for (std::size_t j = 0; j < w.moves.size(); ++j) {
    const std::string& text = w.moves[j];
    auto move = chess::parse_san(position, text);
    if (!move) {
      util::LogStream(util::LogLevel::Warning) << "Warning: failed to parse variation move '" << text << "': " << move.error().display()
                << ", skipping variation\n";
      readable = false;
      break;
    }
    GameNode node;
    node.san = chess::move_to_san(position, *move);
    node.position = position.apply_move(*move);
    node.mv = *move;
    // An annotation written on the move ("e4!") is its glyph on the board.
    if (auto glyph = split_move_glyph(text).glyph) node.nags.push_back(*glyph);
    for (const auto& c : w.comments) {
      if (c.move_number == j + 1) node.comments.push_back(c.text);
    }
    for (const auto& n : w.nags) {
      if (n.move_index == j) node.nags.push_back(n.value);
    }
    position = node.position;
    nodes.push_back(std::move(node));
  }
  if (readable && !nodes.empty()) {
    // Chain from the tail: each node becomes the only child of the one before.
    while (nodes.size() > 1) {
      GameNode last = std::move(nodes.back());
      nodes.pop_back();
      nodes.back().children.push_back(std::move(last));
    }
    out.push_back(std::move(nodes.front()));
    GameNode& head = out.front();
    for (const auto& c : w.comments) {
      if (c.move_number == 0) head.leading_comments.push_back(c.text);
    }
    for (const auto& sub : w.sub_variations) {
      if (sub.start_move == 0) continue;
      GameNode* anchor = &head;
      for (std::size_t step = 1; step < sub.start_move && anchor != nullptr; ++step) {
        anchor = anchor->children.empty() ? nullptr : &anchor->children.front();
      }
      if (anchor == nullptr) continue;
      for (GameNode& subtree : load_variation(anchor->position, sub)) anchor->children.push_back(std::move(subtree));
    }
  }
  for (const auto& sub : w.sub_variations) {
    if (sub.start_move != 0) continue;
    for (GameNode& subtree : load_variation(start, sub)) out.push_back(std::move(subtree));
  }
  return out;
}

// ---------------------------------------------------------------- arrow commands

constexpr std::string_view kArrowCommand = "[%cal ";
constexpr std::string_view kHighlightCommand = "[%csl ";

std::optional<chess::Square> read_square(char file, char rank) {
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return std::nullopt;
  return chess::make_square(file - 'a', rank - '1');
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<Shape> read_arrow(std::string_view item) {
  if (item.size() != 5) return std::nullopt;
  const auto color = shape_color_from_letter(item[0]);
  const auto from = read_square(item[1], item[2]);
  const auto to = read_square(item[3], item[4]);
  if (!color || !from || !to || *from == *to) return std::nullopt;
  return Shape{*color, *from, *to};
}

// Cuts the first complete `command` ... "]" out of `text`; false when there is none.
bool cut_command(std::string& text, std::string_view command, std::string* body) {
  const auto start = text.find(command);
  if (start == std::string::npos) return false;
  const auto close = text.find(']', start);
  if (close == std::string::npos) return false;
  if (body) *body = text.substr(start + command.size(), close - start - command.size());
  text.erase(start, close - start + 1);
  return true;
}

// Takes the commands out of one comment; gives the arrows found and whether
// the text changed.
bool strip_commands(std::string& text, std::vector<Shape>& shapes) {
  bool changed = false;
  std::string body;
  while (cut_command(text, kArrowCommand, &body)) {
    changed = true;
    std::size_t begin = 0;
    while (begin <= body.size()) {
      const auto comma = body.find(',', begin);
      const auto end = comma == std::string::npos ? body.size() : comma;
      if (auto shape = read_arrow(trim_ascii(std::string_view(body).substr(begin, end - begin)))) {
        shapes.push_back(*shape);
      }
      begin = end + 1;
    }
  }
  while (cut_command(text, kHighlightCommand, nullptr)) changed = true;
  return changed;
}

void parse_node_comments(GameNode& node) {
  std::vector<std::string> kept;
  kept.reserve(node.comments.size());
  for (auto& text : node.comments) {
    if (!strip_commands(text, node.shapes)) {
      kept.push_back(std::move(text));
      continue;
    }
    const std::string_view trimmed = util::trim_white_space(text);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  node.comments = std::move(kept);
}

}  // namespace

std::string arrow_command_text(const Shape& shape) {
  std::string out(kArrowCommand);
  out += shape_color_letter(shape.color);
  out += chess::square_name(shape.from);
  out += chess::square_name(shape.to);
  out += ']';
  return out;
}

void parse_comment_shapes(GameNode& node) {
  std::vector<GameNode*> pending{&node};
  while (!pending.empty()) {
    GameNode* current = pending.back();
    pending.pop_back();
    parse_node_comments(*current);
    for (auto& child : current->children) pending.push_back(&child);
  }
}

std::expected<GameRecord, std::string> GameState::to_record() const {
  if (tree_variation_depth(root) > kMaxVariationDepth) return std::unexpected(nesting_error());
  if (!indices_fit(root)) {
    return std::unexpected("A line is too long to store: annotations after ply " + std::to_string(kMaxIndex));
  }

  GameRecord record;
  std::size_t k = 0;
  for (const GameNode* node = &root;; node = &node->children.front(), ++k) {
    if (k > 0) {
      // Text before a main-line move is text after the move before it.
      for (const auto& text : node->leading_comments) record.comments.push_back({saturate_u16(k - 1), text});
      record.moves.push_back(node->san.value_or(""));
      for (std::uint8_t value : node->nags) record.nags.push_back({saturate_u16(k - 1), value});
    }
    append_node_comments(*node, saturate_u16(k), record.comments);
    for (std::size_t i = 1; i < node->children.size(); ++i) {
      record.variations.push_back(variation_to_record(node->children[i], saturate_u16(k)));
    }
    if (node->children.empty()) break;
  }

  record.metadata = metadata;
  record.metadata.ply_count = saturate_u16(record.moves.size());
  const std::string fen = root.position.to_fen();
  if (fen != kStandardStartFen) record.metadata.extra_tags["FEN"] = fen;
  record.id = 0;
  return record;
}

std::expected<void, std::string> GameState::load_record(const GameRecord& record) {
  chess::Position start = chess::Position::starting();
  if (auto tag = record.metadata.extra_tags.find("FEN"); tag != record.metadata.extra_tags.end()) {
    auto position = chess::Position::from_fen(tag->second);
    if (!position) return std::unexpected("Invalid FEN in record: " + position.error().display());
    start = *position;
  }
  // Checked before anything changes: the builders below recurse once per level.
  if (variation_nesting_depth(record) > kMaxVariationDepth) return std::unexpected(nesting_error());

  root = GameNode();
  root.position = start;
  current_path.clear();
  metadata = record.metadata;
  source_game_id = record.id;
  source_database.reset();
  selected_square.reset();
  pending_promotion.reset();
  drag_from.reset();
  drag_pointer.reset();

  // main_line[k] is the node after k plies.
  std::vector<GameNode*> main_line{&root};
  main_line.reserve(record.moves.size() + 1);
  for (std::size_t i = 0; i < record.moves.size(); ++i) {
    GameNode& last = *main_line.back();
    const std::string& text = record.moves[i];
    auto move = chess::parse_san(last.position, text);
    if (!move) {
      return std::unexpected("Failed to parse move " + std::to_string(i + 1) + " '" + text +
                             "': " + move.error().display());
    }
    GameNode node;
    node.san = chess::move_to_san(last.position, *move);
    node.position = last.position.apply_move(*move);
    node.mv = *move;
    if (auto glyph = split_move_glyph(text).glyph) node.nags.push_back(*glyph);
    last.children.push_back(std::move(node));
    main_line.push_back(&last.children.back());
  }
  const std::size_t move_count = record.moves.size();

  for (const auto& c : record.comments) {
    if (c.move_number <= move_count) main_line[c.move_number]->comments.push_back(c.text);
  }
  for (const auto& n : record.nags) {
    if (n.move_index < move_count) main_line[n.move_index + 1]->nags.push_back(n.value);
  }
  for (const auto& v : record.variations) {
    const std::size_t k = v.start_move;
    if (k > move_count) {
      util::LogStream(util::LogLevel::Warning) << "Warning: variation start_move " << k << " out of range, skipping\n";
      continue;
    }
    std::vector<GameNode> subtrees = load_variation(main_line[k]->position, v);
    if (subtrees.empty()) continue;
    for (GameNode& subtree : subtrees) main_line[k]->children.push_back(std::move(subtree));
    // Growing the children may have moved the main continuation.
    if (k < move_count) main_line[k + 1] = &main_line[k]->children.front();
  }

  parse_comment_shapes(root);
  if (!record.comments.empty() || !record.nags.empty() || !record.variations.empty()) analysis_mode = true;
  current_path.clear();
  selected_square.reset();
  pending_promotion.reset();
  return {};
}

}  // namespace morvex::game
