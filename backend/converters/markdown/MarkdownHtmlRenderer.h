#pragma once

#include <string>
#include <vector>

#include "backend/converters/markdown/MarkdownEvents.h"
#include "backend/converters/markdown/SmartPunctuation.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Renders parser events as HTML.
//
// The document setting writes an HTML fragment (HTML, not XHTML: "<br>", "<hr>"): headings with
// their id attribute, target="_blank" on every link whose target is not relative, typographic
// punctuation outside code, fenced code with a "language-" class, tables with a head and a body,
// raw HTML passed through, math as spans for a math script to typeset.
//
// The book setting writes what goes into an EPUB chapter, safe to hand to a reading system:
// XHTML empty elements (" />"), every line feed inside a paragraph a line break, task-list items
// as disabled check boxes, plain punctuation, no link targets and no heading ids (the book
// writer gives headings theirs); raw HTML, block or inline, becomes the comment
// "<!-- raw HTML omitted -->" (shown neither as markup nor as text: a book must not carry
// scripts, forms or styles from its source), and a link or image whose address could run or read
// something (IsSafeAddress) keeps its text but loses the address. The blocks themselves are the
// document setting's, so one Markdown file has the same structure in the page, the DOCX and
// the book.
//
// Written by hand: the parser's own HTML renderer has no hook for heading identifiers, link
// targets, typographic punctuation or leaving out raw HTML and addresses.
class MarkdownHtmlRenderer : public MarkdownSink {
 public:
  explicit MarkdownHtmlRenderer(std::string& out,
                                MarkdownDialect dialect = MarkdownDialect::kDocument)
      : out_(out), book_(dialect == MarkdownDialect::kBook) {}

  void EnterBlock(MdBlock block, const MdBlockInfo& info) override;
  void LeaveBlock(MdBlock block) override;
  void EnterSpan(MdSpan span, const MdSpanInfo& info) override;
  void LeaveSpan(MdSpan span) override;
  void Text(MdText type, std::string_view text) override;

  // True when a link to `href` stays in the same site: empty, "#...", "/..." but not "//...",
  // "./..." or "../...".
  static bool IsRelativeLink(std::string_view href);
  // False for an address that starts (in any case) with "javascript:", "vbscript:", "file:" or
  // "data:", except data addresses of PNG, GIF, JPEG, WebP and SVG images.
  static bool IsSafeAddress(std::string_view href);

 private:
  void appendUrl(std::string_view url);
  void appendAddress(std::string_view url);
  void enterListItem(const MdBlockInfo& info);
  void rawHtml(std::string_view text);

  std::string& out_;
  const bool book_;
  SmartPunctuation smart_;
  int image_depth_ = 0;  // inside an image only the alternative text is written
  int code_depth_ = 0;
  int heading_level_ = 1;  // headings do not nest
  bool in_html_block_ = false;  // books: the block's comment is written, its lines are not
  std::vector<std::string> image_titles_;
};

// Markdown read in `dialect` and rendered in the same setting: the HTML fragment of the
// document pairs, or what goes into a book's chapters. Fails only when the parser runs out of
// memory.
ErrorOr<std::string> RenderMarkdownHtml(std::string_view markdown, MarkdownDialect dialect);

}  // namespace transmuto
