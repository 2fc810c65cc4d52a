/*
 * Turns what the Engine tab's widgets report into changes of AppState, and turns session state
 * into the values the widgets draw. The drawing code passes clicks to apply_slot_requests and a
 * chosen ProfileAction to apply_profile_action; both work on the panel state, the two engine
 * sessions and the profile list. Profiles are tied to slots and to the default by name alone, so a
 * rename or delete has to reach those holders as well as the list. A true result from
 * apply_profile_action or save_profile_from_row asks the caller to write the settings file.
 */
#include "app/ui/engine/engine_panel_logic.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <utility>

#include "app/ui/app.h"
#include "chess/san.h"
#include "engine/profile_slot.h"
#include "engine/uci_moves.h"
#include "settings/engine_config.h"
#include "util/unicode.h"

namespace morvex::app {

using engine::EngineState;

const char* engine_slot_title(EngineSlot slot) { return slot == EngineSlot::A ? "Engine A" : "Engine B"; }

// A slot whose engine is still in its handshake or has failed keeps its view, so its status can be
// read: Handshaking in A with Idle in B gives OnlyA.
EnginePanelLayout engine_panel_layout(EngineState a, EngineState b) {
  const bool a_loaded = a != EngineState::Idle;
  const bool b_loaded = b != EngineState::Idle;
  if (a_loaded && b_loaded) return EnginePanelLayout::Both;
  if (a_loaded) return EnginePanelLayout::OnlyA;
  if (b_loaded) return EnginePanelLayout::OnlyB;
  return EnginePanelLayout::Empty;
}

// The status is a variant, and an alternative not tested here falls through to None, which leaves
// the normal tab in place.
ReviewView review_view_for(const training::GameReviewStatus& status) {
  if (std::holds_alternative<training::ReviewAnalyzing>(status)) return ReviewView::Progress;
  if (std::holds_alternative<training::ReviewStarting>(status) ||
      std::holds_alternative<training::ReviewSummarizing>(status))
    return ReviewView::Preparing;
  return ReviewView::None;
}

std::string review_progress_label(std::size_t ply, std::size_t total) {
  return "\U0001F50D Game Review in progress: position " + std::to_string(ply + 1) + "/" + std::to_string(total);
}

// The position being worked on does not count as done: with ply 10 of 40 the label reads 11/40
// while the fraction is 0.25. The zero test keeps 0/0 from producing NaN.
float review_progress_fraction(std::size_t ply, std::size_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(ply) / static_cast<float>(total);
}

// Takes the score by value, so the session's stored score keeps the engine's own sign. With Black
// to move, 35 becomes -35; with White to move it passes unchanged.
engine::Score shown_score(engine::Score score, bool black_to_move) {
  // Negating INT32_MIN would overflow; no engine reports it, but the value
  // comes from outside.
  if (black_to_move) score.value = score.value == INT32_MIN ? INT32_MAX : -score.value;
  return score;
}

std::string shown_score_text(engine::Score score, bool black_to_move) {
  return engine::format_score(shown_score(score, black_to_move));
}

std::optional<std::string> slot_error_line(const engine::EngineSession& session) {
  if (!session.last_error()) return std::nullopt;
  // In the Error state the status already carries state_error, so the same text would appear
  // twice. A different last error is still shown, and so is one left over in another state.
  if (session.state() == EngineState::Error && *session.last_error() == session.state_error()) return std::nullopt;
  return *session.last_error();
}

// The order of the tests matters. The puzzle test comes before the position test, so lines that do
// belong to the board stay hidden during a puzzle too. A best move without lines already counts as
// output.
SlotAnalysisShown slot_analysis_shown(const engine::EngineSession& session, const chess::Position& board,
                                      bool engine_help_hidden) {
  const bool has_output = !session.lines().empty() || session.best_move().has_value();
  const bool searching = session.state() == EngineState::Analyzing;
  if (!has_output && !searching) return SlotAnalysisShown::None;
  if (engine_help_hidden) return SlotAnalysisShown::PuzzleHidden;
  if (session.lines_belong_to(board)) return has_output ? SlotAnalysisShown::Lines : SlotAnalysisShown::None;
  // A search about to start on the board's position: its lines come soon.
  if (session.start_pending() || !searching) return SlotAnalysisShown::None;
  // Reached only by a running search with no start pending whose lines belong to another position.
  // Old output of a stopped search gets None above instead of this note.
  return SlotAnalysisShown::OtherPosition;
}

std::optional<std::string_view> slot_analysis_note(SlotAnalysisShown shown) {
  switch (shown) {
    case SlotAnalysisShown::OtherPosition: return kOtherPositionNote;
    case SlotAnalysisShown::PuzzleHidden: return kPuzzleHiddenNote;
    case SlotAnalysisShown::Lines:
    case SlotAnalysisShown::None: return std::nullopt;
  }
  return std::nullopt;
}

const char* slot_status_text(EngineState state) {
  switch (state) {
    case EngineState::Idle: return "Status: Unloaded";
    case EngineState::Handshaking: return "Status: Loading\u2026";
    case EngineState::Ready: return "Status: Ready";
    case EngineState::Analyzing: return "Status: ";
    case EngineState::Error: return "Error: ";
  }
  return "";
}

std::optional<std::uint8_t> multipv_after_minus(std::uint8_t current) {
  // Tested before the subtraction, because a count of 0 would otherwise wrap to 255 in the cast
  // back to eight bits.
  if (current <= engine::kMinMultiPv) return std::nullopt;
  return static_cast<std::uint8_t>(current - 1);
}

std::optional<std::uint8_t> multipv_after_plus(std::uint8_t current) {
  if (current >= engine::kMaxMultiPv) return std::nullopt;
  return static_cast<std::uint8_t>(current + 1);
}

PvCell pv_cell(std::size_t move_count) {
  // A line of exactly 8 moves gives {8, false}; one of 9 gives {8, true}, so the ellipsis appears
  // only when something was cut.
  return PvCell{std::min(move_count, PV_PREVIEW_MOVES), move_count > PV_PREVIEW_MOVES};
}

std::optional<chess::Position> position_after_moves(const chess::Position& start,
                                                    const std::vector<std::string>& moves, std::size_t n) {
  chess::Position position = start;
  // SAN has meaning only in the position it is played from, so each move is parsed against the
  // position the earlier ones produced. Asking for 3 moves of a 2-move line plays both and then
  // yields none at i = 2, not a shorter replay.
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= moves.size()) return std::nullopt;
    auto move = chess::parse_san(position, moves[i]);
    if (!move) return std::nullopt;
    position = position.apply_move(*move);
  }
  return position;
}

