/*
 * Turns gumbo subtrees into Markdown. The inline walk writes into one string in which a line feed
 * marks a break. Each element with children gets a Frame recording where its content starts and
 * which delimiters surround it. When a frame runs out of children, `wrap` puts those delimiters
 * around everything written since, and at the end the string is cut into trimmed lines. Frames
 * walk raw arrays of child pointers, so a node's children and a caller's sibling list use the same
 * loop.
 */
#include "backend/converters/ebook/MarkdownInline.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "backend/converters/ebook/HtmlDocument.h"

namespace transmuto {

namespace {

constexpr char kBreak = '\n';

bool isBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_CAPTION:
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string_view text, std::string& out) {
  for (char c : text) {
    // strchr also matches the string's terminating null, so the '\0' check keeps a NUL byte from
    // being escaped. Each listed character gets a backslash: "a*b" becomes "a\*b".
    if (std::strchr("\\*_`[]<>|", c) != nullptr && c != '\0') out += '\\';
    out += c;
  }
}

// Text with white space runs collapsed to one space (none at a line start).
void appendText(std::string_view text, std::string& out) {
  // Example: with out "a" and text "  b\n c", the first space is kept and the second space and the
  // line feed are dropped, giving "a b c". At the very start of out, or right after a break,
  // leading white space is dropped.
  std::string collapsed;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      const bool at_start = out.empty() && collapsed.empty();
      const char last = collapsed.empty() ? (out.empty() ? kBreak : out.back()) : collapsed.back();
      if (!at_start && last != ' ' && last != kBreak) collapsed += ' ';
    } else {
      collapsed += c;
    }
  }
  appendEscaped(collapsed, out);
}

