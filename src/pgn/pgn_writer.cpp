#include "pgn/pgn_writer.h"

#include <algorithm>
#include <vector>

#include "game/move_numbers.h"
#include "pgn/pgn_lexer.h"
#include "pgn/tag_values.h"

namespace morvex::pgn {
namespace {

void append_number(std::string& out, std::uint64_t n) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// Whether the line starting at `pos` of a comment's text begins, after
// blanks, with "[": after a blank line it would read as the next game's tags.
bool line_starts_with_bracket(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos < text.size() && text[pos] == '[';
}

void append_comment(std::string& out, std::string_view text) {
  out += "{ ";
  out += comment_text_for_pgn(text);
  out += " } ";
}

// A side line without moves is no side line ("( )" reads as nothing); its
// comments stand where it stood.
void append_empty_variation(std::string& out, const game::Variation& variation) {
  for (const auto& c : variation.comments) append_comment(out, c.text);
}

void append_variation(std::string& out, const game::Variation& variation, std::uint64_t base, int depth) {
  if (variation.moves.empty()) {
    append_empty_variation(out, variation);
    return;
  }
  out += "( ";
  for (const auto& c : variation.comments)
    if (c.move_number == 0) append_comment(out, c.text);
  for (std::size_t d = 0; d < variation.moves.size(); ++d) {
    const std::uint64_t ply = base + d;
    const std::uint64_t number = ply / 2 + 1;
    if (ply % 2 == 0) {
      append_number(out, number);
      out += ". ";
    } else if (d == 0) {
      append_number(out, number);
      out += "... ";
    }
    out += variation.moves[d];
    out += ' ';
    for (const auto& n : variation.nags) {
      if (n.move_index != d) continue;
      out += '$';
      append_number(out, n.value);
      out += ' ';
    }
    for (const auto& c : variation.comments)
      if (c.move_number == d + 1) append_comment(out, c.text);
    if (depth >= game::kMaxVariationDepth) continue;
    for (const auto& sub : variation.sub_variations) {
      if (sub.start_move != d) continue;
      append_variation(out, sub, base + d, depth + 1);
      out += ' ';
    }
  }
  out += ')';
}

// The main line, wrapped: a token that would make the line longer than the
// width starts a new line; variations stand on lines of their own.
class MainLineWriter {
 public:
  MainLineWriter(std::string& out, std::uint64_t width) : out_(out), width_(width) {}

  void append_wrapped(std::string_view token) {
    if (!line_.empty() && line_.size() + token.size() > width_) flush();
    line_ += token;
  }
  void append_unwrapped(std::string_view token) { line_ += token; }
  void flush() {
    if (line_.empty()) return;
    out_ += line_;
    out_ += '\n';
    line_.clear();
  }
  // Appends what is left of the line without ending it.
  void finish() { out_ += line_; }

 private:
  std::string& out_;
  std::uint64_t width_;
  std::string line_;
};

// Writes one side line of the main line on a line of its own; one without
// moves stands in the main line as its comments.
void write_main_line_variation(std::string& out, MainLineWriter& line, const game::Variation& v,
                               std::uint64_t base) {
  std::string token;
  if (v.moves.empty()) {
    append_empty_variation(token, v);
    line.append_wrapped(token);
    return;
  }
  line.flush();
  append_variation(out, v, base, 1);
  out += '\n';
}

void write_main_line(std::string& out, std::uint64_t width, const game::GameRecord& record) {
  // Numbers count from the start position's own move number, and a game
  // that starts with Black's move reads "30... Kd7".
  const auto fen = record.metadata.extra_tags.find("FEN");
  const std::uint64_t start_ply =
      fen == record.metadata.extra_tags.end() ? 0 : game::numbering_ply_of_start(std::string_view(fen->second));
  MainLineWriter line(out, width);
  std::string token;
  for (const auto& c : record.comments)
    if (c.move_number == 0) {
      token.clear();
      append_comment(token, c.text);
      line.append_unwrapped(token);
    }
  // A game without moves can still hold lines from its start ("( ... )"
  // before any move reads as an alternative to the first move); with no
  // first move to stand after, they stand where they were read.
  if (record.moves.empty()) {
    for (const auto& v : record.variations) {
      if (v.start_move == 0) write_main_line_variation(out, line, v, start_ply);
    }
  }
  for (std::size_t i = 0; i < record.moves.size(); ++i) {
    const std::uint64_t ply = start_ply + i;
    token.clear();
    if (!game::is_black_ply(ply)) {
      append_number(token, game::full_move_number(ply));
      token += ". ";
    } else if (i == 0) {
      append_number(token, game::full_move_number(ply));
      token += "... ";
    }
    token += record.moves[i];
    token += ' ';
    line.append_wrapped(token);
    for (const auto& n : record.nags) {
      if (n.move_index != i) continue;
      token.clear();
      token += '$';
      append_number(token, n.value);
      token += ' ';
      line.append_unwrapped(token);
    }
    for (const auto& c : record.comments) {
      if (c.move_number != i + 1) continue;
      token.clear();
      append_comment(token, c.text);
      line.append_wrapped(token);
    }
    for (const auto& v : record.variations) {
      if (v.start_move == i) write_main_line_variation(out, line, v, ply);
    }
  }
  line.finish();
}

}  // namespace

void write_pgn_tag(std::string& out, std::string_view name, std::string_view value) {
  out += '[';
  out += name;
  out += " \"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += "\"]\n";
}

std::string comment_text_for_pgn(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '}', ')');
  if (comment_reads_whole(out)) return out;
  // Blank lines before a line starting with "[" would end the comment there:
  // each such run of line ends becomes one.
  std::string joined;
  joined.reserve(out.size());
  std::size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c != '\n' && c != '\r') {
      joined += c;
      ++i;
      continue;
    }
    // The run of line ends and blank-only lines starting here.
    std::size_t j = i;
    std::size_t breaks = 0;
    while (j < out.size()) {
      if (out[j] == '\r' && j + 1 < out.size() && out[j + 1] == '\n') {
        j += 2;
      } else if (out[j] == '\n' || out[j] == '\r') {
        ++j;
      } else {
        std::size_t k = j;
        while (k < out.size() && (out[k] == ' ' || out[k] == '\t')) ++k;
        if (k == out.size() || (out[k] != '\n' && out[k] != '\r')) break;
        j = k;
        continue;
      }
      ++breaks;
    }
    if (breaks > 1 && line_starts_with_bracket(out, j)) {
      joined += '\n';
      i = j;
    } else {
      joined += c;
      ++i;
    }
  }
  return joined;
}

