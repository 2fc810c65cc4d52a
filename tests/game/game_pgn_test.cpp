// PGN text of the game on the board: exact texts.
#include "game/game_pgn.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "game/game_state.h"

namespace morvex::game {
namespace {

// Plays the moves from the given position, or from the standard start when fen is null. Failures
// are reported with EXPECT because the ASSERT macros need a function that returns void.
GameState game_from(const char* fen, std::initializer_list<const char*> sans) {
  GameState state;
  // The result is dereferenced unchecked, so a caller has to pass a valid FEN.
  if (fen != nullptr) state.reset_to_position(*chess::Position::from_fen(fen));
  for (const char* san : sans) {
    auto played = play_san_move(state, san);
    EXPECT_TRUE(played.has_value()) << san;
  }
  return state;
}

// The seven tags of a game without metadata. The blank line before the moves is left out, because
// the SetUp and FEN tags have to fit in between.
constexpr const char* kEmptyHeader =
    "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
    "[White \"?\"]\n[Black \"?\"]\n[Result \"*\"]\n";

// Compares the whole text. White's moves carry the number and Black's replies do not, and the
// result mark ends the text even when no move was played.
TEST(GamePgnExport, StandardStartTexts) {
  struct Row {
    const char* name;
    std::initializer_list<const char*> moves;
    const char* movetext;
  };
  const Row rows[] = {
      {"no moves", {}, "*\n"},
      {"one ply", {"e4"}, "1. e4 *\n"},
      {"three plies", {"e4", "e5", "Nf3"}, "1. e4 e5 2. Nf3 *\n"},
      {"four plies", {"d4", "d5", "c4", "dxc4"}, "1. d4 d5 2. c4 dxc4 *\n"},
  };
  for (const auto& row : rows) {
    const GameState state = game_from(nullptr, row.moves);
    EXPECT_EQ(export_game_pgn(state.root, state.metadata), std::string(kEmptyHeader) + "\n" + row.movetext)
        << row.name;
  }
}

TEST(GamePgnExport, OnlyTheMainLineWithoutAnnotations) {
  GameState state = game_from(nullptr, {"e4", "e5"});
  // Needed for the d4 below: in game mode it would replace e4, and the export would show "1. d4"
  // instead.
  state.analysis_mode = true;
  state.current_node().comments.push_back("comment");
  state.current_node().nags.push_back(1);
  // Back to the root, so that d4 becomes a second first move beside e4. The comment and the glyph
  // stay on e5, and the export must show none of the three.
  state.set_current_path({});
  ASSERT_TRUE(play_san_move(state, "d4").has_value());
  EXPECT_EQ(export_game_pgn(state.root, state.metadata), std::string(kEmptyHeader) + "\n1. e4 e5 *\n");
}

// Quotes and backslashes inside a value get a backslash in front. An empty site stays empty,
// unlike an unset one, which is written as "?". The rating, ECO code, ply count and extra tag are
// filled in to show that they do not reach the text.
TEST(GamePgnExport, HeaderValues) {
  const GameState state = game_from(nullptr, {"e4", "c5"});
  // A separate object, because the export takes its tags from the metadata it is handed and only
  // the moves from the tree.
  GameMetadata m;
  m.event = "Club \"Open\"";
  m.site = "";
  m.date = CalendarDate{2024, 3, 5};
  m.round = "3.1";
  m.white = "O\\Brien, \"Tim\"";
  m.black = "Zhu";
  m.result = GameResult::Draw;
  m.white_elo = 2100;
  m.eco = "B20";
  m.ply_count = 2;
  m.extra_tags["Annotator"] = "me";
  EXPECT_EQ(export_game_pgn(state.root, m),
            "[Event \"Club \\\"Open\\\"\"]\n"
            "[Site \"\"]\n"
            "[Date \"2024.03.05\"]\n"
            "[Round \"3.1\"]\n"
            "[White \"O\\\\Brien, \\\"Tim\\\"\"]\n"
            "[Black \"Zhu\"]\n"
            "[Result \"1/2-1/2\"]\n"
            "\n"
            "1. e4 c5 1/2-1/2\n");

  struct Row {
    CalendarDate date;
    const char* text;
    GameResult result;
    const char* result_text;
  };
  // Years are padded to four digits. A negative year keeps its sign in front of the padding, so -5
  // becomes -0005, and a year of more than four digits gets a plus sign.
  const Row rows[] = {
      {{987, 12, 1}, "0987.12.01", GameResult::WhiteWins, "1-0"},
      {{-5, 1, 2}, "-0005.01.02", GameResult::BlackWins, "0-1"},
      {{12024, 7, 9}, "+12024.07.09", GameResult::Unknown, "*"},
  };
  for (const auto& row : rows) {
    GameMetadata dated;
    dated.date = row.date;
    dated.result = row.result;
    const std::string text = export_game_pgn(GameState().root, dated);
    EXPECT_NE(text.find(std::string("[Date \"") + row.text + "\"]\n"), std::string::npos) << row.text;
    // The search text runs from the Result tag over the blank line to the moves, so it also proves
    // that no tag follows Result and that both places show the same result.
    EXPECT_NE(text.find(std::string("[Result \"") + row.result_text + "\"]\n\n" + row.result_text + "\n"),
              std::string::npos)
        << text;
  }
}

// A game from a set-up position used to be written without its position and
// with White's numbering, which describes a different game.
TEST(GamePgnExport, SetUpPositionsCarryTheirFenAndBlackNumbering) {
  // Numbering starts from the move number in the FEN. With Black to move at 40, the first move is
  // written "40... Kd7" and White's next one gets 41. Without moves no number is written, whatever
  // the FEN says.
  struct Row {
    const char* name;
    const char* fen;
    std::initializer_list<const char*> moves;
    const char* movetext;
  };
  const Row rows[] = {
      {"black to move, move 1", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", {"Kd7", "e4", "Kc6"},
       "1... Kd7 2. e4 Kc6 *\n"},
      {"black to move, move 40", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 40", {"Kd7", "e4"}, "40... Kd7 41. e4 *\n"},
      {"white to move, move 23", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 23", {"e4", "Kd7", "e5"},
       "23. e4 Kd7 24. e5 *\n"},
      {"black to move, no moves", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 7", {}, "*\n"},
  };
  for (const auto& row : rows) {
    const GameState state = game_from(row.fen, row.moves);
    // The FEN must come back exactly as it was given, move counters included.
    EXPECT_EQ(export_game_pgn(state.root, state.metadata),
              std::string(kEmptyHeader) + "[SetUp \"1\"]\n[FEN \"" + row.fen + "\"]\n\n" + row.movetext)
        << row.name;
  }
}

}  // namespace
}  // namespace morvex::game
