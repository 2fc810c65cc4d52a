// The repertoire from end to end over real stores in a temporary folder: a
// columnar database designated Openings gets three lines queued by the move
// list, and its key-value companion (registered with the database worker as
// the OpeningTree store and filled from it) gives the line lists; after a
// restart of the program state (a new database manager over the same
// configuration, a new training state and worker) the move list marks the
// same lines, read from the companion, and Opening Review trains them. A
// line deleted in the Openings database leaves the companion too, however the
// program met the delete.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/training/opening_review.h"
#include "app/training/training_frame.h"
#include "app_database/manager_fixture.h"
#include "training/clock.h"

namespace morvex::app {
namespace {

using Moves = std::vector<std::string>;

class RepertoireRoundTrip : public testing::ManagerTest {
 protected:
  // Frames of the repertoire step until the manager has read its lines and
  // the companion holds them all and has given them to the line lists.
  void frames_until_lines_read(ActiveState& active, game::GameState& game) {
    const bool read = pump_until([&] {
      repertoire_frame_step(active, manager_, game);
      const database::kv::WorkerDatabaseEntry* tree = active.worker_entry(database::kv::WorkerDesignation::OpeningTree);
      return !manager_.repertoire_lines_dirty && !manager_.pending_repertoire_query && tree != nullptr &&
             tree->count_known && tree->info.game_count == manager_.repertoire_lines.size() &&
             !active.openings_companion.catching_up() && !active.client().waiting() &&
             active.lines.size() == manager_.repertoire_lines.size();
    });
    ASSERT_TRUE(read) << "the companion did not catch up";
  }

  static std::vector<Moves> sorted_lines(const ActiveState& active) {
    std::vector<Moves> lines = active.lines.line_moves;
    std::ranges::sort(lines);
    return lines;
  }

  // Queues each line from the move list, as the user's "add to repertoire".
  void add_from_move_list(ActiveState& active, game::GameState& game, const std::vector<std::pair<Moves, game::LineSide>>& lines) {
    for (const auto& [moves, side] : lines) {
      game.new_game();
      for (const std::string& san : moves) ASSERT_TRUE(game::play_san_move(game, san));
      active.pending_repertoire_line = PendingRepertoireLine{side, game.current_path, false};
      repertoire_frame_step(active, manager_, game);
      EXPECT_FALSE(active.pending_repertoire_line);
      EXPECT_FALSE(active.status_is_error) << active.status_message;
    }
    settle();
  }

  // A new database manager over the same configuration, every database open.
  void restart_manager() {
    settle();
    manager_ = make_manager();
    manager_.open_configured();
    pump_until([&] { return !manager_.open_pending(); });
  }

