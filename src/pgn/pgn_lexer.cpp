#include "pgn/pgn_lexer.h"

#include <array>
#include <bit>
#include <cstring>

#include "pgn/byte_scan.h"

namespace morvex::pgn {
namespace {

using namespace lexer_detail;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether a tag pair begins at `pos`: "[", blanks, a name, blanks and the
// double quote of its value. Stricter than the lexer's own tag pairs, since
// it decides where a comment that lacks its "}" ends: "[%cal ...]" commands
// and bracketed words inside comments do not look like this.
bool tag_pair_shape_at(std::string_view data, std::size_t pos) {
  const std::size_t n = data.size();
  if (pos >= n || data[pos] != '[') return false;
  std::size_t i = skip_blanks(data, pos + 1, n);
  const std::size_t name = i;
  while (i < n && (byte_class(data[i]) & kNameByte)) ++i;
  if (i == name) return false;
  i = skip_blanks(data, i, n);
  return i < n && data[i] == '"';
}

// Whether `close` (a "}") comes before a line after the tag-shaped line at
// `pos` that starts the way a game's moves do (a move number, a comment or
// a result): other lines are taken for the comment's own text.
bool closes_within_tags(std::string_view data, std::size_t pos, std::size_t close) {
  const char* d = data.data();
  while (pos < close) {
    if (byte_class(d[pos]) & kLineEnd) {
      pos = skip_blanks(data, after_line_end(data, pos), close);
      continue;
    }
    if ((byte_class(d[pos]) & kDigit) || d[pos] == '{' || d[pos] == '*') return false;
    while (pos < close && !(byte_class(d[pos]) & kLineEnd)) ++pos;
    if (pos >= close) return true;
    pos = skip_blanks(data, after_line_end(data, pos), close);
  }
  return true;
}

}  // namespace

PgnExtent comment_extent(std::string_view data, std::size_t open) {
  const std::size_t n = data.size();
  const char* d = data.data();
  const std::size_t start = open + 1;
  const void* close = start < n ? std::memchr(d + start, '}', n - start) : nullptr;
  const std::size_t limit = close ? static_cast<std::size_t>(static_cast<const char*>(close) - d) : n;
  // Look for a blank line followed by a tag pair's line, line by line.
  std::size_t i = start;
  while (i < limit) {
    while (i < limit && !(byte_class(d[i]) & kLineEnd)) ++i;
    if (i >= limit) break;
    const std::size_t line_end = i;
    std::size_t line = after_line_end(data, i);
    std::size_t content = skip_blanks(data, line, limit);
    bool blank_seen = false;
    while (content < limit && (byte_class(d[content]) & kLineEnd)) {
      blank_seen = true;
      line = after_line_end(data, content);
      content = skip_blanks(data, line, limit);
    }
    if (blank_seen && content < limit && tag_pair_shape_at(data, content)) {
      // The next game's tags, unless the "}" closes the comment before a
      // line of moves follows them ("{note\n\n[Event \"x\"] end}").
      if (!close) return {line_end, line_end, false, closes_within_tags(data, content, n)};
      if (!closes_within_tags(data, content, limit)) return {line_end, line_end, false};
      break;
    }
    i = content;
  }
  if (close) return {limit, limit + 1, true};
  return {n, n, false};
}

bool comment_reads_whole(std::string_view text) {
  std::string braced;
  braced.reserve(text.size() + 2);
  braced += '{';
  braced += text;
  braced += '}';
  const PgnExtent extent = comment_extent(braced, 0);
  return extent.closed && extent.text_end == braced.size() - 1;
}

PgnExtent tag_value_extent(std::string_view data, std::size_t start) {
  const std::size_t n = data.size();
  const char* d = data.data();
  std::size_t j = start;
  while (j < n) {
    const char c = d[j];
    if (!(byte_class(c) & kValueStop)) {
      ++j;
      continue;
    }
    if (c != '\\') break;  // the closing quote or a line end
    // A backslash escapes the byte after it, but never a line end.
    j += (j + 1 < n && !(byte_class(d[j + 1]) & kLineEnd)) ? 2 : 1;
  }
  if (j < n && d[j] == '"') return {j, j + 1, true};
  // The line ended first. A line whose content ends in `"]` has its closing
  // quote escaped by a lone backslash at the value's end: close it there.
  std::size_t last = j;
  while (last > start && (byte_class(d[last - 1]) & kBlank)) --last;
  if (last >= start + 2 && d[last - 1] == ']' && d[last - 2] == '"') return {last - 2, last - 1, true};
  return {j, j, false};
}

std::uint64_t count_line_ends(std::string_view data) {
  const std::size_t n = data.size();
  const char* d = data.data();
  std::uint64_t lf = 0;
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) lf += byte_scan::mask_count(byte_scan::bytes_equal(byte_scan::load(d + at), '\n'));
  for (; at < n; ++at) lf += d[at] == '\n' ? 1 : 0;
  if (std::memchr(d, '\r', n) == nullptr) return lf;
  std::uint64_t lone_cr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (d[i] == '\r' && (i + 1 == n || d[i + 1] != '\n')) ++lone_cr;
  }
  return lf + lone_cr;
}

