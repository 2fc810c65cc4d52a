#include "pgn/game_record_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chess/position_hashes.h"
#include "chess/zobrist.h"

namespace morvex::pgn {
namespace {

using game::Comment;
using game::GameResult;
using game::Nag;
using game::Variation;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

const std::string kPlayers = "[White \"W\"]\n[Black \"B\"]\n\n";

ParsedPgn parse(std::string_view text, std::uint64_t first_id = 1) {
  std::uint64_t next_id = first_id;
  return parse_pgn_text(text, next_id);
}

// The one accepted game of `movetext` played by W and B.
game::GameRecord one_game(const std::string& movetext) {
  ParsedPgn parsed = parse(kPlayers + movetext);
  EXPECT_EQ(parsed.rejected.size(), 0u) << (parsed.rejected.empty() ? "" : parsed.rejected[0].message);
  EXPECT_EQ(parsed.games.size(), 1u);
  return parsed.games.empty() ? game::GameRecord{} : parsed.games[0];
}

// The message of the one rejected game of `text`.
std::string rejection(const std::string& text) {
  ParsedPgn parsed = parse(text);
  EXPECT_EQ(parsed.games.size(), 0u);
  EXPECT_EQ(parsed.rejected.size(), 1u);
  return parsed.rejected.empty() ? "" : parsed.rejected[0].message;
}

TEST(GameRecordBuilderIndices, TwoVariationsOfTheFirstMove) {
  auto g = one_game("1. e4 (1. d4) (1. c4 c5) e5 *");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5"));
  ASSERT_EQ(g.variations.size(), 2u);
  EXPECT_EQ(g.variations[0].start_move, 0);
  EXPECT_THAT(g.variations[0].moves, ElementsAre("d4"));
  EXPECT_EQ(g.variations[1].start_move, 0);
  EXPECT_THAT(g.variations[1].moves, ElementsAre("c4", "c5"));
}

TEST(GameRecordBuilderIndices, CommentsGlyphsAndNestedVariations) {
  auto g = one_game(
      "{start} 1. e4 $1 {after e4} e5 (1... c5 $2 {sic} 2. Nf3 (2. c3 {alt}) d6) "
      "2. Nf3 {end} $3 *");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5", "Nf3"));
  EXPECT_THAT(g.comments, ElementsAre(Comment{0, "start"}, Comment{1, "after e4"}, Comment{3, "end"}));
  EXPECT_THAT(g.nags, ElementsAre(Nag{0, 1}, Nag{2, 3}));
  ASSERT_EQ(g.variations.size(), 1u);
  const Variation& v = g.variations[0];
  EXPECT_EQ(v.start_move, 1);
  EXPECT_THAT(v.moves, ElementsAre("c5", "Nf3", "d6"));
  EXPECT_THAT(v.nags, ElementsAre(Nag{0, 2}));
  EXPECT_THAT(v.comments, ElementsAre(Comment{1, "sic"}));
  ASSERT_EQ(v.sub_variations.size(), 1u);
  EXPECT_EQ(v.sub_variations[0].start_move, 1);
  EXPECT_THAT(v.sub_variations[0].moves, ElementsAre("c3"));
  EXPECT_THAT(v.sub_variations[0].comments, ElementsAre(Comment{1, "alt"}));
}

TEST(GameRecordBuilderIndices, CommentTextsAreTrimmed) {
  auto g = one_game("{ padded } 1. e4 {\r\n  two\r\nlines \t\r\n} {   } *");
  EXPECT_THAT(g.comments, ElementsAre(Comment{0, "padded"}, Comment{1, "two\r\nlines"}, Comment{1, ""}));
}

TEST(GameRecordBuilderIndices, GlyphBeforeFirstMoveIsDropped) {
  auto g = one_game("$5 1. e4 $1 e5 ( $7 1... c5 ) *");
  EXPECT_THAT(g.nags, ElementsAre(Nag{0, 1}));
  ASSERT_EQ(g.variations.size(), 1u);
  EXPECT_TRUE(g.variations[0].nags.empty());
}

TEST(GameRecordBuilderIndices, VariationBeforeAnyMoveReplacesTheFirst) {
  auto g = one_game("(1. d4 d5) 1. e4 *");
  ASSERT_EQ(g.variations.size(), 1u);
  EXPECT_EQ(g.variations[0].start_move, 0);
  EXPECT_THAT(g.variations[0].moves, ElementsAre("d4", "d5"));
}

TEST(GameRecordBuilderIndices, ParenthesisRightAfterParenthesisIsAnotherAlternative) {
  // The inner line is played from where the outer one starts, so it is filed
  // beside it as one more alternative to Nf3.
  auto g = one_game("1. e4 e5 2. Nf3 ((2. Nc3) 2. Bc4 Nf6) Nc6 *");
  ASSERT_EQ(g.variations.size(), 2u);
  EXPECT_EQ(g.variations[0].start_move, 2);
  EXPECT_THAT(g.variations[0].moves, ElementsAre("Nc3"));
  EXPECT_EQ(g.variations[1].start_move, 2);
  EXPECT_THAT(g.variations[1].moves, ElementsAre("Bc4", "Nf6"));
  EXPECT_TRUE(g.variations[1].sub_variations.empty());
}

TEST(GameRecordBuilderIndices, StrayAndUnclosedParentheses) {
  auto g = one_game("1. e4 ) e5 (1... c5 *");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5"));
  // Left open at the game's end: closed there, its moves kept.
  ASSERT_EQ(g.variations.size(), 1u);
  EXPECT_EQ(g.variations[0].start_move, 1);
  EXPECT_THAT(g.variations[0].moves, ElementsAre("c5"));
}

TEST(GameRecordBuilderIndices, ResultInsideVariationEndsTheGame) {
  ParsedPgn parsed = parse(kPlayers + "1. e4 (1. d4 1-0) e5 *");
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_THAT(parsed.games[0].moves, ElementsAre("e4"));
  // The variation open at the result is closed there and kept.
  ASSERT_EQ(parsed.games[0].variations.size(), 1u);
  EXPECT_THAT(parsed.games[0].variations[0].moves, ElementsAre("d4"));
  EXPECT_EQ(parsed.games[0].metadata.result, GameResult::WhiteWins);
  ASSERT_EQ(parsed.rejected.size(), 1u);  // "e5 *" on its own: White cannot play e5
  EXPECT_EQ(parsed.rejected[0].game_number, 2u);
}

TEST(GameRecordBuilderTags, HeaderFields) {
  ParsedPgn parsed = parse(
      "[Event \"Open\"]\n[Site \"Here\"]\n[Date \"2023.02.28\"]\n[Round \"3\"]\n[White \"W\"]\n[Black \"B\"]\n"
      "[Result \"0-1\"]\n[WhiteElo \"+2800\"]\n[BlackElo \"2700\"]\n[ECO \"C20\"]\n[PlyCount \"2\"]\n"
      "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n[Annotator \"me\"]\n[Annotator \"you\"]\n\n1. e4 e5 *");
  ASSERT_EQ(parsed.games.size(), 1u);
  const auto& m = parsed.games[0].metadata;
  EXPECT_EQ(m.event, "Open");
  EXPECT_EQ(m.site, "Here");
  EXPECT_EQ(m.date, (game::CalendarDate{2023, 2, 28}));
  EXPECT_EQ(m.round, "3");
  EXPECT_EQ(m.result, GameResult::Unknown);  // the result token overrides the tag
  EXPECT_EQ(m.white_elo, 2800);
  EXPECT_EQ(m.black_elo, 2700);
  EXPECT_EQ(m.eco, "C20");
  EXPECT_EQ(m.ply_count, 2);
  EXPECT_EQ(m.extra_tags, (std::map<std::string, std::string>{
                              {"Annotator", "you"}, {"FEN", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}}));
}

TEST(GameRecordBuilderTags, UnknownNumbersAreAbsentNotErrors) {
  // Real collections leave unknown ratings empty ([WhiteElo ""]); those
  // games are kept, with no rating.
  for (const char* unknown : {"", "?", "-"}) {
    SCOPED_TRACE(unknown);
    std::string marker = std::string("\"") + unknown + "\"]\n";
    auto parsed = parse("[WhiteElo " + marker + "[BlackElo " + marker + "[PlyCount " + marker + kPlayers + "1. e4 *");
    ASSERT_EQ(parsed.games.size(), 1u);
    EXPECT_FALSE(parsed.games[0].metadata.white_elo || parsed.games[0].metadata.black_elo ||
                 parsed.games[0].metadata.ply_count);
  }
}

TEST(GameRecordBuilderTags, QuestionMarkIsUnknown) {
  auto parsed = parse("[Event \"E\"]\n[Event \"?\"]\n[Site \"?\"]\n[Round \"?\"]\n" + kPlayers + "1. e4 *");
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_EQ(parsed.games[0].metadata.event, "E");
  EXPECT_EQ(parsed.games[0].metadata.site, std::nullopt);
  EXPECT_EQ(parsed.games[0].metadata.round, std::nullopt);
}

TEST(GameRecordBuilderTags, EscapedValuesAreUnescaped) {
  auto parsed = parse("[White \"Say \\\"hi\\\" \\\\ bye\"]\n[Black \"C:\\x\"]\n\n1. e4 *");
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_EQ(parsed.games[0].metadata.white, "Say \"hi\" \\ bye");
  EXPECT_EQ(parsed.games[0].metadata.black, "C:\\x");  // not an escape: kept
}

TEST(GameRecordBuilderTags, InvalidUtf8BecomesReplacementCharacters) {
  auto parsed = parse("[White \"M\xFCller\"]\n[Black \"B\"]\n[Note \"\xC3\"]\n[Note\xFF \"x\"]\n\n{caf\xE9 \xE2\x80} 1. e4 *");
  ASSERT_EQ(parsed.games.size(), 1u);
  const auto& g = parsed.games[0];
  EXPECT_EQ(g.metadata.white, "M\xEF\xBF\xBDller");
  EXPECT_EQ(g.metadata.extra_tags.at("Note"), "\xEF\xBF\xBD");
  EXPECT_THAT(g.comments, ElementsAre(Comment{0, "caf\xEF\xBF\xBD \xEF\xBF\xBD"}));
  // A name that is no PGN tag name could not be written back: the tag is
  // dropped, with a warning naming it.
  EXPECT_FALSE(g.metadata.extra_tags.contains("Note\xEF\xBF\xBD"));
  ASSERT_EQ(parsed.warnings.size(), 1u);
  EXPECT_EQ(parsed.warnings[0].kind, ImportWarningKind::TagNameDropped);
  EXPECT_EQ(parsed.warnings[0].text, "Tag 'Note\xEF\xBF\xBD' (value 'x') dropped: its name is no PGN tag name");
}

TEST(GameRecordBuilderTags, ByteOrderMarkDoesNotSpoilTheFirstGame) {
  auto parsed = parse("\xEF\xBB\xBF" + kPlayers + "1. e4 *\n\n" + kPlayers + "1. d4 *");
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_TRUE(parsed.rejected.empty());
  EXPECT_EQ(parsed.games[0].metadata.white, "W");
}

struct DateCase {
  const char* value;
  std::optional<game::CalendarDate> date;
  bool error;  // kept as written, with a warning
};

TEST(GameRecordBuilderTags, DateRule) {
  constexpr std::uint8_t kUnknown = game::kUnknownDatePart;
  const DateCase cases[] = {
      {"2023.??.??", game::CalendarDate{2023, kUnknown, kUnknown}, false},
      {"2023.05.??", game::CalendarDate{2023, 5, kUnknown}, false},
      {"2023.00.00", game::CalendarDate{2023, kUnknown, kUnknown}, false},
      {"2024.02.29", game::CalendarDate{2024, 2, 29}, false},
      {"+2023.+5.+7", game::CalendarDate{2023, 5, 7}, false},
      {"-50.03.01", game::CalendarDate{-50, 3, 1}, false},
      {"2023.13.45", std::nullopt, true},
      {"2023.02.30", std::nullopt, true},
      {"1900.02.29", std::nullopt, true},
      {" 2007.??.??", std::nullopt, true},
      {"????.01.01", std::nullopt, true},
      {"2023.??.05", std::nullopt, true},
      {"2023.01", std::nullopt, true},
      {"2023.01.01.01", std::nullopt, true},
      {"99999999999.01.01", std::nullopt, true},
      {"????.??.??", std::nullopt, false},
      {"", std::nullopt, false},   // unknown markers: no date, no error
      {"?", std::nullopt, false},
      {"-", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto parsed = parse(std::string("[Date \"") + c.value + "\"]\n" + kPlayers + "1. e4 *");
    ASSERT_EQ(parsed.games.size(), 1u);
    const game::GameMetadata& m = parsed.games[0].metadata;
    EXPECT_EQ(m.date, c.date);
    if (c.error) {
      EXPECT_EQ(m.extra_tags.at("Date"), c.value);
      ASSERT_EQ(parsed.warnings.size(), 1u);
      EXPECT_EQ(parsed.warnings[0].text, std::string("Date '") + c.value + "' does not read: kept as written");
    } else {
      EXPECT_FALSE(m.extra_tags.contains("Date"));
      EXPECT_TRUE(parsed.warnings.empty());
    }
  }
}

struct RejectCase {
  const char* name;
  std::string text;
  std::string message;  // exact, or the start when `prefix`
  bool prefix = false;
};

class GameRecordBuilderRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(GameRecordBuilderRejects, Message) {
  const auto& c = GetParam();
  std::string message = rejection(c.text);
  if (c.prefix) {
    EXPECT_THAT(message, StartsWith(c.message));
  } else {
    EXPECT_EQ(message, c.message);
  }
}

const RejectCase kRejects[] = {
    {"comment_only_game", "{just a note}", std::string(kNotAGame)},
    {"castling_with_zeros_not_allowed_yet", kPlayers + "1. e4 e5 2. Nf3 Nc6 3. 0-0 *",
     "Invalid move '0-0' at move 3.: invalid SAN 'O-O': castling is not legal in this position"},
    {"illegal_first_move", kPlayers + "1. e5 e5 *", "Invalid move 'e5' at move 1.: invalid SAN 'e5'", true},
    // Set-up games are played from their FEN, and their moves numbered from it.
    {"move_of_the_standard_start_from_a_set_up_position", "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n" + kPlayers + "1. e4 *",
     "Invalid move 'e4' at move 1.: invalid SAN 'e4'", true},
    {"black_move_of_a_set_up_position", "[FEN \"4k3/8/8/8/8/8/8/4K2R b K - 0 30\"]\n" + kPlayers + "30... Kd3 *",
     "Invalid move 'Kd3' at move 30...: invalid SAN 'Kd3'", true},
    {"unreadable_fen", "[FEN \"x\"]\n" + kPlayers + "1. e4 *", "Invalid FEN: expected at least 4 fields, got 1"},
    {"fen_of_an_impossible_position", "[FEN \"8/8/8/8/8/8/4k3/4K2R w K - 0 1\"]\n" + kPlayers + "1. Rh2+ *",
     "Invalid FEN: The board specified did not pass sanity checks.", true},
};
INSTANTIATE_TEST_SUITE_P(Table, GameRecordBuilderRejects, testing::ValuesIn(kRejects),
                         [](const auto& i) { return i.param.name; });

// Header values that do not read leave the game in, without the value.
TEST(GameRecordBuilderWarnings, NumbersThatDoNotReadAreDropped) {
  struct Case {
    std::string tag;
    std::string warning;
  };
  const Case cases[] = {
      {"[WhiteElo \"2800.5\"]", "WhiteElo '2800.5' does not read: dropped"},
      {"[BlackElo \"65536\"]", "BlackElo '65536' does not read: dropped"},
      {"[BlackElo \"-5\"]", "BlackElo '-5' does not read: dropped"},
      {"[WhiteElo \"2690:2222\"]", "WhiteElo '2690:2222' does not read: dropped"},
      {"[PlyCount \"+\"]", "PlyCount '+' does not read: dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    auto parsed = parse(c.tag + "\n" + kPlayers + "1. e4 *");
    ASSERT_EQ(parsed.games.size(), 1u);
    const game::GameMetadata& m = parsed.games[0].metadata;
    EXPECT_FALSE(m.white_elo || m.black_elo || m.ply_count);
    EXPECT_THAT(parsed.warnings, ElementsAre(ImportWarning{1, ImportWarningKind::HeaderValueNotRead, c.warning}));
  }
}

TEST(GameRecordBuilderRejects, EveryFailingMoveAddsItsMessage) {
  std::string message = rejection("[WhiteElo \"x\"]\n" + kPlayers + "1. e4 Ke2 2. d4 Qh5 Nf6 *");
  // A failing move changes nothing: Black stays to move, so d4 and Qh5 fail
  // too, and Black's Nf6 is then accepted.
  EXPECT_THAT(message, StartsWith("Invalid move 'Ke2' at move 1...: "));
  EXPECT_THAT(message, HasSubstr("; Invalid move 'd4' at move 1...: "));
  EXPECT_THAT(message, HasSubstr("; Invalid move 'Qh5' at move 1...: "));
  EXPECT_THAT(message, testing::Not(HasSubstr("'Nf6'")));  // Black's Nf6 is legal
}

TEST(GameRecordBuilderWarnings, ASideLineIsCutAtItsFirstIllegalMove) {
  auto parsed = parse(kPlayers + "1. e4 (1. e5 d4 d5) e5 *\n\n" + kPlayers + "1. e4 (1. d4 d5 Ke7 (3. c4)) *");
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_TRUE(parsed.games[0].variations.empty());  // nothing of it could be played
  ASSERT_EQ(parsed.games[1].variations.size(), 1u);
  EXPECT_THAT(parsed.games[1].variations[0].moves, ElementsAre("d4", "d5"));
  EXPECT_TRUE(parsed.games[1].variations[0].sub_variations.empty());  // it followed the cut
  ASSERT_EQ(parsed.warnings.size(), 2u);
  EXPECT_THAT(parsed.warnings[0].text, StartsWith("Illegal move 'e5' in a side line at move 1.: "));
  EXPECT_THAT(parsed.warnings[0].text, testing::Not(HasSubstr("'d4'")));
  EXPECT_EQ(parsed.warnings[1].game_number, 2u);
  EXPECT_THAT(parsed.warnings[1].text, StartsWith("Illegal move 'Ke7' in a side line at move 2.: "));
}

TEST(GameRecordBuilderGames, TagsOnlyGameIsAccepted) {
  auto parsed = parse("[Event \"Tags only\"]\n\n[White \"W\"]\n[Black \"B\"]\n\n1. e4 *");
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_TRUE(parsed.rejected.empty());
  EXPECT_EQ(parsed.games[0].metadata.event, "Tags only");
  EXPECT_EQ(parsed.games[0].metadata.white, "?");
  EXPECT_TRUE(parsed.games[0].moves.empty());
}

TEST(GameRecordBuilderGames, TagsAndResultOnlyIsATagsOnlyGame) {
  // This is how the writers write a record without moves.
  auto parsed = parse("[Event \"X\"]\n[Result \"1-0\"]\n\n1-0\n\n[Event \"Y\"]\n\n1. *");
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_TRUE(parsed.rejected.empty());
  EXPECT_EQ(parsed.games[0].metadata.result, GameResult::WhiteWins);
  EXPECT_EQ(parsed.games[1].metadata.event, "Y");
}

TEST(GameRecordBuilderGames, StrayResultOrCommentIsRefused) {
  auto parsed = parse(kPlayers + "1. e4 1-0 1-0 {late} 0-1");
  ASSERT_EQ(parsed.games.size(), 1u);
  ASSERT_EQ(parsed.rejected.size(), 2u);
  for (const auto& r : parsed.rejected) EXPECT_EQ(r.message, kNotAGame);
  EXPECT_EQ(parsed.rejected[0].game_number, 2u);
  EXPECT_EQ(parsed.rejected[1].game_number, 3u);
}

TEST(GameRecordBuilderGames, AnnotationsWrittenOnMovesBecomeGlyphs) {
  // As "e4 $1": the board keeps glyphs, not marks inside SAN, so a game
  // loaded and saved again keeps them where they were.
  auto g = one_game("1. e4! e5?! 2. Qh5!? $14 Nc6 3. Bc4 Nf6?? 4. Qxf7#!! 1-0");
  EXPECT_THAT(g.moves, ElementsAre("e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qxf7#"));
  EXPECT_THAT(g.nags, ElementsAre(Nag{0, 1}, Nag{1, 6}, Nag{2, 5}, Nag{2, 14}, Nag{5, 4}, Nag{6, 3}));
  EXPECT_EQ(g.metadata.result, GameResult::WhiteWins);
  // Marks that are no glyph stay as written.
  EXPECT_THAT(one_game("1. e4!!! e5 *").moves, ElementsAre("e4!!!", "e5"));
}

// A side line starts from the position before the move it replaces, which
// the builder rebuilds by taking that move back: each case's side line
// holds a move that is legal only on the board from before a castling, an
// en passant capture, a promotion that takes, or a capture inside a side
// line, exactly restored.
struct SideLineCase {
  const char* name;
  std::string text;  // tags included
  std::vector<std::string> moves;
  std::vector<std::string> side_line;        // the first variation's moves
  std::vector<std::string> inner_side_line;  // its first sub-variation's, if any
};

TEST(GameRecordBuilderIndices, SideLinesStartFromTheBoardBeforeTheMoveTheyReplace) {
  const SideLineCase cases[] = {
      // Ke2 needs the king on e1 and Rf1 the rook on h1: before castling.
      {"castling", kPlayers + "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O (4. Rf1 Nf6 5. Ke2) Nf6 *",
       {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O", "Nf6"}, {"Rf1", "Nf6", "Ke2"}, {}},
      // Castling with zeros, stored in standard SAN, taken back the same way.
      {"castling_with_zeros", kPlayers + "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. 0-0 (4. Rf1) Nf6 *",
       {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O", "Nf6"}, {"Rf1"}, {}},
      // 3. exd6 takes en passant; 3... d4 needs the pawn it took back on d5,
      // exf6 the white pawn back on e5 and the knight on f6.
      {"en_passant", kPlayers + "1. e4 Nf6 2. e5 d5 3. exd6 (3. exf6 d4) exd6 *",
       {"e4", "Nf6", "e5", "d5", "exd6", "exd6"}, {"exf6", "d4"}, {}},
      // The promotion takes the rook; Rxb8 needs it back on a8.
      {"promotion_that_takes",
       "[White \"W\"]\n[Black \"B\"]\n[FEN \"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1\"]\n\n"
       "1. bxa8=Q+ (1. b8=Q+ Rxb8) Ke7 *",
       {"bxa8=Q+", "Ke7"}, {"b8=Q+", "Rxb8"}, {}},
      // Inside a side line: 2... d5 replaces exf4, so fxe5 needs both pawns back.
      {"capture_in_a_side_line", kPlayers + "1. e4 e5 2. Nf3 (2. f4 exf4 (2... d5 3. fxe5) 3. Nf3) Nc6 *",
       {"e4", "e5", "Nf3", "Nc6"}, {"f4", "exf4", "Nf3"}, {"d5", "fxe5"}},
      // Checks, mates, marks and glyphs on the moves taken back.
      {"marks_and_glyphs", kPlayers + "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6?? 4. Qxf7#! (4. Qxe5+!? $5 Be7) 1-0",
       {"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qxf7#"}, {"Qxe5+", "Be7"}, {}},
      // A disambiguated move taken back.
      {"disambiguation", kPlayers + "1. Nf3 Nf6 2. Nc3 Nc6 3. Nd4 Nd5 4. Ndb5 (4. Ncb5 Ndb4) Ndb4 *",
       {"Nf3", "Nf6", "Nc3", "Nc6", "Nd4", "Nd5", "Ndb5", "Ndb4"}, {"Ncb5", "Ndb4"}, {}},
  };
  for (const SideLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedPgn parsed = parse(c.text);
    ASSERT_EQ(parsed.rejected.size(), 0u) << parsed.rejected[0].message;
    ASSERT_EQ(parsed.games.size(), 1u);
    const game::GameRecord& g = parsed.games[0];
    EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings[0].text;
    EXPECT_EQ(g.moves, c.moves);
    ASSERT_EQ(g.variations.size(), 1u);
    EXPECT_EQ(g.variations[0].moves, c.side_line);
    if (c.inner_side_line.empty()) {
      EXPECT_TRUE(g.variations[0].sub_variations.empty());
    } else {
      ASSERT_EQ(g.variations[0].sub_variations.size(), 1u);
      EXPECT_EQ(g.variations[0].sub_variations[0].moves, c.inner_side_line);
    }
  }
}

TEST(GameRecordBuilderGames, ResultTokenOverridesTag) {
  auto parsed = parse("[Result \"*\"]\n" + kPlayers + "1. e4 1-0");
  ASSERT_EQ(parsed.games.size(), 1u);
  EXPECT_EQ(parsed.games[0].metadata.result, GameResult::WhiteWins);
}

TEST(GameRecordBuilderGames, IdsGameNumbersAndLabels) {
  std::string text = kPlayers + "1. e4 *\n\n" +   // game 1: id 100
                     kPlayers + "1. e5 *\n\n" + // game 2: rejected (an illegal move)
                     kPlayers + "1. c4 *\n\n" +   // game 3: id 101
                     kPlayers + "1. Ke2 *\n";     // game 4: rejected
  GameRecordBuilder builder(100, std::string("file.pgn"), 7);
  read_pgn(text, builder);
  EXPECT_EQ(builder.next_id(), 102u);
  EXPECT_EQ(builder.game_number(), 4u);
  ParsedPgn parsed = std::move(builder).finish();
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_EQ(parsed.games[0].id, 100u);
  EXPECT_EQ(parsed.games[1].id, 101u);
  EXPECT_THAT(parsed.games[1].moves, ElementsAre("c4"));
  ASSERT_EQ(parsed.rejected.size(), 2u);
  EXPECT_EQ(parsed.rejected[0].game_number, 2u);
  EXPECT_EQ(parsed.rejected[1].game_number, 4u);
  EXPECT_EQ(parsed.rejected[0].label, "file.pgn");
  EXPECT_EQ(parsed.rejected[0].label_flag, 7);

  std::uint64_t next_id = 100;
  ParsedPgn again = parse_pgn_text(text, next_id);
  EXPECT_EQ(next_id, 102u);
  EXPECT_EQ(again.games, parsed.games);
  EXPECT_FALSE(again.rejected[0].label.has_value());
}

TEST(GameRecordBuilderGames, GameSinkReceivesGamesInsteadOfTheList) {
  GameRecordBuilder builder(1);
  std::vector<std::uint64_t> ids;
  builder.set_game_sink([&](game::GameRecord&& record) { ids.push_back(record.id); });
  read_pgn(kPlayers + "1. e4 *\n\n" + kPlayers + "1. d4 *", builder);
  EXPECT_THAT(ids, ElementsAre(1u, 2u));
  EXPECT_TRUE(builder.games().empty());
}

// "(" nested n deep, each level with one legal move, closed again.
std::string nested_variations(int depth) {
  std::string text = kPlayers + "1. e4 e5 2. Nf3 ";
  for (int i = 0; i < depth; ++i) text += (i % 2 == 0) ? "( Nc3 " : "( Bc4 ";
  for (int i = 0; i < depth; ++i) text += ") ";
  return text + "Nc6 *\n\n" + kPlayers + "1. d4 *\n";
}

TEST(GameRecordBuilderNesting, DepthUpToTheLimitIsKept) {
  auto parsed = parse(nested_variations(game::kMaxVariationDepth));
  ASSERT_EQ(parsed.games.size(), 2u);
  const std::vector<Variation>* level = &parsed.games[0].variations;
  int depth = 0;
  while (!level->empty()) {
    ++depth;
    level = &(*level)[0].sub_variations;
  }
  EXPECT_EQ(depth, game::kMaxVariationDepth);
}

TEST(GameRecordBuilderNesting, DeeperRejectsTheGameOnly) {
  for (int depth : {game::kMaxVariationDepth + 1, 5000}) {
    auto parsed = parse(nested_variations(depth));
    ASSERT_EQ(parsed.rejected.size(), 1u);
    EXPECT_EQ(parsed.rejected[0].message, variation_too_deep_message());
    ASSERT_EQ(parsed.games.size(), 1u);  // the next game is read as usual
    EXPECT_THAT(parsed.games[0].moves, ElementsAre("d4"));
  }
}

// A main line of `plies` knight moves, all legal.
std::string knight_shuffle(int plies) {
  static const char* const kCycle[4] = {"Nf3 ", "Nf6 ", "Ng1 ", "Ng8 "};
  std::string text = kPlayers;
  for (int i = 0; i < plies; ++i) text += kCycle[i % 4];
  return text + "*\n";
}

TEST(GameRecordBuilderLimits, LongestLineIsKept) {
  auto parsed = parse(knight_shuffle(kMaxLineMoves) + "\n" + kPlayers + "1. d4 *");
  ASSERT_EQ(parsed.games.size(), 2u);
  EXPECT_EQ(parsed.games[0].moves.size(), kMaxLineMoves);
}

TEST(GameRecordBuilderLimits, LongerLineRejectsTheGame) {
  auto parsed = parse(knight_shuffle(kMaxLineMoves + 2) + "\n" + kPlayers + "1. d4 *");
  ASSERT_EQ(parsed.rejected.size(), 1u);
  EXPECT_EQ(parsed.rejected[0].message, "More than 65535 moves in one line");
  ASSERT_EQ(parsed.games.size(), 1u);
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("morvex_pgn_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using ParsePgnFile = TempDir;

TEST_F(ParsePgnFile, ReadsFileAndAdvancesIds) {
  auto path = dir_ / "games.pgn";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << kPlayers << "1. e4 *\r\n\r\n" << kPlayers << "1. d4 *\r\n";
  std::uint64_t next_id = 10;
  auto parsed = parse_pgn_file(path, next_id);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->games.size(), 2u);
  EXPECT_TRUE(parsed->rejected.empty());
  EXPECT_EQ(next_id, 12u);
}

TEST_F(ParsePgnFile, MissingFileIsAnErrorAndKeepsIds) {
  std::uint64_t next_id = 10;
  auto parsed = parse_pgn_file(dir_ / "absent.pgn", next_id);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(next_id, 10u);
}

TEST(ReadPgnFile, ReadErrorLeavesBuilderUntouched) {
  std::istringstream in(kPlayers + "1. e4 *");
  in.setstate(std::ios::badbit);
  GameRecordBuilder builder(5);
  EXPECT_FALSE(read_pgn_file(in, builder).has_value());
  EXPECT_EQ(builder.game_number(), 0u);
  EXPECT_EQ(builder.next_id(), 5u);
}


// A game the builder handed over with its position hashes.
struct HashedGame {
  game::GameRecord record;
  std::vector<chess::PositionHashPair> hashes;
};

std::vector<HashedGame> hashed_games(const std::string& text, std::uint64_t& refused) {
  GameRecordBuilder builder(1);
  builder.hash_positions(chess::ZobristKeys::standard());
  std::vector<HashedGame> games;
  builder.set_game_sink([&](game::GameRecord&& record) {
    games.push_back({std::move(record), builder.position_hashes()});
  });
  read_pgn(text, builder);
  refused = std::move(builder).finish().rejected.size();
  return games;
}

// The hashes of a replay of the record alone: its moves from its "FEN" tag,
// or from the standard start.
std::vector<chess::PositionHashPair> replayed_hashes(const game::GameRecord& record) {
  std::optional<std::string_view> fen;
  if (auto it = record.metadata.extra_tags.find("FEN"); it != record.metadata.extra_tags.end()) fen = it->second;
  return chess::game_position_hashes(record.moves, chess::ZobristKeys::standard(), fen);
}

TEST(GameRecordBuilderHashes, EqualAReplayOfTheRecord) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t accepted;
    std::uint64_t refused;
  };
  // The players, then a "FEN" tag whose value follows.
  const std::string fen = "[White \"W\"]\n[Black \"B\"]\n[FEN \"";
  const Case cases[] = {
      {"castling on both wings",
       kPlayers + "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. Bg5 h6 7. Bh4 g5 8. Bg3 Bg4 9. Nc3 Qd7 "
                  "10. a3 O-O-O *",
       1, 0},
      {"en passant taken by both sides, and left",
       kPlayers + "1. e4 Nf6 2. e5 d5 3. exd6 e5 4. d4 e4 5. f4 exf3 6. a4 b5 7. a5 b4 8. c4 a6 *", 1, 0},
      {"promotions, one a capture, one under, losing a castling right",
       fen + "r3k2r/1P6/8/8/8/8/6p1/R3K2R w KQkq - 0 1\"]\n\n1. bxa8=N gxh1=Q+ 2. Kd2 Qxa1 3. Nc7+ Kd8 *",
       1, 0},
      {"set-up position, black to move, castling and en passant",
       fen + "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1\"]\n\n1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *", 1,
       0},
      {"set-up en passant square no pawn can use",
       fen + "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1\"]\n\n1... Kd7 2. e5 *", 1, 0},
      {"set-up move number 0", fen + "4k3/8/8/8/8/8/8/4K2R w K - 0 0\"]\n\n1. O-O Kd7 *", 1, 0},
      {"standard start written as a tag",
       fen + "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n1. e4 *", 1, 0},
      {"variations, comments and glyphs stay out of the main line",
       kPlayers + "{a} 1. e4 (1. d4 d5 (1... Nf6 2. c4)) e5 $1 {b} (1... c5) 2. Nf3 *", 1, 0},
      {"tags only", kPlayers + "*", 1, 0},
      {"each game from its own start, refused ones between",
       fen + "4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. Rh2 *\n\n" + kPlayers + "1. e4 e5 2. Qh5 *\n\n" +
           kPlayers + "1. e4 e4 *\n\n" + fen + "8/8 w\"]\n\n1. e4 *\n\n" + kPlayers + "1. d4 d5 *",
       3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t refused = 0;
    const std::vector<HashedGame> games = hashed_games(c.text, refused);
    ASSERT_EQ(games.size(), c.accepted);
    EXPECT_EQ(refused, c.refused);
    for (const HashedGame& g : games) {
      EXPECT_EQ(g.hashes.size(), g.record.moves.size() + 1);
      EXPECT_EQ(g.hashes, replayed_hashes(g.record));
    }
  }
}

TEST(GameRecordBuilderHashes, AStartSetAfterMovesIsReplayedWithThem) {
  // read_pgn never sends a tag after a move, but another visitor driver
  // could: the record then holds every move and the tag's position, and the
  // hashes must be those of replaying it, as the store would.
  GameRecordBuilder builder(1);
  builder.hash_positions(chess::ZobristKeys::standard());
  std::vector<HashedGame> games;
  builder.set_game_sink([&](game::GameRecord&& record) {
    games.push_back({std::move(record), builder.position_hashes()});
  });
  builder.begin_game();
  builder.tag("White", "W");
  builder.tag("Black", "B");
  builder.begin_movetext();
  builder.san("e4");
  builder.tag("FEN", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  builder.san("Kd2");
  builder.end_game();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_THAT(games[0].record.moves, ElementsAre("e4", "Kd2"));
  // From the tag, e4 is played and Kd2 (White's move again) is not.
  EXPECT_EQ(games[0].hashes.size(), 2u);
  EXPECT_EQ(games[0].hashes, replayed_hashes(games[0].record));
}

}  // namespace
}  // namespace morvex::pgn
