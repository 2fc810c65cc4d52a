/*
 * Checks the dock layout model without drawing: a test builds a DockState, runs an operation on it
 * and compares the result, either node by node through a table or as a whole with
 * default_dock_state(). A tree lives in one array where the children of node n sit at 2n+1 and
 * 2n+2, so splitting or removing a leaf shifts the indices of whole subtrees. One test pins the
 * default layout to a literal table, and the comparisons with default_dock_state() lean on it.
 */
#include "app/model/dock_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::app {
namespace {

struct NodeRow {
  std::size_t index;
  NodeKind kind;
  float fraction;          // splits only
  std::vector<Tab> tabs;   // leaves only
};

// Compares the listed nodes and demands that the unlisted ones are Empty, so a table needs no rows
// for holes. A fatal size mismatch returns from this helper only; the calling test carries on.
void expect_nodes(const Tree& tree, const std::vector<NodeRow>& rows, std::size_t size) {
  ASSERT_EQ(tree.nodes.size(), size);
  std::vector<bool> seen(size, false);
  for (const auto& row : rows) {
    SCOPED_TRACE("node " + std::to_string(row.index));
    const Node& n = tree.nodes.at(row.index);
    seen[row.index] = true;
    EXPECT_EQ(n.kind, row.kind);
    if (n.is_split()) {
      EXPECT_EQ(n.split.fraction, row.fraction);
    }
    if (n.is_leaf()) {
      EXPECT_EQ(n.leaf.tabs, row.tabs);
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (!seen[i]) {
      EXPECT_TRUE(tree.nodes[i].is_empty()) << "node " << i << " should be Empty";
    }
  }
}

// Children by the index rule: 0 has 1 and 2, 1 has 3 and 4, 4 has 9 and 10. Slots 5 to 8 would be
// the children of the leaves 2 and 3, so they stay Empty, and the array ends at 10, hence size 11.
const std::vector<NodeRow> kDefaultRows = {
    {0, NodeKind::Vertical, 0.75f, {}},
    {1, NodeKind::Horizontal, 0.25f, {}},
    {2, NodeKind::Leaf, 0, {Tab::Engine}},
    {3, NodeKind::Leaf, 0, {Tab::MoveList}},
    {4, NodeKind::Horizontal, 0.67f, {}},
    {9, NodeKind::Leaf, 0, {Tab::Board}},
    {10, NodeKind::Leaf, 0, {Tab::Database}},
};

TEST(DefaultDockState, NodeTableIsExact) {
  const DockState dock = default_dock_state();
  ASSERT_EQ(dock.surfaces.size(), 1u);
  EXPECT_EQ(dock.surfaces[0].kind, SurfaceKind::Main);
  expect_nodes(dock.main_tree(), kDefaultRows, 11);
}

TEST(DefaultDockState, ResetRestoresTheTableWhateverTheLayout) {
  DockState dock = DockState::with_main_leaf({Tab::Stats, Tab::Engine});
  // The location reads surface 0, node 0, tab 1, which is Engine. It leaves for a window, so the
  // reset has to drop a second surface as well as the tree.
  dock.eject({0, 0, 1}, Rect{{10, 10}, {200, 200}});
  reset_dock_layout(dock);
  EXPECT_EQ(dock, default_dock_state());
}

TEST(TreeOperations, SplitMovesASubtreeDownAndRemoveLeafFoldsItBack) {
  DockState dock = default_dock_state();
  // Splitting the root (a whole subtree) above: the old tree moves one level down.
  dock.main_tree().split(0, SplitSide::Above, 0.3f, {Tab::Stats});
  const Tree& t = dock.main_tree();
  // New leaf at 1, old root at 2. Below it the old indices map 1 to 5, 2 to 6, 4 to 12 and 9 to
  // 25, which is where Engine and Board are looked up.
  EXPECT_EQ(t.nodes[0].kind, NodeKind::Vertical);
  EXPECT_EQ(t.nodes[1].leaf.tabs, std::vector<Tab>{Tab::Stats});
  EXPECT_EQ(t.nodes[2].kind, NodeKind::Vertical);
  EXPECT_EQ(t.nodes[2].split.fraction, 0.75f);
  EXPECT_EQ(t.nodes[6].leaf.tabs, std::vector<Tab>{Tab::Engine});
  EXPECT_EQ(t.nodes[25].leaf.tabs, std::vector<Tab>{Tab::Board});
  dock.main_tree().remove_leaf(1);
  EXPECT_EQ(dock, default_dock_state());
}

TEST(TreeOperations, NestedSplitsStopAtTheNodeLimit) {
  // One leaf with many tabs; each step splits the newest leaf with one more of
  // them, so every split goes one level deeper.
  DockState dock = DockState::with_main_leaf(std::vector<Tab>(41, Tab::Engine));
  dock.main_tree().nodes[0].leaf.tabs[0] = Tab::Board;
  std::size_t target = 0;
  for (int i = 0; i < 40; ++i) {
    // Takes tab 1 of the Board's leaf, so Board itself stays. After the first split that leaf is
    // node 1 and later splits happen under node 2, so the source keeps its place while the target
    // runs 0, 2, 6, 14 and so on.
    dock.move_tab_to_split({0, 0 == target ? 0 : dock.find(Tab::Board).front().node, 1}, 0, target, SplitSide::Below);
    // The new leaf is the target's second child when the split happened.
    const std::size_t child = Tree::second_child(target);
    // A refused split leaves no leaf there; target then stays and the next pass asks again.
    // has_node comes first because the child index may lie past the array.
    if (dock.main_tree().has_node(child) && dock.main_tree().nodes[child].is_leaf()) target = child;
  }
  EXPECT_LE(dock.main_tree().nodes.size(), kMaxTreeNodes);
  // Nine splits already bring the target to 1022. Without this lower bound the test would also
  // pass if splits were refused from the start.
  EXPECT_GT(dock.main_tree().nodes.size(), 1000u);  // the splits did go deep
  EXPECT_EQ(dock.tab_count(), 41u);
  EXPECT_FALSE(dock.any_leaf_without_tabs());
}

struct ValidateCase {
  std::string name;
  DockState input;
  bool gives_default;
};

DockState stats_beside_board() {
  DockState d = default_dock_state();
  d.main_tree().nodes[9].leaf.tabs = {Tab::Board, Tab::Stats};
  return d;
}

DockState stats_alone() {
  DockState d = DockState::with_main_leaf({Tab::Board});
  d.main_tree().split(0, SplitSide::Right, 0.6f, {Tab::Stats});
  d.main_tree().split(1, SplitSide::Below, 0.5f, {Tab::Engine});
  return d;
}

// Clears the tab list directly. Removing the leaf through the tree would fold its split, and no
// empty leaf would remain to be found.
DockState empty_leaf() {
  DockState d = default_dock_state();
  d.main_tree().nodes[10].leaf.tabs.clear();
  return d;
}

DockState no_board() {
  DockState d = DockState::with_main_leaf({Tab::Engine});
  d.main_tree().split(0, SplitSide::Right, 0.5f, {Tab::Database});
  return d;
}

// Board exists, but not in the main area. Once Stats is taken out nothing remains there, so
// finding Board somewhere is not enough to keep this layout.
DockState only_stats_with_board_in_window() {
  DockState d = DockState::with_main_leaf({Tab::Stats});
  d.surfaces.push_back(Surface{SurfaceKind::Window, Tree::with_leaf({Tab::Board}), {}});
  return d;
}

TEST(ValidateDockLayout, Cases) {
  const std::vector<ValidateCase> cases = {
      {"default stays", default_dock_state(), false},
      {"no tabs at all", DockState::with_main_leaf({}), true},
      {"no Board", no_board(), true},
      {"a leaf without tabs", empty_leaf(), true},
      {"Stats alone in the main area, Board in a window", only_stats_with_board_in_window(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DockState out = validate_dock_layout(c.input);
    if (c.gives_default) {
      EXPECT_EQ(out, default_dock_state());
    } else {
      EXPECT_EQ(out, c.input);
    }
  }
}

TEST(ValidateDockLayout, StatsBesideBoardIsTakenOutAndTheRestStays) {
  DockState out = validate_dock_layout(stats_beside_board());
  EXPECT_EQ(out, default_dock_state());
  EXPECT_FALSE(out.holds(Tab::Stats));
}

// The split at 0 goes and the subtree at 1 moves up: 1 becomes 0, 3 becomes 1, 4 becomes 2. The
// array shrinks to three nodes with it, which the size argument checks.
TEST(ValidateDockLayout, StatsAloneFoldsItsSplitAndTheSiblingTakesItsPlace) {
  const DockState out = validate_dock_layout(stats_alone());
  // Before: 0 = H(0.6) [1 = V(0.5) [3 Board, 4 Engine], 2 Stats]. After: the vertical split at 0.
  expect_nodes(out.main_tree(),
               {{0, NodeKind::Vertical, 0.5f, {}}, {1, NodeKind::Leaf, 0, {Tab::Board}}, {2, NodeKind::Leaf, 0, {Tab::Engine}}},
               3);
}

// The window's slot stays in the list as an Empty surface, so the surfaces keep their indices.
TEST(ValidateDockLayout, StatsAloneInAWindowDropsTheWindow) {
  DockState d = default_dock_state();
  d.surfaces.push_back(Surface{SurfaceKind::Window, Tree::with_leaf({Tab::Stats}), {}});
  const DockState out = validate_dock_layout(d);
  EXPECT_FALSE(out.holds(Tab::Stats));
  EXPECT_EQ(out.main_tree(), default_dock_state().main_tree());
  ASSERT_EQ(out.surfaces.size(), 2u);
  EXPECT_EQ(out.surfaces[1].kind, SurfaceKind::Empty);
}

// Repair accepts a Stats leaf that validate_dock_layout would fold away; it returns false and must
// not touch the layout.
TEST(RepairDockLayout, NothingToRepairLeavesTheLayoutAlone) {
  DockState d = stats_alone();
  EXPECT_FALSE(repair_dock_layout(d));
  EXPECT_EQ(d, stats_alone());
}

// Repair starts from the default and adds tabs the damaged layout still held but the default
// lacks. Here that is Stats; the lost Board comes back with the default itself.
TEST(RepairDockLayout, AnEmptyLeafGivesTheDefaultPlusTheTabsItLacks) {
  DockState d = DockState::with_main_leaf({Tab::Board});
  d.main_tree().split(0, SplitSide::Right, 0.65f, {Tab::Stats});
  d.main_tree().nodes[1].leaf.tabs.clear();  // the Board leaf lost its tab
  EXPECT_TRUE(repair_dock_layout(d));
  DockState expected = default_dock_state();
  expected.push_to_focused_leaf(Tab::Stats);  // no focused leaf: the first leaf (Engine, node 2)
  EXPECT_EQ(d, expected);
  EXPECT_EQ(d.main_tree().nodes[2].leaf.tabs, (std::vector<Tab>{Tab::Engine, Tab::Stats}));
  EXPECT_EQ(d.main_tree().nodes[2].leaf.active, 1u);
}

TEST(ViewToggles, AddToTheFocusedLeafOrRemoveEverywhere) {
  DockState d = default_dock_state();
  toggle_view_tab(d, Tab::Engine);  // Engine alone at the bottom: its split folds
  EXPECT_FALSE(d.holds(Tab::Engine));
  // Engine was node 2, so its sibling subtree at 1 rises to 0. Board goes from 9 to 5 by the same
  // shift, which is why node 5 is read below.
  EXPECT_EQ(d.main_tree().nodes[0].kind, NodeKind::Horizontal);
  EXPECT_EQ(d.main_tree().nodes[0].split.fraction, 0.25f);

  ASSERT_EQ(d.main_tree().nodes[5].leaf.tabs, std::vector<Tab>{Tab::Board});
  // Without a focus the tab would join the first leaf, now Move List at node 1.
  d.set_focus(0, 5);
  toggle_view_tab(d, Tab::Engine);
  EXPECT_EQ(d.main_tree().nodes[5].leaf.tabs, (std::vector<Tab>{Tab::Board, Tab::Engine}));
  EXPECT_EQ(d.main_tree().nodes[5].leaf.active, 1u);
}

TEST(ViewToggles, RemovingTheOnlyTabOfAFloatingWindowDropsTheWindow) {
  DockState d = default_dock_state();
  const auto engine = d.find(Tab::Engine).front();
  const std::size_t window = d.eject(engine, Rect{{100, 100}, {400, 300}});
  ASSERT_EQ(d.surfaces[window].kind, SurfaceKind::Window);
  toggle_view_tab(d, Tab::Engine);
  EXPECT_FALSE(d.holds(Tab::Engine));
  EXPECT_EQ(d.surfaces[window].kind, SurfaceKind::Empty);
}

TEST(ViewToggles, AddTabIfMissingDoesNothingWhenHeld) {
  DockState d = default_dock_state();
  add_tab_if_missing(d, Tab::Database);
  EXPECT_EQ(d, default_dock_state());
  // A state without a layout: the tab must end up in a leaf at the root, and at(0) throws if no
  // node was made.
  DockState empty;
  add_tab_if_missing(empty, Tab::MoveList);
  EXPECT_EQ(empty.main_tree().nodes.at(0).leaf.tabs, std::vector<Tab>{Tab::MoveList});
}

TEST(TabRules, CloseableAndAllowedInWindowsPerTabAndMode) {
  struct Row {
    Tab tab;
    bool game_review, opening_review, puzzles;
  };
  const Row rows[] = {
      {Tab::Board, false, false, false},   {Tab::Engine, true, false, true}, {Tab::MoveList, true, false, true},
      {Tab::Database, true, false, true}, {Tab::Stats, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(tab_title(r.tab)));
    EXPECT_EQ(is_closeable(r.tab, AppMode::GameReview), r.game_review);
    EXPECT_EQ(is_closeable(r.tab, AppMode::OpeningReview), r.opening_review);
    EXPECT_EQ(is_closeable(r.tab, AppMode::Puzzles), r.puzzles);
    for (AppMode m : {AppMode::GameReview, AppMode::OpeningReview, AppMode::Puzzles})
      EXPECT_EQ(allowed_in_windows(r.tab, m), is_closeable(r.tab, m));
  }
}

TEST(TabRules, ContextMenuEntries) {
  using E = TabMenuEntry;
  // main and tabs_on_surface decide on Eject: for a tab alone in its window it is left out, since
  // that would only trade one window for another. The order of entries counts too; the view tests
  // click the first for Eject and the second for Close.
  struct Row {
    Tab tab;
    AppMode mode;
    bool main;
    std::size_t tabs_on_surface;
    std::vector<E> entries;
  };
  const Row rows[] = {
      {Tab::Board, AppMode::GameReview, true, 4, {E::BoardEntries}},
      {Tab::Board, AppMode::OpeningReview, true, 2, {E::BoardEntries}},
      {Tab::Stats, AppMode::OpeningReview, true, 2, {}},
      {Tab::Engine, AppMode::GameReview, true, 4, {E::Eject, E::Close}},
      {Tab::Engine, AppMode::OpeningReview, true, 4, {}},
      {Tab::MoveList, AppMode::Puzzles, true, 2, {E::Eject, E::Close}},
      {Tab::Database, AppMode::GameReview, false, 1, {E::Close}},         // alone in its window
      {Tab::Database, AppMode::GameReview, false, 2, {E::Eject, E::Close}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(tab_title(r.tab)) + " mode " + std::to_string(static_cast<int>(r.mode)));
    EXPECT_EQ(tab_context_menu_entries(r.tab, r.mode, r.main, r.tabs_on_surface), r.entries);
  }
}

TEST(TabNames, JsonNamesAndTitles) {
  EXPECT_EQ(tab_json_name(Tab::MoveList), "MoveList");
  EXPECT_EQ(tab_title(Tab::MoveList), "Move List");
  EXPECT_EQ(tab_from_json_name("MoveList"), Tab::MoveList);
  EXPECT_EQ(tab_from_json_name("Move List"), std::nullopt);
  EXPECT_EQ(tab_from_json_name("board"), std::nullopt);
}

TEST(PuzzleLayout, BoardWithMoveListOnTheRight) {
  const DockState d = puzzle_dock_state();
  expect_nodes(d.main_tree(),
               {{0, NodeKind::Horizontal, 0.7f, {}}, {1, NodeKind::Leaf, 0, {Tab::Board}}, {2, NodeKind::Leaf, 0, {Tab::MoveList}}},
               3);
}

}  // namespace
}  // namespace morvex::app
