/*
 * Turns the Markdown parser's block, span and text events into WordprocessingML appended to
 * body_.xml, one event at a time. Blocks push a Frame onto stack_ and raise quote_depth_ or
 * list_depth_, whose sum is the indentation in half-inch steps. openParagraph reads the stack to
 * choose a paragraph style, list numbering and indentation, and paragraph_open_ lets
 * closeParagraph and ensureParagraph be called freely. Inline spans only move counters that run()
 * reads when it formats each text run. Code block text is buffered in code_ and written line by
 * line when the block ends. Each list and hyperlink gets an entry in body_ whose position gives
 * its numbering or relationship id.
 */
#include "backend/converters/document/DocxBodyWriter.h"

#include <algorithm>

#include "backend/converters/markdown/HtmlEntities.h"
#include "backend/utils/TextChecks.h"
#include "backend/converters/markdown/MarkdownMath.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

constexpr int kIndentStep = 720;  // twentieths of a point: half an inch per level
// Deeper nesting stops indenting further so the text keeps room on the page.
constexpr int kMaxIndentSteps = 10;
constexpr int kMaxListLevel = 8;  // Word's numbering levels are 0-8
// 9360 is the 12240-wide letter page less two 1440 margins, the section DocumentXmlTail writes.
constexpr int kTextWidth = 9360;  // the page width less both margins
// Word tables hold at most 63 columns; a wider table is written as one paragraph per row.
constexpr unsigned kMaxTableColumns = 63;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void appendInt(std::string& out, long value) { out += std::to_string(value); }

}  // namespace

// The level is capped at kMaxIndentSteps, so steps 3 gives w:left 2160 and steps 14 gives 7200. A
// hanging indent of 360 pulls the first line, where the number or bullet sits, back by a quarter
// inch, the same hanging value the numbering levels use.
void DocxBodyWriter::writeIndent(int steps, bool hanging) {
  std::string& x = body_.xml;
  x += "<w:ind w:left=\"";
  appendInt(x, static_cast<long>(std::min(steps, kMaxIndentSteps)) * kIndentStep);
  x += hanging ? "\" w:hanging=\"360\"/>" : "\"/>";
}

// Opens a Word paragraph for the block on top of the stack (or for loose text in a list item):
// its style follows the nearest quote or list item around it.
void DocxBodyWriter::openParagraph(std::string_view style, bool consume_marker) {
  std::string& x = body_.xml;
  last_was_table_ = false;
  paragraph_open_ = true;
  // The nearest quote or list item decides; for an item, the list frame below it.
  Frame* item = nullptr;
  int list = -1;
  bool in_quote = false;
  // Walks from the innermost frame outward and stops at the first quote or list item, so a quote
  // inside a list item gives the Quote style and a list inside a quote gives list numbering.
  for (std::size_t i = stack_.size(); i-- > 0;) {
    const MdBlock b = stack_[i].block;
    if (b != MdBlock::kListItem && b != MdBlock::kQuote) continue;
    in_quote = b == MdBlock::kQuote;
    if (!in_quote) {
      item = &stack_[i];
      // A list item's frame sits right above its list's frame, whose list field indexes
      // body_.lists; -1 falls back to the newest list.
      list = i > 0 ? stack_[i - 1].list : -1;
    }
    break;
  }
  const int steps = indentSteps();
  if (!style.empty()) {  // headings and code lines keep their style wherever they stand
    x += "<w:p><w:pPr><w:pStyle w:val=\"";
    x += style;
    x += "\"/>";
    if (steps > 0) writeIndent(steps, false);
    x += "</w:pPr>";
    return;
  }
  if (item != nullptr) {
    x += "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/>";
    // Only the item's first paragraph carries the numbering; later paragraphs of the same item get
    // ListParagraph with no number.
    if (consume_marker && item->marker_pending) {
      item->marker_pending = false;
      // numId is index + 1 because NumberingXml writes one w:num per entry of body_.lists,
      // numbered from 1.
      const int index = list >= 0 ? list : static_cast<int>(body_.lists.size()) - 1;
      const int level = body_.lists[static_cast<std::size_t>(index)].level;
      x += "<w:numPr><w:ilvl w:val=\"";
      appendInt(x, level);
      x += "\"/><w:numId w:val=\"";
      appendInt(x, index + 1);
      x += "\"/></w:numPr>";
      // The numbering level already indents 720 * (level + 1), so an override is written only when
      // quotes or a capped level shift the depth: a level-0 item inside one quote has steps 2 and
      // gets w:left 1440 with hanging 360.
      if (steps != level + 1) writeIndent(steps, true);
    } else if (steps != 1) {
      writeIndent(steps, false);
    }
    x += "</w:pPr>";
    return;
  }
  if (in_quote) {
    x += "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/>";
    // The Quote style also indents 720, one step.
    if (steps != 1) writeIndent(steps, false);
    x += "</w:pPr>";
    return;
  }
  // Outside quotes and lists a plain paragraph takes the default Normal style.
  x += "<w:p>";
}

