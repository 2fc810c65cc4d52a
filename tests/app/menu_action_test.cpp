/*
 * Checks the mapping between menu id texts and MenuAction values in both directions. Fixed ids are
 * run through from_id and back through id() and menu_action_id, and a set of the kinds seen proves
 * that the table leaves none out. Piece sets are the exception: their id carries a name after a
 * prefix, so they have a table of their own together with texts that must give no action.
 */
#include "app/model/menu_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace morvex::app {
namespace {

using K = MenuActionKind;

TEST(MenuActionFromId, EveryFixedIdMapsBackToItsOwnVariant) {
  // A new action needs a row here, or the count at the end of the test fails.
  const std::pair<const char*, K> table[] = {
      {"new_game", K::NewGame},
      {"new_position", K::NewPosition},
      {"save_pgn", K::SavePgn},
      {"save_to_database", K::SaveToDatabase},
      {"update_in_database", K::UpdateInDatabase},
      {"save_as_new_entry", K::SaveAsNewEntry},
      {"save_to_puzzle_db", K::SaveToPuzzleDb},
      {"save_fen", K::SaveFen},
      {"edit_headers", K::EditHeaders},
      {"create_database", K::CreateDatabase},
      {"open_database", K::OpenDatabase},
      {"open_morvex_file", K::OpenMorvexFile},
      {"export_morvex", K::ExportMorvex},
      {"toggle_show_legal_moves", K::ToggleShowLegalMoves},
      {"toggle_flip_board", K::ToggleFlipBoard},
      {"toggle_light_mode", K::ToggleLightMode},
      {"toggle_engine_preview", K::ToggleEnginePreview},
      {"database_designations", K::DatabaseDesignations},
      {"view_engine", K::ViewEngine},
      {"view_move_list", K::ViewMoveList},
      {"view_database", K::ViewDatabase},
      {"reset_layout", K::ResetLayout},
      {"mode_game_review", K::ModeGameReview},
      {"mode_opening_review", K::ModeOpeningReview},
      {"mode_puzzles", K::ModePuzzles},
      {"tactics_discovery", K::TacticsDiscovery},
      {"bulk_import_to_openings", K::BulkImportToOpenings},
      {"game_review", K::GameReview},
      {"edit_cut", K::EditCut},
      {"edit_copy", K::EditCopy},
      {"edit_paste", K::EditPaste},
      {"save_copy_to_database", K::SaveCopyToDatabase},
      {"import_scalable_pgn", K::ImportScalablePgn},
      {"about", K::About},
      {"opening_preparedness", K::OpeningPreparedness},
  };
  // A set, so that two ids mapped to the same kind count once and make the total fall short.
  std::set<K> seen;
  for (const auto& [id, kind] : table) {
    const auto action = MenuAction::from_id(id);
    ASSERT_TRUE(action.has_value()) << id;
    EXPECT_EQ(action->kind, kind) << id;
    EXPECT_TRUE(action->piece_set.empty()) << id;
    EXPECT_EQ(action->id(), id);
    EXPECT_EQ(menu_action_id(kind), id);
    seen.insert(kind);
  }
  // 35 fixed ids plus the piece-set prefix: every variant is covered.
  EXPECT_EQ(seen.size() + 1, kMenuActionCount);
  // Ties kMenuActionCount to the last enumerator, counted from zero; adding a kind behind it
  // breaks this check.
  EXPECT_EQ(static_cast<std::size_t>(K::OpeningPreparedness) + 1, kMenuActionCount);
}

TEST(MenuActionFromId, PieceSetPrefixAndTextsThatNameNothing) {
  struct Case {
    std::string id;
    std::optional<std::string> piece_set;  // set: SetPieceSet with this name; none: no action
    bool any = false;
  };
  // Everything after the first colon is the name, kept as written, and it may be empty. Without
  // the colon there is no match. Matching is case-sensitive and doesn't trim blanks.
  const Case cases[] = {
      {"piece_set:", std::string(), true},
      {"piece_set:serif", std::string("serif"), true},
      {"piece_set:my set: v2 ", std::string("my set: v2 "), true},  // colons and blanks kept
      {"piece_set", std::nullopt, false},
      {"pieces_submenu", std::nullopt, false},
      {"About", std::nullopt, false},
      {"about ", std::nullopt, false},
      {" about", std::nullopt, false},
      {"", std::nullopt, false},
      {"NEW_GAME", std::nullopt, false},
      {"Piece_set:x", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto action = MenuAction::from_id(c.id);
    EXPECT_EQ(action.has_value(), c.any) << '"' << c.id << '"';
    // Rows without an action stop here, as does a row whose action is wrongly absent, so the
    // optionals below are dereferenced only when filled.
    if (!action || !c.any) continue;
    EXPECT_EQ(action->kind, K::SetPieceSet);
    EXPECT_EQ(action->piece_set, *c.piece_set);
    EXPECT_EQ(action->id(), c.id);
  }
  EXPECT_EQ(MenuAction::from_id("open_morvex_file")->kind, K::OpenMorvexFile);
  EXPECT_EQ(MenuAction::from_id("export_morvex")->kind, K::ExportMorvex);
}

}  // namespace
}  // namespace morvex::app
