#pragma once

#include <gumbo.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

class HtmlArena;

// An HTML5 document parsed by gumbo (always completed with html, head and body). The tree lives
// in an arena owned by the document and is released with it in one step: gumbo's own release
// walks the tree recursively, which a hostile document nested 100,000 levels deep would turn
// into a stack overflow. Parse errors are not recorded. Read-only after parsing; the nodes stay
// valid as long as the document. The source text is released once parsed (it would otherwise
// stay in memory beside a tree several times its size), so the "original_*" spans of gumbo's
// nodes must not be read: the one name taken from them, an element's tag as written, is kept
// apart and served by TagName.
class HtmlDocument {
 public:
  // Parses `html`.
  static ErrorOr<std::unique_ptr<HtmlDocument>> Parse(std::string html);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // The html element.
  const GumboNode* Root() const;
  // The first body element, or null.
  const GumboNode* Body() const;

 private:
  HtmlDocument() = default;
  void keepWrittenTagNames();

  // Tag names as written, for elements gumbo has no name for; original_tag points into these.
  std::deque<std::string> written_names_;
  std::unique_ptr<HtmlArena> arena_;
  GumboOutput* output_ = nullptr;
};

// The lower-case tag name of an element: gumbo's name for known tags (SVG names in their
// camel case), else the name as written. Empty for other node types.
std::string TagName(const GumboNode* node);
// The value of the attribute `name`, or null.
const char* Attribute(const GumboNode* node, const char* name);
// All descendant text, joined without separators (walked without recursion).
std::string TextContent(const GumboNode* node);
// The element's or document's children (empty for other node types).
const GumboVector& Children(const GumboNode* node);
bool IsElement(const GumboNode* node);

}  // namespace transmuto
