#pragma once
// PGN text of the game on the board, for the "Save PGN" file action.

#include <string>

#include "game/game_node.h"
#include "game/game_record.h"

namespace morvex::game {

// The seven roster tags (Event, Site, Date, Round, White, Black, Result; an
// absent value as "?", no date as "????.??.??"), for a tree whose root is not
// the standard start also SetUp "1" and FEN, an empty line, then the main line
// numbered on one line followed by the result. Tag values escape '"' and '\'.
// Move numbers continue from the start position's move number, and a first
// move by Black is numbered "N...". Lines end with a line feed. Cannot fail.
std::string export_game_pgn(const GameNode& root, const GameMetadata& metadata);

}  // namespace morvex::game
