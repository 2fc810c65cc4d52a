// Draining a job's two channels: the last progress, and an outcome exactly
// once, also when the thread went without sending one.

#include "database/package/job_channels.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::database::package {
namespace {

TEST(DrainJob, LastProgressOutcomeAndAThreadGoneSilent) {
  auto [progress_tx, progress_rx] = util::make_channel<int>();
  auto [result_tx, result_rx] = util::make_channel<std::string>();
  auto ended = [] { return std::string("ended without a result"); };

  auto drained = drain_job(progress_rx, result_rx, ended);
  EXPECT_FALSE(drained.progress);
  EXPECT_FALSE(drained.outcome) << "still running";

  ASSERT_TRUE(progress_tx.send(1));
  ASSERT_TRUE(progress_tx.send(2));
  ASSERT_TRUE(progress_tx.send(3));
  drained = drain_job(progress_rx, result_rx, ended);
  EXPECT_EQ(drained.progress, 3);
  EXPECT_FALSE(drained.outcome);

  ASSERT_TRUE(result_tx.send("done"));
  drained = drain_job(progress_rx, result_rx, ended);
  EXPECT_FALSE(drained.progress);
  EXPECT_EQ(drained.outcome, "done");

  result_tx.close();  // the thread is gone and sent nothing more
  drained = drain_job(progress_rx, result_rx, ended);
  EXPECT_EQ(drained.outcome, "ended without a result");
}

}  // namespace
}  // namespace morvex::database::package
