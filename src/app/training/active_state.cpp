#include "app/training/active_state.h"

#include <algorithm>
#include <utility>

#include "training/repertoire_records.h"

namespace morvex::app {

namespace kv = database::kv;

kv::WorkerClient& ActiveState::client() {
  if (!client_) client_.emplace(kv::WorkerClient::start(worker_options_));
  return *client_;
}

const kv::WorkerDatabaseEntry* ActiveState::worker_entry(kv::WorkerDesignation designation) const {
  return client_ ? client_->first(designation) : nullptr;
}

void ActiveState::poll_worker_replies() {
  if (!client_) return;
  client_->poll();
  take_line_outcomes();
  if (client_->opening_lines_slot) {
    std::vector<game::GameRecord> records = std::move(*client_->opening_lines_slot);
    client_->opening_lines_slot.reset();
    // Only the lines of the store registered now; a reply for one dropped
    // since is stale.
    if (worker_entry(kv::WorkerDesignation::OpeningTree)) lines.replace_with_records(records);
  }
  reload_tree_lines();
  if (client_->status_raised) {
    client_->status_raised = false;
    set_status(client_->status_message, client_->status_is_error);
  }
}

void ActiveState::take_line_outcomes() {
  // Outcomes of line saves sent by someone else than this state have no line
  // to place; they are dropped rather than left to pile up.
  if (lines_on_their_way_.empty()) client_->line_saves.clear();
  while (!client_->line_saves.empty() && !lines_on_their_way_.empty()) {
    auto outcome = std::move(client_->line_saves.front());
    client_->line_saves.pop_front();
    LineOnItsWay line = std::move(lines_on_their_way_.front());
    lines_on_their_way_.pop_front();
    if (!outcome) continue;  // the client has put the worker's text in its status message
    if (tree_lines_read_for_) ++tree_lines_read_for_->second;  // the lists hold it without a new read
    const auto extended = line.extends ? std::ranges::find(lines.line_moves, *line.extends) : lines.line_moves.end();
    if (extended != lines.line_moves.end()) {
      const auto j = static_cast<std::size_t>(extended - lines.line_moves.begin());
      lines.line_moves[j] = std::move(line.moves);
      lines.line_sides[j] = line.side;
    } else {
      lines.append(std::move(line.moves), std::string(training::kRepertoireEvent), line.side, *outcome);
    }
  }
}

// The lists hold what the OpeningTree store holds: read at its registration
// and whenever its game count has changed (a line added, the store filled
// from its database), once no request is on its way.
void ActiveState::reload_tree_lines() {
  const kv::WorkerDatabaseEntry* tree = worker_entry(kv::WorkerDesignation::OpeningTree);
  if (!tree) {
    if (tree_lines_read_for_) {
      // The store is gone: the lists follow the manager's lines again.
      tree_lines_read_for_.reset();
      followed_generation_.reset();
      lines.clear();
    }
    return;
  }
  if (!tree->count_known || client_->waiting()) return;
  const std::pair read_for{tree->id, tree->info.game_count};
  if (tree_lines_read_for_ == read_for) return;
  tree_lines_read_for_ = read_for;
  client_->load_opening_lines(tree->id);
}

void ActiveState::request_position_stats(const std::string& fen, std::chrono::steady_clock::time_point now) {
  if (!stats_requests_enabled || !client_) return;
  std::vector<kv::DatabaseId> ids;
  for (const kv::WorkerDatabaseEntry& e : client_->entries()) {
    if (e.designation == kv::WorkerDesignation::General && e.search_enabled) ids.push_back(e.id);
  }
  if (ids.empty()) return;
  if (!stats_throttle.should_send(fen, now)) return;
  client_->request_position_stats(std::move(ids), fen);
}

training::RepertoireContinuations ActiveState::repertoire_continuations(const std::vector<std::string>& moves) const {
  return training::repertoire_continuations(lines, moves);
}

std::pair<bool, std::uint64_t> ActiveState::repertoire_deviation_ply(const std::vector<std::string>& moves) const {
  return training::repertoire_deviation_ply(lines, moves);
}

void ActiveState::add_current_line_to_repertoire(const game::GameNode& root) {
  std::optional<PendingRepertoireLine> request = std::exchange(pending_repertoire_line, std::nullopt);
  if (!request) return;
  const kv::WorkerDatabaseEntry* tree = worker_entry(kv::WorkerDesignation::OpeningTree);
  if (!tree) return;
  training::PathLineData data = training::path_line_data(root, request->path);
  if (data.moves.empty()) return;
  // A line still on its way counts as stored: sending it twice would store
  // it twice.
  const bool on_its_way =
      std::ranges::any_of(lines_on_their_way_, [&](const LineOnItsWay& l) { return l.moves == data.moves; });
  training::LinePlacement placement = training::place_new_line(lines, data.moves);
  if (on_its_way || placement.kind == training::LinePlacement::Kind::Duplicate) {
    set_status(std::string(training::kLineAlreadyExists), true);
    return;
  }
  LineOnItsWay line{.moves = data.moves, .side = request->side, .extends = {}};
  const bool extends = placement.kind == training::LinePlacement::Kind::Extends && !request->create;
  if (extends) line.extends = lines.line_moves[placement.index];
  client_->add_opening_line(tree->id, training::build_repertoire_line_record(data, request->side), extends);
  lines_on_their_way_.push_back(std::move(line));
}

void ActiveState::set_status(std::string text, bool is_error) {
  status_message = std::move(text);
  status_is_error = is_error;
  status_raised = true;
}

void ActiveState::follow_cached_lines(const DatabaseManager& manager) {
  if (worker_entry(kv::WorkerDesignation::OpeningTree)) return;
  if (followed_generation_ == manager.repertoire_generation) return;
  followed_generation_ = manager.repertoire_generation;
  lines.clear();
  for (const CachedRepertoireLine& line : manager.repertoire_lines) {
    lines.append(line.moves, line.name.value_or(std::string(training::kRepertoireEvent)), line.side, line.game_id);
  }
}

std::optional<std::size_t> ActiveState::main_line_deviation(const game::GameState& game) const {
  std::vector<std::string> moves;
  for (const game::GameNode* node = &game.root; !node->children.empty();) {
    node = &node->children.front();
    if (!node->san) break;
    moves.push_back(*node->san);
  }
  const auto [deviates, ply] = repertoire_deviation_ply(moves);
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
