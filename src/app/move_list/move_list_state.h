#pragma once
// The move list panel's state that lives in the application state between
// frames: the selected view, the collapse map, the comment editor and context
// menu, the review record of the Game Review view and the edit buffers of the
// header fields that are checked when an edit is committed. Plain data, used
// only on the user-interface thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "database/analysis/game_review_record.h"
#include "game/game_node.h"
#include "game/game_state.h"

namespace morvex::app::move_list {

// Stored as one byte.
enum class MoveListTab : std::uint8_t { Game = 0, Analysis = 1, GameReview = 2 };

// Path of a variation's first move -> collapsed. Absent and false both mean
// expanded; a variation of a single move never shows collapsed.
using CollapseMap = std::map<game::NodePath, bool>;

// Which opening-line submenu the context menu shows.
enum class OpeningLineMode : std::uint8_t { Extend = 0, Create = 1, Closed = 2 };

struct MenuAnchor {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const MenuAnchor&) const = default;
};

struct MoveListEditState {
  std::string comment_text;                          // edit buffer of the comment editor
  std::optional<game::NodePath> context_menu_path;   // node the context menu is open on
  std::optional<game::NodePath> comment_edit_path;   // node whose comments the editor edits
  bool comment_edit_leading = false;                 // its leading comments (before its move)
  std::optional<game::NodePath> puzzle_request;      // node the next poll makes a puzzle from
  std::optional<MenuAnchor> menu_anchor;             // screen point where the menu is drawn
  bool comment_editor_open = false;
  bool evaluation_submenu_open = false;
  bool menu_just_opened = false;                     // opened by a right click in this frame
  OpeningLineMode opening_line_submenu = OpeningLineMode::Closed;
};

// A request to extend or create a repertoire line up to a move; the
// background poll carries it out and clears it.
struct OpeningLineRequest {
  bool create = false;
  game::LineSide side = game::LineSide::Both;
  game::NodePath path;
  bool operator==(const OpeningLineRequest&) const = default;
};

struct ReviewView {
  std::optional<std::uint64_t> game_id;             // stored game the record was looked up for
  std::optional<database::GameReviewRecord> record;  // the review shown
  bool loaded = false;                               // the lookup for game_id was made
  bool create_requested = false;                     // "Create Game Review" was pressed
  // "Opening Preparedness Analysis…" was pressed: the side the review analysed.
  std::optional<std::uint8_t> preparedness_requested;
};

// What the row drawers report for one frame; the panel clears it before
// drawing and applies it after.
struct MoveRowActions {
  std::optional<game::NodePath> toggle_collapse;
  std::optional<game::NodePath> select;
  std::optional<game::NodePath> context_menu;
  std::optional<game::NodePath> edit_comment;
  bool edit_leading_comment = false;  // edit_comment is the text before the move
};

// A header field whose text is checked only when the edit is committed
// (Enter or focus loss), so a date or rating can be typed character by
// character. `text` holds the user's text while it differs from the stored
// value; `error` the message of the last refused commit (the stored value is
// then unchanged).
struct CommittedField {
  std::optional<std::string> text;
  std::optional<std::string> error;
};

struct HeaderEditBuffers {
  CommittedField date;
  CommittedField white_elo;
  CommittedField black_elo;
  CommittedField eco;
};

}  // namespace morvex::app::move_list
