/*
 * Turns parser events into HTML appended to a string the caller owns, in the document or book
 * setting chosen at construction. Blocks and spans map almost one to one onto opening and closing
 * tags. LeaveBlock and LeaveSpan get no details, so the heading level and image title are saved on
 * entry for the close. Counters of open images and code spans decide how text is written: inside
 * an image everything feeds the alt attribute, and inside code no typographic punctuation applies.
 */
#include "backend/converters/markdown/MarkdownHtmlRenderer.h"

#include "backend/converters/markdown/MarkdownMath.h"
#include "backend/converters/markdown/MarkdownParser.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

// Returns the attribute with its leading space, so it can follow the tag name directly; any other
// value, such as no alignment, gives "" and a bare "<td>" or "<th>".
const char* alignAttribute(MdAlign align) {
  switch (align) {
    case MdAlign::kLeft:
      return " align=\"left\"";
    case MdAlign::kCenter:
      return " align=\"center\"";
    case MdAlign::kRight:
      return " align=\"right\"";
    default:
      return "";
  }
}

// Bytes that appendUrl copies unchanged are ASCII letters, digits and URL punctuation. '%' is
// among them, so an address that is already percent-encoded is not encoded twice. The double
// quote, '<', '>', space, control bytes and every byte from 0x80 up fall outside the set.
bool urlSafe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (char s : std::string_view("-_.~:/?#[]@!$'()*+,;=%&")) {
    if (c == static_cast<unsigned char>(s)) return true;
  }
  return false;
}

constexpr std::string_view kRawHtmlOmitted = "<!-- raw HTML omitted -->";

// Only the ASCII capitals of `s` are lowered, and `prefix` is compared as given, so it must be
// written in lower case. Example: "JavaScript:x" matches "javascript:".
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// A "data:" address passes only when it begins with one of the listed image types, in any case.
// For example, "DATA:image/PNG;base64,..." passes and "data:text/html,..." fails. Any other
// address passes unless it starts with one of the three refused schemes.
bool MarkdownHtmlRenderer::IsSafeAddress(std::string_view href) {
  if (startsWithNoCase(href, "data:")) {
    for (std::string_view image : {"data:image/png", "data:image/gif", "data:image/jpeg",
                                   "data:image/webp", "data:image/svg+xml"}) {
      if (startsWithNoCase(href, image)) return true;
    }
    return false;
  }
  return !startsWithNoCase(href, "javascript:") && !startsWithNoCase(href, "vbscript:") &&
         !startsWithNoCase(href, "file:");
}

bool MarkdownHtmlRenderer::IsRelativeLink(std::string_view href) {
  if (href.empty() || href[0] == '#') return true;
  if (href[0] == '/') return href.size() == 1 || href[1] != '/';
  // rfind with position 0 can only match at the start, so each call is a prefix test.
  return href.rfind("./", 0) == 0 || href.rfind("../", 0) == 0;
}

// Writes an address for a double-quoted attribute. '&' becomes "&amp;", listed bytes stay, and
// every other byte is percent-encoded in upper-case hex, high nibble first. Example: "a b&c"
// becomes "a%20b&amp;c", and the UTF-8 bytes of "é" become "%C3%A9".
void MarkdownHtmlRenderer::appendUrl(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&') {
      out_ += "&amp;";
    } else if (urlSafe(c)) {
      out_ += ch;
    } else {
      out_ += '%';
      out_ += kHex[c >> 4];
      out_ += kHex[c & 15];
    }
  }
}

// Books leave an unsafe address out and keep the rest of the element.
void MarkdownHtmlRenderer::appendAddress(std::string_view url) {
  // The caller writes the surrounding quotes either way, so a refused address leaves the attribute
  // present but empty.
  if (!book_ || IsSafeAddress(url)) appendUrl(url);
}

// info.task is 0 for an ordinary item, otherwise ' ' (unchecked) or 'x' (checked). The box is
// disabled, so a reader cannot toggle it.
void MarkdownHtmlRenderer::enterListItem(const MdBlockInfo& info) {
  out_ += "<li>";
  if (info.task == 0) return;
  out_ += info.task == 'x' ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                           : "<input type=\"checkbox\" disabled=\"\" /> ";
}

// Inside an image the markup is part of the alt text: the document setting escapes it so it reads
// as literal characters, and the book drops it. Outside images the document passes it through. The
// book writes the omission comment for inline HTML but not for the lines of an HTML block, whose
// one comment EnterBlock already wrote.
void MarkdownHtmlRenderer::rawHtml(std::string_view text) {
  if (image_depth_ > 0) {
    if (!book_) AppendXmlEscaped(out_, text, XmlQuotes::kDouble);
  } else if (!book_) {
    out_ += text;
  } else if (!in_html_block_) {
    out_ += kRawHtmlOmitted;
  }
}

