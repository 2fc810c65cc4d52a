/*
 * Carries out the move context menu and the comment editor on the game tree. Opening the menu
 * stores the path of the clicked move in the edit state; each frame's clicks then act on that path
 * until the menu closes. Glyphs, deletions and promotions change the tree directly, while line and
 * puzzle requests are handed on for others to carry out. A comment is edited as a text copy and
 * reaches the node only on save.
 */
#include "app/move_list/annotation.h"

#include "util/unicode.h"

namespace morvex::app::move_list {

using game::GameNode;
using game::NodePath;

void open_context_menu(MoveListEditState& edit, const NodePath& path, std::optional<MenuAnchor> anchor) {
  edit.context_menu_path = path;
  edit.evaluation_submenu_open = false;
  // The click that opens the menu also counts as a click in its frame; this flag keeps
  // apply_menu_clicks from closing the menu on it.
  edit.menu_just_opened = true;
  edit.menu_anchor = anchor;
}

void close_context_menu(MoveListEditState& edit) {
  edit.context_menu_path.reset();
  edit.evaluation_submenu_open = false;
  edit.opening_line_submenu = OpeningLineMode::Closed;
  edit.menu_anchor.reset();
}

bool offers_delete(const NodePath& path) { return !path.empty(); }

// The last index is the move's place among its siblings, and 0 is already the main continuation.
bool offers_promote(const NodePath& path) { return !path.empty() && path.back() != 0; }

std::optional<std::uint8_t> current_glyph(const GameNode& root, const NodePath& path) {
  const GameNode* node = game::node_at(root, path);
  if (!node) return std::nullopt;
  for (std::uint8_t nag : node->nags)
    if (nag >= 1 && nag <= 6) return nag;
  return std::nullopt;
}

void set_glyph(GameNode& root, const NodePath& path, std::optional<std::uint8_t> value) {
  GameNode* node = game::node_at(root, path);
  if (!node) return;
  // Drops all of the node's values, also those outside 1 to 6 that current_glyph skips.
  node->nags.clear();
  if (value) node->nags.push_back(*value);
}

MenuEffects apply_menu_clicks(MoveListEditState& edit, game::GameState& game, const MenuClicks& clicks,
                              bool just_opened) {
  MenuEffects effects;
  if (!edit.context_menu_path) return effects;
  // A copy, since opening the comment editor closes the menu and resets the stored path while it
  // is still needed below.
  const NodePath path = *edit.context_menu_path;
  // Read before the toggles below, so a chosen side belongs to the submenu that was drawn, not to
  // the one this frame's clicks switch to.
  const bool create_mode = edit.opening_line_submenu == OpeningLineMode::Create;
  bool closes = clicks.comment || clicks.evaluation_while_open || clicks.remove || clicks.promote ||
                clicks.create_puzzle || clicks.add_puzzle || clicks.line_side.has_value() || clicks.glyph.has_value() ||
                clicks.escape;
  // The opening-line buttons switch the submenu without closing the menu.
  if (clicks.extend_line)
    edit.opening_line_submenu =
        edit.opening_line_submenu == OpeningLineMode::Extend ? OpeningLineMode::Closed : OpeningLineMode::Extend;
  if (clicks.create_line)
    edit.opening_line_submenu =
        edit.opening_line_submenu == OpeningLineMode::Create ? OpeningLineMode::Closed : OpeningLineMode::Create;
  // Read after the toggles: while either opening-line submenu stays open, a click that acts on
  // nothing leaves the menu open.
  const bool line_submenu_shown = edit.opening_line_submenu != OpeningLineMode::Closed;
  if (clicks.comment) open_comment_editor(edit, game.root, path);
  if (clicks.evaluation) edit.evaluation_submenu_open = true;
  // The outer optional says that a glyph entry was clicked; an empty inner one is "Clear".
  if (clicks.glyph) set_glyph(game.root, path, *clicks.glyph);
  // A click that acts on nothing closes the menu; the right click that
  // opened it does not.
  if (clicks.any_click && !just_opened && !clicks.comment && !clicks.evaluation && !clicks.extend_line &&
      !clicks.create_line && !line_submenu_shown)
    closes = true;
  // The requests take the path before the removal and promotion below reshape the tree, after
  // which it may name another move.
  if (clicks.line_side) effects.line_request = OpeningLineRequest{create_mode, *clicks.line_side, path};
  if (clicks.create_puzzle) edit.puzzle_request = path;
  if (clicks.add_puzzle) effects.send_puzzle = true;
  // The menu offers these only on a variation, so neither can miss.
  if (clicks.remove) static_cast<void>(game.delete_variation(path));
  if (clicks.promote) static_cast<void>(game.promote_variation(path));
  if (closes) close_context_menu(edit);
  return effects;
}

// The tag is tested first, so a game lacking both the tag and a move reports the tag.
std::optional<std::string_view> check_puzzle_game(const game::GameState& game) {
  if (!game.metadata.extra_tags.contains("FEN")) return kPuzzleNeedsFen;
  if (game.root.children.empty()) return kPuzzleNeedsMove;
  return std::nullopt;
}

void open_comment_editor(MoveListEditState& edit, const GameNode& root, const NodePath& path, bool leading) {
  edit.comment_text.clear();
  if (const GameNode* node = game::node_at(root, path)) {
    const std::vector<std::string>& comments = leading ? node->leading_comments : node->comments;
    for (std::size_t i = 0; i < comments.size(); ++i) {
      if (i > 0) edit.comment_text += '\n';
      edit.comment_text += comments[i];
    }
  }
  edit.comment_edit_path = path;
  edit.comment_edit_leading = leading;
  edit.comment_editor_open = true;
  // Closing comes after the path is stored, because `path` may refer to the menu's own path, which
  // closing resets.
  close_context_menu(edit);
}

namespace {

void close_comment_editor(MoveListEditState& edit) {
  edit.comment_editor_open = false;
  edit.comment_edit_path.reset();
  edit.comment_edit_leading = false;
  edit.comment_text.clear();
}

}  // namespace

void save_comment(MoveListEditState& edit, GameNode& root) {
  if (edit.comment_edit_path) {
    if (GameNode* node = game::node_at(root, *edit.comment_edit_path)) {
      std::string text(util::trim_white_space(edit.comment_text));
      std::vector<std::string>& comments = edit.comment_edit_leading ? node->leading_comments : node->comments;
      // Several comments that were joined for editing become one here, with the line breaks inside
      // it.
      comments.clear();
      if (!text.empty()) comments.push_back(std::move(text));
    }
  }
  close_comment_editor(edit);
}

void cancel_comment(MoveListEditState& edit) { close_comment_editor(edit); }

}  // namespace morvex::app::move_list
