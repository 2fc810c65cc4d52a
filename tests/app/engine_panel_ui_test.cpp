// The Engine tab drawn headless: what is drawn for each state and what the
// pointer does to it.

#include <gtest/gtest.h>

#include <string>

#include "app/ui/app.h"
#include "app/ui/engine/engine_panel.h"
#include "headless_ui.h"
#include "imgui_internal.h"

namespace morvex::app {
namespace {

using engine::EngineState;

class EngineTabHeadless : public ::testing::Test {
 protected:
  void body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window_size);
    ImGui::Begin("Engine tab");
    show_engine_panel(app);
    ImGui::End();
  }
  void draw() {
    ui.frame([&] { body(); });
  }
  const DrawnEngineItem* item(const std::string& key) const {
    for (const auto& drawn : app.state.engine_panel.drawn_items)
      if (drawn.key == key) return &drawn;
    return nullptr;
  }
  void click(const std::string& key) {
    draw();
    const DrawnEngineItem* target = item(key);
    ASSERT_NE(target, nullptr) << key;
    const Pos2 at{(target->rect.min.x + target->rect.max.x) * 0.5f, (target->rect.min.y + target->rect.max.y) * 0.5f};
    ui.click(at.x, at.y, [&] { body(); });
  }
  bool window_shown(const char* name) const {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active;  // begun in the last frame
  }

  testing::HeadlessUi ui;
  App app = App::create({});
  ImVec2 window_size{1200, 800};
};

TEST_F(EngineTabHeadless, EmptyStateLoadButtonsAskForAnExecutable) {
  draw();
  ASSERT_NE(item("Load Engine (Slot A)"), nullptr);
  ASSERT_NE(item("Load Engine (Slot B)"), nullptr);
  EXPECT_TRUE(item("Load Engine (Slot A)")->enabled);
  click("Load Engine (Slot B)");
  EXPECT_EQ(app.state.engine_panel.engine_file_request, EngineSlot::B);
  EXPECT_EQ(app.state.engine_panel.engine_file_title, "Select UCI Engine Executable for Slot B");
  // While that dialog is pending neither button can start another.
  draw();
  EXPECT_FALSE(item("Load Engine (Slot A)")->enabled);
  EXPECT_FALSE(item("Load Engine (Slot B)")->enabled);
  click("Profiles");
  EXPECT_TRUE(app.state.engine_panel.engine_profiles_open);
  draw();
  EXPECT_TRUE(window_shown("Engine Profiles"));
}

TEST_F(EngineTabHeadless, ASlotInErrorCountsAsLoaded) {
  app.state.engine_a.load("/nonexistent/engine");
  ASSERT_EQ(app.state.engine_a.state(), EngineState::Error);
  draw();
  EXPECT_EQ(item("Load Engine (Slot A)"), nullptr);
  ASSERT_NE(item("Load Engine (Slot B)"), nullptr);
  ASSERT_NE(item("A:Start"), nullptr);
  EXPECT_FALSE(item("A:Start")->enabled);
  EXPECT_FALSE(item("A:Stop")->enabled);
  EXPECT_TRUE(item("A:Unload")->enabled);
  EXPECT_TRUE(item("A:Settings")->enabled);
  EXPECT_TRUE(item("A:Load Engine")->enabled);
  EXPECT_EQ(item("B:Start"), nullptr);

  // The line count: "+" up to 10, "−" down to 1, never past either end.
  for (int i = 0; i < 12; ++i) click("A:+");
  EXPECT_EQ(app.state.engine_a.multi_pv(), 10);
  for (int i = 0; i < 12; ++i) click("A:\u2212");
  EXPECT_EQ(app.state.engine_a.multi_pv(), 1);

  // The save row replaces the slot's own save button while it is open.
  click("A:Save Profile");
  EXPECT_EQ(app.state.engine_panel.save_profile_slot, EngineSlot::A);
  draw();
  EXPECT_EQ(item("A:Save Profile"), nullptr);
  EXPECT_NE(item("save row:Confirm"), nullptr);

  // Settings opens the options window for this slot; Cancel closes it.
  click("A:Settings");
  EXPECT_EQ(app.state.engine_panel.options_window_slot, EngineSlot::A);
  draw();
  EXPECT_TRUE(window_shown("Engine A Settings###engine_options"));
  click("options:Cancel");
  EXPECT_FALSE(app.state.engine_panel.engine_options_open);

  click("A:Unload");
  EXPECT_EQ(app.state.engine_a.state(), EngineState::Idle);
  draw();
  EXPECT_NE(item("Load Engine (Slot A)"), nullptr);  // back to the empty state
}

// With one slot loaded the other slot's load button stays in view: beside
// the frame's top in a low wide pane (the tab's first place, under the
// board), under the frame in a narrow one.
TEST_F(EngineTabHeadless, TheOtherSlotsLoadButtonStaysInThePane) {
  struct Case {
    ImVec2 size;
    bool beside;
  };
  const Case cases[] = {{ImVec2(1400, 215), true}, {ImVec2(1000, 215), true}, {ImVec2(560, 800), false}};
  app.state.engine_a.load("/nonexistent/engine");
  ASSERT_EQ(app.state.engine_a.state(), EngineState::Error);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.x);
    window_size = c.size;
    draw();
    draw();
    const DrawnEngineItem* load_b = item("Load Engine (Slot B)");
    const DrawnEngineItem* unload = item("A:Unload");
    ASSERT_NE(load_b, nullptr);
    ASSERT_NE(unload, nullptr);
    EXPECT_LE(load_b->rect.max.y, c.size.y);
    EXPECT_LE(load_b->rect.max.x, c.size.x);
    if (c.beside) {
      EXPECT_LT(load_b->rect.max.y, unload->rect.min.y) << "at the frame's top";
      EXPECT_GT(load_b->rect.min.x, unload->rect.max.x) << "right of the frame";
    } else {
      EXPECT_GT(load_b->rect.min.y, unload->rect.max.y) << "under the frame";
    }
    click("Load Engine (Slot B)");
    EXPECT_EQ(app.state.engine_panel.engine_file_request, EngineSlot::B);
    app.state.engine_panel.engine_file_request.reset();  // the dialog is not opened headless
  }
}

TEST_F(EngineTabHeadless, ARunningReviewShowsOnlyItsProgress) {
  app.state.engine_panel.engine_profiles_open = true;
  app.state.engine_panel.save_profile_slot = EngineSlot::A;
  using training::GameReviewStatus;
  for (GameReviewStatus running : {GameReviewStatus{training::ReviewStarting{}},
                                   GameReviewStatus{training::ReviewAnalyzing{3, 40}},
                                   GameReviewStatus{training::ReviewSummarizing{}}}) {
    app.state.review.status = running;
    draw();
    draw();
    EXPECT_TRUE(app.state.engine_panel.drawn_items.empty()) << running.index();
    EXPECT_FALSE(window_shown("Engine Profiles")) << running.index();
    // The flags survive the run.
    EXPECT_TRUE(app.state.engine_panel.engine_profiles_open);
  }
  app.state.review.status = training::ReviewFailed{"Set a default engine profile before running Game Review"};
  draw();
  EXPECT_TRUE(window_shown("Engine Profiles"));
  EXPECT_NE(item("Load Engine (Slot A)"), nullptr);
  EXPECT_NE(item("save row:Confirm"), nullptr);
}

}  // namespace
}  // namespace morvex::app
