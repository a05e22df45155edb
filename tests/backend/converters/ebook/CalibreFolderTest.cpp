// Calibre's private folders: made per run, removed after it, and those left by a killed program
// removed by the next run.
#include "backend/converters/ebook/CalibreFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates or overwrites the file with one character; the temporary stream closes at the end of the
// statement.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// The folder must sit directly under TMPDIR and be named transmuto-calibre-<this pid>-. It must
// have mode 0700, and it must be gone with its contents once the object leaves scope.
TEST(CalibreFolder, MadePrivateUnderTmpdirAndRemovedWithItsFiles) {
  TempDir dir;
  testing::ScopedEnv tmp("TMPDIR", dir.path().c_str());
  fs::path made;
  {
    // Declared inside the inner block so that it is destroyed before the existence check that
    // follows the block.
    CalibreFolder folder;
    ASSERT_TRUE(folder.Create().ok());
    made = folder.path();
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_EQ(made.filename().string().rfind("transmuto-calibre-" + std::to_string(::getpid()) +
                                                 "-",
                                             0),
              0u);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared: read,
    // write and search for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file inside the folder means removing the folder must also remove what it holds.
    touch((made / "runtime-root").string());
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(CalibreFolder, StaleFoldersOfEndedProgramsAreRemoved) {
  TempDir dir;
  const std::string dead = std::to_string(testing::EndedProcessId());
  const std::string alive = std::to_string(::getpid());
  // Of these six kinds only "dead", a real folder named after an ended process with a
  // six-character suffix, counts as stale at the start.
  static const struct {
    const char* what;
    bool stale;
  } kinds[] = {{"dead", true}, {"alive", false}, {"badname", false}, {"link", false},
               {"file", false}, {"other", false}};
  const fs::path outside = dir.path() / "outside";
  fs::create_directory(outside);
  for (const auto& k : kinds) {
    const std::string what = k.what;
    // Only "alive" uses this process's id. badname uses a three-character suffix, and each of the
    // others uses six.
    const fs::path p =
        dir.path() / ("transmuto-calibre-" + (what == "alive" ? alive : dead) +
                      (what == "badname" ? "-abc" : what == "link" ? "-LnK123"
                                                    : what == "file" ? "-FiLe12"
                                                    : what == "other" ? "-OtHeR1"
                                                    : what == "alive" ? "-AlIvE1"
                                                                      : "-DeAd12"));
    if (what == "link") {
      fs::create_directory_symlink(outside, p);
    } else if (what == "file") {
      touch(p.string());
    } else {
      fs::create_directories(p / "in");
      touch((p / "in" / "book.epub").string());
    }
  }
  // A folder of the pattern that belongs to another user is never ours to remove.
  const fs::path other = dir.path() / ("transmuto-calibre-" + dead + "-OtHeR1");
  // chown succeeds only when running as root. If it does, "other" belongs to another user and must
  // be kept, leaving one removal. Otherwise it is just one more dead folder, and two are removed.
  const bool chowned = ::geteuid() == 0 && ::chown(other.c_str(), 12345, 12345) == 0;

  EXPECT_EQ(RemoveStaleCalibreFolders(dir.path()), chowned ? 1 : 2);
  EXPECT_FALSE(fs::exists(dir.path() / ("transmuto-calibre-" + dead + "-DeAd12")));
  EXPECT_TRUE(fs::exists(dir.path() / ("transmuto-calibre-" + alive + "-AlIvE1")));
  EXPECT_TRUE(fs::exists(dir.path() / ("transmuto-calibre-" + dead + "-abc")));
  EXPECT_TRUE(fs::is_symlink(dir.path() / ("transmuto-calibre-" + dead + "-LnK123")));
  EXPECT_TRUE(fs::exists(dir.path() / ("transmuto-calibre-" + dead + "-FiLe12")));
  // The folder behind the symlink survives, so the link is not followed and its target is not
  // removed.
  EXPECT_TRUE(fs::exists(outside));
  if (chowned) {
    EXPECT_TRUE(fs::exists(other));
  }
}

}  // namespace
}  // namespace transmuto
