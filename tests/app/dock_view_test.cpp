/*
 * Drives DockView through a headless ImGui and checks what mouse input does to the layout. A frame
 * draws the host window and lets the view lay out the DockState; the view records the rectangles
 * of tabs, leaves, splitters and menu entries, and a test clicks or drags at their centres and
 * then reads the DockState. The records describe the latest frame, so a test has to draw before it
 * looks up a rectangle, and again after the layout has changed.
 */
#include "app/ui/shell/dock_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/dock_layout.h"
#include "app/headless_ui.h"
#include "imgui.h"
#include "imgui_internal.h"  // the floating window's place and size

namespace morvex::app {
namespace {

using testing::HeadlessUi;

// Takes its closing and window rules from the model, so the view is tested with the real per-mode
// table. bodies_drawn keeps growing from frame to frame and is not cleared; a test that counts
// bodies draws once.
class TestViewer final : public TabViewer {
 public:
  AppMode mode = AppMode::GameReview;
  std::vector<Tab> bodies_drawn;
  void ui(Tab tab) override { bodies_drawn.push_back(tab); }
  void context_menu(Tab tab) override {
    if (tab == Tab::Board) ImGui::MenuItem("Board entry");
  }
  bool closeable(Tab tab) const override { return is_closeable(tab, mode); }
  // The qualified name is needed: the member hides the free function of the same name.
  bool allowed_in_windows(Tab tab) const override { return morvex::app::allowed_in_windows(tab, mode); }
};

Pos2 centre(const Rect& r) { return Pos2{(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

class DockViewTest : public ::testing::Test {
 protected:
  void draw() {
    ui.frame([&] { draw_body(); });
  }
  void draw_body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(area.max.x, area.max.y));
    // Without padding, and with the host at the origin, layout coordinates equal screen
    // coordinates. Begin reads the padding, so popping it right after keeps it away from windows
    // opened inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // NoMove keeps a tab or splitter drag from dragging the host along; NoBringToFrontOnFocus
    // keeps a click on the host from covering a floating window.
    ImGui::Begin("dock host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    view.show(dock, area, viewer);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw_body(); };
  }
  // Returns a reference into the view's own list, which the next frame rebuilds, so callers copy
  // the rectangle before they click. It throws because gtest's fatal assertions work only in
  // functions that return void.
  const DockView::DrawnTab& tab(Tab t) const {
    for (const auto& d : view.drawn_tabs())
      if (d.tab == t) return d;
    throw std::runtime_error("tab not drawn");
  }
  const DockView::DrawnSplitter& splitter(std::size_t node) const {
    for (const auto& s : view.drawn_splitters())
      if (s.surface == 0 && s.node == node) return s;
    throw std::runtime_error("splitter not drawn");
  }
  // Opens the context menu of a tab with a secondary click.
  void open_menu(Tab t) {
    const Pos2 at = centre(tab(t).rect);
    // Button 1 is the secondary one. The extra frame draws the opened menu, so that drawn_menu
    // holds its entries.
    ui.click(at.x, at.y, drawer(), 1);
    draw();
  }

  HeadlessUi ui;
  DockState dock = default_dock_state();
  Rect area{{0, 0}, {1000, 700}};
  DockView view;
  TestViewer viewer;
};

TEST_F(DockViewTest, EveryLeafShowsItsActiveTabBody) {
  draw();
  EXPECT_EQ(view.drawn_tabs().size(), 4u);
  EXPECT_EQ(view.drawn_leaves().size(), 4u);
  std::vector<Tab> drawn = viewer.bodies_drawn;
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<Tab>{Tab::Board, Tab::Engine, Tab::MoveList, Tab::Database}));
}

TEST_F(DockViewTest, DraggingASplitterChangesItsFraction) {
  draw();
  const Rect s0 = splitter(0).rect;  // vertical: Engine below
  const Pos2 c0 = centre(s0);
  ui.drag(c0.x, c0.y, c0.x, c0.y + 69.4f, drawer());
  // The bar takes its thickness out of the space the two sides share. A drag of 69.4 pixels in
  // just under 700 adds about 0.1; the tolerance of 0.002 is roughly 1.4 pixels.
  const float total = area.height() - kSplitterThickness;
  EXPECT_NEAR(dock.main_tree().nodes[0].split.fraction, 0.75f + 69.4f / total, 0.002f);

  // Looked up after the first drag: the upper part has grown, so this bar is taller and its centre
  // has moved.
  const Rect s1 = splitter(1).rect;  // horizontal: Move List on the left
  const Pos2 c1 = centre(s1);
  ui.drag(c1.x, c1.y, c1.x + 99.4f, c1.y, drawer());
  EXPECT_NEAR(dock.main_tree().nodes[1].split.fraction, 0.25f + 99.4f / (area.width() - kSplitterThickness), 0.002f);
}

TEST_F(DockViewTest, SplitterDragStopsAtTheLimits) {
  draw();
  const Pos2 c = centre(splitter(0).rect);
  ui.drag(c.x, c.y, c.x, area.max.y + 500.0f, drawer());
  EXPECT_EQ(dock.main_tree().nodes[0].split.fraction, kMaxLoadedFraction);
  // The bar is now near the bottom; the old rectangle would miss it.
  draw();
  const Pos2 c2 = centre(splitter(0).rect);
  ui.drag(c2.x, c2.y, c2.x, -500.0f, drawer());
  EXPECT_EQ(dock.main_tree().nodes[0].split.fraction, kMinLoadedFraction);
}

TEST_F(DockViewTest, CloseButtonsPerTabAndMode) {
  // Stats shares the Board's strip without being active, so the view records five tabs on four
  // leaves, and a tab in the background is checked for its button as well.
  dock.main_tree().nodes[9].leaf.tabs.push_back(Tab::Stats);
  struct Row {
    AppMode mode;
    std::vector<Tab> with_close;
  };
  const Row rows[] = {
      {AppMode::GameReview, {Tab::Engine, Tab::MoveList, Tab::Database}},
      {AppMode::Puzzles, {Tab::Engine, Tab::MoveList, Tab::Database}},
      {AppMode::OpeningReview, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.mode));
    viewer.mode = r.mode;
    draw();
    ASSERT_EQ(view.drawn_tabs().size(), 5u);
    for (const auto& d : view.drawn_tabs()) {
      const bool expected = std::find(r.with_close.begin(), r.with_close.end(), d.tab) != r.with_close.end();
      EXPECT_EQ(d.close_button.has_value(), expected) << tab_title(d.tab);
    }
  }
}

TEST_F(DockViewTest, TheCloseButtonRemovesTheTab) {
  draw();
  // Copied out before the click, which redraws. The optional is set because the viewer starts in
  // GameReview, where Engine can be closed.
  const Rect close = *tab(Tab::Engine).close_button;
  const Pos2 c = centre(close);
  ui.click(c.x, c.y, drawer());
  EXPECT_FALSE(dock.holds(Tab::Engine));
  EXPECT_EQ(dock.main_tree().nodes[0].kind, NodeKind::Horizontal);  // its split folded
}

TEST_F(DockViewTest, ContextMenuEntriesPerTab) {
  dock.main_tree().nodes[9].leaf.tabs.push_back(Tab::Stats);
  using E = TabMenuEntry;
  struct Row {
    Tab tab;
    AppMode mode;
    std::vector<E> entries;
  };
  const Row rows[] = {
      {Tab::Board, AppMode::GameReview, {E::BoardEntries}},
      {Tab::Stats, AppMode::GameReview, {}},
      {Tab::Engine, AppMode::GameReview, {E::Eject, E::Close}},
      {Tab::MoveList, AppMode::Puzzles, {E::Eject, E::Close}},
      {Tab::Database, AppMode::GameReview, {E::Eject, E::Close}},
      {Tab::Engine, AppMode::OpeningReview, {}},
      {Tab::Board, AppMode::OpeningReview, {E::BoardEntries}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(tab_title(r.tab)) + " mode " + std::to_string(static_cast<int>(r.mode)));
    viewer.mode = r.mode;
    draw();
    open_menu(r.tab);
    std::vector<E> drawn;
    for (const auto& m : view.drawn_menu()) drawn.push_back(m.entry);
    EXPECT_EQ(drawn, r.entries);
    // Close the menu again with a click elsewhere.
    ui.click(area.max.x - 3, area.max.y - 3, drawer());
  }
}

TEST_F(DockViewTest, ContextMenuEjectAndClose) {
  draw();
  open_menu(Tab::Engine);
  ASSERT_EQ(view.drawn_menu().size(), 2u);
  // Entries are addressed by position, Eject first and Close second, so the order in which the
  // view lists them matters here.
  Pos2 eject = centre(view.drawn_menu()[0].rect);
  ui.click(eject.x, eject.y, drawer());
  auto found = dock.find(Tab::Engine);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].surface, 0u);
  EXPECT_EQ(dock.surfaces[found[0].surface].kind, SurfaceKind::Window);

  draw();
  open_menu(Tab::Database);
  ASSERT_EQ(view.drawn_menu().size(), 2u);
  Pos2 close = centre(view.drawn_menu()[1].rect);
  ui.click(close.x, close.y, drawer());
  EXPECT_FALSE(dock.holds(Tab::Database));
}

