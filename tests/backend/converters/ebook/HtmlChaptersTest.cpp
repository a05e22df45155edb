/*
 * Tests the HTML side of book conversion: splitting a parsed page into chapters at headings,
 * merging chapter documents into one page, stripping images and bounding how deep tags nest. split
 * and describe reduce a page to a single string of bracketed titles each followed by its chapter's
 * content, so a whole split is compared at once. MergeHTML is fed three chapters of differing
 * shapes to show that only body content survives.
 */
#include <gtest/gtest.h>

#include "backend/converters/ebook/HtmlChapters.h"
#include "backend/converters/ebook/HtmlNesting.h"
#include "backend/converters/ebook/HtmlSerializer.h"

namespace transmuto {
namespace {

std::vector<Chapter> split(const std::string& html) {
  auto doc = HtmlDocument::Parse(html);
  EXPECT_TRUE(doc.ok());
  // The src mapping returns its input, so image sources are written back unchanged.
  XhtmlSerializer serializer([](std::string_view src) { return std::string(src); }, false);
  return SplitHTMLByHeaders(**doc, serializer);
}

std::string describe(const std::vector<Chapter>& chapters) {
  std::string out;
  for (const auto& c : chapters) out += "[" + c.title + "]" + c.content;
  return out;
}

// Only h1 opens a new chapter; a leading h2 names the first chapter, and content before any
// heading forms an untitled one. A body with no elements, even an empty one, becomes one chapter
// titled Chapter 1. Each top-level element ends in a newline, id comes first among attributes,
// void tags close with /> and a title is the heading's bare text.
TEST(SplitHTMLByHeadersTest, CutsAtTopLevelHeadings) {
  static const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<h1>Alpha</h1><p>a</p><h2>Beta</h2><p>b</p><h1>Gamma</h1><p>c</p>",
       "[Alpha]<h1>Alpha</h1>\n<p>a</p>\n<h2>Beta</h2>\n<p>b</p>\n"
       "[Gamma]<h1>Gamma</h1>\n<p>c</p>\n"},
      {"<p>intro</p><h1>Alpha</h1>", "[]<p>intro</p>\n[Alpha]<h1>Alpha</h1>\n"},
      {"<h2>Intro</h2><p>x</p><h1>Alpha</h1><p>y</p>",
       "[Intro]<h2>Intro</h2>\n<p>x</p>\n[Alpha]<h1>Alpha</h1>\n<p>y</p>\n"},
      {"just text &amp; more", "[Chapter 1]just text &amp; more"},
      {"", "[Chapter 1]"},
      // Elements standing in the body keep their attributes.
      {"<img src=\"a.png\" alt=\"A\" id=\"i\"><p class=\"c\" id=\"p1\">t</p>",
       "[]<img id=\"i\" src=\"a.png\" alt=\"A\" />\n<p id=\"p1\" class=\"c\">t</p>\n"},
      {"<h1 id=\"top\" class=\"t\">T <em>i</em></h1>",
       "[T i]<h1 id=\"top\" class=\"t\">T <em>i</em></h1>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(split(c.html)), c.want) << c.html;
}

std::vector<ChapterDocument> threeChapters() {
  return {{"a.xhtml", "<html><body><p>one <img src=\"x.png\"></p></body></html>"},
          {"b.xhtml", "<html><head><style>p{}</style></head><body><p>two</p></body></html>"},
          {"c.xhtml", "<p>three</p>"}};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search restarts one character past each hit, so overlapping matches count too.
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(MergeHTMLTest, SeparatorsAndImages) {
  // With separators and images on, chapters are joined by <hr>, b's head style is dropped, c
  // without a body is taken whole, and one html and body wrap it all.
  const std::string merged = MergeHTML(threeChapters(), true, true);
  EXPECT_EQ(merged,
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
            "<title>Converted EPUB</title>\n<style>\n"
            "body { max-width: 800px; margin: 0 auto; padding: 20px; font-family: Georgia, "
            "serif; line-height: 1.6; }\n"
            "h1, h2, h3 { color: #333; }\n"
            "hr { margin: 40px 0; border: 0; border-top: 1px solid #ddd; }\n"
            "img { max-width: 100%; height: auto; }\n</style>\n</head>\n<body>\n"
            "<p>one <img src=\"x.png\"></p>\n<hr>\n<p>two</p>\n<hr>\n<p>three</p>\n"
            "</body>\n</html>");
  const std::string plain = MergeHTML(threeChapters(), false, true);
  EXPECT_EQ(count(plain, "<hr>"), 0u);
  EXPECT_NE(plain.find("<p>one <img src=\"x.png\"></p>\n<p>two</p>\n<p>three</p>\n"),
            std::string::npos);
  // Without images the img tag leaves its paragraph while the text before it stays.
  const std::string bare = MergeHTML(threeChapters(), true, false);
  EXPECT_EQ(count(bare, "<img"), 0u);
  EXPECT_NE(bare.find("<p>one </p>"), std::string::npos);
  EXPECT_EQ(count(bare, "<body>"), 1u);
  EXPECT_EQ(count(bare, "<html>"), 1u);
}

TEST(MergeHTMLTest, TitleLanguageAndEmbeddedImages) {
  const std::string page = MergeHTML(
      threeChapters(), false, true, BookMetadata{"A <Book>", "fr"},
      [](const std::string& chapter, std::string_view src) -> std::optional<std::string_view> {
        if (chapter == "a.xhtml" && src == "x.png") return "data:image/png;base64,AA";
        return std::nullopt;
      });
  // The language becomes the html lang attribute and the title is escaped; the resolver's answer
  // for x.png in a.xhtml replaces that src.
  EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(page.find("<title>A &lt;Book&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"data:image/png;base64,AA\">"), std::string::npos);
}

TEST(RemoveImagesTest, KeepsTheRestOfTheFragment) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"<p>a<img src=x>b</p>", "<p>ab</p>"},
      {"<div><img><span>s</span></div>text", "<div><span>s</span></div>text"},
      {"no images", "no images"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveImages(c.in), c.want) << c.in;
}

TEST(HtmlDocumentTest, DeepNestingIsHandledWithoutRecursion) {
  std::string html;
  // 100,000 unclosed spans nest one inside the next; parsing, text extraction and serialization
  // must all walk that depth, and every span is closed at end of input.
  for (int i = 0; i < 100000; ++i) html += "<span>";
  html += "deep";
  auto doc = HtmlDocument::Parse(html);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(TextContent((*doc)->Body()), "deep");
  std::string out;
  AppendInnerHTML((*doc)->Body(), out);
  EXPECT_EQ(out.substr(0, 12), "<span><span>");
  EXPECT_NE(out.find("deep</span>"), std::string::npos);
}

TEST(LimitHtmlNestingTest, FlattensOnlyBeyondTheLimit) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"<div><div><div>x</div></div></div>", "<div><div>x</div></div>"},
      {"<p>a<p>b<p>c<li>d<li>e<br><img src=x>", "<p>a<p>b<p>c<li>d<li>e<br><img src=x>"},
      {"<div><script>\"<div><div>\"</script><!-- <div><div> --><b title='>'>t</b></div>",
       "<div><script>\"<div><div>\"</script><!-- <div><div> --><b title='>'>t</b></div>"},
      {"<a><b><c/><d>t</d></b></a>", "<a><b><c/>t</b></a>"},
  };
  for (const auto& c : cases) {
    std::string html = c.in;
    // With a limit of 2, tags past depth 2 are dropped while their content stays. Void elements,
    // self-closed tags and p or li closed implicitly add no depth, and script text, comments and
    // quoted attribute values are not read as tags.
    LimitHtmlNesting(html, 2);
    EXPECT_EQ(html, c.want) << c.in;
  }
}

}  // namespace
}  // namespace transmuto
