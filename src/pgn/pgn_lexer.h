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

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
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
  // Fills `token` with a token of `kind` whose text is [at, end) and goes
  // on after it, on the same line.
  void give(PgnToken& token, PgnToken::Kind kind, std::size_t at, std::size_t end) {
    token.kind = kind;
    token.text = data_.substr(at, end - at);
    pos_ = end;
    at_line_start_ = false;
  }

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


// ---- The lexer's hot path, inline: the reading loop takes a token per
// move and per move number, and as a call each token cost the call, its
// saved registers and the token's round trip through memory.

namespace lexer_detail {

// Byte classes; one table lookup per byte in the hot loops.
enum : std::uint8_t {
  kBlank = 1,     // space, tab
  kLineEnd = 2,   // CR, LF
  kSanByte = 4,   // bytes that may form a SAN token
  kWordByte = 8,  // bytes of a skipped word: A-Z and i-z but B K N O Q R X x
  kDigit = 16,
  kNameByte = 32,  // letters, digits and "_": what a tag name is made of
  kValueStop = 64,  // bytes a tag value's scan stops at: quote, backslash, CR, LF
  kSanStart = 128,  // SAN bytes that begin a move: its letters and "-"
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  t[' '] |= kBlank;
  t['\t'] |= kBlank;
  t['\r'] |= kLineEnd;
  t['\n'] |= kLineEnd;
  for (char c : std::string_view("!#+-=?BKNOQRXx")) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c = '1'; c <= '8'; ++c) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c = 'a'; c <= 'h'; ++c) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c : std::string_view("-BKNOQRXxabcdefgh")) t[static_cast<unsigned char>(c)] |= kSanStart;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] |= kWordByte | kNameByte;
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] |= kNameByte;
  for (char c = 'i'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] |= kWordByte;
  for (char c : std::string_view("BKNOQRXx")) t[static_cast<unsigned char>(c)] &= ~kWordByte;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] |= kDigit | kNameByte;
  t['_'] |= kNameByte;
  for (char c : std::string_view("\"\\\r\n")) t[static_cast<unsigned char>(c)] |= kValueStop;
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline std::uint8_t byte_class(char c) { return kClasses[static_cast<unsigned char>(c)]; }


// Offset after the line end at `pos` (CR LF is one line end).
inline std::size_t after_line_end(std::string_view data, std::size_t pos) {
  return data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n' ? pos + 2 : pos + 1;
}

inline std::size_t skip_blanks(std::string_view data, std::size_t pos, std::size_t end) {
  while (pos < end && (byte_class(data[pos]) & kBlank)) ++pos;
  return pos;
}

}  // namespace lexer_detail

// The readers of the frequent tokens are inlined into next_token's loop
// (always_inline): as calls they would cost a tenth of the lexer's time.

[[gnu::always_inline]] inline bool PgnLexer::match_result_token(PgnToken& token, std::size_t at) {
  using namespace lexer_detail;
  const std::size_t left = data_.size() - at;
  const std::string_view rest = data_.substr(at);
  std::size_t len = 0;
  if (left >= 3 && (rest.starts_with("1-0") || rest.starts_with("0-1"))) {
    len = 3;
  } else if (left >= 7 && rest.starts_with("1/2-1/2")) {
    len = 7;
  } else if (rest[0] == '*' && (left == 1 || (byte_class(rest[1]) & (kBlank | kLineEnd)))) {
    len = 1;
  } else {
    return false;
  }
  give(token, PgnToken::Kind::Result, at, at + len);
  return true;
}

[[gnu::always_inline]] inline bool PgnLexer::read_move_number(PgnToken& token, std::size_t at) {
  using namespace lexer_detail;
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t j = at + 1;
  while (j < n && (byte_class(d[j]) & kDigit)) ++j;
  if (j >= n || d[j] != '.') return false;
  while (j < n && d[j] == '.') ++j;
  give(token, PgnToken::Kind::MoveNumber, at, j);
  return true;
}

[[gnu::always_inline]] inline void PgnLexer::read_san(PgnToken& token, std::size_t at) {
  using namespace lexer_detail;
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t end = at + 1;
  // A move is two to seven bytes, as good as at random: the first byte of
  // the next eight that is no SAN byte is found without a branch per byte,
  // whose exit would be mispredicted on nearly every move.
  while (end + 8 <= n) {
    unsigned stops = 0;
    for (unsigned i = 0; i < 8; ++i) stops |= static_cast<unsigned>((byte_class(d[end + i]) & kSanByte) == 0) << i;
    if (stops != 0) {
      give(token, PgnToken::Kind::San, at, end + static_cast<std::size_t>(std::countr_zero(stops)));
      return;
    }
    end += 8;
  }
  while (end < n && (byte_class(d[end]) & kSanByte)) ++end;
  give(token, PgnToken::Kind::San, at, end);
}

