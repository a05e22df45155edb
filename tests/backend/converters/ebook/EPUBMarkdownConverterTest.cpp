/*
 * Tests the EPUB/Markdown converter in both directions. Books written by the TinyBook helper are
 * turned into Markdown and compared text for text. Markdown is turned into EPUB archives that are
 * unzipped and searched for the expected XHTML, navigation entries and chapter files. The fixture
 * holds one converter and one temporary folder per test: markdown() writes a book and reads back
 * its .md, chapter() strips the fixed chapter heading, and toEpub() writes in.md and converts it.
 * The last test compares the book chapter's block structure with the HTML page renderer's output
 * for the same Markdown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "backend/converters/document/MarkdownHTMLConverter.h"
#include "backend/converters/ebook/EPUBMarkdownConverter.h"
#include "tests/backend/converters/ebook/TinyBook.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

// The block elements of an HTML or XHTML text in document order, by name ("h1 table thead ...").
std::string blockStructure(const std::string& html) {
  // Matches opening tags only, because closing tags put "/" right after "<". The trailing [\s/>]
  // stops a shorter name from matching inside a longer one: "<pre>" fails the p alternative on "r"
  // and then matches pre, and "<br/>" matches nothing.
  static const std::regex kBlock(
      "<(h[1-6]|p|ul|ol|li|table|thead|tbody|tr|th|td|blockquote|pre|hr|dl|dt|dd)[\\s/>]");
  std::string names;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kBlock);
       it != std::sregex_iterator(); ++it) {
    // A space goes only between names, so a text with no block tags gives an empty string.
    names += (names.empty() ? "" : " ") + (*it)[1].str();
  }
  return names;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character past each hit, so overlapping hits count: count("aaa", "aa")
  // is 2.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EPUBMarkdownConverterTest : public ::testing::Test {
 protected:
  // The Markdown of a book whose chapters have the given bodies.
  std::string markdown(const std::vector<std::string>& bodies) {
    testing::WriteBook(dir_.File("b.epub"), bodies);
    auto run = RunConvert(conv_, dir_.File("b.epub"), dir_.File("out/b.md"), "md");
    // EXPECT rather than ASSERT, so a failed run still returns whatever the output file holds and
    // the caller's comparison shows it.
    EXPECT_TRUE(run.error.ok()) << run.error.text();
    return testing::ReadFile(dir_.File("out/b.md"));
  }
  // The body of one chapter's Markdown, without the chapter heading.
  std::string chapter(const std::string& body) {
    const std::string md = markdown({body});
    // Every chapter's Markdown starts with this heading, as TwoChapters pins down for chapters 1
    // and 2.
    const std::string head = "\n\n## Chapter 1\n\n";
    EXPECT_EQ(md.substr(0, head.size()), head);
    // std::min keeps substr from throwing when the output is shorter than the heading, for example
    // after a failed run; the result is then empty.
    return md.substr(std::min(head.size(), md.size()));
  }
  testing::ConvertRun toEpub(const std::string& md, const Options& options = nullptr) {
    // The input is always named in.md, so its extension maps to the md format the converter lists.
    return RunConvert(conv_, dir_.Write("in.md", md), dir_.File("out/in.epub"), "epub", options);
  }

  EPUBMarkdownConverter conv_;
  testing::TempDir dir_;
};

TEST_F(EPUBMarkdownConverterTest, RecordAndOptions) {
  EXPECT_EQ(conv_.GetName(), "EPUB/Markdown Converter");
  EXPECT_EQ(conv_.GetIcon(), "mdi-book-edit");
  EXPECT_EQ(conv_.GetSupportedFormats(), (std::vector<std::string>{"epub->md", "md->epub"}));
  // Only the md->epub direction takes options: three, the first keyed title and the third with two
  // choices.
  EXPECT_TRUE(conv_.GetOptions("epub", "md").empty());
  const auto options = conv_.GetOptions("md", "epub");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].key, "title");
  EXPECT_EQ(options[2].options.size(), 2u);
  // The format comes from the extension, so a .markdown file is rejected even though the converter
  // handles md.
  auto run = RunConvert(conv_, dir_.Write("x.markdown", "# x"), dir_.File("x.epub"), "epub");
  EXPECT_EQ(run.error.text(), "unsupported conversion: markdown to epub");
}

TEST_F(EPUBMarkdownConverterTest, TwoChapters) {
  // The heading of each book chapter is added as "##", while the chapter's own h1 stays "#", and
  // every chapter starts after a blank line.
  EXPECT_EQ(markdown({"<h1>Title one</h1><p>Text one</p>", "<h1>Title two</h1><p>Text two</p>"}),
            "\n\n## Chapter 1\n\n# Title one\n\nText one\n\n\n\n## Chapter 2\n\n# Title two\n\n"
            "Text two\n\n");
}

TEST_F(EPUBMarkdownConverterTest, BlocksAndInlineMarkup) {
  static const struct {
    const char* body;
    const char* want;
  } cases[] = {
      {"<p>A <b>bold</b> word, <em>stress</em>, <code>x*y</code> and "
       "<a href=\"http://e.org/a b\">a link</a>.</p>",
       "A **bold** word, *stress*, `x*y` and [a link](http://e.org/a%20b).\n\n"},
      {"<p>line<br/>break <img src=\"i.png\" alt=\"pic\"/></p>", "line\\\nbreak ![pic](i.png)\n\n"},
      {"<p></p>", "\n\n"},
      {"<h2>Sub <i>title</i></h2>", "## Sub *title*\n\n"},
      {"<div><img src=\"a.png\" alt=\"A\"/><span>caption</span></div>", "![A](a.png)\n\n"},
      {"<pre><code>  indented\n```\n</code></pre>", "````\n  indented\n```\n\n````\n\n"},
      {"<blockquote><p>one <b>b</b></p>\n<p>two</p></blockquote>", "> one **b**\n> two\n\n"},
      {"<ul><li>one</li><li>two<ol><li>a</li></ol></li></ul>", "- one\n- two\n  1. a\n\n"},
      {"<ol><li>a</li><li></li><li>c <em>e</em></li></ol>", "1. a\n3. c *e*\n\n"},
      {"<hr/><p>1. not a list * star</p>", "---\n\n1\\. not a list \\* star\n\n"},
      {"<section><h1>In</h1><p>wrapped</p>loose <b>text</b></section>",
       "# In\n\nwrapped\n\nloose **text**\n\n"},
      {"<table><thead><tr><th>Name</th><th>Note</th></tr></thead><tbody>"
       "<tr><td><b>x</b></td><td><a href=\"#n\">see</a> a|b</td></tr>"
       "<tr><td><code>c</code></td></tr></tbody></table>",
       "| Name | Note |\n| --- | --- |\n| **x** | [see](#n) a\\|b |\n| `c` |  |\n\n"},
      {"<table><tr><td>h1</td><td>h2</td></tr><tr><td>v1</td><td>v2</td></tr></table>",
       "| h1 | h2 |\n| --- | --- |\n| v1 | v2 |\n\n"},
  };
  // Each case is one chapter body. Spaces in link targets become %20, an empty paragraph leaves
  // only its blank line, and an empty list item is dropped while the next keeps its number (3). A
  // fence grows to four backticks when the code holds three. A cell's "|" is escaped, a short row
  // is padded with an empty cell, and a table without thead takes its first row as the header.
  for (const auto& c : cases) EXPECT_EQ(chapter(c.body), c.want) << c.body;
}

TEST_F(EPUBMarkdownConverterTest, DeepChapterDoesNotOverflow) {
  std::string body;
  // 100000 unclosed div/ul/li levels; the conversion must finish without exhausting the stack and
  // must keep the innermost text.
  for (int i = 0; i < 100000; ++i) body += "<div><ul><li>";
  body += "bottom";
  const std::string md = markdown({body});
  EXPECT_NE(md.find("bottom"), std::string::npos);
}

TEST_F(EPUBMarkdownConverterTest, MarkdownToEpub) {
  auto run = toEpub(
      "# One\n\ntext with <b>raw</b>\n\n<div>block</div>\n\n## Sub\n\n[link](#two) "
      "![pic](pic.png) ![gone](/etc/x.png) [js](javascript:alert(1))\n\n"
      "| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n- [x] done\n- [ ] todo\n\n# Two\n\nline\nbreak\n\n"
      "# Three\n",
      {{"title", "MD"}, {"author", "Me"}, {"language", "en"}});
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  // The progress steps and their percentages are fixed, and no other step may appear.
  EXPECT_EQ(run.progress,
            (std::vector<std::pair<int, std::string>>{{10, "Reading Markdown file"},
                                                      {20, "Converting Markdown to HTML"},
                                                      {40, "Creating EPUB structure"},
                                                      {60, "Parsing HTML content"},
                                                      {70, "Splitting into chapters"},
                                                      {80, "Adding chapters to EPUB"},
                                                      {90, "Saving EPUB file"},
                                                      {100, "Conversion completed"}}));
  auto files = testing::ReadZip(dir_.File("out/in.epub"));
  const std::string& one = files["OEBPS/text/chapter_0001.xhtml"];
  // Inline raw HTML becomes a comment, and the block-level div is dropped entirely.
  EXPECT_NE(one.find("<!-- raw HTML omitted -->"), std::string::npos) << one;
  EXPECT_EQ(one.find("<div>"), std::string::npos) << one;
  EXPECT_NE(one.find("<h1 id=\"one\">One</h1>"), std::string::npos) << one;
  // The anchor #two points at the heading "Two", which opens the second chapter, so the link is
  // rewritten to that chapter's file.
  EXPECT_NE(one.find("<a href=\"chapter_0002.xhtml#two\">link</a>"), std::string::npos) << one;
  // The link keeps its text but carries no href.
  EXPECT_NE(one.find("<a>js</a>"), std::string::npos) << one;
  EXPECT_NE(one.find("gone"), std::string::npos);
  EXPECT_NE(one.find("<del>2</del>"), std::string::npos);
  // A soft line break inside a paragraph comes out as <br /> in the second chapter.
  EXPECT_NE(files["OEBPS/text/chapter_0002.xhtml"].find("line<br />"), std::string::npos);
  const std::string& nav = files["OEBPS/nav.xhtml"];
  EXPECT_NE(nav.find(">One</a>"), std::string::npos);
  EXPECT_NE(nav.find(">Two</a>"), std::string::npos);
  EXPECT_NE(nav.find(">Three</a>"), std::string::npos);
  // Three first-level headings give three chapters and no fourth file.
  EXPECT_EQ(files.count("OEBPS/text/chapter_0004.xhtml"), 0u);

  const auto check = testing::RunEpubcheck(dir_.File("out/in.epub"));
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

TEST_F(EPUBMarkdownConverterTest, MarkdownWithoutFirstLevelHeading) {
  // Without any h1 the whole text stays in one chapter, and the nav takes its entry from the first
  // h2.
  ASSERT_TRUE(toEpub("## Opening\n\npara\n\n## Later\n").error.ok());
  auto files = testing::ReadZip(dir_.File("out/in.epub"));
  EXPECT_NE(files["OEBPS/nav.xhtml"].find(">Opening</a>"), std::string::npos);
  EXPECT_EQ(files.count("OEBPS/text/chapter_0002.xhtml"), 0u);
}

// One Markdown file reads the same for the HTML page and for the book: the same blocks, struck
// text and links; only what a book must not carry differs (raw HTML, window targets).
TEST_F(EPUBMarkdownConverterTest, SameBlocksAsTheHtmlPage) {
  const std::string md =
      "# Dialects\n\n"
      "| a | b |\n|---|:-:|\n| 1 | ~~2~~ |\n\n"
      "- [ ] open\n- [x] done\n  1. nested\n\n"
      "See https://example.com/x and www.example.org, press <kbd>Ctrl</kbd>.\n\n"
      "<div class=\"note\">Note</div>\n\n"
      "> quoted ~~old~~ text\n\n"
      "```\ncode\n```\n\n---\n";
  auto page = MarkdownHTMLConverter::RenderFragment(md);
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(toEpub(md).error.ok());
  auto files = testing::ReadZip(dir_.File("out/in.epub"));
  ASSERT_EQ(files.count("OEBPS/text/chapter_0002.xhtml"), 0u) << "one chapter";
  const std::string& chapter = files["OEBPS/text/chapter_0001.xhtml"];
  // If "<body" is missing, find returns npos and std::min makes the body empty instead of
  // throwing.
  const std::string body = chapter.substr(std::min(chapter.find("<body"), chapter.size()));

  // Pinning the page's structure stops the next comparison from passing just because both sides
  // are empty.
  EXPECT_EQ(blockStructure(*page),
            "h1 table thead tr th th tbody tr td td ul li li ol li p blockquote p pre hr");
  EXPECT_EQ(blockStructure(body), blockStructure(*page)) << *page << "\n---\n" << body;
  // Two struck runs: "2" in the table and "old" in the quote.
  EXPECT_EQ(count(body, "<del>"), 2u) << body;
  EXPECT_EQ(count(*page, "<del>"), 2u) << *page;
  for (const std::string link : {"<a href=\"https://example.com/x\"",
                                 "<a href=\"http://www.example.org\""}) {
    EXPECT_EQ(count(*page, link), 1u) << link << "\n" << *page;
    EXPECT_EQ(count(body, link), 1u) << link << "\n" << body;
  }
  // The page passes raw HTML through; the book leaves it out: inline pieces as comments, and
  // the block's comment, which stands between the body's elements, goes with the chapter split
  // (it keeps elements only).
  EXPECT_NE(page->find("<div class=\"note\">Note</div>"), std::string::npos) << *page;
  EXPECT_NE(page->find("<kbd>Ctrl</kbd>"), std::string::npos) << *page;
  // "<kbd>" and "</kbd>" are two separate inline raw pieces, so there are 2 comments; the div's
  // block comment is not counted here.
  EXPECT_EQ(count(body, "<!-- raw HTML omitted -->"), 2u) << body;
  EXPECT_EQ(body.find("kbd"), std::string::npos) << body;
  EXPECT_EQ(body.find("note"), std::string::npos) << body;
  // Task-list items are check boxes in the book, text on the page.
  EXPECT_EQ(count(body, "type=\"checkbox\""), 2u) << body;
  EXPECT_NE(page->find("<li>[ ] open</li>"), std::string::npos) << *page;

  const auto check = testing::RunEpubcheck(dir_.File("out/in.epub"));
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
}

}  // namespace
}  // namespace transmuto
