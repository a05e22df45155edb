/*
 * Exercises the cancellation tree of Context. Background is a root that never ends, and
 * WithCancel, WithTimeout and WithDeadline each derive a child and return it with its cancel
 * function. Ending a context ends its descendants but not its parent or its siblings, Err keeps
 * the first reason, and OnDone callbacks run once: on the canceller's thread, or on the timer
 * thread when a deadline passes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/utils/Context.h"
#include "tests/support/Matchers.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  auto bg = Context::Background();
  EXPECT_FALSE(bg->Done());
  EXPECT_TRUE(testing::IsOk(bg->Err()));
  // WaitFor returns false when the context is still running after the wait.
  EXPECT_FALSE(bg->WaitFor(1ms));
}

TEST(Context, CancelFlowsDownNotUp) {
  // The tree built here: task has two children, file with a 300 s time-out, and sibling.
  auto [task, cancel_task] = Context::WithCancel(Context::Background());
  auto [file, cancel_file] = Context::WithTimeout(task, 300s);
  auto [sibling, cancel_sibling] = Context::WithCancel(task);
  cancel_sibling();
  EXPECT_TRUE(sibling->Err().IsCanceled());
  EXPECT_FALSE(task->Done()) << "cancelling a child must not end its parent";
  EXPECT_FALSE(file->Done());
  cancel_task();
  EXPECT_TRUE(task->Err().IsCanceled());
  EXPECT_TRUE(file->Err().IsCanceled());
  EXPECT_EQ(file->Err().text(), "context canceled");
  cancel_task();  // Twice is harmless.
  cancel_file();
  EXPECT_TRUE(file->Err().IsCanceled());
}

TEST(Context, DeadlineReportsItsReasonAndWakesWaiters) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 50ms);
  EXPECT_FALSE(ctx->Done());
  // True once the 50 ms deadline fires; the 5 s is only a ceiling.
  EXPECT_TRUE(ctx->WaitFor(5s));
  EXPECT_TRUE(ctx->Err().IsDeadlineExceeded());
  EXPECT_EQ(ctx->Err().text(), "context deadline exceeded");
  cancel();  // Cancel after the deadline keeps the first reason.
  EXPECT_TRUE(ctx->Err().IsDeadlineExceeded());
}

TEST(Context, ChildInheritsEarlierParentDeadline) {
  auto [parent, cancel_parent] = Context::WithTimeout(Context::Background(), 30ms);
  // The child asks for 300 s but cannot outlive its parent, so it takes the parent's 30 ms
  // deadline.
  auto [child, cancel_child] = Context::WithTimeout(parent, 300s);
  ASSERT_TRUE(child->Deadline().has_value());
  EXPECT_EQ(*child->Deadline(), *parent->Deadline());
  child->Wait();
  EXPECT_TRUE(child->Err().IsDeadlineExceeded());
}

TEST(Context, DerivedFromEndedContextEndsAtOnce) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, c2] = Context::WithTimeout(parent, 300s);
  EXPECT_TRUE(child->Err().IsCanceled());
  // A deadline one second in the past ends the context as it is made.
  auto [past, c3] = Context::WithDeadline(Context::Background(), Context::Clock::now() - 1s);
  EXPECT_TRUE(past->Err().IsDeadlineExceeded());
}

TEST(Context, CallbacksRunOnceAndCanBeRemoved) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> runs{0};
  std::atomic<int> removed_runs{0};
  ctx->OnDone([&] { ++runs; });
  const auto id = ctx->OnDone([&] { ++removed_runs; });
  EXPECT_TRUE(ctx->RemoveCallback(id));
  // Two threads race to cancel, each lambda holding its own copy of cancel, and the callback still
  // runs once.
  std::thread a([&, c = cancel] { c(); });
  std::thread b([&, c = cancel] { c(); });
  a.join();
  b.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(removed_runs.load(), 0);
  // Registered after the end: runs at once.
  bool late = false;
  ctx->OnDone([&] { late = true; });
  EXPECT_TRUE(late);
}

TEST(Context, CallbackFiresOnDeadlineFromTimerThread) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  std::atomic<bool> fired{false};
  ctx->OnDone([&] { fired = true; });
  ctx->Wait();
  // The callback runs on the timer thread and may finish after Wait returns, so the test polls for
  // up to about 100 ms.
  for (int i = 0; i < 100 && !fired; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(fired.load());
}

TEST(Context, ManyShortLivedChildrenDoNotAccumulate) {
  auto [task, cancel] = Context::WithCancel(Context::Background());
  // Each child is cancelled before the next is made, 10,000 times over.
  for (int i = 0; i < 10000; ++i) {
    auto [file, cancel_file] = Context::WithTimeout(task, 300s);
    cancel_file();
  }
  // Ending the task afterwards touches no dead children and still works.
  cancel();
  EXPECT_TRUE(task->Done());
}

}  // namespace
}  // namespace transmuto
