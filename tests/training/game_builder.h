#pragma once
// Games for the training tests, built move by move on a GameState.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/position.h"
#include "game/game_state.h"

namespace morvex::training::testing {

// A game of `sans` played from `fen` (the standard start when empty).
inline game::GameState game_of(const std::vector<std::string>& sans, const std::string& fen = "") {
  game::GameState state;
  if (!fen.empty()) state.reset_to_position(*chess::Position::from_fen(fen));
  for (const std::string& san : sans) {
    auto played = game::play_san_move(state, san);
    EXPECT_TRUE(played.has_value()) << san << ": " << (played ? "" : played.error());
  }
  return state;
}

// Comments of the main-line node after `ply` plies.
inline const std::vector<std::string>& comments_after(const game::GameState& state, std::size_t ply) {
  const game::GameNode* node = &state.root;
  for (std::size_t i = 0; i < ply; ++i) node = &node->children.front();
  return node->comments;
}

}  // namespace morvex::training::testing
