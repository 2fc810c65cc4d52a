#pragma once

// The Zerivad Edezadaro part of the toolbar row: what its progress bar shows.

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvex::app {

// What the toolbar row reads of a Zerivad Edezadaro run. States 0 and 1 are
// the first pass over the candidate positions, 2 and 3 the verification
// pass, 4 done.
struct TacticsRunView {
  std::uint8_t state = 0;
  std::size_t candidate_count = 0;  // first pass: positions to scan
  std::size_t scan_cursor = 0;
  std::size_t verify_count = 0;  // verification pass: positions to verify
  std::size_t verify_cursor = 0;
  std::size_t puzzles_found = 0;
  bool in_progress() const { return state < 4; }
};

struct ScanProgress {
  std::size_t done = 0;
  std::size_t total = 0;
  float fraction = 0.0f;  // done / total, 0 when the total is 0
  std::string text;       // "Shallow Scan 12/40"
};

// done = min(total, cursor + 1): the position being worked on counts, and
// a cursor past the end never shows more than the total.
ScanProgress scan_progress(const TacticsRunView& run);

}  // namespace morvex::app
