// The preparedness analysis: the prepared-moves map, the verdict per ply, the
// walk over a game's main line with its counters, and the comments it writes.
#include "training/preparedness_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chess/san.h"
#include "training/game_builder.h"
#include "training/repertoire_records.h"

namespace morvex::training {
namespace {

using testing::comments_after;
using testing::game_of;
using Lines = std::vector<std::vector<std::string>>;

// The map of a repertoire given as lines of moves, through the trie as the
// application builds it.
PreparedMoves prepared_moves_of(const Lines& lines) {
  std::vector<game::GameRecord> records;
  // Record ids count from 1 here, while the trie's line indices count from 0.
  for (std::size_t i = 0; i < lines.size(); ++i) records.push_back(preparedness_record(lines[i], std::nullopt, i + 1));
  return build_prepared_moves(OpeningTrie::build(std::move(records)));
}

// The whole analysis of a game for one side, as the application runs it.
PreparednessResult analyse(game::GameState& game, const Lines& repertoire, std::uint8_t side) {
  const PreparedMoves prepared = prepared_moves_of(repertoire);
  const PreparedMovesClassifier classifier(prepared);
  PreparednessResult result = classify_main_line(snapshot_main_line(game), classifier, side);
  write_preparedness_comments(game.root, result);
  return result;
}

// Gives the position reached by these moves from the standard start, to look up keys by.
chess::Position after(const std::vector<std::string>& sans) { return game_of(sans).current_position(); }

TEST(PreparedMoves, KeysArePositionsBeforeEachMove) {
  const PreparedMoves prepared = prepared_moves_of({{"e4", "e5", "Nf3"}, {"e4", "c5"}, {"d4"}, {"e4", "e5", "Nf3"}});
  ASSERT_EQ(prepared.size(), 3u);  // start, after e4, after e4 e5; the end of a line gets no key
  // Moves under one key stand in the order in which their lines first bring them. The fourth line
  // repeats the first and adds nothing.
  EXPECT_EQ(prepared.at(position_key(chess::Position::starting())), (std::vector<std::string>{"e4", "d4"}));
  EXPECT_EQ(prepared.at(position_key(after({"e4"}))), (std::vector<std::string>{"e5", "c5"}));
  EXPECT_EQ(prepared.at(position_key(after({"e4", "e5"}))), (std::vector<std::string>{"Nf3"}));
}

TEST(PreparedMoves, CheckMarksAreRemovedAndMovesKeptOnce) {
  const Lines lines = {{"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7#"}, {"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6", "Qxf7"}};
  const PreparedMoves prepared = prepared_moves_of(lines);
  // The lines differ only in the mark on the last move, so one entry is left, and it is stored
  // without the mark.
  EXPECT_EQ(prepared.at(position_key(after({"e4", "e5", "Bc4", "Nc6", "Qh5", "Nf6"}))),
            (std::vector<std::string>{"Qxf7"}));
}

TEST(PreparedMoves, ALineStopsAtItsFirstMoveThatDoesNotResolve) {
  struct Case {
    const char* name;
    Lines lines;
    std::size_t keys;
  };
  // In the "zz9" case d4 is filed under the start and d5 under the position after d4, which makes
  // two keys. The third move cannot be read, so c4 is never reached.
  const Case cases[] = {
      // Nothing of a line stored from a set-up position with Black to move.
      {"black move first", {{"e5", "Nf3"}}, 0},
      // The moves before the bad one stay; nothing after it is applied, so
      // "e5" can never be filed under the position after e4.
      {"bad second move", {{"e4", "Ke3", "e5"}}, 1},
      {"nonsense text", {{"d4", "d5", "zz9", "c4"}}, 2},
      {"empty line", {{}}, 0},
  };
  for (const auto& c : cases) {
    const PreparedMoves prepared = prepared_moves_of(c.lines);
    EXPECT_EQ(prepared.size(), c.keys) << c.name;
    // A key comes into being only together with a move, so a position without an answer is absent
    // and not present with an empty list.
    for (const auto& [key, moves] : prepared) EXPECT_FALSE(moves.empty()) << c.name;
  }
  const PreparedMoves prepared = prepared_moves_of({{"e4", "Ke3", "e5"}});
  // Ke3 is not legal after e4, so it must not be offered there as a prepared reply either.
  EXPECT_FALSE(prepared.contains(position_key(after({"e4"}))));
}

// The position decides first: if it is not a key, the ply is out of preparation whatever was
// played. If it is a key, the move is either among the prepared ones or a deviation that lists
// them all.
TEST(ClassifyPly, VerdictsByPositionAndMove) {
  const PreparedMoves prepared = prepared_moves_of({{"e4", "e5", "Nf3"}, {"d4"}});
  const chess::Position start = chess::Position::starting();
  struct Case {
    chess::Position position;
    const char* san;
    PlyClass expected;
  };
  const Case cases[] = {
      {start, "e4", PreparedMove{}},
      {start, "d4", PreparedMove{}},
      {start, "c4", Deviation{{"e4", "d4"}}},
      {after({"e4", "e5"}), "Nf3+", PreparedMove{}},  // marks do not count
      {after({"e4", "e5"}), "Nc3", Deviation{{"Nf3"}}},
      {after({"c4"}), "e5", OutOfPreparation{}},
      {after({"e4", "e5", "Nf3"}), "Nc6", OutOfPreparation{}},  // the end of a line is not a key
  };
  for (const auto& c : cases) EXPECT_EQ(classify_ply(prepared, c.position, c.san), c.expected) << c.san;
  // With an empty repertoire even the starting position is unknown, so no move can be a deviation.
  EXPECT_EQ(classify_ply(PreparedMoves{}, start, "e4"), PlyClass{OutOfPreparation{}});
}

TEST(ClassifyPlies, TheWorkedExample) {
  game::GameState game = game_of({"d4", "d5", "c4", "e6", "Nf3"});
  const PreparednessResult result = analyse(game, {{"d4", "d5", "c4", "c6"}}, 0);
  EXPECT_EQ(result.total_plies, 5u);
  // Recognized are the positions before d4, d5, c4 and e6. The one before Nf3 comes after e6,
  // which the repertoire does not have.
  EXPECT_EQ(result.recognized_positions, 4u);
  // Three of the four recognized positions were answered as prepared, and 3 / 4 is 0.75. The
  // unrecognized fifth ply does not enter the division.
  EXPECT_DOUBLE_EQ(result.preparation_coverage, 0.75);
  EXPECT_EQ(result.in_preparation_segments, 1u);
  EXPECT_EQ(result.transposition_count, 0u);
  EXPECT_EQ(result.side, 0);
  ASSERT_EQ(result.deviations.size(), 1u);
  // Plies count from 0, so e6, the fourth move played, is ply 3. Its comment belongs to the node
  // the move leads to, which is the one after 4 plies.
  EXPECT_EQ(result.deviations[0], (PreparationDeviation{"e6", {"c6"}, 3, true, false}));
  EXPECT_EQ(comments_after(game, 4),
            (std::vector<std::string>{"Opponent novelty - no prepared response: opponent played e6 (prepared for: c6)"}));
  for (std::size_t ply : {0u, 1u, 2u, 3u, 5u}) EXPECT_TRUE(comments_after(game, ply).empty()) << ply;
}

TEST(ClassifyPlies, OwnMoveDeviationAndTwoPreparedMoves) {
  // White's own fifth ply leaves the repertoire where two lines offer d4 and c4.
  game::GameState game = game_of({"Nf3", "Nf6", "g3", "g6", "b3"});
  const Lines repertoire = {{"Nf3", "Nf6", "g3", "g6", "d4"}, {"Nf3", "Nf6", "g3", "g6", "c4"}};
  const PreparednessResult result = analyse(game, repertoire, 0);
  ASSERT_EQ(result.deviations.size(), 1u);
  EXPECT_EQ(result.deviations[0].ply, 4u);
  EXPECT_FALSE(result.deviations[0].is_opponent_move);
  // All prepared moves are listed, in repertoire order, and the wording differs from the one used
  // for an opponent's move.
  EXPECT_EQ(comments_after(game, 5), (std::vector<std::string>{"Left opening prep: played b3 (expected: d4, c4)"}));
  EXPECT_EQ(result.recognized_positions, 5u);
  // All five positions are recognized, and four of the moves follow the repertoire, so the
  // coverage is 4 / 5.
  EXPECT_DOUBLE_EQ(result.preparation_coverage, 0.8);
}

TEST(ClassifyPlies, ATranspositionIsCountedAndNamedInTheComment) {
  // The game reaches the position after 1.c4 e6 2.Nc3 d5 3.d4 by 1.c4 e6
  // 2.d4 d5 3.Nc3, after two plies out of preparation, and Black then leaves
  // the prepared 3...Nf6.
  game::GameState game = game_of({"c4", "e6", "d4", "d5", "Nc3", "c6"});
  const PreparednessResult result = analyse(game, {{"c4", "e6", "Nc3", "d5", "d4", "Nf6"}}, 0);
  ASSERT_EQ(result.deviations.size(), 2u);
  EXPECT_EQ(result.deviations[0], (PreparationDeviation{"d4", {"Nc3"}, 2, false, false}));
  EXPECT_EQ(result.deviations[1], (PreparationDeviation{"c6", {"Nf6"}, 5, true, true}));
  EXPECT_EQ(result.transposition_count, 1u);
  // The first segment ends when the game leaves the repertoire and the second begins at ply 5. The
  // recognized positions are plies 0, 1, 2 and 5, as a deviation still starts from a known
  // position.
  EXPECT_EQ(result.in_preparation_segments, 2u);
  EXPECT_EQ(result.recognized_positions, 4u);
  EXPECT_EQ(comments_after(game, 6),
            (std::vector<std::string>{"Transposition detected - Opponent novelty - no prepared response: "
                                      "opponent played c6 (prepared for: Nf6)"}));
}

// A transposition needs earlier plies out of preparation to come back from, and the first ply has
// none before it.
TEST(ClassifyPlies, ADeviationAtTheFirstPlyIsNeverATransposition) {
  game::GameState game = game_of({"c4", "e5"});
  const PreparednessResult result = analyse(game, {{"d4", "d5"}}, 0);
  ASSERT_EQ(result.deviations.size(), 1u);
  EXPECT_FALSE(result.deviations[0].after_transposition);
  EXPECT_EQ(result.transposition_count, 0u);
}

TEST(ClassifyPlies, FollowingTheRepertoireToItsEnd) {
  game::GameState game = game_of({"e4", "e5", "Nf3", "Nc6", "Bb5"});
  const PreparednessResult result = analyse(game, {{"e4", "e5", "Nf3"}}, 0);
  EXPECT_TRUE(result.deviations.empty());
  EXPECT_EQ(result.recognized_positions, 3u);
  // Only the three recognized positions count, and all were answered as prepared. Playing on after
  // the repertoire ends is no deviation and does not lower the coverage.
  EXPECT_DOUBLE_EQ(result.preparation_coverage, 1.0);
  EXPECT_EQ(result.in_preparation_segments, 1u);
  for (std::size_t ply = 0; ply <= 5; ++ply) EXPECT_TRUE(comments_after(game, ply).empty());
}

TEST(ClassifyPlies, NothingRecognised) {
  // A game set up after 1.e4 never meets the repertoire's only position.
  game::GameState game = game_of({"e5", "Nf3"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  const PreparednessResult result = analyse(game, {{"d4"}}, 1);
  // With no recognized position the coverage would be 0 / 0, so it is not a number. Code that
  // shows or compares it has to test for that, since NaN is not even equal to itself.
  EXPECT_TRUE(std::isnan(result.preparation_coverage));
  EXPECT_EQ(result.in_preparation_segments, 0u);
  EXPECT_EQ(result.recognized_positions, 0u);
  EXPECT_EQ(result.total_plies, 2u);
  // The side asked for is reported even when nothing was found.
  EXPECT_EQ(result.side, 1);
}

TEST(ClassifyPlies, WhoMovedDecidesWhoseMoveItWas) {
  // Standard start: with side White the odd plies are the opponent's; with
  // side Black the even ones.
  struct Case {
    std::string fen;
    std::vector<std::string> game, line;
    std::uint8_t side;
    bool opponent;
  };
  const std::string black_to_move = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  const Case cases[] = {
      {"", {"c4"}, {"d4"}, 0, false},
      {"", {"c4"}, {"d4"}, 1, true},
      {"", {"d4", "Nf6"}, {"d4", "d5"}, 0, true},
      {"", {"d4", "Nf6"}, {"d4", "d5"}, 1, false},
  };
  for (const auto& c : cases) {
    game::GameState game = game_of(c.game, c.fen);
    const PreparednessResult result = analyse(game, {c.line}, c.side);
    ASSERT_EQ(result.deviations.size(), 1u);
    EXPECT_EQ(result.deviations[0].is_opponent_move, c.opponent) << c.game.back() << " side " << int(c.side);
  }
  // A set-up game with Black to move: ply 0 is Black's move, so for side
  // Black it is the side's own move, not the opponent's.
  const PreparedMoves prepared = {{position_key(*chess::Position::from_fen(black_to_move)), {"e5"}}};
  const PreparedMovesClassifier classifier(prepared);
  game::GameState game = game_of({"c5"}, black_to_move);
  const MainLineSnapshot line = snapshot_main_line(game);
  // The same snapshot is classified for both sides. Only the owner of the move changes, which
  // shows that it is taken from the side to move in the position and not from whether the ply is
  // odd or even.
  EXPECT_FALSE(classify_main_line(line, classifier, 1).deviations.at(0).is_opponent_move);
  EXPECT_TRUE(classify_main_line(line, classifier, 0).deviations.at(0).is_opponent_move);
}

TEST(PreparednessComments, TwoRunsGiveEachCommentOnce) {
  game::GameState game = game_of({"d4", "d5", "c4", "e6", "Nf3"});
  // A user's own comments stay, in their order; one that happens to begin
  // with a prefix of the analysis is taken for the analysis's own.
  game.root.children[0].children[0].children[0].children[0].comments = {"my note", "Left opening prep by hand"};
  game.root.children[0].comments = {"first move"};
  // A comment in a variation is never touched.
  game.analysis_mode = true;
  // This path stands after d4 d5 c4, so c6 becomes a sibling of e6.
  game.set_current_path({0, 0, 0});
  ASSERT_TRUE(game::play_san_move(game, "c6").has_value());
  game.current_node().comments = {"Opponent novelty - no prepared response: kept in a side line"};
  ASSERT_TRUE(game.root.children[0].children[0].children[0].children.size() == 2);

  const Lines repertoire = {{"d4", "d5", "c4", "c6"}};
  analyse(game, repertoire, 0);
  // The second run first drops the comment of the first, known by its prefix, and then adds it
  // anew. Without that step each run would leave one more copy.
  analyse(game, repertoire, 0);
  // The user's note stays in front and the analysis comment goes to the end. The hand-written text
  // beginning with "Left opening prep" is gone, as described above.
  EXPECT_EQ(comments_after(game, 4),
            (std::vector<std::string>{"my note",
                                      "Opponent novelty - no prepared response: opponent played e6 (prepared for: c6)"}));
  EXPECT_EQ(comments_after(game, 1), (std::vector<std::string>{"first move"}));
  EXPECT_EQ(game.root.children[0].children[0].children[0].children[1].comments,
            (std::vector<std::string>{"Opponent novelty - no prepared response: kept in a side line"}));
}

TEST(PreparednessComments, ADeviationBeyondTheTreeIsSkipped) {
  game::GameState game = game_of({"c4"});
  PreparednessResult result;
  // The game has a single move, so ply 7 has no node. That entry comes first to show that skipping
  // it does not end the loop: the deviation at ply 0 still gets its comment.
  result.deviations = {{"x", {"y"}, 7, false, false}, {"c4", {"d4"}, 0, false, false}};
  write_preparedness_comments(game.root, result);
  EXPECT_EQ(comments_after(game, 1), (std::vector<std::string>{"Left opening prep: played c4 (expected: d4)"}));
}

// The checks run in a fixed order, a loaded move, then a designated database, then lines in it,
// and the first that fails gives the message. The later flags do not change it.
TEST(PreparednessPreconditions, FirstFailureWins) {
  struct Case {
    bool has_move, openings, lines;
    const char* message;  // nullptr: success
  };
  const Case cases[] = {
      {false, false, false, "A game with at least one move must be loaded before analysis."},
      {false, true, true, "A game with at least one move must be loaded before analysis."},
      {true, false, false, "An Opening Tree database must be designated before analysis can proceed."},
      {true, false, true, "An Opening Tree database must be designated before analysis can proceed."},
      {true, true, false, "The Opening Tree database is empty. Add opening lines before analysis."},
      {true, true, true, nullptr},
  };
  for (const auto& c : cases) {
    auto checked = check_preparedness_preconditions(c.has_move, c.openings, c.lines);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.message);
    }
  }
}

// Nothing recognized, no deviations and some deviations each have their own sentence. The words
// "position" and "deviation" take the singular by their own counts, so "1 deviation" can stand
// beside "6 recognized positions".
TEST(PreparednessOutcome, StatusTextByWhatWasFound) {
  struct Case {
    std::uint8_t side;
    std::uint64_t recognized;
    std::size_t deviations;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "Opening preparedness (White): no position of the game is in the repertoire."},
      {1, 1, 0, "Opening preparedness (Black): game remained within prepared lines (1 position recognized)."},
      {0, 6, 0, "Opening preparedness (White): game remained within prepared lines (6 positions recognized)."},
      {1, 6, 1, "Opening preparedness (Black): 1 deviation in 6 recognized positions, written as comments."},
      {0, 1, 1, "Opening preparedness (White): 1 deviation in 1 recognized position, written as comments."},
      {0, 9, 2, "Opening preparedness (White): 2 deviations in 9 recognized positions, written as comments."},
  };
  for (const Case& c : cases) {
    PreparednessResult result;
    result.side = c.side;
    result.recognized_positions = c.recognized;
    // The text uses only how many deviations there are, so empty entries are enough.
    result.deviations.resize(c.deviations);
    EXPECT_EQ(preparedness_outcome_text(result), c.text);
  }
}

TEST(PreparednessFields, CountsAreCutToTheirLow32Bits) {
  PreparednessResult result;
  result.side = 1;
  // The value is 2^32 + 7, and its low 32 bits are 7. The record's field is narrower than the
  // result's, so higher counts wrap and do not stop at a maximum.
  result.total_plies = (std::uint64_t{1} << 32) + 7;
  result.recognized_positions = 5;
  // The record stores the number of deviations, not the entries themselves.
  result.deviations.resize(2);
  result.preparation_coverage = 0.6;
  result.transposition_count = 1;
  result.in_preparation_segments = 3;
  database::GameReviewRecord record;
  fill_preparedness_fields(record, result);
  EXPECT_EQ(record.analysis_side, 1);
  EXPECT_EQ(record.total_plies_analyzed, 7u);
  EXPECT_EQ(record.recognized_positions, 5u);
  EXPECT_EQ(record.divergence_count, 2u);
  EXPECT_DOUBLE_EQ(record.preparation_coverage, 0.6);
  EXPECT_EQ(record.transposition_count, 1u);
  EXPECT_EQ(record.in_preparation_segments, 3u);
}

TEST(MainLine, OnlyTheMainLineIsClassified) {
  game::GameState game = game_of({"e4", "e5"});
  // The current move goes back to e4, so c5 is played in the place of e5 and the main line becomes
  // e4 c5.
  game.set_current_path({0});
  ASSERT_TRUE(game::play_san_move(game, "c5").has_value());  // game mode: replaces e5
  game.analysis_mode = true;
  game.set_current_path({});
  ASSERT_TRUE(game::play_san_move(game, "d4").has_value());  // a side line
  // The repertoire also knows d4, so walking into the side line would recognize more than the two
  // positions before e4 and c5.
  const PreparedMoves prepared = prepared_moves_of({{"e4", "c5", "Nf3"}, {"d4", "d5"}});
  const PreparedMovesClassifier classifier(prepared);
  const PreparednessResult result = classify_main_line(snapshot_main_line(game), classifier, 0);
  EXPECT_EQ(result.total_plies, 2u);
  EXPECT_EQ(result.recognized_positions, 2u);
  EXPECT_TRUE(result.deviations.empty());
  // A game without moves gives a result of zero plies and not an error.
  EXPECT_EQ(classify_main_line(snapshot_main_line(game::GameState()), classifier, 0).total_plies, 0u);
}

}  // namespace
}  // namespace morvex::training
