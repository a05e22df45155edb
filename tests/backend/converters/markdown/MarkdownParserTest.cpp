// Hostile input: each case ends with a result in bounded time and memory, never a stack overflow.
#include <gtest/gtest.h>

#include "backend/converters/markdown/HeadingIds.h"
#include "backend/converters/document/MarkdownDocxConverter.h"
#include "backend/converters/document/MarkdownHTMLConverter.h"
#include "backend/converters/markdown/MarkdownParser.h"

namespace transmuto {
namespace {

// Appends s to itself n times, reserving the full length first so the loop never reallocates; n =
// 0 gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each case goes through both the HTML fragment renderer and the DOCX body generator. Both must
// return ok and still hold a known piece of text, so input that the parser silently dropped would
// fail just as a crash would.
TEST(MarkdownParser, HostileInputEnds) {
  // A pipe table 10000 columns wide: a header row of "a" cells, a delimiter row, and one body row
  // of "b" cells.
  std::string table = "|" + repeat("a|", 10000) + "\n|" + repeat("---|", 10000) + "\n|" +
                      repeat("b|", 10000) + "\n";
  const struct {
    const char* name;
    std::string markdown;
    const char* html_has;  // some text the fragment must still hold
    // Text that must appear somewhere in the generated DOCX body XML.
    const char* docx_has;
  } cases[] = {
      {"nested quotes", repeat("> ", 100000) + "deep\n", "<blockquote>\n<p>deep</p>", ">deep<"},
      {"nested lists", repeat("- ", 100000) + "deep\n", "<li>deep</li>", ">deep<"},
      {"nested ordered lists", repeat("1. ", 100000) + "deep\n", "<li>deep</li>", ">deep<"},
      {"unclosed emphasis",
       repeat("*a ", 100000) + "\n" + repeat("_b ", 100000) + "\n" + repeat("**c ", 100000) + "[" +
           repeat("[x", 50000) + "\n",
       "*a *a", "*a *a"},
      {"wide table", table, "<td>b</td>\n<td>b</td>", "> | </w:t>"},
      {"long line", repeat(repeat("lorem ipsum dolor sit amet ", 100) + "*sit* ", 18000) + "end\n",
       "<em>sit</em> end</p>", "> end<"},
  };
  // Every case runs in order; an ASSERT failure ends the whole test, and the case name in the
  // message shows which input caused it.
  for (const auto& c : cases) {
    auto html = MarkdownHTMLConverter::RenderFragment(c.markdown);
    ASSERT_TRUE(html.ok()) << c.name;
    EXPECT_NE(html->find(c.html_has), std::string::npos) << c.name;
    auto docx = MarkdownDocxConverter::generateDocxBody(c.markdown);
    ASSERT_TRUE(docx.ok()) << c.name;
    EXPECT_NE(docx->xml.find(c.docx_has), std::string::npos) << c.name;
  }
}

// The first "Same" heading gets plain "same" and each repeat the next numeric suffix, so 20000
// equal headings end at "same-19999".
TEST(MarkdownParser, ManyEqualHeadingsGetDistinctIds) {
  auto html = MarkdownHTMLConverter::RenderFragment(repeat("# Same\n", 20000));
  ASSERT_TRUE(html.ok());
  EXPECT_NE(html->find("<h1 id=\"same-19999\">"), std::string::npos);
}

// TakeExplicitId strips a trailing "{#id}" and the spaces after it from the view and returns the
// id. An id with a space, an empty id, or braces without "#" leave the text untouched and return
// an empty string.
TEST(HeadingIds, ExplicitAndAutomatic) {
  static const struct {
    const char* text;
    const char* rest;
    const char* id;
  } explicit_cases[] = {
      {"Title {#top}", "Title", "top"}, {"Title {#top}  ", "Title", "top"},
      {"{#only}", "", "only"},          {"Title {#a b}", "Title {#a b}", ""},
      {"Title {#}", "Title {#}", ""},   {"Title {top}", "Title {top}", ""},
  };
  for (const auto& c : explicit_cases) {
    std::string_view text = c.text;
    EXPECT_EQ(HeadingIds::TakeExplicitId(text), c.id) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  static const struct {
    const char* text;
    const char* slug;
  } slugs[] = {
      {"Hello, World!", "hello-world"}, {"  --x--  ", "x"}, {"v1.2_beta", "v1.2_beta"},
      {"中文 标题", "中文-标题"},       {"!!!", "section"}, {"A  B", "a-b"},
  };
  // The cases show how Slug works: it lowercases, turns each run of spaces or punctuation into one
  // hyphen, trims hyphens at both ends, and keeps ".", "_" and non-ASCII letters. When nothing is
  // left, as with "!!!", it falls back to "section".
  for (const auto& c : slugs) EXPECT_EQ(HeadingIds::Slug(c.text), c.slug) << c.text;
  // An explicit id is returned as given and also reserved. The automatic sequence for "A" runs
  // "a", then "a-1", skips the taken "a-2" and gives "a-3".
  HeadingIds ids;
  EXPECT_EQ(ids.Assign("A", ""), "a");
  EXPECT_EQ(ids.Assign("A", ""), "a-1");
  EXPECT_EQ(ids.Assign("x", "a-2"), "a-2");
  EXPECT_EQ(ids.Assign("A", ""), "a-3");
}

}  // namespace
}  // namespace transmuto
