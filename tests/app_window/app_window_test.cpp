#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/dock_json.h"
#include "app/model/dock_layout.h"
#include "app/shell/fonts.h"
#include "app/shell/main_window.h"
#include "app/shell/window_icon.h"
#include "app/ui/app.h"
#include "app/ui/widgets/text_faces.h"
#include "imgui.h"
#include "imgui_internal.h"  // ImTextCharToUtf8
#include "settings/engine_config.h"
#include "support/png_file.h"
#include "support/x_input.h"

// GLFW's X11 accessor (glfw3native.h would also pull in the XRandR headers).
extern "C" Display* glfwGetX11Display(void);

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using morvex::testing::write_png;

void pump(MainWindow& window, App& app, int frames) {
  for (int i = 0; i < frames; ++i) {
    glfwPollEvents();
    window.render_frame(app);
    window.present();
  }
}

TEST(WindowIcon, BuiltInDocumentRendersWithTransparentCorners) {
  auto icon = render_icon(builtin_icon_svg());
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  ASSERT_EQ(icon->rgba.size(), 65536u);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{127, 0}, std::pair{0, 127}, std::pair{127, 127}})
    EXPECT_EQ(icon->rgba[(static_cast<std::size_t>(y) * 128 + x) * 4 + 3], 0) << x << "," << y;
  EXPECT_EQ(icon->rgba[(64 * 128 + 64) * 4 + 3], 255);  // the middle is opaque
  EXPECT_FALSE(render_icon("this is not an SVG document").has_value());
  EXPECT_FALSE(render_icon("").has_value());
}

