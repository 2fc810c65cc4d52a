#pragma once
// The moves of one game as both PGN builders read them: the main line and its
// side lines with their comments and glyphs, each indexed as GameRecord
// defines it, every move replayed (side lines too). One set of rules, so
// that both stores keep the same games with the same annotations:
//
// - a main-line move that cannot be played is handed back to the builder,
//   which refuses the game;
// - a side-line move that cannot be played cuts that side line there (the
//   moves before it stay; its later moves, comments and nested lines go),
//   with a warning: the game and its main line are kept;
// - a "(" right after another "(" (`1. e4 ((1. d4) 1. c4) e5`) opens one more
//   alternative to the move the outer line replaces, filed beside it;
// - "( )" with no move is dropped, its comments kept where it stood;
// - a stray ")" is dropped and a "(" still open at the game's end is closed,
//   each with a warning;
// - "Pe4" and castling written with zeros are stored in standard SAN;
// - an annotation written on a move ("e4!", "Nf6?!") becomes its glyph, as
//   if written "e4 $1": the board shows and keeps glyphs, not marks in SAN.
//
// A main line longer than kMaxLineMoves or side lines nested deeper than
// game::kMaxVariationDepth cannot be stored: they are reasons to refuse the
// game (refusals()).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"
#include "game/game_record.h"
#include "pgn/import_warning.h"

namespace morvex::pgn {

// Annotation indices are 16-bit, so no line may hold more moves than this.
inline constexpr std::uint16_t kMaxLineMoves = 65535;
std::string line_too_long_message();
// Side lines opened inside kMaxVariationDepth open side lines.
std::string variation_too_deep_message();

class MovetextLines {
 public:
  MovetextLines();

  // Begins a game whose moves are played from `start`.
  void reset(const chess::Position& start);
  // Moves the start of the game to `start`; only meaningful before its first
  // move (a "FEN" tag).
  void set_start(const chess::Position& start);

  enum class MoveOutcome : std::uint8_t {
    MainLine,  // played on the main line: position() is the position after it
    SideLine,  // played in the innermost side line
    Ignored,   // in a side line already cut, or nested too deep
    Illegal,   // a main-line move that cannot be played; nothing changed
  };
  struct MoveResult {
    MoveOutcome outcome = MoveOutcome::Ignored;
    std::optional<chess::SanError> error;  // Illegal: why
  };
  MoveResult san(std::string_view text);
  void nag(std::uint8_t value);
  void comment(std::string_view text);
  void begin_variation();
  void end_variation();
  // The game's end: side lines still open are closed (with a warning).
  void finish();

  // The main line after its last move, and before it (the start before the
  // first move).
  const chess::Position& position() const { return position_; }
  chess::Position previous_position() const { return last_.before(position_); }
  const chess::Position& start() const { return start_; }
  std::uint16_t move_count() const { return move_count_; }
  // The numbering ply (game/move_numbers.h) of the main line's next move.
  std::uint64_t next_ply() const { return start_ply_ + move_count_; }

  // What the game holds so far; the builders move them out at the game's end.
  std::vector<std::string> moves;
  std::vector<game::Comment> comments;
  std::vector<game::Nag> nags;
  std::vector<game::Variation> variations;
  // Warnings (game_number 0: the builder numbers them) and the reasons the
  // game cannot be stored, in the order found.
  std::vector<ImportWarning> warnings;
  std::vector<std::string> refusals;

 private:
  // A line's last move and how to take it back: the position before it is
  // rebuilt only when a side line opens there, instead of being copied at
  // every move.
  struct LastMove {
    chess::Move move;
    chess::Position::Undo undo;  // undo.played false: no move (yet)
    chess::Position before(const chess::Position& after) const {
      return undo.played ? after.before(move, undo) : after;
    }
  };

  struct Frame {
    game::Variation variation;
    chess::Position position;  // after the line's last move
    LastMove last;             // that move
    std::uint64_t start_ply = 0;        // numbering ply of the line's first move
    std::uint16_t move_count = 0;
    bool cut = false;  // a move of this line could not be played
    // Index in frames_ of the frame that receives this line when it closes,
    // or -1 for the main line's list.
    int owner = -1;
  };

  void warn(ImportWarningKind kind, std::string text);
  // A legal move's text as stored (`text` without its annotation marks): as
  // written, but standard SAN for a pawn move written with "P" (with a
  // warning) and for castling with zeros.
  std::string stored_text(std::string_view text, const chess::Position& before, chess::Move move);
  // Appends a legal move (`index` in its line) as stored, and the glyph of
  // its annotation marks.
  void store_move(std::string_view text, const chess::Position& before, chess::Move move, std::uint16_t index,
                  std::vector<std::string>& line_moves, std::vector<game::Nag>& line_nags);
  void store_marked_move(std::string_view text, const chess::Position& before, chess::Move move, std::uint16_t index,
                         std::vector<std::string>& line_moves, std::vector<game::Nag>& line_nags);
  void close_frame(bool at_game_end);

  std::vector<Frame> frames_;
  int overflow_depth_ = 0;  // "(" open beyond kMaxVariationDepth
  bool line_too_long_ = false;
  chess::Position start_;
  chess::Position position_;
  LastMove last_;
  std::uint64_t start_ply_ = 0;
  std::uint16_t move_count_ = 0;
};

}  // namespace morvex::pgn
