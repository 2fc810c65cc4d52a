#pragma once
// When the window draws its next frame without input. The run loop sleeps
// between frames; a frame asks for the next one at once while background
// work that changes the screen runs, for one at the background pace while
// engine slot A handshakes or analyses (its lines change many times a
// second; a person reads a few), and for one after a delay while a timer
// runs out (the position search's debounce, the "✓ Saved" label, an engine's
// handshake limit). Slot B keeps no frames coming: its output wakes the loop
// (at the same pace). With nothing running the loop sleeps until input or a
// background thread's wake-up (engine output, the open thread, file dialogs),
// so an idle window costs no processor time.

#include <chrono>
#include <optional>

namespace morvex::app {

// The pace of frames drawn for background output (engine lines): about ten
// a second is plenty for a person reading them; input still draws at once.
inline constexpr std::chrono::milliseconds kBackgroundFramePace{100};

// What the frame loop is asked for after a frame.
struct RepaintRequest {
  bool now = false;                                 // draw again at once
  std::optional<std::chrono::milliseconds> after;  // draw again after this long
  bool operator==(const RepaintRequest&) const = default;
};

// Adds a delayed wish to a request: the earliest delay wins.
void repaint_after(RepaintRequest& request, std::chrono::milliseconds delay);

// What runs while the frame is drawn, as the repaint rule reads it.
struct FrameActivity {
  bool tactics_running = false;          // a tactic scan has steps left
  bool review_running = false;           // Game Review waits for its engine, analyses or summarises
  bool slot_a_busy = false;              // engine slot A handshakes or analyses
  bool auto_search_outstanding = false;  // the automatic position search awaits its results
  bool database_working = false;         // some database imports, builds its index or exports
  bool selected_has_events = false;      // the selected database holds replies not yet taken
  bool package_job_running = false;      // a package export or import runs on its thread
  bool save_awaiting_reply = false;      // the move list's save row waits for the store
  bool study_timer_running = false;      // a training step waits for its time
  // Time left before the automatic position search is due.
  std::optional<std::chrono::nanoseconds> search_debounce_left;
  // Time left before the "✓ Saved" label goes.
  std::optional<std::chrono::nanoseconds> saved_label_left;
  // Time left before a handshaking engine (either slot) runs out of time.
  std::optional<std::chrono::nanoseconds> handshake_left;
};

RepaintRequest repaint_for(const FrameActivity& activity);

}  // namespace morvex::app
