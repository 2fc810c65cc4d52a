#pragma once
// The conversions between the board's game records and the columnar store's
// rows (database/columns/stored_game.h), under the names the application's
// code uses.

#include "database/columns/stored_game.h"

namespace morvex::app {

using database::game_to_store_record;
using database::position_rows_for_moves;
using database::store_record_to_game;

}  // namespace morvex::app