void apply_slot_requests(AppState& state, const SlotViewRequests& a, const SlotViewRequests& b,
                         bool empty_state_profiles_clicked) {
  EnginePanelState& panel = state.engine_panel;
  // One click is enough to hand over both sessions, which keeps the two engines on the same board
  // position.
  if (a.start_clicked || b.start_clicked) {
    std::array<engine::EngineSession*, 2> slots{&state.engine_a, &state.engine_b};
    engine::sync_engine_position(state.game.current_position(), slots);
  }
  if (a.settings_clicked || b.settings_clicked) {
    panel.options_window_slot = a.settings_clicked ? EngineSlot::A : EngineSlot::B;
    panel.engine_options_open = true;
  }
  if (a.profiles_clicked || b.profiles_clicked || empty_state_profiles_clicked) panel.engine_profiles_open = true;
  // Opening the row also wipes what was typed for an earlier save, so a name meant for one slot
  // cannot carry over to the other.
  if (a.save_profile_clicked || b.save_profile_clicked) {
    panel.save_profile_slot = a.save_profile_clicked ? EngineSlot::A : EngineSlot::B;
    panel.save_profile_name.clear();
    panel.save_profile_set_default = false;
  }
}

void apply_engine_options(AppState& state) {
  EnginePanelState& panel = state.engine_panel;
  // Without a slot nothing is sent, but the window is still closed below.
  if (panel.options_window_slot) {
    // Stops an analysis, sends both options only from Ready, restarts the
    // analysis at the next "readyok"; Handshaking and Error get nothing.
    state.slot(*panel.options_window_slot).apply_hash_and_threads(panel.engine_hash_mb, panel.engine_threads);
  }
  cancel_engine_options(state);
}

