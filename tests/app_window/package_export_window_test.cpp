// The package export dialog in the real window: opened as the menu command
// does, filled and pressed with real X input, the export running on its
// thread while the window keeps drawing, and the outcome shown.

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "app_window/window_driver.h"
#include "database/package/package_import.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
namespace pkg = database::package;
using testing::WindowDriver;

Pos2 centre(const std::optional<Rect>& rect) {
  EXPECT_TRUE(rect) << "control not drawn";
  if (!rect) return {};
  return {(rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2};
}

PackageExportSources sources() {
  PackageExportSources s;
  s.openings_tab = 0;
  s.has_puzzle_database = true;
  pkg::CachedRepertoireLine white;
  white.moves = {"e4", "e5", "Nf3"};
  white.name = "King's Pawn";
  white.side = pkg::RepertoireSide::White;
  pkg::CachedRepertoireLine black = white;
  black.moves = {"d4", "Nf6"};
  black.name = "Indian";
  black.side = pkg::RepertoireSide::Black;
  s.repertoire_lines = {white, black};
  s.puzzles = {{"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", {"Rd8#"}, 1200},
               {"8/8/8/8/8/8/8/K6k w - - 0 1", {}, 900}};
  return s;
}

TEST(PackageExportWindow, ExportFromTheRealWindow) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  morvex::testing::TempDir out("morvex-package-window");
  App& app = driver.app();
  app.package_export_sources = sources();
  morvex::testing::write_file(out / "training", "an older file without the extension");

  open_export_dialog(app.package_export_dialog);  // as the File menu's command does
  driver.frames(3);
  const PackageDialogWidgets& w = app.package_export_widgets();
  ASSERT_TRUE(w.window);

  // Only White's lines, and a path typed into the field.
  Pos2 p = centre(w.sides[1]);
  driver.click(p.x, p.y);
  EXPECT_EQ(app.package_export_dialog.side_filter, RepertoireSideFilter::White);
  p = centre(w.path_field);
  driver.click(p.x, p.y);
  driver.type((out / "training").string());
  driver.frames(2);
  EXPECT_EQ(app.package_export_dialog.path_text, (out / "training").string());
  ASSERT_TRUE(driver.screenshot("package_export_dialog"));

  // The path exists as entered: the question comes first.
  p = centre(w.export_button);
  driver.click(p.x, p.y);
  EXPECT_TRUE(app.package_export_dialog.confirm_overwrite);
  ASSERT_TRUE(driver.screenshot("package_export_overwrite"));
  p = centre(w.overwrite_yes);
  driver.click(p.x, p.y);

  ASSERT_TRUE(driver.frames_until([&] { return app.package_export_dialog.result.has_value(); }));
  const PackageExportResult& result = *app.package_export_dialog.result;
  EXPECT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.output_path, out / "training.morvex");
  EXPECT_EQ(result.puzzles_excluded, 1u);
  EXPECT_FALSE(app.package_export_job);
  EXPECT_EQ(morvex::testing::read_file(out / "training"), "an older file without the extension");
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("package_export_done"));

  // What was written is a package the import takes.
  auto imported = pkg::import_package(out / "training.morvex");
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->extracted, (std::vector<std::string>{"puzzles.parquet", "repertoire.parquet"}));

  p = centre(w.close_button);
  driver.click(p.x, p.y);
  EXPECT_FALSE(app.package_export_dialog.open);
  EXPECT_FALSE(app.package_export_dialog.result);
}

TEST(PackageExportWindow, FailureShowsItsText) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  PackageExportSources s = sources();
  s.openings_tab.reset();  // repertoire unavailable
  s.puzzles = {{"8/8/8/8/8/8/8/K6k w - - 0 1", {}, 900}};  // nothing with a solution
  app.package_export_sources = s;
  open_export_dialog(app.package_export_dialog);
  set_package_export_path(app.package_export_dialog, "/nonexistent-folder-for-sure/x");
  driver.frames(3);
  const PackageDialogWidgets& w = app.package_export_widgets();
  const Pos2 p = centre(w.export_button);
  driver.click(p.x, p.y);
  ASSERT_TRUE(driver.frames_until([&] { return app.package_export_dialog.result.has_value(); }));
  EXPECT_FALSE(app.package_export_dialog.result->success);
  EXPECT_EQ(app.package_export_dialog.result->error, "No valid data available for export");
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("package_export_failed"));

  // How a running export looks (a stage with a count, as the thread reports it).
  open_export_dialog(app.package_export_dialog);
  app.package_export_dialog.progress = PackageExportProgress{3, 10, pkg::PackageExportStage::WritingRepertoire};
  driver.frames(3);
  EXPECT_FALSE(export_enabled(app.package_export_dialog));
  ASSERT_TRUE(driver.screenshot("package_export_running"));
}

}  // namespace
}  // namespace morvex::app
