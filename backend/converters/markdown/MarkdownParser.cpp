/*
 * Connects md4c to a MarkdownSink. ParseMarkdown picks the parser flags by dialect and routes
 * md4c's callbacks to an Adapter through the user pointer. The Adapter forwards most events as
 * they come, but holds each paragraph and heading until it ends, recording inline events with
 * their text copied into one string. A held heading is replayed with an identifier built from its
 * text. A held paragraph may instead become definition-list terms and definitions, and consecutive
 * such paragraphs share one list. A block whose held data grows past the cap is flushed and
 * streams from then on.
 */
#include "backend/converters/markdown/MarkdownParser.h"

#include <md4c.h>

#include <string>
#include <vector>

#include "backend/converters/markdown/DefinitionLists.h"
#include "backend/converters/markdown/HeadingIds.h"
#include "backend/converters/markdown/HtmlEntities.h"

namespace transmuto {

namespace {

// A paragraph or heading is held back until its end (to find a definition list or a heading
// identifier); past this many bytes of text it is passed on as it is.
constexpr std::size_t kMaxHeldBytes = 1 << 20;

constexpr unsigned kDocumentFlags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_LATEXMATHSPANS;
constexpr unsigned kBookFlags = MD_DIALECT_GITHUB;

// Rebuilds an md4c attribute (link address, title or code language) from its pieces.
// substr_offsets ends with an entry equal to size, which stops the loop, and each piece's type
// chooses between decoding an entity, replacing a null character and copying bytes. An absent
// attribute gives an empty string. Example: "a&amp;b" arrives as three pieces and becomes "a&b".
std::string decodeAttribute(const MD_ATTRIBUTE& a) {
  std::string out;
  if (a.text == nullptr) return out;
  for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
    const std::string_view piece(a.text + a.substr_offsets[i],
                                 a.substr_offsets[i + 1] - a.substr_offsets[i]);
    switch (a.substr_types[i]) {
      case MD_TEXT_ENTITY:
        AppendDecodedEntity(out, piece);
        break;
      case MD_TEXT_NULLCHAR:
        AppendUtf8(out, 0xFFFD);
        break;
      default:
        out += piece;
    }
  }
  return out;
}

MdBlock blockOf(MD_BLOCKTYPE t) {
  switch (t) {
    case MD_BLOCK_DOC:
      return MdBlock::kDocument;
    case MD_BLOCK_QUOTE:
      return MdBlock::kQuote;
    case MD_BLOCK_UL:
      return MdBlock::kBulletList;
    case MD_BLOCK_OL:
      return MdBlock::kOrderedList;
    case MD_BLOCK_LI:
      return MdBlock::kListItem;
    case MD_BLOCK_HR:
      return MdBlock::kRule;
    case MD_BLOCK_H:
      return MdBlock::kHeading;
    case MD_BLOCK_CODE:
      return MdBlock::kCode;
    case MD_BLOCK_HTML:
      return MdBlock::kHtml;
    case MD_BLOCK_P:
      return MdBlock::kParagraph;
    case MD_BLOCK_TABLE:
      return MdBlock::kTable;
    case MD_BLOCK_THEAD:
      return MdBlock::kTableHead;
    case MD_BLOCK_TBODY:
      return MdBlock::kTableBody;
    case MD_BLOCK_TR:
      return MdBlock::kTableRow;
    case MD_BLOCK_TH:
      return MdBlock::kTableHeaderCell;
    case MD_BLOCK_TD:
      return MdBlock::kTableCell;
  }
  // Any unlisted block type is reported as a paragraph.
  return MdBlock::kParagraph;
}

MdSpan spanOf(MD_SPANTYPE t) {
  switch (t) {
    case MD_SPAN_EM:
      return MdSpan::kEmphasis;
    case MD_SPAN_STRONG:
      return MdSpan::kStrong;
    case MD_SPAN_A:
      return MdSpan::kLink;
    case MD_SPAN_IMG:
      return MdSpan::kImage;
    case MD_SPAN_CODE:
      return MdSpan::kCode;
    case MD_SPAN_DEL:
      return MdSpan::kStrike;
    case MD_SPAN_LATEXMATH:
      return MdSpan::kMath;
    case MD_SPAN_LATEXMATH_DISPLAY:
      return MdSpan::kDisplayMath;
    default:
      return MdSpan::kEmphasis;  // wiki links and underline are not switched on
  }
}

MdText textOf(MD_TEXTTYPE t) {
  switch (t) {
    case MD_TEXT_NULLCHAR:
      return MdText::kNullChar;
    case MD_TEXT_BR:
      return MdText::kHardBreak;
    case MD_TEXT_SOFTBR:
      return MdText::kSoftBreak;
    case MD_TEXT_ENTITY:
      return MdText::kEntity;
    case MD_TEXT_CODE:
      return MdText::kCode;
    case MD_TEXT_HTML:
      return MdText::kHtml;
    case MD_TEXT_LATEXMATH:
      return MdText::kMath;
    default:
      return MdText::kNormal;
  }
}

// Counts ASCII letters and digits and every byte of a multi-byte UTF-8 sequence, so "é*x*" also
// counts as emphasis inside a word.
bool isWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

// Receives md4c's callbacks and passes them on to the sink, adding our extensions.
class Adapter {
 public:
  Adapter(std::string_view input, MarkdownSink& sink, MarkdownDialect dialect)
      : input_(input), sink_(sink), extras_(dialect == MarkdownDialect::kDocument) {}

