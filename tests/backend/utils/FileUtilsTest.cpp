#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/utils/FileUtils.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(GetFileFormat(c.path), c.want) << c.path;
}

TEST(GetFileInfo, DescribesFileAndFailsForMissing) {
  testing::TempDir dir;
  const auto path = dir.Write("Data File.JSON", "{}\n");
  auto info = GetFileInfo(path);
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->path, path);
  EXPECT_EQ(info->name, "Data File.JSON");
  EXPECT_EQ(info->size, 3);
  EXPECT_EQ(info->format, "json");
  EXPECT_FALSE(GetFileInfo(dir.File("missing.txt")).ok());
}

TEST(ValidateFile, SizeLimitAtExactBoundary) {
  testing::TempDir dir;
  const auto at_limit = dir.File("at.bin");
  const auto over = dir.File("over.bin");
  // Sparse files: the length is what counts, not the blocks on disk.
  ASSERT_EQ(truncate(dir.Write("at.bin", "").c_str(), kMaxFileSize), 0);
  ASSERT_EQ(truncate(dir.Write("over.bin", "").c_str(), kMaxFileSize + 1), 0);
  EXPECT_TRUE(ValidateFile(at_limit).ok());
  Error err = ValidateFile(over);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.text(), "ERR_FILE_TOO_LARGE");
  EXPECT_EQ(err.AsAppError()->params.dump(), R"({"size":524288001,"maxSize":524288000})");
}

TEST(ValidateFile, MissingAndUnreadable) {
  testing::TempDir dir;
  const auto missing = dir.File("nope/missing.csv");
  Error err = ValidateFile(missing);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.AsAppError()->ToJson().dump(),
            R"({"code":"ERR_FILE_NOT_FOUND","params":{"path":")" + missing + R"("}})");

  // A FIFO without a writer must not block the check.
  const auto fifo = dir.File("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_TRUE(ValidateFile(fifo).ok());
}

TEST(ValidateFile, UnreadableFileIsNoPermission) {
  testing::TempDir dir;
  const auto locked = dir.Write("locked.txt", "x");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Error err = ValidateFile(locked);
  ASSERT_NE(err.AsAppError(), nullptr);
  EXPECT_EQ(err.AsAppError()->code, "ERR_FILE_NO_PERMISSION");
  EXPECT_EQ(err.AsAppError()->params["path"], locked);
}

TEST(EnsureDir, CreatesMissingParentsAndKeepsExisting) {
  testing::TempDir dir;
  const auto deep = dir.File("a/b/out.txt");
  ASSERT_TRUE(EnsureDir(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "a").c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0755 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  const auto marker = dir.Write("a/b/keep.txt", "keep");
  ASSERT_TRUE(EnsureDir(deep).ok());
  EXPECT_EQ(testing::ReadFile(marker), "keep");
  EXPECT_TRUE(EnsureDir("bare-name.txt").ok());
  // A file in the way is an error, not a silent success.
  dir.Write("blocker", "x");
  EXPECT_FALSE(EnsureDir(dir.File("blocker/sub/out.txt")).ok());
}

}  // namespace
}  // namespace transmuto
