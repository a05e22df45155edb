#include <gtest/gtest.h>

#include "backend/converters/markdown/MarkdownHtmlRenderer.h"

namespace transmuto {
namespace {

std::string book(const std::string& markdown) {
  auto html = RenderMarkdownHtml(markdown, MarkdownDialect::kBook);
  EXPECT_TRUE(html.ok()) << markdown;
  return html.ok() ? *html : std::string();
}

TEST(MarkdownHtmlRenderer, BookSettingIsSafeXhtml) {
  static const struct {
    const char* markdown;
    const char* html;
  } cases[] = {
      // Raw HTML never reaches a book: a block becomes one comment, each inline tag another.
      {"<div class=\"x\">\n<script>alert(1)</script>\n</div>\n\nafter",
       "<!-- raw HTML omitted -->\n<p>after</p>\n"},
      {"x <b onclick=\"f()\">y</b>",
       "<p>x <!-- raw HTML omitted -->y<!-- raw HTML omitted --></p>\n"},
      // Addresses that could run or read something are left out; the text stays.
      {"[a](javascript:alert(1)) [b](JavaScript:x) [c](vbscript:x) [d](file:///etc/passwd)",
       "<p><a href=\"\">a</a> <a href=\"\">b</a> <a href=\"\">c</a> <a href=\"\">d</a></p>\n"},
      {"[t](data:text/html;base64,PHNjcmlwdD4=) ![p](data:image/png;base64,iVBO)",
       "<p><a href=\"\">t</a> <img src=\"data:image/png;base64,iVBO\" alt=\"p\" /></p>\n"},
      {"![s](data:image/svg+xml;base64,PHN2Zz4=) ![x](DATA:text/plain,x)",
       "<p><img src=\"data:image/svg+xml;base64,PHN2Zz4=\" alt=\"s\" /> <img src=\"\" alt=\"x\" "
       "/></p>\n"},
      // Plain links: no window target, no typographic punctuation, quotes escaped.
      {"[a](https://e.com \"T\") \"q\" -- (c)",
       "<p><a href=\"https://e.com\" title=\"T\">a</a> &quot;q&quot; -- (c)</p>\n"},
      // XHTML empty elements; every line feed in a paragraph a line break; no heading ids.
      {"# Title {#id}\n\nline\nbreak\n\n---",
       "<h1>Title {#id}</h1>\n<p>line<br />\nbreak</p>\n<hr />\n"},
      // Task-list items; no definition lists, math or word rule (GitHub's dialect).
      {"- [ ] open\n- [x] done",
       "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> open</li>\n"
       "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"Term\n: definition", "<p>Term<br />\n: definition</p>\n"},
      {"$x$ and foo*bar*", "<p>$x$ and foo<em>bar</em></p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(book(c.markdown), c.html) << c.markdown;
}

TEST(MarkdownHtmlRenderer, DocumentSettingKeepsRawHtmlAndItsExtras) {
  auto html = RenderMarkdownHtml("<div>x</div>\n\n- [ ] a\n\nTerm\n: def", MarkdownDialect::kDocument);
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(*html,
            "<div>x</div>\n<ul>\n<li>[ ] a</li>\n</ul>\n<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n");
}

TEST(MarkdownHtmlRenderer, SafeAddresses) {
  static const struct {
    const char* href;
    bool safe;
  } cases[] = {
      {"https://example.com", true},     {"chapter.md#x", true},
      {"mailto:a@b.c", true},            {"", true},
      {"javascript:x", false},           {"JAVASCRIPT:x", false},
      {"vbscript:x", false},             {"file:///etc/passwd", false},
      {"data:text/html,x", false},       {"data:image/gif;base64,R0", true},
      {"data:image/jpeg;base64,x", true}, {"data:image/webp;base64,x", true},
      {"data:image/bmp;base64,x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkdownHtmlRenderer::IsSafeAddress(c.href), c.safe) << c.href;
  }
}

}  // namespace
}  // namespace transmuto
