#pragma once
// Opening Review in the frame: starting a study when a side was chosen, the
// poll's steps while the mode is Opening Review, and leaving the mode. Plain
// functions over the state they touch, so tests drive them without a window.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/training/active_state.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "training/opening_study.h"

namespace morvex::app {

inline constexpr std::string_view kNoOpeningsDatabaseForTraining =
    "No database is designated as \"Openings\". Please assign an Openings designation to a database before training "
    "can begin.";

// What the study start needs of the databases: the study records of the
// Openings database's cached lines that the chosen side admits, in their
// order, whether a database holds the Openings designation, and its folder.
struct RepertoireSource {
  std::vector<game::GameRecord> cached_records;
  bool openings_designated = false;
  std::optional<std::filesystem::path> openings_folder;
};

// The board and the poll's memory of it.
struct StudyBoard {
  game::GameState& game;
  game::NodePath& last_seen_path;
};

// Starts a study for `side` (White or Black): the cached lines, else the
// lines collected in this run. On a start the user's game is kept by the
// study and the board gets a new game; the result says whether it did. No
// lines: a status message, as an error (which one depends on whether an
// Openings database exists).
bool start_opening_study(training::OpeningStudyState& study, ActiveState& active, StudyBoard board,
                         const RepertoireSource& source, training::StudySide side);

// The poll's steps while the mode is Opening Review: the user's move check
// (when the board's path grew beyond `previous_path`), then the study's own
// steps; the statistics are written into `openings_folder` once per
// completed line. Returns whether a new game replaced the board's game.
bool opening_review_poll(training::OpeningStudyState& study, ActiveState& active, StudyBoard board,
                         const std::optional<game::NodePath>& previous_path,
                         const std::optional<std::filesystem::path>& openings_folder);

// Leaving Opening Review: ends the study and puts the user's game back on the
// board. Returns whether the board's game was replaced.
bool leave_opening_review(training::OpeningStudyState& study, StudyBoard board);

}  // namespace morvex::app
