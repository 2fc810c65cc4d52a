#pragma once
// The reading loop of read_pgn and read_pgn_stream as templates over the
// visitor's type. The builders, final classes, instantiate it for
// themselves (read_pgn and read_pgn_file of their headers): every token's
// call to them is then a direct call the compiler can inline, where a
// virtual call per move was a tenth of the reading.

#include <cstdint>
#include <cstring>
#include <expected>
#include <istream>
#include <string_view>
#include <system_error>

#include "pgn/pgn_blocks.h"
#include "pgn/pgn_buffer.h"
#include "pgn/pgn_lexer.h"
#include "pgn/pgn_reader.h"

namespace morvex::pgn::reader_loop {

// read_pgn, giving the number of the line the end of `data` is on.
template <class Visitor>
std::uint64_t read_games(std::string_view data, Visitor& visitor, std::uint64_t first_line) {
  PgnLexer lexer(data, first_line);
  bool game_open = false;
  bool in_movetext = false;
  bool tags_seen = false;
  bool blank_after_tags = false;  // a blank line after the tags, before movetext
  // For a game that runs on without a result: "(" open in its movetext, a
  // move of its main line seen, and a blank line since its last token.
  int depth = 0;
  bool main_move_seen = false;
  bool blank_in_movetext = false;
  auto clear_all = [&] {
    game_open = in_movetext = tags_seen = blank_after_tags = false;
    depth = 0;
    main_move_seen = blank_in_movetext = false;
  };
  // The line of a game's first token, counted on only as games begin: a
  // token's text lies in `data` on that token's line (tokens without text
  // of their own are placed where the lexer stands after them).
  std::size_t counted_to = 0;
  std::uint64_t line = first_line;
  auto begin_game = [&](const PgnToken& token) {
    std::size_t offset = lexer.position();
    const auto at = reinterpret_cast<std::uintptr_t>(token.text.data());
    const auto base = reinterpret_cast<std::uintptr_t>(data.data());
    if (!token.text.empty() && at >= base && at <= base + data.size()) offset = static_cast<std::size_t>(at - base);
    if (offset > counted_to) {
      line += count_line_ends(data.substr(counted_to, offset - counted_to));
      counted_to = offset;
    }
    visitor.game_line(line);
    visitor.begin_game();
  };

  for (;;) {
    PgnToken token = lexer.next_token();
    using Kind = PgnToken::Kind;
    switch (token.kind) {
      case Kind::TagPair:
        if (game_open && (in_movetext || (tags_seen && blank_after_tags))) {
          visitor.end_game();
          clear_all();
          begin_game(token);
        } else if (!game_open) {
          clear_all();
          begin_game(token);
        }
        // A value left open runs to its line end: the builder still gets
        // the tag, and the error refuses the game.
        if (token.unclosed_line != 0) visitor.read_error(unclosed_tag_value_message(token.unclosed_line));
        visitor.tag(token.text, token.value);
        tags_seen = game_open = true;
        break;
      case Kind::San:
      case Kind::Comment:
      case Kind::MoveNumber:
      case Kind::Nag:
      case Kind::StartVariation:
      case Kind::Result:
        // "1." after a blank line, once the main line has moves: the next
        // game begins there (a file of games without results or tags);
        // no game's own moves are numbered 1 twice. "1..." continues a game.
        if (token.kind == Kind::MoveNumber && blank_in_movetext && main_move_seen && depth == 0 &&
            token.text == "1.") {
          visitor.end_game();
          clear_all();
        }
        blank_in_movetext = false;
        if (!game_open) begin_game(token);
        if (!in_movetext) visitor.begin_movetext();
        game_open = in_movetext = true;
        // Moves first and move numbers next, by tests rather than a jump
        // table, which mispredicts when moves and numbers alternate.
        if (token.kind == Kind::San) {
          if (depth == 0) main_move_seen = true;
          visitor.san(token.text);
          break;
        }
        if (token.kind == Kind::MoveNumber) break;
        switch (token.kind) {
          case Kind::Comment:
            if (token.unclosed_line != 0) {
              visitor.read_error(unclosed_comment_message(token.unclosed_line));
            } else {
              visitor.comment(token.text);
            }
            break;
          case Kind::Nag: visitor.nag(token.nag); break;
          case Kind::StartVariation:
            ++depth;
            visitor.begin_variation();
            break;
          case Kind::Result:
            visitor.result(token.text);
            visitor.end_game();
            clear_all();
            break;
          default: break;
        }
        break;
      case Kind::EndVariation:
        if (in_movetext) {
          if (depth > 0) --depth;
          blank_in_movetext = false;
          visitor.end_variation();
        }
        break;
      case Kind::BlankLine:
        // Inside the movetext a blank line ends nothing by itself: the game
        // goes on unless a tag pair, the end of the input or a move number
        // 1 of a new main line comes next.
        if (game_open && !in_movetext && tags_seen) blank_after_tags = true;
        if (in_movetext) blank_in_movetext = true;
        break;
      case Kind::End:
        if (game_open) visitor.end_game();
        return line + count_line_ends(data.substr(counted_to));
    }
  }
}

// Reads into the free room of `buffer`, doubling it first when it is full.
// True once the stream has ended. Errors: the stream's read failure (the OS
// error when one is known), or not_enough_memory.
std::expected<bool, std::error_code> fill_buffer(std::istream& in, PgnBuffer& buffer);

// read_pgn_stream for a visitor of type Visitor.
template <class Visitor>
std::expected<void, std::error_code> read_stream(std::istream& in, Visitor& visitor, std::size_t block_bytes) {
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error));
  PgnBuffer buffer;
  if (!buffer.reserve(block_bytes == 0 ? 1 : block_bytes)) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  std::uint64_t line = 1;
  bool at_end = false;
  while (!at_end) {
    // A full buffer without a place to cut holds one long game: it grows.
    const auto filled = fill_buffer(in, buffer);
    if (!filled) return std::unexpected(filled.error());
    at_end = *filled;
    const std::string_view text = buffer.view();
    const std::size_t cut = at_end ? text.size() : last_game_cut(text);
    if (cut == 0) continue;
    const std::string_view block = text.substr(0, cut);
    line = read_games(block, visitor, line);
    // What follows the last cut (the start of a game) moves to the front.
    const std::size_t rest = text.size() - cut;
    if (rest > 0) std::memmove(buffer.data(), buffer.data() + cut, rest);
    buffer.set_size(rest);
  }
  return {};
}

}  // namespace morvex::pgn::reader_loop