TEST(MainWindowUnderXvfb, StartsDrawsKeepsItsSizeRulesAndSavesOnExit) {
  const fs::path settings = fs::temp_directory_path() / ("morvex_window_test_" + std::to_string(::getpid()));
  fs::remove_all(settings);

  auto opened = MainWindow::open();
  ASSERT_TRUE(opened.has_value()) << opened.error();
  MainWindow& window = **opened;
  GLFWwindow* handle = window.handle();

  AppContext context;
  context.settings_dir = settings;
  context.wake_ui = &MainWindow::wake;
  App app = App::create(std::move(context));
  // The settings are written back at every start.
  EXPECT_TRUE(fs::exists(settings / settings::kEngineConfigFileName));
  EXPECT_EQ(app.layouts.dock, default_dock_state());

  pump(window, app, 5);

  EXPECT_EQ(glfwGetWindowAttrib(handle, GLFW_DECORATED), GLFW_FALSE);
  int width = 0, height = 0;
  glfwGetWindowSize(handle, &width, &height);
  EXPECT_EQ(width, kWindowWidth);
  EXPECT_EQ(height, kWindowHeight);

  // Every symbol the interface uses has a glyph of its own (no missing-glyph box).
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (ImWchar c : interface_symbols())
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << static_cast<unsigned>(c);
  // The strong, italic and monospace styles are faces of their own, each
  // with every symbol too.
  for (TextFace face : {TextFace::Strong, TextFace::Italic, TextFace::Monospace}) {
    const ImFont* styled = text_face(face);
    ASSERT_NE(styled, font) << static_cast<int>(face);
    EXPECT_NE(styled->FindGlyphNoFallback(U'±'), nullptr) << static_cast<int>(face);
    for (ImWchar c : interface_symbols())
      EXPECT_NE(styled->FindGlyphNoFallback(c), nullptr)
          << static_cast<int>(face) << " U+" << std::hex << static_cast<unsigned>(c);
  }

  // The drawn layout: every tab of the default layout has its strip entry, and
  // only Engine, Move List and Database have a close button.
  const auto& tabs = app.dock_view().drawn_tabs();
  ASSERT_EQ(tabs.size(), 4u);
  for (const auto& t : tabs) EXPECT_EQ(t.close_button.has_value(), t.tab != Tab::Board) << tab_title(t.tab);

  // Screenshot of the default layout, kept as a test artefact.
  window.render_frame(app);
  int fb_width = 0, fb_height = 0;
  const auto pixels = window.read_back_buffer(fb_width, fb_height);
  window.present();
  EXPECT_EQ(fb_width, kWindowWidth);
  EXPECT_EQ(fb_height, kWindowHeight);
  EXPECT_TRUE(write_png(MORVEX_SCREENSHOT_PATH, pixels, fb_width, fb_height));

  // The symbols of the interface texts, drawn for a look at the glyphs.
  window.render_frame([] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 200));
    ImGui::Begin("Symbols");
    std::string line;
    for (ImWchar c : interface_symbols()) {
      char utf8[5] = {};
      ImTextCharToUtf8(utf8, c);
      line += utf8;
      line += ' ';
    }
    ImGui::TextUnformatted(line.c_str());
    ImGui::TextUnformatted("\xE2\x99\x94\xE2\x99\x95 1\xC2\xBD \xC2\xB1 \xE2\x9C\x93 Save \xF0\x9F\x92\xBE  Search \xF0\x9F\x94\x8D");
    strong_text("Strong: Your move: Nf3 \xE2\x9C\x93 Saved \xF0\x9F\x92\xBE \xE2\x99\x98");
    italic_text("Italic: Outside repertoire \xE2\x80\xA6 \xE2\x99\x98");
    monospace_text("Mono:   1.     +1.50  \xC2\xB1" "1.50 \xE2\x9C\x93");
    ImGui::End();
  });
  const auto symbol_pixels = window.read_back_buffer(fb_width, fb_height);
  window.present();
  EXPECT_TRUE(write_png(MORVEX_SYMBOLS_PATH, symbol_pixels, fb_width, fb_height));

  // The loop sleeps while nothing happens, and a wake from another thread ends the sleep.
  {
    const auto start = std::chrono::steady_clock::now();
    window.wait(RepaintRequest{false, std::chrono::milliseconds(50)});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    std::thread waker([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      MainWindow::wake();
    });
    window.wait(RepaintRequest{});  // no timeout: only the wake ends this
    waker.join();
  }

  // No way around the minimum size, not even a direct request.
  glfwSetWindowSize(handle, 800, 500);
  pump(window, app, 10);
  glfwGetWindowSize(handle, &width, &height);
  EXPECT_GE(width, kMinWindowWidth);
  EXPECT_GE(height, kMinWindowHeight);

  // A layout change the exit hook must write: the Database tab closed with
  // View → Database, clicked as a user does.
  {
    Display* display = glfwGetX11Display();
    morvex::testing::XInput input(display);
    int wx = 0, wy = 0;
    glfwGetWindowPos(handle, &wx, &wy);
    const auto click = [&](const Rect& r) {
      input.move(wx + static_cast<int>((r.min.x + r.max.x) / 2), wy + static_cast<int>((r.min.y + r.max.y) / 2));
      pump(window, app, 2);
      input.press(1);
      pump(window, app, 2);
      input.release(1);
      pump(window, app, 2);
    };
    const auto view = app.menu_bar_layout().find_menu("View");
    ASSERT_TRUE(view.has_value());
    click(*view);
    const auto entry = app.menu_bar_layout().find_entry(MenuActionKind::ViewDatabase);
    ASSERT_TRUE(entry.has_value());
    click(*entry);
    pump(window, app, 2);
  }
  ASSERT_FALSE(app.layouts.dock.holds(Tab::Database));
  const DockState expected = app.layouts.dock;

  // Closing the window (as the close button does) ends the loop and runs the exit hook.
  window.control().close();
  window.run(app);
  EXPECT_TRUE(window.should_close());
  auto saved = load_dock_layout(settings);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->holds(Tab::Database));
  EXPECT_EQ(saved->all_tabs(), expected.all_tabs());
  EXPECT_EQ(validate_dock_layout(*saved), *saved);
  EXPECT_TRUE(fs::exists(settings / settings::kEngineConfigFileName));

  fs::remove_all(settings);
}

}  // namespace
}  // namespace morvex::app
