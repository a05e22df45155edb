// A DOCX made from Markdown holds the Markdown's text: a page of HTML saved as .md, which a Word
// body cannot carry, fails instead of giving an empty document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backend/converters/document/MarkdownDocxConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

TEST(MarkdownDocxNoText, HtmlSavedAsMarkdownFailsAndTextPasses) {
  testing::TempDir dir;
  static const struct {
    const char* name;
    const char* content;
    bool fails;
  } cases[] = {
      {"page", "<!DOCTYPE html>\n<html>\n<body>\n<div>\n<p>Saved words.</p>\n</div>\n</body>\n</html>\n",
       true},
      {"inline-only", "<div><span>Only markup</span></div>\n", true},
      {"blank", "  \n\n\t\n", false},
      {"text", "Plain words.\n", false},
      {"mixed", "<div>\nraw\n</div>\n\nAnd a paragraph.\n", false},
  };
  for (const auto& c : cases) {
    const std::string input = dir.Write(std::string(c.name) + ".md", c.content);
    const std::string out = dir.File(std::string(c.name) + ".docx");
    auto run = testing::RunConvert(MarkdownDocxConverter(), input, out, "docx");
    EXPECT_EQ(!run.error.ok(), c.fails) << c.name << ": " << run.error.text();
    if (!c.fails) continue;
    ASSERT_NE(run.error.AsAppError(), nullptr) << c.name;
    EXPECT_EQ(run.error.AsAppError()->code, "ERR_NO_TEXT") << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

}  // namespace
}  // namespace transmuto
