/*
 * Pins down, byte for byte, the PGN text that the writer functions make from game rows, game
 * records and side lines, and then checks that written games parse back into equal records. Small
 * builders fill in records by hand; a table of them runs through one parameterized test that cuts
 * off the tags and compares the movetext alone. The last tests join several games, parse the
 * joined text and compare records, not source text. Positions inside a record count half-moves
 * from 0, which is the key to the move numbers expected here.
 */
#include "pgn/pgn_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pgn/game_record_builder.h"

namespace morvex::pgn {
namespace {

using game::Comment;
using game::GameRecord;
using game::GameResult;
using game::Nag;
using game::Variation;

// Stops before the Result tag, so that an expectation can append its own Result line, further tags
// and movetext.
const std::string kEmptyRoster =
    "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n";

// The default result, Unknown, comes out as "*" both in the Result tag and at the end of the
// movetext.
GameRecord record_with_moves(std::vector<std::string> moves, GameResult result = GameResult::Unknown) {
  GameRecord r;
  r.moves = std::move(moves);
  r.metadata.result = result;
  return r;
}

// The id counter starts again at 1 on each call, so the two parses of a round trip number their
// games from the same value.
ParsedPgn parse(std::string_view text) {
  std::uint64_t next_id = 1;
  return parse_pgn_text(text, next_id);
}

// The movetext: everything after the empty line that ends the tags.
std::string movetext(const std::string& pgn) { return pgn.substr(pgn.find("\n\n") + 2); }

TEST(WriteGameRowPgn, AbsentValuesGetPlaceholders) {
  game::GameRow row;
  row.white = "W";
  row.black = "B";
  row.result = "*";
  EXPECT_EQ(write_game_row_pgn(row),
            "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"W\"]\n[Black \"B\"]\n"
            "[Result \"*\"]\n\n*\n");
}

// A row's ratings come before ECO, White's first, whereas a record's tags after Result are sorted
// by name. The stored moves string is written as it stands, without move numbers.
TEST(WriteGameRowPgn, AllFieldsInOrder) {
  game::GameRow row;
  row.white = "W";
  row.black = "B";
  row.result = "1-0";
  row.moves = "e4 e5";
  // An empty string is a value, not an absence: it is written as "", while an unset event becomes
  // "?".
  row.event = "";
  row.site = "S";
  row.date = "2023.??.??";
  row.round = "1";
  row.eco = "C20";
  row.white_elo = 2700;
  row.black_elo = 2650;
  row.comments = "[{\"move_number\":1,\"text\":\"x\"}]";  // never written
  EXPECT_EQ(write_game_row_pgn(row),
            "[Event \"\"]\n[Site \"S\"]\n[Date \"2023.??.??\"]\n[Round \"1\"]\n[White \"W\"]\n[Black \"B\"]\n"
            "[Result \"1-0\"]\n[WhiteElo \"2700\"]\n[BlackElo \"2650\"]\n[ECO \"C20\"]\n\ne4 e5 1-0\n");
}

// Here SetUp precedes FEN; the record writer puts them the other way round. Any change to one
// order must leave the other alone.
TEST(WriteGameRowPgn, SetUpStartAfterTheOtherTags) {
  game::GameRow row;
  row.white = "W";
  row.black = "B";
  row.result = "0-1";
  row.moves = "Kd7 e4";
  row.eco = "E00";
  EXPECT_EQ(write_game_row_pgn(row, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"),
            "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n[White \"W\"]\n[Black \"B\"]\n"
            "[Result \"0-1\"]\n[ECO \"E00\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n\nKd7 e4 0-1\n");
}

TEST(WriteGameRowPgn, TagValuesAreEscaped) {
  game::GameRow row;
  row.white = "Say \"hi\"";
  row.black = "C:\\dir";
  row.result = "*";
  std::string pgn = write_game_row_pgn(row);
  EXPECT_THAT(pgn, testing::HasSubstr("[White \"Say \\\"hi\\\"\"]\n[Black \"C:\\\\dir\"]\n"));
}

TEST(WritePgnTag, Escapes) {
  // In the last case both special characters meet: backslash and quote, two characters, become
  // four, each with a backslash of its own. Escaping the quote first and the backslashes
  // afterwards would double the new backslash as well.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "[T \"plain\"]\n"},
      {"", "[T \"\"]\n"},
      {"a\"b", "[T \"a\\\"b\"]\n"},
      {"a\\b", "[T \"a\\\\b\"]\n"},
      {"\\\"", "[T \"\\\\\\\"\"]\n"},
  };
  for (const auto& [value, line] : cases) {
    std::string out;
    write_pgn_tag(out, "T", value);
    EXPECT_EQ(out, line) << value;
  }
}

TEST(WriteRecordPgn, EmptyRecord) {
  EXPECT_EQ(write_record_pgn(80, GameRecord{}), kEmptyRoster + "[Result \"*\"]\n\n*\n");
}

// After the roster come two groups, each sorted by name: the record's own fields (BlackElo to
// WhiteElo), then the extra tags. Annotator therefore follows WhiteElo. SetUp is not in the
// record; the FEN tag brings it in. A ply count of 0 is still written, as it is set.
TEST(WriteRecordPgn, TagOrder) {
  GameRecord r;
  r.metadata.event = "E";
  r.metadata.site = "";
  r.metadata.date = game::CalendarDate{2024, 3, 5};
  r.metadata.round = "2";
  r.metadata.white = "W";
  r.metadata.black = "B";
  r.metadata.result = GameResult::Draw;
  r.metadata.white_elo = 2700;
  r.metadata.black_elo = 2600;
  r.metadata.eco = "A00";
  r.metadata.ply_count = 0;
  r.metadata.extra_tags = {{"FEN", "f"}, {"Annotator", "a"}, {"BlackTeam", "t"}};
  EXPECT_EQ(write_record_pgn(80, r),
            "[Event \"E\"]\n[Site \"\"]\n[Date \"2024.03.05\"]\n[Round \"2\"]\n[White \"W\"]\n[Black \"B\"]\n"
            "[Result \"1/2-1/2\"]\n[BlackElo \"2600\"]\n[ECO \"A00\"]\n[PlyCount \"0\"]\n[WhiteElo \"2700\"]\n"
            "[Annotator \"a\"]\n[BlackTeam \"t\"]\n[FEN \"f\"]\n[SetUp \"1\"]\n\n1/2-1/2\n");
}

// What a reader could not read back is never written: tags whose names are
// no PGN names, and a second tag of a name the header already wrote.
TEST(WriteRecordPgn, OnlyTagsAReaderTakesBack) {
  GameRecord r;
  // The first three names fail for being empty, holding a blank and holding non-ASCII bytes. SetUp
  // is given along with FEN and must still appear once. The extra Event is dropped even though the
  // record's event is unset and its placeholder stands in the header.
  r.metadata.extra_tags = {{"", "Somewhere"}, {"Bad Name", "x"}, {"Note\xEF\xBF\xBD", "y"}, {"Annotator", "a"},
                           {"SetUp", "1"}, {"FEN", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"}, {"Event", "twice"}};
  EXPECT_EQ(write_record_pgn(80, r), kEmptyRoster + "[Result \"*\"]\n[Annotator \"a\"]\n"
                                                    "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n[SetUp \"1\"]\n\n*\n");
}

TEST(WriteRecordPgn, PartialDatesAndDatesKeptAsWritten) {
  struct Case {
    std::optional<game::CalendarDate> date;
    std::map<std::string, std::string> extra_tags;
    std::string text;
  };
  // June has 30 days, so "1926.06.31" cannot be a CalendarDate; its text travels as an extra Date
  // tag and takes the place of the placeholder.
  const Case cases[] = {
      {game::CalendarDate{1993, game::kUnknownDatePart, game::kUnknownDatePart}, {}, "1993.??.??"},
      {game::CalendarDate{1993, 5, game::kUnknownDatePart}, {}, "1993.05.??"},
      {std::nullopt, {{"Date", "1926.06.31"}}, "1926.06.31"},
      {std::nullopt, {}, "????.??.??"},
  };
  for (const auto& [date, extra_tags, text] : cases) {
    GameRecord r;
    r.metadata.date = date;
    r.metadata.extra_tags = extra_tags;
    const std::string pgn = write_record_pgn(80, r);
    EXPECT_THAT(pgn, testing::HasSubstr("[Date \"" + text + "\"]\n")) << text;
    // Seven brackets are the seven roster tags, Result included; an eighth would be a repeated
    // Date.
    EXPECT_EQ(std::count(pgn.begin(), pgn.end(), '['), 7) << pgn;  // no second Date tag
  }
}

TEST(WriteRecordPgn, WhiteEloAloneFollowsResult) {
  GameRecord r;
  r.metadata.white_elo = 2700;
  EXPECT_EQ(write_record_pgn(80, r), kEmptyRoster + "[Result \"*\"]\n[WhiteElo \"2700\"]\n\n*\n");
}

TEST(WriteRecordPgn, DatesOutsideFourDigits) {
  // Years are padded to four digits, with the sign outside the padding: 5 gives 0005 and -1 gives
  // -0001. A year above 9999 gets a plus sign.
  const std::pair<game::CalendarDate, std::string> cases[] = {
      {{5, 1, 2}, "0005.01.02"},
      {{-1, 12, 31}, "-0001.12.31"},
      {{10000, 1, 1}, "+10000.01.01"},
  };
  for (const auto& [date, text] : cases) {
    GameRecord r;
    r.metadata.date = date;
    EXPECT_THAT(write_record_pgn(80, r), testing::HasSubstr("[Date \"" + text + "\"]\n")) << text;
  }
}

TEST(WriteRecordPgn, NamesAreEscaped) {
  GameRecord r;
  r.metadata.white = "O\"Neil \\ Jr";
  r.metadata.extra_tags = {{"Annotator", "\"q\""}};
  std::string pgn = write_record_pgn(80, r);
  EXPECT_THAT(pgn, testing::HasSubstr("[White \"O\\\"Neil \\\\ Jr\"]\n"));
  EXPECT_THAT(pgn, testing::HasSubstr("[Annotator \"\\\"q\\\"\"]\n"));
}

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores. The width is a line length in bytes.
struct MovetextCase {
  const char* name;
  GameRecord record;
  std::uint64_t width;
  std::string movetext;
};

class WriteRecordMovetext : public testing::TestWithParam<MovetextCase> {};

TEST_P(WriteRecordMovetext, Text) {
  EXPECT_EQ(movetext(write_record_pgn(GetParam().width, GetParam().record)), GetParam().movetext);
}

// Sixteen rounds of four half-moves make 32 numbered moves, enough for the numbers to grow to two
// digits and shift where the lines break.
GameRecord long_game() {
  std::vector<std::string> moves;
  for (int i = 0; i < 16; ++i) {
    moves.push_back("Nf3");
    moves.push_back("Nf6");
    moves.push_back("Ng1");
    moves.push_back("Ng8");
  }
  return record_with_moves(moves, GameResult::Draw);
}

// Index 1 is Black's first move, so the side line replaces e5 and is printed after it, as "1...
// Nc6".
GameRecord with_variation(std::vector<std::string> moves, GameResult result) {
  GameRecord r = record_with_moves(std::move(moves), result);
  Variation v;
  v.start_move = 1;
  v.moves = {"Nc6"};
  r.variations.push_back(v);
  return r;
}

GameRecord annotated() {
  GameRecord r = record_with_moves({"e4", "c5", "Nf3"});
  // A comment's index counts the half-moves before it: 0 stands before e4, 2 after c5. Index 5
  // lies past the three moves and is not written.
  r.comments = {{0, "before"}, {2, "solid"}, {5, "beyond"}};
  // A glyph's index names the move itself, so 0 marks e4 and both entries at 1 mark c5. Index 3
  // has no move and is dropped.
  r.nags = {{0, 1}, {1, 3}, {1, 4}, {3, 9}};
  Variation v;
  v.start_move = 1;
  v.moves = {"e5", "Nf3", "Nc6"};
  v.comments = {{0, "open"}, {1, "classic"}};
  v.nags = {{2, 5}};
  Variation sub;
  sub.start_move = 1;
  sub.moves = {"Bc4"};
  v.sub_variations = {sub};
  // The second line would replace a fourth half-move that the game does not have, so it is left
  // out. The nested line stays inline, while top-level lines get a line of their own.
  r.variations = {v, Variation{3, {"d4"}, {}, {}, {}}};
  return r;
}

GameRecord comments_without_moves() {
  GameRecord r;
  // With no moves, index 0 is the one valid place: "a" and "c" are kept in order and "b" is
  // dropped.
  r.comments = {{0, "a"}, {1, "b"}, {0, "c"}};
  r.metadata.result = GameResult::BlackWins;
  return r;
}

GameRecord black_first_variation() {
  GameRecord r = record_with_moves({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"});
  // Stored out of order on purpose: each line is written after the move it replaces. Index 4 gives
  // 4 / 2 + 1 = 3 with White to move, "3."; index 5 gives the same number with Black to move,
  // "3...".
  r.variations = {Variation{5, {"Nf6", "O-O"}, {}, {}, {}}, Variation{4, {"Bc4", "Bc5"}, {}, {}, {}}};
  r.variations.push_back(Variation{0, {}, {{0, "empty"}}, {}, {}});
  return r;
}

// A game from a position with Black to move at move 30, with a side line.
GameRecord set_up_game() {
  GameRecord r = record_with_moves({"Kd7", "Kd2", "Ke6"});
  r.metadata.extra_tags["FEN"] = "4k3/8/8/8/8/8/8/4K2R b K - 0 30";
  // Index 0 is Black's move 30, so index 1 is White's move 31, and the line opens with "31." where
  // a game from the usual start would have "1...".
  r.variations = {Variation{1, {"Rh8", "Ke6"}, {}, {}, {}}};
  return r;
}

// Comments typed with a "}" in them.
GameRecord braces_in_comments() {
  GameRecord r = record_with_moves({"e4", "d5"});
  r.comments = {{0, "a set {x}"}, {1, "}"}};
  r.variations = {Variation{1, {"e5"}, {{0, "(}"}}, {}, {}}};
  return r;
}

// Lines from the start of a game that has no moves of its own.
GameRecord variations_without_moves() {
  GameRecord r;
  r.comments = {{0, "intro"}};
  // The first line has neither moves nor comments and leaves no trace. The second starts at 0,
  // which equals the number of moves, yet it is kept: the start of the game is a valid place even
  // without moves.
  r.variations = {Variation{0, {}, {}, {}, {}}, Variation{0, {"e4", "e5"}, {{1, "x"}}, {}, {}}};
  return r;
}

// A move number and its move form one token: at width 80 the first line ends at 77 bytes although
// "8. " alone would fit. At width 3 the result still joins the last move's line. Black's move gets
// no repeated number after a comment or side line, as in "1. e4 { empty } e5".
const MovetextCase kMovetext[] = {
    {"moves_and_result", record_with_moves({"e4", "e5"}, GameResult::WhiteWins), 80, "1. e4 e5 1-0\n"},
    {"odd_number_of_moves", record_with_moves({"e4", "e5", "Nf3"}), 80, "1. e4 e5 2. Nf3 *\n"},
    // Lines are cut before the token that would pass 80 bytes, trailing
    // spaces counted; a line of exactly 80 bytes stays (the fourth).
    {"wrapped_at_80", long_game(), 80,
     "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8 5. Nf3 Nf6 6. Ng1 Ng8 7. Nf3 Nf6 \n"
     "8. Ng1 Ng8 9. Nf3 Nf6 10. Ng1 Ng8 11. Nf3 Nf6 12. Ng1 Ng8 13. Nf3 Nf6 14. Ng1 \n"
     "Ng8 15. Nf3 Nf6 16. Ng1 Ng8 17. Nf3 Nf6 18. Ng1 Ng8 19. Nf3 Nf6 20. Ng1 Ng8 \n"
     "21. Nf3 Nf6 22. Ng1 Ng8 23. Nf3 Nf6 24. Ng1 Ng8 25. Nf3 Nf6 26. Ng1 Ng8 27. Nf3 \n"
     "Nf6 28. Ng1 Ng8 29. Nf3 Nf6 30. Ng1 Ng8 31. Nf3 Nf6 32. Ng1 Ng8 1/2-1/2\n"},
    {"narrow_width_never_splits_a_token", record_with_moves({"e4", "e5", "Nf3"}), 3, "1. e4 \ne5 \n2. Nf3 *\n"},
    {"variation_on_its_own_line", with_variation({"e4", "e5", "Nf3"}, GameResult::Unknown), 80,
     "1. e4 e5 \n( 1... Nc6 )\n2. Nf3 *\n"},
    {"lone_result_after_variation", with_variation({"e4", "e5"}, GameResult::WhiteWins), 80,
     "1. e4 e5 \n( 1... Nc6 )\n1-0\n"},
    {"comments_glyphs_nested", annotated(), 80,
     "{ before } 1. e4 $1 c5 $3 $4 { solid } \n"
     "( { open } 1... e5 { classic } 2. Nf3 ( 2. Bc4 ) Nc6 $5 )\n"
     "2. Nf3 *\n"},
    {"no_moves_comments_at_zero", comments_without_moves(), 80, "{ a } { c } 0-1\n"},
    // "( )" would read back as nothing: a side line without moves is written
    // as its comments, where it stood.
    {"black_first_and_empty_variations", black_first_variation(), 80,
     "1. e4 { empty } e5 2. Nf3 Nc6 3. Bb5 \n( 3. Bc4 Bc5 )\na6 \n( 3... Nf6 4. O-O )\n*\n"},
    {"no_moves_variations_kept", variations_without_moves(), 80, "{ intro } \n( 1. e4 { x } e5 )\n*\n"},
    // Numbered from the start position's own move number.
    {"set_up_game_with_black_to_move", set_up_game(), 80, "30... Kd7 31. Kd2 \n( 31. Rh8 Ke6 )\nKe6 *\n"},
    {"comment_braces_never_end_the_comment", braces_in_comments(), 80,
     "{ a set {x) } 1. e4 { ) } d5 \n( { () } 1... e5 )\n*\n"},
};
INSTANTIATE_TEST_SUITE_P(Table, WriteRecordMovetext, testing::ValuesIn(kMovetext),
                         [](const auto& i) { return i.param.name; });

TEST(WriteVariationMovetext, EmptyAndDeep) {
  EXPECT_EQ(write_variation_movetext(Variation{}, 0), "");
  EXPECT_EQ(write_variation_movetext(Variation{0, {}, {{0, "x"}}, {}, {}}, 4), "{ x } ");
  // The second argument sets the numbering: half-move 23 is odd, so Black moves, at 23 / 2 + 1 =
  // 12; the next, 24, is White's move 13.
  EXPECT_EQ(write_variation_movetext(Variation{0, {"Nf6", "Nc3"}, {}, {}, {}}, 23), "( 12... Nf6 13. Nc3 )");
  // Nesting beyond the shared limit is not followed.
  Variation deep{0, {"e4"}, {}, {}, {}};
  // Each pass wraps the line so far in a new one, ending with twice the limit plus one levels.
  // Counting "(" shows how many were written.
  for (int i = 0; i < 2 * game::kMaxVariationDepth; ++i) deep = Variation{0, {"e4"}, {}, {}, {deep}};
  std::string text = write_variation_movetext(deep, 0);
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), game::kMaxVariationDepth);
}

TEST(WriteRecordsPgn, GamesSeparatedByOneEmptyLine) {
  std::vector<GameRecord> records = {record_with_moves({"e4"}), record_with_moves({"d4"}, GameResult::BlackWins)};
  EXPECT_EQ(write_records_pgn(80, {}), "");
  // Each game already ends in a line end, so one more between them makes the empty line; none
  // follows the last game.
  EXPECT_EQ(write_records_pgn(80, records),
            write_record_pgn(80, records[0]) + "\n" + write_record_pgn(80, records[1]));
}

TEST(WriteRecordsPgn, ReadBackGivesEqualRecords) {
  std::string source =
      "[Event \"Quote \\\" and \\\\ backslash\"]\n[Site \"S\"]\n[Date \"2001.02.03\"]\n[Round \"1\"]\n"
      "[White \"Kasparov, G\"]\n[Black \"M\xC3\xBCller \\\"Q\\\"\"]\n[Result \"1-0\"]\n[WhiteElo \"2851\"]\n"
      "[BlackElo \"2600\"]\n[ECO \"B90\"]\n[PlyCount \"9\"]\n[Annotator \"x\\\\y\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n\n"
      "{Intro} 1. e4 $1 c5 {Sicilian} (1... e5 2. Nf3 $2 (2. Bc4 {bishop} Nf6) Nc6 {main} (2... d6)) "
      "(1... c6 {Caro}) 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 $14 {end} 1-0\n\n"
      "[White \"A\"]\n[Black \"B\"]\n\n{only a comment} *\n\n"
      "[White \"A\"]\n[Black \"B\"]\n[Result \"0-1\"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O "
      "6. Nf3 Nbd7 7. Rc1 c6 8. Bd3 dxc4 9. Bxc4 Nd5 10. Bxe7 Qxe7 11. O-O Nxc3 12. Rxc3 e5 0-1\n\n"
      // Lines of a game without moves, the empty one included.
      "[White \"E\"][Black \"B\"] ()\n\n"
      "[White \"E\"]\n[Black \"B\"]\n\n{c} (1. d4 {x} d5 (1... Nf6)) () *\n";
  auto first = parse(source);
  ASSERT_TRUE(first.rejected.empty()) << first.rejected[0].message;
  // Must stop the test on failure, since the checks below index games 3 and 4. The fourth game has
  // two tags on one line and no result, and still counts.
  ASSERT_EQ(first.games.size(), 5u);
  // Empty lines are dropped as they are read (with a warning each).
  ASSERT_EQ(first.games[3].variations.size(), 0u);
  ASSERT_EQ(first.games[4].variations.size(), 1u);
  EXPECT_EQ(first.warnings.size(), 2u);
  std::string written = write_records_pgn(kPgnLineWidth, first.games);
  auto second = parse(written);
  ASSERT_TRUE(second.rejected.empty()) << second.rejected[0].message;
  // The first game has a FEN tag without SetUp, and the writer adds SetUp; equality therefore also
  // requires that the added tag leaves the record unchanged when read.
  EXPECT_EQ(second.games, first.games);
  EXPECT_EQ(first.games[0].metadata.event, "Quote \" and \\ backslash");
  // A second cycle changes nothing either: escapes do not pile up.
  EXPECT_EQ(write_records_pgn(kPgnLineWidth, second.games), written);
}

TEST(WriteRecordsPgn, CommentsReadBackWhateverTheyHold) {
  // A "}" typed in a comment, and a note quoting a header after a blank line
  // followed by text that starts like moves: both would cut the comment.
  GameRecord r = record_with_moves({"e4", "e5"});
  r.metadata.white = "A";
  r.metadata.black = "B";
  r.comments = {{1, "see {x} here"}, {2, "from\n\n[Event \"Other\"]\n1. d4 was played"}};
  // The same record is written twice, so a comment cut short in the first game would also disturb
  // the game count or the second game.
  const std::string written = write_records_pgn(kPgnLineWidth, std::vector<GameRecord>{r, r});
  auto read = parse(written);
  ASSERT_TRUE(read.rejected.empty()) << read.rejected[0].message;
  ASSERT_EQ(read.games.size(), 2u);
  for (const GameRecord& g : read.games) {
    EXPECT_THAT(g.moves, testing::ElementsAre("e4", "e5"));
    EXPECT_THAT(g.comments, testing::ElementsAre(game::Comment{1, "see {x) here"},
                                                 game::Comment{2, "from\n[Event \"Other\"]\n1. d4 was played"}));
  }
  EXPECT_EQ(comment_text_for_pgn("a}b}"), "a)b)");
  // A line of blanks counts as empty: the line ends around it shrink to one "\n", while the tab
  // before the bracket and the later "\r\n" stay.
  EXPECT_EQ(comment_text_for_pgn("a\r\n \r\n\t[E \"x\"]\r\n1. e4"), "a\n\t[E \"x\"]\r\n1. e4");
  // Text that reads back whole stays exactly as it is.
  for (const char* whole : {"a\n\nb\n\n [%cal Ge2e4]", "x\n\n[Event \"y\"] end", "a\n\n[E \"x\"]\nnot moves"}) {
    EXPECT_EQ(comment_text_for_pgn(whole), whole);
  }
}

}  // namespace
}  // namespace morvex::pgn
