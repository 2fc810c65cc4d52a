/*
 * Runs PgnLexer over short inputs and compares the tokens it gives. Most cases are table rows:
 * describe pulls tokens with next_token until End and writes them as one line of text, which the
 * LexerTable test compares with the row's expected text. The tests after the tables cover what
 * that line can't show: where a move ends relative to the end of input, line numbers, the text of
 * move numbers, and that tokens point into the input. The lexer judges shape only, so words that
 * are no legal move can still come out as San tokens.
 */
#include "pgn/pgn_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::pgn {
namespace {

// Tokens up to (not including) End, one short text each.
std::string describe(std::string_view input) {
  PgnLexer lexer(input);
  std::string out;
  // The bound turns a lexer that never gives End into a failed comparison instead of an endless
  // loop: after 10000 tokens the text ends in "<no End>", which no row expects.
  for (int guard = 0; guard < 10000; ++guard) {
    PgnToken t = lexer.next_token();
    std::string item;
    switch (t.kind) {
      case PgnToken::Kind::TagPair: item = "Tag(" + std::string(t.text) + "=" + std::string(t.value) + ")"; break;
      case PgnToken::Kind::San: item = "San(" + std::string(t.text) + ")"; break;
      // The number's own text is left out here; MoveNumbersKeepTheirText checks it.
      case PgnToken::Kind::MoveNumber: item = "Num"; break;
      case PgnToken::Kind::Nag: item = "Nag(" + std::to_string(t.nag) + ")"; break;
      case PgnToken::Kind::Comment: item = "Comment(" + std::string(t.text) + ")"; break;
      case PgnToken::Kind::StartVariation: item = "("; break;
      case PgnToken::Kind::EndVariation: item = ")"; break;
      case PgnToken::Kind::Result: item = "Result(" + std::string(t.text) + ")"; break;
      case PgnToken::Kind::BlankLine: item = "Blank"; break;
      case PgnToken::Kind::End: return out;
    }
    // Lines count from 1, so 0 is free to mean that the token was properly closed. Any other value
    // is the line on which the comment or tag value opens.
    if (t.unclosed_line != 0) item += "!unclosed@" + std::to_string(t.unclosed_line);
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out + " <no End>";
}

// One table row. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique within its table.
struct LexCase {
  const char* name;
  std::string input;
  std::string tokens;
};

// All the tables share this fixture, and each is instantiated as a suite of its own, so one
// failing row is reported under its table and row name.
class LexerTable : public testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, GivesTokens) { EXPECT_EQ(describe(GetParam().input), GetParam().tokens) << GetParam().input; }

// Bytes that can't begin a token are skipped one at a time, and reading resumes at the next one
// that can. In "Draw" the letters D and r are passed over, a is a file letter and begins a move,
// and w ends it, which gives San(a). In "0-00" the zeros don't form castling, so they are dropped
// and the dash alone is left as a San token. Digits without a dot give no token at all.
const LexCase kMoves[] = {
    {"castling_short", "O-O", "San(O-O)"},
    {"castling_long", "O-O-O", "San(O-O-O)"},
    {"promotion_check", "e8=Q+", "San(e8=Q+)"},
    {"disambiguation", "Nbd7", "San(Nbd7)"},
    {"capture", "exd5", "San(exd5)"},
    {"mate", "Qh4#", "San(Qh4#)"},
    // Castling written with zeros, and a pawn move with its letter: moves
    // the builders read (and store in standard SAN).
    {"castling_with_zeros", "0-0", "San(0-0)"},
    {"long_castling_with_zeros", "0-0-0", "San(0-0-0)"},
    {"castling_with_zeros_and_marks", "0-0+ 0-0-0#!", "San(0-0+) San(0-0-0#!)"},
    {"zeros_glued_to_digits_are_no_castling", "0-00", "San(-)"},
    {"pawn_letter", "Pe4 Pxd5", "San(Pe4) San(Pxd5)"},
    {"word_with_p_skipped", "Pi e4", "San(e4)"},
    {"glued_suffix", "e4!?", "San(e4!?)"},
    {"separate_suffix_skipped", "e4 !?", "San(e4)"},
    {"move_number", "1.", "Num"},
    {"black_move_number", "1...", "Num"},
    {"number_glued_to_move", "1.e4", "Num San(e4)"},
    {"number_without_dot_skipped", "12 e4", "San(e4)"},
    {"word_skipped", "Draw", "San(a)"},
    {"null_move", "--", "San(--)"},
};
INSTANTIATE_TEST_SUITE_P(Moves, LexerTable, testing::ValuesIn(kMoves), [](const auto& i) { return i.param.name; });

// A star is a result only before a blank, a line end or the end of input; before anything else it
// is dropped, and the next byte is read on its own. The other results need no gap after them, so
// "1-0x" gives the result and then a San token. In "11-0" the first digit fits nothing and is
// skipped, after which "1-0" matches.
const LexCase kResults[] = {
    {"white_wins", "1-0", "Result(1-0)"},
    {"black_wins", "0-1", "Result(0-1)"},
    {"draw", "1/2-1/2", "Result(1/2-1/2)"},
    {"glued_to_following", "1-0x", "Result(1-0) San(x)"},
    {"leading_digit_skipped", "11-0", "Result(1-0)"},
    {"half_alone", "1/2", ""},
    {"star_at_end", "*", "Result(*)"},
    {"star_before_blank", "* e4", "Result(*) San(e4)"},
    {"star_before_lf", "*\n", "Result(*)"},
    {"star_before_cr", "*\re4", "Result(*) San(e4)"},
    {"star_before_paren", "*)", ")"},
    {"star_glued_to_move", "*e4", "San(e4)"},
    {"draw_after_moves", "e4 e5 1/2-1/2", "San(e4) San(e5) Result(1/2-1/2)"},
};
INSTANTIATE_TEST_SUITE_P(Results, LexerTable, testing::ValuesIn(kResults), [](const auto& i) { return i.param.name; });

// Glyph numbers are kept in one byte, so $300 gives 300 - 256 = 44 and $256 gives 0. Brace
// comments don't nest: the first "}" closes, and a later stray one is skipped. A semicolon comment
// runs to the next LF and takes a lone CR as text, so in "e4 ;x\rd5\rc5\nf5" both d5 and c5 belong
// to the comment. A percent sign drops its whole line only when nothing but blanks stands before
// it; elsewhere just the sign itself is skipped.
const LexCase kAnnotations[] = {
    {"nag", "$1", "Nag(1)"},
    {"nag_without_digits", "$", "Nag(0)"},
    {"nag_wraps_modulo_256", "$300", "Nag(44)"},
    {"nag_256", "$256", "Nag(0)"},
    {"comment", "{a}b}", "Comment(a) San(b)"},
    {"comment_keeps_line_ends", "{a\r\nb}", "Comment(a\r\nb)"},
    {"comment_unterminated", "e4 {rest of\nthe file", "San(e4) Comment(rest of\nthe file)!unclosed@1"},
    {"variation", "e4 (d4) e5", "San(e4) ( San(d4) ) San(e5)"},
    {"semicolon_comment", "e4 ; e5 {x}\nd5", "San(e4) San(d5)"},
    {"semicolon_without_lf", "e4 ;e5", "San(e4)"},
    {"semicolon_cr_only_runs_on", "e4 ;x\rd5\rc5\nf5", "San(e4) San(f5)"},
    {"percent_at_line_start", "%e4 d4\ne5", "Blank San(e5)"},
    {"percent_after_blanks", "  %e4\ne5", "Blank San(e5)"},
    {"percent_mid_line_skipped_alone", "e4 %e5", "San(e4) San(e5)"},
};
INSTANTIATE_TEST_SUITE_P(Annotations, LexerTable, testing::ValuesIn(kAnnotations),
                         [](const auto& i) { return i.param.name; });

// A tag pair is read only while nothing but tag pairs has come before it on its line. After a move
// the bracket is junk, and of "[Event" only the small e is left as a San token. LF, CR LF and a
// lone CR each end one line. Ending a line that holds tokens gives no token; one or more lines
// without any give a single Blank, and lines holding just a semicolon or percent comment count
// among them. Tag values stay raw, so backslashes are still in them and the receiver has to undo
// the escapes.
const LexCase kTagsAndLines[] = {
    {"tag", "[Event \"A\"]", "Tag(Event=A)"},
    {"tag_escape_kept", "[White \"A \\\"B\\\"\"]", "Tag(White=A \\\"B\\\")"},
    {"tag_backslash_escapes_any_byte", "[White \"a\\b\"]", "Tag(White=a\\b)"},
    {"two_tags_one_line", "[Event \"A\"] [Site \"B\"]", "Tag(Event=A) Tag(Site=B)"},
    {"tag_after_token_is_not_a_tag", "e4 [Event \"A\"]", "San(e4) San(e)"},
    {"tag_lf", "[Event \"A\"]\n[Site \"B\"]\n", "Tag(Event=A) Tag(Site=B)"},
    {"tag_crlf", "[Event \"A\"]\r\n[Site \"B\"]\r\n", "Tag(Event=A) Tag(Site=B)"},
    {"tag_cr", "[Event \"A\"]\r[Site \"B\"]\r", "Tag(Event=A) Tag(Site=B)"},
    {"tag_blanks_before_line_end", "[Event \"A\"] \t\r\n[Site \"B\"]", "Tag(Event=A) Tag(Site=B)"},
    {"empty_line_between_tags", "[Event \"A\"]\n\n[Site \"B\"]", "Tag(Event=A) Blank Tag(Site=B)"},
    {"empty_crlf_line_between_tags", "[Event \"A\"]\r\n\r\n[Site \"B\"]", "Tag(Event=A) Blank Tag(Site=B)"},
    {"empty_cr_line_between_tags", "[Event \"A\"]\r\r[Site \"B\"]", "Tag(Event=A) Blank Tag(Site=B)"},
    {"tag_without_value", "[Event]", "Tag(Event=)"},
    {"tag_value_unterminated", "[Event \"A", "Tag(Event=A)!unclosed@1"},
    // A tag value never runs over its line end.
    {"tag_value_ends_at_line_end", "[Event \"A\nB\"]", "Tag(Event=A)!unclosed@1 San(B)"},
    {"three_empty_lines_one_token", "e4\n\n\n\ne5", "San(e4) Blank San(e5)"},
    {"blank_only_lines_one_token", "e4\n  \n\t\n e5", "San(e4) Blank San(e5)"},
    {"crlf_blank_run", "e4\r\n\r\n\r\ne5", "San(e4) Blank San(e5)"},
    {"cr_blank_run", "e4\r\r\re5", "San(e4) Blank San(e5)"},
    {"line_end_in_movetext", "e4\ne5\r\nd4\rd5", "San(e4) San(e5) San(d4) San(d5)"},
    {"input_starts_with_empty_line", "\ne4", "Blank San(e4)"},
    {"input_starts_with_blank_line", "  \n e4", "Blank San(e4)"},
    {"semicolon_line_counts_as_blank", "e4\n; note\ne5", "San(e4) Blank San(e5)"},
    {"percent_line_counts_as_blank", "e4\n%note\ne5", "San(e4) Blank San(e5)"},
    {"semicolon_after_move_is_not_blank", "e4 ; note\ne5", "San(e4) San(e5)"},
    {"trailing_empty_lines", "e4\n\n", "San(e4) Blank"},
    {"byte_order_mark_skipped", "\xEF\xBB\xBF[Event \"A\"]\n", "Tag(Event=A)"},
    {"high_bytes_skipped", "\xC3\xA9 \xE9 e4", "San(e4)"},
};
INSTANTIATE_TEST_SUITE_P(TagsAndLines, LexerTable, testing::ValuesIn(kTagsAndLines),
                         [](const auto& i) { return i.param.name; });

// Comments and tag values that are not closed end where the next game
// begins, marked with the line they start on.
const LexCase kUnclosed[] = {
    {"comment_ends_before_tags_after_blank_line", "e4 {a\n\n[Event \"X\"]\n1. d4 {b} *",
     "San(e4) Comment(a)!unclosed@1 Blank Tag(Event=X) Num San(d4) Comment(b) Result(*)"},
    {"comment_blank_lines_then_indented_tags", "{a\n \n\t\n  [Event \"X\"]", "Comment(a)!unclosed@1 Blank Tag(Event=X)"},
    {"comment_with_blank_line_and_no_tags_is_closed", "{a\n\nb} e4", "Comment(a\n\nb) San(e4)"},
    {"comment_with_blank_line_and_cal_command", "{a\n\n[%cal Ge2e4]} e4", "Comment(a\n\n[%cal Ge2e4]) San(e4)"},
    {"comment_tag_without_blank_line_is_text", "{a\n[Event \"X\"]} e4", "Comment(a\n[Event \"X\"]) San(e4)"},
    {"comment_line_counted_with_crlf_once", "e4\r\n\r\ne5 {x\r\n\r\n[Site \"s\"]",
     "San(e4) Blank San(e5) Comment(x)!unclosed@3 Blank Tag(Site=s)"},
    {"comment_line_counted_with_cr_only", "e4\re5\r{x\r\r[Site \"s\"]",
     "San(e4) San(e5) Comment(x)!unclosed@3 Blank Tag(Site=s)"},
    // A "}" that comes before any line of moves after the tag-shaped lines
    // closes the comment: a note that quotes a header is read whole.
    {"comment_quoting_a_tag_pair_is_closed", "{note\n\n[Event \"x\"] end} e4",
     "Comment(note\n\n[Event \"x\"] end) San(e4)"},
    {"comment_quoting_tags_then_text_is_closed", "{a\n\n[Event \"x\"]\n[Site \"y\"]\n\nmore} e4",
     "Comment(a\n\n[Event \"x\"]\n[Site \"y\"]\n\nmore) San(e4)"},
    {"comment_closed_on_the_line_after_the_tags", "{a\n\n[Event \"x\"]\n} e4", "Comment(a\n\n[Event \"x\"]\n) San(e4)"},
    {"comment_cut_when_moves_follow_the_tags", "{a\n\n[Event \"x\"]\n\n{b} e4 *",
     "Comment(a)!unclosed@1 Blank Tag(Event=x) Blank Comment(b) San(e4) Result(*)"},
    {"tag_value_closing_quote_missing", "[White \"A]\n[Black \"B\"]", "Tag(White=A])!unclosed@1 Tag(Black=B)"},
    {"tag_value_line_numbers", "[White \"A\"]\n[Black \"B\n", "Tag(White=A) Tag(Black=B)!unclosed@2"},
    {"tag_value_lone_backslash_before_quote", "[Site \"C:\\\"]\n[Black \"B\"]", "Tag(Site=C:\\) Tag(Black=B)"},
    {"tag_value_escaped_quote_inside", "[Site \"a\\\"b\\\" c\"]", "Tag(Site=a\\\"b\\\" c)"},
};
// In the rows above, an open comment gives up its trailing blank lines: they come out as a Blank
// token, so the reader still sees the gap before the next game's tags. A backslash before a quote
// is an escape only if another quote closes the value on that line. In "C:\" followed by the
// bracket none does, so the backslash is text and the value counts as closed.
INSTANTIATE_TEST_SUITE_P(Unclosed, LexerTable, testing::ValuesIn(kUnclosed),
                         [](const auto& i) { return i.param.name; });

// A move's end is found a word at a time when eight bytes follow and byte
// by byte nearer the end: the token must not depend on how much input
// follows it, or on what ends it.
TEST(PgnLexer, MoveEndsWhereverTheInputEnds) {
  // The lengths run from 2 to 10 bytes, so there are moves shorter than, equal to and longer than
  // one eight-byte word.
  const std::string moves[] = {"e4", "Nf3", "exd5", "Nbd7", "Qh4xe1", "exd8=Q+", "R1xd4+!?", "Qh4xe1+!?", "Nb1xd2#!!?"};
  const std::string ends[] = {"", " ", "\n", "\r\n", ")", "(", "{c}", "$1", ";x", "*", "\t"};
  for (const std::string& move : moves) {
    for (const std::string& end : ends) {
      // Up to 17 trailing blanks move the end of input from right behind the token to more than
      // two words away. That takes the same move through both ways of finding its end and through
      // the switch between them.
      for (std::size_t room = 0; room <= 17; ++room) {
        const std::string input = move + end + std::string(room, ' ');
        PgnLexer lexer(input);
        const PgnToken token = lexer.next_token();
        EXPECT_EQ(token.kind, PgnToken::Kind::San) << input;
        EXPECT_EQ(token.text, move) << "'" << input << "'";
        // A second move right after the first, across the word's edge.
        const std::string two = move + " " + move + end + std::string(room, ' ');
        PgnLexer second(two);
        (void)second.next_token();
        // The first move shifts the second one to another offset, and its text must still come out
        // whole.
        EXPECT_EQ(second.next_token().text, move) << "'" << two << "'";
      }
    }
  }
}

TEST(PgnLexer, LinesCountFromTheFirstLineGiven) {
  // The second argument is the line number of the first byte. One line end comes before the brace,
  // so the comment opens on 41 + 1 = 42.
  PgnLexer lexer("e4\n{open", 41);
  EXPECT_EQ(lexer.next_token().kind, PgnToken::Kind::San);
  PgnToken comment = lexer.next_token();
  EXPECT_EQ(comment.kind, PgnToken::Kind::Comment);
  EXPECT_EQ(comment.unclosed_line, 42u);
}

TEST(PgnLexer, LineEndsCountCrLfOnce) {
  EXPECT_EQ(count_line_ends(""), 0u);
  // The four are the LF, the CR LF pair, the CR before d and the CR at the very end, which has
  // nothing after it.
  EXPECT_EQ(count_line_ends("a\nb\r\nc\rd\r"), 4u);
  EXPECT_EQ(count_line_ends("\r\n\r\n\n\r"), 4u);
  // Long texts are looked at eight bytes at a time: every byte value beside
  // line ends, at every offset within a word (a CR before an LF counts with
  // it, one before anything else on its own).
  std::string text;
  std::uint64_t expected = 0;
  for (int i = 0; i < 256; ++i) {
    text += static_cast<char>(i);
    // Runs of 0 to 8 line ends shift what follows, so the bytes fall on changing offsets within a
    // word.
    text.append(static_cast<std::size_t>(i % 9), '\n');
    text += static_cast<char>(255 - i);
    // Each round adds its run of i % 9 line ends, plus one where either single byte is itself an
    // LF. A CR counts only as the closing byte, at i = 242, where byte 243 follows. At i = 13 the
    // CR stands before a run of 13 % 9 = 4 LFs and joins the first, so it adds nothing.
    expected += static_cast<std::uint64_t>(i % 9) + (i == 10 ? 1 : 0) + (255 - i == 10 ? 1 : 0) + (255 - i == 13 ? 1 : 0);
  }
  EXPECT_EQ(count_line_ends(text), expected);
}

// The dots belong to the text. The reader needs them to tell "1." from "1...", since only the
// first may begin a new game after a blank line.
TEST(PgnLexer, MoveNumbersKeepTheirText) {
  PgnLexer lexer("1. e4 12... Nf6 3.Nc3");
  std::vector<std::string> numbers;
  for (PgnToken t = lexer.next_token(); t.kind != PgnToken::Kind::End; t = lexer.next_token()) {
    if (t.kind == PgnToken::Kind::MoveNumber) numbers.emplace_back(t.text);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1.", "12...", "3."}));
}

TEST(PgnLexer, EndRepeatsAfterTheInputIsUsedUp) {
  PgnLexer lexer("e4");
  EXPECT_EQ(lexer.next_token().kind, PgnToken::Kind::San);
  // Asking again after End is allowed and changes nothing, so a caller that looks ahead needs no
  // check of its own.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lexer.next_token().kind, PgnToken::Kind::End);
}

TEST(PgnLexer, TokenTextsAreSlicesOfTheInput) {
  const std::string input = "[Event \"Open\"]\n\n1. e4 {good} 1-0";
  PgnLexer lexer(input);
  for (PgnToken t = lexer.next_token(); t.kind != PgnToken::Kind::End; t = lexer.next_token()) {
    for (std::string_view part : {t.text, t.value}) {
      // An empty view need not point into the input, so its address can't be checked.
      if (part.empty()) continue;
      EXPECT_GE(part.data(), input.data());
      EXPECT_LE(part.data() + part.size(), input.data() + input.size());
    }
  }
}

// After the mark the bracket no longer opens a tag pair, and the small e of the tag name is all
// that reads as a move.
TEST(PgnLexer, ByteOrderMarkOnlyAtTheStart) {
  // Inside the input the mark's bytes are ordinary junk and end the line start.
  EXPECT_EQ(describe("e4\n\xEF\xBB\xBF[Event \"A\"]"), "San(e4) San(e)");
}

TEST(PgnLexer, ArbitraryBytesNeverStopTheLexer) {
  std::string input;
  for (int i = 0; i < 256; ++i) input.push_back(static_cast<char>(i));
  // The second round puts every byte value through the lexer again in the state the first round
  // left behind.
  input += input;
  PgnLexer lexer(input);
  // The input is 512 bytes long, so a lexer that uses at least one byte for each token stays well
  // below the limit of 1000. One that stands still runs into it.
  int tokens = 0;
  while (lexer.next_token().kind != PgnToken::Kind::End) ASSERT_LT(++tokens, 1000);
  // End may come only when every byte has been used, not at the first one the lexer can't read.
  EXPECT_EQ(lexer.position(), input.size());
}

}  // namespace
}  // namespace morvex::pgn
