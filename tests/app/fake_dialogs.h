#pragma once

// A file-dialog backend for tests: each dialog waits until the test answers
// it, and records what it was asked.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace morvex::app::testing {

class FakeDialogs final : public platform::FileDialogBackend {
 public:
  struct Request {
    platform::NativeDialog dialog;
    std::string title;
    std::vector<platform::FileDialogFilter> filters;
  };
  // What the next open dialog answers; `fail_thread` makes its thread end without an answer.
  struct Answer {
    platform::DialogOutcome outcome;
    bool fail_thread = false;
  };

  platform::DialogOutcome show(platform::NativeDialog dialog, const std::string& title,
                               const std::vector<platform::FileDialogFilter>& filters) override {
    std::unique_lock lock(mutex_);
    requests_.push_back({dialog, title, filters});
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty(); });
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    if (answer.fail_thread) throw std::runtime_error("dialog thread failed");
    return answer.outcome;
  }

  void answer(Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
    changed_.notify_all();
  }
  void choose(std::vector<std::filesystem::path> paths) {
    answer({platform::DialogOutcome(std::optional(std::move(paths)))});
  }
  void cancel() { answer({platform::DialogOutcome(std::optional<std::vector<std::filesystem::path>>())}); }

  // Waits until `count` dialogs have been shown in all.
  bool wait_shown(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
  }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::deque<Answer> answers_;
};

}  // namespace morvex::app::testing
