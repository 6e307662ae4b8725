// The scan-ahead's policy, without a thread: who takes which entry, when the
// walk must wait, and what a question or the end of the run stops.
#include "app/scan_ahead_queue.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(ScanAheadQueue, WorkersTakeInWalkOrderAndTheWalkAppliesTheHeadOnly) {
  ScanAheadQueue q(4, 1000);
  EXPECT_EQ(q.Add(true), 0u);
  EXPECT_EQ(q.Add(false), 1u);  // a line of the walk's own: never a worker's
  EXPECT_EQ(q.Add(true), 2u);
  size_t n = 99;
  ASSERT_TRUE(q.Take(n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(q.Take(n));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(q.Take(n));
  // The head is a worker's until it is done; the walk waits for it.
  EXPECT_FALSE(q.TakeHeadForWalk());
  EXPECT_FALSE(q.HeadReady());
  q.Done(2, 10);  // done behind the head: the head still waits
  EXPECT_FALSE(q.HeadReady());
  q.Done(0, 10);
  EXPECT_TRUE(q.HeadReady());
  q.Applied();
  EXPECT_EQ(q.Head(), 1u);
  EXPECT_TRUE(q.TakeHeadForWalk());  // the walk's own line
  q.Applied();
  EXPECT_TRUE(q.HeadReady());
  q.Applied();
  EXPECT_TRUE(q.Empty());
}

TEST(ScanAheadQueue, TheWalkScansAHeadNobodyTookAndWorkersPassOverIt) {
  ScanAheadQueue q(4, 1000);
  q.Add(true);
  q.Add(true);
  EXPECT_TRUE(q.TakeHeadForWalk());
  EXPECT_EQ(q.Waiting(), 1u);
  size_t n = 99;
  ASSERT_TRUE(q.Take(n));
  EXPECT_EQ(n, 1u);
}

TEST(ScanAheadQueue, BoundedByEntriesAndByTheLinesHeld) {
  ScanAheadQueue q(3, 100);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(q.HasRoom());
    q.Add(true);
  }
  EXPECT_FALSE(q.HasRoom());  // three ahead: the walk applies the head first
  size_t n = 0;
  ASSERT_TRUE(q.Take(n));
  q.Done(n, 60);
  q.Applied();
  EXPECT_TRUE(q.HasRoom());
  ASSERT_TRUE(q.Take(n));
  q.Done(n, 101);  // more lines held than allowed: no more until applied
  q.Add(true);
  EXPECT_FALSE(q.HasRoom());
  q.Applied();
  EXPECT_TRUE(q.HasRoom());
}

TEST(ScanAheadQueue, NothingIsTakenWhileAQuestionWaitsOrOnceStopped) {
  ScanAheadQueue q(8, 1000);
  q.Add(true);
  q.Add(true);
  q.Pause(true);
  size_t n = 0;
  EXPECT_FALSE(q.Take(n));
  q.Pause(false);
  ASSERT_TRUE(q.Take(n));
  EXPECT_EQ(n, 0u);
  q.Stop();
  EXPECT_TRUE(q.Stopped());
  EXPECT_FALSE(q.Take(n));
}

}  // namespace
}  // namespace dv
