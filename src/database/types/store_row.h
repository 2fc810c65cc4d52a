#pragma once
// The stores' name for the game row type, which lives at the game level.

#include "game/game_row.h"

namespace morvex::database {

using game::GameRow;

}  // namespace morvex::database
