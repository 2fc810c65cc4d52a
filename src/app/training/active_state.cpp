#include "app/training/active_state.h"

#include <utility>

#include "training/repertoire_records.h"

namespace morvex::app {

void ActiveState::set_status(std::string text, bool is_error) {
  status_message = std::move(text);
  status_is_error = is_error;
  status_raised = true;
}

void ActiveState::follow_cached_lines(const DatabaseManager& manager) {
  if (followed_generation_ == manager.repertoire_generation) return;
  followed_generation_ = manager.repertoire_generation;
  lines.clear();
  for (const CachedRepertoireLine& line : manager.repertoire_lines) {
    lines.append(line.moves, line.name.value_or(std::string(training::kRepertoireEvent)), line.side, line.game_id);
  }
}

std::optional<std::size_t> ActiveState::main_line_deviation(const game::GameState& game) const {
  if (lines.empty()) return std::nullopt;
  std::vector<std::string> moves;
  for (const game::GameNode* node = &game.root; !node->children.empty();) {
    node = &node->children.front();
    if (!node->san) break;
    moves.push_back(*node->san);
  }
  const auto [deviates, ply] = training::repertoire_deviation_ply(lines, moves);
  if (!deviates) return std::nullopt;
  return static_cast<std::size_t>(ply);
}

void ActiveState::continue_training_stats(const std::filesystem::path& openings_folder) {
  if (training_stats_read_) return;
  training_stats_read_ = true;
  auto stored = training::load_training_stats(openings_folder);
  if (!stored) {
    auto aside = training::set_aside_training_stats(openings_folder);
    // A file that could not be moved aside must not be overwritten either.
    if (!aside) training_stats_blocked_ = true;
    set_status("Training statistics could not be read (" + stored.error() + ")" +
                   (aside ? "; kept as " + aside->filename().string() : "; " + aside.error()),
               true);
    return;
  }
  if (!stored->has_value()) return;
  training::TrainingStats continued = std::move(**stored);
  // Only this run's own counts go on top; its line index is the file's until
  // a study of this run has moved it.
  if (!training_stats.empty()) continued.merge(training_stats);
  training_stats = std::move(continued);
}

void ActiveState::save_training_stats(const std::filesystem::path& openings_folder) {
  continue_training_stats(openings_folder);
  if (training_stats_blocked_) return;
  if (auto saved = training::save_training_stats(openings_folder, training_stats); !saved) {
    set_status("Could not save training statistics: " + saved.error(), true);
  }
}

}  // namespace morvex::app
