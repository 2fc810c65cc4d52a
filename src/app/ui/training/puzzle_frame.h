#pragma once

// Puzzle Mode in the application: entering and leaving the Puzzles mode, the
// poll's check of the user's move on the board (with the program's reply, the
// step back after a wrong move and the attempt log), the frame step that puts
// delivered puzzles on the board, the "🧩 Puzzle Mode" window with its reset
// confirmation, and the attempt log's save at exit.

#include <optional>

#include "app/board/board_geometry.h"
#include "game/game_node.h"
#include "training/puzzle_mode.h"

namespace morvex::app {

class App;
class DatabaseManager;

// The folder of the first open database designated Puzzle (where the attempt
// log is kept, beside it).
std::optional<std::filesystem::path> puzzle_database_folder(const DatabaseManager& manager);

// Whether Puzzle Mode has a database to take its puzzles from.
bool puzzle_database_available(App& app);

// Entering the Puzzles mode: starts a session with a copy of the board's game
// (the board then gets a new game). Gives the refusal text, with nothing
// changed, when the session cannot start.
[[nodiscard]] std::expected<void, std::string> enter_puzzle_mode(App& app);
// Leaving it: ends the session and puts the user's game back on the board.
void leave_puzzle_mode(App& app);

// The poll's check of the move the user just made (the board's path is longer
// than `previous_path`): a correct move is answered in the same frame, a
// wrong one is taken back (it stays in the game tree), and an ended puzzle is
// logged beside the Puzzle database.
void check_puzzle_move(App& app, const game::NodePath& previous_path);

// The frame step of the Puzzles mode: the session's step, then the board's
// orientation, the puzzle to load and the reply to play that it asks for.
void puzzle_frame_step(App& app);

// Where the last frame drew the window's buttons (for window tests).
struct DrawnPuzzleWindow {
  std::optional<PointRect> stop;
  std::optional<PointRect> reset;
  std::optional<PointRect> confirm_reset;
  std::optional<PointRect> cancel_reset;
};
const DrawnPuzzleWindow& drawn_puzzle_window();

// "🧩 Puzzle Mode" while a session runs (and its reset confirmation).
void show_puzzle_window(App& app);

// The Move List tab's text while the solution must stay hidden; none when the
// move list is to be shown.
std::optional<std::string_view> hidden_move_list_text(const App& app);

// At exit: the attempt log beside the Puzzle database, when it holds any
// puzzle.
void save_puzzle_log_at_exit(App& app);

}  // namespace morvex::app
