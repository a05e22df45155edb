#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "backend/services/TaskManager.h"

namespace transmuto {
namespace {

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(TaskManagerTest, AllFailedIsFailed) {
  tm_.CreateTask("t", {"/a", "/b"}, "csv");
  tm_.UpdateFileStatus("t", 0, "failed", 0, "", 0, "x");
  tm_.UpdateFileStatus("t", 1, "failed", 0, "", 0, "y");
  EXPECT_EQ(tm_.GetTask("t")->status, "failed");
}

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

}  // namespace
}  // namespace transmuto