void DocxBodyWriter::closeParagraph() {
  // Does nothing when no paragraph is open, so block starts and ends call it unconditionally.
  if (!paragraph_open_) return;
  body_.xml += "</w:p>";
  paragraph_open_ = false;
}

void DocxBodyWriter::ensureParagraph() {
  // Inline content arriving with no paragraph open, as in a tight list item's text, opens one that
  // still takes the item's pending marker.
  if (!paragraph_open_) openParagraph({}, true);
}

// A list item whose first block is not a paragraph still shows its number or bullet.
void DocxBodyWriter::emptyMarkerParagraph() {
  openParagraph({}, true);
  closeParagraph();
}

// Ends the open paragraph; if a list item's first child is a list, code block or other
// non-paragraph block, its marker goes on an empty paragraph first, since that child never
// consumes it.
void DocxBodyWriter::beforeBlock(MdBlock block) {
  closeParagraph();
  if (block != MdBlock::kParagraph && !stack_.empty() &&
      stack_.back().block == MdBlock::kListItem && stack_.back().marker_pending) {
    emptyMarkerParagraph();
  }
}

void DocxBodyWriter::EnterBlock(MdBlock block, const MdBlockInfo& info) {
  if (block == MdBlock::kDocument) {
    // The document frame is the stack's root and writes nothing.
    stack_.push_back({block});
    return;
  }
  const bool cell = block == MdBlock::kTableHeaderCell || block == MdBlock::kTableCell;
  // In a text-mode table all cells share the row's one paragraph, so it must stay open across
  // them.
  if (!(cell && table_as_text_)) beforeBlock(block);
  Frame frame{block};
  std::string& x = body_.xml;
  switch (block) {
    case MdBlock::kQuote:
      ++quote_depth_;
      break;
    case MdBlock::kBulletList:
    case MdBlock::kOrderedList:
      // frame.list is taken before the append, so it is this list's index; the level is the
      // nesting depth capped at 8, so an outermost list uses level 0.
      frame.list = static_cast<int>(body_.lists.size());
      body_.lists.push_back({block == MdBlock::kOrderedList, std::min(list_depth_, kMaxListLevel)});
      ++list_depth_;
      break;
    case MdBlock::kListItem:
      frame.marker_pending = true;
      break;
    case MdBlock::kRule:
      last_was_table_ = false;
      x += "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
           "w:color=\"auto\"/></w:pBdr></w:pPr></w:p>";
      break;
    case MdBlock::kHeading: {
      stack_.push_back(frame);
      // clamp keeps any level on a defined style: 0 becomes Heading1, 9 becomes Heading6.
      const std::string style = "Heading" + std::to_string(std::clamp(info.level, 1, 6));
      openParagraph(style, false);
      return;
    }
    case MdBlock::kCode:
      in_code_block_ = true;
      code_.clear();
      break;
    case MdBlock::kParagraph:
    case MdBlock::kDefinition:
      stack_.push_back(frame);
      if (block == MdBlock::kDefinition) ++list_depth_;  // indented like a list item's text
      openParagraph({}, true);
      if (block == MdBlock::kDefinition) --list_depth_;
      return;
    case MdBlock::kTerm:
      stack_.push_back(frame);
      openParagraph({}, false);
      // Terms are bold and never consume a pending list marker.
      ++bold_;
      return;
    case MdBlock::kTable:
      openTable(info.columns);
      break;
    case MdBlock::kTableHead:
      in_head_ = true;
      break;
    case MdBlock::kTableRow:
      if (table_as_text_) {
        stack_.push_back(frame);
        openParagraph({}, false);
        first_cell_ = true;
        return;
      }
      // w:tblHeader marks header rows, which Word repeats at the top of each page the table spans.
      x += in_head_ ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
      break;
    case MdBlock::kTableHeaderCell:
    case MdBlock::kTableCell:
      stack_.push_back(frame);
      openCell(info);
      // Header cells stay bold while the cell is open; LeaveBlock lowers the count again.
      if (block == MdBlock::kTableHeaderCell) ++bold_;
      return;
    default:
      break;
  }
  // Blocks that did not return above are pushed after their XML, so openParagraph sees them from
  // their children on.
  stack_.push_back(frame);
}