[[gnu::always_inline]] inline void PgnLexer::read_nag(PgnToken& token, std::size_t at) {
  using namespace lexer_detail;
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t end = at + 1;
  std::uint8_t value = 0;
  while (end < n && (byte_class(d[end]) & kDigit)) {
    value = static_cast<std::uint8_t>(value * 10 + (d[end] - '0'));
    ++end;
  }
  token.kind = PgnToken::Kind::Nag;
  token.nag = value;
  pos_ = end;
  at_line_start_ = false;
}

[[gnu::always_inline]] inline void PgnLexer::read_variation_mark(PgnToken& token, PgnToken::Kind kind,
                                                                 std::size_t at) {
  using namespace lexer_detail;
  pos_ = at + 1;
  at_line_start_ = false;
  token.kind = kind;
}

[[gnu::always_inline]] inline PgnToken PgnLexer::next_token() {
  using namespace lexer_detail;
  // The skipping loop keeps pos and the line-start flag in locals: stores
  // through `this` would otherwise be repeated for every byte, since the
  // compiler cannot tell them apart from the input bytes. A token's reader
  // takes over at its first byte.
  // The one token returned, filled where it is returned to.
  PgnToken token;
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t pos = pos_;
  bool line_start = at_line_start_;
  while (pos < n) {
    const char c = d[pos];
    const std::uint8_t cls = byte_class(c);
    if (cls & kBlank) {
      ++pos;
      continue;
    }
    if (cls & kSanByte) {
      // Letters of the SAN set and "-" start a move; the other SAN bytes
      // ("!", "?", "+", "=", "#", digits) do not, and are handled below.
      if (cls & kSanStart) {
        read_san(token, pos);
        return token;
      }
    } else if (cls & kWordByte) {
      // "Pe4", "Pxd5": a pawn move written with its piece letter.
      if (c == 'P' && pos + 1 < n && ((d[pos + 1] >= 'a' && d[pos + 1] <= 'h') || d[pos + 1] == 'x')) {
        read_san(token, pos);
        return token;
      }
      ++pos;
      while (pos < n && (byte_class(d[pos]) & kWordByte)) ++pos;
      line_start = false;
      continue;
    } else if (cls & kLineEnd) {
      if (line_start) {
        read_blank_lines(token, pos);
        return token;
      }
      pos = after_line_end(data_, pos);
      line_start = true;
      continue;
    }
    switch (c) {
      case '{':
        read_comment(token, pos);
        return token;
      case '%':
        if (!line_start) break;
        [[fallthrough]];
      case ';': {
        // Up to the next LF, which the next pass handles as a line end.
        const void* lf = std::memchr(d + pos, '\n', n - pos);
        pos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : n;
        continue;
      }
      case '(':
        read_variation_mark(token, PgnToken::Kind::StartVariation, pos);
        return token;
      case ')':
        read_variation_mark(token, PgnToken::Kind::EndVariation, pos);
        return token;
      case '$':
        read_nag(token, pos);
        return token;
      case '*': {
        if (match_result_token(token, pos)) return token;
        ++pos;  // a "*" glued to something is skipped on its own
        line_start = false;
        continue;
      }
      case '[':
        if (line_start) {
          read_tag_pair(token, pos);
          return token;
        }
        break;
      default:
        if (cls & kDigit) {
          // A result starts with "0" or "1" followed by "-" or "/".
          if ((c == '0' || c == '1') && pos + 1 < n && (d[pos + 1] == '-' || d[pos + 1] == '/') &&
              match_result_token(token, pos)) {
            return token;
          }
          if (c == '0' && read_zero_castling(token, pos)) return token;
          if (read_move_number(token, pos)) return token;
          ++pos;  // only the first digit; the rest are looked at again
          line_start = false;
          continue;
        }
        break;
    }
    // Any other byte is skipped on its own.
    ++pos;
    line_start = false;
  }
  pos_ = pos;
  at_line_start_ = line_start;
  return token;  // End
}

}  // namespace morvex::pgn
