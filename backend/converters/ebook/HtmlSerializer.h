#pragma once

#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace transmuto {

// What the HTML serialiser does with img elements.
struct HtmlImagePolicy {
  // Leaves every img element out.
  bool drop = false;
  // When set, called with each img's src: the address to write instead (kept by the caller at
  // least until the next call), or nothing to write the image's alternative text in its place.
  std::function<std::optional<std::string_view>(std::string_view src)> rewrite;
};

// Writes gumbo's tree back as HTML5 text: void elements without an end tag, raw-text elements
// (script, style) unescaped, text and attribute values escaped. Walks the tree without
// recursion, so any depth is safe.
void AppendHTML(const GumboNode* node, std::string& out, const HtmlImagePolicy& images = {});
// The node's children, serialised one after another (its inner HTML).
void AppendInnerHTML(const GumboNode* node, std::string& out, const HtmlImagePolicy& images = {});

}  // namespace transmuto
