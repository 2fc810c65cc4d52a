// The game tree on the board: making moves in both modes, navigation, arrows,
// deleting and promoting side lines, clipping puzzles, new game.
#include "game/game_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "chess/san.h"
#include "game/game_node_printer.h"

namespace morvex::game {
namespace {

using chess::ChessMove;
using chess::PieceKind;

// Dereferences without a check, so it takes valid square names only.
chess::Square sq(const char* name) { return *chess::parse_square(name); }

ChessMove move(const char* from, const char* to, std::optional<PieceKind> promotion = std::nullopt) {
  return ChessMove{sq(from), sq(to), promotion};
}

// Plays moves from the current node in whatever mode the state is in. A failing ASSERT leaves this
// function only; the calling test goes on.
void play(GameState& state, std::initializer_list<const char*> sans) {
  for (const char* san : sans) {
    auto played = play_san_move(state, san);
    ASSERT_TRUE(played.has_value()) << played.error();
  }
}

// Lists the moves of the direct children in order. A child without SAN shows as "-", so the number
// of entries still matches the number of children.
std::vector<std::string> child_sans(const GameNode& node) {
  std::vector<std::string> out;
  for (const auto& child : node.children) out.push_back(child.san.value_or("-"));
  return out;
}

// 1. e4 e5 2. Nf3 with a comment on e5.
GameState commented_game(bool analysis) {
  // The mode stays set in the returned state, and the current node is Nf3 at path {0, 0, 0}.
  GameState state;
  state.analysis_mode = analysis;
  play(state, {"e4", "e5"});
  // Has to come between the two play calls, while e5 is still the current node.
  state.current_node().comments.push_back("a comment");
  play(state, {"Nf3"});
  return state;
}

// Fills input fields with arbitrary values, which need not fit the position. Tests call this
// before an action and then look at which fields the action has cleared.
void set_input_fields(GameState& state) {
  state.selected_square = sq("e2");
  state.pending_promotion = PendingPromotion{sq("a7"), sq("a8")};
  state.arrow_start = sq("d2");
  state.arrow_pointer = ScreenPoint{1.0f, 2.0f};
}

void expect_input_fields_clear(const GameState& state) {
  EXPECT_FALSE(state.selected_square);
  EXPECT_FALSE(state.pending_promotion);
  EXPECT_FALSE(state.arrow_start);
  EXPECT_FALSE(state.arrow_pointer);
}

// ---------------------------------------------------------------- make move

TEST(GameStateMakeMove, GameModeReplacesTheContinuationForADifferentMove) {
  // From the root, d4 differs from the existing e4, so the whole line e4 e5 Nf3 gives way to it.
  GameState state = commented_game(false);
  state.set_current_path({});
  state.make_move(move("d2", "d4"));
  EXPECT_EQ(child_sans(state.root), std::vector<std::string>{"d4"});
  // The new node starts empty and takes over nothing from the line it replaced.
  EXPECT_TRUE(state.root.children[0].children.empty());
  EXPECT_EQ(state.current_path, (NodePath{0}));
  EXPECT_EQ(state.current_node().san, "d4");
}

// Replaying the move of the main continuation in game mode used to delete the
// rest of the game (its moves, comments and side lines) and recreate the move.
TEST(GameStateMakeMove, GameModeReplayingTheMainContinuationStepsIntoIt) {
  GameState state = commented_game(false);
  // A deep copy of the tree, so the comparison below covers the moves, comments and positions
  // further down as well.
  const GameNode before = state.root;
  state.set_current_path({});
  state.make_move(move("e2", "e4"));
  EXPECT_EQ(state.current_path, (NodePath{0}));
  EXPECT_EQ(state.root, before);
  ASSERT_EQ(state.root.children[0].children.size(), 1u);
  EXPECT_EQ(state.root.children[0].children[0].comments, std::vector<std::string>{"a comment"});

  // Also in the middle, and with side lines below the entered node.
  state.analysis_mode = true;
  // Analysis mode is switched on only to add c5 as a second reply at {0, 1}. It goes off again
  // before the move under test, and the path is set back to e4.
  state.set_current_path({0});
  play(state, {"c5"});
  state.analysis_mode = false;
  const GameNode with_side_line = state.root;
  state.set_current_path({0});
  // e5 is child 0, so the move only steps into it; the side line c5 beside it must survive.
  state.make_move(move("e7", "e5"));
  EXPECT_EQ(state.current_path, (NodePath{0, 0}));
  EXPECT_EQ(state.root, with_side_line);
}

// Only child 0 counts as the continuation in game mode. c5 exists at index 1, yet playing it drops
// both replies and leaves a single new c5, so the path ends in index 0 and not 1.
TEST(GameStateMakeMove, GameModeMatchingASideLineStillReplacesTheContinuation) {
  GameState state = commented_game(true);
  state.set_current_path({0});
  play(state, {"c5"});  // side line at index 1
  state.analysis_mode = false;
  state.set_current_path({0});
  state.make_move(move("c7", "c5"));
  EXPECT_EQ(child_sans(state.root.children[0]), std::vector<std::string>{"c5"});
  EXPECT_EQ(state.current_path, (NodePath{0, 0}));
}

// Analysis mode never removes anything here: a move that is already a child is entered, and a new
// one is appended after the existing children.
TEST(GameStateMakeMove, AnalysisModeEntersAnExistingChildOrAddsASideLine) {
  GameState state = commented_game(true);
  const GameNode before = state.root;
  state.set_current_path({});
  state.make_move(move("e2", "e4"));
  EXPECT_EQ(state.current_path, (NodePath{0}));
  EXPECT_EQ(state.root, before);

  state.set_current_path({});
  state.make_move(move("d2", "d4"));
  EXPECT_EQ(child_sans(state.root), (std::vector<std::string>{"e4", "d4"}));
  EXPECT_EQ(state.current_path, (NodePath{1}));

  // Entering the second child from the root.
  state.set_current_path({});
  // The match is looked for among all children, not just the first, so no second d4 appears.
  state.make_move(move("d2", "d4"));
  EXPECT_EQ(state.current_path, (NodePath{1}));
  EXPECT_EQ(state.root.children.size(), 2u);
}

// Without children there is nothing to replace or enter, so the mode makes no difference.
TEST(GameStateMakeMove, AtALeafBothModesAddChildZero) {
  for (bool analysis : {false, true}) {
    GameState state;
    state.analysis_mode = analysis;
    state.make_move(move("g1", "f3"));
    EXPECT_EQ(state.current_path, (NodePath{0}));
    const GameNode& node = state.current_node();
    EXPECT_EQ(node.san, "Nf3");
    EXPECT_EQ(node.mv, move("g1", "f3"));
    // The expected position is worked out from the starting position, independently of the tree.
    EXPECT_EQ(node.position, chess::Position::starting().apply_move(move("g1", "f3")));
    EXPECT_TRUE(node.comments.empty() && node.nags.empty() && node.shapes.empty() && node.children.empty());
  }
}

TEST(GameStateMakeMove, IllegalAndIncompleteMovesAreIgnored) {
  // White has a pawn on a7 and a king on a1, with a8 empty, so a promotion is legal. Each row
  // starts from a new state, because a played move would change the next one.
  auto promotion_state = [] {
    auto position = chess::Position::from_fen("8/P6k/8/8/8/8/8/K7 w - - 0 1");
    GameState state;
    state.reset_to_position(*position);
    return state;
  };
  struct Row {
    const char* name;
    ChessMove mv;
    bool played;
  };
  // A pawn move to the last rank needs a promotion piece, and a king is not accepted as one. The
  // other refused rows try a king step of two squares and a move from an empty square.
  const Row rows[] = {
      {"promotion without piece", move("a7", "a8"), false},
      {"promotion to queen", move("a7", "a8", PieceKind::Queen), true},
      {"promotion to knight", move("a7", "a8", PieceKind::Knight), true},
      {"promotion to king", move("a7", "a8", PieceKind::King), false},
      {"not a move", move("a1", "a3"), false},
      {"empty square", move("c3", "c4"), false},
  };
  for (const auto& row : rows) {
    GameState state = promotion_state();
    const GameNode before = state.root;
    state.make_move(row.mv);
    if (row.played) {
      EXPECT_EQ(state.current_path, (NodePath{0})) << row.name;
    } else {
      // An ignored move leaves no trace: the tree is unchanged and the current node is still the
      // root.
      EXPECT_EQ(state.root, before) << row.name;
      EXPECT_TRUE(state.current_path.empty()) << row.name;
    }
  }
}

TEST(GameStateMakeMove, ABrokenPathFromACallerFallsBackToTheRoot) {
  GameState state;
  play(state, {"e4"});
  // current_path can be assigned directly, which bypasses the check in set_current_path. Reading
  // the current node then yields the root, and make_move starts from there and writes a valid
  // path.
  state.current_path = {3, 1};  // written directly by a careless caller
  EXPECT_EQ(state.current_node().san, std::nullopt);
  state.make_move(move("d2", "d4"));  // game mode at the root: replaces e4
  EXPECT_EQ(state.current_path, (NodePath{0}));
  EXPECT_EQ(state.current_node().san, "d4");
}

TEST(GameStateMakeMove, PlaySanMoveReportsTheReaderError) {
  GameState state;
  play(state, {"e4"});
  const GameNode before = state.root;
  // The expected wording is taken from the SAN reader itself, so a change in its messages does not
  // break this test; only the prefix is fixed here.
  const auto expected_error = chess::parse_san(state.current_position(), "Ke5");
  // The error can be read only from a failed result, hence the ASSERT.
  ASSERT_FALSE(expected_error.has_value());
  const auto played = play_san_move(state, "Ke5");
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error(), "Invalid/illegal move 'Ke5': " + expected_error.error().display());
  EXPECT_EQ(state.root, before);
  EXPECT_EQ(state.current_path, (NodePath{0}));
}

// ---------------------------------------------------------------- navigation

TEST(GameStateNavigation, SetCurrentPathKeepsAnInvalidPathButClearsInput) {
  // A path that leads nowhere is refused and the current path stays as it was, but the input
  // fields are cleared all the same. The root has two children here, so {5} leaves the path at
  // {1}.
  GameState state;
  state.analysis_mode = true;
  play(state, {"e4"});
  state.set_current_path({});
  play(state, {"d4"});
  set_input_fields(state);
  state.set_current_path({5});
  EXPECT_EQ(state.current_path, (NodePath{1}));
  expect_input_fields_clear(state);
  set_input_fields(state);
  state.set_current_path({0});
  EXPECT_EQ(state.current_path, (NodePath{0}));
  expect_input_fields_clear(state);
  // e4 has no reply yet, so a path one step too deep is refused as well.
  state.set_current_path({0, 0});
  EXPECT_EQ(state.current_path, (NodePath{0}));
}

TEST(GameStateNavigation, StepForwardAndGoToPly) {
  GameState state;
  const char* moves[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  // Both knights go out and back, so the same four moves can be repeated for a game of any length.
  // Repeating the position does not stop play.
  for (int i = 0; i < 30; ++i) play(state, {moves[i % 4]});
  EXPECT_EQ(state.main_line_length(), 30u);

  set_input_fields(state);
  state.step_forward();  // at the end: nothing at all
  EXPECT_EQ(state.current_path.size(), 30u);
  // A step that cannot be made is no navigation, so the selection is kept, unlike after an invalid
  // set_current_path.
  EXPECT_TRUE(state.selected_square);

  struct Row {
    std::size_t ply;
    std::size_t depth;
  };
  // The ply is an absolute position on the main line, not a distance from the current node: after
  // 7 the path holds seven entries, although the step before went to 0. Values past the end stop
  // at the last move, so 1000 gives 30.
  for (const Row row : {Row{1000, 30}, Row{0, 0}, Row{7, 7}, Row{30, 30}}) {
    set_input_fields(state);
    state.go_to_ply(row.ply);
    // Round brackets build a path of depth zeros, the first child at each step. Braces would make
    // a path of two entries.
    EXPECT_EQ(state.current_path, NodePath(row.depth, 0)) << row.ply;
    expect_input_fields_clear(state);
  }
  state.go_to_ply(0);
  set_input_fields(state);
  state.step_forward();
  EXPECT_EQ(state.current_path, (NodePath{0}));
  expect_input_fields_clear(state);
}

// Counts along first children from the root, wherever the current node is. The side line e4 c5 Nf3
// d6 is longer and holds the current node, but e4 e5 decides, so the length is 2.
TEST(GameStateNavigation, MainLineLengthFollowsFirstChildren) {
  GameState state;
  EXPECT_EQ(state.main_line_length(), 0u);
  state.analysis_mode = true;
  play(state, {"e4", "e5"});
  state.set_current_path({0});
  play(state, {"c5", "Nf3", "d6"});
  EXPECT_EQ(state.main_line_length(), 2u);
  EXPECT_EQ(child_path({1, 2}, 3), (NodePath{1, 2, 3}));
}

// ---------------------------------------------------------------- arrows

TEST(GameStateShapes, ToggleAddsRemovesAndIgnoresEqualSquares) {
  // toggle_shape returns true when it added the arrow, and false when it removed one or did
  // nothing, so false alone does not tell the last two apart.
  GameState state;
  EXPECT_TRUE(state.toggle_shape(sq("e2"), sq("e4"), ShapeColor::Green));
  EXPECT_FALSE(state.toggle_shape(sq("e2"), sq("e4"), ShapeColor::Green));
  EXPECT_TRUE(state.root.shapes.empty());

  EXPECT_TRUE(state.toggle_shape(sq("e2"), sq("e4"), ShapeColor::Green));
  EXPECT_TRUE(state.toggle_shape(sq("e2"), sq("e4"), ShapeColor::Red));
  EXPECT_TRUE(state.toggle_shape(sq("e4"), sq("e2"), ShapeColor::Green));
  // Colour, start and end together identify an arrow: another colour or the opposite direction is
  // a new one. They are kept in the order they were added.
  EXPECT_EQ(state.root.shapes, (std::vector<Shape>{{ShapeColor::Green, sq("e2"), sq("e4")},
                                                   {ShapeColor::Red, sq("e2"), sq("e4")},
                                                   {ShapeColor::Green, sq("e4"), sq("e2")}}));
  // A start equal to the end is no arrow, and the existing ones stay.
  EXPECT_FALSE(state.toggle_shape(sq("d4"), sq("d4"), ShapeColor::Blue));
  EXPECT_EQ(state.root.shapes.size(), 3u);

  play(state, {"e4"});  // arrows belong to the current node
  EXPECT_TRUE(state.toggle_shape(sq("a1"), sq("h8"), ShapeColor::Yellow));
  EXPECT_EQ(state.current_node().shapes.size(), 1u);
  EXPECT_EQ(state.root.shapes.size(), 3u);
}

// ---------------------------------------------------------------- delete and promote

// Root children: e4 (with 1... e5 and 1... c5), d4, c4, Nf3.
GameState branching_game() {
  // Analysis mode stays on in the returned state, and the last move played, Nf3 at {3}, is the
  // current node. Tests that need another node set the path themselves.
  GameState state;
  state.analysis_mode = true;
  play(state, {"e4", "e5"});
  // Back to e4, because e5 is current after the first call and c5 has to be added beside it.
  state.set_current_path({0});
  play(state, {"c5"});
  for (const char* first : {"d4", "c4", "Nf3"}) {
    // Each first move is played from the root, and so becomes its next child.
    state.set_current_path({});
    play(state, {first});
  }
  return state;
}

TEST(GameStateEditLines, DeleteFailures) {
  GameState state = branching_game();
  // A node inside a side line, so that a failed deletion which moved the current node would be
  // noticed.
  state.set_current_path({0, 1});
  const GameNode before = state.root;
  struct Row {
    NodePath path;
    const char* error;
  };
  // The paths fail in different ways: the root itself, an index past the last child at the first
  // and at the second level, and a step below the leaf e5. The message shows the full path that
  // was asked for.
  const Row rows[] = {
      {{}, "Cannot delete root"},
      {{4}, "Invalid path: [4]"},
      {{0, 3}, "Invalid path: [0, 3]"},
      {{0, 0, 0}, "Invalid path: [0, 0, 0]"},
  };
  for (const auto& row : rows) {
    const auto result = state.delete_variation(row.path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.error);
    EXPECT_EQ(state.root, before);
    EXPECT_EQ(state.current_path, (NodePath{0, 1}));
  }
}

// If the deleted node is the current one or lies above it, the parent of the deleted node becomes
// current. If an earlier sibling goes, the index at that level drops by one: with {3} current and
// {0} deleted, Nf3 is found at {2}. In the remaining cases the path stays as it was.
TEST(GameStateEditLines, DeleteKeepsOrMovesTheCurrentNode) {
  struct Row {
    const char* name;
    NodePath current;
    NodePath deleted;
    NodePath expected_current;
    std::vector<std::string> root_children;
  };
  const Row rows[] = {
      {"current node deleted", {2}, {2}, {}, {"e4", "d4", "Nf3"}},
      {"current below the deleted node", {0, 1}, {0}, {}, {"d4", "c4", "Nf3"}},
      {"earlier sibling deleted", {2}, {1}, {1}, {"e4", "c4", "Nf3"}},
      {"earlier sibling of an ancestor", {3}, {0}, {2}, {"d4", "c4", "Nf3"}},
      {"later sibling deleted", {1}, {3}, {1}, {"e4", "d4", "c4"}},
      {"other branch", {1}, {0, 1}, {1}, {"e4", "d4", "c4", "Nf3"}},
      {"side line holding the current node", {0, 1}, {0, 1}, {0}, {"e4", "d4", "c4", "Nf3"}},
  };
  for (const auto& row : rows) {
    GameState state = branching_game();
    state.set_current_path(row.current);
    const GameNode* target = node_at(state.root, row.current);
    // The text is copied before the deletion, because removing a child shifts or destroys nodes
    // and target may then point to the wrong one.
    const std::string current_san = target->san.value_or("");
    set_input_fields(state);
    ASSERT_TRUE(state.delete_variation(row.deleted).has_value()) << row.name;
    EXPECT_EQ(state.current_path, row.expected_current) << row.name;
    EXPECT_EQ(child_sans(state.root), row.root_children) << row.name;
    // The adjusted path must still lead to a node; current_node() alone would hide a broken path
    // by falling back to the root.
    ASSERT_NE(node_at(state.root, state.current_path), nullptr) << row.name;
    // A path of the same length means the current node was not removed, so it must be the same
    // move as before, even if its index changed.
    if (row.expected_current.size() == row.current.size()) {
      EXPECT_EQ(state.current_node().san.value_or(""), current_san) << row.name;
    }
    EXPECT_FALSE(state.selected_square);
    EXPECT_FALSE(state.pending_promotion);
  }
}

// The root is refused first, then a path whose last index is 0, and only then a path that does not
// exist. So {9, 0} is reported as main line, while {5, 1} is reported as invalid.
TEST(GameStateEditLines, PromoteFailuresInTheirOrder) {
  GameState state = branching_game();
  const GameNode before = state.root;
  struct Row {
    NodePath path;
    const char* error;
  };
  const Row rows[] = {
      {{}, "Cannot promote root"},
      {{0}, "Already main line"},
      {{9, 0}, "Already main line"},  // checked before the path's existence
      {{7}, "Invalid path: [7]"},
      {{0, 2}, "Invalid path: [0, 2]"},
      {{5, 1}, "Invalid path: [5, 1]"},
  };
  for (const auto& row : rows) {
    const auto result = state.promote_variation(row.path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.error);
    EXPECT_EQ(state.root, before);
  }
}

// Promotion swaps the child with child 0 and does not shift the others: promoting c4 at index 2
// turns e4, d4, c4, Nf3 into c4, d4, e4, Nf3. The current path follows its node, so {0, 1} below
// e4 becomes {2, 1}, and d4 at {1} is not affected.
TEST(GameStateEditLines, PromoteSwapsWithTheMainContinuationAndKeepsTheCurrentNode) {
  struct Row {
    NodePath current;
    NodePath expected_current;
  };
  const Row rows[] = {
      {{2}, {0}}, {{0}, {2}}, {{0, 1}, {2, 1}}, {{1}, {1}}, {{}, {}}, {{0, 0}, {2, 0}},
  };
  for (const auto& row : rows) {
    GameState state = branching_game();
    state.set_current_path(row.current);
    // Copies, not references: the swap exchanges the contents of the two places, so a reference to
    // index 0 would afterwards show the other line.
    const GameNode current_before = state.current_node();
    const GameNode old_main = state.root.children[0];
    const GameNode side = state.root.children[2];
    set_input_fields(state);
    ASSERT_TRUE(state.promote_variation({2}).has_value());
    EXPECT_EQ(child_sans(state.root), (std::vector<std::string>{"c4", "d4", "e4", "Nf3"}));
    EXPECT_EQ(state.root.children[0], side);
    EXPECT_EQ(state.root.children[2], old_main);
    EXPECT_EQ(state.current_path, row.expected_current);
    // The root is left out because its own children were reordered, so it no longer equals its old
    // copy.
    if (!row.current.empty()) {
      EXPECT_EQ(state.current_node(), current_before);
    }
    EXPECT_FALSE(state.selected_square);
    EXPECT_FALSE(state.pending_promotion);
  }
  // A nested promotion.
  GameState state = branching_game();
  // Only the index at the level of the promoted node changes: c5 goes from {0, 1} to {0, 0}, and
  // the leading 0 for e4 stays.
  state.set_current_path({0, 1});
  ASSERT_TRUE(state.promote_variation({0, 1}).has_value());
  EXPECT_EQ(child_sans(state.root.children[0]), (std::vector<std::string>{"c5", "e5"}));
  EXPECT_EQ(state.current_path, (NodePath{0, 0}));
}

// ---------------------------------------------------------------- puzzles, new game

TEST(GameStateClipPuzzle, RootClipCopiesTheWholeGame) {
  // An empty path clips from the root, so the copy must equal the whole tree, the root's comment
  // and all side lines included.
  GameState state = branching_game();
  state.root.comments.push_back("root comment");
  const auto clipped = state.clip_puzzle({});
  ASSERT_TRUE(clipped.has_value());
  EXPECT_EQ(clipped->fen, kStandardStartFen);
  EXPECT_EQ(clipped->state.root, state.root);
  EXPECT_EQ(clipped->state.metadata.white, "Puzzle");
  EXPECT_EQ(clipped->state.metadata.black, "Puzzle");
  // Compares the whole map, so FEN must be the only extra tag.
  EXPECT_EQ(clipped->state.metadata.extra_tags, (std::map<std::string, std::string>{{"FEN", std::string(kStandardStartFen)}}));
  // The puzzle opens in analysis mode and at its root.
  EXPECT_TRUE(clipped->state.analysis_mode);
  EXPECT_TRUE(clipped->state.current_path.empty());
}

TEST(GameStateClipPuzzle, InnerClipDropsMoveAndGlyphs) {
  GameState state = branching_game();
  // These three are set so that the checks below can show that the clip starts with defaults and
  // does not inherit them.
  state.line_end_marker = 12;
  state.position_replaced = true;
  state.source_game_id = 44;
  // A reference into the tree, used again after the clip. It stays valid because nothing is added
  // to or removed from the root's children in between.
  GameNode& e4 = state.root.children[0];
  e4.comments.push_back("kept");
  e4.nags.push_back(1);
  e4.shapes.push_back({ShapeColor::Blue, sq("a1"), sq("a2")});
  // A copy of the full state, to prove that clipping leaves the source tree alone.
  const GameState before_state_root_copy = state;

  const auto clipped = state.clip_puzzle({0});
  ASSERT_TRUE(clipped.has_value());
  const GameNode& root = clipped->state.root;
  // The clipped node becomes a root, and a root has no move leading to it, so its SAN, move and
  // glyphs go. Comments, arrows and replies describe the position and are kept.
  EXPECT_FALSE(root.san);
  EXPECT_FALSE(root.mv);
  EXPECT_TRUE(root.nags.empty());
  EXPECT_EQ(root.comments, std::vector<std::string>{"kept"});
  EXPECT_EQ(root.shapes.size(), 1u);
  EXPECT_EQ(child_sans(root), (std::vector<std::string>{"e5", "c5"}));
  EXPECT_EQ(clipped->fen, e4.position.to_fen());
  EXPECT_EQ(clipped->state.metadata.extra_tags.at("FEN"), clipped->fen);
  EXPECT_FALSE(clipped->state.line_end_marker);
  EXPECT_FALSE(clipped->state.position_replaced);
  EXPECT_FALSE(clipped->state.source_game_id);
  EXPECT_EQ(state.root, before_state_root_copy.root);

  // e4 has two replies, so index 4 does not exist. The message is specific to clipping and still
  // shows the full path.
  const auto invalid = state.clip_puzzle({0, 4});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error(), "Invalid clip path: [0, 4]");
}

TEST(GameStateLifecycle, NewGameAndResetRestoreDefaultsButKeepTheLineEndMarker) {
  // Gives the fields checked below values that differ from their defaults, so that one which is
  // not reset makes the test fail.
  auto dirty = [] {
    GameState state = branching_game();
    state.metadata.white = "Someone";
    state.source_game_id = 3;
    state.source_database = 1;
    state.opening_text = "Sicilian";
    state.variation_text = "Najdorf";
    state.sub_variation_text = "English Attack";
    state.line_end_marker = 9;
    state.line_side = LineSide::White;
    state.opening_fields_enabled = true;
    state.save_error = "disk full";
    // Squares are given as plain numbers here; they need not fit the position, since only their
    // being set matters.
    state.selected_square = 1;
    state.drag_from = 2;
    state.drag_pointer = ScreenPoint{1, 1};
    state.arrow_start = 3;
    state.arrow_pointer = ScreenPoint{2, 2};
    state.arrow_color = ShapeColor::Red;
    state.last_right_click = RightClick{std::chrono::steady_clock::now(), 4};
    state.pending_promotion = PendingPromotion{48, 56};
    return state;
  };
  // Shared by both ways of starting over, which may differ only in the starting position and in
  // position_replaced; the callers check that flag themselves.
  auto expect_fresh = [](const GameState& state, const chess::Position& start) {
    EXPECT_EQ(state.root.position, start);
    EXPECT_TRUE(state.root.children.empty() && state.root.comments.empty());
    EXPECT_TRUE(state.current_path.empty());
    EXPECT_FALSE(state.analysis_mode);
    EXPECT_EQ(state.metadata, GameMetadata{});
    EXPECT_FALSE(state.source_game_id || state.source_database || state.save_error);
    EXPECT_TRUE(state.opening_text.empty() && state.variation_text.empty() && state.sub_variation_text.empty());
    EXPECT_EQ(state.line_side, LineSide::Both);
    EXPECT_FALSE(state.opening_fields_enabled);
    EXPECT_FALSE(state.selected_square || state.drag_from || state.drag_pointer || state.arrow_start ||
                 state.arrow_pointer || state.last_right_click || state.pending_promotion);
    EXPECT_EQ(state.arrow_color, ShapeColor::Orange);
    // The one value from dirty() that has to survive both calls. A clipped puzzle, in contrast,
    // starts without it.
    EXPECT_EQ(state.line_end_marker, 9u);
  };
  GameState state = dirty();
  state.new_game();
  expect_fresh(state, chess::Position::starting());
  EXPECT_FALSE(state.position_replaced);

  // Black to move and counters other than the defaults, so a reset that took over only the pieces
  // would be noticed.
  const auto custom = chess::Position::from_fen("4k3/8/8/8/8/8/8/4K3 b - - 3 40");
  // A second dirty state is needed, since new_game has already cleared the first.
  state = dirty();
  state.reset_to_position(*custom);
  expect_fresh(state, *custom);
  // Tells a set-up position apart from a normal new game, where the flag is false.
  EXPECT_TRUE(state.position_replaced);
}

// ---------------------------------------------------------------- small functions

TEST(GameStateHelpers, NagSymbols) {
  // Codes 1 to 6 have a symbol of their own; others, 0 included, are written as "$" and the
  // number. The code is a byte, so it must be formatted as a number: 7 has to give "$7" and not
  // the character with that value.
  struct Row {
    std::uint8_t nag;
    const char* text;
  };
  const Row rows[] = {{1, "!"},  {2, "?"},  {3, "!!"},    {4, "??"},    {5, "!?"},
                      {6, "?!"}, {0, "$0"}, {7, "$7"},    {146, "$146"}, {255, "$255"}};
  for (const auto& row : rows) EXPECT_EQ(nag_symbol(row.nag), row.text);
}

// The side is the second field when the text is split at white space, with leading blanks skipped.
// It must be exactly "w" or "b", so "white" and "W" give nothing. Later fields are not needed, and
// the board is not checked for a legal position.
TEST(GameStateHelpers, SideToMoveFromFen) {
  struct Row {
    const char* fen;
    std::optional<chess::Color> side;
  };
  const Row rows[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", chess::Color::White},
      {"8/8/8/8/8/8/8/8 b - -", chess::Color::Black},
      {"  8/8/8/8/8/8/8/8 \t b", chess::Color::Black},
      {"8/8/8/8/8/8/8/8", std::nullopt},
      {"8/8/8/8/8/8/8/8 white", std::nullopt},
      {"8/8/8/8/8/8/8/8 W", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(side_to_move_from_fen(row.fen), row.side) << row.fen;
}

// Checks that each text is read back as the side it came from, without fixing the texts
// themselves. The last check shows that upper and lower case matter.
TEST(GameStateHelpers, LineSideTexts) {
  for (LineSide side : {LineSide::White, LineSide::Black, LineSide::Both}) {
    EXPECT_EQ(line_side_from_text(line_side_text(side)), side);
  }
  EXPECT_FALSE(line_side_from_text("both"));
}

}  // namespace
}  // namespace morvex::game
