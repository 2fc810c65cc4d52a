#pragma once

// The tab viewer of the main window's dock: each tab's title, body and rules.

#include "app/ui/shell/tab_viewer.h"

namespace morvex::app {

class App;

class MainTabViewer final : public TabViewer {
 public:
  explicit MainTabViewer(App& app) : app_(app) {}
  void ui(Tab tab) override;
  void context_menu(Tab tab) override;
  bool closeable(Tab tab) const override;
  bool allowed_in_windows(Tab tab) const override;

 private:
  App& app_;
};

}  // namespace morvex::app
