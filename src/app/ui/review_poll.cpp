// The Game Review's share of the per-frame poll.

#include "database/analysis/persistence.h"
#include "util/log.h"

#include "app/ui/app.h"

namespace morvex::app {

std::optional<chess::Position> AppState::review_search_position() const {
  const auto* analysing = std::get_if<training::ReviewAnalyzing>(&review.status);
  if (analysing == nullptr || analysing->ply >= review.positions.size()) return std::nullopt;
  auto position = chess::Position::from_fen(review.positions[analysing->ply]);
  if (!position) return std::nullopt;
  return *position;
}

void AppState::poll_game_review(std::chrono::steady_clock::time_point now,
                                const std::optional<std::filesystem::path>& settings_dir) {
  if (!training::review_in_progress(review.status)) return;
  if (std::holds_alternative<training::ReviewStarting>(review.status) &&
      engine_a.state() == engine::EngineState::Idle) {
    // The settings as the file holds them now; without a folder there are
    // none and only the slot's own profile name can name a profile.
    settings::EngineConfig config;
    if (settings_dir) {
      util::LogStream diagnostics(util::LogLevel::Warning);
      config = settings::load_engine_config(*settings_dir / settings::kEngineConfigFileName, diagnostics);
    }
    if (auto profile = training::review_profile(config, engine_a.profile_name(), profiles))
      load_profile_into_slot(EngineSlot::A, *profile);
  }
  const auto* before = std::get_if<training::ReviewAnalyzing>(&review.status);
  const std::optional<std::size_t> ply_before = before ? std::optional<std::size_t>(before->ply) : std::nullopt;
  training::SessionSearchSlot slot(engine_a);
  training::game_review_step(review, slot, now);
  if (const auto* analysing = std::get_if<training::ReviewAnalyzing>(&review.status)) {
    // The board shows the position under evaluation.
    if (ply_before != analysing->ply) game.go_to_ply(analysing->ply);
  } else if (std::holds_alternative<training::ReviewComplete>(review.status)) {
    finish_game_review();
  }
}

void AppState::finish_game_review() {
  database::GameReviewRecord& summary = std::get<training::ReviewComplete>(review.status).summary;
  // The preparedness part classifies the line that was reviewed; its
  // comments go into the board game only while the board still holds it.
  if (const training::PreparedMoves* prepared = repertoire_prepared_moves()) {
    const training::PreparedMovesClassifier classifier(*prepared);
    const training::PreparednessResult result =
        training::classify_main_line(review.reviewed_line, classifier, review.preparedness_side);
    if (training::is_reviewed_game(review, game)) training::write_preparedness_comments(game.root, result);
    training::fill_preparedness_fields(summary, result);
  }
  // The move list shows the new review while the board holds the reviewed
  // game; another game keeps its own (the stored one is read again when the
  // reviewed game comes back).
  if (training::is_reviewed_game(review, game)) {
    review_view.game_id = review.source_game_id;
    review_view.record = summary;
    review_view.loaded = true;
  }
  // Saved into the database the game came from, once per run; a game that
  // did not come from a database is shown but not stored.
  const auto& database = review.reviewed_line.source_database;
  if (!review.source_game_id || !database) return;
  const auto folder = database_folder(*database);
  if (!folder) {
    review.save_error = "Failed to save review: Database is no longer open.";
    return;
  }
  if (auto saved = database::save_game_review(*folder, summary); !saved)
    review.save_error = "Failed to save review: " + saved.error().display();
}

}  // namespace morvex::app