void MarkdownHtmlRenderer::EnterBlock(MdBlock block, const MdBlockInfo& info) {
  // Punctuation state is cleared at every block boundary, so it never carries from one block into
  // the next.
  smart_.Reset();
  switch (block) {
    case MdBlock::kQuote:
      out_ += "<blockquote>\n";
      break;
    case MdBlock::kBulletList:
      out_ += "<ul>\n";
      break;
    case MdBlock::kOrderedList:
      out_ += "<ol>\n";
      break;
    case MdBlock::kListItem:
      enterListItem(info);
      break;
    case MdBlock::kRule:
      out_ += book_ ? "<hr />\n" : "<hr>\n";
      break;
    case MdBlock::kHeading:
      // Kept for LeaveBlock, which gets no info. A single digit is written, so a level from 1 to 6
      // gives "<h1" to "<h6".
      heading_level_ = info.level;
      out_ += "<h";
      out_ += static_cast<char>('0' + info.level);
      if (!book_) {
        out_ += " id=\"";
        AppendXmlEscaped(out_, info.id, XmlQuotes::kDouble);
        out_ += '"';
      }
      out_ += '>';
      break;
    case MdBlock::kCode:
      out_ += "<pre><code";
      if (!info.language.empty()) {
        out_ += " class=\"language-";
        AppendXmlEscaped(out_, info.language, XmlQuotes::kDouble);
        out_ += '"';
      }
      out_ += '>';
      break;
    case MdBlock::kParagraph:
      out_ += "<p>";
      break;
    case MdBlock::kTable:
      out_ += "<table>\n";
      break;
    case MdBlock::kTableHead:
      out_ += "<thead>\n";
      break;
    case MdBlock::kTableBody:
      out_ += "<tbody>\n";
      break;
    case MdBlock::kTableRow:
      out_ += "<tr>\n";
      break;
    case MdBlock::kTableHeaderCell:
      out_ += "<th";
      out_ += alignAttribute(info.align);
      out_ += '>';
      break;
    case MdBlock::kTableCell:
      out_ += "<td";
      out_ += alignAttribute(info.align);
      out_ += '>';
      break;
    case MdBlock::kDefinitionList:
      out_ += "<dl>\n";
      break;
    case MdBlock::kTerm:
      out_ += "<dt>";
      break;
    case MdBlock::kDefinition:
      out_ += "<dd>";
      break;
    case MdBlock::kHtml:
      // The document setting writes nothing here, because the block's lines arrive as
      // MdText::kHtml and rawHtml passes them on. The book writes one comment for the whole block
      // and sets in_html_block_ so those lines are dropped; LeaveBlock clears the flag.
      if (book_) {
        out_ += kRawHtmlOmitted;
        out_ += '\n';
        in_html_block_ = true;
      }
      break;
    case MdBlock::kDocument:
      break;
  }
}

void MarkdownHtmlRenderer::LeaveBlock(MdBlock block) {
  smart_.Reset();
  switch (block) {
    case MdBlock::kQuote:
      out_ += "</blockquote>\n";
      break;
    case MdBlock::kBulletList:
      out_ += "</ul>\n";
      break;
    case MdBlock::kOrderedList:
      out_ += "</ol>\n";
      break;
    case MdBlock::kListItem:
      out_ += "</li>\n";
      break;
    case MdBlock::kHeading:
      out_ += "</h";
      out_ += static_cast<char>('0' + heading_level_);
      out_ += ">\n";
      break;
    case MdBlock::kCode:
      out_ += "</code></pre>\n";
      break;
    case MdBlock::kParagraph:
      out_ += "</p>\n";
      break;
    case MdBlock::kTable:
      out_ += "</table>\n";
      break;
    case MdBlock::kTableHead:
      out_ += "</thead>\n";
      break;
    case MdBlock::kTableBody:
      out_ += "</tbody>\n";
      break;
    case MdBlock::kTableRow:
      out_ += "</tr>\n";
      break;
    case MdBlock::kTableHeaderCell:
      out_ += "</th>\n";
      break;
    case MdBlock::kTableCell:
      out_ += "</td>\n";
      break;
    case MdBlock::kDefinitionList:
      out_ += "</dl>\n";
      break;
    case MdBlock::kTerm:
      out_ += "</dt>\n";
      break;
    case MdBlock::kDefinition:
      out_ += "</dd>\n";
      break;
    case MdBlock::kHtml:
      in_html_block_ = false;
      break;
    case MdBlock::kDocument:
    case MdBlock::kRule:
      break;
  }
}

