/*
 * Tests that XhtmlSerializer turns parsed HTML body content into well-formed book XHTML. Unsafe or
 * unknown elements and attributes are dropped or unwrapped, misnested blocks are split, ids are
 * made unique and links inside the book are resolved. bookContent parses with HtmlDocument,
 * appends each body child through one serializer, then calls ResolveLinks. Append must therefore
 * see all the content before any link is rewritten.
 */
#include <gtest/gtest.h>

#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/converters/ebook/HtmlSerializer.h"
#include "backend/converters/ebook/XhtmlSerializer.h"

namespace transmuto {
namespace {

// The body's children written as book content; images named "ok*" are accepted as they are.
std::string bookContent(const std::string& html, bool heading_ids = false) {
  auto doc = HtmlDocument::Parse(html);
  EXPECT_TRUE(doc.ok());
  // The resolver keeps any image source starting with "ok" unchanged and refuses the rest. The
  // cases show a refused image replaced by its alt text, or dropped when it has none.
  XhtmlSerializer serializer(
      [](std::string_view src) -> std::optional<std::string> {
        if (src.substr(0, 2) == "ok") return std::string(src);
        return std::nullopt;
      },
      heading_ids);
  std::string out;
  const GumboVector& children = Children((*doc)->Body());
  // All children share one serializer, so ids and link targets seen in earlier children count for
  // later ones.
  for (unsigned i = 0; i < children.length; ++i) {
    serializer.Append(static_cast<const GumboNode*>(children.data[i]), out);
  }
  // Resolves everything as chapter 0, with chapter k named c<k>.xhtml. A link to an id that was
  // never seen loses its href.
  return serializer.ResolveLinks(out, 0, [](int k) { return "c" + std::to_string(k) + ".xhtml"; });
}

TEST(XhtmlSerializerTest, MessyHtmlBecomesValidContent) {
  static const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<P>one<P>two &amp; <B>three</B>", "<p>one</p><p>two &amp; <b>three</b></p>"},
      {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
      {"<br><hr><img src=ok.png>", "<br /><hr /><img src=\"ok.png\" alt=\"\" />"},
      // Quirks mode (no doctype): the table stays in the paragraph; it is lifted out.
      {"<p>before<table><tr><td>cell</td></tr></table>after",
       "<p>before</p><table><tbody><tr><td>cell</td></tr></tbody></table><p>after</p>"},
      {"<span class=s id=x>a<div>block</div>b</span>",
       "<span id=\"x\" class=\"s\">a</span><div>block</div><span class=\"s\">b</span>"},
      {"<h1>T<p>para</p></h1>", "<h1>T</h1><p>para</p>"},
      {"<ul>loose<p>para</p><li>item</ul>", "<ul><li>loose<p>para</p></li><li>item</li></ul>"},
      {"<li>orphan</li>", "<div>orphan</div>"},
      {"<script>alert(1)</script><style>p{}</style><iframe src=x></iframe>"
       "<video src=v></video><object data=o></object><p>kept</p>",
       "<p>kept</p>"},
      {"<p><img src=/etc/passwd alt=\"Alt text\"> <img src=http://x/y.png></p>",
       "<p>Alt text </p>"},
      {"<center><font color=red>old</font></center><custom-tag>inner</custom-tag>",
       "<div><span>old</span></div>inner"},
      {"<p style=\"color:red\" onclick=\"x()\" title=\"t\" dir=bad>s</p>", "<p title=\"t\">s</p>"},
      // The parser turns control characters into U+FFFD; comments lose their double hyphens.
      {"<p>\x01"
       "ctrl</p><!-- a -- b -->",
       "<p>\xEF\xBF\xBD"
       "ctrl</p><!-- a - - b -->"},
      {"<a href=\"javascript:x()\">j</a><a href=\"http://e.org/a b\">w</a><a href=other.html>o</a>",
       "<a>j</a><a href=\"http://e.org/a%20b\">w</a><a>o</a>"},
      {"<p id=d>1</p><p id=d>2</p><p id=\"has space\">3</p>", "<p id=\"d\">1</p><p>2</p><p>3</p>"},
      {"<a href=#d>in</a><a href=#nowhere>none</a><p id=d>t</p>",
       "<a href=\"#d\">in</a><a>none</a><p id=\"d\">t</p>"},
      {"<ol start=3 type=x><li value=5>a</ol><td>stray</td>",
       "<ol start=\"3\"><li value=\"5\">a</li></ol>stray"},
      {"<table><tr><td colspan=2 rowspan=x>c</td></tr></table>",
       "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>"},
      {"<p>a<svg><circle/></svg><math><mi>x</mi></math>b</p>", "<p>ab</p>"},
      {"<dl><dt>t<dd>d</dl><dd>lone</dd>", "<dl><dt>t</dt><dd>d</dd></dl><div>lone</div>"},
  };
  // The input HTML is printed next to any mismatch so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(bookContent(c.html), c.want) << c.html;
}

TEST(XhtmlSerializerTest, HeadingIdsAreUniqueSlugs) {
  // Slugs lowercase the heading text and drop its punctuation. A repeated slug gains -1, an
  // existing id is kept, and an empty heading falls back to "section".
  EXPECT_EQ(
      bookContent("<h1>Hello, World!</h1><h2>Hello World</h2><h3 id=own>x</h3><h2></h2>", true),
      "<h1 id=\"hello-world\">Hello, World!</h1><h2 id=\"hello-world-1\">Hello World</h2>"
      "<h3 id=\"own\">x</h3><h2 id=\"section\"></h2>");
}

TEST(XhtmlSerializerTest, LinksAcrossChapters) {
  auto doc = HtmlDocument::Parse("<p><a href=#later>go</a></p><h1 id=later>L</h1>");
  ASSERT_TRUE(doc.ok());
  // No image resolver is passed here; this test uses only text and links.
  XhtmlSerializer serializer(nullptr, false);
  const GumboVector& children = Children((*doc)->Body());
  std::string first;
  std::string second;
  // Calling SetChapter before each Append tells the serializer which chapter an id lives in, so
  // the #later target is recorded under chapter 1.
  serializer.SetChapter(0);
  serializer.Append(static_cast<const GumboNode*>(children.data[0]), first);
  serializer.SetChapter(1);
  serializer.Append(static_cast<const GumboNode*>(children.data[1]), second);
  auto file = [](int k) { return "chapter" + std::to_string(k) + ".xhtml"; };
  // Links are resolved after both appends because chapter 0's link points forward to an id found
  // only in chapter 1. It becomes chapter1.xhtml#later, whereas a target in the same chapter stays
  // a bare fragment, as the first test's cases show.
  EXPECT_EQ(serializer.ResolveLinks(first, 0, file),
            "<p><a href=\"chapter1.xhtml#later\">go</a></p>");
  EXPECT_EQ(serializer.ResolveLinks(second, 1, file), "<h1 id=\"later\">L</h1>");
}

TEST(XhtmlSerializerTest, DeepNestingIsWrittenWithoutRecursion) {
  std::string html = "<p>";
  // Builds 200,000 nested elements. The checks only need the text to survive and the output to end
  // with a closing div, which shows every level was closed.
  for (int i = 0; i < 100000; ++i) html += "<div><b>";
  html += "deep";
  const std::string out = bookContent(html);
  EXPECT_NE(out.find("deep"), std::string::npos);
  EXPECT_EQ(out.rfind("</div>") + 6, out.size());
}

}  // namespace
}  // namespace transmuto
