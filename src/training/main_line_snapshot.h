#pragma once
// The main line of a game as it stood at one moment: a run that takes many
// frames works on this copy, so loading another game or playing on the board
// while it runs changes nothing of what it analyses or stores.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/position.h"
#include "game/game_state.h"

namespace morvex::training {

struct MainLineSnapshot {
  // Every node of the main line (root, then always the first child):
  // positions[i] is the position after i plies.
  std::vector<chess::Position> positions;
  // sans[i]: the SAN stored for the move from positions[i] to positions[i+1]
  // (none when the node has no text); one fewer than positions.
  std::vector<std::optional<std::string>> sans;
  std::optional<std::uint64_t> source_game_id;
  std::optional<std::uint64_t> source_database;  // the id value of the open database
};

MainLineSnapshot snapshot_main_line(const game::GameState& game);

}  // namespace morvex::training
