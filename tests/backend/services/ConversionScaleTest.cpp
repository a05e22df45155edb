#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "backend/services/ConversionService.h"
#include "tests/support/FakeConverter.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;

// Counts the file entries that progress events carry, without keeping the events.
class CountingShell : public Shell {
 public:
  void EmitEvent(const std::string&, const nlohmann::ordered_json& payload) override {
    ++events;
    entries += static_cast<std::int64_t>(payload["files"].size());
    last_status = payload["status"].get<std::string>();
  }
  ErrorOr<std::vector<std::string>> PickFiles(const std::string&) override {
    return std::vector<std::string>{};
  }
  ErrorOr<std::string> PickFolder(const std::string&) override { return std::string(); }
  void OpenURL(const std::string&) override {}

  std::atomic<std::int64_t> events{0};
  std::atomic<std::int64_t> entries{0};
  std::string last_status;
};

// What a task of N files costs in snapshot work, per file, on a clock that each conversion moves
// by a millisecond: the number of file entries copied into snapshots and sent with events must
// not grow with N.
struct Cost {
  double copied_per_file;
  double sent_per_file;
  std::string status;
};

Cost runTask(int n) {
  testing::TempDir dir;
  Database db;
  EXPECT_TRUE(testing::IsOk(db.Open(dir.File("data.db"))));
  Registry registry;
  auto fake = std::make_shared<testing::FakeConverter>("fake", std::vector<std::string>{"a->b"});
  std::atomic<std::int64_t> clock_us{0};
  const auto epoch = std::chrono::steady_clock::now();
  fake->convert_fn = [&](const ContextPtr&, const std::string&, const std::string& out,
                         const ProgressCallback& progress) {
    progress(10, "");
    clock_us += 1000;
    std::ofstream(out) << "x";
    progress(90, "");
    return Error();
  };
  registry.Register(fake);
  TaskManager tasks;
  HistoryService history(db);
  ConversionService service(tasks, history, registry, ConversionLimits{},
                            [&] { return epoch + std::chrono::microseconds(clock_us.load()); });
  tasks.SetProgressCallback([&](const std::string& id) { service.emitProgress(id); });
  auto shell = std::make_shared<CountingShell>();
  service.SetShell(shell);
  ConversionRequest req;
  for (int i = 0; i < n; ++i) req.files.push_back(dir.Write("in/f" + std::to_string(i) + ".a", ""));
  req.target_format = "b";
  req.output_dir = dir.File("out");
  auto id = service.StartConversion(nullptr, req);
  EXPECT_TRUE(id.ok());
  EXPECT_TRUE(service.WaitForTask(*id, 120s));
  service.Shutdown();
  return {static_cast<double>(tasks.FilesCopied()) / n,
          static_cast<double>(shell->entries.load()) / n, shell->last_status};
}

TEST(ConversionScale, SnapshotWorkPerFileStaysBoundedAsTasksGrow) {
  for (int n : {100, 2000}) {
    const Cost cost = runTask(n);
    EXPECT_EQ(cost.status, "completed") << n;
    // A second of work makes about ten events at most, each with every file: with a millisecond
    // per file that is at most about ten entries per file, whatever the size of the task.
    EXPECT_LE(cost.sent_per_file, 16) << n << " files";
    EXPECT_LE(cost.copied_per_file, 18) << n << " files";
    EXPECT_GE(cost.sent_per_file, 1) << "the final event carries every file";
  }
}

}  // namespace
}  // namespace transmuto
