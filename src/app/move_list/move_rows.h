#pragma once
// The game tree flattened into move-list rows in movetext reading order, the
// grouping of rows into indented display lines, and the look of each cell.
// Rows are rebuilt every frame; nothing here keeps state.
//
// The layout never recurses along a line: a game of thousands of plies with
// nested side lines lays out with a small explicit stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/move_list/move_list_state.h"
#include "game/game_node.h"

namespace morvex::app::move_list {

struct MoveListRow {
  // One move: its SAN ("??" for a node without one), its glyph texts in
  // stored order, its path, and whether it is the current move.
  struct Move {
    std::string san;
    std::vector<std::string> nag_texts;
    game::NodePath path;
    bool is_current = false;
    bool operator==(const Move&) const = default;
  };
  // One comment of the node at `path` (the empty path: before the first
  // move). `leading`: a comment that stands before the node's move, at the
  // start of the side line the node opens.
  struct Comment {
    std::string text;
    game::NodePath path;
    bool leading = false;
    bool operator==(const Comment&) const = default;
  };
  // The full-move number before a move; `black`: shown "N..." for Black's move.
  struct MoveNumber {
    std::uint32_t number = 0;
    bool black = false;
    bool operator==(const MoveNumber&) const = default;
  };
  struct VariationStart {
    bool operator==(const VariationStart&) const = default;
  };
  struct VariationEnd {
    bool operator==(const VariationEnd&) const = default;
  };
  // The hidden rest of a collapsed variation whose first move is at `path`.
  struct Collapsed {
    game::NodePath path;
    bool operator==(const Collapsed&) const = default;
  };

  using Variant = std::variant<Move, Comment, MoveNumber, VariationStart, VariationEnd, Collapsed>;

  Variant value;
  std::size_t depth = 0;  // nesting depth of the line the row belongs to

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const MoveListRow&) const = default;
};

// The rows of the whole tree (`full_tree`) or of the main line only (no
// comments, glyphs, side lines or collapse markers; the map is not read).
// Moves are numbered from the root position's full-move number; a line that
// opens with Black's move starts with "N..." (a game set up with Black to
// move reads "30... Kd7").
std::vector<MoveListRow> build_move_rows(const game::GameNode& root, bool full_tree,
                                         const game::NodePath& current_path, const CollapseMap& collapse);

// Appends the rows of the subtree of `node`, which stands at `path`, `depth`
// and `ply` (its numbering ply, game/move_numbers.h: 0 before White's first
// move), in reading order.
void layout_move_rows(const game::GameNode& node, const game::NodePath& current_path, const game::NodePath& path,
                      std::size_t depth, std::size_t ply, const CollapseMap& collapse,
                      std::vector<MoveListRow>& out);

// Appends the path of every variation start below `node` (every node whose
// last index is not 0), depth first: a child's own path, then the starts below it.
void collect_all_paths(const game::GameNode& node, const game::NodePath& path, std::vector<game::NodePath>& out);

// Whether `node` or any node below it has more than one child.
bool has_variations(const game::GameNode& node);

// Whether the variation starting at `path` shows collapsed: its entry is true
// and its first move has a continuation.
bool is_collapsed(const CollapseMap& collapse, const game::NodePath& path, const game::GameNode& first_move);

// The rows [first, last) drawn as one wrapping run, indented by depth.
struct DisplayLine {
  std::size_t depth = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const DisplayLine&) const = default;
};

// Groups the rows into display lines: a variation start opens a line, a
// variation end closes one, and a change of depth starts a new one.
std::vector<DisplayLine> group_display_lines(const std::vector<MoveListRow>& rows);

// Indentation of a display line in points: 16 per level, on a 1/32 grid.
float line_indent(std::size_t depth);

// How a move cell is drawn, first match wins: the current move (dimmed past
// the line end), the repertoire deviation, a main-line move past the line
// end, plain.
enum class MoveLook : std::uint8_t { Current, CurrentDimmed, Deviation, Dimmed, Plain };

struct MoveCellLook {
  MoveLook look = MoveLook::Plain;
  bool deviation_hover = false;  // the deviation move, whatever its look
  bool operator==(const MoveCellLook&) const = default;
};

// `deviation`: 0-based index of the first main-line move off the repertoire;
// `line_end`: the line-end marker in plies.
MoveCellLook move_cell_look(const MoveListRow::Move& move, std::optional<std::size_t> deviation,
                            std::optional<std::uint32_t> line_end);

// The Game view's look: current (dimmed past the line end), dimmed past the
// line end, plain; no deviation.
MoveLook compact_move_look(const MoveListRow::Move& move, std::optional<std::uint32_t> line_end);

bool is_main_line_path(const game::NodePath& path);

// The collapse marker before the move at `rows[index]` of a display line
// [first, last): none unless the move opens a side line (after its start,
// with its leading comments and number between) and goes on after its first move;
// otherwise whether the side line shows collapsed ("▶") or expanded ("▼").
std::optional<bool> collapse_marker(const std::vector<MoveListRow>& rows, std::size_t first, std::size_t index,
                                    const game::GameNode& root, const CollapseMap& collapse);

// "12." or "12...".
std::string move_number_text(const MoveListRow::MoveNumber& number);

}  // namespace morvex::app::move_list
