/*
 * Flattens the game tree into rows, cuts the rows into indented display lines and picks the look
 * of each move cell. build_move_rows hands the whole tree to layout_move_rows or walks the first
 * children alone; group_display_lines then works from row kinds and depths, and collapse_marker
 * searches back through the rows for a side line's opening. The tree must stay unchanged during a
 * walk, because the stacks hold raw pointers into it.
 */
#include "app/move_list/move_rows.h"

#include <algorithm>
#include <cmath>

#include "game/move_numbers.h"

namespace morvex::app::move_list {

namespace {

using game::GameNode;
using game::NodePath;

std::vector<std::string> glyph_texts(const GameNode& node) {
  std::vector<std::string> texts;
  texts.reserve(node.nags.size());
  for (std::uint8_t nag : node.nags) texts.push_back(game::nag_symbol(nag));
  return texts;
}

MoveListRow move_row(const GameNode& node, NodePath path, const NodePath& current, std::size_t depth,
                     bool with_glyphs) {
  // Compared before the path is moved into the row; afterwards `path` could no longer be relied
  // on.
  const bool is_current = path == current;
  return {MoveListRow::Move{node.san.value_or("??"), with_glyphs ? glyph_texts(node) : std::vector<std::string>{},
                            std::move(path), is_current},
          depth};
}

void append_comments(const GameNode& node, const NodePath& path, std::size_t depth, std::vector<MoveListRow>& out) {
  for (const std::string& text : node.comments) out.push_back({MoveListRow::Comment{text, path}, depth});
}

void append_leading_comments(const GameNode& node, const NodePath& path, std::size_t depth,
                             std::vector<MoveListRow>& out) {
  for (const std::string& text : node.leading_comments) out.push_back({MoveListRow::Comment{text, path, true}, depth});
}

// Full-move number of the children of a node at `ply`.
std::uint32_t children_move_number(std::size_t ply) { return static_cast<std::uint32_t>(game::full_move_number(ply)); }

// One step of the layout, kept on an explicit stack in place of recursion.
struct LayoutTask {
  enum class Kind : std::uint8_t { Node, Variation, VariationEnd };
  Kind kind = Kind::Node;
  const GameNode* node = nullptr;  // Node: the node laid out; Variation: the parent
  NodePath path;                   // Node: its path; Variation: the parent's path
  std::size_t depth = 0;
  // Numbering ply of the node (of the parent for Variation). Even means the children are White's
  // moves: 0 leads to "1.", 3 to "2...".
  std::size_t ply = 0;
  std::size_t child = 0;  // Variation: index of the side line's first move
};

}  // namespace

bool is_collapsed(const CollapseMap& collapse, const NodePath& path, const GameNode& first_move) {
  // collapse_all stores true for single-move side lines too, so the map entry alone cannot decide.
  if (first_move.children.empty()) return false;
  const auto it = collapse.find(path);
  return it != collapse.end() && it->second;
}

// Each task emits its rows and pushes what must follow in reverse, since the newest task runs
// next. A Node task lays out what comes after its node: the main child's move, the side lines
// beside it, then the main child's continuation. The move of `start` itself is therefore not
// emitted.
void layout_move_rows(const GameNode& start, const NodePath& current_path, const NodePath& start_path,
                      std::size_t start_depth, std::size_t start_ply, const CollapseMap& collapse,
                      std::vector<MoveListRow>& out) {
  std::vector<LayoutTask> stack;
  stack.push_back({LayoutTask::Kind::Node, &start, start_path, start_depth, start_ply, 0});
  while (!stack.empty()) {
    LayoutTask task = std::move(stack.back());
    stack.pop_back();
    const std::size_t d = task.depth;
    switch (task.kind) {
      case LayoutTask::Kind::VariationEnd:
        out.push_back({MoveListRow::VariationEnd{}, d});
        break;
      case LayoutTask::Kind::Variation: {
        const GameNode& parent = *task.node;
        const GameNode& first = parent.children[task.child];
        NodePath path = game::child_path(task.path, task.child);
        const bool white = task.ply % 2 == 0;
        out.push_back({MoveListRow::VariationStart{}, d + 1});
        append_leading_comments(first, path, d + 1, out);
        out.push_back({MoveListRow::MoveNumber{children_move_number(task.ply), !white}, d + 1});
        out.push_back(move_row(first, path, current_path, d + 1, true));
        if (is_collapsed(collapse, path, first)) {
          // A collapsed line keeps its first move but drops the comments after it. The end row is
          // still emitted, so group_display_lines closes the display line.
          out.push_back({MoveListRow::Collapsed{path}, d + 1});
          out.push_back({MoveListRow::VariationEnd{}, d + 1});
          break;
        }
        append_comments(first, path, d + 1, out);
        // The side line's own rows, then its end.
        stack.push_back({LayoutTask::Kind::VariationEnd, nullptr, {}, d + 1, 0, 0});
        // Pushed after the end task so that it runs first; everything it pushes in turn also
        // finishes before the end row appears. `path` may be moved because nothing below reads it.
        stack.push_back({LayoutTask::Kind::Node, &first, std::move(path), d + 1, task.ply + 1, 0});
        break;
      }
      case LayoutTask::Kind::Node: {
        const GameNode& node = *task.node;
        // Comments of a played move are emitted next to that move by its parent's task. The empty
        // path has no move, so its comments are emitted here.
        if (task.path.empty())
          for (const std::string& text : node.comments)
            if (!text.empty()) out.push_back({MoveListRow::Comment{text, task.path}, d});
        if (node.children.empty()) break;
        const bool white = task.ply % 2 == 0;
        const std::uint32_t number = children_move_number(task.ply);
        const GameNode& main = node.children[0];
        NodePath main_path = game::child_path(task.path, 0);
        append_leading_comments(main, main_path, d, out);
        // White's move always gets its number, Black's only where the run of moves is broken:
        // plain "1. e4 e5", but "1... e5" after a comment or a closed side line. The leading
        // comments appended just above count as such a break, and so does an empty `out`.
        if (white) {
          out.push_back({MoveListRow::MoveNumber{number, false}, d});
        } else if (out.empty() || out.back().is<MoveListRow::Comment>() || out.back().is<MoveListRow::VariationEnd>()) {
          out.push_back({MoveListRow::MoveNumber{number, true}, d});
        }
        out.push_back(move_row(main, main_path, current_path, d, true));
        append_comments(main, main_path, d, out);
        // Run order: side lines 1, 2, ... then the main continuation.
        stack.push_back({LayoutTask::Kind::Node, &main, std::move(main_path), d, task.ply + 1, 0});
        for (std::size_t i = node.children.size(); i-- > 1;)
          stack.push_back({LayoutTask::Kind::Variation, &node, task.path, d, task.ply, i});
        break;
      }
    }
  }
}

std::vector<MoveListRow> build_move_rows(const GameNode& root, bool full_tree, const NodePath& current_path,
                                         const CollapseMap& collapse) {
  std::vector<MoveListRow> rows;
  const std::size_t first_ply = static_cast<std::size_t>(game::numbering_ply(root.position));
  if (full_tree) {
    layout_move_rows(root, current_path, {}, 0, first_ply, collapse, rows);
    return rows;
  }
  const GameNode* node = &root;
  NodePath path;
  for (std::size_t ply = first_ply; !node->children.empty(); ++ply) {
    node = &node->children[0];
    path.push_back(0);
    const bool black = game::is_black_ply(ply);
    // No comment or side line interrupts these rows, so a number before Black's move is needed
    // only when that move comes first.
    if (!black || ply == first_ply) rows.push_back({MoveListRow::MoveNumber{children_move_number(ply), black}, 0});
    rows.push_back(move_row(*node, path, current_path, 0, false));
  }
  return rows;
}

void collect_all_paths(const GameNode& start, const NodePath& start_path, std::vector<NodePath>& out) {
  struct Frame {
    const GameNode* node;
    NodePath path;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({&start, start_path, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.node->children.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before the child is pushed, so this frame resumes at the next child. Child 0 is not
    // recorded but is still entered, because side lines can start below it.
    const std::size_t index = top.next++;
    NodePath path = game::child_path(top.path, index);
    if (index != 0) out.push_back(path);
    const GameNode* child = &top.node->children[index];
    stack.push_back({child, std::move(path), 0});  // invalidates `top`
  }
}

bool has_variations(const GameNode& start) {
  std::vector<const GameNode*> stack{&start};
  while (!stack.empty()) {
    const GameNode* node = stack.back();
    stack.pop_back();
    if (node->children.size() > 1) return true;
    // Following the first child covers the whole subtree, since a node that reaches this line has
    // no second child.
    if (!node->children.empty()) stack.push_back(&node->children[0]);
  }
  return false;
}

// Lines are half-open row ranges, and empty ones are dropped. For a move, a side line of start,
// number, move and end, then another move, the result is [0,1) at depth 0, [1,5) at depth 1 and
// [5,6) at depth 0. The end row belongs to the line it closes, hence `i + 1`.
std::vector<DisplayLine> group_display_lines(const std::vector<MoveListRow>& rows) {
  std::vector<DisplayLine> lines;
  DisplayLine line;
  auto close = [&](std::size_t end) {
    line.last = end;
    if (line.last > line.first) lines.push_back(line);
    line.first = end;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MoveListRow& row = rows[i];
    if (row.is<MoveListRow::VariationStart>()) {
      close(i);
      line.depth = row.depth;
    } else if (row.is<MoveListRow::VariationEnd>()) {
      close(i + 1);
      line.depth = row.depth > 0 ? row.depth - 1 : 0;
    } else if (i > line.first && row.depth != line.depth) {
      close(i);
      line.depth = row.depth;
    }
  }
  close(rows.size());
  return lines;
}

float line_indent(std::size_t depth) {
  return std::round(static_cast<float>(depth) * 16.0f * 32.0f) / 32.0f;
}

bool is_main_line_path(const NodePath& path) {
  return std::all_of(path.begin(), path.end(), [](std::size_t i) { return i == 0; });
}

namespace {

bool past_line_end(const MoveListRow::Move& move, std::optional<std::uint32_t> line_end) {
  // The path length is the move's count in half-moves, so a line end of 10 takes in main-line
  // moves from path length 10 onward.
  return line_end && is_main_line_path(move.path) && move.path.size() >= *line_end;
}

}  // namespace

MoveCellLook move_cell_look(const MoveListRow::Move& move, std::optional<std::size_t> deviation,
                            std::optional<std::uint32_t> line_end) {
  // The index is 0-based while path lengths start at 1: deviation 4 is the move whose path has 5
  // entries. The flag is returned beside the look because a current move's look replaces the
  // deviation look.
  const bool is_deviation = deviation && is_main_line_path(move.path) && move.path.size() == *deviation + 1;
  const bool dimmed = past_line_end(move, line_end);
  MoveLook look = MoveLook::Plain;
  if (move.is_current)
    look = dimmed ? MoveLook::CurrentDimmed : MoveLook::Current;
  else if (is_deviation)
    look = MoveLook::Deviation;
  else if (dimmed)
    look = MoveLook::Dimmed;
  return {look, is_deviation};
}

MoveLook compact_move_look(const MoveListRow::Move& move, std::optional<std::uint32_t> line_end) {
  const bool dimmed = line_end && move.path.size() >= *line_end;
  if (move.is_current) return dimmed ? MoveLook::CurrentDimmed : MoveLook::Current;
  return dimmed ? MoveLook::Dimmed : MoveLook::Plain;
}

std::optional<bool> collapse_marker(const std::vector<MoveListRow>& rows, std::size_t first, std::size_t index,
                                    const GameNode& root, const CollapseMap& collapse) {
  const auto* move = rows[index].get_if<MoveListRow::Move>();
  if (!move) return std::nullopt;
  // The side line's first move: after its "(", its leading comments and its
  // move number, within the display line the "(" opened.
  std::size_t before = index;
  // With the start at row 4, a leading comment at 5, the number at 6 and the move at 7, `before`
  // goes from 7 to 5 and stops with the start just behind it. A later move of the line stops at
  // the preceding move or ordinary comment instead.
  while (before > first && (rows[before - 1].is<MoveListRow::MoveNumber>() ||
                            (rows[before - 1].is<MoveListRow::Comment>() &&
                             rows[before - 1].get_if<MoveListRow::Comment>()->leading))) {
    --before;
  }
  // Testing `first` beforehand keeps the lookup inside this display line and avoids index -1 at
  // row 0.
  if (before == first || !rows[before - 1].is<MoveListRow::VariationStart>()) return std::nullopt;
  const GameNode* node = game::node_at(root, move->path);
  if (!node || node->children.empty()) return std::nullopt;
  const auto it = collapse.find(move->path);
  return it != collapse.end() && it->second;
}

std::string move_number_text(const MoveListRow::MoveNumber& number) {
  return std::to_string(number.number) + (number.black ? "..." : ".");
}

}  // namespace morvex::app::move_list
