// Random games from a fixed seed: at every position the move list, the
// counting path, the SAN writer and reader, the FEN writer and reader and
// apply_move must agree with each other and with plain rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "chess/bitboard.h"
#include "chess/san.h"

namespace morvex::chess {
namespace {

// Whether the side that just moved left its own king attacked.
bool mover_in_check(const Position& after) {
  const Color mover = opposite(after.side_to_move());
  const Square king = after.king_square(mover);
  return after.attackers(king, after.side_to_move(), after.occupied()) != 0;
}

TEST(RandomGames, EveryPartAgrees) {
  std::mt19937_64 random(20261217);
  const char* const starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  std::size_t positions = 0;
  for (int game = 0; game < 120; ++game) {
    auto start = Position::from_fen(starts[game % 4]);
    ASSERT_TRUE(start.has_value());
    Position position = *start;
    for (int ply = 0; ply < 200; ++ply) {
      ++positions;
      MoveList moves;
      position.generate_legal(moves);
      ASSERT_EQ(moves.size(), position.count_legal()) << position.to_fen();
      ASSERT_EQ(position.has_legal_move(), !moves.empty());

      // FEN round trip gives the same position, en-passant square included.
      const std::string fen = position.to_fen();
      const auto reread = Position::from_fen(fen);
      ASSERT_TRUE(reread.has_value()) << fen << ": " << reread.error().display();
      ASSERT_EQ(*reread, position) << fen;

      // The en-passant square is present exactly when a pawn of the side to
      // move stands beside the pawn that advanced.
      if (const auto ep = position.en_passant_square()) {
        const Bitboard beside = shift_east(square_bit(*ep)) | shift_west(square_bit(*ep));
        ASSERT_NE(beside & position.pieces(position.side_to_move(), PieceKind::Pawn), 0u) << fen;
      }

      // SAN reading asks can_castle; the generator decides on its own.
      for (const bool king_side : {true, false}) {
        bool listed = false;
        for (const Move move : moves) {
          listed |= move.kind() == Move::Castling && (square_file(move.to()) == 6) == king_side;
        }
        ASSERT_EQ(position.can_castle(king_side), listed) << fen;
      }

      for (const Move move : moves) {
        Position after = position;
        after.play(move);
        ASSERT_FALSE(mover_in_check(after)) << fen << " " << move_to_san(position, move);
        ASSERT_EQ(after, position.apply_move(move.to_chess_move())) << fen;
        ASSERT_EQ(position.to_move(move.to_chess_move()), move) << fen;
        const std::string san = move_to_san(position, move);
        const auto read = parse_san_move(position, san);
        ASSERT_TRUE(read.has_value()) << fen << " " << san << ": " << read.error().display();
        ASSERT_EQ(*read, move) << fen << " " << san;
      }

      // Every piece letter with every destination, the ambiguous and the
      // illegal ones included (pinned pieces, moves into check, a king's
      // step to a castling square): the reader takes exactly the one legal
      // move there is, and refuses the rest.
      if (ply % 3 == 0) {
        for (int kind = static_cast<int>(PieceKind::Knight); kind <= static_cast<int>(PieceKind::King); ++kind) {
          for (Square to = 0; to < 64; ++to) {
            std::size_t legal = 0;
            Move only{};
            for (const Move move : moves) {
              const auto piece = position.piece_at(move.from());
              if (move.to() != to || piece->kind != static_cast<PieceKind>(kind)) continue;
              ++legal;
              only = move;
            }
            const std::string san = std::string(1, "PNBRQK"[kind]) + square_name(to);
            const auto read = parse_san_move(position, san);
            ASSERT_EQ(read.has_value(), legal == 1) << fen << " " << san;
            if (read) {
              ASSERT_EQ(*read, only) << fen << " " << san;
            }
          }
        }
      }

      const GameStatus status = position.status();
      if (moves.empty()) {
        ASSERT_TRUE(status == GameStatus::Checkmate || status == GameStatus::Stalemate);
        break;
      }
      position.play(moves[random() % moves.size()]);
    }
  }
  EXPECT_GT(positions, 10000u);
}

// The magic tables against the ray-by-ray reference on random occupancies.
TEST(AttackTables, MagicLookupsMatchRayWalks) {
  std::mt19937_64 random(7);
  for (int sq = 0; sq < 64; ++sq) {
    for (int trial = 0; trial < 300; ++trial) {
      const Bitboard occupied = random() & random();
      ASSERT_EQ(rook_attacks(sq, occupied), slow_rook_attacks(sq, occupied)) << sq;
      ASSERT_EQ(bishop_attacks(sq, occupied), slow_bishop_attacks(sq, occupied)) << sq;
    }
    ASSERT_EQ(rook_attacks(sq, 0), slow_rook_attacks(sq, 0));
    ASSERT_EQ(rook_attacks(sq, ~Bitboard{0}), slow_rook_attacks(sq, ~Bitboard{0}));
  }
  EXPECT_EQ(between_inclusive(0, 7), 0xFEULL);           // b1..h1
  EXPECT_EQ(between_inclusive(0, 63) & square_bit(27), square_bit(27));  // d4 on the long diagonal
  EXPECT_EQ(between_inclusive(0, 10), square_bit(10));   // a1 and c2 share no line
  EXPECT_EQ(line_through(0, 9), between_inclusive(0, 63) | 1);
  EXPECT_EQ(line_through(0, 10), 0u);
}

}  // namespace
}  // namespace morvex::chess
