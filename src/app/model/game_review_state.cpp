/*
 * Tests which alternative the state variant holds; idle, complete and failed count as not running.
 */
#include "app/model/game_review_state.h"

namespace morvex::app {

bool review_in_progress(const ReviewState& state) {
  return std::holds_alternative<ReviewWaitingForEngine>(state) || std::holds_alternative<ReviewAnalyzing>(state) ||
         std::holds_alternative<ReviewSummarizing>(state);
}

}  // namespace morvex::app
