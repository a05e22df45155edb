/*
 * Checks the recursive folder listing against a tree built in a temporary folder. Hidden files and
 * folders are left out, and linked folders are not entered, which also stops a link back to the
 * root from looping. Links to files are listed under their own path, and the result is full paths
 * in sorted order. A missing root must be an error whose text names it, and a subfolder that
 * cannot be opened is skipped rather than failing the whole listing.
 */
#include "backend/utils/FolderFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

TEST(ListFilesInFolder, RecursiveSortedWithoutHiddenEntriesOrLinkedFolders) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "in";
  fs::create_directories(root / "b" / "deep");
  fs::create_directories(root / ".hidden");
  fs::create_directories(dir.path() / "elsewhere");
  dir.Write("in/z.json", "[]");
  dir.Write("in/a.json", "[]");
  dir.Write("in/b/deep/c.csv", "x");
  dir.Write("in/.secret.json", "[]");
  dir.Write("in/.hidden/inside.json", "[]");
  dir.Write("elsewhere/outside.json", "[]");
  // This link leads to a folder outside the root, and outside.json must not be pulled in through
  // it.
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "linked");
  // This link points back at the root, and following it would recurse without end.
  fs::create_directory_symlink(root, root / "b" / "loop");
  // A link to a file is listed under the link's own path, not under its target's.
  fs::create_symlink(dir.path() / "elsewhere" / "outside.json", root / "file-link.json");

  auto list = ListFilesInFolder(root.string());
  ASSERT_TRUE(list.ok()) << list.error().text();
  // Sorting is by full path, so b/deep/c.csv falls between a.json and file-link.json.
  const std::vector<std::string> want = {(root / "a.json").string(),
                                         (root / "b" / "deep" / "c.csv").string(),
                                         (root / "file-link.json").string(),
                                         (root / "z.json").string()};
  EXPECT_EQ(*list, want);
}

TEST(ListFilesInFolder, MissingFolderIsAnErrorNamingIt) {
  testing::TempDir dir;
  auto list = ListFilesInFolder(dir.File("nope"));
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.error().text().find(dir.File("nope")), std::string::npos);
}

TEST(ListFilesInFolder, UnreadableSubFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  testing::TempDir dir;
  dir.Write("ok.json", "[]");
  fs::create_directory(dir.path() / "closed");
  dir.Write("closed/x.json", "[]");
  ::chmod(dir.File("closed").c_str(), 0);
  auto list = ListFilesInFolder(dir.path().string());
  ::chmod(dir.File("closed").c_str(), 0755);
  // The assertions come only after permissions are restored, because a failing ASSERT returns at
  // once and would leave the folder closed.
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, std::vector<std::string>{dir.File("ok.json")});
}

}  // namespace
}  // namespace transmuto
