#include "app/ui/main_tab_viewer.h"

#include <string>

#include "app/ui/app.h"
#include "app/ui/stats_position_chooser.h"
#include "imgui.h"

namespace morvex::app {

namespace {

// Until a panel draws its own content, the tab shows its title, centred and weak.
void placeholder_body(Tab tab) {
  const std::string title(tab_title(tab));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(title.c_str());
  const ImVec2 at = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - size.x) * 0.5f), at.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
  ImGui::TextDisabled("%s", title.c_str());
}

}  // namespace

void MainTabViewer::ui(Tab tab) {
  switch (tab) {
    case Tab::Board:
    case Tab::Engine:
    case Tab::MoveList:
    case Tab::Database: placeholder_body(tab); break;
    case Tab::Stats:
      stats_tab_header();
      placeholder_body(tab);
      break;
  }
}

void MainTabViewer::context_menu(Tab) {
  // The board's own entries join here once the board panel exists.
}

bool MainTabViewer::closeable(Tab tab) const { return is_closeable(tab, app_.state.mode); }

bool MainTabViewer::allowed_in_windows(Tab tab) const { return morvex::app::allowed_in_windows(tab, app_.state.mode); }

void MainTabViewer::stats_tab_header() {
  const float row_y = ImGui::GetCursorPosY();
  stats_panel_position_chooser(app_.layouts.opening_panel_position, app_.opening_dock_rebuild,
                               app_.context().settings_dir);
  ImGui::SetCursorPosY(row_y + ImGui::GetFrameHeightWithSpacing());
  ImGui::Separator();
}

}  // namespace morvex::app
