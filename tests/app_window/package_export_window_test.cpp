// The package export dialog in the real window, reached as a user reaches
// it: the program starts over a Puzzle database and an Openings database the
// user already has, the dialog opens from the File menu or from a database
// tab's menu, counts what those databases hold, and is filled and pressed
// with real X input while the export runs on its thread.

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_window/user_databases.h"
#include "app_window/window_driver.h"
#include "database/package/package_import.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
namespace pkg = database::package;
using namespace std::chrono_literals;
using testing::line_game;
using testing::make_database;
using testing::puzzle_game;
using testing::settings_with;
using testing::WindowDriver;
using K = MenuActionKind;

Pos2 centre(const std::optional<Rect>& rect) {
  EXPECT_TRUE(rect) << "control not drawn";
  if (!rect) return {};
  return {(rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2};
}

void click(WindowDriver& d, const std::optional<Rect>& rect) {
  const Pos2 p = centre(rect);
  d.click(p.x, p.y);
}

// Opens a top-level menu with a click and clicks one of its entries.
void choose(WindowDriver& d, const char* menu, K entry) {
  click(d, d.app().menu_bar_layout().find_menu(menu));
  click(d, d.app().menu_bar_layout().find_entry(entry));
  d.frames(2);
}

constexpr const char* kBackRank = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";

TEST(PackageExportWindow, ExportTheDesignatedDatabasesFromTheFileMenu) {
  morvex::testing::TempDir home("morvex-package-window");
  make_database(home / "tactics", {puzzle_game(kBackRank, "Rd8#", 1200), puzzle_game(kBackRank, "", 900),
                                   puzzle_game("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e4 Kd7", 1000)});
  make_database(home / "openings", {line_game("e4 e5 Nf3", "White", "King's Pawn"), line_game("d4 Nf6", "Black", "Indian")});
  const fs::path settings =
      settings_with(home.path(), {{home / "tactics", settings::DatabaseDesignation::Puzzle, true},
                                  {home / "openings", settings::DatabaseDesignation::Openings, true}});
  morvex::testing::write_file(home / "training", "an older file without the extension");

  WindowDriver driver(settings);
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  ASSERT_TRUE(driver.frames_until([&] { return app.state.db_manager.tabs.size() == 2; }, 60s));

  // File → Export .morvex Package: the dialog reads what the databases hold.
  choose(driver, "File", K::ExportMorvex);
  const PackageDialogInputs& seen = app.package_export_inputs();
  ASSERT_TRUE(driver.frames_until(
      [&] { return !seen.puzzles_reading && !seen.lines_reading && seen.puzzles_available == 3 && seen.lines_available == 2; },
      30s))
      << seen.puzzles_available << " puzzles, " << seen.lines_available << " lines";
  EXPECT_TRUE(seen.has_puzzle_database);
  EXPECT_TRUE(seen.has_opening_tree_database);
  const PackageDialogWidgets& w = app.package_export_widgets();
  ASSERT_TRUE(w.window);
  ASSERT_TRUE(driver.screenshot("package_export_counts"));

  // Only White's lines, and a path typed into the field.
  click(driver, w.sides[1]);
  EXPECT_EQ(app.package_export_dialog.side_filter, RepertoireSideFilter::White);
  click(driver, w.path_field);
  driver.type((home / "training").string());
  driver.frames(2);
  EXPECT_EQ(app.package_export_dialog.path_text, (home / "training").string());
  ASSERT_TRUE(driver.screenshot("package_export_dialog"));

  // The path exists as entered: the question comes first.
  click(driver, w.export_button);
  EXPECT_TRUE(app.package_export_dialog.confirm_overwrite);
  ASSERT_TRUE(driver.screenshot("package_export_overwrite"));
  click(driver, w.overwrite_yes);

  ASSERT_TRUE(driver.frames_until([&] { return app.package_export_dialog.result.has_value(); }, 30s));
  const PackageExportResult& result = *app.package_export_dialog.result;
  EXPECT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.output_path, home / "training.morvex");
  EXPECT_EQ(result.puzzles_excluded, 1u);
  EXPECT_EQ(morvex::testing::read_file(home / "training"), "an older file without the extension");
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("package_export_done"));

  // What was written is a package the import takes: two puzzles, White's line.
  auto imported = pkg::import_package(home / "training.morvex");
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->extracted, (std::vector<std::string>{"puzzles.parquet", "repertoire.parquet"}));
  auto lines = pkg::read_package_lines(imported->folder / "repertoire.parquet");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front().line_name, "King's Pawn");
  auto puzzles = pkg::read_package_puzzles(imported->folder / "puzzles.parquet");
  ASSERT_TRUE(puzzles);
  EXPECT_EQ(puzzles->size(), 2u);

  click(driver, w.close_button);
  EXPECT_FALSE(app.package_export_dialog.open);

  // The Openings database's tab menu asks for the same dialog.
  const DatabasePanelWidgets& tabs = app.database_widgets;
  const Pos2 tab = centre(tabs.at("tab/1"));
  driver.click(tab.x, tab.y, 3);
  ASSERT_TRUE(driver.frames_until([&] { return tabs.at("menu/Export to .morvex Package").has_value(); }, 10s));
  click(driver, tabs.at("menu/Export to .morvex Package"));
  ASSERT_TRUE(driver.frames_until([&] { return app.package_export_dialog.open; }, 10s));
  EXPECT_TRUE(app.package_export_dialog.include_repertoire);
  ASSERT_TRUE(driver.frames_until([&] { return seen.lines_available == 2 && !seen.puzzles_reading; }, 30s));
  ASSERT_TRUE(driver.screenshot("package_export_from_tab"));
  click(driver, w.close_button);
}

TEST(PackageExportWindow, NothingToExportShowsWhy) {
  morvex::testing::TempDir home("morvex-package-window");
  // Only a puzzle without a solution, and no Openings database.
  make_database(home / "tactics", {puzzle_game(kBackRank, "", 900)});
  const fs::path settings =
      settings_with(home.path(), {{home / "tactics", settings::DatabaseDesignation::Puzzle, true}});
  WindowDriver driver(settings);
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  ASSERT_TRUE(driver.frames_until([&] { return app.state.db_manager.tabs.size() == 1; }, 60s));

  choose(driver, "File", K::ExportMorvex);
  const PackageDialogInputs& seen = app.package_export_inputs();
  ASSERT_TRUE(driver.frames_until([&] { return !seen.puzzles_reading && seen.puzzles_available == 1; }, 30s));
  EXPECT_FALSE(seen.has_opening_tree_database);
  const PackageDialogWidgets& w = app.package_export_widgets();
  ASSERT_TRUE(driver.screenshot("package_export_no_openings"));
  click(driver, w.path_field);
  driver.type((home / "nothing").string());
  driver.frames(2);
  click(driver, w.export_button);
  ASSERT_TRUE(driver.frames_until([&] { return app.package_export_dialog.result.has_value(); }, 30s));
  EXPECT_FALSE(app.package_export_dialog.result->success);
  EXPECT_EQ(app.package_export_dialog.result->error, "No valid data available for export");
  EXPECT_FALSE(fs::exists(home / "nothing.morvex"));
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("package_export_failed"));
}

}  // namespace
}  // namespace morvex::app
