/*
 * Checks ProgressCoalescer, which limits how often a task's progress is sent. The first change
 * goes out at once. Later changes inside the interval are held, and RunDue sends the last of them
 * once the interval has passed. A final event goes out at once and ends the task, and each task is
 * paced on its own. The fixture injects a send callback that records (id, final) under a mutex,
 * and a clock that returns now_, which the tests move by hand. The last test uses the real clock
 * and waits for the coalescer's own thread.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/services/ProgressCoalescer.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;

// A coalescer on a clock the test moves, recording what it sends.
class ProgressCoalescerTest : public ::testing::Test {
 protected:
  using Sent = std::vector<std::pair<std::string, bool>>;
  Sent sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

  std::mutex mu_;
  Sent sent_;
  ProgressCoalescer::TimePoint now_{std::chrono::seconds(1000)};
  // pacer_ is declared after mu_, sent_ and now_, so they exist before its callbacks can run.
  // Members are destroyed in reverse order, so pacer_ is torn down first.
  ProgressCoalescer pacer_{[this](const std::string& id, bool final) {
                             std::lock_guard lock(mu_);
                             sent_.emplace_back(id, final);
                           },
                           [this] { return now_; }};
};

TEST_F(ProgressCoalescerTest, FirstAtOnceThenAtMostOncePerIntervalWithTheLastState) {
  // Begin sets 10 files, and IntervalFor(10) is 100 ms. The fifty 1 ms steps reach 50 ms, which is
  // still held. Another 50 ms reaches 100 ms, and RunDue sends.
  pacer_.Begin("t", 10);
  pacer_.Changed("t");
  EXPECT_EQ(sent(), (Sent{{"t", false}})) << "the first change goes out at once";
  for (int i = 0; i < 50; ++i) {
    now_ += 1ms;
    pacer_.Changed("t");
  }
  EXPECT_EQ(sent().size(), 1u) << "changes within the interval wait";
  pacer_.RunDue();
  EXPECT_EQ(sent().size(), 1u) << "not before the interval is over";
  now_ += 50ms;
  pacer_.RunDue();
  EXPECT_EQ(sent(), (Sent{{"t", false}, {"t", false}})) << "the pending state goes out";
  pacer_.RunDue();
  EXPECT_EQ(sent().size(), 2u) << "nothing is pending any more";
  // A change after a quiet interval goes out at once.
  now_ += 200ms;
  pacer_.Changed("t");
  EXPECT_EQ(sent().size(), 3u);
}

// No Begin is needed before Changed. The change held at 1 ms is not sent on its own: Final sends
// at once, then later changes and RunDue send nothing.
TEST_F(ProgressCoalescerTest, FinalGoesOutAtOnceAndEndsTheTask) {
  pacer_.Changed("t");
  now_ += 1ms;
  pacer_.Changed("t");
  pacer_.Final("t");
  EXPECT_EQ(sent(), (Sent{{"t", false}, {"t", true}}));
  now_ += 1s;
  pacer_.Changed("t");
  pacer_.RunDue();
  EXPECT_EQ(sent(), (Sent{{"t", false}, {"t", true}})) << "nothing after the final event";
}

TEST_F(ProgressCoalescerTest, TasksArePacedApart) {
  pacer_.Changed("a");
  pacer_.Changed("b");
  now_ += 1ms;
  pacer_.Changed("a");
  pacer_.Final("b");
  now_ += 100ms;
  pacer_.RunDue();
  // a and b each send their first change at once. b's final goes out at once. a's held change goes
  // out only at RunDue, so it comes last.
  EXPECT_EQ(sent(), (Sent{{"a", false}, {"b", false}, {"b", true}, {"a", false}}));
}

// 100 ms up to 1000 files, then 0.1 ms per file: 2000 files gives 200 ms, 10000 gives 1000 ms.
TEST(ProgressCoalescerInterval, GrowsWithTheTaskBeyondAThousandFiles) {
  EXPECT_EQ(ProgressCoalescer::IntervalFor(1), 100ms);
  EXPECT_EQ(ProgressCoalescer::IntervalFor(1000), 100ms);
  EXPECT_EQ(ProgressCoalescer::IntervalFor(2000), 200ms);
  EXPECT_EQ(ProgressCoalescer::IntervalFor(10000), 1000ms);
}

// On the real clock its own thread sends the state left pending; the test waits for that send.
TEST(ProgressCoalescerThread, SendsThePendingStateByItself) {
  std::mutex mu;
  std::condition_variable cv;
  int sends = 0;
  ProgressCoalescer pacer([&](const std::string&, bool) {
    std::lock_guard lock(mu);
    ++sends;
    cv.notify_all();
  });
  pacer.Changed("t");
  pacer.Changed("t");
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return sends == 2; }));
}

}  // namespace
}  // namespace transmuto