// Spaces and parentheses are percent-encoded so the target cannot close the "(...)" early. Line
// feeds, carriage returns and tabs are dropped. Example: "a b(1)" becomes "a%20b%281%29".
std::string linkTarget(std::string_view href) {
  std::string out;
  for (char c : href) {
    if (c == ' ') {
      out += "%20";
    } else if (c == '(') {
      out += "%28";
    } else if (c == ')') {
      out += "%29";
    } else if (c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// The fence is one backtick longer than the longest backtick run inside, so no run can close it:
// "a``b" gives "```a``b```". A space pads each side when the code starts or ends with a backtick,
// as in "`` `x ``". Line feeds, carriage returns and tabs become spaces.
std::string codeSpan(const std::string& code) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string collapsed;
  for (char c : code) collapsed += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  const std::string fence(longest + 1, '`');
  const bool pad = !collapsed.empty() && (collapsed.front() == '`' || collapsed.back() == '`');
  return fence + (pad ? " " : "") + collapsed + (pad ? " " : "") + fence;
}

// Wraps what was written since `start` in `open` and `close`, with the white space at its
// edges moved outside the markers; nothing when it is empty.
void wrap(std::string& out, std::size_t start, const std::string& open, const std::string& close) {
  std::string content = out.substr(start);
  out.resize(start);
  // Example: with out "x", start 1, content " bold " and "**" as delimiters, the result is "x
  // **bold** ". Content made only of spaces and breaks is put back unchanged.
  std::size_t first = content.find_first_not_of(" \n");
  if (first == std::string::npos) {
    out += content;
    return;
  }
  const std::size_t last = content.find_last_not_of(" \n");
  out += content.substr(0, first);
  out += open;
  out += content.substr(first, last - first + 1);
  out += close;
  out += content.substr(last + 1);
}

// One level of the walk. kids[0..count) are the nodes to visit and `next` is the next one. `start`
// is where this element's content begins in the output, `open` and `close` are its delimiters, and
// `block` adds a break before and after it.
struct Frame {
  void* const* kids;
  unsigned count;
  unsigned next;
  std::size_t start;
  std::string open;
  std::string close;
  bool block;
};

std::vector<std::string> inlineLines(void* const* kids, unsigned count,
                                     const GumboNode* skip_lists_of);

}  // namespace

std::vector<std::string> InlineMarkdownLines(const GumboNode* root, bool skip_child_lists) {
  const GumboVector& children = Children(root);
  return inlineLines(children.data, children.length, skip_child_lists ? root : nullptr);
}

std::vector<std::string> InlineMarkdownLines(const std::vector<const GumboNode*>& nodes) {
  std::vector<void*> kids;
  // Gumbo's vectors hold void pointers, so the siblings are copied into that form. The const is
  // cast away only to fit the type; the nodes are only read.
  for (const GumboNode* node : nodes) kids.push_back(const_cast<GumboNode*>(node));
  return inlineLines(kids.data(), static_cast<unsigned>(kids.size()), nullptr);
}

namespace {

// Writes an element that has no Markdown children of its own (a line break, a picture, code):
// false for any other element.
bool appendLeaf(const GumboNode* node, GumboTag tag, std::string& out) {
  // Code-like elements are written from their whole text content, so markup inside them is not
  // converted. An empty one writes nothing.
  switch (tag) {
    case GUMBO_TAG_BR:
      out += kBreak;
      return true;
    case GUMBO_TAG_IMG: {
      const char* alt = Attribute(node, "alt");
      const char* src = Attribute(node, "src");
      out += "![";
      appendEscaped(alt == nullptr ? "" : alt, out);
      out += "](" + linkTarget(src == nullptr ? "" : src) + ")";
      return true;
    }
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT: {
      const std::string code = TextContent(node);
      if (!code.empty()) out += codeSpan(code);
      return true;
    }
    default:
      return false;
  }
}

// The Markdown around an element's content: emphasis, strong, strike-through, a link.
void setDelimiters(const GumboNode* node, GumboTag tag, Frame& frame) {
  switch (tag) {
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
      frame.open = frame.close = "*";
      break;
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_B:
      frame.open = frame.close = "**";
      break;
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
      frame.open = frame.close = "~~";
      break;
    case GUMBO_TAG_A:
      // A link with no href, or an empty one, gets no delimiters, so its text stays as plain text.
      if (const char* href = Attribute(node, "href"); href != nullptr && *href != '\0') {
        frame.open = "[";
        frame.close = "](" + linkTarget(href) + ")";
      }
      break;
    default:
      break;
  }
}

// The text between breaks, trimmed of spaces; empty lines left out.
std::vector<std::string> splitLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Using `<=` makes the text after the last break, even if empty, a line too. Only spaces are
  // trimmed, and blank lines are dropped.
  while (start <= out.size()) {
    std::size_t end = out.find(kBreak, start);
    if (end == std::string::npos) end = out.size();
    std::string_view line(out.data() + start, end - start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The walk behind InlineMarkdownLines over the nodes kids[0..count); lists whose parent is
// `skip_lists_of` are left out. Blocks and breaks become line breaks in `out`, split at the end.
std::vector<std::string> inlineLines(void* const* kids, unsigned count,
                                     const GumboNode* skip_lists_of) {
  std::string out;
  std::vector<Frame> stack;
  // The outer frame has no delimiters and is not a block; it only collects its nodes.
  stack.push_back({kids, count, 0, 0, {}, {}, false});
  while (!stack.empty()) {
    // `top` is not used after the push_back below, which may move the stack's elements.
    Frame& top = stack.back();
    if (top.next >= top.count) {
      if (!top.open.empty() || !top.close.empty()) wrap(out, top.start, top.open, top.close);
      if (top.block) out += kBreak;
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(top.kids[top.next++]);
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      appendText(node->v.text.text, out);
      continue;
    }
    if (!IsElement(node)) continue;
    const GumboTag tag = node->v.element.tag;
    // Script, style and head are skipped together with all their content.
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD) continue;
    // Only lists that are direct children of `skip_lists_of` are left out. Deeper lists are walked
    // like other blocks.
    if (skip_lists_of != nullptr && node->parent == skip_lists_of &&
        (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL)) {
      continue;
    }
    if (appendLeaf(node, tag, out)) continue;
    const GumboVector& grandchildren = Children(node);
    Frame frame{grandchildren.data, grandchildren.length, 0, out.size(), {}, {}, isBlockTag(tag)};
    setDelimiters(node, tag, frame);
    // The break before a block is written before `start` is taken, so it stays outside the
    // delimiters that wrap the block's content.
    if (frame.block) out += kBreak;
    frame.start = out.size();
    stack.push_back(std::move(frame));
  }
  return splitLines(out);
}

}  // namespace

std::string JoinParagraph(const std::vector<std::string>& lines, const std::string& indent) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line after the first follows a backslash and a line feed (a Markdown hard break), then
    // `indent`.
    if (i > 0) out += "\\\n" + indent;
    const std::string& line = lines[i];
    // Each line must be non-empty, as lines from InlineMarkdownLines are, since its first
    // character is read. A leading number followed by '.' or ')' gets a backslash before that
    // mark: "12. x" becomes "12\. x". A line opening with one of "#>-+=~" gets a backslash in
    // front.
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
      ++digits;
    }
    const bool numbered =
        digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')');
    if (numbered) {
      out += line.substr(0, digits) + "\\" + line.substr(digits);
    } else if (std::strchr("#>-+=~", line.front()) != nullptr) {
      out += "\\" + line;
    } else {
      out += line;
    }
  }
  return out;
}

