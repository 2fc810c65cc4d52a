#include "app/model/repaint_rule.h"

namespace morvex::app {

void repaint_after(RepaintRequest& request, std::chrono::milliseconds delay) {
  if (!request.after || delay < *request.after) request.after = delay;
}

RepaintRequest repaint_for(const FrameActivity& a) {
  RepaintRequest request;
  request.now = a.tactics_running || a.review_running || a.auto_search_outstanding || a.database_working ||
                a.selected_has_events || a.package_job_running || a.save_awaiting_reply || a.study_timer_running;
  if (a.slot_a_busy && !request.now) repaint_after(request, kBackgroundFramePace);
  // A timer wakes the loop when it runs out, rounded up so the frame that
  // wakes finds it expired.
  for (const auto& left : {a.search_debounce_left, a.saved_label_left, a.handshake_left}) {
    if (left) repaint_after(request, std::chrono::ceil<std::chrono::milliseconds>(*left));
  }
  return request;
}

}  // namespace morvex::app
