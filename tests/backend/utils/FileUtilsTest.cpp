/*
 * Tests the file helpers against real files in a per-test temporary folder. They cover the
 * lowercase extension taken from a path, the description of an existing file, and the checks an
 * input must pass: it must exist, fit the size ceiling, be readable and be a regular file. They
 * also cover the whole-file reader refusing a pipe and folder creation for an output path. Errors
 * are inspected through AsAppError, whose code and params are compared as JSON text or field by
 * field.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/models/FileInfo.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// The extension is the text after the last dot of the final path component, lowercased. Both slash
// kinds end a component, so the dot in "my.dir" is ignored. A trailing dot gives an empty result,
// and a leading-dot name such as ".bashrc" still counts as having an extension.
TEST(GetFileFormat, Table) {
  static const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\music\\Song.MP3", "mp3"},
      {"/home/u/archive.tar.gz", "gz"},
      {".bashrc", "bashrc"},
      {"README", ""},
      {"name.", ""},
      {"C:\\my.dir\\README", ""},
      {"/my.dir/README", ""},
      {"photo.JPG", "jpg"},
      {"", ""},
  };
  // All rows share one assertion, so the path is streamed onto a failure to name the row that
  // broke.
  for (const auto& c : cases) EXPECT_EQ(GetFileFormat(c.path), c.want) << c.path;
}

TEST(GetFileInfo, DescribesFileAndFailsForMissing) {
  testing::TempDir dir;
  const auto path = dir.Write("Data File.JSON", "{}\n");
  auto info = GetFileInfo(path);
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->path, path);
  EXPECT_EQ(info->name, "Data File.JSON");
  // Three bytes: the two braces and the newline written above. The name keeps its space and case,
  // while the format is lowercased.
  EXPECT_EQ(info->size, 3);
  EXPECT_EQ(info->format, "json");
  // A path that was never created makes the call fail instead of returning an empty description.
  EXPECT_FALSE(GetFileInfo(dir.File("missing.txt")).ok());
}

TEST(ValidateFile, SizeLimitAtExactBoundary) {
  testing::TempDir dir;
  const auto at_limit = dir.File("at.bin");
  const auto over = dir.File("over.bin");
  // Sparse files: the length is what counts, not the blocks on disk.
  ASSERT_EQ(truncate(dir.Write("at.bin", "").c_str(), kMaxFileSize), 0);
  // The length is set exactly at kMaxFileSize and one byte past it, which shows the ceiling is
  // inclusive.
  ASSERT_EQ(truncate(dir.Write("over.bin", "").c_str(), kMaxFileSize + 1), 0);
  EXPECT_TRUE(testing::IsOk(ValidateFile(at_limit)));
  Error err = ValidateFile(over);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.text(), "ERR_FILE_TOO_LARGE");
  // The params carry the actual length and the ceiling. 524288001 is kMaxFileSize plus the one
  // extra byte, so the ceiling is 524288000, which is 500 MiB.
  EXPECT_EQ(err.AsAppError()->params.dump(), R"({"size":524288001,"maxSize":524288000})");
}

TEST(ValidateFile, MissingAndUnreadable) {
  testing::TempDir dir;
  // Even the parent folder is missing here, and the code is still not-found with the path echoed
  // exactly as given.
  const auto missing = dir.File("nope/missing.csv");
  Error err = ValidateFile(missing);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.AsAppError()->ToJson().dump(),
            R"({"code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing + R"("}})");
}

// Only regular files are inputs: a pipe would block the conversion forever, a folder fails later.
// Links are followed.
TEST(ValidateFile, RefusesAnythingButRegularFiles) {
  testing::TempDir dir;
  const auto fifo = dir.File("pipe.txt");
  // The FIFO is only created, never opened by the test, because opening it for reading with no
  // writer would block.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto folder = dir.File("folder.txt");
  std::filesystem::create_directory(folder);
  const auto regular = dir.Write("real.txt", "x");
  // The link to the pipe is refused like the pipe while the link to the regular file passes, so
  // the check looks at the link's target.
  std::filesystem::create_symlink(fifo, dir.File("to-pipe.txt"));
  std::filesystem::create_symlink(regular, dir.File("to-real.txt"));
  static const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"pipe.txt", true},     {"folder.txt", true}, {"to-pipe.txt", true},
      {"to-real.txt", false}, {"real.txt", false},
  };
  for (const auto& c : cases) {
    const auto path = dir.File(c.name);
    Error err = ValidateFile(path);
    if (!c.refused) {
      EXPECT_TRUE(testing::IsOk(err)) << c.name;
      continue;
    }
    ASSERT_NE(err.AsAppError(), nullptr) << c.name << ": " << err.text();
    EXPECT_EQ(err.AsAppError()->ToJson().dump(),
              R"({"code":"ERR_NOT_REGULAR_FILE","params":{"path":")" + path + R"("}})");
  }
  // The reader refuses a pipe too (one put in place after the check), without blocking.
  auto read = ReadWholeFile(fifo);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "read " + fifo + ": not a regular file");
}

TEST(ValidateFile, UnreadableFileIsNoPermission) {
  testing::TempDir dir;
  const auto locked = dir.Write("locked.txt", "x");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Root ignores permission bits, so the refused read cannot be provoked and the test is skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Error err = ValidateFile(locked);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.AsAppError()->code, "ERR_FILE_NO_PERMISSION");
  EXPECT_EQ(err.AsAppError()->params["path"], locked);
}

TEST(EnsureDir, CreatesMissingParentsAndKeepsExisting) {
  testing::TempDir dir;
  const auto deep = dir.File("a/b/out.txt");
  // EnsureDir takes a file path and creates the missing folders above it, here a and a/b.
  ASSERT_TRUE(testing::IsOk(EnsureDir(deep)));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "a").c_str(), &st), 0);
  // New folders get 0755 filtered by the process umask. The lambda reads the umask by setting it
  // to zero and restoring it at once, since umask has no read-only form. With umask 022, for
  // example, the expected mode is 0755.
  EXPECT_EQ(
      st.st_mode & 0777, 0755 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  const auto marker = dir.Write("a/b/keep.txt", "keep");
  // A second call over folders that already exist succeeds and leaves their contents in place.
  ASSERT_TRUE(testing::IsOk(EnsureDir(deep)));
  EXPECT_EQ(testing::ReadFile(marker), "keep");
  // A bare name has no parent folder to create, and that counts as success.
  EXPECT_TRUE(testing::IsOk(EnsureDir("bare-name.txt")));
  // A file in the way is an error, not a silent success.
  dir.Write("blocker", "x");
  EXPECT_FALSE(EnsureDir(dir.File("blocker/sub/out.txt")).ok());
}

}  // namespace
}  // namespace transmuto
