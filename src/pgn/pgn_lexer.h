#pragma once
// Byte-level PGN tokenizer. It never fails and never copies: every token's
// text is a slice of the caller's buffer, which must outlive the tokens.
// Nothing is decoded here (tag values keep their backslash escapes, comments
// their line ends); turning bytes into text is the receivers' job.
//
// Some rules are deliberately simple and shape what the reader sees:
// - "[" starts a tag pair and "%" an escape line only at the start of a line;
// - NAG values wrap modulo 256 ("$300" is 44);
// - castling written with zeros ("0-0", "0-0-0", check and annotation
//   marks glued) is a SAN token, as is a pawn move written with its letter
//   ("Pe4"): the builders read both and store them in standard SAN;
// - "1-0", "0-1" and "1/2-1/2" are results wherever they stand;
// - any run of blank lines gives one BlankLine token.
//
// Two faults of real files are marked on their token rather than followed
// to the end of the input, so that one damaged game cannot swallow the
// games after it:
// - a tag value ends at its line end; one whose closing quote is missing is
//   a TagPair token marked unclosed;
// - a comment whose "}" comes only after the next game's tags and the first
//   line of its moves (a blank line, tag pairs, then a line that starts with
//   a move number, a comment or a result) ends before that blank line: its "}" is taken to be missing there. So does one with no
//   "}" after it, at the end of the input. Such a Comment token is marked
//   unclosed. A comment closed before moves follow (a note quoting a tag
//   pair) is read whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::pgn {

struct PgnToken {
  // The numbers are the kind numbers; keep the order.
  enum class Kind : std::uint8_t {
    TagPair = 0,
    San = 1,
    MoveNumber = 2,
    Nag = 3,
    Comment = 4,
    StartVariation = 5,
    EndVariation = 6,
    Result = 7,
    End = 8,
    BlankLine = 9,
  };

  Kind kind = Kind::End;
  // TagPair: the tag name. San: the move as written, glued suffixes included.
  // Comment: the bytes between "{" and "}". Result: "1-0", "0-1", "1/2-1/2" or "*".
  // MoveNumber: the digits and their dots ("12.", "12...").
  std::string_view text;
  // TagPair: the raw value between the double quotes, escapes not decoded.
  std::string_view value;
  // Nag: the glyph number.
  std::uint8_t nag = 0;
  // A TagPair whose value or a Comment that is not closed: the line (from 1)
  // its "[" or "{" stands on. 0 for every well-formed token.
  std::uint64_t unclosed_line = 0;

  bool operator==(const PgnToken&) const = default;
};

// Where a part of the input that may span lines ends. `text_end` ends the
// token's text; `next` is where reading goes on.
struct PgnExtent {
  std::size_t text_end = 0;
  std::size_t next = 0;
  bool closed = true;
  // A comment cut before tag pairs that the input ends among, with no "}"
  // and no line of moves after them: more input could still close it there
  // (a reader of part of a file must not cut a game there yet).
  bool cut_by_end = false;
};

// The text of the comment whose "{" is at `open`: up to its "}"; or, when a
// blank line and tag pairs followed by a line of moves (a line starting with
// a digit, "{" or "*") come before that "}",
// up to the line end before that blank line (then `next` is that line end
// and the comment is not closed); or to the end of the input when no "}"
// follows.
PgnExtent comment_extent(std::string_view data, std::size_t open);

// Whether "{" + `text` + "}" reads back as one comment holding `text` (`text`
// holds no "}"): false when a blank line, tag pairs and a line of moves in it
// would be taken for the next game.
bool comment_reads_whole(std::string_view text);

// The value of a tag pair that starts after the opening double quote at
// `start`: up to the first double quote not escaped by a backslash, which
// `next` passes. It never runs past its line: at a line end or the end of
// the input it is not closed, unless the line's content ends in a double
// quote and "]" (a value ending in a lone backslash, as in "C:\"]), which
// then closes it. `next` is the line end when it is not closed.
PgnExtent tag_value_extent(std::string_view data, std::size_t start);

// Line ends in `data`: LF, CR, and CR LF counted once.
std::uint64_t count_line_ends(std::string_view data);

class PgnLexer {
 public:
  // A UTF-8 byte-order mark at the very start is skipped: editors on Windows
  // write one, and without skipping it the first tag pair would not be at
  // the start of its line and the first game would come out as junk.
  // `first_line` is the number of the input's first line, for inputs that
  // are a part of a file.
  explicit PgnLexer(std::string_view data, std::uint64_t first_line = 1);

  // The next token; End once the input is used up, and on every later call.
  PgnToken next_token();

  // Offset of the next unread byte.
  std::size_t position() const { return pos_; }

 private:
  // One reader per token kind, each given the offset of the token's first
  // byte and the token next_token returns, still as default-constructed (a
  // token built elsewhere and copied in costs a store-forwarding stall per
  // token). A reader that gives a token fills it, sets pos_ past it and the
  // line-start flag; those returning bool consume nothing and leave the
  // token as it was when the bytes there do not form their kind.
  void read_tag_pair(PgnToken& token, std::size_t at);
  void read_comment(PgnToken& token, std::size_t at);
  void read_variation_mark(PgnToken& token, PgnToken::Kind kind, std::size_t at);
  void read_nag(PgnToken& token, std::size_t at);
  void read_san(PgnToken& token, std::size_t at);
  // A result token at `at`: "1-0", "0-1", "1/2-1/2", or "*" before a blank,
  // a line end or the end of input.
  bool match_result_token(PgnToken& token, std::size_t at);
  // A digit run followed by "." (with all the dots) as a move number.
  bool read_move_number(PgnToken& token, std::size_t at);
  // "0-0" or "0-0-0" with any glued check or annotation marks, as a San token.
  bool read_zero_castling(PgnToken& token, std::size_t at);
  // A line end at `at` while at a line start: the run of blank lines.
  void read_blank_lines(PgnToken& token, std::size_t at);

  // Line number of `offset`; offsets must come in increasing order.
  std::uint64_t line_of(std::size_t offset);

  std::string_view data_;
  std::size_t pos_ = 0;
  bool at_line_start_ = true;
  // Line numbers are counted only for unclosed tokens, from the last one.
  std::size_t counted_to_ = 0;
  std::uint64_t line_at_counted_ = 1;
};

// The reasons the reader gives a builder for an unclosed token.
std::string unclosed_comment_message(std::uint64_t line);
std::string unclosed_tag_value_message(std::uint64_t line);

}  // namespace morvex::pgn
