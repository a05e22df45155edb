// Conversions that would call an output with none of the input's text a success: books whose
// reading order leads nowhere, HTML saved as Markdown, and books that lie about their sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backend/converters/ebook/EPUBHTMLConverter.h"
#include "backend/converters/ebook/EPUBMarkdownConverter.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;
using testing::RunConvert;

constexpr char kHtmlPage[] =
    "<!DOCTYPE html>\n<html>\n<head>\n<title>Saved page</title>\n</head>\n<body>\n"
    "<div class=\"content\">\n<p>The harbour stayed quiet until noon.</p>\n</div>\n</body>\n"
    "</html>\n";

// A table of hostile books, each read to HTML and to Markdown: every one fails with its code
// and leaves no output.
TEST(EmptyBooks, BooksWithNothingToReadFail) {
  testing::TempDir dir;
  const std::string container = testing::ContainerXml({"OEBPS/content.opf"});
  static const struct {
    const char* name;
    const char* code;
  } cases[] = {{"missing-chapter", "ERR_BOOK_NO_CHAPTERS"},
               {"image-spine", "ERR_BOOK_NO_CHAPTERS"},
               {"empty-spine", "ERR_BOOK_NO_CHAPTERS"},
               {"lying-size", "ERR_BOOK_SIZE_MISMATCH"}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string path = dir.File(name + ".epub");
    std::vector<testing::ZipEntry> entries = {{"mimetype", "application/epub+zip"},
                                              {"META-INF/container.xml", container}};
    if (name == "missing-chapter") {
      entries.push_back({"OEBPS/content.opf",
                         testing::PackageXml({{"c1", "Text/gone.xhtml"}}, {"c1"}, "T")});
    } else if (name == "image-spine") {
      entries.push_back({"OEBPS/content.opf",
                         testing::PackageXml({{"p", "cover.png", "image/png"}}, {"p"}, "T")});
      entries.push_back({"OEBPS/cover.png", testing::TinyPng()});
    } else if (name == "empty-spine") {
      entries.push_back({"OEBPS/content.opf",
                         testing::PackageXml({{"c1", "Text/ch1.xhtml"}}, {}, "T")});
      entries.push_back({"OEBPS/Text/ch1.xhtml", testing::ChapterXhtml("<p>Unreached.</p>")});
    } else {
      entries.push_back({"OEBPS/content.opf",
                         testing::PackageXml({{"c1", "Text/ch1.xhtml"}}, {"c1"}, "T")});
      entries.push_back({"OEBPS/Text/ch1.xhtml",
                         testing::ChapterXhtml("<p>" + std::string(400000, 'w') + "</p>")});
    }
    testing::WriteZip(path, entries);
    if (name == "lying-size") testing::ClaimSize(path, "OEBPS/Text/ch1.xhtml", 100);
    for (const char* target : {"html", "md"}) {
      const std::string out = dir.File(name + "." + target);
      const auto run = std::string(target) == "html"
                           ? RunConvert(EPUBHTMLConverter(), path, out, target)
                           : RunConvert(EPUBMarkdownConverter(), path, out, target);
      ASSERT_FALSE(run.error.ok()) << name << " -> " << target;
      ASSERT_NE(run.error.AsAppError(), nullptr) << name << ": " << run.error.text();
      EXPECT_EQ(run.error.AsAppError()->code, c.code) << name << " -> " << target;
      EXPECT_FALSE(fs::exists(out)) << name << " -> " << target;
    }
  }
}

// An HTML page saved as .md carries no Markdown text: the book is refused, not written empty.
// A blank Markdown file is no such case.
TEST(EmptyBooks, HtmlSavedAsMarkdownFails) {
  testing::TempDir dir;
  const std::string page = dir.Write("page.md", kHtmlPage);
  auto run = RunConvert(EPUBMarkdownConverter(), page, dir.File("page.epub"), "epub");
  ASSERT_FALSE(run.error.ok());
  ASSERT_NE(run.error.AsAppError(), nullptr) << run.error.text();
  EXPECT_EQ(run.error.AsAppError()->code, "ERR_NO_TEXT");
  EXPECT_FALSE(fs::exists(dir.File("page.epub")));

  const std::string text = dir.Write("text.md", "# Title\n\nWords.\n");
  EXPECT_TRUE(RunConvert(EPUBMarkdownConverter(), text, dir.File("text.epub"), "epub").error.ok());
}

}  // namespace
}  // namespace transmuto
