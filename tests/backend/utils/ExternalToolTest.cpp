// The outside-tool runner against small shell scripts that play the tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "backend/utils/ChildProcess.h"
#include "backend/utils/ErrorCodes.h"
#include "backend/utils/ExternalTool.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteScript;

class ExternalToolTest : public ::testing::Test {
 protected:
  // A record for a script that plays the tool.
  ExternalTool fake(const std::string& body, const std::string& name = "tool") {
    return ExternalTool{"Fake", WriteScript(dir_.path().string(), name, body), {"--version"}, {}};
  }
  static ContextPtr bg() { return Context::Background(); }

  TempDir dir_;
};

TEST(FormatDuration, GoStyleUnits) {
  static const struct {
    long long seconds;
    const char* text;
  } cases[] = {{0, "0s"},      {45, "45s"},     {120, "2m0s"},    {300, "5m0s"},
               {600, "10m0s"}, {1800, "30m0s"}, {3600, "1h0m0s"}, {3723, "1h2m3s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  }
}

// A failed run's error is short: the exit failure and a coded error whose "cause" is what the
// program said (or the exit failure when it said nothing); its output is the error's details,
// never part of the text.
TEST_F(ExternalToolTest, FailureTexts) {
  static const struct {
    const char* body;
    const char* exit;
    const char* execute_cause;  // Execute falls back to standard output
    const char* progress_cause;
    const char* execute_details;
    const char* progress_details;
  } cases[] = {
      {"printf 'ffmpeg version 0\nbad input\n' >&2; exit 1", "exit status 1", "bad input",
       "bad input", "ffmpeg version 0\nbad input\n", "ffmpeg version 0\nbad input\n"},
      {"exit 2", "exit status 2", "exit status 2", "exit status 2", "", ""},
      {"printf 'partial' ; exit 3", "exit status 3", "partial", "exit status 3", "partial", ""},
      {"kill -TERM $$", "signal: terminated", "signal: terminated", "signal: terminated", "", ""},
  };
  for (const auto& c : cases) {
    const ExternalTool tool = fake(c.body);
    auto out = Execute(tool, bg(), {}, 0s);
    ASSERT_FALSE(out.ok()) << c.body;
    Error err = ExecuteWithProgress(tool, bg(), {}, 0s, nullptr);
    for (const auto& [e, cause, details] :
         {std::tuple{out.error(), c.execute_cause, c.execute_details},
          std::tuple{err, c.progress_cause, c.progress_details}}) {
      EXPECT_EQ(e.text(), std::string("command failed: ") + c.exit + ": ERR_TOOL_FAILED") << c.body;
      ASSERT_NE(e.AsAppError(), nullptr) << c.body;
      EXPECT_EQ(PublicParams(*e.AsAppError()).dump(),
                nlohmann::ordered_json({{"tool", "Fake"}, {"cause", cause}}).dump())
          << c.body;
      EXPECT_EQ(ErrorDetails(e), details) << c.body;
    }
  }
}

// The two tools the program knows get codes of their own, and the cause is picked out of what
// they print (see ToolOutputTest for the patterns).
TEST_F(ExternalToolTest, FFmpegAndCalibreFailuresHaveTheirOwnCodes) {
  const std::string script = WriteScript(
      dir_.path().string(), "named",
      "printf 'ffmpeg version 5\n  configuration: --x\nfile:/a.mp4: Invalid data found when "
      "processing input\n' >&2; exit 1");
  for (const auto& [name, code, cause] :
       {std::tuple{"FFmpeg", "ERR_FFMPEG_FAILED", "Invalid data found when processing input"},
        std::tuple{"Calibre", "ERR_CALIBRE_FAILED", "Invalid data found when processing input"}}) {
    const ExternalTool tool{name, script, {}, {}};
    Error err = ExecuteWithProgress(tool, bg(), {}, 0s, nullptr);
    ASSERT_NE(err.AsAppError(), nullptr) << name;
    EXPECT_EQ(err.AsAppError()->code, code);
    EXPECT_EQ(err.AsAppError()->params["cause"], cause) << name;
  }
}

// However much a program prints, the runner keeps only the end of it.
TEST_F(ExternalToolTest, KeptOutputIsTheLast64KiB) {
  const ExternalTool tool =
      fake("head -c 300000 /dev/zero | tr '\\0' x >&2; echo >&2; echo 'the end' >&2; exit 1");
  Error err = ExecuteWithProgress(tool, bg(), {}, 0s, nullptr);
  const std::string details = ErrorDetails(err);
  EXPECT_LE(details.size(), 64u * 1024 + 100);
  EXPECT_EQ(details.rfind("[... ", 0), 0u) << details.substr(0, 40);
  EXPECT_EQ(details.substr(details.size() - 8), "the end\n");
  EXPECT_EQ(err.AsAppError()->params["cause"], "the end");
  EXPECT_LE(err.text().size(), 100u);
}

TEST_F(ExternalToolTest, ExecuteReturnsStandardOutputAndPassesArguments) {
  const ExternalTool tool = fake("printf '%s|' \"$@\"; printf 'noise' >&2");
  auto out = Execute(tool, bg(), {"-i", "a b", "", "file:-x"}, 0s);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "-i|a b||file:-x|");
  EXPECT_TRUE(ExecuteWithProgress(tool, bg(), {"x"}, 0s, nullptr).ok());
}

// Standard output reaches the line callback a whole line at a time, as it arrives, however the
// pipe cuts it; the whole output is still returned.
TEST_F(ExternalToolTest, ExecuteHandsOverStandardOutputLineByLine) {
  const ExternalTool tool = fake(
      "printf '  1%% Conv'; sleep 0.05; printf 'erting\\n\\n50%% half\\r\\n'; printf 'tail'");
  std::vector<std::string> lines;
  ExecSettings settings;
  settings.onStdoutLine = [&](std::string_view line) { lines.emplace_back(line); };
  auto out = Execute(tool, bg(), {}, 0s, settings);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(lines, (std::vector<std::string>{"  1% Converting", "50% half"}));
  EXPECT_EQ(*out, "  1% Converting\n\n50% half\r\ntail");
}

TEST_F(ExternalToolTest, WorkingDirectory) {
  const ExternalTool tool = fake("pwd -P");
  TempDir other;
  ExecSettings settings;
  settings.workingDir = other.path().string();
  auto out = Execute(tool, bg(), {}, 0s, settings);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, std::filesystem::canonical(other.path()).string() + "\n");
  // The child fails before it waits for the go-ahead and exits at once; the go-ahead written
  // into its closed pipe must not raise SIGPIPE in the program (which would end it). Repeated,
  // because which of the two comes first is a race.
  settings.workingDir = other.File("missing");
  for (int run = 0; run < 25; ++run) {
    out = Execute(tool, bg(), {}, 0s, settings);
    ASSERT_FALSE(out.ok());
    ASSERT_NE(out.error().AsAppError(), nullptr) << out.error().text();
    EXPECT_EQ(out.error().AsAppError()->code, "ERR_TOOL_START_FAILED");
    EXPECT_EQ(out.error().AsAppError()->params["reason"].get<std::string>().rfind("chdir ", 0), 0u)
        << out.error().AsAppError()->params.dump();
  }
}

