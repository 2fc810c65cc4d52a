#pragma once
// Helpers shared by the engine tests: the scripted engine under a chosen
// behaviour name, its log of received commands, waiting with a deadline, and
// checks that a child process is gone for good (ended and reaped).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/process.h"

namespace morvex::engine::testing {

// A temporary folder with symbolic links to the scripted engine, one per
// behaviour; removed with the value.
class FakeEngines {
 public:
  FakeEngines() {
    platform::ignore_sigpipe();
    auto base = std::filesystem::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("morvex-engine-") + std::to_string(::getpid()) + "-" +
                       (info ? std::string(info->test_suite_name()) + "." + info->name() : "x");
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder_ = base / name;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~FakeEngines() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FakeEngines(const FakeEngines&) = delete;
  FakeEngines& operator=(const FakeEngines&) = delete;

  // Path that starts the scripted engine with the given behaviour.
  std::string path(const std::string& behaviour) const {
    auto link = folder_ / behaviour;
    if (!std::filesystem::exists(link)) std::filesystem::create_symlink(MORVEX_FAKE_ENGINE, link);
    return link.string();
  }

  // Every line the engine started as `behaviour` has received so far.
  std::vector<std::string> log(const std::string& behaviour) const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / (behaviour + ".log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Polls `step` until `done` holds or the deadline passes; true when done.
inline bool wait_until(const std::function<bool()>& done, const std::function<void()>& step = [] {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    step();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// True when no process with this id exists: it has ended and been reaped
// (a zombie still answers kill(pid, 0)).
inline bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  auto function() {
    return [this] { return now; };
  }
};

}  // namespace morvex::engine::testing
