#pragma once

// The "Engine Profiles" window's content (which profile each slot runs, the
// saved profiles with their actions, saving a slot as a new profile) and the
// save-profile row under the slots. The window hands back at most one
// ProfileAction a frame; the panel carries it out.

#include <optional>
#include <vector>

#include "app/ui/engine/engine_panel_state.h"
#include "engine/engine_session.h"
#include "settings/engine_profile.h"

namespace morvex::app {

struct AppState;

struct ProfilesWindowResult {
  std::optional<ProfileAction> action;
  bool close_requested = false;
};

ProfilesWindowResult show_engine_profiles_content(AppState& state);

// The save-profile row; true when it saved (the settings file is then written).
[[nodiscard]] bool show_save_profile_row(AppState& state);

}  // namespace morvex::app
