// Puzzle records made from a scanned game's position and the engine's line:
// solution length and trimming, the solution's sources, the refusals, the
// header and the tags with their conditions and order.

#include "training/tactic_puzzle_record.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace morvex::training {
namespace {

// Plays the SAN moves from the standard start and takes the snapshot last, so the source id is
// already in the game when it is copied. A move that does not play is reported without ending the
// loop. Position n of the result is the board after n half-moves, and sans[n] is the move the game
// played from there.
MainLineSnapshot line_of(std::initializer_list<std::string_view> moves,
                         std::optional<std::uint64_t> source_id = std::nullopt) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  game.source_game_id = source_id;
  return snapshot_main_line(game);
}

// The score and the two numbers stay the same for each call, so differences between the results
// here come from the moves.
engine::PvLine pv(std::vector<std::string> moves) { return engine::PvLine{std::move(moves), engine::Score::cp(0), 30, 1}; }

TEST(TacticPuzzleRecord, SolutionLengthIsOddAndAtMostFive) {
  struct Case {
    std::vector<std::string> line;
    std::vector<std::string> solution;
  };
  // The solver has to make the first and the last move, hence the odd length. An even count loses
  // its last move: of four resolved moves three stay, of two moves one stays.
  const Case cases[] = {
      {{"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4"}, {"e4", "e5", "Nf3", "Nc6", "Bb5"}},  // cut to 6, then 5
      {{"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}, {"e4", "e5", "Nf3", "Nc6", "Bb5"}},
      {{"e4", "e5", "Nf3", "Nc6", "Bb5"}, {"e4", "e5", "Nf3", "Nc6", "Bb5"}},
      {{"e4", "e5", "Nf3", "Nc6"}, {"e4", "e5", "Nf3"}},
      {{"e4", "e5"}, {"e4"}},
      {{"e4"}, {"e4"}},
      {{"e4", "e5", "Nf6", "Nc6"}, {"e4"}},  // the third move does not resolve: two kept, then one
  };
  // The game's own first move is d4, so none of the lines, which start with e4, is refused for
  // matching what was played.
  const MainLineSnapshot line = line_of({"d4"});
  for (const Case& c : cases) {
    auto record = build_tactic_puzzle_record(line, 0, pv(c.line), std::nullopt, kMaxSolutionPlies);
    ASSERT_TRUE(record.has_value()) << c.line.size();
    EXPECT_EQ(record->moves, c.solution);
    // The ply count has to follow the trimmed solution; for the seven-move line it is 5, not 7.
    EXPECT_EQ(record->metadata.ply_count, c.solution.size());
  }
}

TEST(TacticPuzzleRecord, SolutionSourcesAndRefusals) {
  // 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6: White mates on f7.
  const MainLineSnapshot scholar = line_of({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"});
  // Position 6 is the end of this six-move game. With an empty engine line the best move text
  // alone becomes the solution.
  auto best_only = build_tactic_puzzle_record(scholar, 6, pv({}), std::string("Qxf7+"), kMaxSolutionPlies);
  ASSERT_TRUE(best_only.has_value());
  EXPECT_EQ(best_only->moves, (std::vector<std::string>{"Qxf7+"})) << "kept as written, marks and all";

  struct Refusal {
    const char* what;
    std::size_t position;
    std::vector<std::string> line;
    std::optional<std::string> best;
  };
  // The snapshot has positions 0 to 6, so 7 is the first one outside it. The queen on h5 cannot
  // reach f8, which leaves that line with no resolved move at all. An empty best move string
  // counts the same as none.
  const Refusal refusals[] = {
      {"no line, no best move", 6, {}, std::nullopt},
      {"no line, empty best move", 6, {}, std::string()},
      {"first move does not resolve", 6, {"Qxf8"}, std::nullopt},
      {"position beyond the main line", 7, {"e4"}, std::nullopt},
  };
  for (const Refusal& r : refusals)
    EXPECT_FALSE(build_tactic_puzzle_record(scholar, r.position, pv(r.line), r.best, kMaxSolutionPlies).has_value())
        << r.what;
}

TEST(TacticPuzzleRecord, GameMoveEqualToTheEnginesMoveGivesNone) {
  MainLineSnapshot line = line_of({"Nf3"});
  // The text is changed in the snapshot after the move was played, so the two sides of the
  // comparison differ in their marks while naming the same move.
  line.sans[0] = "Nf3+";  // marks are ignored in the comparison
  EXPECT_FALSE(build_tactic_puzzle_record(line, 0, pv({"Nf3", "d5"}), std::nullopt, kMaxSolutionPlies).has_value());
  // The counterpart: with another engine move the same altered snapshot does give a record, so the
  // refusal above comes from the equal moves.
  EXPECT_TRUE(build_tactic_puzzle_record(line, 0, pv({"Nc3"}), std::nullopt, kMaxSolutionPlies).has_value());
}

TEST(TacticPuzzleRecord, HeaderAndTags) {
  const MainLineSnapshot line = line_of({"e4", "e5", "Nf3"}, 77);
  // Position 1 is after 1. e4 with Black to move. The game continued e5 and the engine prefers d5,
  // so the two differ and a record is made.
  auto record = build_tactic_puzzle_record(line, 1, pv({"d5", "exd5"}), std::string("d5"), kMaxSolutionPlies);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->id, 0u);
  EXPECT_EQ(record->metadata.white, "Puzzle");
  EXPECT_EQ(record->metadata.black, "Puzzle");
  EXPECT_EQ(record->metadata.result, game::GameResult::Unknown);
  EXPECT_FALSE(record->metadata.event || record->metadata.site || record->metadata.round || record->metadata.eco ||
               record->metadata.date || record->metadata.white_elo || record->metadata.black_elo);
  EXPECT_TRUE(record->comments.empty() && record->variations.empty() && record->nags.empty());
  // The move index is the position plus one: position 1 is followed by the game's second
  // half-move, so the tag reads 2. A map compares without regard to the order of collection, which
  // the next test checks.
  const std::map<std::string, std::string> expected{
      {"FEN", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"SourceGameId", "77"},
      {"SourceMoveIndex", "2"},
      {"ActualMove", "e5"}};
  EXPECT_EQ(record->metadata.extra_tags, expected);
}

TEST(TacticPuzzleRecord, TagsInOrderUnderTheirConditions) {
  using Tags = std::vector<std::pair<std::string, std::string>>;
  // The en passant field is "-" although a pawn has just moved two squares, because no enemy pawn
  // stands ready to capture it.
  const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  const std::string after_e5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  struct Case {
    const char* what;
    MainLineSnapshot line;
    std::size_t position;
    Tags tags;
  };
  // Position 2 is after both moves, so no game move follows it and the two tags about that move
  // drop out while FEN and source id stay. Position 3 has no board at all and gives an empty list.
  // A stored id of 0 is treated like a missing id.
  const Case cases[] = {
      {"all four, in collection order", line_of({"e4", "e5"}, 5), 1,
       {{"FEN", after_e4}, {"SourceGameId", "5"}, {"SourceMoveIndex", "2"}, {"ActualMove", "e5"}}},
      {"not from a database", line_of({"e4", "e5"}), 1,
       {{"FEN", after_e4}, {"SourceMoveIndex", "2"}, {"ActualMove", "e5"}}},
      {"stored id 0", line_of({"e4", "e5"}, 0), 1, {{"FEN", after_e4}, {"SourceMoveIndex", "2"}, {"ActualMove", "e5"}}},
      {"last position of the main line", line_of({"e4", "e5"}, 5), 2, {{"FEN", after_e5}, {"SourceGameId", "5"}}},
      {"beyond the main line", line_of({"e4", "e5"}, 5), 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tactic_puzzle_tags(c.line, c.position), c.tags) << c.what;

  MainLineSnapshot no_text = line_of({"e4", "e5"});
  // The move still exists in the snapshot but has lost its text, so its index is written and its
  // name is not.
  no_text.sans[1].reset();
  EXPECT_EQ(tactic_puzzle_tags(no_text, 1), (Tags{{"FEN", after_e4}, {"SourceMoveIndex", "2"}}))
      << "a game move without SAN text gives no ActualMove";
}

}  // namespace
}  // namespace morvex::training
