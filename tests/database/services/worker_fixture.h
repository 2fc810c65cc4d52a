#pragma once
// Helpers of the store worker tests: a temporary store folder, PGN texts,
// valid game rows, and a worker with a wait-for-events helper.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/services/store_worker.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace morvex::database::testing {

using morvex::testing::TempDir;

// `count` distinct short games (names differ, so none is a duplicate).
inline std::string pgn_games(int count, const std::string& prefix = "P") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "[Event \"Test\"]\n[White \"" + prefix + std::to_string(i) + "\"]\n[Black \"Opponent\"]\n";
    text += "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n";
  }
  return text;
}

using morvex::testing::read_file;
using morvex::testing::write_file;

inline GameRow valid_row(std::uint64_t id, const std::string& white) {
  GameRow row;
  row.game_id = id;
  row.white = white;
  row.black = "Black";
  row.result = "1-0";
  row.moves = "e4 e5 Nf3";
  row.event = "Event";
  row.date = "2024.03.01";
  return row;
}

inline std::vector<PositionRow> positions_for(std::uint64_t id, int plies) {
  std::vector<PositionRow> rows;
  for (int ply = 0; ply <= plies; ++ply) {
    PositionRow p;
    p.game_id = id;
    p.move_number = static_cast<std::uint16_t>(ply);
    p.position_hash = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(ply + 1);
    p.pawn_structure_hash = static_cast<std::uint64_t>(ply);
    if (ply != plies) p.next_move = "m" + std::to_string(ply);
    p.game_result = "1-0";
    rows.push_back(p);
  }
  return rows;
}

// A store created in a temporary folder and served by a worker.
class WorkerTest : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(120);

  // The folder of the store of the latest start().
  std::filesystem::path store_dir() const { return temp_.path() / ("store" + std::to_string(starts_)); }

  // A new store (in a folder of its own) and its worker.
  void start(WorkerHooks hooks = {}, WorkerSettings settings = {}) {
    ++starts_;
    auto store = ScalableDatabase::create(store_dir());
    ASSERT_TRUE(store) << store.error().display();
    auto handle = spawn_store_worker(std::move(*store), std::move(hooks), std::move(settings));
    ASSERT_TRUE(handle) << handle.error();
    handle_.emplace(std::move(*handle));
  }

  StoreWorkerHandle& worker() { return *handle_; }

  // The next event, waiting up to kWait.
  WorkerEvent next_event() {
    if (!handle_) {
      ADD_FAILURE() << "no worker";
      return WorkerEvent::WorkerPanic{"<no worker>"};
    }
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto event = handle_->try_recv_event()) return std::move(*event);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no event within the wait";
    return WorkerEvent::WorkerPanic{"<timeout>"};
  }

  // Events up to and including the first of type T.
  template <class T>
  std::vector<WorkerEvent> events_until() {
    std::vector<WorkerEvent> events;
    for (;;) {
      events.push_back(next_event());
      if (events.back().is<T>()) return events;
      if (events.back().is<WorkerEvent::WorkerPanic>()) {
        ADD_FAILURE() << events.back().get_if<WorkerEvent::WorkerPanic>()->message;
        return events;
      }
    }
  }

  // The one event answering a short command.
  template <class T>
  T reply() {
    auto event = next_event();
    EXPECT_TRUE(event.is<T>()) << "got " << event.name();
    if (auto* value = event.get_if<T>()) return *value;
    return T{};
  }

  std::string names(const std::vector<WorkerEvent>& events) {
    std::string text;
    for (const auto& e : events) text += std::string(e.name()) + " ";
    return text;
  }

  void TearDown() override {
    if (handle_) std::move(*handle_).shutdown();
    handle_.reset();
  }

  TempDir temp_;
  int starts_ = 0;
  std::optional<StoreWorkerHandle> handle_;
};

}  // namespace morvex::database::testing
