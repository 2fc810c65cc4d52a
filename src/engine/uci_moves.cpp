/*
 * Converts engine output to display text: UCI moves to SAN by replaying them on a copy of the
 * position, and scores to signed pawns or mate counts.
 */
#include "engine/uci_moves.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "chess/san.h"

namespace morvex::engine {

std::vector<std::string> uci_moves_to_san(const chess::Position& position, const std::vector<std::string>& moves) {
  std::vector<std::string> san;
  san.reserve(moves.size());
  chess::Position current = position;
  for (const auto& text : moves) {
    auto parsed = chess::parse_uci_move(text);
    // An unreadable or illegal move ends the line: the moves before it are kept, so a bad first
    // move gives an empty result.
    if (!parsed) break;
    auto legal = current.legal_moves();
    const chess::ChessMove* found = nullptr;
    for (const auto& move : legal) {
      if (move.from == parsed->from && move.to == parsed->to && move.promotion == parsed->promotion) {
        found = &move;
        break;
      }
    }
    if (!found) break;
    // SAN depends on the position before the move, so this precedes apply_move.
    san.push_back(chess::move_to_san(current, *found));
    current = current.apply_move(*found);
  }
  return san;
}

std::string format_score(const Score& score) {
  if (score.kind == Score::Kind::Mate) {
    if (score.value >= 0) return "M" + std::to_string(score.value);
    return "-M" + std::to_string(-static_cast<std::int64_t>(score.value));
  }
  // value / 100 is never a rounding tie at two decimals, so printf's
  // correctly rounded output is the exact centipawn figure.
  double pawns = static_cast<double>(score.value) / 100.0;
  char text[32];
  // printf itself supplies only the minus: 35 gives "+0.35", -120 gives "-1.20".
  std::snprintf(text, sizeof text, pawns >= 0 ? "+%.2f" : "%.2f", pawns);
  return text;
}

}  // namespace morvex::engine
