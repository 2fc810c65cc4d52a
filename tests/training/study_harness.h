#pragma once
// Drives an OpeningStudyState the way the application's frame does: a board
// game, the path the previous frame saw, the statistics, a fake clock and a
// seeded generator.

#include <set>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "training/clock.h"
#include "training/opening_study.h"
#include "training/repertoire_records.h"
#include "training/study_poll.h"
#include "training/training_stats.h"

namespace morvex::training::test {

inline std::array<std::uint8_t, 32> seed(std::uint8_t first) {
  std::array<std::uint8_t, 32> s{};
  s[0] = first;
  return s;
}

inline game::GameRecord line(std::vector<std::string> moves, std::uint64_t id = 0) {
  return study_record(moves, std::nullopt, id, game::LineSide::Both);
}

struct StudyHarness {
  explicit StudyHarness(std::uint8_t seed_byte = 1) : study(clock, seed(seed_byte)) {}

  FakeClock clock;
  OpeningStudyState study;
  game::GameState game;
  game::NodePath last_seen;
  TrainingStats stats;
  int saves = 0;
  int board_replacements = 0;

  void start(std::vector<game::GameRecord> records, StudySide side) {
    ASSERT_TRUE(study.start(std::move(records), side, game));
    game = game::GameState();
    last_seen.clear();
  }

  // One frame of the poll: the move check when the board moved, then the
  // study's own steps.
  void frame() {
    if (game.current_path != last_seen) {
      const game::NodePath previous = last_seen;
      last_seen = game.current_path;
      study_user_move_step(study, game, previous, last_seen, stats);
    }
    const StudyFrameOutcome outcome = study_frame_step(study, game, last_seen, stats);
    if (outcome.save_stats) ++saves;
    if (outcome.board_replaced) ++board_replacements;
  }

  // The user plays a move on the board, then a frame runs.
  void user_plays(const std::string& san) {
    ASSERT_TRUE(game::play_san_move(game, san)) << san;
    frame();
  }

  void wait(std::chrono::milliseconds step) {
    clock.advance(step);
    frame();
  }

  // The SANs from the root to the current node.
  std::vector<std::string> board_moves() const {
    std::vector<std::string> out;
    const game::GameNode* node = &game.root;
    for (std::size_t i : game.current_path) {
      node = &node->children[i];
      out.push_back(node->san.value_or("?"));
    }
    return out;
  }
};

}  // namespace morvex::training::test
