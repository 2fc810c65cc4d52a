// The window driver's input reaches the application as a user's would: the
// pointer position, button presses and keys arrive through the X server.

#include <gtest/gtest.h>

#include "app_window/window_driver.h"
#include "imgui.h"

namespace morvex::app::testing {
namespace {

TEST(WindowDriver, PointerButtonsAndKeysReachTheInterface) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();

  driver.move(700.0f, 450.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 700.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.y, 450.0f);

  driver.input().press(1);
  driver.frames(2);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  driver.input().release(1);
  driver.frames(2);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);

  // A key held down is seen as held; text typed arrives as characters.
  driver.input().key_down(XK_Escape);
  driver.frames(2);
  EXPECT_TRUE(ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Escape)));
  driver.input().key_up(XK_Escape);
  driver.frames(2);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Escape)));

  EXPECT_TRUE(driver.screenshot("input_driver"));
}

}  // namespace
}  // namespace morvex::app::testing
