#pragma once

// What the Engine tab keeps between frames (window flags, edit buffers, the
// option values of the options form) and the small values its parts hand
// each other within a frame. No ImGui types: the panel's decisions are
// tested without a window. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/dock_state.h"
#include "app/ui/widgets/drawn_items.h"

namespace morvex::app {

// Engine slot A or B; where a slot or none is stored in one byte, A is 0,
// B is 1 and none is 2.
enum class EngineSlot : std::uint8_t { A = 0, B = 1 };

inline constexpr std::uint32_t kDefaultHashMb = 16;
inline constexpr std::uint32_t kDefaultThreads = 1;
inline constexpr std::uint32_t kMinHashMb = 1;
inline constexpr std::uint32_t kMaxHashMb = 65536;
inline constexpr std::uint32_t kMinThreads = 1;
inline constexpr std::uint32_t kMaxThreads = 256;
// Longest profile name the save-profile row accepts, in bytes (after trimming).
inline constexpr std::size_t kMaxProfileNameBytes = 64;

// A button the panel drew in the last frame, by a stable key ("A:▶ Start",
// "profile 2:Activate"), for tests that click it and for diagnostics.
using DrawnEngineItem = DrawnItem;

struct EnginePanelState {
  bool engine_profiles_open = false;
  bool engine_options_open = false;
  std::optional<EngineSlot> options_window_slot;
  // The save-profile row is shown for this slot; none hides it.
  std::optional<EngineSlot> save_profile_slot;
  std::string save_profile_name;
  bool save_profile_set_default = false;
  // One Hash/Threads pair for both slots, kept as last edited for the run.
  std::uint32_t engine_hash_mb = kDefaultHashMb;
  std::uint32_t engine_threads = kDefaultThreads;
  std::string new_profile_name;
  std::optional<std::string> profile_pending_delete;
  std::optional<std::string> profile_rename_target;
  std::string profile_rename_text;
  EngineSlot profile_slot_choice = EngineSlot::A;
  // "Load Engine" asks for an engine executable for this slot; the native
  // file dialogs take the request (open one file, no name filters, the
  // title in engine_file_title) and load the chosen file into the slot.
  std::optional<EngineSlot> engine_file_request;
  std::string engine_file_title;

  // Rebuilt every frame while the tab is drawn.
  std::vector<DrawnEngineItem> drawn_items;
};

// What one slot view asks of the panel in a frame.
struct SlotViewRequests {
  bool start_clicked = false;
  bool settings_clicked = false;
  bool profiles_clicked = false;
  bool save_profile_clicked = false;
  bool operator==(const SlotViewRequests&) const = default;
};

// The one action the profiles window hands back in a frame.
namespace profile_action {
struct Activate {
  std::size_t index = 0;  // into the profile list
  EngineSlot slot = EngineSlot::A;
  bool operator==(const Activate&) const = default;
};
struct Rename {
  std::string old_name;
  std::string new_name;
  bool operator==(const Rename&) const = default;
};
struct Update {
  std::string name;
  EngineSlot slot = EngineSlot::A;
  bool operator==(const Update&) const = default;
};
struct ConfirmDelete {
  std::string name;
  bool operator==(const ConfirmDelete&) const = default;
};
struct CancelDelete {
  bool operator==(const CancelDelete&) const = default;
};
struct SaveCurrent {
  EngineSlot slot = EngineSlot::A;
  bool operator==(const SaveCurrent&) const = default;
};
struct SetDefault {
  std::string name;
  bool operator==(const SetDefault&) const = default;
};
}  // namespace profile_action

using ProfileAction =
    std::variant<profile_action::Activate, profile_action::Rename, profile_action::Update,
                 profile_action::ConfirmDelete, profile_action::CancelDelete, profile_action::SaveCurrent,
                 profile_action::SetDefault>;

// "Engine A", "Engine B".
const char* engine_slot_title(EngineSlot slot);

}  // namespace morvex::app
