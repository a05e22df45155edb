#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace transmuto
