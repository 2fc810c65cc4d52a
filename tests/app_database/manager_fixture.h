#pragma once
// Helpers of the database manager tests: a manager over real columnar stores
// in a temporary folder, served by real store workers, with a fake clock, a
// captured diagnostics stream and a record of the commands the workers ran.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/database/database_manager.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app::testing {

using morvex::testing::read_file;
using morvex::testing::TempDir;
using morvex::testing::write_file;
using Cmd = database::WorkerCommand;
using Ev = database::WorkerEvent;

// Commands the store workers ran, in the order they ran them (any worker).
struct CommandLog {
  std::mutex mutex;
  std::vector<database::WorkerCommand> commands;
  // Runs on the worker's thread before each command (a test holds a worker
  // in a command this way); set through hold_in.
  std::function<void(const database::WorkerCommand&)> on_command;

  void add(const database::WorkerCommand& command) {
    std::function<void(const database::WorkerCommand&)> hook;
    {
      std::lock_guard lock(mutex);
      commands.push_back(command);
      hook = on_command;
    }
    if (hook) hook(command);
  }
  void hold_in(std::function<void(const database::WorkerCommand&)> hook) {
    std::lock_guard lock(mutex);
    on_command = std::move(hook);
  }
  template <class T>
  std::size_t count() {
    return all<T>().size();
  }
  template <class T>
  std::vector<T> all() {
    std::lock_guard lock(mutex);
    std::vector<T> out;
    for (const auto& c : commands) {
      if (const T* t = c.get_if<T>()) out.push_back(*t);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex);
    commands.clear();
  }
};

// A game record as the board gives it (id 0).
inline game::GameRecord board_record(const std::string& white, std::vector<std::string> moves = {"e4", "e5", "Nf3"}) {
  game::GameRecord record;
  record.metadata.white = white;
  record.metadata.black = "Opponent";
  record.metadata.result = game::GameResult::WhiteWins;
  record.metadata.event = "Club";
  record.moves = std::move(moves);
  return record;
}

class ManagerTest : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(60);

  ManagerTest() { manager_ = make_manager(); }

  ~ManagerTest() override {
    // No open thread may still write into the temporary folder.
    pump_until([&] { return !manager_.open_pending(); });
  }

  // `configure_import`: the workers' hook for every import they run.
  DatabaseManager make_manager(std::function<void(database::ImportConfig&)> configure_import = {}) {
    ManagerOptions options;
    options.worker_hooks.configure_import = std::move(configure_import);
    options.config_path = config_path();
    options.now = [this] { return clock_; };
    options.diagnostics = &diagnostics_;
    options.wake_ui = [wakes = wakes_] { ++*wakes; };
    options.worker_hooks.before_command = [log = log_](const database::WorkerCommand& c) { log->add(c); };
    return DatabaseManager::load_config(std::move(options));
  }

  std::filesystem::path config_path() const { return temp_.path() / "settings" / "db_manager_config.json"; }
  std::filesystem::path folder(const std::string& name) const { return temp_.path() / name; }

  // One frame of the application's database steps.
  void frame(std::optional<std::uint64_t> position = std::nullopt) {
    manager_.poll_events(position);
    manager_.poll_paste();
  }

  // Frames until `done` holds; a failure when it never does.
  bool pump_until(const std::function<bool()>& done, std::optional<std::uint64_t> position = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "condition not met within the wait";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame(position);
    }
    return true;
  }

  // Opens (creating when needed) a database folder through the open thread;
  // returns its tab index.
  std::size_t open(const std::string& name) {
    const std::size_t before = manager_.tabs.size();
    auto opened = manager_.open_or_create(folder(name));
    EXPECT_TRUE(opened) << opened.error();
    pump_until([&] { return manager_.tabs.size() > before; });
    return manager_.tabs.size() - 1;
  }

  // The replies of the databases are in: nothing outstanding that the test
  // started (every awaited save, paste or split has answered).
  void settle() {
    // A GetGames to every worker comes back only after everything sent
    // before it, since each worker runs its commands in order.
    std::vector<std::pair<OpenDatabaseId, std::uint64_t>> probes;
    for (auto& tab : manager_.tabs) {
      const std::uint64_t id = manager_.take_request_id();
      tab.worker.send(Cmd::GetGames{{}, id});
      probes.emplace_back(tab.id, id);
    }
    // Each reply is taken in the frame it arrives: replies nobody waits for
    // do not outlive the next frame.
    pump_until([&] {
      std::erase_if(probes,
                    [&](const auto& probe) { return take_games_loaded(probe.first, probe.second).has_value(); });
      return probes.empty();
    });
    frame();
  }

  // Takes the GamesLoaded reply `id` from a tab's queue, when it is there.
  std::optional<std::vector<database::GameRow>> take_games_loaded(OpenDatabaseId database, std::uint64_t id) {
    DatabaseTab* tab = manager_.find_tab(database);
    if (!tab) return std::nullopt;
    for (auto it = tab->pending_events.begin(); it != tab->pending_events.end(); ++it) {
      const auto* loaded = it->get_if<Ev::GamesLoaded>();
      if (!loaded || loaded->request_id != id) continue;
      auto rows = loaded->result ? *loaded->result : std::vector<database::GameRow>{};
      tab->pending_events.erase(it);
      return rows;
    }
    return std::nullopt;
  }

  // Every game of tab `index`, in id order.
  std::vector<database::GameRow> games_of(std::size_t index) {
    const OpenDatabaseId database = manager_.tabs.at(index).id;
    const std::uint64_t id = manager_.take_request_id();
    manager_.tabs[index].worker.send(Cmd::Search{database::SearchFilter{}, std::nullopt, id, 0, 1000,
                                                 database::SortSpec{database::SortColumn::Moves,
                                                                    database::SortDirection::Ascending}});
    std::optional<std::vector<database::GameRow>> rows;
    pump_until([&] {
      DatabaseTab* tab = manager_.find_tab(database);
      for (auto it = tab->pending_events.begin(); it != tab->pending_events.end(); ++it) {
        const auto* result = it->get_if<Ev::SearchResult>();
        if (!result || result->query_id != id) continue;
        EXPECT_TRUE(result->result) << result->result.error().display();
        rows = result->result ? result->result->rows : std::vector<database::GameRow>{};
        tab->pending_events.erase(it);
        return true;
      }
      return false;
    });
    std::vector<database::GameRow> sorted = rows.value_or(std::vector<database::GameRow>{});
    std::ranges::sort(sorted, [](const auto& a, const auto& b) { return a.game_id < b.game_id; });
    return sorted;
  }

  std::vector<std::string> whites_of(std::size_t index) {
    std::vector<std::string> names;
    for (const auto& row : games_of(index)) names.push_back(row.white);
    return names;
  }

  // Saves board games into tab `index` and waits for the store to confirm.
  void save_games(std::size_t index, const std::vector<std::string>& whites) {
    manager_.selected = index;
    for (const std::string& white : whites) ASSERT_TRUE(manager_.save_game(board_record(white)));
    settle();
    (void)manager_.take_status_line();
  }

  TempDir temp_{"morvex-manager"};
  ManagerClock::time_point clock_ = ManagerClock::time_point{} + std::chrono::hours(1);
  std::ostringstream diagnostics_;
  std::shared_ptr<CommandLog> log_ = std::make_shared<CommandLog>();
  std::shared_ptr<std::atomic<int>> wakes_ = std::make_shared<std::atomic<int>>(0);
  DatabaseManager manager_;
};

}  // namespace morvex::app::testing
