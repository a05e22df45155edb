#pragma once

#include <string>
#include <vector>

#include "backend/converters/document/MarkdownEvents.h"
#include "backend/converters/document/SmartPunctuation.h"

namespace transmuto {

// Renders parser events as an HTML fragment (HTML, not XHTML: "<br>", "<hr>"): headings with
// their id attribute, target="_blank" on every link whose target is not relative, typographic
// punctuation outside code, fenced code with a "language-" class, tables with a head and a body,
// raw HTML passed through, math as spans for a math script to typeset.
//
// Written by hand: the parser's own HTML renderer has no hook for heading identifiers, link
// targets or typographic punctuation.
class MarkdownHtmlRenderer : public MarkdownSink {
 public:
  explicit MarkdownHtmlRenderer(std::string& out) : out_(out) {}

  void EnterBlock(MdBlock block, const MdBlockInfo& info) override;
  void LeaveBlock(MdBlock block) override;
  void EnterSpan(MdSpan span, const MdSpanInfo& info) override;
  void LeaveSpan(MdSpan span) override;
  void Text(MdText type, std::string_view text) override;

  // True when a link to `href` stays in the same site: empty, "#...", "/..." but not "//...",
  // "./..." or "../...".
  static bool IsRelativeLink(std::string_view href);

 private:
  void appendUrl(std::string_view url);

  std::string& out_;
  SmartPunctuation smart_;
  int image_depth_ = 0;  // inside an image only the alternative text is written
  int code_depth_ = 0;
  int heading_level_ = 1;  // headings do not nest
  std::vector<std::string> image_titles_;
};

}  // namespace transmuto
