#pragma once
// One position of a scanned game turned into a puzzle record: the game record
// starts at that position ("FEN" tag), its moves are the engine's solution
// and its tags say where the puzzle came from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_session.h"
#include "game/game_record.h"
#include "training/main_line_snapshot.h"

namespace morvex::training {

// Longest engine line taken for a solution, in plies.
inline constexpr std::uint8_t kMaxSolutionPlies = 6;

// The tags of a puzzle made at position `p` of `line`, in the order they are
// collected: "FEN" always; "SourceGameId" for a stored game (id not 0);
// "SourceMoveIndex" (p + 1) and "ActualMove" (the game's move from the puzzle
// position) while the main line goes on after it.
std::vector<std::pair<std::string, std::string>> tactic_puzzle_tags(const MainLineSnapshot& line, std::size_t p);

// The puzzle record of position `p`, or none when no puzzle can be made: `p`
// beyond the line, neither line moves nor a best move, a first move that does
// not resolve, or the game's own move equal to the engine's first move (check
// marks ignored). The solution is the engine line (else the best move alone)
// cut to `max_solution_plies`, replayed up to its first move that does not
// resolve, then cut to an odd length so the solver always makes the last move.
std::optional<game::GameRecord> build_tactic_puzzle_record(const MainLineSnapshot& line, std::size_t p,
                                                           const engine::PvLine& pv,
                                                           const std::optional<std::string>& best_move,
                                                           std::uint8_t max_solution_plies);

}  // namespace morvex::training