TEST_F(ExternalToolTest, MissingProgram) {
  const ExternalTool tool{"Nope", "transmuto-no-such-tool", {"-version"}, {}};
  EXPECT_FALSE(IsInstalled(tool));
  auto out = Execute(tool, bg(), {}, 0s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "command failed: ERR_TOOL_START_FAILED");
  Error started = ExecuteWithProgress(tool, bg(), {}, 0s, nullptr);
  EXPECT_EQ(started.text(), "failed to start command: ERR_TOOL_START_FAILED");
  for (const Error& e : {out.error(), started}) {
    ASSERT_NE(e.AsAppError(), nullptr);
    EXPECT_EQ(PublicParams(*e.AsAppError()).dump(),
              R"({"tool":"Nope","reason":"exec: \"transmuto-no-such-tool\": executable file not )"
              R"(found in $PATH"})");
  }
  auto version = GetVersion(tool);
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error().text().rfind("failed to get version: ", 0), 0u);
  const ToolStatus status = GetToolStatus(tool);
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.version, "");
  EXPECT_EQ(status.path, "");
}

// The caller's deadline is shorter than the run's own limit; the message still names the
// run's limit, 300 s for a time-out of zero.
TEST_F(ExternalToolTest, TimeoutNamesTheRunsOwnLimit) {
  const ExternalTool tool = fake("echo started >&2; exec sleep 30");
  static const struct {
    long long timeout;
    const char* text;
    const char* limit;
  } cases[] = {{0, "command timeout after 5m0s", "5m0s"},
               {600, "command timeout after 10m0s", "10m0s"}};
  for (const auto& c : cases) {
    const std::string want = std::string(c.text) + ": ERR_TOOL_TIMEOUT";
    const std::string params = nlohmann::ordered_json({{"tool", "Fake"}, {"limit", c.limit}}).dump();
    {
      auto [ctx, cancel] = Context::WithTimeout(bg(), 200ms);
      auto out = Execute(tool, ctx, {}, std::chrono::seconds(c.timeout));
      ASSERT_FALSE(out.ok()) << c.timeout;
      EXPECT_EQ(out.error().text(), want) << c.timeout;
      EXPECT_EQ(PublicParams(*out.error().AsAppError()).dump(), params);
      cancel();
    }
    auto [ctx, cancel] = Context::WithTimeout(bg(), 200ms);
    Error err = ExecuteWithProgress(tool, ctx, {}, std::chrono::seconds(c.timeout), nullptr);
    EXPECT_EQ(err.text(), want) << c.timeout;
    EXPECT_EQ(PublicParams(*err.AsAppError()).dump(), params);
    cancel();
  }
}

