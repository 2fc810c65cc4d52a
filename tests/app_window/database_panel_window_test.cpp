// The Database tab in the real window: a new database, the corpus of master
// games imported into it through the tab's "Import PGN" button, the progress
// bar advancing while every frame stays short, "Cancel" pressed halfway, and
// the tab telling how many games were kept; the database holds exactly those.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/database/display_text.h"
#include "app/database/import_status.h"
#include "app_window/window_driver.h"
#include "database/scalable/scalable_database.h"
#include "platform/file_dialog.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::WindowDriver;

// The 427,000 master games, decompressed once into the ignored data folder
// (under a temporary name, renamed when complete, as other runs may look).
std::optional<fs::path> players_pgn() {
  const fs::path pgn = fs::path(MORVEX_SOURCE_DIR) / "data" / "players.pgn";
  if (fs::exists(pgn)) return pgn;
  const fs::path xz = fs::path(MORVEX_SHARED_DIR) / "corpus" / "players.pgn.xz";
  if (!fs::exists(xz)) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(pgn.parent_path(), ignored);
  const fs::path partial = pgn.string() + ".part" + std::to_string(::getpid());
  const std::string command = "xz -dc '" + xz.string() + "' > '" + partial.string() + "'";
  if (std::system(command.c_str()) != 0) {
    fs::remove(partial, ignored);
    return std::nullopt;
  }
  fs::rename(partial, pgn, ignored);
  if (ignored) fs::remove(partial, ignored);
  return fs::exists(pgn) ? std::optional(pgn) : std::nullopt;
}