void DocxBodyWriter::LeaveBlock(MdBlock block) {
  const bool cell = block == MdBlock::kTableHeaderCell || block == MdBlock::kTableCell;
  // Closing first ends a cell's paragraph before </w:tc>, and ends a text-mode row's paragraph at
  // the row.
  if (block != MdBlock::kDocument && !(cell && table_as_text_)) closeParagraph();
  // An item that held nothing still gets its marker on an empty paragraph; the item's own frame is
  // still on top here.
  if (block == MdBlock::kListItem && !stack_.empty() && stack_.back().marker_pending) {
    emptyMarkerParagraph();
  }
  if (!stack_.empty()) stack_.pop_back();
  std::string& x = body_.xml;
  switch (block) {
    case MdBlock::kQuote:
      --quote_depth_;
      break;
    case MdBlock::kBulletList:
    case MdBlock::kOrderedList:
      --list_depth_;
      break;
    case MdBlock::kCode:
      in_code_block_ = false;
      writeCodeLines();
      break;
    case MdBlock::kTerm:
      --bold_;
      break;
    case MdBlock::kTableHeaderCell:
    case MdBlock::kTableCell:
      if (block == MdBlock::kTableHeaderCell) --bold_;
      if (!table_as_text_) x += "</w:tc>";
      break;
    case MdBlock::kTableRow:
      if (!table_as_text_) x += "</w:tr>";
      break;
    case MdBlock::kTableHead:
      in_head_ = false;
      break;
    case MdBlock::kTable:
      if (!table_as_text_) x += "</w:tbl>";
      // Only a real table marks the next table as adjacent; a text-mode table already ends in a
      // paragraph.
      last_was_table_ = !table_as_text_;
      table_as_text_ = false;
      break;
    default:
      break;
  }
}

// One Code paragraph per line; a blank line inside the block is an empty Code paragraph.
void DocxBodyWriter::writeCodeLines() {
  std::string_view code = code_;
  // One trailing newline is dropped so it yields no extra line: "a\n\nb\n" gives the three
  // paragraphs "a", empty and "b".
  if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  std::string& x = body_.xml;
  std::size_t start = 0;
  while (true) {
    // find returns npos on the last line; min turns that into the end of the text.
    const std::size_t end = std::min(code.find('\n', start), code.size());
    const std::string_view line = code.substr(start, end - start);
    openParagraph("Code", false);
    // An empty block still gets one Code paragraph, holding an empty run.
    if (!line.empty() || code.empty()) {
      x += "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/></w:rPr>"
           "<w:t xml:space=\"preserve\">";
      AppendXmlEscaped(x, line, XmlQuotes::kBoth);
      x += "</w:t></w:r>";
    }
    closeParagraph();
    if (end >= code.size()) break;
    start = end + 1;
  }
  code_.clear();
}

void DocxBodyWriter::openTable(unsigned columns) {
  std::string& x = body_.xml;
  // Over 63 columns nothing is written here; rows and cells then take their text-mode branches.
  table_as_text_ = columns > kMaxTableColumns;
  if (table_as_text_) return;
  if (last_was_table_) x += "<w:p/>";  // two tables in a row would merge into one in Word
  // A table reported with zero columns is laid out as one, so the width division never divides by
  // zero.
  const unsigned n = std::max(columns, 1u);
  x += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>";
  if (indentSteps() > 0) {
    x += "<w:tblInd w:w=\"";
    appendInt(x, static_cast<long>(std::min(indentSteps(), kMaxIndentSteps)) * kIndentStep);
    x += "\" w:type=\"dxa\"/>";
  }
  x += "<w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    x += "<w:";
    x += side;
    x += " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
  }
  x += "</w:tblBorders></w:tblPr><w:tblGrid>";
  table_columns_ = n;
  // Columns share the text width evenly: 3 columns get 3120 each; the max keeps it at least 1.
  const std::string width = std::to_string(std::max(kTextWidth / static_cast<int>(n), 1));
  for (unsigned c = 0; c < n; ++c) x += "<w:gridCol w:w=\"" + width + "\"/>";
  x += "</w:tblGrid>";
}

void DocxBodyWriter::openCell(const MdBlockInfo& info) {
  std::string& x = body_.xml;
  if (table_as_text_) {
    // Cells after the first in a row are separated by " | " in the row's paragraph.
    if (!first_cell_) run(" | ", false);
    first_cell_ = false;
    return;
  }
  x += "<w:tc><w:tcPr><w:tcW w:w=\"";
  // The same width as the grid column, so cell and grid agree.
  appendInt(x, std::max(kTextWidth / static_cast<int>(std::max(table_columns_, 1u)), 1));
  x += "\" w:type=\"dxa\"/></w:tcPr><w:p>";
  switch (info.align) {
    case MdAlign::kCenter:
      x += "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
      break;
    case MdAlign::kRight:
      x += "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
      break;
    default:
      break;
  }
  // The cell's paragraph is now open, so text goes straight into it and LeaveBlock's
  // closeParagraph ends it before </w:tc>.
  paragraph_open_ = true;
}

