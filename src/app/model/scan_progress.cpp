/*
 * Turns a run's state and cursors into the count, fraction and label of the progress bar, taking
 * the verification numbers from state 2 on.
 */
#include "app/model/scan_progress.h"

#include <algorithm>

namespace morvex::app {

ScanProgress scan_progress(const TacticsRunView& run) {
  const bool deep = run.state >= 2;
  ScanProgress p;
  p.total = deep ? run.verify_count : run.candidate_count;
  const std::size_t cursor = deep ? run.verify_cursor : run.scan_cursor;
  // With 40 candidates, cursor 11 gives 12/40 and cursor 40 still gives 40/40.
  p.done = std::min(p.total, cursor + 1);
  p.fraction = p.total == 0 ? 0.0f : static_cast<float>(p.done) / static_cast<float>(p.total);
  p.text = std::string(deep ? "Deep Scan" : "Shallow Scan") + " " + std::to_string(p.done) + "/" +
           std::to_string(p.total);
  return p;
}

}  // namespace morvex::app
