#pragma once
// One stored position of a game (one row of the positions files): the row the
// chess layer derives from a game's moves, written and indexed unchanged.

#include "chess/position_rows.h"

namespace morvex::database {

using PositionRow = chess::PositionRow;

}  // namespace morvex::database
