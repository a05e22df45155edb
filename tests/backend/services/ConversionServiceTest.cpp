/*
 * Tests the conversion service end to end through the app, using fake converters whose Convert
 * behaviour each test replaces through convert_fn. A request is started with
 * app_->StartConversion, which returns a task id. The finish helper waits on that id and reads the
 * task's progress snapshot. Meanwhile the recording shell collects progress events, and the
 * conversion_history and conversion_files tables record the outcome. The tests pin down request
 * checks, per-file failures, deadlines, at most three files at once per task, cancellation, event
 * order, output naming, overwriting and removal of temporary files. Every test registers its
 * converters and sets convert_fn before StartApp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "backend/services/AppService.h"
#include "backend/services/ConversionService.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeConverter.h"
#include "tests/support/Matchers.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimedBarrier.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using testing::FakeConverter;
using testing::RecordingShell;

namespace fs = std::filesystem;

// An engine over fake converters: "a->b" (the default fake) and whatever a test adds.
class ConversionServiceTest : public testing::EngineFixture {
 protected:
  // The shared fake handles both a->b and c->b, so tests can mix a and c inputs in one task to b.
  void SetUp() override {
    EngineFixture::SetUp();
    fake_ = std::make_shared<FakeConverter>("fake", std::vector<std::string>{"a->b", "c->b"});
    registry_.Register(fake_);
  }
  // Writes n files named f0 to f(n-1) with the given extension under in/, each holding the five
  // bytes "input", and returns their paths in order.
  std::vector<std::string> inputs(int n, const std::string& ext = "a") {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      files.push_back(dir_.Write("in/f" + std::to_string(i) + "." + ext, "input"));
    }
    return files;
  }
  // Sends every request to out/. After a failed expectation it returns an empty id, so the test
  // goes on and reports further failures.
  std::string start(const std::vector<std::string>& files, const std::string& target = "b",
                    nlohmann::json options = nullptr) {
    ConversionRequest req{files, target, dir_.File("out"), std::move(options)};
    Result r = app_->StartConversion(req);
    EXPECT_TRUE(r.success) << r.ToJson().dump();
    return r.success ? (*r.data)["taskId"].get<std::string>() : "";
  }
  // Waits up to 20 s and then dereferences the snapshot, so the service must still know a task
  // after it ends.
  ConversionProgress finish(const std::string& id) {
    EXPECT_TRUE(app_->WaitForTask(id, 20s));
    return *app_->conversion().GetProgress(id);
  }
  // The where text is pasted into the SQL as is; the tests pass only fixed conditions.
  std::int64_t historyRows(const std::string& where = "1=1") {
    auto rows = db_.Use().Query("SELECT count(*) FROM conversion_history WHERE " + where);
    return std::get<std::int64_t>((*rows)[0][0]);
  }
  // Sorting makes comparisons independent of directory order, and a missing out folder counts as
  // empty.
  std::vector<std::string> outputFiles() {
    std::vector<std::string> names;
    if (!fs::exists(dir_.File("out"))) return names;
    for (const auto& e : fs::directory_iterator(dir_.File("out"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<FakeConverter> fake_;
};

// Fifty files make one task and one history row. Each output keeps its input's stem with the
// target extension.
TEST_F(ConversionServiceTest, FiftyValidFilesRunAsOneTask) {
  StartApp();
  auto id = start(inputs(50));
  auto p = finish(id);
  EXPECT_EQ(p.total_files, 50);
  EXPECT_EQ(p.success_count, 50);
  EXPECT_EQ(p.status, "completed");
  EXPECT_EQ(outputFiles().size(), 50u);
  EXPECT_EQ(p.files[7].output_path, dir_.File("out/f7.b"));
  // size is the output's size, 9 bytes here, not that of the 5-byte input.
  EXPECT_EQ(p.files[7].size, 9);
  EXPECT_EQ(historyRows("status = 'completed' AND file_count = 50"), 1);
}

// Refusals come back as a single Result and create no task, so no events are sent and no history
// row is written.
TEST_F(ConversionServiceTest, RequestChecksRefuseBeforeAnyTask) {
  StartApp();
  auto files = inputs(5);
  // Removing the third file after writing it makes the existence check fail in the middle of the
  // list. The second case shows that this check runs before the target is checked.
  const std::string missing = files[2];
  fs::remove(missing);
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string target;
    std::string want;
  } cases[] = {
      {"third of five missing", files, "b",
       R"({"success":false,"error":{"code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing +
           R"("}}})"},
      {"missing file wins over empty target", files, "",
       R"({"success":false,"error":{"code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing +
           R"("}}})"},
      {"empty target after the checks",
       {files[0], files[1]},
       "",
       R"({"success":false,"error":{"code":"ERR_NO_TARGET_FORMAT"}})"},
      {"no files", {}, "b", R"({"success":false,"error":{"code":"ERR_NO_FILES"}})"},
  };
  for (const auto& c : cases) {
    Result r = app_->StartConversion({c.files, c.target, dir_.File("out"), nullptr});
    EXPECT_EQ(r.ToJson().dump(), c.want) << c.name;
  }
  // The shell saw no events, so no task was ever started.
  EXPECT_TRUE(shell_->events().empty()) << "no task was created";
  EXPECT_EQ(historyRows(), 0);
}

// Files that cannot be converted fail one by one while the others still run.
TEST_F(ConversionServiceTest, PerFileFailuresLeaveOthersRunning) {
  // validate_fn makes this converter refuse every file during validation, so y.v fails with
  // ERR_FILE_TOO_LARGE and is never converted.
  auto validate_fails = std::make_shared<FakeConverter>("v", std::vector<std::string>{"v->b"});
  validate_fails->validate_fn = [](const std::string&) { return Error::App("ERR_FILE_TOO_LARGE"); };
  registry_.Register(validate_fails);
  StartApp();
  std::vector<std::string> files = {dir_.Write("in/noext", "x"), dir_.Write("in/ok.a", "x"),
                                    dir_.Write("in/x.zzz", "x"), dir_.Write("in/y.v", "x")};
  auto p = finish(start(files));
  EXPECT_EQ(p.files[0].error, "Unknown file format");
  EXPECT_EQ(p.files[1].status, "completed");
  EXPECT_EQ(p.files[2].error, "ERR_UNSUPPORTED_FORMAT");
  EXPECT_EQ(p.files[3].error, "ERR_FILE_TOO_LARGE");
  EXPECT_EQ(p.status, "completed") << "one success is enough";
  // The history row joins the failed files' errors with "; " in file order. The successful file
  // adds nothing to it.
  auto rows = db_.Use().Query("SELECT error_message, status FROM conversion_history");
  EXPECT_EQ(std::get<std::string>((*rows)[0][0]),
            "Unknown file format; ERR_UNSUPPORTED_FORMAT; ERR_FILE_TOO_LARGE");
}

// Every conversion writes part of its output and then fails, so the whole task fails and no new
// file is left behind.
TEST_F(ConversionServiceTest, AllFailedEndsFailedAndKeepsNoOutput) {
  fake_->convert_fn = [](const ContextPtr&, const std::string&, const std::string& out,
                         const ProgressCallback& progress) {
    progress(10, "");
    std::ofstream(out) << "half written";
    return Error::Make("decoder exploded");
  };
  StartApp();
  fs::create_directories(dir_.File("out"));
  // This existing f0.b must stay intact, which shows that the failed f0 output never replaces it.
  const auto existing = dir_.Write("out/f0.b", "precious");
  auto id = start(inputs(2));
  auto p = finish(id);
  EXPECT_EQ(p.status, "failed");
  // The file's error is the converter's own message.
  EXPECT_EQ(p.files[1].error, "decoder exploded");
  EXPECT_EQ(outputFiles(), std::vector<std::string>{"f0.b"}) << "temporary files must be gone";
  EXPECT_EQ(testing::ReadFile(existing), "precious");
  EXPECT_EQ(historyRows("status = 'failed'"), 1);
}

// Three files run under a short default deadline. A plain deadline error becomes "Conversion
// timeout", a wrapped one is shown with its wrapping text, and a converter that declares a longer
// limit completes.
TEST_F(ConversionServiceTest, DeadlineGivesConversionTimeoutUnlessWrapped) {
  auto wrapping = std::make_shared<FakeConverter>("w", std::vector<std::string>{"w->b"});
  wrapping->convert_fn = [](const ContextPtr& ctx, const std::string&, const std::string&,
                            const ProgressCallback&) {
    // Blocks until the context ends, then wraps the context's error under "tool failed".
    ctx->Wait();
    return Error::Wrap("tool failed", ctx->Err());
  };
  auto patient = std::make_shared<FakeConverter>("p", std::vector<std::string>{"p->b"});
  patient->time_limit_ = 5s;  // Declares a longer limit than the service default below.
  patient->convert_fn = [](const ContextPtr& ctx, const std::string&, const std::string& out,
                           const ProgressCallback&) {
    // WaitFor is true only if the context ends within 400 ms. Under the declared 5 s limit it does
    // not, so the output is written.
    if (ctx->WaitFor(400ms)) return ctx->Err();
    std::ofstream(out) << "slow but fine";
    return Error();
  };
  fake_->convert_fn = [](const ContextPtr& ctx, const std::string&, const std::string& out,
                         const ProgressCallback&) {
    // Writes a partial output before the deadline, so the final check shows that it is removed.
    std::ofstream(out) << "partial";
    ctx->Wait();
    return ctx->Err();
  };
  registry_.Register(wrapping);
  registry_.Register(patient);
  // The 150 ms here is the service default that the patient converter's 5 s exceeds.
  StartApp({3, 150ms});
  auto p = finish(
      start({dir_.Write("in/t.a", "x"), dir_.Write("in/u.w", "x"), dir_.Write("in/v.p", "x")}));
  EXPECT_EQ(p.files[0].error, "Conversion timeout");
  EXPECT_EQ(p.files[1].error, "tool failed: context deadline exceeded");
  EXPECT_EQ(p.files[2].status, "completed");
  // Only v.b is left, because the partial t.b output is removed after the timeout.
  EXPECT_EQ(outputFiles(), std::vector<std::string>{"v.b"});
}

TEST_F(ConversionServiceTest, NeverMoreThanThreeFilesAtOnce) {
  // Files meet in groups of three: each waits inside Convert until two others are inside too, so
  // three at once is proven by every file completing, and a fourth admitted file would show in
  // the peak while the others are held.
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  testing::TimedBarrier three(3);
  fake_->convert_fn = [&](const ContextPtr&, const std::string&, const std::string& out,
                          const ProgressCallback&) {
    const int n = ++now;
    int p = peak.load();
    // Raises peak to n. A failed compare-exchange reloads p, and the loop stops once peak is at
    // least n.
    while (n > p && !peak.compare_exchange_weak(p, n)) {
    }
    // Waits up to 20 s for two more files. A timeout fails this file instead of hanging the test.
    const bool met = three.ArriveAndWait(20s);
    // now drops before the output is written, so the next group of three starts counting from
    // zero.
    --now;
    if (!met) return Error::Make("three files were never inside at once");
    std::ofstream(out) << "x";
    return Error();
  };
  StartApp();
  auto p = finish(start(inputs(30)));
  // 30 is a multiple of three, so every group can fill the barrier.
  EXPECT_EQ(p.success_count, 30);
  EXPECT_LE(peak.load(), 3);
}

TEST_F(ConversionServiceTest, TwoTasksRunSideBySide) {
  // Every file waits until six files are inside Convert at once, which only two independent
  // pools of three can reach.
  testing::TimedBarrier six(6);
  fake_->convert_fn = [&](const ContextPtr& ctx, const std::string&, const std::string& out,
                          const ProgressCallback&) {
    if (!six.ArriveAndWait(20s)) return Error::Make("pools are not independent");
    std::ofstream(out) << "x";
    return ctx->Err();
  };
  StartApp();
  auto a = start(inputs(3));
  // The second task uses c inputs in another folder, so its outputs do not collide with the first
  // task's.
  auto b = start(
      {dir_.Write("in2/g0.c", "x"), dir_.Write("in2/g1.c", "x"), dir_.Write("in2/g2.c", "x")});
  EXPECT_NE(a, b);
  EXPECT_EQ(finish(a).success_count, 3);
  EXPECT_EQ(finish(b).success_count, 3);
}

// Three files blocked inside their converter and two waiting: a cancel stops the three and skips
// the two; all five end "cancelled", and so does the task, in its last event and in history.
TEST_F(ConversionServiceTest, CancelRunningFinishedAndUnknown) {
  std::atomic<int> started{0};
  std::mutex mu;
  std::condition_variable all_inside;
  fake_->convert_fn = [&](const ContextPtr& ctx, const std::string&, const std::string& out,
                          const ProgressCallback& progress) {
    // A file that starts after the cancel returns at once with the context's error.
    if (Error err = ctx->Err()) return err;
    progress(10, "");
    std::ofstream(out) << "partial";
    {
      std::lock_guard lock(mu);
      ++started;
      all_inside.notify_all();
    }
    // Blocks until the cancel arrives. The "tool killed" error returned afterwards is still
    // reported as "Cancelled", as the loop below checks.
    ctx->Wait();
    return Error::Make("tool killed");
  };
  StartApp();
  auto id = start(inputs(5));
  {
    std::unique_lock lock(mu);
    // Waits until exactly three files are inside Convert; the other two are still queued at that
    // point.
    ASSERT_TRUE(all_inside.wait_for(lock, 20s, [&] { return started.load() == 3; }));
  }
  EXPECT_TRUE(app_->CancelConversion(id).success);
  auto p = finish(id);
  EXPECT_EQ(p.status, "cancelled");
  EXPECT_EQ(p.cancelled_count, 5);
  EXPECT_EQ(p.failed_count, 0);
  EXPECT_EQ(p.overall_progress, 100);
  EXPECT_EQ(fake_->convert_calls.load(), 3) << "files not started are not started at all";
  for (const auto& f : p.files) {
    EXPECT_EQ(f.status, "cancelled");
    EXPECT_EQ(f.error, "Cancelled");
    EXPECT_EQ(f.error_code, "ERR_CANCELLED");
  }
  // The partial outputs of the three stopped files are removed.
  EXPECT_TRUE(outputFiles().empty());
  auto events = shell_->progressOf(id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "cancelled");
  EXPECT_EQ(events.back()["cancelledCount"], 5);
  // A cancelled task stores an empty error_message, unlike the joined file errors of a failed
  // task.
  EXPECT_EQ(historyRows("status = 'cancelled' AND error_message = ''"), 1);
  auto rows = db_.Use().Query("SELECT count(*) FROM conversion_files WHERE status = 'cancelled'");
  EXPECT_EQ(std::get<std::int64_t>((*rows)[0][0]), 5);

  const std::string gone =
      R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"task not found or already completed"}}})";
  // Cancelling an ended task and cancelling an unknown id give the same refusal.
  EXPECT_EQ(app_->CancelConversion(id).ToJson().dump(), gone);
  EXPECT_EQ(app_->CancelConversion("task-0").ToJson().dump(), gone);
}

// Files that end by themselves after a cancel keep their outcome; when none was stopped, the task
// ends as it would have without the cancel.
TEST_F(ConversionServiceTest, FilesThatFinishDespiteACancelKeepTheTaskCompleted) {
  std::atomic<bool> release{false};
  testing::TimedBarrier inside(3);
  fake_->convert_fn = [&](const ContextPtr&, const std::string&, const std::string& out,
                          const ProgressCallback&) {
    // Barrier of three: both files and the test thread, so the cancel comes only after both files
    // are inside.
    inside.ArriveAndWait(20s);
    while (!release) std::this_thread::sleep_for(1ms);  // Ignores its context.
    std::ofstream(out) << "x";
    return Error();
  };
  StartApp();
  auto id = start(inputs(2));
  ASSERT_TRUE(inside.ArriveAndWait(20s)) << "both files are inside their converter";
  EXPECT_TRUE(app_->CancelConversion(id).success);
  // Released after the cancel, both converters return success, and the task keeps those outcomes.
  release = true;
  auto p = finish(id);
  EXPECT_EQ(p.status, "completed");
  EXPECT_EQ(p.success_count, 2);
  EXPECT_EQ(shell_->progressOf(id).back()["status"], "completed");
  EXPECT_EQ(historyRows("status = 'completed'"), 1);
}

// A second cancel while the task still runs is accepted, unlike a cancel after the task has ended.
TEST_F(ConversionServiceTest, SecondCancelBeforeCompletionSucceeds) {
  std::atomic<bool> release{false};
  // Barrier of two: the single file and the test thread.
  testing::TimedBarrier inside(2);
  fake_->convert_fn = [&](const ContextPtr&, const std::string&, const std::string& out,
                          const ProgressCallback&) {
    inside.ArriveAndWait(20s);
    while (!release) std::this_thread::sleep_for(1ms);  // Ignores its context.
    std::ofstream(out) << "x";
    return Error();
  };
  StartApp();
  auto id = start(inputs(1));
  ASSERT_TRUE(inside.ArriveAndWait(20s)) << "the file is inside its converter before the cancel";
  EXPECT_TRUE(app_->CancelConversion(id).success);
  EXPECT_TRUE(app_->CancelConversion(id).success);
  release = true;
  auto p = finish(id);
  EXPECT_EQ(p.status, "completed") << "a converter that ignores cancellation still converts";
}

// A task's events start as running with overall progress 0, never go down, and contain exactly one
// final event, which comes last.
TEST_F(ConversionServiceTest, EventsInOrderWithFinalLast) {
  StartApp();
  auto id = start(inputs(3));
  finish(id);
  auto events = shell_->progressOf(id);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["status"], "running");
  EXPECT_EQ(events.front()["overallProgress"], 0);
  int last_overall = 0;
  int ended = 0;
  for (const auto& e : events) {
    EXPECT_GE(e["overallProgress"].get<int>(), last_overall) << e.dump();
    last_overall = e["overallProgress"];
    // Counts the events whose status is not running; the bool adds as 0 or 1.
    ended += e["status"] != "running";
  }
  EXPECT_EQ(ended, 1) << "the end state is sent once, as the last event";
  EXPECT_EQ(events.back()["status"], "completed");
  EXPECT_EQ(events.back()["overallProgress"], 100);
  EXPECT_EQ(events.back()["weightedProgress"], 100);
  EXPECT_TRUE(events.back().contains("endTime"));
  // The final event carries endTime and drops remainingMs.
  EXPECT_FALSE(events.back().contains("remainingMs"));
  for (const auto& f : events.back()["files"]) EXPECT_EQ(f["status"], "completed");
}

// While a file runs, its percentage and its final output path reach the page.
TEST_F(ConversionServiceTest, RunningFileShowsItsPercentageAndOutputPath) {
  std::mutex mu;
  std::condition_variable cv;
  bool reported = false;
  bool release = false;
  fake_->convert_fn = [&](const ContextPtr&, const std::string&, const std::string& out,
                          const ProgressCallback& progress) {
    // Reports 37 percent, then holds inside Convert until the test has read the snapshot.
    progress(37, "");
    std::unique_lock lock(mu);
    reported = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    std::ofstream(out) << "x";
    return Error();
  };
  StartApp();
  auto id = start(inputs(1));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return reported; }));
  }
  auto p = *app_->conversion().GetProgress(id);
  EXPECT_EQ(p.files[0].progress, 37);
  // The output path is already known while the file runs.
  EXPECT_TRUE(p.files[0].output_path.ends_with("f0.b"));
  // With a single file, the weighted progress equals that file's percentage.
  EXPECT_EQ(p.weighted_progress, 37);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // Waits for the end so the task does not outlive the test's locals that convert_fn uses.
  finish(id);
}

// Three inputs share the stem a. The outputs are a.b, "a (2).b" and "a (3).b", with the second
// file getting "(2)". The options object reaches the converter and is stored as JSON text.
TEST_F(ConversionServiceTest, SameOutputNameGetsNumberedAndOptionsArrive) {
  StartApp();
  auto id =
      start({dir_.Write("in/a.a", "1"), dir_.Write("in/a.c", "2"), dir_.Write("in2/a.a", "3")}, "b",
            {{"quality", 80}});
  auto p = finish(id);
  EXPECT_EQ(outputFiles(), (std::vector<std::string>{"a (2).b", "a (3).b", "a.b"}));
  EXPECT_EQ(p.files[1].output_path, dir_.File("out/a (2).b"));
  EXPECT_EQ(fake_->lastOptions()["quality"], 80);
  auto rows = db_.Use().Query("SELECT options, source_format FROM conversion_history");
  EXPECT_EQ(std::get<std::string>((*rows)[0][0]), R"({"quality":80})");
  // source_format records a for this mixed a and c task.
  EXPECT_EQ(std::get<std::string>((*rows)[0][1]), "a");
}

// A file already in the output folder is kept unless the request says to overwrite; temporary
// files of an ended run are cleared from the folder at the next start.
TEST_F(ConversionServiceTest, ExistingOutputsAreKeptUnlessOverwriteIsAsked) {
  StartApp();
  const auto files = inputs(1);
  const auto original = dir_.Write("out/f0.b", "the user's own file");
  // A name containing .part- in out stands for a temporary file left by an earlier run, and the
  // next start must delete it.
  const auto stale = dir_.Write("out/.f0.part-999999999-0.b", "left by a killed run");
  finish(start(files));
  EXPECT_EQ(testing::ReadFile(original), "the user's own file");
  EXPECT_FALSE(fs::exists(stale));
  // Without overwrite, the new output goes to "f0 (2).b" and the user's file is untouched.
  EXPECT_EQ(outputFiles(), (std::vector<std::string>{"f0 (2).b", "f0.b"}));

  ConversionRequest req{files, "b", dir_.File("out"), nullptr};
  // With overwrite, the output replaces f0.b itself and no third file appears.
  req.overwrite = true;
  Result r = app_->StartConversion(req);
  ASSERT_TRUE(r.success) << r.ToJson().dump();
  auto p = finish((*r.data)["taskId"].get<std::string>());
  EXPECT_EQ(p.files[0].output_path, original);
  EXPECT_NE(testing::ReadFile(original), "the user's own file");
  EXPECT_EQ(outputFiles(), (std::vector<std::string>{"f0 (2).b", "f0.b"}));
}

// Twenty tasks of fifty files at once, a third of them cancelled at random moments: every task
// ends, each leaves exactly one history row whose counts add up, and no temporary file stays.
TEST_F(ConversionServiceTest, ManyTasksWithRandomCancelsAllEndCleanly) {
  fake_->convert_fn = [](const ContextPtr& ctx, const std::string&, const std::string& out,
                         const ProgressCallback& progress) {
    progress(10, "");
    std::ofstream(out) << "partial";
    for (int i = 0; i < 5; ++i) {
      // Checks the context between short sleeps, so a cancel stops the file in the middle of its
      // run.
      if (Error err = ctx->Err()) return err;
      std::this_thread::sleep_for(std::chrono::microseconds(200 + (std::rand() % 800)));
    }
    std::ofstream(out) << "converted";
    return Error();
  };
  StartApp();
  std::mt19937 rng(20261216);
  constexpr int kTasks = 20;
  std::vector<std::string> ids;
  for (int t = 0; t < kTasks; ++t) {
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) {
      files.push_back(
          dir_.Write("in/t" + std::to_string(t) + "/f" + std::to_string(i) + ".a", "x"));
    }
    ConversionRequest req{files, "b", dir_.File("out/t" + std::to_string(t)), nullptr};
    Result r = app_->StartConversion(req);
    ASSERT_TRUE(r.success) << r.ToJson().dump();
    ids.push_back((*r.data)["taskId"].get<std::string>());
  }
  // A shuffled copy cut down to kTasks / 3, which is 6 of 20, picks the tasks to cancel.
  std::vector<std::string> cancelled(ids.begin(), ids.end());
  std::shuffle(cancelled.begin(), cancelled.end(), rng);
  cancelled.resize(kTasks / 3);
  for (const auto& id : cancelled) {
    // A random pause of 0 to 19 ms spreads the cancels over the tasks' lifetimes.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
    app_->CancelConversion(id);  // May come after the task ended: then it is simply refused.
  }
  for (const auto& id : ids) ASSERT_TRUE(app_->WaitForTask(id, 60s)) << id << " never ended";
  EXPECT_EQ(historyRows(), kTasks);
  for (const auto& id : ids) {
    // Per task: the file count, the files that ended in success or failure, the status, and a
    // subquery counting the cancelled file rows.
    auto rows = db_.Use().Query(
        "SELECT file_count, success_count + failed_count, status, (SELECT count(*) FROM "
        "conversion_files f WHERE f.task_id = h.task_id AND f.status = 'cancelled') FROM "
        "conversion_history h WHERE task_id = ?",
        {id});
    ASSERT_TRUE(testing::IsOk(rows));
    ASSERT_EQ(rows->size(), 1u) << id;
    EXPECT_EQ(std::get<std::int64_t>((*rows)[0][0]), 50) << id;
    const auto cancelled_files = std::get<std::int64_t>((*rows)[0][3]);
    // Every file ends as succeeded, failed or cancelled, so these counts add up to 50.
    EXPECT_EQ(std::get<std::int64_t>((*rows)[0][1]) + cancelled_files, 50) << id;
    const auto status = std::get<std::string>((*rows)[0][2]);
    // A task ends cancelled exactly when at least one of its files was cancelled.
    EXPECT_EQ(status == "cancelled", cancelled_files > 0) << id << " " << status;
    EXPECT_TRUE(status == "completed" || status == "failed" || status == "cancelled") << status;
  }
  // No name containing .part- may remain anywhere under out.
  for (const auto& e : fs::recursive_directory_iterator(dir_.File("out"))) {
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
  }
}

// Fifty starts in a row must get fifty distinct ids and leave fifty history rows.
TEST_F(ConversionServiceTest, IdsStayUniqueUnderRapidStarts) {
  StartApp();
  auto files = inputs(1);
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.insert(start(files));
  EXPECT_EQ(ids.size(), 50u);
  for (const auto& id : ids) finish(id);
  EXPECT_EQ(historyRows(), 50);
}

// The converters block until their context ends, so shutting down leaves all four files cancelled.
// After that, new starts are refused.
TEST_F(ConversionServiceTest, ShutdownCancelsRunningTasks) {
  fake_->convert_fn = [](const ContextPtr& ctx, const std::string&, const std::string&,
                         const ProgressCallback&) {
    ctx->Wait();
    return ctx->Err();
  };
  StartApp();
  auto id = start(inputs(4));
  app_->Shutdown();
  // The snapshot is read right after Shutdown with no wait, so the test expects Shutdown to return
  // only after the task has ended.
  auto p = *app_->conversion().GetProgress(id);
  EXPECT_EQ(p.cancelled_count, 4);
  EXPECT_EQ(p.status, "cancelled");
  EXPECT_FALSE(app_->StartConversion({inputs(1), "b", dir_.File("out"), nullptr}).success);
}

}  // namespace
}  // namespace transmuto
