// transmuto-cli convert stopped by a signal while an outside program runs: nothing it started
// may stay behind, whatever ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace transmuto {
namespace {

using testing::WaitForNumberInFile;
using testing::WaitUntilGone;
using testing::WaitUntilGroupEmpty;

class StopSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("in.wav", "RIFF");  // the fake FFmpeg below never reads it
    std::filesystem::create_directories(dir_.File("bin"));
  }

  // Installs a fake "ffmpeg" that writes part of its output file, records its pid (and the pid
  // of a child it starts in the background when `background`), then waits.
  void fakeFFmpeg(bool background) {
    std::string body =
        "case \"$1\" in -version) echo 'ffmpeg version fake'; exit 0;; esac\n"
        "for a; do out=\"$a\"; done; echo partial > \"${out#file:}\"\n";
    if (background) {
      body += "sleep 100 & echo $! > '" + dir_.File("bg") + "'\necho $$ > '" + dir_.File("pid") +
              "'\nwait";
    } else {
      body += "echo $$ > '" + dir_.File("pid") + "'\nexec sleep 100";
    }
    testing::WriteScript(dir_.File("bin"), "ffmpeg", body);
  }

  // Starts `transmuto-cli convert --to mp3` on in.wav with the fake FFmpeg first on PATH.
  pid_t startConvert() {
    const std::string path = dir_.File("bin") + ":" + std::getenv("PATH");
    const std::string cmd = "cd '" + dir_.path().string() + "' && export PATH='" + path +
                            "' LOCALAPPDATA='" + dir_.File("appdata") +
                            "' && exec '" TRANSMUTO_CLI
                            "' convert --to mp3 -o out in.wav >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      return -1;
    }
    return pid;
  }

  // The history as the program reports it.
  nlohmann::json history() {
    const std::string cmd = "cd '" + dir_.path().string() + "' && LOCALAPPDATA='" +
                            dir_.File("appdata") + "' '" TRANSMUTO_CLI "' history --json";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n;
    while (p != nullptr && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
      out.append(buf.data(), n);
    }
    if (p != nullptr) pclose(p);
    return nlohmann::json::parse(out, nullptr, false);
  }

  static int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  testing::TempDir dir_;
};

TEST_F(StopSignalsTest, SignalCancelsRecordsAndLeavesNothing) {
  static const struct {
    int signal;
    int code;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  fakeFFmpeg(true);
  std::size_t runs = 0;
  for (const auto& c : cases) {
    std::filesystem::remove(dir_.File("pid"));
    std::filesystem::remove(dir_.File("bg"));
    const pid_t cli = startConvert();
    ASSERT_GT(cli, 0);
    const long script = WaitForNumberInFile(dir_.File("pid"));
    const long sleeper = WaitForNumberInFile(dir_.File("bg"));
    ::kill(cli, c.signal);
    EXPECT_EQ(waitExit(cli), c.code) << c.signal;
    ++runs;
    ASSERT_GT(script, 0) << c.signal;
    ASSERT_GT(sleeper, 0) << c.signal;
    EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(script))) << c.signal;
    EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(sleeper))) << c.signal;
    EXPECT_TRUE(WaitUntilGroupEmpty(static_cast<pid_t>(script))) << c.signal;
    // The partial output and the engine's temporary file are gone.
    for (const auto& e : std::filesystem::directory_iterator(dir_.File("out"))) {
      ADD_FAILURE() << "left behind: " << e.path() << " after signal " << c.signal;
    }
    const auto rows = history();
    ASSERT_TRUE(rows.is_array()) << c.signal;
    ASSERT_EQ(rows.size(), runs) << c.signal;
    // The engine records the task as the user's cancel left it.
    EXPECT_EQ(rows[0]["status"], "cancelled") << rows[0].dump();
    EXPECT_EQ(rows[0]["toFormat"], "mp3") << rows[0].dump();
  }
}

// SIGKILL leaves no chance to cancel: the kernel ends the tool, and the guard of its group ends
// what the tool started in the background.
TEST_F(StopSignalsTest, KilledProgramTakesItsChildAndWhatItStartedWithIt) {
  for (const bool background : {false, true}) {
    std::filesystem::remove(dir_.File("pid"));
    std::filesystem::remove(dir_.File("bg"));
    fakeFFmpeg(background);
    const pid_t cli = startConvert();
    ASSERT_GT(cli, 0);
    const long tool = WaitForNumberInFile(dir_.File("pid"));
    const long sleeper = background ? WaitForNumberInFile(dir_.File("bg")) : 0;
    ::kill(cli, SIGKILL);
    EXPECT_EQ(waitExit(cli), -SIGKILL) << background;
    ASSERT_GT(tool, 0) << background;
    EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(tool))) << background;
    if (background) {
      ASSERT_GT(sleeper, 0);
      EXPECT_TRUE(WaitUntilGone(static_cast<pid_t>(sleeper)));
    }
    EXPECT_TRUE(WaitUntilGroupEmpty(static_cast<pid_t>(tool))) << background;
  }
}

}  // namespace
}  // namespace transmuto
