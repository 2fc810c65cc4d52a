#pragma once

// A fixture for tests that run the whole application headless: the App with
// a settings folder in a temporary folder, its frames drawn one by one, and
// frames drawn until something the background threads (database workers,
// the open thread, engines) answer later has happened.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/headless_ui.h"
#include "app/no_window.h"
#include "app/ui/app.h"
#include "support/temp_dir.h"

namespace morvex::app::testing {

class AppFrameTest : public ::testing::Test {
 protected:
  // The application, started with the fixture's settings folder unless the
  // context names another.
  App& start_app(AppContext context = {}) {
    if (!context.settings_dir) context.settings_dir = settings_dir();
    app_.emplace(App::create(std::move(context)));
    return *app_;
  }

  App& app() { return *app_; }
  std::filesystem::path settings_dir() const { return dir_.path() / "settings"; }

  void frame() {
    ui_.frame([&] { app_->update(window_); });
  }

  // Frames until `done` holds; false when `limit` passes first.
  bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A new database `name` in the temporary folder, opened through the
  // manager's open thread and given `designation`; the only open database.
  void open_designated_database(const std::string& name, DatabaseDesignation designation) {
    ManagerOptions options;
    options.config_path = dir_.path() / "db_manager_config.json";
    app_->state.db_manager = DatabaseManager::load_config(std::move(options));
    ASSERT_TRUE(app_->state.db_manager.open_or_create(dir_.path() / name).has_value());
    ASSERT_TRUE(frames_until([&] { return !app_->state.db_manager.tabs.empty(); }));
    app_->state.db_manager.set_designation(0, designation);
  }
  void open_puzzle_database(const std::string& name = "tactics") {
    open_designated_database(name, DatabaseDesignation::Puzzle);
  }

  morvex::testing::TempDir dir_;
  HeadlessUi ui_;
  NoWindow window_;
  std::optional<App> app_;
};

}  // namespace morvex::app::testing
