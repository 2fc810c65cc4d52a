/*
 * Scores a game's main line position by position and passes the scores to
 * database::analyze_swings. start only fills the GameReviewState and never touches the engine;
 * game_review_step must then be called repeatedly, and each call picks one branch by the current
 * status. Data moves from positions through the slot into evaluations, where entry i belongs to
 * positions[i], until the list runs out. Two evaluations are the minimum for a summary, on the
 * normal path as well as after a timeout. is_reviewed_game and review_profile stand beside the run
 * and change none of its state.
 */
#include "training/game_review.h"

#include <algorithm>

#include "database/analysis/swing.h"

namespace morvex::training {

namespace {

// Complete with the swing summary of the evaluations so far (at least two).
void complete(GameReviewState& review) {
  // A game without a source id is summarized under id 0.
  auto summary = database::analyze_swings(review.source_game_id.value_or(0), review.evaluations);
  if (summary)
    review.status = ReviewComplete{std::move(*summary)};
  else
    review.status = ReviewFailed{summary.error()};
}

// ply must be below positions.size(), since it is used as an unchecked index. The timer restarts
// with each request, so the time limit applies to one position and not to the whole run.
void request_search(GameReviewState& review, SearchSlot& slot, std::size_t ply, GameReviewState::Clock::time_point now) {
  slot.analyze_depth(review.positions[ply], review.depth);
  review.ply_started_at = now;
  review.status = ReviewAnalyzing{ply, review.positions.size()};
}

void step_starting(GameReviewState& review, SearchSlot& slot, GameReviewState::Clock::time_point now) {
  // Only Ready starts a search. Handshaking and Analyzing keep the status at Starting, so the next
  // step looks at the slot again.
  switch (slot.state()) {
    case engine::EngineState::Idle: review.status = ReviewFailed{std::string(kNoReviewProfileText)}; return;
    case engine::EngineState::Handshaking: return;
    case engine::EngineState::Ready:
      // A best move left from an earlier search would be taken by step_analyzing as the answer for
      // ply 0.
      slot.clear_results();
      request_search(review, slot, 0, now);
      return;
    case engine::EngineState::Analyzing:
      // The search starts in a later frame, once the slot is Ready.
      slot.stop();
      return;
    case engine::EngineState::Error:
      review.status = ReviewFailed{"Engine failed to start: " + slot.error_text()};
      return;
  }
}

// analysing is taken by value because request_search overwrites review.status, the variant that
// holds the original.
void step_analyzing(GameReviewState& review, SearchSlot& slot, ReviewAnalyzing analysing,
                    GameReviewState::Clock::time_point now) {
  if (review.ply_started_at) {
    // The cast drops fractions: 119.9 seconds count as 119 and the search goes on, while 120.0
    // seconds count as 120 and end it.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - *review.ply_started_at).count();
    if (waited > kReviewSearchLimitSeconds - 1) {
      slot.stop();
      // A timeout late in the game still gives a summary of the positions finished so far. With
      // none or one there is no pair to compare, so the run fails.
      if (review.evaluations.size() > 1) {
        complete(review);
      } else {
        review.status = ReviewFailed{"Engine timeout at ply " + std::to_string(analysing.ply) +
                                     " (no response within " + std::to_string(kReviewSearchLimitSeconds) +
                                     "s) \xE2\x80\x94 insufficient data for summary"};
      }
      return;
    }
  }
  // Unlike a timeout, an engine error fails the run even when enough evaluations have been
  // collected.
  if (slot.state() == engine::EngineState::Error) {
    review.status = ReviewFailed{"Engine terminated unexpectedly at ply " + std::to_string(analysing.ply) + ": " +
                                 slot.error_text()};
    return;
  }
  if (!slot.best_move()) return;  // still searching
  // The lines must be read before clear_results, and the results cleared before the next request,
  // or the next step would find this best move again and store it for the wrong position.
  review.evaluations.push_back(review_evaluation(slot.lines()));
  slot.clear_results();
  // The engine has finished its search: the slot is Ready for the next one
  // (a "stop" to an engine that is not searching is ignored).
  slot.stop();
  const std::size_t next = analysing.ply + 1;
  // With 3 positions, ply 1 leads to a request for ply 2; after ply 2, next is 3 and the run turns
  // to summarizing.
  if (next < analysing.total && next < review.positions.size()) {
    request_search(review, slot, next, now);
  } else {
    review.status = ReviewSummarizing{};
  }
}

}  // namespace

std::expected<void, std::string> GameReviewState::start(const game::GameState& game) {
  // A refused start changes only the status; positions, evaluations and the reviewed line of an
  // earlier run stay.
  if (game.root.children.empty()) {
    status = ReviewFailed{std::string(kNoMoveToReviewText)};
    return std::unexpected(std::string(kNoMoveToReviewText));
  }
  source_game_id = game.source_game_id;
  reviewed_line = snapshot_main_line(game);
  positions.clear();
  // The root is handled before its children are tested, so n moves give n + 1 positions, or n when
  // the last one has no legal move.
  for (const game::GameNode* node = &game.root;; node = &node->children.front()) {
    // A final mate or stalemate has nothing to evaluate.
    if (node->position.has_legal_move()) positions.push_back(node->position.to_fen());
    if (node->children.empty()) break;
  }
  evaluations.clear();
  ply_started_at.reset();
  status = ReviewStarting{};
  return {};
}

void GameReviewState::reset() {
  status = ReviewIdle{};
  positions.clear();
  evaluations.clear();
  source_game_id.reset();
  reviewed_line = {};
  ply_started_at.reset();
  save_error.reset();
}

bool review_in_progress(const GameReviewStatus& status) {
  return std::holds_alternative<ReviewStarting>(status) || std::holds_alternative<ReviewAnalyzing>(status) ||
         std::holds_alternative<ReviewSummarizing>(status);
}

bool is_reviewed_game(const GameReviewState& review, const game::GameState& game) {
  const MainLineSnapshot& reviewed = review.reviewed_line;
  if (game.source_game_id != reviewed.source_game_id || game.source_database != reviewed.source_database) return false;
  // A default snapshot has no positions and no sources, so without the empty test front() would be
  // read from an empty vector for a game that has no source either.
  if (reviewed.positions.empty() || !(game.root.position == reviewed.positions.front())) return false;
  // Moves added after the reviewed ones keep it the same game.
  const game::GameNode* node = &game.root;
  for (const std::optional<std::string>& san : reviewed.sans) {
    if (node->children.empty()) return false;
    node = &node->children.front();
    // The stored texts are compared exactly, check marks included; two moves that both lack a text
    // count as equal.
    if (node->san != san) return false;
  }
  return true;
}

std::int32_t review_evaluation(const std::vector<engine::PvLine>& lines) {
  const engine::PvLine* line = principal_line(lines);
  if (line == nullptr) return 0;
  if (line->score.kind == engine::Score::Kind::Cp) return line->score.value;
  // The distance to mate is lost: a mate score of -3 becomes -100000, while a centipawn score of
  // 35 stays 35.
  return line->score.value < 0 ? -kMateEvaluation : kMateEvaluation;
}

void game_review_step(GameReviewState& review, SearchSlot& slot, GameReviewState::Clock::time_point now) {
  if (std::holds_alternative<ReviewStarting>(review.status)) {
    step_starting(review, slot, now);
  } else if (const auto* analysing = std::get_if<ReviewAnalyzing>(&review.status)) {
    // The status is tested once per call, so a change to Summarizing made here is acted on in the
    // next call.
    step_analyzing(review, slot, *analysing, now);
  } else if (std::holds_alternative<ReviewSummarizing>(review.status)) {
    if (review.evaluations.size() > 1)
      complete(review);
    else
      review.status = ReviewFailed{"Insufficient evaluations to compute summary"};
  }
}

std::optional<settings::EngineProfile> review_profile(const settings::EngineConfig& settings,
                                                      const std::optional<std::string>& slot_profile_name,
                                                      const std::vector<settings::EngineProfile>& profiles) {
  // The first name that is set decides. If no profile has that name, the result is empty and the
  // later choices are not tried.
  const std::optional<std::string>& name =
      settings.slot_a_profile ? settings.slot_a_profile
                              : (settings.default_profile ? settings.default_profile : slot_profile_name);
  if (!name) return std::nullopt;
  auto found = std::find_if(profiles.begin(), profiles.end(),
                            [&](const settings::EngineProfile& profile) { return profile.name == *name; });
  if (found == profiles.end()) return std::nullopt;
  return *found;
}

}  // namespace morvex::training
