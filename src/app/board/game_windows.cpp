#include "app/board/game_windows.h"

#include "util/atomic_file.h"

namespace morvex::app {

bool request_new_game(game::GameState& game, ToolbarState& toolbar) {
  if (game.main_line_length() >= 1) {
    toolbar.new_game_confirm_open = true;
    return false;
  }
  game.new_game();
  return true;
}

void confirm_new_game(game::GameState& game, ToolbarState& toolbar) {
  game.new_game();
  toolbar.new_game_confirm_open = false;
  toolbar.status.reset();
}

std::string current_fen(const game::GameState& game) { return game.current_position().to_fen(); }

void report_fen_copied(ToolbarState& toolbar, const std::string& fen) {
  toolbar.set_status("FEN copied to clipboard: " + fen, false);
}

void finish_fen_save(ToolbarState& toolbar, const game::GameState& game, const std::filesystem::path& path) {
  // Written beside and renamed over the target, so a failed write never
  // leaves half a file in place of an earlier one.
  if (auto written = util::write_file_atomically(path, current_fen(game)); !written) {
    toolbar.set_status("Could not save FEN: " + written.error().code.message(), true);
    return;
  }
  toolbar.set_status("FEN saved to " + path.string(), false);
}

}  // namespace morvex::app