// Only the window flag and its slot are reset. The edited Hash and Threads stay in the panel,
// where option_values reads them for the next saved or updated profile.
void cancel_engine_options(AppState& state) {
  state.engine_panel.engine_options_open = false;
  state.engine_panel.options_window_slot.reset();
}

// The signed 64-bit parameter lets a negative or oversized entry arrive intact and be clamped
// before it is narrowed: -5 becomes 1 and 70000 becomes 65536.
std::uint32_t clamp_hash_mb(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, kMinHashMb, kMaxHashMb));
}

std::uint32_t clamp_threads(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, kMinThreads, kMaxThreads));
}

namespace {

// These are the form's current numbers, not values read back from an engine, and they are the same
// for both slots.
std::map<std::string, std::string> option_values(const EnginePanelState& panel) {
  return {{"Hash", std::to_string(panel.engine_hash_mb)}, {"Threads", std::to_string(panel.engine_threads)}};
}

// The result points into the vector, so it must not be used after the list has grown, shrunk or
// been reassigned. Null means that no profile has the name.
const settings::EngineProfile* find_profile(const std::vector<settings::EngineProfile>& profiles,
                                            std::string_view name) {
  auto it = std::ranges::find(profiles, name, &settings::EngineProfile::name);
  return it == profiles.end() ? nullptr : &*it;
}

// Every holder of the name (both slots, the default) gets `replacement`.
void replace_profile_name(AppState& state, std::string_view name, const std::optional<std::string>& replacement) {
  // The name is a view and must not refer to a slot's or the default's own string, since those are
  // overwritten here. The callers pass strings held by the action. A slot without a profile name
  // never matches.
  for (engine::EngineSession* slot : {&state.engine_a, &state.engine_b})
    if (slot->profile_name() == name) slot->set_profile_name(replacement);
  if (state.default_profile == name) state.default_profile = replacement;
}

}  // namespace

// Call this before giving the slot its new name: the slot's present profile name is what finds the
// executable path. If that name is no longer in the list, the session's own path is used.
settings::EngineProfile profile_from_slot(const AppState& state, EngineSlot slot, std::string_view name) {
  const engine::EngineSession& session = state.slot(slot);
  settings::EngineProfile profile;
  profile.name = std::string(util::trim_white_space(name));
  const settings::EngineProfile* loaded =
      session.profile_name() ? find_profile(state.profiles, *session.profile_name()) : nullptr;
  if (loaded)
    profile.engine_path = loaded->engine_path;
  else if (session.engine_path())
    profile.engine_path = *session.engine_path();
  profile.uci_options = option_values(state.engine_panel);
  profile.multi_pv = session.multi_pv();
  return profile;
}

std::optional<ProfileAction> commit_profile_rename(EnginePanelState& panel,
                                                   const std::vector<settings::EngineProfile>& profiles) {
  if (!panel.profile_rename_target) return std::nullopt;
  // Copied because the target is reset before the action is built.
  const std::string old_name = *panel.profile_rename_target;
  const std::string new_name(util::trim_white_space(panel.profile_rename_text));
  if (new_name.empty()) return std::nullopt;
  // Keeping the old name is allowed; without the first test the profile would collide with itself.
  // The comparison uses the trimmed text, so " Fast " is refused when another profile is called
  // "Fast".
  if (new_name != old_name && find_profile(profiles, new_name) != nullptr) return std::nullopt;
  panel.profile_rename_target.reset();
  panel.profile_rename_text.clear();
  return profile_action::Rename{old_name, new_name};
}

