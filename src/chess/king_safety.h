#pragma once
// The king-safety test of a move that follows the piece rules, inline: the
// SAN reader runs it for nearly every move a PGN file holds, and as a call
// into another file it cost a call and its saved registers each time.

#include "chess/bitboard.h"
#include "chess/position.h"

namespace morvex::chess {

// Whether a piece of `them` attacks `sq` once the other side has made a
// move that leaves `occupancy` and takes `captured`: attackers(sq, them,
// occupancy) & ~captured without its magic lookups (this runs for every move
// a PGN reader replays). Pawns, knights and the king attack as they stand
// unless taken; a slider on one of the square's lines attacks it when that
// line is clear.
inline bool attacked_after_move(const Position& position, Square sq, Color them, Bitboard occupancy,
                                Bitboard captured) {
  const Bitboard theirs = position.pieces(them) & ~captured;
  const Bitboard queens = position.pieces(PieceKind::Queen);
  if (theirs & ((pawn_attacks(opposite(them), sq) & position.pieces(PieceKind::Pawn)) |
                (knight_attacks(sq) & position.pieces(PieceKind::Knight)) |
                (king_attacks(sq) & position.pieces(PieceKind::King)))) {
    return true;
  }
  Bitboard sliders = theirs & ((rook_rays(sq) & (position.pieces(PieceKind::Rook) | queens)) |
                               (bishop_rays(sq) & (position.pieces(PieceKind::Bishop) | queens)));
  while (sliders) {
    if (line_is_clear(pop_lowest(sliders), sq, occupancy)) return true;
  }
  return false;
}

// Position::leaves_king_safe.
inline bool king_safe_after(const Position& position, Move move) {
  const Color us = position.side_to_move();
  const Square from = move.from();
  const Square to = move.to();
  const Bitboard kings = position.pieces(us, PieceKind::King);
  if (kings == 0) return true;
  const auto king = static_cast<Square>(lowest_square(kings));
  if (from == king) {
    // The king must not stay on the line of a slider it steps away from.
    return !attacked_after_move(position, to, opposite(us), position.occupied() ^ square_bit(from), square_bit(to));
  }
  Bitboard occupancy = (position.occupied() ^ square_bit(from)) | square_bit(to);
  Bitboard captured = square_bit(to);
  if (move.kind() == Move::EnPassant) {
    if (const auto taken = position.en_passant_square()) {
      occupancy ^= square_bit(*taken);
      captured |= square_bit(*taken);
    }
  }
  return !attacked_after_move(position, king, opposite(us), occupancy, captured);
}

}  // namespace morvex::chess
