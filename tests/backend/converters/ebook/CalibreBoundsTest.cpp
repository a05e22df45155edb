// What reaches Calibre and how it runs, with a script on PATH that plays ebook-convert and
// records what it was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backend/converters/ebook/EbookConverter.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;
using testing::RunConvert;
using testing::TempDir;

class CalibreBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.File("bin"));
    fs::create_directory(dir_.File("user-tmp"));
    // The fake writes the output it was asked for and notes that it ran, how many TMPDIR
    // entries it saw and which one.
    testing::WriteScript(dir_.File("bin"), "ebook-convert",
                         "env | grep -c '^TMPDIR=' > '" + record_ + "'; printf '%s' \"$TMPDIR\" >> '" +
                             record_ + "'; printf 'book' > \"$2\"");
    path_ = std::make_unique<testing::ScopedEnv>("PATH", (dir_.File("bin") + ":/usr/bin:/bin").c_str());
    tmp_ = std::make_unique<testing::ScopedEnv>("TMPDIR", dir_.File("user-tmp").c_str());
  }
  void TearDown() override {
    tmp_.reset();
    path_.reset();
  }

  TempDir dir_;
  const std::string record_ = dir_.File("record");
  std::unique_ptr<testing::ScopedEnv> path_, tmp_;
};

// A book that fails the reader's archive checks is refused before ebook-convert starts.
TEST_F(CalibreBounds, HostileBooksNeverReachCalibre) {
  static const struct {
    const char* name;
    const char* code;
  } cases[] = {{"escape", "ERR_BOOK_UNSAFE_ENTRY"},
               {"liar", "ERR_BOOK_SIZE_MISMATCH"},
               {"huge", ""}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string input = dir_.File(name + ".epub");
    if (name == "huge") {
      testing::WriteZipWithClaimedSizes(input,
                                        {{"mimetype", 0}, {"big", (std::uint64_t{256} << 20) + 1}});
    } else {
      std::vector<testing::ZipEntry> entries = {{"mimetype", "application/epub+zip"},
                                                {"OEBPS/ch1.xhtml", std::string(200000, 'p')}};
      if (name == "escape") entries.push_back({"../../../tmp/evil", "x"});
      testing::WriteZip(input, entries);
      if (name == "liar") testing::ClaimSize(input, "OEBPS/ch1.xhtml", 100);
    }
    const std::string output = dir_.File(name + ".txt");
    auto run = RunConvert(EbookConverter(), input, output, "txt");
    ASSERT_FALSE(run.error.ok()) << name;
    if (*c.code == '\0') {
      EXPECT_EQ(run.error.text().rfind("book too large: ", 0), 0u) << run.error.text();
    } else {
      ASSERT_NE(run.error.AsAppError(), nullptr) << name << ": " << run.error.text();
      EXPECT_EQ(run.error.AsAppError()->code, c.code) << name;
    }
    EXPECT_FALSE(fs::exists(record_)) << name << ": ebook-convert was started";
    EXPECT_FALSE(fs::exists(output)) << name;
  }
  // A sound book goes through, so the fake is the program that would have run.
  const std::string sound = dir_.File("sound.epub");
  testing::WriteBook(sound, {"<p>Fine words.</p>"});
  auto run = RunConvert(EbookConverter(), sound, dir_.File("sound.txt"), "txt");
  EXPECT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_TRUE(fs::exists(record_));
}

// With the user's TMPDIR set, ebook-convert sees one TMPDIR, its private folder; a private
// folder left by a program that no longer runs is removed by the next conversion.
TEST_F(CalibreBounds, OneTmpdirAndStaleFoldersRemoved) {
  const pid_t ended = testing::EndedProcessId();
  const fs::path stale =
      fs::path(dir_.File("user-tmp")) / ("transmuto-calibre-" + std::to_string(ended) + "-AbCdEf");
  fs::create_directories(stale / "runtime-root");
  const std::string input = dir_.Write("a.txt", "Some text.\n");
  auto run = RunConvert(EbookConverter(), input, dir_.File("a.mobi"), "mobi");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  const std::string record = testing::ReadFile(record_);
  const auto newline = record.find('\n');
  ASSERT_NE(newline, std::string::npos) << record;
  EXPECT_EQ(record.substr(0, newline), "1");
  const fs::path seen = record.substr(newline + 1);
  EXPECT_EQ(seen.parent_path(), fs::path(dir_.File("user-tmp")));
  EXPECT_EQ(seen.filename().string().rfind("transmuto-calibre-" + std::to_string(::getpid()), 0),
            0u)
      << seen;
  EXPECT_FALSE(fs::exists(seen)) << "removed after the run";
  EXPECT_FALSE(fs::exists(stale));
}

}  // namespace
}  // namespace transmuto