void DocxBodyWriter::run(std::string_view text, bool code) {
  if (text.empty()) return;
  // hasText turns true on the first run with a non-blank character and then stays true.
  if (!body_.hasText && !IsBlank(text)) body_.hasText = true;
  std::string& x = body_.xml;
  const bool link = in_hyperlink_;
  // Code runs take the monospace font and grey shading but ignore bold and italic; strike and link
  // colour still apply.
  if (code) {
    x += "<w:r><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>";
    if (strike_ > 0) x += "<w:strike/>";
    if (link) x += "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>";
    x += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F0F0F0\"/></w:rPr>";
  } else if (bold_ > 0 || italic_ > 0 || strike_ > 0 || link) {
    x += "<w:r><w:rPr>";
    if (bold_ > 0) x += "<w:b/>";
    if (italic_ > 0) x += "<w:i/>";
    if (strike_ > 0) x += "<w:strike/>";
    if (link) x += "<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>";
    x += "</w:rPr>";
  } else {
    x += "<w:r>";
  }
  x += "<w:t xml:space=\"preserve\">";
  AppendXmlEscaped(x, text, XmlQuotes::kBoth);
  x += "</w:t></w:r>";
}

void DocxBodyWriter::EnterSpan(MdSpan span, const MdSpanInfo& info) {
  // Every span starts inside a paragraph, opening one for loose text in a list item if needed.
  ensureParagraph();
  switch (span) {
    case MdSpan::kEmphasis:
      ++italic_;
      break;
    case MdSpan::kStrong:
      ++bold_;
      break;
    case MdSpan::kStrike:
      ++strike_;
      break;
    case MdSpan::kCode:
      ++code_span_;
      break;
    case MdSpan::kImage:
      ++image_;
      break;
    case MdSpan::kMath:
    case MdSpan::kDisplayMath:
      // Math keeps its delimiters as plain text around the formula; LeaveSpan writes the closing
      // one.
      run(MathTextDelimiter(span == MdSpan::kDisplayMath), false);
      break;
    case MdSpan::kLink: {
      // Links inside a page ("#anchor") stay plain text: the document has no such anchors.
      const bool hyperlink =
          !in_hyperlink_ && image_ == 0 && !info.href.empty() && info.href[0] != '#';
      // Pushed for every link, hyperlink or not, so LeaveSpan pops the matching entry and closes
      // only what was opened.
      links_.push_back(hyperlink);
      if (!hyperlink) break;
      body_.hyperlinks.emplace_back(info.href);
      body_.xml += "<w:hyperlink r:id=\"rId";
      // The id is count + 2: the first hyperlink becomes rId3, after rId1 (styles) and rId2
      // (numbering), as DocumentRelsXml numbers them.
      appendInt(body_.xml, static_cast<long>(body_.hyperlinks.size()) + 2);
      body_.xml += "\" w:history=\"1\">";
      in_hyperlink_ = true;
      break;
    }
  }
}

void DocxBodyWriter::LeaveSpan(MdSpan span) {
  switch (span) {
    case MdSpan::kEmphasis:
      --italic_;
      break;
    case MdSpan::kStrong:
      --bold_;
      break;
    case MdSpan::kStrike:
      --strike_;
      break;
    case MdSpan::kCode:
      --code_span_;
      break;
    case MdSpan::kImage:
      --image_;
      break;
    case MdSpan::kMath:
    case MdSpan::kDisplayMath:
      run(MathTextDelimiter(span == MdSpan::kDisplayMath), false);
      break;
    case MdSpan::kLink:
      if (!links_.empty() && links_.back()) {
        body_.xml += "</w:hyperlink>";
        in_hyperlink_ = false;
      }
      if (!links_.empty()) links_.pop_back();
      break;
  }
}

void DocxBodyWriter::Text(MdText type, std::string_view text) {
  // Code block text is collected raw, newlines included, and written by writeCodeLines when the
  // block ends.
  if (in_code_block_) {
    code_ += text;
    return;
  }
  // Raw HTML is dropped, both inline and as text.
  if (type == MdText::kHtml) return;
  ensureParagraph();
  std::string decoded;
  switch (type) {
    case MdText::kNormal:
      run(text, code_span_ > 0);
      break;
    case MdText::kCode:
      run(text, true);
      break;
    case MdText::kMath:
      run(text, false);
      break;
    case MdText::kEntity:
      AppendDecodedEntity(decoded, text);
      run(decoded, code_span_ > 0);
      break;
    case MdText::kNullChar:
      // A NUL from the source becomes U+FFFD.
      run(kReplacement, code_span_ > 0);
      break;
    case MdText::kSoftBreak:
      // A soft line break becomes a single space.
      body_.xml += "<w:r><w:t> </w:t></w:r>";
      break;
    case MdText::kHardBreak:
      body_.xml += "<w:r><w:br/></w:r>";
      break;
    case MdText::kHtml:
      break;
  }
}

}  // namespace transmuto