TEST_F(DockViewTest, DraggingTabsBetweenLeavesAndOut) {
  draw();
  // Move List onto the Board's tab strip: it joins that leaf.
  Pos2 from = centre(tab(Tab::MoveList).rect);
  Pos2 board = centre(tab(Tab::Board).rect);
  // Dropping 120 pixels right of the Board tab's centre lands behind it on the strip, hence the
  // order Board, Move List.
  ui.drag(from.x, from.y, board.x + 120.0f, board.y, drawer());
  auto found = dock.find(Tab::MoveList);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(dock.surfaces[0].tree.nodes[found[0].node].leaf.tabs, (std::vector<Tab>{Tab::Board, Tab::MoveList}));

  // The Board cannot leave the main area: dropped outside every leaf, nothing changes.
  draw();
  const DockState before = dock;
  from = centre(tab(Tab::Board).rect);
  ui.drag(from.x, from.y, 1200.0f, 800.0f, drawer());
  EXPECT_EQ(dock.all_tabs(), before.all_tabs());
  EXPECT_EQ(dock.surfaces.size(), 1u);

  // The Engine dropped outside becomes a floating window.
  draw();
  from = centre(tab(Tab::Engine).rect);
  ui.drag(from.x, from.y, 1200.0f, 800.0f, drawer());
  found = dock.find(Tab::Engine);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(dock.surfaces[found[0].surface].kind, SurfaceKind::Window);

  // The Database dropped on the right edge of the Board's body splits it.
  draw();
  const auto& leaves = view.drawn_leaves();
  const auto board_loc = dock.find(Tab::Board).front();
  Rect board_body;
  for (const auto& l : leaves)
    if (l.surface == 0 && l.node == board_loc.node) board_body = l.body;
  from = centre(tab(Tab::Database).rect);
  // Five pixels inside the right edge and at mid height, so the right side is the nearest one.
  ui.drag(from.x, from.y, board_body.max.x - 5.0f, centre(board_body).y, drawer());
  const auto db = dock.find(Tab::Database).front();
  const auto b = dock.find(Tab::Board).front();
  EXPECT_EQ(db.surface, 0u);
  // Compared by relation, not by index, because the moves above have folded the tree. A second
  // child is the right or lower side.
  EXPECT_EQ(Tree::parent_of(db.node), Tree::parent_of(b.node));
  EXPECT_EQ(db.node, Tree::second_child(Tree::parent_of(db.node)));
}

}  // namespace
}  // namespace morvex::app

