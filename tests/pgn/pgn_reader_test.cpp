/*
 * Checks which visitor calls the PGN reader makes, in what order and with which line numbers, and
 * how streams are read. RecordingVisitor turns each call into a word, so one string comparison
 * covers a whole sequence; the GameBoundaries table uses it for the rules on where a game begins
 * and ends. LineVisitor adds the line of each game. The read_pgn_stream test then takes the calls
 * read_pgn makes on the whole text as its reference and must get the same at each block size. The
 * last tests load a stream into one buffer with read_whole_stream.
 */
#include "pgn/pgn_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace morvex::pgn {
namespace {

// Writes every visitor event as a short word; games are separated by "|".
class RecordingVisitor : public PgnVisitor {
 public:
  // Words are joined by single blanks in call order, so a call that is missing, doubled or out of
  // place changes the text.
  std::string events;
  // A game opens with "<" and closes with ">", so a game left open or closed twice shows at once.
  void begin_game() override { add("<"); }
  void tag(std::string_view name, std::string_view value) override {
    add("T:" + std::string(name) + "=" + std::string(value));
  }
  // Comes once in each game that has movetext, before its first move, comment, glyph or result. A
  // game made of tags alone has no M.
  void begin_movetext() override { add("M"); }
  void san(std::string_view text) override { add(std::string(text)); }
  // The value is one byte; to_string widens it to int, so it is written as a number and not as a
  // character.
  void nag(std::uint8_t value) override { add("$" + std::to_string(value)); }
  void comment(std::string_view text) override { add("{" + std::string(text) + "}"); }
  void begin_variation() override { add("("); }
  void end_variation() override { add(")"); }
  void result(std::string_view text) override { add("R:" + std::string(text)); }
  void end_game() override { add(">"); }
  // Errors go into the same string as the other calls, which pins down where they come: before the
  // tag or after the moves they belong to.
  void read_error(std::string_view message) override { add("E:" + std::string(message)); }