bool apply_profile_action(AppState& state, const ProfileAction& action) {
  EnginePanelState& panel = state.engine_panel;
  // Each branch answers whether the settings file has to be written, so false covers both a
  // refused action and one that changes nothing to be stored at once.
  return std::visit(
      [&](const auto& a) -> bool {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, profile_action::Activate>) {
          if (a.index >= state.profiles.size()) return false;
          // A copy, so the load does not hold a reference into a list that is itself part of the
          // state being changed.
          const settings::EngineProfile profile = state.profiles[a.index];
          state.load_profile_into_slot(a.slot, profile);
          return false;
        } else if constexpr (std::is_same_v<A, profile_action::Rename>) {
          // The list decides first. If it refuses the rename, slots and default keep the old name
          // and still match their profile.
          if (!settings::EngineConfig::rename_profile(state.profiles, a.old_name, a.new_name)) return false;
          replace_profile_name(state, a.old_name, a.new_name);
          return true;
        } else if constexpr (std::is_same_v<A, profile_action::Update>) {
          const engine::EngineSession& session = state.slot(a.slot);
          if (session.state() == EngineState::Idle) return false;
          const settings::EngineProfile* existing = find_profile(state.profiles, a.name);
          // The stored executable path is carried over, so an update replaces only the options and
          // the MultiPV count, even when the slot runs a different engine.
          std::string path = existing ? existing->engine_path : std::string();
          // The action is offered only for a profile that exists, so there is no miss to report.
          static_cast<void>(settings::EngineConfig::update_profile(state.profiles, a.name, std::move(path),
                                                                   option_values(panel), session.multi_pv()));
          return true;
        } else if constexpr (std::is_same_v<A, profile_action::ConfirmDelete>) {
          std::erase_if(state.profiles, [&](const settings::EngineProfile& p) { return p.name == a.name; });
          replace_profile_name(state, a.name, std::nullopt);
          panel.profile_pending_delete.reset();
          return true;
        } else if constexpr (std::is_same_v<A, profile_action::CancelDelete>) {
          panel.profile_pending_delete.reset();
          return false;
        } else if constexpr (std::is_same_v<A, profile_action::SaveCurrent>) {
          // Built while the slot still has its old name, which supplies the path. The slot is
          // renamed next, before the profile is moved into the list and its name can no longer be
          // read.
          settings::EngineProfile profile = profile_from_slot(state, a.slot, panel.new_profile_name);
          if (profile.name.empty()) return false;
          state.slot(a.slot).set_profile_name(profile.name);
          settings::EngineConfig::upsert_profile(state.profiles, std::move(profile));
          panel.new_profile_name.clear();
          return false;  // reaches the file with the next write
        } else {
          // Turns a new ProfileAction alternative without a branch of its own into a compile error
          // instead of treating it as SetDefault.
          static_assert(std::is_same_v<A, profile_action::SetDefault>);
          // A scratch record on a copy of the list: the call's verdict is used, and only the name
          // goes back into the state.
          settings::EngineConfig record;
          record.profiles = state.profiles;
          if (!settings::EngineConfig::set_default_profile(record, a.name)) return false;
          state.default_profile = a.name;
          return true;
        }
      },
      action);
}

bool save_profile_from_row(AppState& state) {
  EnginePanelState& panel = state.engine_panel;
  if (!panel.save_profile_slot) return false;
  const std::string name(util::trim_white_space(panel.save_profile_name));
  // The limit counts bytes, not characters: 40 letters of two bytes each make 80 and are refused.
  if (name.empty() || name.size() > kMaxProfileNameBytes) return false;
  const EngineSlot slot = *panel.save_profile_slot;
  // The profile is built here, before the next line renames the slot, because the slot's old
  // profile name leads to the executable path.
  settings::EngineConfig::upsert_profile(state.profiles, profile_from_slot(state, slot, name));
  state.slot(slot).set_profile_name(name);
  if (panel.save_profile_set_default) state.default_profile = name;
  panel.save_profile_slot.reset();
  panel.save_profile_name.clear();
  panel.save_profile_set_default = false;
  return true;
}

}  // namespace morvex::app
