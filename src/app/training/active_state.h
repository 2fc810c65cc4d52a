#pragma once
// The state the training features share on the user-interface thread: the
// repertoire line lists the move list marks against, the training statistics
// with their file, the line the move list queued for the repertoire, and the
// status message of these features (the frame moves it to the status line).
// Lives for the whole run.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/database/database_manager.h"
#include "game/game_node.h"
#include "game/game_state.h"
#include "training/repertoire_lines.h"
#include "training/training_stats.h"

namespace morvex::app {

// A line the move list queued for adding to the repertoire.
struct PendingRepertoireLine {
  game::LineSide side = game::LineSide::Both;
  game::NodePath path;
  // Create a new line even where the moves continue a shorter line (the
  // menu's "Create new line"); otherwise such a line is extended in place.
  bool create = false;
  bool operator==(const PendingRepertoireLine&) const = default;
};

class ActiveState {
 public:
  training::RepertoireLineLists lines;
  training::TrainingStats training_stats;
  std::string status_message;
  bool status_is_error = false;
  // Raised whenever status_message is written; the frame moves the message
  // to the status line and clears it.
  bool status_raised = false;
  std::optional<PendingRepertoireLine> pending_repertoire_line;

  void set_status(std::string text, bool is_error);

  // The line lists follow the Openings database's lines as the database
  // manager last read them: the lines stored there are the lines the move
  // list marks and Opening Review trains, also after a restart. A line
  // added in this run appears once the store has it and the manager has
  // read the lines again.
  void follow_cached_lines(const DatabaseManager& manager);

  // Index of the first main-line move of `game` that leaves every line;
  // none while the main line stays inside some line, or without lines.
  std::optional<std::size_t> main_line_deviation(const game::GameState& game) const;

  // The statistics file of the Openings database's folder is read once per
  // run, before the first use of the statistics with that folder known, and
  // this run's statistics are continued on top of it. An unreadable file is
  // set aside (its new name in the status message) so that no save destroys
  // it.
  void continue_training_stats(const std::filesystem::path& openings_folder);
  // Writes the statistics into the folder (temporary file and rename); a
  // failure goes to the status message.
  void save_training_stats(const std::filesystem::path& openings_folder);

 private:
  std::optional<std::uint64_t> followed_generation_;
  bool training_stats_read_ = false;
  bool training_stats_blocked_ = false;  // the unreadable file is still in place
};

}  // namespace morvex::app
