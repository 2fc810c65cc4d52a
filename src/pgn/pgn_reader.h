#pragma once
// The PGN reader: finds where each game begins and ends in a buffer of PGN
// text and hands its content to a visitor. It never fails; whatever one game
// holds, the games after it are read as usual, and each visitor decides on
// its own what makes a game unusable.

#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <string_view>
#include <system_error>

#include "pgn/pgn_buffer.h"

namespace morvex::pgn {

// Receives the content of each game in input order. Every text is a slice
// of the input, valid during the call only; tag values are raw (escapes not
// decoded) and nothing is converted from bytes to text.
class PgnVisitor {
 public:
  virtual ~PgnVisitor() = default;
  virtual void begin_game() = 0;
  virtual void tag(std::string_view name, std::string_view value) = 0;
  // The game's first movetext token follows (not called for tags-only games).
  virtual void begin_movetext() = 0;
  virtual void san(std::string_view text) = 0;
  virtual void nag(std::uint8_t value) = 0;
  virtual void comment(std::string_view text) = 0;
  virtual void begin_variation() = 0;
  virtual void end_variation() = 0;
  virtual void result(std::string_view text) = 0;
  virtual void end_game() = 0;
  // The game cannot be read as written (a comment or tag value that is not
  // closed); `message` says where. The builder refuses the game.
  virtual void read_error(std::string_view message) = 0;
  // Called right before begin_game with the line (counted as `first_line`
  // counts) on which the game's first token stands; visitors that report
  // games by line take it.
  virtual void game_line(std::uint64_t /*line*/) {}
};

// Reads every game of `data`. A game ends at its result token, at a tag pair
// after its movetext began, at a tag pair after a blank line that follows
// its tags (a game of tags only), at a move number "1." that follows a
// blank line once its main line has a move (outside any "(": the next game
// of a file without results), and at the end of input. Other blank lines
// inside the movetext do not end it: annotated files put them after
// comments and between moves. Move numbers are not checked. `first_line`
// is the number of the first line of `data` in its file (messages name
// lines).
void read_pgn(std::string_view data, PgnVisitor& visitor, std::uint64_t first_line = 1);

// The size of the blocks read_pgn_stream reads by default: small enough to
// stay in the processor's cache between finding the block's last game start
// and reading its games, large enough that the per-block work is negligible.
inline constexpr std::size_t kPgnStreamBlockBytes = std::size_t{1} << 20;

// Reads every game of the rest of the stream, as read_pgn reads the whole
// text at once (the same visitor calls, line numbers included), holding
// only a block of whole games and the part of a game after it: the block is
// read at `block_bytes` at a time and cut before the last place a new game
// must begin (pgn_blocks.h); a game longer than a block makes the buffer
// grow. Errors: the stream's read failure (the games of the blocks before
// it have been passed on), or not_enough_memory.
[[nodiscard]] std::expected<void, std::error_code> read_pgn_stream(std::istream& in, PgnVisitor& visitor,
                                                                   std::size_t block_bytes = kPgnStreamBlockBytes);

// Reads the rest of the stream into one buffer. Errors: the stream's read
// failure (the OS error when one is known, else an I/O error code), or
// not_enough_memory.
[[nodiscard]] std::expected<PgnBuffer, std::error_code> read_whole_stream(std::istream& in);

}  // namespace morvex::pgn