TEST_F(ExternalToolTest, ErrorOutputArrivesInChunksOfAtMost1024Bytes) {
  // About 24 KB in pieces of several sizes, some written at once, some line by line.
  const ExternalTool tool = fake(
      "seq 1 3000 >&2; for i in 1 2 3; do head -c 3000 /dev/zero | "
      "tr '\\0' x >&2; done; exit 4");
  std::string expected;
  for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\n";
  expected += std::string(9000, 'x');
  std::string joined;
  std::size_t chunks = 0, largest = 0;
  Error err = ExecuteWithProgress(tool, bg(), {}, 0s, [&](std::string_view chunk) {
    ++chunks;
    largest = std::max(largest, chunk.size());
    EXPECT_FALSE(chunk.empty());
    joined.append(chunk);
  });
  EXPECT_EQ(joined, expected);
  EXPECT_LE(largest, 1024u);
  EXPECT_GE(chunks, expected.size() / 1024);
  EXPECT_EQ(err.text(), "command failed: exit status 4: ERR_TOOL_FAILED");
  EXPECT_EQ(ErrorDetails(err), expected) << "all of it, being under 64 KiB";
}

TEST_F(ExternalToolTest, VersionIsTheTrimmedFirstLine) {
  static const struct {
    const char* body;
    const char* version;
  } cases[] = {
      {"printf '   ffmpeg version 6.0 \\r\\nsecond line\\n'", "ffmpeg version 6.0"},
      {"printf 'ebook-convert (calibre 6.13.0)\\n\\nCreated by Kovid Goyal\\n'",
       "ebook-convert (calibre 6.13.0)"},
      {"printf '\\tone line without end'", "one line without end"},
      {"true", ""},
  };
  for (const auto& c : cases) {
    auto v = GetVersion(fake(c.body));
    ASSERT_TRUE(v.ok()) << c.body << ": " << v.error().text();
    EXPECT_EQ(*v, c.version) << c.body;
  }
  auto failed = GetVersion(fake("echo 'no such option' >&2; exit 1"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to get version: exit status 1");
}

TEST_F(ExternalToolTest, BundledPathOrder) {
  namespace fs = std::filesystem;
  const fs::path d = dir_.path();
  EXPECT_EQ(findBundledExecutableIn(d.string(), "ffmpeg"), "ffmpeg") << "nothing bundled";
  dir_.Write("ffmpeg", "");
  EXPECT_EQ(findBundledExecutableIn(d.string(), "ffmpeg"), (d / "ffmpeg").string());
  dir_.Write("binaries/ffmpeg", "");
  EXPECT_EQ(findBundledExecutableIn(d.string(), "ffmpeg"), (d / "binaries" / "ffmpeg").string());
  fs::create_directories(d / "binaries" / "linux" / "ffmpeg");  // any entry counts
  EXPECT_EQ(findBundledExecutableIn(d.string(), "ffmpeg"),
            (d / "binaries" / "linux" / "ffmpeg").string());
}

TEST_F(ExternalToolTest, ToolRecords) {
  EXPECT_EQ(FFmpegTool().Name, "FFmpeg");
  EXPECT_EQ(FFmpegTool().VersionArgs, std::vector<std::string>{"-version"});
  EXPECT_EQ(FFmpegTool().CheckArgs, std::vector<std::string>{"-version"});
  EXPECT_EQ(CalibreTool().Name, "Calibre");
  EXPECT_EQ(CalibreTool().ExecutableName, "ebook-convert") << "never searched beside the program";
  EXPECT_EQ(CalibreTool().VersionArgs, std::vector<std::string>{"--version"});
}

TEST_F(ExternalToolTest, CalibreIsFoundOnlyOnPath) {
  TempDir bin;
  const std::string script =
      WriteScript(bin.path().string(), "ebook-convert", "echo 'ebook-convert (calibre 9.9)'");
  {
    ScopedEnv path("PATH", ("/nonexistent:" + bin.path().string()).c_str());
    EXPECT_TRUE(IsInstalled(CalibreTool()));
    const ToolStatus status = GetToolStatus(CalibreTool());
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.path, script);
    EXPECT_EQ(status.version, "ebook-convert (calibre 9.9)");
  }
  {
    // The current directory on PATH (as "." or an empty entry) does not count.
    ScopedEnv path("PATH", (".::/nonexistent"));
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(bin.path());
    EXPECT_FALSE(IsInstalled(CalibreTool()));
    std::filesystem::current_path(old);
  }
}

TEST_F(ExternalToolTest, DeletedFullPathCountsWhenTheNameIsOnPath) {
  TempDir bin;
  WriteScript(bin.path().string(), "transmuto-fake-tool", "echo fake 1.0");
  const ExternalTool gone{"Gone", dir_.File("transmuto-fake-tool"), {"-version"}, {}};
  {
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(IsInstalled(gone));
  }
  ScopedEnv path("PATH", bin.path().c_str());
  EXPECT_TRUE(IsInstalled(gone));
  auto version = GetVersion(gone);
  ASSERT_TRUE(version.ok()) << version.error().text();
  EXPECT_EQ(*version, "fake 1.0");
}

TEST_F(ExternalToolTest, CheckAllToolsHasBothKeys) {
  TempDir bin;
  WriteScript(bin.path().string(), "ebook-convert", "echo calibre");
  ScopedEnv path("PATH", bin.path().c_str());
  const auto result = CheckAllTools();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_TRUE(result.at("calibre"));
  EXPECT_EQ(result.at("ffmpeg"), IsInstalled(FFmpegTool()));
}

// Cancelling ends the script and the child it started in the background.
TEST_F(ExternalToolTest, CancellationEndsTheChildAndWhatItStarted) {
  const std::string pids = dir_.File("pids");
  const ExternalTool tool =
      fake("sleep 100 & echo $! > '" + pids + ".bg'; echo $$ > '" + pids + "'; wait");
  for (const bool progress : {false, true}) {
    std::filesystem::remove(pids);
    std::filesystem::remove(pids + ".bg");
    auto [ctx, cancel] = Context::WithCancel(bg());
    std::string text;
    std::thread run([&, c = ctx] {
      text = progress ? ExecuteWithProgress(tool, c, {}, 0s, nullptr).text()
                      : Execute(tool, c, {}, 0s).error().text();
    });
    const long script = testing::WaitForNumberInFile(pids);
    const long sleeper = testing::WaitForNumberInFile(pids + ".bg");
    cancel();
    run.join();
    ASSERT_GT(script, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(text, "command failed: signal: killed") << progress;
    EXPECT_TRUE(testing::WaitUntilGone(static_cast<pid_t>(script))) << progress;
    EXPECT_TRUE(testing::WaitUntilGone(static_cast<pid_t>(sleeper))) << progress;
    EXPECT_TRUE(testing::WaitUntilGroupEmpty(static_cast<pid_t>(script))) << progress;
  }
}

// A child that exits on its own does not leave what it started running, even when that holds
// its output pipe open.
TEST_F(ExternalToolTest, NothingStartedByTheChildOutlivesTheRun) {
  const ExternalTool tool = fake("sleep 100 & echo $!");
  auto out = Execute(tool, bg(), {}, 0s);
  ASSERT_TRUE(out.ok()) << out.error().text();
  const pid_t sleeper = static_cast<pid_t>(std::stol(*out));
  EXPECT_TRUE(testing::WaitUntilGone(sleeper));
}

// While a tool runs, its group holds it and one guard, a child of this process that holds
// nothing but its lifeline; the tool does not hold the lifeline.
TEST_F(ExternalToolTest, GroupHasOneGuardAndNoDescriptorLeaks) {
  const std::string pids = dir_.File("pids");
  const ExternalTool tool = fake("echo $$ > '" + pids + "'; exec sleep 100");
  auto [ctx, cancel] = Context::WithCancel(bg());
  std::string text;
  std::thread run([&, c = ctx] { text = Execute(tool, c, {}, 0s).error().text(); });
  const auto script = static_cast<pid_t>(testing::WaitForNumberInFile(pids));
  ASSERT_GT(script, 0);
  // The number is in the file while the shell may still hold it open on its output; look once
  // the script has become `sleep`.
  ASSERT_TRUE(testing::WaitUntilRunning(script, "sleep"));
  const auto fds = testing::OpenDescriptors(script);
  const auto members = testing::LiveGroupMembers(script);
  const pid_t guard = members.size() == 2 ? members[0] + members[1] - script : -1;
  const pid_t guardParent = testing::ParentOf(guard);
  // The guard closes what it inherited when it first runs, which on a busy machine can be after
  // the tool has started: wait for that, and fail if it keeps more than its lifeline.
  const auto guardFds = testing::WaitForDescriptorCount(guard, 1);
  cancel();
  run.join();
  EXPECT_EQ(text, "command failed: signal: killed");
  EXPECT_TRUE(testing::WaitUntilGroupEmpty(script));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(guardParent, ::getpid());
  ASSERT_EQ(guardFds.size(), 1u);
  EXPECT_EQ(guardFds.begin()->second.rfind("pipe:", 0), 0u) << guardFds.begin()->second;
  // Reaped by the run, not left a zombie.
  EXPECT_EQ(testing::ParentOf(guard), -1);
  // Descriptors this process inherited without close-on-exec pass on; the lifeline does not.
  for (const auto& [fd, target] : fds) {
    EXPECT_NE(target, guardFds.begin()->second) << "the tool holds the lifeline on " << fd;
  }
  EXPECT_EQ(fds.at(0), "/dev/null");
  EXPECT_EQ(fds.at(1).rfind("pipe:", 0), 0u) << fds.at(1);
  EXPECT_EQ(fds.at(2).rfind("pipe:", 0), 0u) << fds.at(2);
}

TEST_F(ExternalToolTest, ChildRunsInItsOwnGroupWithDefaultSignals) {
  // Field 5 of /proc/self/stat is the process group; the shell reads its own. The signal lines
  // are read by the shell itself: while it starts a command (grep, say) it blocks every signal
  // for a moment, which that command could see.
  const ExternalTool tool = fake(
      "cut -d' ' -f5 /proc/$$/stat; echo $$; "
      "while IFS= read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac; done "
      "< /proc/$$/status");
  auto out = Execute(tool, bg(), {}, 0s);
  ASSERT_TRUE(out.ok()) << out.error().text();
  std::istringstream lines(*out);
  std::string group, self, blocked, ignored;
  std::getline(lines, group);
  std::getline(lines, self);
  std::getline(lines, blocked);
  std::getline(lines, ignored);
  EXPECT_EQ(group, self);
  EXPECT_NE(group, std::to_string(::getpgrp()));
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
}

}  // namespace
}  // namespace transmuto