namespace morvex::app {
namespace {

// A layout read back from the file: the floating window has been drawn in an
// earlier run, so it carries its place and size but no pending commands.
TEST(DockViewRestart, AFloatingPanelComesBackWithItsPlaceAndSize) {
  // The first case gives 520-120 by 380-80, so 400 by 300. The second is only 50 by 20, too small
  // for a window that was ever laid out, so the size falls back to the default. An expected_min of
  // -1 means that the position is not checked.
  struct Case {
    const char* what;
    Rect stored;
    Pos2 expected_min;
    Pos2 expected_size;
  };
  const Case cases[] = {
      {"placed before", Rect{{120, 80}, {520, 380}}, {120, 80}, {400, 300}},
      {"never laid out (a stub)", Rect{{40, 50}, {90, 70}}, {-1, -1}, {kFloatingWindowWidth, kFloatingWindowHeight}},
  };
  for (const auto& c : cases) {
    HeadlessUi ui;  // a new run: ImGui has never seen the window
    DockView view;
    TestViewer viewer;
    const Rect area{{0, 0}, {1000, 700}};
    DockState dock = default_dock_state();
    auto draw = [&] {
      ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(area.max.x, area.max.y));
        ImGui::Begin("dock host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        view.show(dock, area, viewer);
        ImGui::End();
      });
    };
    dock.eject(dock.find(Tab::Engine).front(), c.stored);
    Surface& floating = dock.surfaces.back();
    // Clearing the queued place and size and the is_new mark leaves the stored rectangle as the
    // source, which is the state after loading a layout.
    floating.window.next_position.reset();
    floating.window.next_size.reset();
    floating.window.is_new = false;
    draw();
    draw();
    ImGuiWindow* w = nullptr;
    // ImGui ignores what stands before ### when it forms the ID, so the title does not matter.
    // Child windows have names with a slash and are skipped.
    for (ImGuiWindow* x : ImGui::GetCurrentContext()->Windows)
      if (std::string(x->Name).find("###dock_window_") != std::string::npos && !std::string(x->Name).contains('/')) w = x;
    ASSERT_NE(w, nullptr) << c.what;
    EXPECT_FLOAT_EQ(w->Size.x, c.expected_size.x) << c.what;
    EXPECT_FLOAT_EQ(w->Size.y, c.expected_size.y) << c.what;
    if (c.expected_min.x >= 0) {
      EXPECT_FLOAT_EQ(w->Pos.x, c.expected_min.x) << c.what;
      EXPECT_FLOAT_EQ(w->Pos.y, c.expected_min.y) << c.what;
    }
    // Kept in the layout for the next save.
    EXPECT_FLOAT_EQ(dock.surfaces.back().window.screen_rect.width(), c.expected_size.x) << c.what;
  }
}

}  // namespace
}  // namespace morvex::app
