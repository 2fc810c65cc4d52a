#include "pgn/pgn_blocks.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
#include <system_error>

#include "pgn/byte_scan.h"
#include "pgn/pgn_lexer.h"

namespace morvex::pgn {
namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Bytes that can change the cut scanner's state once a line has begun: line
// ends and the two comment openers. Every other byte (blanks, "[" and "%"
// not at a line start included) only moves on.
constexpr std::array<bool, 256> kStopsWithinLine = [] {
  std::array<bool, 256> stops{};
  for (const char c : {'\r', '\n', '{', ';'}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

}  // namespace

// Follows the lexer's reading of line starts, brace comments, ";" and "%"
// comments and tag pairs, with the lexer's own rules for where a comment
// and a tag value end. Every other byte only clears "at line start"; a BlankLine
// (a line end while at line start) arms the next tag pair as a place to cut.
std::size_t last_game_cut(std::string_view data) {
  const std::size_t n = data.size();
  const char* d = data.data();
  std::size_t pos = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bool at_line_start = true;
  bool after_blank_line = false;
  std::size_t cut = 0;

  auto consume_line_end = [&] {
    if (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') pos += 2;
    else pos += 1;
  };

  while (pos < n) {
    const char c = d[pos];
    if (is_blank(c)) {
      ++pos;
      continue;
    }
    if (is_line_end(c)) {
      consume_line_end();
      bool was_at_line_start = at_line_start;
      at_line_start = true;
      if (!was_at_line_start) continue;
      // Blank lines that follow are one BlankLine.
      while (pos < n) {
        std::size_t j = pos;
        while (j < n && is_blank(d[j])) ++j;
        if (j < n && !is_line_end(d[j])) break;
        pos = j;
        if (pos < n) consume_line_end();
      }
      after_blank_line = true;
      continue;
    }
    if (c == '[' && at_line_start) {
      if (after_blank_line && pos > 0) cut = pos;
      after_blank_line = false;
      ++pos;
      while (pos < n && is_blank(d[pos])) ++pos;
      while (pos < n && !is_blank(d[pos]) && !is_line_end(d[pos]) && d[pos] != '"' && d[pos] != ']') ++pos;
      while (pos < n && is_blank(d[pos])) ++pos;
      if (pos < n && d[pos] == '"') pos = tag_value_extent(data, pos + 1).next;
      while (pos < n) {
        char t = d[pos];
        if (is_line_end(t)) break;
        ++pos;
        if (t == ']') break;
      }
      while (pos < n && is_blank(d[pos])) ++pos;
      if (pos < n && is_line_end(d[pos])) consume_line_end();
      at_line_start = true;
      continue;
    }
    if (c == '{') {
      const PgnExtent extent = comment_extent(data, pos);
      // Whether this comment ends before the tags it holds depends on bytes
      // not read yet: no cut after its start until they are.
      if (extent.cut_by_end) return cut;
      pos = extent.next;
      at_line_start = false;
      after_blank_line = false;
      continue;
    }
    if (c == ';' || (c == '%' && at_line_start)) {
      const void* lf = std::memchr(d + pos, '\n', n - pos);
      pos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : n;
      continue;
    }
    // Moves, numbers, results, glyphs, parentheses and stray bytes: none of
    // them spans a line end or hides a comment or tag. The rest of the line
    // up to a line end or a comment is passed over at once.
    ++pos;
    at_line_start = false;
    after_blank_line = false;
    if constexpr (byte_scan::kWordScan) {
      for (; pos + 8 <= n; pos += 8) {
        const std::uint64_t word = byte_scan::load(d + pos);
        const std::uint64_t stops = byte_scan::bytes_equal(word, '\n') | byte_scan::bytes_equal(word, '\r') |
                                    byte_scan::bytes_equal(word, '{') | byte_scan::bytes_equal(word, ';');
        if (stops != 0) {
          pos += byte_scan::first_marked(stops);
          break;
        }
      }
    }
    while (pos < n && !kStopsWithinLine[static_cast<unsigned char>(d[pos])]) ++pos;
  }
  return cut;
}

std::expected<PgnBlockReader, std::error_code> PgnBlockReader::open(const std::filesystem::path& path,
                                                               std::size_t block_bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
  return PgnBlockReader(std::unique_ptr<std::FILE, FileCloser>(file), block_bytes == 0 ? 1 : block_bytes);
}

std::expected<bool, std::error_code> PgnBlockReader::read_more(std::size_t bytes) {
  std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + bytes);
  std::size_t got = std::fread(buffer_.data() + old_size, 1, bytes, file_.get());
  buffer_.resize(old_size + got);
  if (got < bytes) {
    if (std::ferror(file_.get())) {
      int error = errno ? errno : EIO;
      return std::unexpected(std::error_code(error, std::generic_category()));
    }
    at_end_ = true;
  }
  return got > 0;
}

std::expected<std::shared_ptr<PgnTextBlock>, std::error_code> PgnBlockReader::next_shared() {
  auto block = next();
  if (!block) return std::unexpected(block.error());
  if (block->empty()) return nullptr;
  return std::make_shared<PgnTextBlock>(PgnTextBlock{std::move(*block), first_line_});
}

std::expected<std::string, std::error_code> PgnBlockReader::next() {
  auto hand_out = [&](std::string block) {
    first_line_ = next_line_;
    next_line_ += count_line_ends(block);
    return block;
  };
  while (true) {
    if (at_end_) {
      std::string rest = std::move(buffer_);
      buffer_.clear();
      return hand_out(std::move(rest));
    }
    if (buffer_.size() >= block_bytes_) {
      // Cut in the part read last: scanning starts at a block start, where
      // the lexer is at a line start outside any comment.
      std::size_t cut = last_game_cut(buffer_);
      if (cut > 0) {
        std::string block = buffer_.substr(0, cut);
        buffer_.erase(0, cut);
        return hand_out(std::move(block));
      }
    }
    // Not enough for a block yet, or one game longer than a block.
    std::size_t want = buffer_.size() >= block_bytes_ ? buffer_.size() : block_bytes_ - buffer_.size();
    auto read = read_more(want);
    if (!read) return std::unexpected(read.error());
  }
}

using Clock = std::chrono::steady_clock;

PgnGameCount count_pgn_games(const std::filesystem::path& path, std::chrono::duration<double> deadline,
                             std::size_t block_bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {false, 0};
  std::vector<char> buffer(std::max<std::size_t>(block_bytes, 1));
  const Clock::time_point start = Clock::now();
  std::uint64_t count = 0;
  bool after_blank = true;
  bool line_decided = false;  // the current line's first non-blank character was seen
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (true) {
    if (Clock::now() - start > deadline) return {false, count};
    const std::size_t size = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (size == 0) break;
    const char* data = buffer.data();
    std::size_t i = 0;
    while (i < size) {
      if (!line_decided) {
        const char c = data[i];
        if (c == '\n') {  // a line of blanks alone
          after_blank = true;
          ++i;
          continue;
        }
        if (blank(c)) {
          ++i;
          continue;
        }
        if (after_blank && c == '[') ++count;
        after_blank = false;
        line_decided = true;
      }
      // The rest of a decided line does not matter: on to its end.
      const void* end = std::memchr(data + i, '\n', size - i);
      if (!end) break;
      i = static_cast<std::size_t>(static_cast<const char*>(end) - data) + 1;
      line_decided = false;
    }
  }
  // A read failure before the end of the file leaves the estimate incomplete.
  return {std::feof(file.get()) != 0 && std::ferror(file.get()) == 0, count};
}

}  // namespace morvex::pgn
