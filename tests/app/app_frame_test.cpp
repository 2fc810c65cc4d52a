/*
 * Runs the application's frame against a headless UI and a fake window, and checks start-up, the
 * title row, edge resizing, layout changes and what is written at exit. Each test works in a
 * settings directory of its own. Files meant for start-up are written before make_app; after that,
 * frames and simulated mouse input drive the App, and the test looks at its state, the window's
 * recorded requests or the files on disk. Mouse positions are mostly worked out from ImGui's style
 * and font sizes, so they depend on the order and spacing of the widgets.
 */
#include "app/ui/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/fake_window.h"
#include "app/headless_ui.h"
#include "app/model/dock_json.h"
#include "app/model/dock_layout.h"
#include "app/model/json_file.h"
#include "app/model/opening_layout.h"
#include "settings/column_widths.h"
#include "settings/engine_config.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindow;
using testing::HeadlessUi;

// Same nodes, fractions and tabs; rectangles (filled in by drawing) aside.
bool same_shape(const DockState& a, const DockState& b) {
  if (a.surfaces.size() != b.surfaces.size()) return false;
  for (std::size_t s = 0; s < a.surfaces.size(); ++s) {
    const auto& x = a.surfaces[s].tree.nodes;
    const auto& y = b.surfaces[s].tree.nodes;
    if (a.surfaces[s].kind != b.surfaces[s].kind || x.size() != y.size()) return false;
    // Nodes are compared by index, so the same tabs at other places in the tree count as a
    // different shape.
    for (std::size_t n = 0; n < x.size(); ++n) {
      if (x[n].kind != y[n].kind) return false;
      // An exact float comparison: the fractions must be the same values, not merely close.
      if (x[n].is_split() && x[n].split.fraction != y[n].split.fraction) return false;
      if (x[n].is_leaf() && x[n].leaf.tabs != y[n].leaf.tabs) return false;
    }
  }
  return true;
}

// Gives every test a directory named after it, so that tests do not find each other's settings.
class AppFrameTest : public ::testing::Test {
 protected:
  AppFrameTest() {
    dir = fs::temp_directory_path() /
          ("morvex_app_frame_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since a first start must find no
    // settings.
    fs::remove_all(dir);
  }
  ~AppFrameTest() override { fs::remove_all(dir); }

  // Start-up reads the directory inside create, so a test that wants stored settings must save
  // them before it calls this.
  App make_app() {
    AppContext context;
    context.settings_dir = dir;
    return App::create(std::move(context));
  }
  // The function holds a reference to app and must not outlive it. The mouse helpers take it so
  // that they can run frames between their input steps.
  std::function<void()> frame_of(App& app) {
    return [&app, this] { app.update(window); };
  }
  void frame(App& app) { ui.frame(frame_of(app)); }

  HeadlessUi ui;
  FakeWindow window;
  fs::path dir;
};

TEST_F(AppFrameTest, FirstStartUsesTheDefaultsAndWritesTheSettings) {
  App app = make_app();
  EXPECT_EQ(app.layouts.dock, default_dock_state());
  EXPECT_EQ(app.layouts.opening_panel_position, PanelPosition::Right);
  // No frame has run and on_exit was not called: the file comes from start-up alone.
  EXPECT_TRUE(fs::exists(dir / settings::kEngineConfigFileName));
  EXPECT_FALSE(app.toolbar.light_mode);
}

TEST_F(AppFrameTest, StartUpTakesTheSettingsAndTheLayoutFiles) {
  settings::EngineConfig config;
  config.light_mode = true;
  config.board_flipped = true;
  config.slot_a_multi_pv = 12;  // kept as stored
  config.slot_a_profile = "Stockfish";
  // Fatal on failure, because without the file the checks below would compare defaults.
  ASSERT_TRUE(settings::save_engine_config(config, dir / settings::kEngineConfigFileName, std::cerr).has_value());
  DockState layout = puzzle_dock_state();
  save_dock_layout(dir, layout);
  save_opening_layout(dir, PanelPosition::Above);

  App app = make_app();
  EXPECT_TRUE(app.toolbar.light_mode);
  EXPECT_TRUE(app.state.board_flipped);
  EXPECT_EQ(app.state.engine_a.multi_pv(), 12);
  EXPECT_EQ(app.state.engine_a.profile_name(), std::nullopt);  // no engine starts by itself
  EXPECT_EQ(app.layouts.dock.all_tabs(), layout.all_tabs());
  EXPECT_EQ(app.layouts.opening_panel_position, PanelPosition::Above);

  frame(app);
  // The expected colour is taken from ImGui's own light theme, filled into a separate style, and
  // not written as a number that could change with the library.
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, [] {
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    return light.Colors[ImGuiCol_WindowBg].x;
  }());
}

