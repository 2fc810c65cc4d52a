#pragma once

// Filling the header editor's texts from a game's header.

#include "app/model/toolbar_state.h"
#include "game/game_record.h"

namespace morvex::app {

// The nine texts and the result choice from `metadata` (absent values as
// empty texts, the date as "YYYY.MM.DD" with "??" for an unknown month or
// day, or a date text kept as written); the three error texts cleared.
void fill_header_editor(ToolbarState& toolbar, const game::GameMetadata& metadata);

}  // namespace morvex::app