std::string unclosed_comment_message(std::uint64_t line) {
  return "Unterminated comment starting at line " + std::to_string(line);
}

std::string unclosed_tag_value_message(std::uint64_t line) {
  return "Unterminated tag value at line " + std::to_string(line);
}

PgnLexer::PgnLexer(std::string_view data, std::uint64_t first_line) : data_(data), line_at_counted_(first_line) {
  if (data_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

std::uint64_t PgnLexer::line_of(std::size_t offset) {
  if (offset > counted_to_) {
    line_at_counted_ += count_line_ends(data_.substr(counted_to_, offset - counted_to_));
    counted_to_ = offset;
  }
  return line_at_counted_;
}

void PgnLexer::read_blank_lines(PgnToken& token, std::size_t at) {
  const std::size_t n = data_.size();
  std::size_t pos = after_line_end(data_, at);
  while (pos < n) {
    const std::size_t j = skip_blanks(data_, pos, n);
    if (j < n && !(byte_class(data_[j]) & kLineEnd)) break;  // the next line holds something
    pos = j < n ? after_line_end(data_, j) : j;
  }
  pos_ = pos;
  at_line_start_ = true;
  token.kind = PgnToken::Kind::BlankLine;
}

bool PgnLexer::read_zero_castling(PgnToken& token, std::size_t at) {
  const std::string_view rest = data_.substr(at);
  std::size_t len = rest.starts_with("0-0-0") ? 5 : rest.starts_with("0-0") ? 3 : 0;
  if (len == 0) return false;
  // "0-0" glued to more digits is no castling ("0-00").
  if (len < rest.size() && (byte_class(rest[len]) & kDigit)) return false;
  while (len < rest.size() && (rest[len] == '+' || rest[len] == '#' || rest[len] == '!' || rest[len] == '?')) ++len;
  give(token, PgnToken::Kind::San, at, at + len);
  return true;
}

void PgnLexer::read_comment(PgnToken& token, std::size_t at) {
  const PgnExtent extent = comment_extent(data_, at);
  token.kind = PgnToken::Kind::Comment;
  token.text = data_.substr(at + 1, extent.text_end - (at + 1));
  if (!extent.closed) token.unclosed_line = line_of(at);
  pos_ = extent.next;
  at_line_start_ = false;
}

void PgnLexer::read_tag_pair(PgnToken& token, std::size_t at) {
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t pos = skip_blanks(data_, at + 1, n);  // "[" and blanks
  const std::size_t name_start = pos;
  while (pos < n) {
    const char c = d[pos];
    if ((byte_class(c) & (kBlank | kLineEnd)) || c == '"' || c == ']') break;
    ++pos;
  }
  token.kind = PgnToken::Kind::TagPair;
  token.text = data_.substr(name_start, pos - name_start);
  pos = skip_blanks(data_, pos, n);
  if (pos < n && d[pos] == '"') {
    const PgnExtent extent = tag_value_extent(data_, pos + 1);
    token.value = data_.substr(pos + 1, extent.text_end - (pos + 1));
    if (!extent.closed) token.unclosed_line = line_of(at);
    pos = extent.next;
  }
  while (pos < n) {
    const char c = d[pos];
    if (byte_class(c) & kLineEnd) break;
    ++pos;
    if (c == ']') break;
  }
  pos = skip_blanks(data_, pos, n);
  if (pos < n && (byte_class(d[pos]) & kLineEnd)) pos = after_line_end(data_, pos);
  pos_ = pos;
  at_line_start_ = true;
}

}  // namespace morvex::pgn
