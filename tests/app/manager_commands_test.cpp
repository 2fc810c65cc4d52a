// The menus' requests against the real database manager with no database
// open: every request is refused with the manager's own text.

#include "app/ui/database/manager_commands.h"

#include <gtest/gtest.h>

namespace morvex::app {
namespace {

TEST(ManagerCommands, WithoutDatabasesEveryRequestSaysWhy) {
  DatabaseManager manager = DatabaseManager::load_config(ManagerOptions{});
  ManagerCommands commands;
  commands.bind(&manager);
  EXPECT_EQ(commands.open_count(), 0u);
  EXPECT_FALSE(commands.selected().has_value());
  EXPECT_FALSE(commands.copy_enabled());
  EXPECT_FALSE(commands.paste_enabled());
  EXPECT_FALSE(commands.has_designation(settings::DatabaseDesignation::Puzzle));

  const game::GameRecord record;
  const auto added = commands.add_game(record, std::nullopt);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error(), kNoDatabaseOpen);
  const auto updated = commands.update_game(7, 1, record, OpeningColumns{"A", {}, {}, {}, "White"});
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error(), "Database is no longer open.");

  // A whole-database export whose database is gone drops the path.
  manager.pgn_export_tab = OpenDatabaseId{99};
  commands.export_database_pgn("/tmp/all.pgn");
  EXPECT_FALSE(manager.pgn_export_tab.has_value());
  manager.pgn_export_tab = OpenDatabaseId{99};
  commands.clear_pending_pgn_export();
  EXPECT_FALSE(manager.pgn_export_tab.has_value());

  commands.open_save_copy_chooser(5);
  EXPECT_TRUE(manager.save_copy_picker.open);
  EXPECT_EQ(manager.save_copy_picker.source, OpenDatabaseId{5});
  EXPECT_FALSE(manager.save_copy_picker.selected);
  // Cut, copy and paste without a selected database do nothing.
  commands.cut_selection();
  commands.copy_selection();
  commands.paste_into_selected();
  EXPECT_TRUE(manager.clipboard.empty());
}

}  // namespace
}  // namespace morvex::app
