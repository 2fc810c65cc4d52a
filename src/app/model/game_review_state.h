#pragma once

// The Game Review run as the rest of the interface reads it: which step the
// run is in, the position being evaluated, the search depth and the pending
// texts for the status line. The run's own steps (collecting the positions,
// driving engine slot A, the swing summary) advance this state; the views
// only read it. Plain data, user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace morvex::app {

struct ReviewIdle {
  bool operator==(const ReviewIdle&) const = default;
};
// Slot A has no engine ready yet.
struct ReviewWaitingForEngine {
  bool operator==(const ReviewWaitingForEngine&) const = default;
};
// Evaluating position `cursor` (from 0) of `count` (at least 1).
struct ReviewAnalyzing {
  std::size_t cursor = 0;
  std::size_t count = 1;
  bool operator==(const ReviewAnalyzing&) const = default;
};
// Every position evaluated; the summary is not made yet.
struct ReviewSummarizing {
  bool operator==(const ReviewSummarizing&) const = default;
};
struct ReviewComplete {
  bool operator==(const ReviewComplete&) const = default;
};
struct ReviewFailed {
  std::string message;
  bool operator==(const ReviewFailed&) const = default;
};

using ReviewState =
    std::variant<ReviewIdle, ReviewWaitingForEngine, ReviewAnalyzing, ReviewSummarizing, ReviewComplete, ReviewFailed>;

// Search depth of a new run.
inline constexpr std::uint32_t kDefaultReviewDepth = 20;

struct GameReviewState {
  ReviewState state = ReviewIdle{};
  std::uint32_t depth = kDefaultReviewDepth;
  bool settings_open = false;
  // 0 White, 1 Black.
  std::uint8_t preparedness_side = 0;
  // "Failed to save review: …", moved to the status line by the frame.
  std::optional<std::string> save_error;
};

// WaitingForEngine, Analyzing and Summarizing: a run is under way.
bool review_in_progress(const ReviewState& state);

}  // namespace morvex::app
