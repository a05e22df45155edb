#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transmuto {

// The two ways the program reads Markdown, both with md4c.
enum class MarkdownDialect : std::uint8_t {
  // The document pairs (HTML, DOCX): CommonMark with tables, strikethrough, bare addresses as
  // links and "$" math, plus heading identifiers, definition lists and no emphasis inside
  // words; raw HTML is passed on.
  kDocument,
  // Books: CommonMark with GitHub's extensions only (tables, strikethrough, bare addresses as
  // links, task-list items), so the same tables, lists and struck text as the document pairs;
  // the renderer's book setting makes it safe (MarkdownHtmlRenderer.h).
  kBook,
};

// Block kinds reported by ParseMarkdown: the parser's own blocks plus the definition lists that
// our extension builds from paragraphs.
enum class MdBlock : std::uint8_t {
  kDocument,
  kQuote,
  kBulletList,
  kOrderedList,
  kListItem,
  kRule,
  kHeading,
  kCode,
  kHtml,
  kParagraph,
  kTable,
  kTableHead,
  kTableBody,
  kTableRow,
  kTableHeaderCell,
  kTableCell,
  kDefinitionList,
  kTerm,
  kDefinition,
};

enum class MdSpan : std::uint8_t {
  kEmphasis,
  kStrong,
  kLink,
  kImage,
  kCode,
  kStrike,
  kMath,
  kDisplayMath,
};

enum class MdText : std::uint8_t {
  kNormal,
  kNullChar,  // a NUL in the source; stands for U+FFFD
  kHardBreak,
  kSoftBreak,
  kEntity,  // an entity or character reference as written ("&copy;", "&#65;")
  kCode,    // inside a code span or code block; code blocks carry their line feeds
  kHtml,    // raw HTML, block or inline
  kMath,
};

enum class MdAlign : std::uint8_t { kDefault, kLeft, kCenter, kRight };

// Details of an entered block; only the fields of its kind are set.
struct MdBlockInfo {
  int level = 0;              // heading level 1-6
  std::string_view id;        // heading identifier, explicit or automatic, unique in the document
  std::string_view language;  // code block: the first word of the info string
  unsigned columns = 0;       // table column count
  MdAlign align = MdAlign::kDefault;  // table cell
  char task = 0;  // list item of a task list (books only): ' ' open, 'x' done; 0 for none
};

// Details of an entered link or image: target and title with entities already decoded.
struct MdSpanInfo {
  std::string_view href;
  std::string_view title;
};

// Receives a document as a properly nested sequence of enter/leave events. Strings passed in are
// valid only during the call.
class MarkdownSink {
 public:
  virtual ~MarkdownSink() = default;
  virtual void EnterBlock(MdBlock block, const MdBlockInfo& info) = 0;
  virtual void LeaveBlock(MdBlock block) = 0;
  virtual void EnterSpan(MdSpan span, const MdSpanInfo& info) = 0;
  virtual void LeaveSpan(MdSpan span) = 0;
  virtual void Text(MdText type, std::string_view text) = 0;
};

// One recorded inline event; its strings live in the recorder's arena.
struct MdInlineEvent {
  enum class Kind : std::uint8_t { kEnter, kLeave, kText };
  Kind kind;
  std::uint8_t type;                           // MdSpan or MdText
  std::uint32_t text_off = 0, text_len = 0;    // text, or a link's href
  std::uint32_t title_off = 0, title_len = 0;  // a link's title
};

}  // namespace transmuto
