/*
 * Checks TaskManager, which keeps each task's per-file states and derives counts, status, progress
 * and time figures from them. TaskManagerTest registers a progress callback that reads the task
 * back from inside and records each id and snapshot. TaskManagerClockTest injects a clock
 * returning now_, which the tests move in its wall and mono parts together. The tests cover how
 * file updates drive counts and the settled status, ignored bad updates, kept earlier values, end
 * states that never change, concurrent updates, weighted progress, elapsed and smoothed remaining
 * time, and the error fields in JSON.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/services/TaskManager.h"

namespace transmuto {
namespace {

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mu_ guards calls_ and snapshots_, because in the concurrency test the callback runs on
    // several threads at once.
    tm_.SetProgressCallback([this](const std::string& id) {
      // Reading back inside the callback proves the lock was released first.
      auto p = tm_.GetProgress(id);
      std::lock_guard lock(mu_);
      calls_.push_back(id);
      if (p) snapshots_.push_back(*p);
    });
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  TaskManager tm_;
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<ConversionProgress> snapshots_;
};

// overall_progress is ended files over all files, truncated: 1 of 3 gives 33, and 2 of 3 gives 66.
// A failed file counts as ended. Each file update calls back once, so three updates make 3 calls.
TEST_F(TaskManagerTest, CountsAndFinalStatus) {
  tm_.CreateTask("t", {"/a", "/b", "/c"}, "csv");
  EXPECT_TRUE(calls().empty()) << "creating a task emits nothing";
  tm_.UpdateFileStatus("t", 0, "completed", 100, "/o/a.csv", 10, "");
  EXPECT_EQ(tm_.GetProgress("t")->overall_progress, 33);
  tm_.UpdateFileStatus("t", 1, "failed", 0, "", 0, "Unknown file format");
  EXPECT_EQ(tm_.GetProgress("t")->overall_progress, 66);
  EXPECT_FALSE(tm_.GetTask("t")->end_time.has_value());
  tm_.UpdateFileStatus("t", 2, "completed", 100, "/o/c.csv", 5, "");
  auto task = tm_.GetTask("t");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->status, "completed");
  EXPECT_EQ(task->success_count, 2);
  EXPECT_EQ(task->failed_count, 1);
  EXPECT_TRUE(task->end_time.has_value());
  EXPECT_EQ(tm_.GetProgress("t")->overall_progress, 100);
  EXPECT_EQ(calls().size(), 3u);
}

// Only when every file failed is the task failed. One completed file is enough for "completed".
TEST_F(TaskManagerTest, AllFailedIsFailed) {
  tm_.CreateTask("t", {"/a", "/b"}, "csv");
  tm_.UpdateFileStatus("t", 0, "failed", 0, "", 0, "x");
  tm_.UpdateFileStatus("t", 1, "failed", 0, "", 0, "y");
  EXPECT_EQ(tm_.GetTask("t")->status, "failed");
}

// Indexes 5 and -1 are outside the three files, and "nope" is no task.
TEST_F(TaskManagerTest, OutOfRangeOrUnknownChangesNothingAndEmitsNothing) {
  tm_.CreateTask("t", {"/a", "/b", "/c"}, "csv");
  tm_.UpdateFileStatus("t", 5, "completed", 100, "/x", 1, "");
  tm_.UpdateFileStatus("t", -1, "completed", 100, "/x", 1, "");
  tm_.UpdateFileStatus("nope", 0, "completed", 100, "/x", 1, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(tm_.GetTask("t")->success_count, 0);
  // A status update for an unknown task still calls back, which then finds nothing.
  tm_.UpdateTaskStatus("nope", "running");
  EXPECT_EQ(calls(), std::vector<std::string>{"nope"});
  EXPECT_TRUE(snapshots_.empty());
}

// An empty output path, a size of 0 and an empty error keep the earlier values, while progress
// always takes the new one.
TEST_F(TaskManagerTest, EmptyValuesKeepEarlierOnes) {
  tm_.CreateTask("t", {"/a", "/b"}, "csv");
  tm_.UpdateFileStatus("t", 0, "running", 40, "/o/a.csv", 7, "first");
  tm_.UpdateFileStatus("t", 0, "running", 50, "", 0, "");
  const auto f = tm_.GetTask("t")->files[0];
  EXPECT_EQ(f.output_path, "/o/a.csv");
  EXPECT_EQ(f.size, 7);
  EXPECT_EQ(f.error, "first");
  EXPECT_EQ(f.progress, 50);
}

// current_file is the first running file in list order, not the one updated last: /b wins although
// index 2 was set running first.
TEST_F(TaskManagerTest, CurrentFileIsFirstRunningAndEndStatesSetEndTime) {
  tm_.CreateTask("t", {"/a", "/b", "/c"}, "csv");
  tm_.UpdateFileStatus("t", 2, "running", 0, "", 0, "");
  tm_.UpdateFileStatus("t", 1, "running", 0, "", 0, "");
  EXPECT_EQ(tm_.GetProgress("t")->current_file, "/b");
  tm_.UpdateTaskStatus("t", "running");
  EXPECT_FALSE(tm_.GetTask("t")->end_time);
  tm_.UpdateTaskStatus("t", "cancelled");
  EXPECT_TRUE(tm_.GetTask("t")->end_time);
  EXPECT_EQ(tm_.GetProgress("t")->status, "cancelled");
  EXPECT_FALSE(tm_.GetProgress("missing").has_value());
  tm_.DeleteTask("t");
  EXPECT_FALSE(tm_.GetTask("t").has_value());
}

// Four threads take the indexes w, w+4, w+8 and so on, so each file is updated by exactly one
// thread. The odd indexes fail and the even ones complete. Every update calls back, so there are
// 2n calls.
TEST_F(TaskManagerTest, ConcurrentUpdatesCountEveryFile) {
  const int n = 400;
  std::vector<std::string> files(n, "/f");
  tm_.CreateTask("t", files, "csv");
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = w; i < n; i += 4) {
        tm_.UpdateFileStatus("t", i, "running", 50, "", 0, "");
        tm_.UpdateFileStatus("t", i, i % 2 ? "failed" : "completed", 100, "", 0, "");
      }
    });
  }
  for (auto& t : threads) t.join();
  auto task = tm_.GetTask("t");
  EXPECT_EQ(task->success_count + task->failed_count, n);
  EXPECT_EQ(task->status, "completed");
  EXPECT_EQ(calls().size(), static_cast<std::size_t>(2 * n));
}

// A task manager on a clock the test moves.
class TaskManagerClockTest : public ::testing::Test {
 protected:
  // wall and mono move by the same amount, so elapsed figures agree whichever part is read.
  void advance(std::chrono::milliseconds d) {
    now_.wall += d;
    now_.mono += d;
  }
  Timestamp now_ = Timestamp::Now();
  TaskManager tm_{[this] { return now_; }};
};

// Each case recreates "t", and the checks rely on it starting out "pending" again. The status
// stays pending until the last file ends. Any cancelled file makes the task cancelled. Otherwise
// any completed file makes it completed, and only all failed makes it failed.
TEST_F(TaskManagerClockTest, SettledStatusFollowsTheFilesEnds) {
  const struct {
    std::vector<const char*> files;
    const char* want;
  } cases[] = {
      {{"completed", "failed"}, "completed"},
      {{"failed", "failed"}, "failed"},
      {{"completed", "cancelled"}, "cancelled"},
      {{"failed", "cancelled"}, "cancelled"},
      {{"cancelled"}, "cancelled"},
  };
  for (const auto& c : cases) {
    tm_.CreateTask("t", std::vector<std::string>(c.files.size(), "/f"), "csv");
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(tm_.GetTask("t")->status, "pending");
      tm_.UpdateFileStatus("t", static_cast<int>(i), c.files[i], 0, "", 0, "");
    }
    auto p = tm_.GetProgress("t");
    EXPECT_EQ(p->status, c.want) << c.want;
    EXPECT_EQ(p->overall_progress, 100) << c.want;
    EXPECT_EQ(p->success_count + p->failed_count + p->cancelled_count,
              static_cast<int>(c.files.size()));
  }
}

// The first end state of a task and of a file is final. Later updates neither change it nor count
// the file again.
TEST_F(TaskManagerClockTest, EndStatesNeverChange) {
  // A late cancel cannot overwrite a completed task...
  tm_.CreateTask("a", {"/a"}, "csv");
  tm_.UpdateFileStatus("a", 0, "completed", 100, "/o", 3, "");
  tm_.UpdateTaskStatus("a", "cancelled");
  EXPECT_EQ(tm_.GetTask("a")->status, "completed");
  // ...nor a completion a cancelled one.
  tm_.CreateTask("b", {"/a", "/b"}, "csv");
  tm_.UpdateFileStatus("b", 0, "cancelled", 0, "", 0, FileError::Cancelled());
  tm_.UpdateFileStatus("b", 1, "completed", 100, "/o", 3, "");
  EXPECT_EQ(tm_.GetTask("b")->status, "cancelled");
  tm_.UpdateTaskStatus("b", "completed");
  EXPECT_EQ(tm_.GetTask("b")->status, "cancelled");
  // The end time stays the one of the first end state.
  const auto ended = tm_.GetTask("b")->end_time->mono;
  advance(std::chrono::seconds(5));
  tm_.UpdateTaskStatus("b", "failed");
  EXPECT_EQ(tm_.GetTask("b")->end_time->mono, ended);
  // A file that ended keeps its end and is counted once.
  tm_.CreateTask("c", {"/a", "/b"}, "csv");
  tm_.UpdateFileStatus("c", 0, "failed", 0, "", 0, "broken");
  tm_.UpdateFileStatus("c", 0, "completed", 100, "/o", 3, "");
  auto c = tm_.GetTask("c");
  EXPECT_EQ(c->files[0].status, "failed");
  EXPECT_EQ(c->failed_count, 1);
  EXPECT_EQ(c->success_count, 0);
}

// Four files. After 1500 ms one of them has ended, giving 25. Weighted progress averages each
// file's percent: (50 + 100 + 7 + 0) / 4 = 39.
TEST_F(TaskManagerClockTest, WeightedProgressAndElapsedTime) {
  tm_.CreateTask("t", {"/a", "/b", "/c", "/d"}, "csv");
  advance(std::chrono::milliseconds(1500));
  tm_.UpdateFileStatus("t", 0, "running", 50, "", 0, "");
  tm_.UpdateFileStatus("t", 1, "running", 0, "", 0, "");
  tm_.UpdateFileStatus("t", 1, "completed", 100, "/o", 1, "");
  tm_.UpdateFileStatus("t", 2, "running", 7, "", 0, "");
  auto p = tm_.GetProgress("t");
  EXPECT_EQ(p->overall_progress, 25);
  EXPECT_EQ(p->weighted_progress, (50 + 100 + 7) / 4);
  EXPECT_EQ(p->elapsed_ms, 1500);
  // Ended files weigh 100 whether they failed or were cancelled: (100 + 100 + 100 + 0) / 4 = 75.
  tm_.UpdateFileStatus("t", 0, "failed", 0, "", 0, "x");
  tm_.UpdateFileStatus("t", 2, "cancelled", 0, "", 0, FileError::Cancelled());
  EXPECT_EQ(tm_.GetProgress("t")->weighted_progress, 75);
  advance(std::chrono::milliseconds(500));
  tm_.UpdateFileStatus("t", 3, "completed", 100, "/o", 1, "");
  advance(std::chrono::seconds(10));
  p = tm_.GetProgress("t");
  EXPECT_EQ(p->weighted_progress, 100);
  // The task ended when its last file did, at 1500 + 500 = 2000 ms. The 10 s after that do not
  // count.
  EXPECT_EQ(p->elapsed_ms, 2000) << "an ended task's time stops at its end";
  EXPECT_FALSE(p->remaining_ms.has_value());
  const auto j = p->ToJson();
  EXPECT_EQ(j["cancelledCount"], 1);
  EXPECT_EQ(j["weightedProgress"], 100);
  EXPECT_EQ(j["elapsedMs"], 2000);
  EXPECT_FALSE(j.contains("remainingMs"));
}

// Each case is a new task, created before the clock moves, so its elapsed time is at_ms. The cases
// bracket when an estimate first appears: never at 0%, not at 500 ms, and at 1% only once enough
// time has passed.
TEST_F(TaskManagerClockTest, RemainingTimeOnlyOnceItCanBeEstimated) {
  const struct {
    const char* name;
    int percent;  // Of the one file.
    int at_ms;
    bool present;
  } cases[] = {
      {"no progress yet", 0, 10000, false},
      {"too early", 10, 500, false},
      {"too little done", 1, 2000, false},
      {"little done but long enough", 1, 6000, true},
      {"enough done and a second passed", 10, 2000, true},
  };
  for (const auto& c : cases) {
    tm_.CreateTask(c.name, {"/a"}, "mp4");
    tm_.UpdateTaskStatus(c.name, "running");
    advance(std::chrono::milliseconds(c.at_ms));
    tm_.UpdateFileStatus(c.name, 0, "running", c.percent, "", 0, "");
    auto p = tm_.GetProgress(c.name);
    EXPECT_EQ(p->remaining_ms.has_value(), c.present) << c.name;
    EXPECT_EQ(p->ToJson().contains("remainingMs"), c.present) << c.name;
  }
  // 10% in 2 s: 18 s left.
  EXPECT_EQ(tm_.GetProgress("enough done and a second passed")->remaining_ms, 18000);
}

TEST_F(TaskManagerClockTest, RemainingTimeDoesNotJumpWithTheRawFigure) {
  tm_.CreateTask("t", {"/a"}, "mp4");
  tm_.UpdateTaskStatus("t", "running");
  advance(std::chrono::seconds(2));
  tm_.UpdateFileStatus("t", 0, "running", 10, "", 0, "");
  EXPECT_EQ(tm_.GetProgress("t")->remaining_ms, 18000);
  // A sudden leap to 50% a tenth of a second later would say 2.1 s left; the estimate moves
  // only a little towards it.
  advance(std::chrono::milliseconds(100));
  tm_.UpdateFileStatus("t", 0, "running", 50, "", 0, "");
  const auto leap = *tm_.GetProgress("t")->remaining_ms;
  EXPECT_GT(leap, 15000);
  EXPECT_LT(leap, 18000);
  // Progress that keeps that pace wins over some seconds: 90% at 3.8 s means 0.4 s left.
  advance(std::chrono::milliseconds(1700));
  tm_.UpdateFileStatus("t", 0, "running", 90, "", 0, "");
  for (int i = 0; i < 10; ++i) {
    advance(std::chrono::milliseconds(10));
    tm_.GetProgress("t");
  }
  const auto later = *tm_.GetProgress("t")->remaining_ms;
  EXPECT_LT(later, leap);
}

// An app error wrapped in another error gives error as "outer: CODE", with errorCode and
// errorParams taken from the inner app error. A multi-line plain error keeps only its first line
// in error and the full text in error_details, with no errorCode. A cancel gives "Cancelled" and
// ERR_CANCELLED, with no errorParams. Whole JSON dumps are compared, so the key order is checked
// too.
TEST_F(TaskManagerClockTest, FailuresCarryCodeParamsAndOneLine) {
  tm_.CreateTask("t", {"/a", "/b", "/c"}, "csv");
  tm_.UpdateFileStatus(
      "t", 0, "failed", 0, "", 0,
      Error::Wrap("conversion failed", Error::App("ERR_FILE_TOO_LARGE", {{"size", 5}})));
  tm_.UpdateFileStatus("t", 1, "failed", 0, "", 0,
                       Error::Make("command failed: exit status 1\nOutput: ffmpeg version 5"));
  tm_.UpdateFileStatus("t", 2, "cancelled", 0, "", 0, FileError::Cancelled());
  const auto files = tm_.GetProgress("t")->files;
  EXPECT_EQ(
      files[0].ToJson().dump(),
      R"({"inputPath":"/a","outputPath":"","status":"failed","progress":0,"error":"conversion failed: ERR_FILE_TOO_LARGE","size":0,"errorCode":"ERR_FILE_TOO_LARGE","errorParams":{"size":5}})");
  EXPECT_EQ(files[1].error, "command failed: exit status 1");
  EXPECT_EQ(files[1].error_details, "command failed: exit status 1\nOutput: ffmpeg version 5");
  EXPECT_FALSE(files[1].ToJson().contains("errorCode"));
  EXPECT_EQ(
      files[2].ToJson().dump(),
      R"({"inputPath":"/c","outputPath":"","status":"cancelled","progress":0,"error":"Cancelled","size":0,"errorCode":"ERR_CANCELLED"})");
}

}  // namespace
}  // namespace transmuto
