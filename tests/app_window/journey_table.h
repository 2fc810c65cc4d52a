#pragma once
// Tables of user journeys in the real window. A row is what a user does,
// named for it, walked by input only (clicks, drags, keys, answers typed
// into the file dialogs) and checked on what the user sees at its end: a
// status text, a row, a file on disk, a screenshot. The rows of one table
// share one program start and run in their order; a row leaves the window
// as it found it (no window of its own left open), so one that fails does
// not take the next ones with it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "support/temp_dir.h"

namespace morvex::app::testing {

// What the journeys of one table share: the window over a settings folder
// of its own, and file dialogs that the test answers as the user would.
class JourneyWorld {
  // First member: the folders outlive the program that works in them.
  morvex::testing::TempDir temp_{"morvex-journeys"};

 public:
  // `prepare` writes what the user had before the program starts (an engine
  // profile in the settings, a PGN file to import).
  explicit JourneyWorld(const std::function<void(const std::filesystem::path& home)>& prepare = {}) {
    std::filesystem::create_directories(home() / "settings");
    if (prepare) prepare(home());
    driver.emplace(home() / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  }

  const std::filesystem::path& home() const { return temp_.path(); }
  App& app() { return driver->app(); }

  // Answers the next file dialog the program opens with these paths, as a
  // user choosing or typing them; false when no dialog opened.
  bool answer_dialog(std::vector<std::filesystem::path> paths) {
    if (!wait_for_dialog()) return false;
    dialogs->choose(std::move(paths));
    ++answered_;
    return true;
  }
  bool cancel_dialog() {
    if (!wait_for_dialog()) return false;
    dialogs->cancel();
    ++answered_;
    return true;
  }
  // The title of the last dialog the program opened.
  std::string last_dialog_title() {
    const auto shown = dialogs->requests();
    return shown.empty() ? std::string() : shown.back().title;
  }
  // Every file dialog opened so far has been answered.
  bool no_dialog_waiting() { return dialogs->requests().size() == answered_; }

  // The status line's text, or empty.
  std::string status() { return app().toolbar.status.value_or(""); }
  // Frames until the status line shows exactly `text`.
  bool status_becomes(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return driver->frames_until([&] { return status() == text; }, limit);
  }
  // Frames until the status line's text begins with `start`.
  bool status_starts(const std::string& start, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return driver->frames_until([&] { return status().starts_with(start); }, limit);
  }
  // The status line dismissed with its ✕, as a user clears it.
  void dismiss_status() {
    driver->frames(1);
    if (const auto& x = app().toolbar_row().dismiss_status)
      driver->click((x->min.x + x->max.x) * 0.5f, (x->min.y + x->max.y) * 0.5f);
  }

  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::optional<WindowDriver> driver;

 private:
  bool wait_for_dialog() {
    return driver->frames_until([&] { return dialogs->requests().size() > answered_; }, std::chrono::seconds(20));
  }

  std::size_t answered_ = 0;
};

// One row of a table: the test's name says what the user does.
struct Journey {
  const char* name;
  void (*walk)(JourneyWorld&);
};

inline std::string journey_name(const ::testing::TestParamInfo<Journey>& info) { return info.param.name; }

// The fixture of one table: its rows share the world `Table::make_world()`
// gives (none: the table is skipped, with `Table::kSkipReason`).
template <typename Table>
class JourneyTable : public ::testing::TestWithParam<Journey> {
 protected:
  static void SetUpTestSuite() { world_ = Table::make_world(); }
  static void TearDownTestSuite() { world_.reset(); }
  // Walks this test's row in the shared window.
  void walk() {
    if (!world_) GTEST_SKIP() << Table::kSkipReason;
    ASSERT_TRUE(world_->driver->ok()) << world_->driver->error();
    GetParam().walk(*world_);
  }
  static inline std::unique_ptr<JourneyWorld> world_;
};

}  // namespace morvex::app::testing
