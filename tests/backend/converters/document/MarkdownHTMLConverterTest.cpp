/*
 * Tests the Markdown-to-HTML converter in three ways. RenderFragment's output is compared exactly
 * against fixtures covering links, typographic punctuation, heading identifiers, tables, raw HTML,
 * math and definition lists. A fixture runs whole file conversions, checking the four progress
 * steps and how the includeCSS option chooses between a full styled page and a bare fragment. The
 * converter's self-description and its failures on a missing input and a canceled context are
 * checked as well.
 */
#include <gtest/gtest.h>

#include "backend/converters/document/MarkdownHTMLConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;
using testing::TempDir;

// On a failed render this records the failure with the Markdown and returns an empty string, so
// the comparison fails instead of reading a failed result.
std::string fragment(const std::string& markdown) {
  auto html = MarkdownHTMLConverter::RenderFragment(markdown);
  EXPECT_TRUE(html.ok()) << markdown;
  return html.ok() ? *html : std::string();
}

// Link rules: targets starting "#", "./", "../" or a single "/" stay in the window, while
// absolute, protocol-relative and bare relative ones such as "other.md" get target="_blank".
// Fractions apply only to a standalone n/n, so 12/25/2020 and a1/2 stay as written. An explicit id
// may repeat an automatic one, "# Start {#start}" after "# Start", and the next automatic one
// still moves on to start-1. A list starting at 3 renders with no start attribute.
TEST(MarkdownHTMLConverter, RendersFixtures) {
  static const struct {
    const char* markdown;
    const char* html;
  } cases[] = {
      // Link targets: only addresses outside the site open a new window.
      {"[a](https://example.com/x?q=1&r=2)",
       "<p><a href=\"https://example.com/x?q=1&amp;r=2\" target=\"_blank\">a</a></p>\n"},
      {"[a](#top)", "<p><a href=\"#top\">a</a></p>\n"},
      {"[a](./x)", "<p><a href=\"./x\">a</a></p>\n"},
      {"[a](../up.html)", "<p><a href=\"../up.html\">a</a></p>\n"},
      {"[a](/docs)", "<p><a href=\"/docs\">a</a></p>\n"},
      {"[a](//cdn.example.com/x)",
       "<p><a href=\"//cdn.example.com/x\" target=\"_blank\">a</a></p>\n"},
      {"[a](other.md)", "<p><a href=\"other.md\" target=\"_blank\">a</a></p>\n"},
      {"[a](<my file.md> \"T\")",
       "<p><a href=\"my%20file.md\" title=\"T\" target=\"_blank\">a</a></p>\n"},
      {"see https://e.com now",
       "<p>see <a href=\"https://e.com\" target=\"_blank\">https://e.com</a> now</p>\n"},
      // Typographic punctuation, never inside code.
      {"\"Hello,\" she said -- 'it's' --- done...",
       "<p>&ldquo;Hello,&rdquo; she said &ndash; &lsquo;it&rsquo;s&rsquo; &mdash; "
       "done&hellip;</p>\n"},
      {"1/2 and 7/16.",
       "<p><sup>1</sup>&frasl;<sub>2</sub> and <sup>7</sup>&frasl;<sub>16</sub>.</p>\n"},
      {"on 12/25/2020 or a1/2", "<p>on 12/25/2020 or a1/2</p>\n"},
      {"(c) (r) (tm) (C)", "<p>&copy; &reg; &trade; &copy;</p>\n"},
      {"`a--b \"x\" 1/2`", "<p><code>a--b &quot;x&quot; 1/2</code></p>\n"},
      {"```\n\"q\" -- (c)\n```", "<pre><code>&quot;q&quot; -- (c)\n</code></pre>\n"},
      {"a < b & c", "<p>a &lt; b &amp; c</p>\n"},
      // Text takes the program's one escaping rule: a control character or a byte outside UTF-8
      // becomes U+FFFD, around and between the punctuation alike.
      {"a\x01" "b -- c\x02 \"d\xFF\"", "<p>a\uFFFDb &ndash; c\uFFFD &ldquo;d\uFFFD&rdquo;</p>\n"},
      // Heading identifiers: explicit, automatic, repeated.
      {"# Intro {#start}\n# Intro\n# Intro\n## Hello, World!\n### 中文 标题",
       "<h1 id=\"start\">Intro</h1>\n<h1 id=\"intro\">Intro</h1>\n<h1 id=\"intro-1\">Intro</h1>\n"
       "<h2 id=\"hello-world\">Hello, World!</h2>\n<h3 id=\"中文-标题\">中文 标题</h3>\n"},
      {"# Start\n# Start {#start}\n# Start",
       "<h1 id=\"start\">Start</h1>\n<h1 id=\"start\">Start</h1>\n<h1 id=\"start-1\">Start</h1>\n"},
      {"#NoSpace", "<p>#NoSpace</p>\n"},
      // Code class from the first word of the info string.
      {"```cpp extra words\nint a;\n```",
       "<pre><code class=\"language-cpp\">int a;\n</code></pre>\n"},
      // Tables with a head and a body.
      {"| a | b |\n|---|:-:|\n| 1 | 2 |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td>1</td>\n<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      // HTML, not XHTML; raw HTML passed through; images rendered.
      {"a\\\nb\n\n---", "<p>a<br>\nb</p>\n<hr>\n"},
      {"<div class=\"x\">hi</div>\n", "<div class=\"x\">hi</div>\n"},
      {"x <b>y</b>", "<p>x <b>y</b></p>\n"},
      {"![alt *x*](i.png \"T\")", "<p><img src=\"i.png\" alt=\"alt x\" title=\"T\"></p>\n"},
      // No emphasis inside words; strikethrough; math; definition lists.
      {"foo*bar* and foo**bar** and *baz*", "<p>foo*bar* and foo**bar** and <em>baz</em></p>\n"},
      {"~~gone~~", "<p><del>gone</del></p>\n"},
      {"$x^2 *y*$ and $$z$$",
       "<p><span class=\"math inline\">\\(x^2 *y*\\)</span> and "
       "<span class=\"math display\">\\[z\\]</span></p>\n"},
      {"Term\n: Def *one*\n: Def two\n\nOther\n: Three",
       "<dl>\n<dt>Term</dt>\n<dd>Def <em>one</em></dd>\n<dd>Def two</dd>\n<dt>Other</dt>\n"
       "<dd>Three</dd>\n</dl>\n"},
      {"Not: a list\nat all", "<p>Not: a list\nat all</p>\n"},
      // Ordered lists start at one.
      {"3. a\n4. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"", ""},
  };
  // Each result must match its fixture exactly, trailing newline included.
  for (const auto& c : cases) {
    EXPECT_EQ(fragment(c.markdown), c.html) << c.markdown;
  }
}

// A fresh directory per test; repeated convert calls in one test overwrite in.md and sub/out.html.
class MarkdownHTMLFile : public ::testing::Test {
 protected:
  std::string convert(const std::string& markdown, const Options& options) {
    const std::string in = dir_.Write("in.md", markdown);
    // "sub" is not created beforehand, so the conversion must make it.
    const std::string out = dir_.File("sub/out.html");
    auto run = RunConvert(converter_, in, out, "html", options);
    EXPECT_FALSE(run.error) << run.error.text();
    std::vector<int> percents;
    for (const auto& p : run.progress) percents.push_back(p.first);
    // Four progress reports, always ending at 100.
    EXPECT_EQ(percents, (std::vector<int>{10, 40, 70, 100}));
    return testing::ReadFile(out);
  }
  TempDir dir_;
  MarkdownHTMLConverter converter_;
};

// Only a boolean false yields the bare fragment: the string "false" and null options both give the
// full page. With an empty source the page ends with an empty line between the body tags.
TEST_F(MarkdownHTMLFile, IncludeCssDecidesBetweenPageAndFragment) {
  const std::string page = convert("", {{"includeCSS", true}});
  EXPECT_EQ(
      page.rfind("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n    <meta charset=\"UTF-8\">\n",
                 0),
      0u);
  EXPECT_NE(page.find("    <title>Document</title>\n    <style>\n        body {\n"),
            std::string::npos);
  EXPECT_NE(page.find("        table th, table td {\n            border: 1px solid #dfe2e5;\n"
                      "            padding: 6px 13px;\n        }\n"),
            std::string::npos);
  const std::string end = "    </style>\n</head>\n<body>\n\n</body>\n</html>";
  ASSERT_GE(page.size(), end.size());
  EXPECT_EQ(page.substr(page.size() - end.size()), end);

  EXPECT_EQ(convert("", {{"includeCSS", false}}), "");
  // A string option value is treated as true, so this produces the full page.
  EXPECT_EQ(convert("", {{"includeCSS", "false"}}), page) << "a string counts as true";
  EXPECT_EQ(convert("", nullptr), page);
  EXPECT_EQ(convert("# T", {{"includeCSS", false}}), "<h1 id=\"t\">T</h1>\n");
}

// "100%" must appear exactly twice and "%%" never, which shows the template's percent signs reach
// the page once each.
TEST_F(MarkdownHTMLFile, PercentSignsAreWrittenOnce) {
  const std::string page = convert("x", {});
  std::size_t count = 0;
  // Searching again from at + 1 counts every occurrence without counting the same one twice.
  for (std::size_t at = page.find("100%"); at != std::string::npos; at = page.find("100%", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << "table width and image max-width";
  EXPECT_EQ(page.find("%%"), std::string::npos);
  // The fragment sits between the body tags followed by one extra newline.
  EXPECT_NE(page.find("<body>\n<p>x</p>\n\n</body>"), std::string::npos);
}

// The single option is a bool, includeCSS, defaulting to true, with translation keys for its label
// and description.
TEST(MarkdownHTMLConverter, DescribesItself) {
  MarkdownHTMLConverter c;
  EXPECT_EQ(c.GetName(), "Markdown/HTML Converter");
  EXPECT_EQ(c.GetIcon(), "mdi-language-markdown");
  EXPECT_EQ(c.GetSupportedFormats(), (std::vector<std::string>{"md->html", "markdown->html"}));
  const auto options = c.GetOptions("md", "html");
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].key, "includeCSS");
  EXPECT_EQ(options[0].type, "bool");
  EXPECT_EQ(options[0].label_key, "option.includeCSS.label");
  EXPECT_EQ(options[0].desc_key, "option.includeCSS.desc");
  EXPECT_EQ(options[0].default_value, true);
}

// A context canceled before the run must give a canceled error and no progress reports at all.
TEST(MarkdownHTMLConverter, FailsCleanly) {
  TempDir dir;
  MarkdownHTMLConverter c;
  auto run = RunConvert(c, dir.File("missing.md"), dir.File("o.html"), "html");
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error.text().rfind("failed to read file: ", 0), 0u) << run.error.text();
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  run = RunConvert(c, dir.Write("a.md", "x"), dir.File("o.html"), "html", nullptr, ctx);
  EXPECT_TRUE(run.error.IsCanceled());
  EXPECT_TRUE(run.progress.empty());
}

}  // namespace
}  // namespace transmuto
