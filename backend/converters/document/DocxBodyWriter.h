#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/converters/markdown/MarkdownEvents.h"

namespace transmuto {

// The WordprocessingML made from a Markdown document: the body's paragraphs and tables, the
// targets of its hyperlinks (relationship "rId" + (3 + index)) and its lists, one numbering
// instance each (numbering id 1 + index).
struct DocxBody {
  struct List {
    bool ordered;
    int level;  // the numbering level its items use, 0-8
  };
  std::string xml;
  std::vector<std::string> hyperlinks;
  std::vector<List> lists;
  bool hasText = false;  // some run holds a character other than white space
};

// Writes parser events as the body of a Word document. Paragraphs, headings, quotes, list items,
// code lines and rules follow the document converter's fixed styles (Normal, Heading1-6,
// ListParagraph, Quote, Code); on top of that nothing is lost: tables become Word tables, lists
// keep their nesting and numbers through the numbering part, code blocks keep blank lines, quotes
// keep the blocks inside them (indented one step per quote level), links become hyperlinks and
// struck text is marked. Nothing here recurses: nesting only grows counters and a stack.
class DocxBodyWriter : public MarkdownSink {
 public:
  void EnterBlock(MdBlock block, const MdBlockInfo& info) override;
  void LeaveBlock(MdBlock block) override;
  void EnterSpan(MdSpan span, const MdSpanInfo& info) override;
  void LeaveSpan(MdSpan span) override;
  void Text(MdText type, std::string_view text) override;

  // Reserves room for the body up front: growing a large string copies it, and the old and new
  // buffers side by side would double the peak memory. Untouched reserved pages cost nothing.
  void Reserve(std::size_t bytes) { body_.xml.reserve(bytes); }
  DocxBody Take() { return std::move(body_); }

 private:
  struct Frame {
    MdBlock block;
    int list = -1;                // for a list: its index in body_.lists
    bool marker_pending = false;  // for a list item: its number or bullet is still unwritten
  };

  void openParagraph(std::string_view style, bool consume_marker);
  void closeParagraph();
  void ensureParagraph();
  void emptyMarkerParagraph();
  void writeIndent(int steps, bool hanging);
  void beforeBlock(MdBlock block);
  void writeCodeLines();
  void openTable(unsigned columns);
  void openCell(const MdBlockInfo& info);
  void run(std::string_view text, bool code);
  int indentSteps() const { return quote_depth_ + list_depth_; }

  DocxBody body_;
  std::vector<Frame> stack_;
  int quote_depth_ = 0;
  int list_depth_ = 0;
  bool paragraph_open_ = false;
  bool last_was_table_ = false;

  int bold_ = 0, italic_ = 0, strike_ = 0, image_ = 0, code_span_ = 0;
  bool in_hyperlink_ = false;
  std::vector<bool> links_;  // for each open link: whether it became a hyperlink

  bool in_code_block_ = false;
  std::string code_;

  unsigned table_columns_ = 0;
  bool in_head_ = false;
  bool table_as_text_ = false;  // too wide for Word: each row is one paragraph
  bool first_cell_ = false;
};

}  // namespace transmuto
