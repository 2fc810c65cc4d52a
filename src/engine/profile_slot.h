#pragma once
// Starting a saved engine profile in a slot, and letting analysing slots
// follow the board.

#include <span>

#include "chess/position.h"
#include "engine/engine_session.h"
#include "settings/engine_profile.h"

namespace morvex::engine {

// The option lines a profile queues for the engine's first "readyok": its
// options in map order, then ("MultiPV", n) last, n clamped to 1..10.
OptionList profile_option_list(const settings::EngineProfile& profile);

// Unloads whatever runs in the slot, queues the profile's options, takes
// its MultiPV (clamped to 1..10) and name, and loads its executable. The
// outcome shows in the slot's state and last error; the profile name stays
// set even when the executable fails to start.
void load_profile_into_slot(EngineSession& slot, const settings::EngineProfile& profile);

// Every given slot that is Ready and active starts an infinite analysis of
// `board`; slots in other states are left alone.
void sync_engine_position(const chess::Position& board, std::span<EngineSession* const> slots);

}  // namespace morvex::engine
