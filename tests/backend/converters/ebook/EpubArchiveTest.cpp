/*
 * Exercises EpubArchive and the free functions beside it on archives written here, some with
 * declared sizes that differ from their data. Open indexes a book and refuses it outright when the
 * declared total is too large, while names that would leave the archive are dropped from the
 * index, so Read reports them as absent. Per-entry limits and size mismatches surface on Read, and
 * the failure is also kept in CapError. CheckBookArchive applies the same rules to a whole file
 * and tags most refusals with a code.
 */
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
  // Only ok/inside.xhtml survives next to mimetype: names with parent steps, leading slashes,
  // backslashes, dot segments or drive prefixes, and the entry written with the extra true flag,
  // are all left out. Asking for one by name, or for the link's stored target, reads as a missing
  // file.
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

// Names are judged by whole segments, so a..b passes while .. fails; an empty name, a drive
// prefix, a . segment and a control character such as tab are refused.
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
  // 256 << 20 is 268,435,456 bytes, the 256 MiB entry cap, so huge declares one byte past it; Open
  // still succeeds because that cap is checked on Read.
  testing::WriteZipWithClaimedSizes(big, {{"small", 0}, {"huge", (std::uint64_t{256} << 20) + 1}});
  EpubArchive archive;
  ASSERT_TRUE(archive.Open(big).ok());
  auto huge = archive.Read("huge");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "book too large: entry huge is larger than 256 MiB uncompressed");
  EXPECT_EQ(archive.CapError().text(), huge.error().text());
  // The refusal covers the whole book: after the oversized read, even small, declared at zero
  // bytes, cannot be read.
  EXPECT_FALSE(archive.Read("small").ok()) << "the book is refused as a whole";

  const std::string many = dir.File("many.epub");
  const std::uint64_t part = std::uint64_t{260} << 20;
  // Four entries of 260 MiB total 1,040 MiB, past the 1,024 MiB book cap, so Open itself fails
  // before any entry is read.
  testing::WriteZipWithClaimedSizes(many, {{"1", part}, {"2", part}, {"3", part}, {"4", part}});
  EpubArchive book;
  Error err = book.Open(many);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.text(), "book too large: its entries hold more than 1 GiB uncompressed");
}

// An entry that inflates past the size it declares fails on read, and the book as a whole.
TEST(EpubArchiveTest, EntryLargerThanItDeclaresFails) {
  testing::TempDir dir;
  const std::string path = dir.File("liar.epub");
  testing::WriteZip(path, {{"mimetype", "application/epub+zip"},
                           {"small", "fine"},
                           {"liar", std::string(300000, 'z')}});
  testing::ClaimSize(path, "liar", 100);
  EpubArchive archive;
  ASSERT_TRUE(archive.Open(path).ok());
  // small is read before liar, so a sound entry is served while the lie is still unfound.
  EXPECT_TRUE(archive.Read("small").ok());
  auto liar = archive.Read("liar");
  ASSERT_FALSE(liar.ok());
  EXPECT_EQ(liar.error().text(),
            "size mismatch: entry liar inflates past the 100 bytes it declares: "
            "ERR_BOOK_SIZE_MISMATCH");
  ASSERT_NE(liar.error().AsAppError(), nullptr);
  EXPECT_EQ(liar.error().AsAppError()->code, "ERR_BOOK_SIZE_MISMATCH");
  // Unlike the oversize message, this text ends with the error code, and the same error is kept as
  // CapError.
  EXPECT_EQ(archive.CapError().text(), liar.error().text());
}

// The whole-book check run before a book is handed to an outside program: a table of hostile
// books made here, each with the code it fails with, and a sound book that passes.
TEST(EpubArchiveTest, CheckBookArchiveRefusesHostileBooks) {
  testing::TempDir dir;
  const std::uint64_t part = std::uint64_t{260} << 20;
  static const struct {
    const char* name;
    const char* code;  // "" for a book that passes, "plain" for an uncoded error
  } cases[] = {{"sound", ""},      {"escape", "ERR_BOOK_UNSAFE_ENTRY"},
               {"link", "ERR_BOOK_UNSAFE_ENTRY"},  {"liar", "ERR_BOOK_SIZE_MISMATCH"},
               {"huge-entry", "plain"}, {"huge-total", "plain"},
               {"not-a-zip", "ERR_BOOK_NOT_ZIP"}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string path = dir.File(name + ".epub");
    const std::vector<testing::ZipEntry> base = {{"mimetype", "application/epub+zip"},
                                                 {"OEBPS/ch1.xhtml", "<p>text</p>"}};
    std::vector<testing::ZipEntry> entries = base;
    // 1 << 20 bytes is 1 MiB: under both caps for the sound book, and the real data that the liar
    // book later declares as only 100 bytes.
    if (name == "sound" || name == "liar") entries.push_back({"OEBPS/big", std::string(1 << 20, 'a')});
    if (name == "escape") entries.push_back({"../../outside.txt", "x"});
    if (name == "link") entries.push_back({"OEBPS/link", "/etc/passwd", true});
    if (name == "huge-entry") {
      testing::WriteZipWithClaimedSizes(path, {{"a", 0}, {"huge", (std::uint64_t{256} << 20) + 1}});
    } else if (name == "huge-total") {
      testing::WriteZipWithClaimedSizes(path, {{"1", part}, {"2", part}, {"3", part}, {"4", part}});
    } else if (name == "not-a-zip") {
      dir.Write(name + ".epub", "plain text, not an archive");
    } else {
      testing::WriteZip(path, entries);
    }
    if (name == "liar") testing::ClaimSize(path, "OEBPS/big", 100);
    const Error err = CheckBookArchive(path);
    const std::string code = c.code;
    if (code.empty()) {
      EXPECT_TRUE(err.ok()) << name << ": " << err.text();
      continue;
    }
    ASSERT_FALSE(err.ok()) << name;
    const AppError* app = err.AsAppError();
    // Size-limit refusals carry no AppError, so only their message prefix identifies them.
    if (code == "plain") {
      EXPECT_EQ(app, nullptr) << name;
      EXPECT_NE(err.text().find("book too large: "), std::string::npos) << err.text();
    } else {
      ASSERT_NE(app, nullptr) << name << ": " << err.text();
      EXPECT_EQ(app->code, code) << name;
    }
  }
}

}  // namespace
}  // namespace transmuto