TEST_F(AppFrameTest, TitleStripDragsAndDoubleClickMaximises) {
  App app = make_app();
  frame(app);
  // The first row is the menu bar at the top edge, one frame high.
  const float y = ImGui::GetFrameHeight() * 0.5f;
  // The pointer travels over several positions while the button is down, yet the window may be
  // asked to drag only once.
  ui.drag(600.0f, y, 700.0f, y + 30.0f, frame_of(app));
  EXPECT_EQ(window.drags, 1);  // one start-drag per press

  window.drags = 0;
  // Longer than ImGui's default double-click time of 0.3 seconds, so the press of the drag cannot
  // pair with the next click.
  for (int i = 0; i < 30; ++i) frame(app);  // half a second: the next click is a click of its own
  ui.click(600.0f, y, frame_of(app));
  EXPECT_EQ(window.drags, 0);  // a single click does nothing
  EXPECT_TRUE(window.maximize_requests.empty());

  // No idle frames and no movement since the click above, so ImGui counts this press as the second
  // of a double click.
  ui.press();
  frame(app);
  ui.release();
  frame(app);
  ASSERT_EQ(window.maximize_requests.size(), 1u);  // the second click was a double click
  EXPECT_TRUE(window.maximize_requests[0]);
}

TEST_F(AppFrameTest, WindowButtonsActRightToLeft) {
  App app = make_app();
  frame(app);
  // The buttons sit at the right end of the first row: ✕, then 🗖, then 🗕.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float y = ImGui::GetFrameHeight() * 0.5f;  // the menu bar row
  std::vector<float> xs;
  float right = ImGui::GetIO().DisplaySize.x - style.WindowPadding.x;
  // Walks from the right edge: a button is its label plus padding on both sides, and its centre
  // lies half its width to the left. With right at 1392, a width of 30 and a spacing of 8, the
  // centre is 1377 and the next button ends at 1354. xs therefore runs close, maximise, minimise.
  for (const char* label : {kCloseLabel, kMaximizeLabel, kMinimizeLabel}) {
    const float w = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f;
    xs.push_back(right - w * 0.5f);
    right -= w + style.ItemSpacing.x;
  }
  ui.click(xs[2], y, frame_of(app));
  EXPECT_EQ(window.minimizes, 1);
  ui.click(xs[1], y, frame_of(app));
  ASSERT_EQ(window.maximize_requests.size(), 1u);
  EXPECT_TRUE(window.maximize_requests[0]);
  // The test sets the state itself; the same button must now ask for the opposite.
  window.maximized = true;
  ui.click(xs[1], y, frame_of(app));
  ASSERT_EQ(window.maximize_requests.size(), 2u);
  EXPECT_FALSE(window.maximize_requests[1]);  // "Restore" on a maximised window
  ui.click(xs[0], y, frame_of(app));
  EXPECT_EQ(window.closes, 1);
}

TEST_F(AppFrameTest, APressInTheEdgeBandBeginsAResize) {
  App app = make_app();
  struct Row {
    float x, y;
    std::optional<ResizeDirection> direction;
  };
  // The points fit a display of 1400 by 900: the left edge, the bottom right corner, the bottom
  // edge, and the middle, where a press must start nothing.
  const Row rows[] = {
      {0.0f, 450.0f, ResizeDirection::West},
      {1399.0f, 899.0f, ResizeDirection::SouthEast},
      {700.0f, 898.0f, ResizeDirection::South},
      {700.0f, 450.0f, std::nullopt},
  };
  for (const auto& r : rows) {
    // Emptied for each row, so that the size checked below counts this click alone.
    window.resizes.clear();
    ui.click(r.x, r.y, frame_of(app));
    if (r.direction) {
      ASSERT_EQ(window.resizes.size(), 1u);
      EXPECT_EQ(window.resizes[0], *r.direction);
    } else {
      EXPECT_TRUE(window.resizes.empty());
    }
  }
  // Hovering alone shows the cursor and starts nothing.
  window.resizes.clear();
  ui.move(1399.0f, 450.0f);
  frame(app);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);
  EXPECT_TRUE(window.resizes.empty());
}

