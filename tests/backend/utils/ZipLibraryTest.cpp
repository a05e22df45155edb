#include <gtest/gtest.h>

#include <filesystem>

#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/converters/ebook/EpubArchive.h"
#include "backend/utils/ZipLibrary.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// libzip is opened on first use: when it cannot be loaded (no such file, or a library without
// libzip's functions), reading a book and writing a DOCX fail with a message naming it and leave
// no output; with the real library both work again.
TEST(ZipLibrary, MissingLibraryIsAClearError) {
  testing::TempDir dir;
  const std::string book = dir.File("b.epub");
  testing::WriteBook(book, {"<p>One</p>"});
  const std::string markdown = dir.Write("a.md", "# Title\n\nText.\n");
  const std::string docx = dir.File("a.docx");
  MarkdownDocxConverter converter;
  const struct {
    const char* library;
    std::string want;
  } cases[] = {
      {"libtransmuto-no-such-zip.so.9",
       "the ZIP library libtransmuto-no-such-zip.so.9 cannot be loaded: "
       "libtransmuto-no-such-zip.so.9: cannot open shared object file"},
      {"libz.so.1", "the ZIP library libz.so.1 cannot be loaded: it has no function zip_"},
  };
  for (const auto& c : cases) {
    SetZipLibraryForTest(c.library);
    Error required = RequireZipLibrary();
    EpubArchive archive;
    Error opened = archive.Open(book);
    auto run = testing::RunConvert(converter, markdown, docx, "docx");
    SetZipLibraryForTest("");
    for (const Error* err : {&required, &opened, &run.error}) {
      ASSERT_TRUE(*err) << c.library;
      EXPECT_NE(err->text().find(c.want), std::string::npos) << err->text();
    }
    EXPECT_FALSE(std::filesystem::exists(docx)) << c.library;
  }
  EXPECT_FALSE(RequireZipLibrary());
  EpubArchive archive;
  EXPECT_FALSE(archive.Open(book)) << "the real library reads the book";
  auto run = testing::RunConvert(converter, markdown, docx, "docx");
  EXPECT_FALSE(run.error) << run.error.text();
  EXPECT_TRUE(std::filesystem::exists(docx));
}

}  // namespace
}  // namespace transmuto