  // The lines Opening Review trains for `side`: from the manager's cached
  // lines, or from the line lists when `from_cache` is false.
  std::vector<Moves> trained_lines(ActiveState& active, game::GameState& game, training::StudySide side,
                                   bool from_cache) {
    training::FakeClock clock;
    training::OpeningStudyState study{clock, std::array<std::uint8_t, 32>{7}};
    RepertoireSource source;
    if (from_cache) source.cached_records = cached_study_records(manager_, side);
    source.openings_designated = true;
    game::NodePath last_seen;
    std::vector<Moves> trained;
    if (!start_opening_study(study, active, StudyBoard{game, last_seen}, source, side)) return trained;
    for (const auto& record : study.lines) trained.push_back(record.moves);
    std::ranges::sort(trained);
    EXPECT_TRUE(leave_opening_review(study, StudyBoard{game, last_seen}));
    return trained;
  }
};

TEST_F(RepertoireRoundTrip, LinesAddedFromTheMoveListSurviveARestart) {
  open("general");
  open("openings");
  manager_.set_designation(1, DatabaseDesignation::Openings);

  struct Line {
    Moves moves;
    game::LineSide side;
  } const added[] = {
      {{"e4", "e5", "Nf3", "Nc6"}, game::LineSide::White},
      {{"e4", "c5", "Nf3"}, game::LineSide::White},
      {{"d4", "d5", "c4"}, game::LineSide::Black},
  };
  {
    ActiveState active;
    game::GameState game;
    std::vector<std::pair<Moves, game::LineSide>> queued;
    for (const Line& line : added) queued.emplace_back(line.moves, line.side);
    add_from_move_list(active, game, queued);
    frames_until_lines_read(active, game);
    EXPECT_EQ(active.lines.size(), 3u) << "the lines appear once stored and read back";

    // The same line again is refused before anything is sent.
    active.pending_repertoire_line = PendingRepertoireLine{game::LineSide::Black, game.current_path, false};
    repertoire_frame_step(active, manager_, game);
    EXPECT_EQ(active.status_message, "This line already exists in the Opening Database.");
    EXPECT_TRUE(active.status_is_error);
  }

  // Restart: the configuration reopens both databases.
  restart_manager();
  ASSERT_EQ(manager_.tabs.size(), 2u);
  ActiveState active;
  game::GameState game;
  frames_until_lines_read(active, game);
  // The lists are the companion's: the OpeningTree store in the Openings
  // database's folder, holding the three lines.
  const database::kv::WorkerDatabaseEntry* tree = active.worker_entry(database::kv::WorkerDesignation::OpeningTree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->path, database::kv::companion_folder(manager_.tabs[1].path));
  EXPECT_EQ(tree->info.game_count, 3u);
  std::vector<Moves> expected;
  for (const Line& line : added) expected.push_back(line.moves);
  std::ranges::sort(expected);
  EXPECT_EQ(sorted_lines(active), expected);

  // The move list's mark: the first main-line move that leaves every line.
  struct Mark {
    Moves main_line;
    std::optional<std::size_t> deviation;
  } const marks[] = {
      {{"e4", "e5", "Nf3", "Nc6"}, std::nullopt},
      {{"e4", "e5"}, std::nullopt},
      {{"e4", "d5"}, 1},
      {{"c4"}, 0},
      {{"d4", "d5", "c4", "e6"}, 3},
  };
  for (const Mark& mark : marks) {
    game::GameState board;
    for (const std::string& san : mark.main_line) ASSERT_TRUE(game::play_san_move(board, san));
    EXPECT_EQ(active.main_line_deviation(board), mark.deviation) << mark.main_line.size() << " moves";
  }

  // Opening Review trains them: the two White lines as a drill, the Black
  // line as a line study.
  struct Study {
    training::StudySide side;
    std::vector<Moves> lines;
  } const studies[] = {
      {training::StudySide::White, {{"e4", "c5", "Nf3"}, {"e4", "e5", "Nf3", "Nc6"}}},
      {training::StudySide::Black, {{"d4", "d5", "c4"}}},
  };
  // From the manager's cached lines, and from the companion's lines in the
  // lists when the cache has none for the side.
  for (const bool from_cache : {true, false}) {
    for (const Study& s : studies) {
      training::FakeClock clock;
      training::OpeningStudyState study{clock, std::array<std::uint8_t, 32>{7}};
      RepertoireSource source;
      if (from_cache) source.cached_records = cached_study_records(manager_, s.side);
      source.openings_designated = true;
      game::NodePath last_seen;
      ASSERT_TRUE(start_opening_study(study, active, StudyBoard{game, last_seen}, source, s.side)) << from_cache;
      std::vector<Moves> trained;
      for (const auto& record : study.lines) trained.push_back(record.moves);
      std::ranges::sort(trained);
      EXPECT_EQ(trained, s.lines) << from_cache;
      EXPECT_EQ(study.drill.has_value(), s.lines.size() > 1);
      ASSERT_TRUE(leave_opening_review(study, StudyBoard{game, last_seen}));
    }
  }
}

}  // namespace
}  // namespace morvex::app