TEST_F(AppFrameTest, OpeningReviewShowsItsOwnLayoutAndTheMainOneComesBack) {
  App app = make_app();
  // Makes the main layout differ from the default; otherwise a reset to the default would pass for
  // a proper return.
  toggle_view_tab(app.layouts.dock, Tab::Database);
  const DockState main = app.layouts.dock;
  // Written after the App was made, so Below can only show up if the file is read when the mode
  // begins.
  save_opening_layout(dir, PanelPosition::Below);

  app.state.mode = AppMode::OpeningReview;
  frame(app);
  EXPECT_TRUE(same_shape(app.layouts.dock, build_opening_dock(PanelPosition::Below)));
  EXPECT_EQ(app.layouts.dock.all_tabs(), (std::vector<Tab>{Tab::Board, Tab::Stats}));
  EXPECT_EQ(app.layouts.opening_panel_position, PanelPosition::Below);
  EXPECT_EQ(app.layouts.dock.main_tree().nodes[0].kind, NodeKind::Vertical);

  // The exit hook writes the main layout, not the one on screen.
  app.on_exit();
  auto saved = load_dock_layout(dir);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->all_tabs(), main.all_tabs());

  // The App is still usable after on_exit, and leaving the mode must bring the kept layout back
  // and empty its slot.
  app.state.mode = AppMode::GameReview;
  frame(app);
  EXPECT_EQ(app.layouts.dock.all_tabs(), main.all_tabs());
  EXPECT_FALSE(app.layouts.saved_main_dock.has_value());
}

TEST_F(AppFrameTest, OpeningSplitIsClampedAfterTheDock) {
  App app = make_app();
  app.state.mode = AppMode::OpeningReview;
  frame(app);
  // Set between two frames, as a dragged separator would leave it; the next update must raise 0.4
  // to the lower limit of 0.6.
  app.layouts.dock.main_tree().nodes[0].split.fraction = 0.4f;  // Board at 40 %
  frame(app);
  EXPECT_EQ(app.layouts.dock.main_tree().nodes[0].split.fraction, 0.6f);
}

TEST_F(AppFrameTest, StatsPositionChooserSavesAndRebuilds) {
  App app = make_app();
  app.state.mode = AppMode::OpeningReview;
  frame(app);
  frame(app);
  // The combo sits at the right end of the Stats tab's first row.
  Rect stats_body;
  // A drawn leaf names its node in the main tree; the one whose only tab is Stats gives the
  // rectangle to aim at.
  for (const auto& leaf : app.dock_view().drawn_leaves())
    if (app.layouts.dock.main_tree().nodes[leaf.node].leaf.tabs == std::vector<Tab>{Tab::Stats}) stats_body = leaf.body;
  // Without a match the rectangle stays empty and the clicks below would land somewhere else.
  ASSERT_GT(stats_body.width(), 0.0f);
  // A tab body is a child area without padding.
  const float combo_x = stats_body.max.x - 30.0f;
  const float combo_y = stats_body.min.y + ImGui::GetFrameHeight() * 0.5f;
  ui.click(combo_x, combo_y, frame_of(app));
  frame(app);
  // Entries: Left, Right, Above, Below, one line each below the combo.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // From the middle of the combo: half its height to its lower edge, the popup's padding, two
  // whole lines past Left and Right, then half a line of text to the middle of Above.
  const float above_y = combo_y + ImGui::GetFrameHeight() * 0.5f + ImGui::GetStyle().WindowPadding.y + line * 2.0f +
                        ImGui::GetTextLineHeight() * 0.5f;
  ui.click(combo_x, above_y, frame_of(app));
  frame(app);
  EXPECT_EQ(app.layouts.opening_panel_position, PanelPosition::Above);
  // The whole file is compared, so indentation and the absence of a final line feed count too.
  EXPECT_EQ(read_whole_file(dir / kOpeningLayoutFileName), "{\n  \"panel_position\": \"Above\"\n}");
  EXPECT_TRUE(same_shape(app.layouts.dock, build_opening_dock(PanelPosition::Above)));
  EXPECT_EQ(app.layouts.dock.main_tree().nodes[0].kind, NodeKind::Vertical);
  EXPECT_EQ(app.layouts.dock.main_tree().nodes[1].leaf.tabs, std::vector<Tab>{Tab::Stats});
}

TEST_F(AppFrameTest, ChoosingTheCurrentPositionStillRewritesAndRebuilds) {
  App app = make_app();
  app.state.mode = AppMode::OpeningReview;
  frame(app);
  // Together with removing the file, this undoes both results of an earlier choice. The position
  // is Right already, so only a real rewrite and rebuild can restore them.
  app.layouts.dock.main_tree().nodes[0].split.fraction = 0.8f;  // the user moved the separator
  fs::remove(dir / kOpeningLayoutFileName);
  frame(app);
  Rect stats_body;
  for (const auto& leaf : app.dock_view().drawn_leaves())
    if (app.layouts.dock.main_tree().nodes[leaf.node].leaf.tabs == std::vector<Tab>{Tab::Stats}) stats_body = leaf.body;
  const float combo_x = stats_body.max.x - 30.0f;
  const float combo_y = stats_body.min.y + ImGui::GetFrameHeight() * 0.5f;
  ui.click(combo_x, combo_y, frame_of(app));
  frame(app);
  // One line is skipped here, since Right is the second entry after Left.
  const float right_y = combo_y + ImGui::GetFrameHeight() * 0.5f + ImGui::GetStyle().WindowPadding.y +
                        ImGui::GetTextLineHeightWithSpacing() * 1.0f + ImGui::GetTextLineHeight() * 0.5f;
  ui.click(combo_x, right_y, frame_of(app));
  frame(app);
  EXPECT_EQ(app.layouts.opening_panel_position, PanelPosition::Right);
  EXPECT_EQ(read_whole_file(dir / kOpeningLayoutFileName), "{\n  \"panel_position\": \"Right\"\n}");
  // The fraction of a freshly built layout, not the 0.8 set above.
  EXPECT_EQ(app.layouts.dock.main_tree().nodes[0].split.fraction, 0.65f);
}

