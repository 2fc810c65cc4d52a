/*
 * Checks how the move list's context menu and comment editor change a game and their own edit
 * state. A test opens the menu or the editor on a node path, passes in clicks or a typed text,
 * then compares the game tree, the MoveListEditState or the returned effects. The state carries
 * over from one call to the next, so the order of calls within a test matters.
 */
#include "app/move_list/annotation.h"

#include <gtest/gtest.h>

#include "app_move_list/game_builder.h"

namespace morvex::app::move_list {
namespace {

using game::NodePath;
using testing::worked_example;

// Starts from a fresh state, so no submenu, request or text from an earlier case leaks in. No test
// compares the anchor's coordinates.
MoveListEditState open_on(const NodePath& path) {
  MoveListEditState edit;
  open_context_menu(edit, path, MenuAnchor{5.0f, 6.0f});
  return edit;
}

TEST(ContextMenu, DeleteAndPromoteAreOfferedByPathShape) {
  struct Case {
    NodePath path;
    bool remove, promote;
  };
  // The last index decides promotion: [0, 1] ends in 1, while [0, 1, 0] lies inside that side line
  // but is already its parent's first child. The root's empty path offers neither action.
  const Case cases[] = {{{}, false, false}, {{0, 0}, true, false}, {{0, 1}, true, true}, {{0, 1, 0}, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(offers_delete(c.path), c.remove) << game::format_node_path(c.path);
    EXPECT_EQ(offers_promote(c.path), c.promote) << game::format_node_path(c.path);
  }
}

TEST(ContextMenu, CloseRules) {
  game::GameState game = worked_example();
  struct Case {
    const char* name;
    MenuClicks clicks;
    bool just_opened;
    bool stays_open;
  };
  // The opening right click also arrives as any_click, so without just_opened it would close the
  // menu it has just opened; escape closes even then. Whether the evaluation submenu was showing
  // is told by the click flag, not by edit, which is fresh in each case.
  const Case cases[] = {
      {"the opening right click", {.any_click = true}, true, true},
      {"a click elsewhere", {.any_click = true}, false, false},
      {"escape", {.escape = true}, true, false},
      {"no input", {}, false, true},
      {"evaluation opens its submenu", {.evaluation = true, .any_click = true}, false, true},
      {"evaluation again closes all", {.evaluation_while_open = true, .any_click = true}, false, false},
      {"extend switches the submenu", {.extend_line = true, .any_click = true}, false, true},
      {"create puzzle acts and closes", {.create_puzzle = true, .any_click = true}, false, false},
  };
  for (const Case& c : cases) {
    MoveListEditState edit = open_on({0, 1});
    edit.menu_just_opened = false;
    apply_menu_clicks(edit, game, c.clicks, c.just_opened);
    EXPECT_EQ(edit.context_menu_path.has_value(), c.stays_open) << c.name;
    if (!c.stays_open) {
      EXPECT_FALSE(edit.menu_anchor) << c.name;
      EXPECT_FALSE(edit.evaluation_submenu_open) << c.name;
      EXPECT_EQ(edit.opening_line_submenu, OpeningLineMode::Closed) << c.name;
    }
  }
}

TEST(ContextMenu, OpeningLineSubmenuTogglesAndYieldsARequest) {
  game::GameState game = worked_example();
  MoveListEditState edit = open_on({0, 1});
  apply_menu_clicks(edit, game, {.extend_line = true, .any_click = true}, false);
  EXPECT_EQ(edit.opening_line_submenu, OpeningLineMode::Extend);
  // The same entry a second time closes its submenu but keeps the menu, unlike evaluation, whose
  // second click closes both.
  apply_menu_clicks(edit, game, {.extend_line = true, .any_click = true}, false);
  EXPECT_EQ(edit.opening_line_submenu, OpeningLineMode::Closed);
  EXPECT_TRUE(edit.context_menu_path);
  apply_menu_clicks(edit, game, {.extend_line = true, .any_click = true}, false);
  apply_menu_clicks(edit, game, {.create_line = true, .any_click = true}, false);
  EXPECT_EQ(edit.opening_line_submenu, OpeningLineMode::Create);
  // While the submenu shows, a stray click keeps the menu.
  apply_menu_clicks(edit, game, {.any_click = true}, false);
  EXPECT_TRUE(edit.context_menu_path);
  // The request is returned rather than stored in edit, and it carries the path [0, 1] although
  // the same call clears context_menu_path. Its leading true goes with Create, the mode chosen
  // last.
  const MenuEffects effects =
      apply_menu_clicks(edit, game, {.line_side = game::LineSide::Black, .any_click = true}, false);
  EXPECT_EQ(effects.line_request, (OpeningLineRequest{true, game::LineSide::Black, {0, 1}}));
  EXPECT_FALSE(edit.context_menu_path);
}

TEST(ContextMenu, GlyphReplaceAndClear) {
  game::GameState game = worked_example();
  // 14 stands first in the list, yet 1 is the current glyph. A node without glyphs and a path that
  // matches no node, such as [7], both give nullopt.
  game::node_at(game.root, {0, 0})->nags = {14, 1};
  EXPECT_EQ(current_glyph(game.root, {0, 0}), std::optional<std::uint8_t>(1));
  EXPECT_EQ(current_glyph(game.root, {0, 0, 0}), std::nullopt);
  EXPECT_EQ(current_glyph(game.root, {7}), std::nullopt);

  MoveListEditState edit = open_on({0, 0});
  // The click replaces the whole list: {14, 1} becomes {2}, so 14 goes too.
  apply_menu_clicks(edit, game, {.glyph = std::optional<std::uint8_t>(2), .any_click = true}, false);
  EXPECT_EQ(game::node_at(game.root, {0, 0})->nags, (std::vector<std::uint8_t>{2}));
  EXPECT_FALSE(edit.context_menu_path);

  game::node_at(game.root, {0, 0})->nags = {2, 14, 200};
  edit = open_on({0, 0});
  // Two optionals are nested: the outer one says that a glyph entry was clicked, the inner one is
  // empty for clearing. Leaving .glyph out means no glyph click at all.
  apply_menu_clicks(edit, game, {.glyph = std::optional<std::uint8_t>(), .any_click = true}, false);
  EXPECT_TRUE(game::node_at(game.root, {0, 0})->nags.empty());

  // A path that no longer matches changes nothing and still closes.
  const game::GameNode before = game.root;
  edit = open_on({5, 5});
  apply_menu_clicks(edit, game, {.glyph = std::optional<std::uint8_t>(3), .any_click = true}, false);
  EXPECT_EQ(game.root, before);
  EXPECT_FALSE(edit.context_menu_path);
}

TEST(ContextMenu, DeletePromoteAndPuzzleRequests) {
  game::GameState game = worked_example();
  MoveListEditState edit = open_on({0, 1});
  apply_menu_clicks(edit, game, {.promote = true, .any_click = true}, false);
  // c5 has moved from [0, 1] to [0, 0], so the delete below, again on [0, 1], removes e5.
  EXPECT_EQ(*game.root.children[0].children[0].san, "c5");
  edit = open_on({0, 1});
  apply_menu_clicks(edit, game, {.remove = true, .any_click = true}, false);
  EXPECT_EQ(game.root.children[0].children.size(), 1u);
  edit = open_on({0, 0});
  apply_menu_clicks(edit, game, {.create_puzzle = true, .any_click = true}, false);
  EXPECT_EQ(edit.puzzle_request, (NodePath{0, 0}));
  edit = open_on({0});
  EXPECT_TRUE(apply_menu_clicks(edit, game, {.add_puzzle = true, .any_click = true}, false).send_puzzle);

  EXPECT_EQ(check_puzzle_game(game), std::optional<std::string_view>(kPuzzleNeedsFen));
  game.metadata.extra_tags["FEN"] = std::string(game::kStandardStartFen);
  EXPECT_EQ(check_puzzle_game(game), std::nullopt);
  // The new game has no moves, and the FEN tag is set again, so the missing move is the reason
  // left to refuse it.
  game.new_game();
  game.metadata.extra_tags["FEN"] = std::string(game::kStandardStartFen);
  EXPECT_EQ(check_puzzle_game(game), std::optional<std::string_view>(kPuzzleNeedsMove));
}

TEST(CommentEditor, OpenSaveAndCancel) {
  game::GameState game = worked_example();
  game::node_at(game.root, {0})->comments = {"first", "second"};
  MoveListEditState edit = open_on({0});
  open_comment_editor(edit, game.root, {0});
  // Several stored comments are joined with newlines for editing and saved as one entry, so two
  // strings become one even when the text is untouched.
  EXPECT_EQ(edit.comment_text, "first\nsecond");
  EXPECT_TRUE(edit.comment_editor_open);
  EXPECT_FALSE(edit.context_menu_path);  // the menu closes with it
  save_comment(edit, game.root);
  EXPECT_EQ(game::node_at(game.root, {0})->comments, (std::vector<std::string>{"first\nsecond"}));
  EXPECT_FALSE(edit.comment_editor_open);
  EXPECT_FALSE(edit.comment_edit_path);

  struct Case {
    const char* typed;
    std::vector<std::string> stored;
  };
  // White space alone is stored as no comment, not as an empty string. The cases edit the root,
  // whose path is empty.
  const Case cases[] = {{"  trimmed \n", {"trimmed"}}, {" \n\t ", {}}, {"", {}}};
  for (const Case& c : cases) {
    open_comment_editor(edit, game.root, {});
    edit.comment_text = c.typed;
    save_comment(edit, game.root);
    EXPECT_EQ(game.root.comments, c.stored) << c.typed;
  }

  open_comment_editor(edit, game.root, {0});
  edit.comment_text = "discarded";
  cancel_comment(edit);
  EXPECT_EQ(game::node_at(game.root, {0})->comments, (std::vector<std::string>{"first\nsecond"}));
  open_comment_editor(edit, game.root, {0});
  EXPECT_EQ(edit.comment_text, "first\nsecond");

  // A path that no longer matches: nothing changes, the editor closes.
  open_comment_editor(edit, game.root, {3, 3});
  EXPECT_EQ(edit.comment_text, "");
  edit.comment_text = "lost";
  const game::GameNode before = game.root;
  save_comment(edit, game.root);
  EXPECT_EQ(game.root, before);
  EXPECT_FALSE(edit.comment_editor_open);
}

TEST(CommentEditor, TextBeforeASideLinesFirstMoveIsEditedInPlace) {
  game::GameState game = worked_example();
  // The reference holds because only texts change below; adding or removing a sibling could move
  // the node and leave it dangling.
  game::GameNode& c5 = *game::node_at(game.root, {0, 1});
  c5.leading_comments = {"More active is"};
  c5.comments = {"after"};
  MoveListEditState edit;
  open_comment_editor(edit, game.root, {0, 1}, true);
  EXPECT_EQ(edit.comment_text, "More active is");
  edit.comment_text = "Sharper is";
  save_comment(edit, game.root);
  EXPECT_EQ(c5.leading_comments, std::vector<std::string>{"Sharper is"});
  EXPECT_EQ(c5.comments, std::vector<std::string>{"after"});
  EXPECT_FALSE(edit.comment_edit_leading);
  // The menu's "Comment" edits the text after the move.
  open_comment_editor(edit, game.root, {0, 1});
  EXPECT_EQ(edit.comment_text, "after");
}

}  // namespace
}  // namespace morvex::app::move_list