namespace morvex::app {
namespace {

// How the program meets the delete of a line in the Openings database (as
// the database's browser deletes a game: a DeleteGame to its store).
enum class DeleteMet : std::uint8_t {
  WhileFollowed,       // the companion is followed frame by frame
  BeforeTheStepRan,    // the program state stopped before it followed again
  WhileUndesignated,   // the database was General then, and designated again
};

class RepertoireLineDeleted : public RepertoireRoundTrip, public ::testing::WithParamInterface<DeleteMet> {};

TEST_P(RepertoireLineDeleted, TheDeletedLineIsNeitherMarkedNorTrainedAfterARestart) {
  const DeleteMet met = GetParam();
  open("general");
  open("openings");
  manager_.set_designation(1, DatabaseDesignation::Openings);
  const Moves kept_white{"e4", "e5", "Nf3", "Nc6"};
  const Moves deleted{"e4", "c5", "Nf3"};
  const Moves kept_black{"d4", "d5", "c4"};
  std::optional<ActiveState> active;
  active.emplace();
  game::GameState game;
  add_from_move_list(*active, game,
                     {{kept_white, game::LineSide::White}, {deleted, game::LineSide::White},
                      {kept_black, game::LineSide::Black}});
  frames_until_lines_read(*active, game);
  ASSERT_EQ(active->lines.size(), 3u);
  const auto line = std::ranges::find(manager_.repertoire_lines, deleted, &CachedRepertoireLine::moves);
  ASSERT_NE(line, manager_.repertoire_lines.end());
  const std::uint64_t game_id = line->game_id;
  const std::filesystem::path companion = database::kv::companion_folder(manager_.tabs[1].path);

  if (met == DeleteMet::WhileUndesignated) {
    manager_.set_designation(1, DatabaseDesignation::GeneralGames);
    ASSERT_TRUE(pump_until([&] {
      repertoire_frame_step(*active, manager_, game);
      return !active->openings_companion.catching_up() && !active->client().waiting();
    }));
    EXPECT_FALSE(std::filesystem::exists(companion)) << "a companion nobody follows is not kept";
  }
  if (met == DeleteMet::BeforeTheStepRan) active.reset();
  manager_.tabs[1].worker.send(testing::Cmd::DeleteGame{manager_.take_request_id(), game_id});
  settle();
  if (met == DeleteMet::WhileUndesignated) manager_.set_designation(1, DatabaseDesignation::Openings);
  if (met != DeleteMet::BeforeTheStepRan) {
    // In this very run: the lists follow the rebuilt companion.
    frames_until_lines_read(*active, game);
    EXPECT_EQ(sorted_lines(*active), (std::vector<Moves>{kept_black, kept_white}));
  }

  active.reset();
  restart_manager();
  active.emplace();
  frames_until_lines_read(*active, game);
  const database::kv::WorkerDatabaseEntry* tree = active->worker_entry(database::kv::WorkerDesignation::OpeningTree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->info.game_count, 2u);
  EXPECT_EQ(sorted_lines(*active), (std::vector<Moves>{kept_black, kept_white}));
  // The move list no longer marks the deleted line as prepared: it leaves
  // the lines at c5.
  game::GameState board;
  for (const std::string& san : deleted) ASSERT_TRUE(game::play_san_move(board, san));
  EXPECT_EQ(active->main_line_deviation(board), std::optional<std::size_t>{1});
  // And Opening Review trains only the kept White line, from either source.
  for (const bool from_cache : {true, false}) {
    EXPECT_EQ(trained_lines(*active, game, training::StudySide::White, from_cache), (std::vector<Moves>{kept_white}))
        << from_cache;
  }
}

INSTANTIATE_TEST_SUITE_P(Deletes, RepertoireLineDeleted,
                         ::testing::Values(DeleteMet::WhileFollowed, DeleteMet::BeforeTheStepRan,
                                           DeleteMet::WhileUndesignated),
                         [](const ::testing::TestParamInfo<DeleteMet>& param_info) {
                           switch (param_info.param) {
                             case DeleteMet::WhileFollowed: return std::string("WhileFollowed");
                             case DeleteMet::BeforeTheStepRan: return std::string("BeforeTheStepRan");
                             case DeleteMet::WhileUndesignated: return std::string("WhileUndesignated");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace morvex::app