std::string PipeTable(const GumboNode* table) {
  std::vector<std::vector<std::string>> rows;
  // `header` stays 0 unless a thead is found. It then takes the index that the thead's first row
  // will have. If that thead holds no row and no rows follow, the index equals the row count and
  // no table is written.
  std::size_t header = 0;  // the row that heads the table
  bool head_found = false;
  auto addRow = [&rows](const GumboNode* tr) {
    std::vector<std::string> cells;
    const GumboVector& children = Children(tr);
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* cell = static_cast<const GumboNode*>(children.data[i]);
      if (!IsElement(cell) ||
          (cell->v.element.tag != GUMBO_TAG_TD && cell->v.element.tag != GUMBO_TAG_TH)) {
        continue;
      }
      std::string text;
      // A cell's lines are joined with spaces, since a pipe-table cell holds one line.
      for (const std::string& line : InlineMarkdownLines(cell, false)) {
        if (!text.empty()) text += ' ';
        text += line;
      }
      cells.push_back(std::move(text));
    }
    rows.push_back(std::move(cells));
  };
  const GumboVector& parts = Children(table);
  for (unsigned i = 0; i < parts.length; ++i) {
    const auto* part = static_cast<const GumboNode*>(parts.data[i]);
    if (!IsElement(part)) continue;
    const GumboTag tag = part->v.element.tag;
    if (tag == GUMBO_TAG_TR) {
      addRow(part);
    } else if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) {
      if (tag == GUMBO_TAG_THEAD && !head_found) {
        head_found = true;
        header = rows.size();
      }
      const GumboVector& trs = Children(part);
      for (unsigned j = 0; j < trs.length; ++j) {
        const auto* tr = static_cast<const GumboNode*>(trs.data[j]);
        if (IsElement(tr) && tr->v.element.tag == GUMBO_TAG_TR) addRow(tr);
      }
    }
  }
  if (rows.empty() || header >= rows.size()) return {};
  // The width is the longest row's cell count, at least 1. Shorter rows are padded with empty
  // cells: a 2-cell row in a 3-column table ends in "|  |".
  std::size_t width = 1;
  for (const auto& row : rows) width = std::max(width, row.size());
  auto line = [width](const std::vector<std::string>& cells) {
    std::string out = "|";
    for (std::size_t c = 0; c < width; ++c) {
      out += ' ';
      if (c < cells.size()) out += cells[c];
      out += " |";
    }
    return out + "\n";
  };
  // The header row comes first, then a separator with one " --- |" per column, then every other
  // row in order. A blank line ends the table.
  std::string out = line(rows[header]);
  out += "|";
  for (std::size_t c = 0; c < width; ++c) out += " --- |";
  out += "\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r != header) out += line(rows[r]);
  }
  return out + "\n";
}

std::vector<const GumboNode*> Images(const GumboNode* node) {
  std::vector<const GumboNode*> images;
  // Depth-first walk with a stack of (node, next child index). Only elements are entered, and img
  // elements are pushed too, so their children are searched as well.
  std::vector<std::pair<const GumboNode*, unsigned>> stack{{node, 0}};
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    const GumboVector& children = Children(current);
    if (next >= children.length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[next++]);
    if (!IsElement(child)) continue;
    if (child->v.element.tag == GUMBO_TAG_IMG) images.push_back(child);
    stack.emplace_back(child, 0);
  }
  return images;
}

// Builds the whole list of images before testing it.
bool HasImage(const GumboNode* node) { return !Images(node).empty(); }

}  // namespace transmuto
