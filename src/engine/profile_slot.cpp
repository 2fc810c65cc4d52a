/*
 * Turns a saved profile into a loading engine slot, whose options wait in the session until the
 * first "readyok", and starts analysis of the board in ready slots.
 */
#include "engine/profile_slot.h"

#include <string>

namespace morvex::engine {

OptionList profile_option_list(const settings::EngineProfile& profile) {
  OptionList options;
  options.reserve(profile.uci_options.size() + 1);
  for (const auto& [name, value] : profile.uci_options) options.emplace_back(name, value);
  options.emplace_back("MultiPV", std::to_string(clamp_multi_pv(profile.multi_pv)));
  return options;
}

void load_profile_into_slot(EngineSession& slot, const settings::EngineProfile& profile) {
  // Must come before the queueing: unload() clears queued options, and load() would itself unload
  // a slot that is not Idle.
  if (slot.state() != EngineState::Idle) slot.unload();
  slot.set_queued_options(profile_option_list(profile));
  // Through set_multipv so the value is clamped; the slot is idle, so nothing is sent.
  slot.set_multipv(profile.multi_pv);
  slot.set_profile_name(profile.name);
  slot.load(profile.engine_path);
}

void sync_engine_position(const chess::Position& board, std::span<EngineSession* const> slots) {
  std::string fen;
  for (EngineSession* slot : slots) {
    if (slot == nullptr || slot->state() != EngineState::Ready || !slot->active()) continue;
    // Built once, for the first slot that needs it.
    if (fen.empty()) fen = board.to_fen();
    slot->analyze_infinite(fen);
  }
}

}  // namespace morvex::engine
