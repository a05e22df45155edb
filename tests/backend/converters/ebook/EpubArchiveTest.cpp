#include <gtest/gtest.h>

#include "backend/converters/ebook/EpubArchive.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

TEST(EpubArchiveTest, NamesThatLeaveTheArchiveAreNeverHandedOut) {
  testing::TempDir dir;
  const std::string path = dir.File("hostile.epub");
  testing::WriteZip(path, {{"mimetype", "application/epub+zip"},
                           {"ok/inside.xhtml", "fine"},
                           {"../escape.xhtml", "a"},
                           {"/etc/absolute.xhtml", "b"},
                           {"dir\\back.xhtml", "c"},
                           {"a/./b.xhtml", "d"},
                           {"C:/drive.xhtml", "e"},
                           {"ok/link.xhtml", "/etc/passwd", true}});
  EpubArchive archive;
  ASSERT_TRUE(archive.Open(path).ok());
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{"mimetype", "ok/inside.xhtml"}));
  for (const char* name : {"../escape.xhtml", "/etc/absolute.xhtml", "dir\\back.xhtml",
                           "ok/link.xhtml", "/etc/passwd"}) {
    auto read = archive.Read(name);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error().text(), std::string("file does not exist: ") + name);
  }
  auto inside = archive.Read("ok/inside.xhtml");
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(*inside, "fine");
}

TEST(EpubArchiveTest, IsSafeEntryName) {
  static const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"OEBPS/ch1.xhtml", true},
      {"a..b/c", true},
      {"..", false},
      {"a/../b", false},
      {"/abs", false},
      {"a\\b", false},
      {"D:x", false},
      {"a/./b", false},
      {"", false},
      {"tab\there", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(EpubArchiveTest, OversizedEntryAndBookAreRefused) {
  testing::TempDir dir;
  const std::string big = dir.File("big.epub");
  testing::WriteZipWithClaimedSizes(big, {{"small", 0}, {"huge", (std::uint64_t{256} << 20) + 1}});
  EpubArchive archive;
  ASSERT_TRUE(archive.Open(big).ok());
  auto huge = archive.Read("huge");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "book too large: entry huge is larger than 256 MiB uncompressed");
  EXPECT_EQ(archive.CapError().text(), huge.error().text());
  EXPECT_FALSE(archive.Read("small").ok()) << "the book is refused as a whole";

  const std::string many = dir.File("many.epub");
  const std::uint64_t part = std::uint64_t{260} << 20;
  testing::WriteZipWithClaimedSizes(many, {{"1", part}, {"2", part}, {"3", part}, {"4", part}});
  EpubArchive book;
  Error err = book.Open(many);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.text(), "book too large: its entries hold more than 1 GiB uncompressed");
}

}  // namespace
}  // namespace transmuto
