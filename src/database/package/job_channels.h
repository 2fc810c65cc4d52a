#pragma once
// The user-interface side of a job that runs on its own thread and reports
// progress messages and one outcome over two channels.

#include <optional>
#include <utility>

#include "util/channel.h"

namespace morvex::database::package {

template <class Progress, class Outcome>
struct DrainedJob {
  std::optional<Progress> progress;  // the last message waiting, if any
  std::optional<Outcome> outcome;    // present once the job has ended
};

// Takes every waiting progress message without blocking, keeping the last,
// then tries once for the outcome. A thread gone without an outcome gives
// `ended()` in its place, so a job always ends exactly once.
template <class Progress, class Outcome, class Ended>
DrainedJob<Progress, Outcome> drain_job(util::Receiver<Progress>& progress, util::Receiver<Outcome>& result,
                                        Ended ended) {
  DrainedJob<Progress, Outcome> drained;
  for (auto message = progress.try_recv(); message; message = progress.try_recv()) {
    drained.progress = std::move(*message);
  }
  auto outcome = result.try_recv();
  if (outcome) {
    drained.outcome = std::move(*outcome);
  } else if (outcome.error() == util::RecvError::Disconnected) {
    drained.outcome = ended();
  }
  return drained;
}

}  // namespace morvex::database::package
