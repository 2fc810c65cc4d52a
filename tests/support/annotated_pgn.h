#pragma once
// A long annotated game as PGN text for the move list's tests: a Ruy Lopez
// with two nested side lines and comments, continued by a fixed rule to
// `full_moves` moves (each ply takes a legal move picked by its number, so
// the text is the same on every run and every move is legal).

#include <string>

#include "chess/position.h"
#include "chess/san.h"

namespace morvex::testing {

inline std::string annotated_pgn(int full_moves) {
  std::string text =
      "[Event \"Move list test\"]\n[Site \"Here\"]\n[Date \"2024.05.17\"]\n[Round \"1\"]\n"
      "[White \"Alpha, Anna\"]\n[Black \"Beta, Bob\"]\n[Result \"*\"]\n\n"
      "{A Ruy Lopez with side lines.} 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 "
      "{The closed main line.} (5... Nxe4 {The open variation.} 6. d4 (6. Re1 Nc5 7. Bxc6 dxc6) 6... b5 "
      "7. Bb3 d5) 6. Re1 b5 7. Bb3 d6 8. c3 (8. d4 Bg4 (8... exd4 9. Nxd4 Nxd4 10. Qxd4) 9. c3) "
      "8... O-O $1 9. h3 Nb8 10. d4 Nbd7 ";
  const char* opening[] = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7",
                           "Re1", "b5", "Bb3", "d6", "c3", "O-O", "h3", "Nb8", "d4", "Nbd7"};
  chess::Position position = chess::Position::starting();
  for (const char* san : opening) position = position.apply_move(*chess::parse_san(position, san));
  for (int ply = 20; ply < full_moves * 2; ++ply) {
    const auto moves = position.legal_moves();
    if (moves.empty()) break;
    const auto& move = moves[static_cast<std::size_t>(ply * 7 + 3) % moves.size()];
    if (ply % 2 == 0) text += std::to_string(ply / 2 + 1) + ". ";
    text += chess::move_to_san(position, move) + " ";
    if (ply == 31) text += "{A quiet phase.} ";
    position = position.apply_move(move);
  }
  return text + "*\n";
}

}  // namespace morvex::testing