void MarkdownHtmlRenderer::EnterSpan(MdSpan span, const MdSpanInfo& info) {
  // Only the outermost image writes a tag. An image nested in another's alt text is counted,
  // keeping the depth balanced, but emits nothing. The alt attribute is left open for the text
  // events that follow, and the title waits on image_titles_ until LeaveSpan closes the attribute.
  if (span == MdSpan::kImage) {
    if (image_depth_++ == 0) {
      out_ += "<img src=\"";
      appendAddress(info.href);
      out_ += "\" alt=\"";
      image_titles_.emplace_back(info.title);
    }
    return;
  }
  // Counted before the image check, so LeaveSpan's decrement balances even for code inside alt
  // text.
  if (span == MdSpan::kCode) ++code_depth_;
  if (image_depth_ > 0) return;
  switch (span) {
    case MdSpan::kEmphasis:
      out_ += "<em>";
      break;
    case MdSpan::kStrong:
      out_ += "<strong>";
      break;
    case MdSpan::kLink:
      out_ += "<a href=\"";
      appendAddress(info.href);
      out_ += '"';
      if (!info.title.empty()) {
        out_ += " title=\"";
        AppendXmlEscaped(out_, info.title, XmlQuotes::kDouble);
        out_ += '"';
      }
      // Only the document setting adds a new-tab target, and only for non-relative links;
      // fragments and root paths stay in the same tab.
      if (!book_ && !IsRelativeLink(info.href)) out_ += " target=\"_blank\"";
      out_ += '>';
      break;
    case MdSpan::kCode:
      out_ += "<code>";
      break;
    case MdSpan::kStrike:
      out_ += "<del>";
      break;
    case MdSpan::kMath:
    case MdSpan::kDisplayMath:
      out_ += MathHtmlOpen(span == MdSpan::kDisplayMath);
      break;
    case MdSpan::kImage:
      break;
  }
}

void MarkdownHtmlRenderer::LeaveSpan(MdSpan span) {
  if (span == MdSpan::kImage) {
    // image_titles_ is pushed and popped only at depth zero, so it holds at most one title here.
    if (--image_depth_ == 0) {
      out_ += '"';
      if (!image_titles_.back().empty()) {
        out_ += " title=\"";
        AppendXmlEscaped(out_, image_titles_.back(), XmlQuotes::kDouble);
        out_ += '"';
      }
      image_titles_.pop_back();
      out_ += book_ ? " />" : ">";
      // Code text and a finished image bypass smart_, so AfterWord informs it that inline content
      // came just before the next text.
      smart_.AfterWord();
    }
    return;
  }
  if (span == MdSpan::kCode) {
    --code_depth_;
    smart_.AfterWord();
  }
  if (image_depth_ > 0) return;
  switch (span) {
    case MdSpan::kEmphasis:
      out_ += "</em>";
      break;
    case MdSpan::kStrong:
      out_ += "</strong>";
      break;
    case MdSpan::kLink:
      out_ += "</a>";
      break;
    case MdSpan::kCode:
      out_ += "</code>";
      break;
    case MdSpan::kStrike:
      out_ += "</del>";
      break;
    case MdSpan::kMath:
    case MdSpan::kDisplayMath:
      out_ += MathHtmlClose(span == MdSpan::kDisplayMath);
      break;
    case MdSpan::kImage:
      break;
  }
}

void MarkdownHtmlRenderer::Text(MdText type, std::string_view text) {
  switch (type) {
    case MdText::kNormal:
      // Text in code spans, and all book text, is escaped without typographic changes. Other
      // document text goes through smart_, which writes it to out_.
      if (code_depth_ > 0 || book_) {
        AppendXmlEscaped(out_, text, XmlQuotes::kDouble);
      } else {
        smart_.Append(out_, text);
      }
      break;
    case MdText::kNullChar:
      out_ += "\xEF\xBF\xBD";
      break;
    case MdText::kHardBreak:
      // In alt text a break becomes a space, because an attribute value cannot hold a tag.
      out_ += image_depth_ > 0 ? " " : book_ ? "<br />\n" : "<br>\n";
      break;
    case MdText::kSoftBreak:
      // A soft break stays a line feed in the document but becomes a line break in the book, so
      // each source line keeps its own line in the chapter.
      out_ += image_depth_ > 0 ? " " : book_ ? "<br />\n" : "\n";
      break;
    case MdText::kEntity:
      // Entities arrive as their source text, such as "&copy;", which is already markup, so they
      // are copied unescaped.
      out_ += text;
      break;
    case MdText::kHtml:
      rawHtml(text);
      break;
    case MdText::kCode:
    case MdText::kMath:
      AppendXmlEscaped(out_, text, XmlQuotes::kDouble);
      break;
  }
}

// The renderer appends into `html` through its reference. On a parser error the partial output is
// discarded and only the error is returned.
ErrorOr<std::string> RenderMarkdownHtml(std::string_view markdown, MarkdownDialect dialect) {
  std::string html;
  // Reserved up front (untouched pages cost nothing) so that growing never copies the fragment.
  html.reserve(markdown.size() * 2 + 4096);
  MarkdownHtmlRenderer renderer(html, dialect);
  if (Error err = ParseMarkdown(markdown, renderer, dialect)) return err;
  return html;
}

}  // namespace transmuto