std::string write_variation_movetext(const game::Variation& variation, std::uint64_t base) {
  std::string out;
  append_variation(out, variation, base, 1);
  return out;
}

std::string write_record_pgn(std::uint64_t width, const game::GameRecord& record) {
  const game::GameMetadata& m = record.metadata;
  std::string out;
  auto number_text = [](std::uint64_t n) {
    std::string s;
    append_number(s, n);
    return s;
  };
  write_pgn_tag(out, "Event", m.event.value_or("?"));
  write_pgn_tag(out, "Site", m.site.value_or("?"));
  write_pgn_tag(out, "Date", game::date_tag_value(m));
  write_pgn_tag(out, "Round", m.round.value_or("?"));
  write_pgn_tag(out, "White", m.white);
  write_pgn_tag(out, "Black", m.black);
  write_pgn_tag(out, "Result", game::game_result_text(m.result));
  if (m.black_elo) write_pgn_tag(out, "BlackElo", number_text(*m.black_elo));
  if (m.eco) write_pgn_tag(out, "ECO", *m.eco);
  if (m.ply_count) write_pgn_tag(out, "PlyCount", number_text(*m.ply_count));
  if (m.white_elo) write_pgn_tag(out, "WhiteElo", number_text(*m.white_elo));
  // std::map already iterates in byte order of the names. A set-up start
  // gets its SetUp "1", which PGN asks for beside FEN (and which a SetUp
  // kept from elsewhere stands for). A name that is no PGN tag name could
  // not be read back, and one of the tags written above (a Date kept as
  // text) would come twice: such tags are left out.
  bool set_up_written = !m.extra_tags.contains("FEN");
  for (const auto& [name, value] : m.extra_tags) {
    if (!set_up_written && name > "SetUp") {
      write_pgn_tag(out, "SetUp", "1");
      set_up_written = true;
    }
    const HeaderTag known = header_tag(name);
    if (is_pgn_tag_name(name) && (known == HeaderTag::Other || known == HeaderTag::Fen)) {
      write_pgn_tag(out, name, value);
    }
  }
  if (!set_up_written) write_pgn_tag(out, "SetUp", "1");
  out += '\n';

  write_main_line(out, width, record);
  out += game::game_result_text(m.result);
  out += '\n';
  return out;
}

std::string write_records_pgn(std::uint64_t width, std::span<const game::GameRecord> records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += '\n';
    out += write_record_pgn(width, records[i]);
  }
  return out;
}

std::string write_game_row_pgn(const game::GameRow& row, std::optional<std::string_view> start_fen) {
  std::string out;
  write_pgn_tag(out, "Event", row.event.value_or("?"));
  write_pgn_tag(out, "Site", row.site.value_or("?"));
  write_pgn_tag(out, "Date", row.date.value_or("????.??.??"));
  write_pgn_tag(out, "Round", row.round.value_or("?"));
  write_pgn_tag(out, "White", row.white);
  write_pgn_tag(out, "Black", row.black);
  write_pgn_tag(out, "Result", row.result);
  auto number_text = [](std::uint64_t n) {
    std::string s;
    append_number(s, n);
    return s;
  };
  if (row.white_elo) write_pgn_tag(out, "WhiteElo", number_text(*row.white_elo));
  if (row.black_elo) write_pgn_tag(out, "BlackElo", number_text(*row.black_elo));
  if (row.eco) write_pgn_tag(out, "ECO", *row.eco);
  if (start_fen) {
    write_pgn_tag(out, "SetUp", "1");
    write_pgn_tag(out, "FEN", *start_fen);
  }
  out += '\n';
  if (!row.moves.empty()) {
    out += row.moves;
    out += ' ';
  }
  out += row.result;
  out += '\n';
  return out;
}

}  // namespace morvex::pgn
