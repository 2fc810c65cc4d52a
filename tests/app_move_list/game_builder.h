#pragma once
// Builds game trees for the move list's tests from SAN moves.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "game/game_state.h"

namespace morvex::app::move_list::testing {

// Plays `moves` from the node at `from` in analysis mode, so a move that
// differs from the existing continuation opens a side line. The current
// path ends on the last move played.
inline void play_line(game::GameState& game, const game::NodePath& from, std::initializer_list<std::string_view> moves) {
  game.analysis_mode = true;
  game.set_current_path(from);
  ASSERT_EQ(game.current_path, from);
  for (std::string_view san : moves) {
    auto played = game::play_san_move(game, san);
    ASSERT_TRUE(played.has_value()) << played.error();
  }
}

// 1. e4 e5 (1... c5 2. Nf3) 2. Nf3: the layout's worked example.
inline game::GameState worked_example() {
  game::GameState game;
  play_line(game, {}, {"e4", "e5", "Nf3"});
  play_line(game, {0}, {"c5", "Nf3"});
  game.set_current_path({});
  return game;
}

}  // namespace morvex::app::move_list::testing
