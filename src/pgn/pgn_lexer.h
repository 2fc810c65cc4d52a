#pragma once
// Byte-level PGN tokenizer. It never fails and never copies: every token's
// text is a slice of the caller's buffer, which must outlive the tokens.
// Nothing is decoded here (tag values keep their backslash escapes, comments
// their line ends); turning bytes into text is the receivers' job.
//
// Some rules are deliberately simple and shape what the reader sees:
// - "[" starts a tag pair and "%" an escape line only at the start of a line;
// - NAG values wrap modulo 256 ("$300" is 44);
// - castling with zeros ("0-0") is not castling: the zeros are skipped and
//   the "-" comes out as a SAN token, so such games fail to replay;
// - "1-0", "0-1" and "1/2-1/2" are results wherever they stand;
// - any run of blank lines gives one BlankLine token.

#include <cstddef>
#include <cstdint>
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
  std::string_view text;
  // TagPair: the raw value between the double quotes, escapes not decoded.
  std::string_view value;
  // Nag: the glyph number.
  std::uint8_t nag = 0;

  bool operator==(const PgnToken&) const = default;
};

class PgnLexer {
 public:
  // A UTF-8 byte-order mark at the very start is skipped: editors on Windows
  // write one, and without skipping it the first tag pair would not be at
  // the start of its line and the first game would come out as junk.
  explicit PgnLexer(std::string_view data);

  // The next token; End once the input is used up, and on every later call.
  PgnToken next_token();

  // Offset of the next unread byte.
  std::size_t position() const { return pos_; }

 private:
  // Consumes a result token at pos_ ("1-0", "0-1", "1/2-1/2", or "*" before
  // a blank, a line end or the end of input) into `token`.
  bool match_result_token(PgnToken& token);
  PgnToken read_tag_pair();
  // Consumes a line end (CR, LF or CR LF) at pos_.
  void consume_line_end();
  // Called after a line end consumed while at_line_start_ was set: consumes
  // the following blank lines, leaving pos_ at the next line with content.
  void consume_blank_lines();

  std::string_view data_;
  std::size_t pos_ = 0;
  bool at_line_start_ = true;
};

}  // namespace morvex::pgn
