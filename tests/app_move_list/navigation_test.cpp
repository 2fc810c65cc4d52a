/*
 * Moves the current node around a small prepared game and folds its side lines, then compares the
 * resulting path or collapse map. A path lists child indices from the root, where 0 is the main
 * continuation and 1 or more starts a side line. The collapse map is kept apart from the game, so
 * calls that affect both take both.
 */
#include "app/move_list/navigation.h"

#include <gtest/gtest.h>

#include "app_move_list/game_builder.h"

namespace morvex::app::move_list {
namespace {

using game::NodePath;
using testing::play_line;
using testing::worked_example;

TEST(Navigation, ArrowKeysAtTheStartAndAtTheEnd) {
  game::GameState game = worked_example();
  struct Case {
    const char* name;
    NodePath from;
    bool left, right;
    NodePath to;
  };
  const Case cases[] = {
      {"left at the start does nothing", {}, true, false, {}},
      {"right at the start enters the main line", {}, false, true, {0}},
      {"right at the end of the main line does nothing", {0, 0, 0}, false, true, {0, 0, 0}},
      {"left at a side line's first move goes to its parent", {0, 1}, true, false, {0}},
      {"left then right enters the parent's main continuation", {0, 1}, true, true, {0, 0}},
      {"right inside a side line follows it", {0, 1}, false, true, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    game.set_current_path(c.from);
    // With both flags set, left acts before right: {0, 1} goes to {0} and then to {0, 0}. The
    // reverse order would visit {0, 1, 0} and end where it began.
    apply_arrow_keys(game, c.left, c.right);
    EXPECT_EQ(game.current_path, c.to) << c.name;
  }
}

TEST(Navigation, BarButtonsAndLineEndInsideAVariation) {
  game::GameState game = worked_example();
  // The two moves become {0, 1, 0, 0} and {0, 1, 0, 0, 0}, so this side line ends deeper than the
  // main line, which ends at {0, 0, 0}.
  play_line(game, {0, 1, 0}, {"d6", "d4"});
  game.set_current_path({});
  EXPECT_TRUE(has_next(game));
  go_to_line_end(game);
  EXPECT_EQ(game.current_path, (NodePath{0, 0, 0}));
  EXPECT_FALSE(has_next(game));

  game.set_current_path({0, 1});
  go_to_line_end(game);  // to the end of the side line, not of the main line
  EXPECT_EQ(game.current_path, (NodePath{0, 1, 0, 0, 0}));
  step_back(game);
  EXPECT_EQ(game.current_path, (NodePath{0, 1, 0, 0}));
  go_to_start(game);
  EXPECT_TRUE(game.current_path.empty());
  step_back(game);
  EXPECT_TRUE(game.current_path.empty());
}

TEST(Navigation, RevealPathRemovesOnlyProperPrefixes) {
  CollapseMap map{{{0, 1}, true}, {{0, 1, 0, 1}, true}, {{0, 1, 0, 1, 0, 0}, true}, {{0, 2}, true}, {{1}, false}};
  // {0, 1} and {0, 1, 0, 1} lie above the target and would hide it, so they are erased. The
  // target's own entry stays, as does the unrelated {0, 2}.
  reveal_path(map, {0, 1, 0, 1, 0, 0});
  EXPECT_EQ(map, (CollapseMap{{{0, 1, 0, 1, 0, 0}, true}, {{0, 2}, true}, {{1}, false}}));
}

TEST(Navigation, TogglingMovesTheCurrentMoveOutOfACollapsedLine) {
  game::GameState game = worked_example();
  play_line(game, {0, 1, 0}, {"d6"});
  game.set_current_path({0, 1, 0, 0});
  CollapseMap map;
  // The result tells whether the current move was moved, not whether the line is now collapsed.
  EXPECT_TRUE(toggle_collapse(map, game, {0, 1}));
  EXPECT_EQ(map.at({0, 1}), true);
  EXPECT_EQ(game.current_path, (NodePath{0, 1}));
  // Expanding again leaves the current move where it is.
  EXPECT_FALSE(toggle_collapse(map, game, {0, 1}));
  EXPECT_EQ(map.at({0, 1}), false);
  EXPECT_EQ(game.current_path, (NodePath{0, 1}));
  // A current move outside the line is not touched.
  game.set_current_path({0, 0, 0});
  EXPECT_FALSE(toggle_collapse(map, game, {0, 1}));
  EXPECT_EQ(game.current_path, (NodePath{0, 0, 0}));
}

TEST(Navigation, CollapseAllKeepsTheCurrentPathOpen) {
  game::GameState game = worked_example();
  play_line(game, {0, 1}, {"Nc3", "Nc6"});     // [0, 1, 1] nested
  play_line(game, {0, 1, 1}, {"g6"});          // [0, 1, 1, 1] nested twice
  play_line(game, {}, {"d4"});                // [1]
  game.set_current_path({0, 1, 1, 1});
  CollapseMap map;
  collapse_all(map, game);
  // [0, 1] and [0, 1, 1] hold the current move and stay open; [0, 1, 1, 1] is
  // the current move's own line (its first move is visible anyway).
  EXPECT_EQ(map, (CollapseMap{{{0, 1, 1, 1}, true}, {{1}, true}}));
  // The only proper prefix of {1} is the root, so selecting it leaves its own collapsed entry
  // alone.
  select_move(map, game, {1});
  EXPECT_EQ(map, (CollapseMap{{{0, 1, 1, 1}, true}, {{1}, true}}));
  select_move(map, game, {0, 1, 1, 1, 9});  // no such node: ignored
  EXPECT_EQ(game.current_path, (NodePath{1}));
}

}  // namespace
}  // namespace morvex::app::move_list
