#pragma once
// Moving the current move from the move list (navigation bar, arrow keys,
// clicks) and keeping the collapse map in step with it: a collapsed side
// line never hides the current move.

#include <cstddef>

#include "app/move_list/move_list_state.h"
#include "game/game_state.h"

namespace morvex::app::move_list {

// Removes every entry whose key is a proper prefix of `path`, so every side
// line that holds the node at `path` shows expanded.
void reveal_path(CollapseMap& collapse, const game::NodePath& path);

// Whether the current node exists and has a continuation.
bool has_next(const game::GameState& game);

// The left arrow and "<": the move before (the parent node); nothing at the start.
void step_back(game::GameState& game);
// "|<": the start position.
void go_to_start(game::GameState& game);
// ">|": follows the first continuations to the end of the current line.
void go_to_line_end(game::GameState& game);

// Both arrow keys of a frame, left first.
void apply_arrow_keys(game::GameState& game, bool left, bool right);

// Flips the side line at `variation` (an absent entry becomes collapsed).
// When it collapsed while the current move lies inside it past its first
// move, the first move becomes current. Gives true when the current move
// moved (the list then scrolls to it).
bool toggle_collapse(CollapseMap& collapse, game::GameState& game, const game::NodePath& variation);

// Every side line collapsed except those holding the current move.
void collapse_all(CollapseMap& collapse, const game::GameState& game);

// A click on a move in the Analysis view: it becomes current (a path that no
// longer matches the tree is ignored) and the side lines holding it open.
void select_move(CollapseMap& collapse, game::GameState& game, const game::NodePath& path);

}  // namespace morvex::app::move_list