 private:
  void add(const std::string& word) {
    if (!events.empty()) events += ' ';
    events += word;
  }
};

std::string read(std::string_view input) {
  RecordingVisitor visitor;
  read_pgn(input, visitor);
  return visitor.events;
}

// One table row. Empty events mean that the visitor must not be called at all, not even with
// begin_game.
struct BoundaryCase {
  const char* name;
  std::string input;
  std::string events;
};

class GameBoundaries : public testing::TestWithParam<BoundaryCase> {};

TEST_P(GameBoundaries, Events) { EXPECT_EQ(read(GetParam().input), GetParam().events) << GetParam().input; }

// A result closes its game at once, even inside a side line. In "1. e4 (1. d4 1-0) e5 *" the first
// game ends without a ")" call, so a builder must accept a variation that is still open at
// end_game. The ")" left over then stands outside any movetext and is dropped, and e5 begins the
// next game. Within movetext a stray ")" is passed on, so a builder must also accept an end
// without a beginning. Move numbers are not passed on, but they do start the movetext.
const BoundaryCase kBoundaries[] = {
    {"empty_input", "", ""},
    {"only_blank_lines", "\n\n  \n", ""},
    {"one_game", "[White \"a\"]\n\n1. e4 1-0\n", "< T:White=a M e4 R:1-0 >"},
    {"result_ends_game_without_blank_line", "1. e4 1-0 1. d4 0-1", "< M e4 R:1-0 > < M d4 R:0-1 >"},
    {"tag_after_movetext_starts_next_game", "[White \"a\"]\n1. e4\n[White \"b\"]\n1. d4",
     "< T:White=a M e4 > < T:White=b M d4 >"},
    // Annotated files put blank lines after comments and between moves: the
    // movetext goes on; a tag pair, the end of the input, or a move number 1
    // of a new main line after a blank line ends it.
    {"blank_line_in_movetext_does_not_end_game", "1. e4 e5\n\n2. Nf3 *", "< M e4 e5 Nf3 R:* >"},
    {"move_one_after_blank_line_starts_next_game", "[White \"a\"][Black \"b\"]\n1. e4 e5\n\n1. d4 d5",
     "< T:White=a T:Black=b M e4 e5 > < M d4 d5 >"},
    {"move_one_after_blank_line_without_tags", "1. e4\n\n1. d4", "< M e4 > < M d4 >"},
    {"black_move_one_after_blank_line_goes_on", "1. e4 {c}\n\n1... e5 *", "< M e4 {c} e5 R:* >"},
    {"move_one_after_blank_line_in_variation_goes_on", "1. e4 (\n\n1. d4) e5 *", "< M e4 ( d4 ) e5 R:* >"},
    {"move_one_after_intro_comment_goes_on", "{intro}\n\n1. e4 *", "< M {intro} e4 R:* >"},
    {"move_one_without_blank_line_goes_on", "1. e4 1. d4 *", "< M e4 d4 R:* >"},
    {"blank_lines_around_comment_and_moves",
     "[White \"a\"]\n\n{ Intro. }\n\n1. e4 e5 2. Nf3 Nc6\n\n3. Bb5 a6 1-0\n",
     "< T:White=a M { Intro. } e4 e5 Nf3 Nc6 Bb5 a6 R:1-0 >"},
    {"blank_line_then_tag_ends_game", "1. e4\n\n[White \"b\"]\n\n1. d4 *", "< M e4 > < T:White=b M d4 R:* >"},
    {"blank_line_then_end_ends_game", "[White \"a\"]\n\n1. e4\n\n", "< T:White=a M e4 >"},
    {"blank_line_after_tags_does_not_end_game", "[White \"a\"]\n\n1. e4 *", "< T:White=a M e4 R:* >"},
    {"tags_only_game_ends_at_next_tags", "[White \"a\"]\n\n[White \"b\"]\n\n1. e4 *",
     "< T:White=a > < T:White=b M e4 R:* >"},
    {"tags_without_blank_line_stay_one_game", "[White \"a\"]\n[Black \"b\"]\n1. e4 *",
     "< T:White=a T:Black=b M e4 R:* >"},
    {"end_of_input_ends_game", "[White \"a\"]", "< T:White=a >"},
    {"comment_before_tags_is_a_game", "{intro}\n[White \"a\"]\n1. e4 *", "< M {intro} > < T:White=a M e4 R:* >"},
    {"second_result_is_a_game", "1. e4 1-0 1-0", "< M e4 R:1-0 > < M R:1-0 >"},
    {"comment_after_result_is_a_game", "1. e4 1-0 {late}", "< M e4 R:1-0 > < M {late} >"},
    {"result_inside_variation_ends_game", "1. e4 (1. d4 1-0) e5 *", "< M e4 ( d4 R:1-0 > < M e5 R:* >"},
    {"close_paren_without_game_ignored", ") 1. e4 *", "< M e4 R:* >"},
    {"close_paren_before_movetext_ignored", "[White \"a\"]\n) e4 *", "< T:White=a M e4 R:* >"},
    {"close_paren_in_movetext_passed_on", "e4 ) e5 *", "< M e4 ) e5 R:* >"},
    {"move_numbers_start_movetext", "[White \"a\"]\n\n1.", "< T:White=a M >"},
    {"nag_passed_on", "e4 $1 $300 *", "< M e4 $1 $44 R:* >"},
    {"byte_order_mark_first_game_intact", "\xEF\xBB\xBF[White \"a\"]\n\n1. e4 *", "< T:White=a M e4 R:* >"},
    {"crlf_game", "[White \"a\"]\r\n[Black \"b\"]\r\n\r\n1. e4 e5\r\n2. Nf3 *\r\n\r\n",
     "< T:White=a T:Black=b M e4 e5 Nf3 R:* >"},
    {"tag_value_raw", "[White \"a\\\"b\"]", "< T:White=a\\\"b >"},
    // A comment or tag value left open is reported to the builder, and the
    // reading resumes at the next game's tags.
    {"unclosed_comment_resumes_at_tags",
     "[White \"a\"]\n\n1. e4 { never closed\n\n[White \"b\"]\n\n1. d4 *",
     "< T:White=a M e4 E:Unterminated comment starting at line 3 > < T:White=b M d4 R:* >"},
    {"unclosed_tag_value_ends_at_line_end", "[White \"a]\n[Black \"b\"]\n\n1. e4 *\n\n[White \"c\"]\n\n1. d4 *",
     "< E:Unterminated tag value at line 1 T:White=a] T:Black=b M e4 R:* > < T:White=c M d4 R:* >"},
};
INSTANTIATE_TEST_SUITE_P(Reader, GameBoundaries, testing::ValuesIn(kBoundaries),
                         [](const auto& i) { return i.param.name; });

// The line each game begins on, as the reader tells it before begin_game.
class LineVisitor : public RecordingVisitor {
 public:
  std::vector<std::uint64_t> lines;
  // Gets its call just before begin_game, so the list has one entry for each game, in order.
  void game_line(std::uint64_t line) override { lines.push_back(line); }
};

TEST(GameLines, EachGameIsToldTheLineItBeginsOn) {
  struct Case {
    const char* name;
    std::string input;
    // The number given to the first line of the input, for a text that is itself cut out of a
    // longer one.
    std::uint64_t first_line;
    std::vector<std::uint64_t> lines;
  };
  const Case cases[] = {
      {"tags", "[White \"a\"]\n\n1. e4 *\n\n[White \"b\"]\n\n1. d4 *\n", 1, {1, 5}},
      {"blank lines first", "\n\n\n[White \"a\"]\n1. e4 *\n", 1, {4}},
      {"games without tags", "1. e4 1-0\n1. d4 0-1\n\n\n1. c4 *", 1, {1, 2, 5}},
      {"a comment before the tags", "{intro}\n[White \"a\"]\n1. e4 *", 1, {1, 2}},
      {"carriage returns", "[White \"a\"]\r\n\r\n1. e4 *\r\n\r\n[White \"b\"]\r\n1. d4 *", 1, {1, 5}},
      {"old Mac line ends", "[White \"a\"]\r\r1. e4 *\r\r[White \"b\"]\r1. d4 *", 1, {1, 5}},
      {"a byte-order mark", "\xEF\xBB\xBF[White \"a\"]\n1. e4 *\n\n[White \"b\"]\n1. d4 *", 1, {1, 4}},
      {"a part of a file", "[White \"a\"]\n1. e4 *\n\n[White \"b\"]\n1. d4 *", 1001, {1001, 1004}},
      {"a game started by a result alone", "1. e4 1-0 1-0\n", 1, {1, 1}},
  };
  for (const Case& c : cases) {
    LineVisitor visitor;
    read_pgn(c.input, visitor, c.first_line);
    EXPECT_EQ(visitor.lines, c.lines) << c.name;
  }
}

// Reading a stream block by block gives every visitor call, line numbers
// included, that reading the whole text at once gives, however small the
// blocks and wherever a game is cut by one.
TEST(ReadPgnStream, SameCallsAsTheWholeTextAtAnyBlockSize) {
  std::vector<std::string> inputs;
  // The table's inputs are used again here for their tricky game boundaries. Their expected events
  // are not needed, since read_pgn itself gives the reference.
  for (const BoundaryCase& c : kBoundaries) inputs.push_back(c.input);
  const std::string games = "[Event \"a\"]\n\n1. e4 e5 2. Nf3 *\n\n[Event \"b\"]\n\n1. d4 d5 1-0\n\n";
  std::string long_game = "[Event \"long\"]\n\n";
  // About 8000 characters in one game, so the smaller blocks cut it many times and the reader has
  // to carry an unfinished game over many reads.
  for (int move = 1; move <= 300; ++move) long_game += std::to_string(move) + ". Nf3 Nf6 " + std::to_string(move) + "... Ng1 Ng8 ";
  const std::string more_inputs[] = {
      games + games + games,
      // Braces and brackets inside tag values, comments and escapes.
      "[Event \"a {b\"]\n[Site \"}\"]\n\n1. e4 {\"[x]\" (y)} e5 *\n\n" + games,
      "[Event \"a \\\" {\"]\n\n1. e4 ; {\n\n%{ escape\n\n[Event \"b\"]\n\n1. d4 *\n",
      // A note quoting a tag pair after a blank line, closed before moves.
      "1. e4 {note\n\n[Event \"x\"] end} e5 *\n\n" + games,
      // Left open: closed before the next game's tags; at the end, open
      // among tags that may still be followed by moves.
      "1. e4 {never closed\n\n[Event \"b\"]\n\n1. d4 *\n\n" + games,
      games + "1. e4 {open\n\n[Event \"b\"]\n[Site \"c\"]\n",
      // Glyphs, nested variations, games without results or tags.
      "1. e4 $1 $300 (1. d4 (1. c4 $2) d5) e5 *\n\n1. e4\n\n1. d4\n\n" + games,
      "\xEF\xBB\xBF" + games + games,
      "[Event \"a\"]\r\n\r\n1. e4 *\r\n\r\n[Event \"b\"]\r\n\r\n1. d4 *\r\n",
      "[Event \"a\"]\r\r1. e4 *\r\r[Event \"b\"]\r\r1. d4 {x}\r",
      games + long_game + "*\n\n" + games,
  };
  for (const std::string& input : more_inputs) inputs.push_back(input);

  for (const std::string& input : inputs) {
    // The reference is taken once for each input and compared with every block size.
    LineVisitor whole;
    read_pgn(input, whole);
    // One byte a block puts a cut at every place there is, such as between CR and LF, inside the
    // byte-order mark or between a backslash and its quote. The sizes 2 and 7 shift the cuts
    // against the text, and the last is the reader's own constant, which holds most of these
    // inputs in a single block.
    for (const std::size_t block_bytes : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                          std::size_t{kPgnStreamBlockBytes}}) {
      // A stream that has been read to its end gives nothing more, so each size needs a fresh one.
      std::istringstream in(input);
      LineVisitor streamed;
      ASSERT_TRUE(read_pgn_stream(in, streamed, block_bytes).has_value());
      EXPECT_EQ(streamed.events, whole.events) << block_bytes << " bytes a block: " << input;
      // Line numbers are compared apart from the events, since a CR LF split between two blocks
      // could be counted twice without changing any event.
      EXPECT_EQ(streamed.lines, whole.lines) << block_bytes << " bytes a block: " << input;
    }
  }
}