  void enterBlock(MD_BLOCKTYPE type, void* detail);
  void leaveBlock(MD_BLOCKTYPE type);
  void enterSpan(MD_SPANTYPE type, void* detail);
  void leaveSpan(MD_SPANTYPE type);
  void text(MD_TEXTTYPE type, std::string_view t);

 private:
  // kNone sends events straight to the sink; the other two states record them in events_ and
  // arena_.
  enum class Hold { kNone, kParagraph, kHeading };

  void closeDefinitionList();
  void record(MdInlineEvent::Kind kind, std::uint8_t type, std::string_view text,
              std::string_view title = {});
  void spanOut(bool enter, MdSpan span, const MdSpanInfo& info);
  void textOut(MdText type, std::string_view t);
  void replay(std::size_t first, std::size_t last, bool strip_marker);
  void releaseHeld();
  void clearHeld();
  void releaseHeading();
  void releaseParagraph();

  std::string_view input_;
  MarkdownSink& sink_;
  const bool extras_;  // the document dialect's explicit ids, definition lists, word rule
  HeadingIds ids_;

  Hold hold_ = Hold::kNone;
  int heading_level_ = 0;
  std::vector<MdInlineEvent> events_;
  std::string arena_;
  bool definition_list_open_ = false;

  // For emphasis inside words: where the last plain text ended in the input, whether the
  // last event was that text, and for each open span whether it was turned back into text.
  const char* last_text_end_ = nullptr;
  bool last_was_text_ = false;
  bool suppress_next_ = false;
  std::vector<bool> suppressed_;
};

void Adapter::closeDefinitionList() {
  if (!definition_list_open_) return;
  definition_list_open_ = false;
  sink_.LeaveBlock(MdBlock::kDefinitionList);
}

void Adapter::enterBlock(MD_BLOCKTYPE type, void* detail) {
  // A block boundary breaks the link between plain text and a following span that in-word emphasis
  // looks for.
  last_was_text_ = false;
  // A paragraph right after a definition list may continue it; releaseParagraph decides.
  if (type != MD_BLOCK_P) closeDefinitionList();
  MdBlockInfo info;
  switch (type) {
    case MD_BLOCK_P:
      // Paragraphs and headings get their EnterBlock only when they are released.
      hold_ = Hold::kParagraph;
      return;
    case MD_BLOCK_H:
      hold_ = Hold::kHeading;
      heading_level_ = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      return;
    case MD_BLOCK_TABLE:
      info.columns = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->col_count;
      break;
    case MD_BLOCK_LI: {
      const auto* item = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      // md4c reports the mark character. A space means unchecked, and any other mark, 'X'
      // included, becomes 'x'.
      if (item->is_task) info.task = item->task_mark == ' ' ? ' ' : 'x';
      break;
    }
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      // This direct cast requires MdAlign to keep md4c's alignment numbering.
      info.align = static_cast<MdAlign>(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      break;
    case MD_BLOCK_CODE: {
      const std::string language =
          decodeAttribute(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
      info.language = language;
      // The sink is called inside this case while the decoded language string is still alive,
      // rather than at the shared call below.
      sink_.EnterBlock(MdBlock::kCode, info);
      return;
    }
    default:
      break;
  }
  sink_.EnterBlock(blockOf(type), info);
}

void Adapter::leaveBlock(MD_BLOCKTYPE type) {
  last_was_text_ = false;
  // Released blocks issue their own LeaveBlock. A block that releaseHeld flushed early has hold_
  // back at kNone, so its end falls through to the plain LeaveBlock below.
  if (type == MD_BLOCK_P && hold_ == Hold::kParagraph) return releaseParagraph();
  if (type == MD_BLOCK_H && hold_ == Hold::kHeading) return releaseHeading();
  closeDefinitionList();
  sink_.LeaveBlock(blockOf(type));
}

void Adapter::enterSpan(MD_SPANTYPE type, void* detail) {
  // True when the span opens right after plain text whose end in the input is a '*' that follows a
  // word byte. For "foo*bar*", the text "foo" ends at '*', which follows 'o'. The pointer
  // comparisons keep both reads inside the input buffer.
  const bool after_word = extras_ && last_was_text_ && last_text_end_ > input_.data() &&
                          last_text_end_ < input_.data() + input_.size() &&
                          *last_text_end_ == '*' && isWordByte(last_text_end_[-1]);
  last_was_text_ = false;
  if (type == MD_SPAN_EM || type == MD_SPAN_STRONG) {
    const bool suppress = after_word || suppress_next_;
    suppressed_.push_back(suppress);
    // Carries the decision to a span opened immediately after, so in "a***b***" both spans of the
    // triple marker become text.
    suppress_next_ = suppress;
    if (suppress) textOut(MdText::kNormal, type == MD_SPAN_EM ? "*" : "**");
    if (suppress) return;
  } else {
    suppress_next_ = false;
    // Every span pushes an entry, so leaveSpan pops in step; only emphasis and strong entries can
    // be true.
    suppressed_.push_back(false);
  }
  // These strings are only viewed by MdSpanInfo, and record copies them into arena_ while they are
  // still alive.
  std::string href, title;
  if (type == MD_SPAN_A) {
    href = decodeAttribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
    title = decodeAttribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->title);
  } else if (type == MD_SPAN_IMG) {
    href = decodeAttribute(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
    title = decodeAttribute(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->title);
  }
  spanOut(true, spanOf(type), MdSpanInfo{href, title});
}

void Adapter::leaveSpan(MD_SPANTYPE type) {
  last_was_text_ = false;
  suppress_next_ = false;
  const bool suppressed = !suppressed_.empty() && suppressed_.back();
  if (!suppressed_.empty()) suppressed_.pop_back();
  // A suppressed span closes with the same marker written as text, and no LeaveSpan is reported
  // for it.
  if (suppressed) return textOut(MdText::kNormal, type == MD_SPAN_EM ? "*" : "**");
  spanOut(false, spanOf(type), MdSpanInfo{});
}

void Adapter::text(MD_TEXTTYPE type, std::string_view t) {
  suppress_next_ = false;
  textOut(textOf(type), t);
  // Only plain text can precede an in-word emphasis; enterSpan reads the end pointer only when
  // this flag is set.
  last_was_text_ = type == MD_TEXT_NORMAL;
  last_text_end_ = t.data() + t.size();
}

// Text and title are copied into arena_ back to back and located by offset and length, because
// growing arena_ may move its bytes. Once the arena plus the event records pass kMaxHeldBytes, the
// block is flushed and later events stream.
void Adapter::record(MdInlineEvent::Kind kind, std::uint8_t type, std::string_view text,
                     std::string_view title) {
  MdInlineEvent e{kind, type};
  e.text_off = static_cast<std::uint32_t>(arena_.size());
  e.text_len = static_cast<std::uint32_t>(text.size());
  arena_ += text;
  e.title_off = static_cast<std::uint32_t>(arena_.size());
  e.title_len = static_cast<std::uint32_t>(title.size());
  arena_ += title;
  events_.push_back(e);
  if (arena_.size() + events_.size() * sizeof(MdInlineEvent) > kMaxHeldBytes) {
    releaseHeld();
  }
}

void Adapter::spanOut(bool enter, MdSpan span, const MdSpanInfo& info) {
  if (hold_ != Hold::kNone) {
    return record(enter ? MdInlineEvent::Kind::kEnter : MdInlineEvent::Kind::kLeave,
                  static_cast<std::uint8_t>(span), info.href, info.title);
  }
  if (enter) {
    sink_.EnterSpan(span, info);
  } else {
    sink_.LeaveSpan(span);
  }
}

void Adapter::textOut(MdText type, std::string_view t) {
  if (hold_ != Hold::kNone) {
    return record(MdInlineEvent::Kind::kText, static_cast<std::uint8_t>(type), t);
  }
  sink_.Text(type, t);
}

// Replays events [first, last) to the sink through views of arena_. With strip_marker, the first
// event loses its definition marker if it is text. A plain text event left empty is dropped, while
// breaks and other typed events pass even when empty.
void Adapter::replay(std::size_t first, std::size_t last, bool strip_marker) {
  const std::string_view arena = arena_;
  for (std::size_t i = first; i < last; ++i) {
    const MdInlineEvent& e = events_[i];
    std::string_view text = arena.substr(e.text_off, e.text_len);
    switch (e.kind) {
      case MdInlineEvent::Kind::kEnter:
        sink_.EnterSpan(static_cast<MdSpan>(e.type),
                        MdSpanInfo{text, arena.substr(e.title_off, e.title_len)});
        break;
      case MdInlineEvent::Kind::kLeave:
        sink_.LeaveSpan(static_cast<MdSpan>(e.type));
        break;
      case MdInlineEvent::Kind::kText:
        if (strip_marker && i == first) text = StripDefinitionMarker(text);
        if (!text.empty() || e.type != static_cast<std::uint8_t>(MdText::kNormal)) {
          sink_.Text(static_cast<MdText>(e.type), text);
        }
        break;
    }
  }
}

void Adapter::clearHeld() {
  events_.clear();
  arena_.clear();
}

// Passes on a held block that grew too large: from here on its events stream.
void Adapter::releaseHeld() {
  // Issues the block's EnterBlock, then its recorded events, then empties the buffers; the
  // matching LeaveBlock comes later from leaveBlock. A heading flushed this way gets an identifier
  // from its recorded text alone, with no explicit id taken.
  closeDefinitionList();
  const Hold hold = hold_;
  hold_ = Hold::kNone;
  MdBlockInfo info;
  std::string id;
  if (hold == Hold::kHeading) {
    std::string plain;
    for (const auto& e : events_) {
      if (e.kind == MdInlineEvent::Kind::kText) plain.append(arena_, e.text_off, e.text_len);
    }
    id = ids_.Assign(plain, {});
    info.level = heading_level_;
    info.id = id;
  }
  sink_.EnterBlock(hold == Hold::kHeading ? MdBlock::kHeading : MdBlock::kParagraph, info);
  replay(0, events_.size(), false);
  clearHeld();
}

void Adapter::releaseHeading() {
  hold_ = Hold::kNone;
  std::string_view explicit_id;
  std::string id_text;
  // In the document dialect, an explicit id at the end of the last plain text event is taken off.
  // The event keeps its offset and gets the shortened length, so the marker is not replayed.
  if (extras_ && !events_.empty() && events_.back().kind == MdInlineEvent::Kind::kText &&
      events_.back().type == static_cast<std::uint8_t>(MdText::kNormal)) {
    MdInlineEvent& last = events_.back();
    std::string_view text(arena_.data() + last.text_off, last.text_len);
    explicit_id = HeadingIds::TakeExplicitId(text);
    id_text = explicit_id;
    last.text_len = static_cast<std::uint32_t>(text.size());
  }
  // The identifier source is the heading's text with entities decoded, so "A &amp; B" contributes
  // "A & B". Span events contribute nothing.
  std::string plain;
  for (const auto& e : events_) {
    if (e.kind != MdInlineEvent::Kind::kText) continue;
    if (e.type == static_cast<std::uint8_t>(MdText::kEntity)) {
      AppendDecodedEntity(plain, std::string_view(arena_).substr(e.text_off, e.text_len));
    } else {
      plain.append(arena_, e.text_off, e.text_len);
    }
  }
  // id_text is empty when the heading gave no explicit id.
  const std::string id = ids_.Assign(plain, id_text);
  MdBlockInfo info;
  info.level = heading_level_;
  info.id = id;
  sink_.EnterBlock(MdBlock::kHeading, info);
  replay(0, events_.size(), false);
  clearHeld();
  sink_.LeaveBlock(MdBlock::kHeading);
}

void Adapter::releaseParagraph() {
  hold_ = Hold::kNone;
  // Only the document dialect looks for definition lists. An empty result means an ordinary
  // paragraph, which also ends any open list.
  const std::vector<DefinitionPart> parts =
      extras_ ? SplitDefinitionList(events_, arena_) : std::vector<DefinitionPart>();
  if (parts.empty()) {
    closeDefinitionList();
    sink_.EnterBlock(MdBlock::kParagraph, {});
    replay(0, events_.size(), false);
    clearHeld();
    sink_.LeaveBlock(MdBlock::kParagraph);
    return;
  }
  // Consecutive definition-list paragraphs make one list.
  if (!definition_list_open_) sink_.EnterBlock(MdBlock::kDefinitionList, {});
  definition_list_open_ = true;
  for (const auto& part : parts) {
    sink_.EnterBlock(part.kind, {});
    // Only a definition strips its leading marker from its first text event.
    replay(part.first, part.last, part.kind == MdBlock::kDefinition);
    sink_.LeaveBlock(part.kind);
  }
  clearHeld();
}

template <typename T>
T& self(void* user) {
  return *static_cast<T*>(user);
}

}  // namespace

Error ParseMarkdown(std::string_view markdown, MarkdownSink& sink, MarkdownDialect dialect) {
  Adapter adapter(markdown, sink, dialect);
  MD_PARSER parser{};
  parser.flags = dialect == MarkdownDialect::kDocument ? kDocumentFlags : kBookFlags;
  // Captureless lambdas convert to the plain function pointers md4c takes. Each returns 0, so no
  // callback stops the parse.
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
    self<Adapter>(u).enterBlock(t, d);
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) {
    self<Adapter>(u).leaveBlock(t);
    return 0;
  };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
    self<Adapter>(u).enterSpan(t, d);
    return 0;
  };
  parser.leave_span = [](MD_SPANTYPE t, void*, void* u) {
    self<Adapter>(u).leaveSpan(t);
    return 0;
  };
  parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    self<Adapter>(u).text(t, std::string_view(s, n));
    return 0;
  };
  // No callback aborts, so a non-zero result is reported as running out of memory.
  if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &adapter) != 0) {
    return Error::Make("markdown parser ran out of memory");
  }
  return {};
}

}  // namespace transmuto