Pos2 centre(const std::optional<Rect>& rect) {
  EXPECT_TRUE(rect) << "control not drawn";
  if (!rect) return {};
  return {(rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2};
}

TEST(DatabasePanelWindow, LargeImportShowsProgressKeepsDrawingAndCancels) {
  const std::optional<fs::path> pgn = players_pgn();
  if (!pgn) GTEST_SKIP() << "the corpus players.pgn.xz is not available";
  morvex::testing::TempDir folders("morvex-db-window");
  // The native file dialogs run as usual, with a stand-in for zenity that
  // answers what the user would choose (the path written to `answer`).
  const fs::path answer = folders.path() / "answer";
  const fs::path fake_zenity = folders.path() / "zenity";
  morvex::testing::write_file(fake_zenity, "#!/bin/sh\ncat '" + answer.string() + "'\n");
  fs::permissions(fake_zenity, fs::perms::owner_all);
  WindowDriver driver(std::nullopt, [&](AppContext& context) {
    context.file_dialogs = std::make_shared<platform::ZenityDialogs>(fake_zenity.string());
  });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  const DatabasePanelWidgets& widgets = app.database_widgets;

  // With no database the tab offers to open or create one: the folder
  // picker names a new folder, which becomes a new database.
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("database_panel_empty"));
  morvex::testing::write_file(answer, (folders.path() / "masters").string() + "\n");
  Pos2 p = centre(widgets.at("open_or_create"));
  driver.click(p.x, p.y);
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 1; }, std::chrono::seconds(60)));
  ASSERT_FALSE(app.file_dialogs.pending());
  driver.frames(3);
  ASSERT_TRUE(driver.screenshot("database_panel_new"));

  // "Import PGN" asks for the files; the chosen file becomes one import.
  morvex::testing::write_file(answer, pgn->string() + "\n");
  p = centre(widgets.at("import_pgn"));
  driver.click(p.x, p.y);
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs[0].importing; }, std::chrono::seconds(60)));

  // Frame by frame while the import runs: how long each frame takes, and
  // how far the bar stands.
  // Each frame is drawn as the run loop draws it, with the application's
  // own share (App::update: the workers' events taken in, the panel drawn)
  // timed apart from the software rasteriser and the X server, which share
  // the machine with everything else running.
  std::vector<double> frame_ms;
  std::vector<double> update_ms;
  const auto frame = [&] {
    const auto start = Clock::now();
    glfwPollEvents();
    driver.window().render_frame([&] {
      const auto update_start = Clock::now();
      app.update(driver.window().control());
      update_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - update_start).count());
    });
    driver.window().present();
    frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  std::vector<float> fractions;
  bool cancel_pressed = false;
  bool progress_shot = false;
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (manager.tabs[0].importing && Clock::now() < deadline) {
    frame();
    const DatabaseTab& tab = manager.tabs[0];
    if (!tab.import_files_progress || cancel_pressed) continue;
    const ImportingView view = importing_view(tab);
    ASSERT_EQ(view.bar, ImportingView::Bar::Fraction) << "the file's size is known";
    EXPECT_TRUE(widgets.at("import_bar"));
    if (fractions.empty() || view.fraction != fractions.back()) fractions.push_back(view.fraction);
    if (!progress_shot && view.fraction > 0.3f) {
      ASSERT_TRUE(driver.screenshot("database_panel_import_progress"));
      progress_shot = true;
    }
    // Progress arrives twice a second: on a fast machine halfway may come
    // after only a few steps, so the bar is seen to move first.
    if (view.fraction >= 0.5f && fractions.size() >= 5) {
      // Halfway (or a little later): the user presses the row's "Cancel".
      const Pos2 cancel = centre(widgets.at("import_cancel"));
      driver.click(cancel.x, cancel.y);
      cancel_pressed = true;
      std::cout << "cancel pressed after frame " << frame_ms.size() << "\n";
    }
  }
  ASSERT_FALSE(manager.tabs[0].importing) << "the import did not end within ten minutes";
  ASSERT_TRUE(cancel_pressed) << "the import ended before it was halfway";
  EXPECT_TRUE(progress_shot);

  // The bar moved forward many times, never back.
  EXPECT_GE(fractions.size(), 5u);
  EXPECT_TRUE(std::ranges::is_sorted(fractions));
  // The window kept drawing: the application's work of no frame during the
  // import took 100 ms or more (the import runs on the store's threads).
  ASSERT_FALSE(frame_ms.empty());
  const double longest_update = *std::ranges::max_element(update_ms);
  const double longest_frame = *std::ranges::max_element(frame_ms);
  std::cout << "frames during the import: " << frame_ms.size() << ", longest application share "
            << longest_update << " ms, longest whole frame " << longest_frame << " ms\n";
  EXPECT_LT(longest_update, 100.0);

  // The tab tells how many games the cancelled import wrote.
  const DatabaseTab& tab = manager.tabs[0];
  ASSERT_TRUE(tab.import_report);
  EXPECT_TRUE(tab.import_report->cancelled);
  const std::uint64_t kept = tab.import_report->games_imported;
  // Games read before the cancel but not yet written are dropped; what was
  // written stays, and the import stopped before the end of the file (its
  // 427,622 games hold 349,389 distinct ones).
  EXPECT_GT(kept, 100000u);
  EXPECT_LT(kept, 349389u) << "the cancel stopped nothing";
  driver.frames(2);
  EXPECT_TRUE(widgets.at("import_outcome"));
  EXPECT_TRUE(widgets.at("import_pgn")) << "the import controls are back";
  const std::vector<StatusLineView> lines = import_outcome_lines(*tab.import_report);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find(format_thousands(kept)), std::string::npos) << lines[0].text;
  ASSERT_TRUE(driver.screenshot("database_panel_import_cancelled"));

  // The kept games are in the database: its position index is rebuilt for
  // them, and the store counts them once the tab has closed.
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs[0].index_building; }, std::chrono::minutes(10)));
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("database_panel_after_index"));
  const fs::path folder = manager.tabs[0].path;
  // The tab's × closes the database.
  const Pos2 close = centre(widgets.at("tab_close/0"));
  driver.click(close.x, close.y);
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.empty(); }, std::chrono::seconds(60)));
  auto store = database::ScalableDatabase::open(folder);
  ASSERT_TRUE(store) << store.error().display();
  auto page = store->search(database::SearchFilter{}, std::nullopt, 0, 1);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total_count, kept);
}

}  // namespace
}  // namespace morvex::app
