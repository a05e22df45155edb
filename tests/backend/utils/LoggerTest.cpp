/*
 * Tests the file logger by pointing it at a log in a temporary folder and reading the file back as
 * lines. The checks cover the prefix, timestamp, source file and line for each level, and debug
 * lines dropped while disabled. They also cover nothing written before InitLogger, appending to an
 * existing file, whole lines under concurrent writers, and a bad format reported in the log
 * instead of thrown. The logger is process-wide state, so the fixture's TearDown shuts it down and
 * re-enables debug output after every test.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "backend/utils/Logger.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// Newlines are dropped, and a final newline does not add an empty last element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class LoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    logger::ShutdownLogger();
    logger::SetDebugEnabled(true);
  }
  testing::TempDir dir_;
};

TEST_F(LoggerTest, LineFormatPerLevel) {
  const auto path = dir_.File("app.log");
  ASSERT_TRUE(testing::IsOk(logger::InitLogger(path)));
  // __LINE__ + 1 is the line of the Info call below, which the log must report as its source line.
  const int line = __LINE__ + 1;
  // The %% prints one percent sign, and %s takes a std::string directly.
  logger::Info("Emitted progress for task %s: %d%%", std::string("task-1"), 33);
  // %v prints the Error by its text, here "boom".
  logger::Error("failed: %v", Error::Make("boom"));
  // The message already ends in a newline, and the check below makes sure no second one is added.
  logger::Debug("ends with newline\n");
  auto got = lines(testing::ReadFile(path));
  ASSERT_EQ(got.size(), 3u);
  const std::regex info_re(
      R"(INFO: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} LoggerTest\.cpp:(\d+): Emitted progress for task task-1: 33%)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got[0], m, info_re)) << got[0];
  EXPECT_EQ(std::stoi(m[1]), line);
  EXPECT_TRUE(
      std::regex_match(got[1], std::regex(R"(ERROR: .* LoggerTest\.cpp:\d+: failed: boom)")))
      << got[1];
  EXPECT_TRUE(std::regex_match(got[2], std::regex(R"(DEBUG: .*: ends with newline)"))) << got[2];
  // One line end only.
  EXPECT_EQ(testing::ReadFile(path).find("\n\n"), std::string::npos);
}

TEST_F(LoggerTest, DebugLinesOnlyWhenEnabled) {
  const auto path = dir_.File("app.log");
  ASSERT_TRUE(testing::IsOk(logger::InitLogger(path)));
  logger::SetDebugEnabled(false);
  logger::Debug("hidden");
  logger::Info("shown");
  logger::SetDebugEnabled(true);
  logger::Debug("shown again");
  auto got = lines(testing::ReadFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("INFO: "), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("DEBUG: "), std::string::npos) << got[1];
}

TEST_F(LoggerTest, NothingBeforeInitAndAppendsOnSecondStart) {
  logger::ShutdownLogger();
  logger::Info("dropped");  // Must not fail or write anywhere.
  // The file already holds a line, so starting the logger must append to it rather than truncate
  // it.
  const auto path = dir_.Write("app.log", "earlier line\n");
  ASSERT_TRUE(testing::IsOk(logger::InitLogger(path)));
  logger::Info("later");
  auto got = lines(testing::ReadFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "earlier line");
  EXPECT_NE(got[1].find("later"), std::string::npos);
}

TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
  const auto path = dir_.File("app.log");
  ASSERT_TRUE(testing::IsOk(logger::InitLogger(path)));
  std::vector<std::thread> threads;
  // Long lines give any piecewise write room to split or interleave with another thread's line.
  const std::string payload(500, 'x');
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) logger::Info("t%d %s", t, payload);
    });
  }
  for (auto& th : threads) th.join();
  auto got = lines(testing::ReadFile(path));
  // Four threads each write 200 lines, which makes 800.
  ASSERT_EQ(got.size(), 800u);
  for (const auto& l : got) {
    ASSERT_EQ(l.rfind("INFO: ", 0), 0u) << l;
    // Each line must start with the level prefix and end with the whole payload, so none was cut
    // or mixed with another.
    ASSERT_EQ(l.substr(l.size() - payload.size()), payload);
  }
}

TEST_F(LoggerTest, BadFormatDoesNotThrow) {
  const auto path = dir_.File("app.log");
  ASSERT_TRUE(testing::IsOk(logger::InitLogger(path)));
  // A %d given a string is reported inside the log line instead of throwing out of Info.
  logger::Info("%d", std::string("not a number"));
  EXPECT_NE(testing::ReadFile(path).find("bad log format"), std::string::npos);
}

}  // namespace
}  // namespace transmuto
