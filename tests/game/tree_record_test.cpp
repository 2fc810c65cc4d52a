// The game tree flattened into a GameRecord and rebuilt from one, arrow
// commands in comments, and round trips on generated trees.
#include "game/tree_record.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "chess/san.h"
#include "game/game_node_printer.h"
#include "game/game_state.h"
#include "game/record_codec.h"

namespace morvex::game {
namespace {

// The result is dereferenced unchecked, so the name has to be a valid square such as "e4".
chess::Square sq(const char* name) { return *chess::parse_square(name); }

// Plays on from the current node, so set_current_path decides where a new line branches off. The
// ASSERT leaves just this helper on a refused move; the calling test carries on with the moves
// played so far.
void play(GameState& state, std::initializer_list<const char*> sans) {
  for (const char* san : sans) {
    auto played = play_san_move(state, san);
    ASSERT_TRUE(played.has_value()) << played.error();
  }
}

// On failure this reports the error and returns an empty record, so the caller's own comparisons
// still run.
GameRecord record_of(const GameState& state) {
  auto record = state.to_record();
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error());
  return record.value_or(GameRecord{});
}

// Starts from a fresh state, so the result depends on the record alone. After a failed load the
// state is returned as the load left it.
GameState loaded(const GameRecord& record) {
  GameState state;
  auto result = state.load_record(record);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return state;
}

// Lists the direct children in order, main continuation first, and not the moves further down. A
// child without a move text shows as "-".
std::vector<std::string> sans_of(const GameNode& node) {
  std::vector<std::string> out;
  for (const auto& child : node.children) out.push_back(child.san.value_or("-"));
  return out;
}

// 1. e4 e5 (1... c5 2. Nf3) 2. Nf3!, a root comment A, a comment B and a
// green arrow d7-d5 on e5.
GameState worked_tree() {
  // Comments, shapes and glyphs go to whichever node is current, so each must be added before the
  // next move is played. The jump back to {0}, the node after e4, comes last: c5 is then added as
  // the second child and e5 stays the main line.
  GameState state;
  state.analysis_mode = true;
  state.root.comments.push_back("A");
  play(state, {"e4", "e5"});
  state.current_node().comments.push_back("B");
  state.toggle_shape(sq("d7"), sq("d5"), ShapeColor::Green);
  play(state, {"Nf3"});
  state.current_node().nags.push_back(1);
  state.set_current_path({0});
  play(state, {"c5", "Nf3"});
  return state;
}

GameRecord worked_record() {
  GameRecord r;
  r.moves = {"e4", "e5", "Nf3"};
  // A comment index counts the moves played before it: 0 is ahead of the first move and 2 is after
  // e5. A nag index is the zero-based move itself, so 2 means Nf3. The arrow is stored as a
  // comment of its own after the node's texts.
  r.comments = {{0, "A"}, {2, "B"}, {2, "[%cal Gd7d5]"}};
  r.nags = {{2, 1}};
  Variation v;
  // start_move is the index of the move being replaced: 1 stands for e5, so c5 is played from the
  // position after e4.
  v.start_move = 1;
  v.moves = {"c5", "Nf3"};
  r.variations = {v};
  r.metadata.ply_count = 3;
  return r;
}

// ---------------------------------------------------------------- both directions

TEST(TreeRecord, WorkedExampleConvertsBothWays) {
  const GameState tree = worked_tree();
  const GameRecord record = record_of(tree);
  EXPECT_EQ(record, worked_record());
  EXPECT_EQ(record.id, 0u);

  GameState back = loaded(record);
  EXPECT_EQ(back.root, tree.root);
  // Loading leaves the cursor at the root. Analysis mode is on because the record has annotations,
  // although the state started from its default.
  EXPECT_TRUE(back.current_path.empty());
  EXPECT_TRUE(back.analysis_mode);
  EXPECT_EQ(back.source_game_id, 0u);
  EXPECT_EQ(back.metadata.ply_count, 3u);
  ASSERT_EQ(back.root.children[0].children[0].shapes.size(), 1u);
  EXPECT_EQ(back.root.children[0].children[0].shapes[0], (Shape{ShapeColor::Green, sq("d7"), sq("d5")}));
}

TEST(TreeRecord, AlternativesToFirstMovesAndNestedSideLines) {
  GameState state;
  state.analysis_mode = true;
  play(state, {"e4", "e5", "Nf3"});
  state.set_current_path({});
  play(state, {"d4", "d5", "c4"});  // alternative to the game's first move
  // Path {1, 0} takes the root's second child d4 and then d5. Nf3 is added beside c4, which has
  // index 2 in d4 d5 c4, so its start_move is 2, counted within the side line and not from the
  // start of the game.
  state.set_current_path({1, 0});
  play(state, {"Nf3"});  // alternative to the side line's second move
  state.set_current_path({});
  play(state, {"c4"});  // another alternative to the first move

  const GameRecord record = record_of(state);
  ASSERT_EQ(record.variations.size(), 2u);
  EXPECT_EQ(record.variations[0].start_move, 0u);
  EXPECT_EQ(record.variations[0].moves, (std::vector<std::string>{"d4", "d5", "c4"}));
  ASSERT_EQ(record.variations[0].sub_variations.size(), 1u);
  EXPECT_EQ(record.variations[0].sub_variations[0].start_move, 2u);
  EXPECT_EQ(record.variations[0].sub_variations[0].moves, (std::vector<std::string>{"Nf3"}));
  EXPECT_EQ(record.variations[1].start_move, 0u);
  EXPECT_EQ(record.variations[1].moves, (std::vector<std::string>{"c4"}));
  EXPECT_EQ(loaded(record).root, state.root);

  // A sub-variation replacing the second move of its line has start_move 1.
  GameState side;
  side.analysis_mode = true;
  play(side, {"e4", "e5"});
  side.set_current_path({});
  play(side, {"d4", "d5"});
  // Path {1} is the node after d4, so Nf6 is an alternative to d5, index 1 of its line.
  side.set_current_path({1});
  play(side, {"Nf6"});
  const GameRecord side_record = record_of(side);
  ASSERT_EQ(side_record.variations.size(), 1u);
  ASSERT_EQ(side_record.variations[0].sub_variations.size(), 1u);
  EXPECT_EQ(side_record.variations[0].sub_variations[0].start_move, 1u);
  EXPECT_EQ(loaded(side_record).root, side.root);
}

TEST(TreeRecord, StartPositionAndTheFenTag) {
  // A set-up start gets the tag, replacing an earlier value.
  GameState custom;
  custom.reset_to_position(*chess::Position::from_fen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 30"));
  // Set after the reset, so the tag is present when the record is made. The real start position
  // has to win over it, otherwise the moves would be replayed from the wrong place.
  custom.metadata.extra_tags["FEN"] = "stale";
  play(custom, {"Kd7", "e4"});
  const GameRecord record = record_of(custom);
  EXPECT_EQ(record.metadata.extra_tags.at("FEN"), "4k3/8/8/8/8/8/4P3/4K3 b - - 0 30");
  EXPECT_EQ(record.metadata.ply_count, 2u);
  const GameState back = loaded(record);
  EXPECT_EQ(back.root, custom.root);
  EXPECT_FALSE(back.analysis_mode);

  // The standard start adds none and copies an existing one unchanged.
  GameState standard;
  play(standard, {"e4"});
  EXPECT_FALSE(record_of(standard).metadata.extra_tags.contains("FEN"));
  // With the standard start the value is not even read as a position on the way out; a text that
  // is no FEN is copied as it stands.
  standard.metadata.extra_tags["FEN"] = "kept as it was";
  EXPECT_EQ(record_of(standard).metadata.extra_tags.at("FEN"), "kept as it was");
}

TEST(TreeRecord, LoadFailures) {
  GameState state = worked_tree();
  const GameNode before = state.root;
  GameRecord bad_fen;
  bad_fen.metadata.extra_tags["FEN"] = "not a position";
  const auto fen_result = state.load_record(bad_fen);
  ASSERT_FALSE(fen_result.has_value());
  const auto fen_error = chess::Position::from_fen("not a position");
  ASSERT_FALSE(fen_error.has_value());
  // The expected message is built from the error that from_fen gives for the same text, so the
  // test fixes the prefix and leaves the parser's wording free. A bad start position is found
  // before the tree is touched.
  EXPECT_EQ(fen_result.error(), "Invalid FEN in record: " + fen_error.error().display());
  EXPECT_EQ(state.root, before);

  GameState fresh;
  fresh.analysis_mode = false;
  GameRecord bad_move;
  bad_move.id = 17;
  bad_move.metadata.white = "W";
  // Ke3 cannot be played after e4 e5. Unlike a bad FEN, this leaves a partly loaded state: the two
  // good moves, the metadata and the id are in place. The message counts from 1, so index 2 is
  // reported as move 3.
  bad_move.moves = {"e4", "e5", "Ke3", "Nc6"};
  // This comment and the glyph below belong to e4, which does load. They are still left out, since
  // annotations are attached only once the whole main line has been read.
  bad_move.comments = {{1, "dropped"}};
  bad_move.nags = {{0, 2}};
  const auto move_result = fresh.load_record(bad_move);
  ASSERT_FALSE(move_result.has_value());
  GameState reference;
  play(reference, {"e4", "e5"});
  const auto san_error = chess::parse_san(reference.current_position(), "Ke3");
  ASSERT_FALSE(san_error.has_value());
  EXPECT_EQ(move_result.error(), "Failed to parse move 3 'Ke3': " + san_error.error().display());
  EXPECT_EQ(fresh.root, reference.root);  // two moves, no comment or glyph
  EXPECT_EQ(fresh.metadata.white, "W");
  EXPECT_EQ(fresh.source_game_id, 17u);
  EXPECT_FALSE(fresh.analysis_mode);
  EXPECT_TRUE(fresh.current_path.empty());
}

TEST(TreeRecord, MoveTextsBecomeCanonical) {
  GameRecord r;
  // Nf3 gives no check here, yet the stray plus sign is accepted on reading. The record written
  // back uses the move text made for the position.
  r.moves = {"e4", "e5", "Nf3+", "Nc6"};
  const GameState state = loaded(r);
  EXPECT_EQ(record_of(state).moves, (std::vector<std::string>{"e4", "e5", "Nf3", "Nc6"}));
}

TEST(TreeRecord, AnnotationsWrittenOnStoredMovesBecomeGlyphs) {
  // Records stored before imports read such marks as glyphs: loading keeps
  // them, as glyphs in front of the move's other glyphs.
  GameRecord r;
  // The marks map to the standard PGN glyph numbers: ! is 1, !! is 3 and ?! is 6. The stored glyph
  // 14 on e4 comes after the 1 taken from its text, giving {1, 14}, and the moves are written back
  // without marks.
  r.moves = {"e4!", "e5", "Nf3?!"};
  r.nags = {{0, 14}};
  r.variations = {Variation{1, {"c5!!"}, {}, {{0, 18}}, {}}};
  const GameState state = loaded(r);
  EXPECT_EQ(state.root.children[0].nags, (std::vector<std::uint8_t>{1, 14}));
  EXPECT_EQ(state.root.children[0].children[1].nags, (std::vector<std::uint8_t>{3, 18}));
  const GameRecord again = record_of(state);
  EXPECT_EQ(again.moves, (std::vector<std::string>{"e4", "e5", "Nf3"}));
  EXPECT_EQ(again.nags, (std::vector<Nag>{{0, 1}, {0, 14}, {2, 6}}));
}

TEST(TreeRecord, ArrowAndHighlightCommandsInComments) {
  struct Row {
    const char* name;
    const char* comment;
    std::vector<std::string> texts;
    std::vector<Shape> shapes;
  };
  const Shape green_e2e4{ShapeColor::Green, sq("e2"), sq("e4")};
  const Shape red_d2d4{ShapeColor::Red, sq("d2"), sq("d4")};
  // Items are judged one by one, so a bad square, a lower-case colour or equal squares drop that
  // item and keep the others. A complete command is cut out, and only then are the outer blanks
  // trimmed; a comment left empty is removed. Highlight commands are cut out as well but add no
  // shape.
  const Row rows[] = {
      {"words around", "Good [%cal Ge2e4,Rd2d4] move", {"Good  move"}, {green_e2e4, red_d2d4}},
      {"only a command", "[%cal Ge2e4]", {}, {green_e2e4}},
      {"blanks around items", " [%cal  Ge2e4 , Rd2d4 ] ", {}, {green_e2e4, red_d2d4}},
      {"highlight only", "[%csl Ge4]", {}, {}},
      {"highlight and text", "x [%csl Ge4,Rd4] y", {"x  y"}, {}},
      {"lower-case colour", "[%cal ge2e4]", {}, {}},
      {"equal squares", "[%cal Ge2e2,Rd2d4]", {}, {red_d2d4}},
      {"unclosed", "see [%cal Ge2e4", {"see [%cal Ge2e4"}, {}},
      {"unchanged keeps blanks", "  plain text  ", {"  plain text  "}, {}},
      {"two commands", "[%cal Ge2e4] mid [%cal Rd2d4]", {"mid"}, {green_e2e4, red_d2d4}},
      {"bad square", "[%cal Gi2e4,Ye9e1,Ba1h8]", {}, {{ShapeColor::Blue, sq("a1"), sq("h8")}}},
      {"no blank after cal", "[%calGe2e4]", {"[%calGe2e4]"}, {}},
  };
  for (const auto& row : rows) {
    GameNode node;
    node.comments = {row.comment};
    // Works in place: it rewrites the node's comments and fills its shapes.
    parse_comment_shapes(node);
    EXPECT_EQ(node.comments, row.texts) << row.name;
    EXPECT_EQ(node.shapes, row.shapes) << row.name;
  }

  // Every node of the tree is processed.
  GameRecord r;
  r.moves = {"e4", "e5"};
  r.comments = {{2, "[%cal Oa1a2]"}};
  Variation v{1, {"c5", "Nf3"}, {{2, "[%cal Yh1h2]"}}, {}, {}};
  r.variations = {v};
  const GameState state = loaded(r);
  EXPECT_EQ(state.root.children[0].children[0].shapes.size(), 1u);
  EXPECT_EQ(state.root.children[0].children[1].children[0].shapes,
            (std::vector<Shape>{{ShapeColor::Yellow, sq("h1"), sq("h2")}}));
}

TEST(TreeRecord, VariationPlacementRules) {
  // start_move equal to the move count hangs below the last move.
  GameRecord at_end;
  at_end.moves = {"e4", "e5"};
  at_end.variations = {Variation{2, {"Nf3"}, {}, {}, {}}};
  GameState state = loaded(at_end);
  EXPECT_EQ(sans_of(state.root.children[0].children[0]), std::vector<std::string>{"Nf3"});
  // Nf3 is the only child of e5 and so its first, which makes the main line grow from two moves to
  // three.
  EXPECT_EQ(state.main_line_length(), 3u);

  // A variation repeating the main-line move becomes a second child.
  GameRecord same;
  same.moves = {"e4", "e5"};
  same.variations = {Variation{1, {"e5"}, {}, {}, {}}};
  state = loaded(same);
  EXPECT_EQ(sans_of(state.root.children[0]), (std::vector<std::string>{"e5", "e5"}));

  // Out of range and unreadable variations are skipped. A side line filed
  // inside another at start_move 0 (how stores kept "((" before) replaces
  // that line's first move: it loads beside it, nothing is skipped.
  GameRecord skipped;
  skipped.moves = {"e4", "e5"};
  // The main line has two moves, so start_move 3 is out of range. Qxh8 cannot be read, which drops
  // its whole line, c5 included. Within c6 d4 the index 5 is out of range too, while Nf6 and the
  // d6 filed inside it both start at 0 and move up to become siblings of c6.
  skipped.variations = {
      Variation{3, {"Nf3"}, {}, {}, {}},
      Variation{1, {"c5", "Qxh8"}, {}, {}, {}},
      Variation{1, {"c6", "d4"}, {}, {},
                {Variation{0, {"Nf6"}, {{0, "first"}}, {}, {Variation{0, {"d6"}, {}, {}, {}}}},
                 Variation{5, {"a3"}, {}, {}, {}}}},
  };
  state = loaded(skipped);
  EXPECT_EQ(sans_of(state.root.children[0]), (std::vector<std::string>{"e5", "c6", "Nf6", "d6"}));
  EXPECT_EQ(sans_of(state.root.children[0].children[1]), std::vector<std::string>{"d4"});
  EXPECT_TRUE(state.root.children[0].children[1].children[0].children.empty());
  EXPECT_EQ(state.root.children[0].children[2].leading_comments, std::vector<std::string>{"first"});

  // Even when the line it was filed in does not read.
  GameRecord outer_unreadable;
  outer_unreadable.moves = {"e4"};
  // Ke7 is blocked by Black's own pawn, so d4 is not added. c4 starts at 0 and needs only the
  // position before that line, so it is still loaded.
  outer_unreadable.variations = {Variation{0, {"d4", "Ke7"}, {}, {}, {Variation{0, {"c4"}, {}, {}, {}}}}};
  state = loaded(outer_unreadable);
  EXPECT_EQ(sans_of(state.root), (std::vector<std::string>{"e4", "c4"}));
}

TEST(TreeRecord, VariationCommentsAndGlyphsFollowTheirIndices) {
  GameRecord r;
  r.moves = {"e4", "e5"};
  // Index 0 stands before c5, 1 after c5 and 2 after Nf3; 3 is past the line and is dropped. A and
  // B keep their order although C is listed between them. Glyph indices are one lower for the same
  // move: 0 is c5, 1 is Nf3, and 2 is dropped.
  Variation v{1, {"c5", "Nf3"}, {{0, "A"}, {1, "C"}, {0, "B"}, {2, "D"}, {3, "out of line"}},
              {{0, 5}, {1, 6}, {2, 7}}, {}};
  r.variations = {v};
  r.comments = {{3, "beyond"}, {2, "end"}};
  r.nags = {{2, 1}, {1, 3}};
  const GameState state = loaded(r);
  const GameNode& head = state.root.children[0].children[1];
  // Comments before the line's first move stay in front of it.
  EXPECT_EQ(head.leading_comments, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(head.comments, (std::vector<std::string>{"C"}));
  EXPECT_EQ(head.nags, std::vector<std::uint8_t>{5});
  EXPECT_EQ(head.children[0].comments, std::vector<std::string>{"D"});
  EXPECT_EQ(head.children[0].nags, std::vector<std::uint8_t>{6});
  EXPECT_EQ(state.root.children[0].children[0].comments, std::vector<std::string>{"end"});
  EXPECT_EQ(state.root.children[0].children[0].nags, std::vector<std::uint8_t>{3});

  const GameRecord again = record_of(state);
  ASSERT_EQ(again.variations.size(), 1u);
  // Writing sorts the comments by position, so B now comes before C although the input had them
  // the other way round.
  EXPECT_EQ(again.variations[0].comments,
            (std::vector<Comment>{{0, "A"}, {0, "B"}, {1, "C"}, {2, "D"}}));
}

TEST(TreeRecord, TextBeforeASideLineMoveJoinsTheParentWhenTheLineBecomesMain) {
  GameRecord r;
  r.moves = {"e4", "e5", "Nf3"};
  r.comments = {{1, "after e4"}};
  r.variations = {Variation{1, {"c5"}, {{0, "More active is"}}, {}, {}},
                  Variation{1, {"e6"}, {{0, "French"}}, {}, {}}};
  GameState promoted = loaded(r);
  // A first child keeps no text in front of it, because its line is no longer opened separately.
  // The text therefore moves to the parent's comments, after those already there. The children of
  // e4 are then c5, e5 and e6, and the text before e6 stays with its side line.
  ASSERT_TRUE(promoted.promote_variation({0, 1}).has_value());
  const GameNode& e4 = promoted.root.children[0];
  EXPECT_EQ(e4.comments, (std::vector<std::string>{"after e4", "More active is"}));
  EXPECT_TRUE(e4.children[0].leading_comments.empty());
  EXPECT_EQ(e4.children[2].leading_comments, std::vector<std::string>{"French"});
  const GameRecord after_promotion = record_of(promoted);
  EXPECT_EQ(after_promotion.moves, (std::vector<std::string>{"e4", "c5"}));
  EXPECT_EQ(loaded(after_promotion).root, promoted.root);

  GameState deleted = loaded(r);
  // Deleting e5 makes c5 the first child without an explicit promotion, and its text must move to
  // the parent in the same way.
  ASSERT_TRUE(deleted.delete_variation({0, 0}).has_value());
  EXPECT_EQ(deleted.root.children[0].comments, (std::vector<std::string>{"after e4", "More active is"}));
  EXPECT_EQ(deleted.root.children[0].children[1].leading_comments, std::vector<std::string>{"French"});

  auto clipped = loaded(r).clip_puzzle({0, 1});
  ASSERT_TRUE(clipped.has_value());
  // Path {0, 1} names c5, which has text in front of it, but the root of the clipped state carries
  // none.
  EXPECT_TRUE(clipped->state.root.leading_comments.empty());
}

TEST(TreeRecord, AnalysisModeOnlyForAnnotatedRecords) {
  GameRecord plain;
  plain.moves = {"d4"};
  // A plain record leaves the flag as it was, on or off. An annotated one turns it on.
  for (bool before : {false, true}) {
    GameState state;
    state.analysis_mode = before;
    ASSERT_TRUE(state.load_record(plain).has_value());
    EXPECT_EQ(state.analysis_mode, before);
  }
  GameRecord with_nag = plain;
  with_nag.nags = {{0, 1}};
  EXPECT_TRUE(loaded(with_nag).analysis_mode);
}

// ---------------------------------------------------------------- nesting limit

// `depth` nested side lines: each level's line branches off the line before.
GameState side_line_chain(int depth) {
  GameState state;
  state.analysis_mode = true;
  play(state, {"e4", "e5", "Nf3"});
  NodePath at = {0};  // after 1. e4; its first child is 1... e5
  for (int level = 1; level <= depth; ++level) {
    state.set_current_path(at);
    const GameNode& node = state.current_node();
    for (const auto& m : node.position.legal_moves()) {
      // Any move other than the existing first child opens a side line. The loop must stop right
      // after making it, because the current node has then changed and a further move would be
      // played from the wrong position.
      if (m != node.children.front().mv) {
        state.make_move(m);  // a new side line, one level deeper
        break;
      }
    }
    const NodePath head = state.current_path;
    // Gives the new node a first child, which the next round needs: it calls children.front() on
    // that node and branches off beside the child.
    state.make_move(state.current_position().legal_moves().front());
    at = head;  // the next level branches off beside this continuation
  }
  return state;
}

TEST(TreeRecordNesting, TreesAtTheLimitConvertAndDeeperOnesFail) {
  const GameState at_limit = side_line_chain(kMaxVariationDepth);
  // The depth measured on the tree and the depth measured on its record have to agree, so that
  // both directions enforce the same limit.
  EXPECT_EQ(tree_variation_depth(at_limit.root), kMaxVariationDepth);
  const GameRecord record = record_of(at_limit);
  EXPECT_EQ(variation_nesting_depth(record), kMaxVariationDepth);
  EXPECT_EQ(loaded(record).root, at_limit.root);

  const GameState too_deep = side_line_chain(kMaxVariationDepth + 1);
  const auto refused = too_deep.to_record();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Variations are nested deeper than 128 levels");
}

TEST(TreeRecordNesting, DeeperRecordsAreRefusedWithoutChangingTheState) {
  GameRecord r;
  r.moves = {"e4", "e5"};
  Variation chain{1, {"c5"}, {}, {}, {}};
  // The first chain counts as level 1 and the loop adds 128 more around it, 129 in all.
  for (int level = 1; level < kMaxVariationDepth + 1; ++level) {
    Variation outer{1, {"c5"}, {}, {}, {}};
    outer.sub_variations.push_back(std::move(chain));
    chain = std::move(outer);
  }
  r.variations.push_back(chain);
  ASSERT_EQ(variation_nesting_depth(r), kMaxVariationDepth + 1);
  GameState state = worked_tree();
  const GameNode before = state.root;
  // The nested c5 moves cannot be played one after another, and unreadable variations are merely
  // skipped. The refusal can therefore come only from a depth check made before the moves are
  // replayed, which is also why the old tree is still intact.
  const auto result = state.load_record(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Variations are nested deeper than 128 levels");
  EXPECT_EQ(state.root, before);
}

// Indices are 16 bits: annotations further into a line than that cannot be
// stored, and to_record says so instead of writing wrong indices.
TEST(TreeRecordLimits, AnnotationsBeyondSixteenBitIndicesAreRefused) {
  constexpr std::size_t kPlies = 65536;
  // Links the nodes by hand, without playing moves or filling in positions; writing a record needs
  // just the move texts. The tip pointer stays valid because each children vector receives a
  // single element.
  auto chain_state = [] {
    GameState state;
    GameNode* tip = &state.root;
    for (std::size_t i = 0; i < kPlies; ++i) {
      GameNode node;
      node.san = i % 2 ? "Nf6" : "Nf3";
      tip->children.push_back(std::move(node));
      tip = &tip->children.back();
    }
    return state;
  };
  auto node_at_ply = [](GameState& state, std::size_t ply) {
    GameNode* node = &state.root;
    for (std::size_t i = 0; i < ply; ++i) node = &node->children.front();
    return node;
  };

  GameState plain = chain_state();
  const GameRecord plain_record = record_of(plain);
  EXPECT_EQ(plain_record.moves.size(), kPlies);
  // The line has 65536 moves, one more than 16 bits can hold, so the count stops at 65535 while
  // the moves themselves are all kept.
  EXPECT_EQ(plain_record.metadata.ply_count, 65535u);

  GameState fits = chain_state();
  node_at_ply(fits, 65535)->comments.push_back("last indexable");
  // A glyph on ply 65536 still fits because its index is zero-based, 65535. A comment after the
  // same ply would need index 65536, which is the case refused below.
  node_at_ply(fits, 65536)->nags.push_back(4);
  const GameRecord record = record_of(fits);
  EXPECT_EQ(record.comments, (std::vector<Comment>{{65535, "last indexable"}}));
  EXPECT_EQ(record.nags, (std::vector<Nag>{{65535, 4}}));

  GameState too_far = chain_state();
  node_at_ply(too_far, 65536)->comments.push_back("beyond");
  const auto refused = too_far.to_record();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "A line is too long to store: annotations after ply 65535");
}

// ---------------------------------------------------------------- generated round trips

// Builds a random annotated tree: random legal moves in analysis mode with
// random jumps back to earlier nodes, comments, glyphs and arrows.
GameState random_tree(unsigned seed) {
  // The seed fixes the generator's sequence, so a seed named in a failure can be run again to get
  // the same tree.
  std::mt19937 rng(seed);
  GameState state;
  state.analysis_mode = true;
  if (seed % 3 == 0) {
    state.reset_to_position(*chess::Position::from_fen(
        "r3k2r/pppq1ppp/2npbn2/4p3/2B1P3/2NP1N2/PPPQ1PPP/R3K2R b KQkq - 4 9"));
    // Set again after the reset, so the mode holds whatever the reset leaves behind.
    state.analysis_mode = true;
  }
  const int steps = 40 + static_cast<int>(rng() % 60);
  for (int step = 0; step < steps; ++step) {
    const auto moves = state.current_position().legal_moves();
    if (moves.empty() || rng() % 6 == 0) {
      // Jump back to a random ancestor.
      state.current_path.resize(state.current_path.empty() ? 0 : rng() % state.current_path.size());
      continue;
    }
    state.make_move(moves[rng() % moves.size()]);
    GameNode& node = state.current_node();
    if (rng() % 4 == 0) node.comments.push_back("note " + std::to_string(step));
    // Text in front of a move is added only to children other than the first. A first child
    // belongs to its parent's line, and its text would come back among the parent's comments,
    // breaking the comparison.
    if (rng() % 3 == 0 && state.current_path.back() != 0) node.leading_comments.push_back("before " + std::to_string(step));
    if (rng() % 5 == 0) node.nags.push_back(static_cast<std::uint8_t>(rng() % 256));
    if (rng() % 6 == 0) {
      state.toggle_shape(static_cast<chess::Square>(rng() % 64), static_cast<chess::Square>(rng() % 64),
                         static_cast<ShapeColor>(rng() % 5));
    }
  }
  if (seed % 2 == 0) state.root.comments.push_back("root note");
  return state;
}

TEST(TreeRecordRoundTrip, GeneratedTreesSurviveRecordAndBytes) {
  int with_side_lines = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const GameState original = random_tree(seed);
    const GameRecord record = record_of(original);
    if (!record.variations.empty()) ++with_side_lines;

    // Each seed is checked by three routes: record to tree, record to bytes and back, and decoded
    // bytes to tree. Writing the reloaded tree again must also give an equal record, so repeated
    // saving changes nothing.
    const GameState back = loaded(record);
    ASSERT_EQ(back.root, original.root) << "seed " << seed;

    auto bytes = encode_game_record(record);
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = decode_game_record(*bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(*decoded, record);
    EXPECT_EQ(loaded(*decoded).root, original.root) << "seed " << seed;
    EXPECT_EQ(record_of(back), record) << "seed " << seed;
  }
  // Guards the test itself: if the generator mostly made trees without side lines, the comparisons
  // above would pass without covering variations.
  EXPECT_GT(with_side_lines, 30);
}

}  // namespace
}  // namespace morvex::game
