#pragma once
// The move context menu's rules and the comment editor's effects on the game
// tree. The drawn menu reports one MenuClicks per frame; apply_menu_clicks
// carries it out in a fixed order and decides whether the menu closes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/move_list/move_list_state.h"
#include "game/game_state.h"

namespace morvex::app::move_list {

// The evaluation submenu's glyphs in menu order.
struct GlyphEntry {
  std::uint8_t value;
  std::string_view label;
};
inline constexpr GlyphEntry kGlyphEntries[] = {
    {1, "! Good move"}, {2, "? Mistake"}, {3, "!! Brilliant"}, {4, "?? Blunder"}, {5, "!? Interesting"},
    {6, "?! Dubious"},
};

inline constexpr std::string_view kNoOpeningDatabaseHint =
    "No Opening Tree database designated. Designate a database with the OpeningTree role first.";
inline constexpr std::string_view kPuzzleNeedsFen = "Puzzle must have a FEN tag (starting position)";
inline constexpr std::string_view kPuzzleNeedsMove = "Puzzle must have at least one move in the solution sequence";

// A right click on the move at `path`; `anchor` is the pointer when known.
void open_context_menu(MoveListEditState& edit, const game::NodePath& path, std::optional<MenuAnchor> anchor);
void close_context_menu(MoveListEditState& edit);

// "Delete" is offered for every move, "Promote Branch" for a side line's first move.
bool offers_delete(const game::NodePath& path);
bool offers_promote(const game::NodePath& path);

// The node's first glyph in 1..6, or none (also for a path that matches nothing).
std::optional<std::uint8_t> current_glyph(const game::GameNode& root, const game::NodePath& path);

// The node's glyphs become exactly `value`, or none at all for "Clear".
// A path that matches nothing changes nothing.
void set_glyph(game::GameNode& root, const game::NodePath& path, std::optional<std::uint8_t> value);

// What the user did in the drawn menu and submenus in one frame.
struct MenuClicks {
  bool comment = false;
  bool evaluation = false;  // "Evaluation ▸" while its submenu was closed
  bool evaluation_while_open = false;
  std::optional<std::optional<std::uint8_t>> glyph{};  // a value, or none for "Clear"
  bool extend_line = false;                          // "  Extend existing line ▸"
  bool create_line = false;                          // "  Create new line ▸"
  std::optional<game::LineSide> line_side{};         // a side of the opening-line submenu
  bool remove = false;                               // "Delete"
  bool promote = false;                              // "Promote Branch"
  bool create_puzzle = false;
  bool add_puzzle = false;
  bool escape = false;
  bool any_click = false;  // the toolkit saw a click of any button this frame
};

// The outside parts the menu's actions reach. Both may be empty.
struct MenuEffects {
  std::optional<OpeningLineRequest> line_request;  // set for a chosen side
  bool send_puzzle = false;                        // the board game goes to the puzzle database
};

// Carries out one frame of the open menu on `game`; `just_opened` is the
// taken `menu_just_opened`. The comment editor opens on "Comment".
MenuEffects apply_menu_clicks(MoveListEditState& edit, game::GameState& game, const MenuClicks& clicks,
                              bool just_opened);

// The check before a made puzzle is sent: none, or the reason it is not.
std::optional<std::string_view> check_puzzle_game(const game::GameState& game);

// Opens the editor on the node at `path` with its comments (its leading
// comments, the text before its move, when `leading`) joined by line breaks
// (empty for a path that matches nothing) and closes the menu.
void open_comment_editor(MoveListEditState& edit, const game::GameNode& root, const game::NodePath& path,
                         bool leading = false);
// Save: the trimmed text becomes the node's only comment (of the kind
// opened), or an empty one removes them all; the editor closes also when the
// path matches nothing.
void save_comment(MoveListEditState& edit, game::GameNode& root);
void cancel_comment(MoveListEditState& edit);

}  // namespace morvex::app::move_list
