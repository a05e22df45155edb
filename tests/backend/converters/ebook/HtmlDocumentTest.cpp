#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/converters/ebook/HtmlSerializer.h"

namespace transmuto {
namespace {

// Texts, attribute values and child lists that outgrow the parser's small blocks, several
// times over while they are built: each must come back whole, whatever the allocator does
// with the blocks the parser gives up on the way.
TEST(HtmlDocumentTest, LargeTextsAttributesAndChildListsSurviveTheParse) {
  std::string many_children;
  for (int i = 0; i < 40'000; ++i) many_children += "<p>" + std::to_string(i) + "</p>";
  const struct {
    const char* name;
    std::string body;  // written back unchanged
    unsigned children;
  } cases[] = {
      {"text", "<div>" + std::string(300'000, 'x') + "</div>", 1},
      {"attribute", "<div title=\"" + std::string(200'000, 'v') + "\">t</div>", 1},
      {"children", many_children, 40'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = HtmlDocument::Parse("<!DOCTYPE html><html><body>" + c.body + "</body></html>");
    ASSERT_TRUE(doc.ok());
    const GumboNode* body = (*doc)->Body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Children(body).length, c.children);
    std::string inner;
    AppendInnerHTML(body, inner);
    EXPECT_EQ(inner, c.body);
  }
}

// Documents parsed one after another each own their tree: releasing one leaves the other whole.
TEST(HtmlDocumentTest, TreesOutliveOtherDocuments) {
  auto first = HtmlDocument::Parse("<p>one <b>bold</b></p>");
  ASSERT_TRUE(first.ok());
  {
    auto second = HtmlDocument::Parse(std::string(100'000, 'y'));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(TextContent((*second)->Body()).size(), 100'000u);
  }
  EXPECT_EQ(TextContent((*first)->Body()), "one bold");
}

// The source text is gone once the document is parsed; names that gumbo only knows by the span
// of the start tag (unknown elements, SVG's camel case) must still come out right, repeated
// names included.
TEST(HtmlDocumentTest, WrittenTagNamesOutliveTheSource) {
  std::string html =
      "<body><My-Widget a=1>x</My-Widget><svg><foreignobject/><LinearGradient/></svg>"
      "<my-widget>y</my-widget><p>z</p></body>";
  auto doc = HtmlDocument::Parse(html);
  html.assign(html.size(), '#');  // the caller's copy is overwritten, the document's released
  ASSERT_TRUE(doc.ok());
  std::vector<std::string> names;
  std::vector<const GumboNode*> stack{(*doc)->Body()};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (!IsElement(node)) continue;
    names.push_back(TagName(node));
    const GumboVector& children = Children(node);
    for (unsigned i = children.length; i-- > 0;) {
      stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"body", "my-widget", "svg", "foreignObject",
                                             "lineargradient", "my-widget", "p"}));
}

}  // namespace
}  // namespace transmuto
