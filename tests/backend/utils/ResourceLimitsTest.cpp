// The runner's ceilings (memory of the whole process group, disk space in a private folder) and
// the child environment, against small shell scripts that play the tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backend/utils/ChildProcess.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/ResourceUsage.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// One mebibyte, used to size the ceilings and the expected byte counts below.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

class ResourceLimitsTest : public ::testing::Test {
 protected:
  // Builds a tool named Fake whose program is a script made from body in the test folder.
  ExternalTool fake(const std::string& body) {
    return ExternalTool{"Fake", testing::WriteScript(dir_.path().string(), "tool", body),
                        {"--version"}, {}};
  }
  // The same failure from both ways of running a tool.
  template <typename Check>
  void runBoth(const ExternalTool& tool, const ExecSettings& settings, Check check) {
    // On success the output is printed in the failure message, since the run was expected to fail.
    auto out = Execute(tool, Context::Background(), {}, 60s, settings);
    ASSERT_FALSE(out.ok()) << *out;
    check(out.error(), "Execute");
    // The progress variant gets no callback here, so only its error is compared.
    check(ExecuteWithProgress(tool, Context::Background(), {}, 60s, nullptr, settings),
          "ExecuteWithProgress");
  }

  TempDir dir_;
};

// A grandchild (started in the background by the tool) that goes past a ceiling ends the whole
// group, and the run fails with the coded error naming the ceiling.
TEST_F(ResourceLimitsTest, CrossingACeilingEndsTheGroupWithACodedError) {
  const std::string pids = dir_.File("pids");
  const std::string folder = dir_.File("private");
  std::filesystem::create_directory(folder);
  // Each row starts a grandchild that crosses one ceiling. The memory row allocates 192 MiB under
  // a 48 MiB limit, and the disk row writes 24 MiB into a folder capped at 6 MiB.
  static const struct {
    const char* name;
    const char* grandchild;  // runs in the background and never ends on its own
    std::uint64_t memory, disk;
    const char* code;
    const char* text;
    const char* limit;
  } cases[] = {
      {"memory", "python3 -c \"import time; b = b'x' * (192 << 20); time.sleep(60)\"", 48 * kMiB,
       0, kToolMemoryLimit, "the program needed more than 48 MiB of memory", "48 MiB"},
      {"disk", "dd if=/dev/zero of=big bs=1M count=24 2>/dev/null; exec sleep 60",
       kDefaultMemoryLimit, 6 * kMiB, kToolDiskLimit,
       "the program wrote more than 6 MiB of temporary files", "6 MiB"},
  };
  for (const auto& c : cases) {
    // The script backgrounds the grandchild, records both pids in files, then waits, so it only
    // ends when the runner ends the group.
    const ExternalTool tool = fake(std::string("(") + c.grandchild + ") & echo $! > '" + pids +
                                   ".bg'; echo $$ > '" + pids + "'; wait");
    ExecSettings settings;
    settings.workingDir = folder;
    settings.memoryLimit = c.memory;
    // A disk value of zero leaves the private folder and disk ceiling unset, so the memory row
    // runs with only a memory ceiling.
    if (c.disk > 0) {
      settings.privateFolder = folder;
      settings.diskLimit = c.disk;
    }
    runBoth(tool, settings, [&](const Error& err, const char* how) {
      SCOPED_TRACE(std::string(c.name) + " " + how);
      const AppError* app = err.AsAppError();
      ASSERT_NE(app, nullptr) << err.text();
      EXPECT_EQ(app->code, c.code);
      EXPECT_EQ(app->params.value("limit", ""), c.limit);
      // The text is the readable sentence, then a colon and the code.
      EXPECT_EQ(err.text(), std::string(c.text) + ": " + c.code);
      // Both pids are read after the run returned, then the grandchild must be gone and the group
      // named by the script's pid must be empty.
      const auto script = static_cast<pid_t>(testing::WaitForNumberInFile(pids));
      const auto grandchild = static_cast<pid_t>(testing::WaitForNumberInFile(pids + ".bg"));
      EXPECT_TRUE(testing::WaitUntilGone(grandchild));
      EXPECT_TRUE(testing::WaitUntilGroupEmpty(script));
      // The files are removed so the second runner's pass over the same row waits for fresh pids
      // and an empty folder.
      std::filesystem::remove(pids);
      std::filesystem::remove(pids + ".bg");
      std::filesystem::remove(folder + "/big");
    });
  }
}