// A Puzzle database that never answers: enough for the mode to start.
class SilentPuzzles final : public training::PuzzleWorkerLink {
 public:
  // Names a database so that the mode has one to work with; the requests below are dropped and the
  // replies stay empty.
  std::optional<training::PuzzleDatabaseRef> puzzle_database() const override {
    return training::PuzzleDatabaseRef{1, fs::temp_directory_path() / "morvex-no-such-puzzles"};
  }
  void request_puzzle_count(std::uint64_t) override {}
  void request_puzzle(std::uint64_t, std::uint64_t) override {}
  std::optional<std::uint64_t> take_puzzle_count() override { return std::nullopt; }
  std::vector<training::PuzzleReply> take_puzzle_replies() override { return {}; }
  void set_status(std::string, bool) override {}
};

TEST_F(AppFrameTest, PuzzlesLayoutAndALeafLeftEmptyIsRepaired) {
  App app = make_app();
  SilentPuzzles puzzles;
  // The state holds a plain pointer, so the link is set before the mode changes and must live
  // through the frames that use it.
  app.state.puzzle_link = &puzzles;
  app.state.mode = AppMode::Puzzles;
  frame(app);
  EXPECT_EQ(app.layouts.dock.all_tabs(), (std::vector<Tab>{Tab::Board, Tab::MoveList}));
  app.state.mode = AppMode::GameReview;
  frame(app);
  EXPECT_EQ(app.layouts.dock.all_tabs(), default_dock_state().all_tabs());

  // A root leaf left without tabs is replaced by the default right after the dock.
  app.layouts.dock = DockState::with_main_leaf({});
  // A single frame has to be enough: the repair belongs to the same update that meets the empty
  // leaf.
  frame(app);
  EXPECT_TRUE(same_shape(app.layouts.dock, default_dock_state()));
}

TEST_F(AppFrameTest, ExitWritesTheLiveSettings) {
  App app = make_app();
  app.toolbar.light_mode = true;
  app.state.board_flipped = true;
  // The two values were changed after start-up and no frame has run, so only this call can bring
  // them into the file.
  app.on_exit();
  auto config = settings::load_engine_config(dir / settings::kEngineConfigFileName, std::cerr);
  EXPECT_TRUE(config.light_mode);
  EXPECT_TRUE(config.board_flipped);
  // Settings that the test did not touch are written with their defaults: no database, and its
  // panel open at a height of 300.
  EXPECT_EQ(config.database_path, std::nullopt);
  EXPECT_FALSE(config.database_panel_collapsed);
  EXPECT_EQ(config.database_panel_height, 300.0f);
  EXPECT_TRUE(fs::exists(dir / kDockLayoutFileName));
}

TEST_F(AppFrameTest, BrowserColumnWidthsComeFromTheFileAndGoBackAtExit) {
  settings::ColumnWidthState saved;
  saved.standard[0] = 210.0f;
  saved.openings[3] = 10.0f;  // read as the least width
  settings::save_column_widths(dir, saved, std::cerr);

  App app = make_app();
  // A width in range passes through unchanged, while the 10 stored above is raised to the minimum.
  EXPECT_EQ(app.state.db_manager.column_widths.standard[0], 210.0f);
  EXPECT_EQ(app.state.db_manager.column_widths.openings[3], settings::kMinColumnWidth);
  // A width dragged in a browser reaches the manager, and the exit writes it.
  app.state.db_manager.column_widths.standard[1] = 175.0f;
  app.on_exit();
  // Read back from disk: the changed width must be there, and the write must not lose the two that
  // came from the file.
  const settings::ColumnWidthState written = settings::load_column_widths(dir, std::cerr);
  EXPECT_EQ(written.standard[0], 210.0f);
  EXPECT_EQ(written.standard[1], 175.0f);
  EXPECT_EQ(written.openings[3], settings::kMinColumnWidth);
}

}  // namespace
}  // namespace morvex::app