TEST(ReadPgnStream, ReadErrorIsReturned) {
  std::istringstream in("[Event \"a\"]\n\n1. e4 *");
  // The stream is broken before the first read, although its buffer holds a whole game.
  in.setstate(std::ios::badbit);
  RecordingVisitor visitor;
  EXPECT_FALSE(read_pgn_stream(in, visitor).has_value());
  // The error comes back as the return value only: no game is begun and read_error is not called.
  EXPECT_EQ(visitor.events, "");
}

TEST(ReadWholeStream, ReadsEverything) {
  std::string big(3'000'000, 'x');
  // The different ending shows that the last bytes arrive and that nothing is added after them.
  big += "end";
  std::istringstream in(big);
  auto data = read_whole_stream(in);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->view(), big);
}

TEST(ReadWholeStream, StreamThatCannotSeekGrowsTheBuffer) {
  // A pipe-like stream: tellg fails, so the buffer starts small and grows.
  struct NoSeek : std::stringbuf {
    using std::stringbuf::stringbuf;
    // A position of -1 is how a stream buffer reports that it can't seek, and tellg passes it on.
    // Reading itself works as usual.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return pos_type(-1); }
  };
  std::string big;
  // Counting numbers make the places in the text differ, so a piece lost, doubled or moved while
  // the buffer grows would show. A run of one letter would hide a swap.
  for (int i = 0; big.size() < 5'000'000; ++i) big += std::to_string(i) + ' ';
  NoSeek buf(big);
  std::istream in(&buf);
  auto data = read_whole_stream(in);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->view(), big);
}

// An empty stream is a success with no bytes, unlike a broken one, which gives an error.
TEST(ReadWholeStream, EmptyStream) {
  std::istringstream in("");
  auto data = read_whole_stream(in);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 0u);
}

TEST(ReadWholeStream, ReadErrorIsReturned) {
  std::istringstream in("abc");
  // With badbit set the result has to be an error, not a buffer that is empty or holds part of the
  // text.
  in.setstate(std::ios::badbit);
  auto data = read_whole_stream(in);
  EXPECT_FALSE(data.has_value());
}

}  // namespace
}  // namespace morvex::pgn