// The same kinds of work under their ceilings finish normally.
TEST_F(ResourceLimitsTest, WorkUnderTheCeilingsSucceeds) {
  const std::string folder = dir_.File("private");
  std::filesystem::create_directory(folder);
  // 16 MiB of memory and 2 MiB of files stay below the 256 MiB and 64 MiB ceilings set here.
  const ExternalTool tool =
      fake("python3 -c \"b = b'x' * (16 << 20)\" && dd if=/dev/zero of=small bs=1M count=2 "
           "2>/dev/null && echo done");
  ExecSettings settings;
  settings.workingDir = folder;
  settings.memoryLimit = 256 * kMiB;
  settings.privateFolder = folder;
  settings.diskLimit = 64 * kMiB;
  auto out = Execute(tool, Context::Background(), {}, 60s, settings);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "done\n");
}

// For 100 MiB of input the limit is 10 × 100 + 256 = 1256 MiB. The largest input saturates at the
// maximum value instead of wrapping.
TEST(DiskLimitFor, TenTimesTheInputPlus256MiB) {
  EXPECT_EQ(DiskLimitFor(0), 256 * kMiB);
  EXPECT_EQ(DiskLimitFor(100 * kMiB), 1256 * kMiB);
  EXPECT_EQ(DiskLimitFor(~std::uint64_t{0}), ~std::uint64_t{0});
}

// The largest binary unit that fits is used, with one decimal only when the value is not whole.
// For example 1536 MiB is 1.5 GiB, and 1256 MiB (about 1.23 GiB) shows as 1.2 GiB.
TEST(FormatByteSize, Table) {
  static const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},           {17, "17 bytes"},
               {300 * 1024, "300 KiB"},  {512 * kMiB, "512 MiB"},
               {2048 * kMiB, "2 GiB"},   {1536 * kMiB, "1.5 GiB"},
               {1256 * kMiB, "1.2 GiB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

// An extra entry replaces every base entry with the same name, taking the first one's place. When
// the base lacks the name it is appended, and among duplicate extras the last wins. Names compare
// whole, so TMP and TMPDIR2 survive a TMPDIR extra.
TEST(MergeEnvironment, ReplacesInsteadOfAppending) {
  static const struct {
    std::vector<std::string> base, extra, merged;
  } cases[] = {
      {{"A=1", "TMPDIR=/user", "B=2"}, {"TMPDIR=/private"}, {"A=1", "TMPDIR=/private", "B=2"}},
      {{"A=1"}, {"HOME=/h", "TMPDIR=/t"}, {"A=1", "HOME=/h", "TMPDIR=/t"}},
      {{"TMPDIR=/a", "TMPDIR=/b"}, {"TMPDIR=/c"}, {"TMPDIR=/c"}},
      {{"TMP=/x", "TMPDIR2=/y"}, {"TMPDIR=/z", "TMPDIR=/last"}, {"TMP=/x", "TMPDIR2=/y", "TMPDIR=/last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeEnvironment(c.base, c.extra), c.merged);
}

// With the user's own TMPDIR set, the child sees one TMPDIR: the one the caller gave.
TEST_F(ResourceLimitsTest, ChildSeesEachVariableOnce) {
  // The user's TMPDIR is set in this process for the test's scope, so the child would inherit it
  // unless it is replaced.
  testing::ScopedEnv user("TMPDIR", dir_.File("user").c_str());
  // grep -c counts the TMPDIR lines, and printf shows the value without a trailing newline.
  const ExternalTool tool = fake("env | grep -c '^TMPDIR='; printf '%s' \"$TMPDIR\"");
  ExecSettings settings;
  settings.extraEnv = {"TMPDIR=" + dir_.File("private")};
  auto out = Execute(tool, Context::Background(), {}, 60s, settings);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "1\n" + dir_.File("private"));
}

TEST(ProcessRuns, LiveAndEnded) {
  EXPECT_TRUE(ProcessRuns(::getpid()));
  // Process 1 exists for as long as the system runs.
  EXPECT_TRUE(ProcessRuns(1));
  EXPECT_FALSE(ProcessRuns(testing::EndedProcessId()));
  // Zero is reported as not running, although signalling pid 0 would reach the caller's own
  // process group.
  EXPECT_FALSE(ProcessRuns(0));
}

}  // namespace
}  // namespace transmuto
