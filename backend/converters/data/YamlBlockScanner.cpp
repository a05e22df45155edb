#include "backend/converters/data/YamlBlockScanner.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "backend/converters/data/YamlJsonWriter.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

// A key longer than this is left to libfyaml, which enforces YAML's limit on implicit keys.
constexpr std::size_t kMaxKeyBytes = 1024;

// Bytes that need a closer look before the text is read: controls other than the line feed
// (tabs and carriage returns included), DEL, and the lead bytes of C1 controls, of U+2028 and
// U+2029, and of the byte-order mark and U+FFFE/U+FFFF.
constexpr std::array<bool, 256> kSuspect = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = c != '\n';
  for (int c : {0x7F, 0xC2, 0xE2, 0xEF}) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

// True when every character is one this scanner reads the way libfyaml does.
bool plainCharacters(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!kSuspect[p[i]]) continue;
    const unsigned char c = p[i];
    const unsigned char c1 = i + 1 < n ? p[i + 1] : 0, c2 = i + 2 < n ? p[i + 2] : 0;
    if (c == 0xC2 && c1 >= 0xA0) continue;
    if (c == 0xE2 && !(c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9))) continue;
    if (c == 0xEF && !(c1 == 0xBB && c2 == 0xBF) && !(c1 == 0xBF && c2 >= 0xBE)) continue;
    return false;
  }
  return true;
}

bool isSpaceOrEnd(std::string_view s, std::size_t i) { return i >= s.size() || s[i] == ' '; }

// Characters that may not start a plain scalar here ('-' is checked apart).
bool startsIndicator(char c) {
  switch (c) {
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '%':
    case '@':
    case '`':
      return true;
    default:
      return false;
  }
}

bool readHex(std::string_view s, std::size_t at, int digits, std::uint32_t& cp) {
  if (at + static_cast<std::size_t>(digits) > s.size()) return false;
  cp = 0;
  for (int k = 0; k < digits; ++k) {
    const char c = s[at + static_cast<std::size_t>(k)];
    int v = 0;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    cp = cp * 16 + static_cast<std::uint32_t>(v);
  }
  return true;
}

// Appends the escape sequence whose backslash is at s[j] (not the last byte of `s`) to `out`;
// returns the index after it, or 0 for an escape this scanner does not take.
std::size_t readEscape(std::string_view s, std::size_t j, std::string& out) {
  const char e = s[j + 1];
  const std::size_t i = j + 2;
  int digits = 0;
  switch (e) {
    case '0': out += '\0'; return i;
    case 'a': out += '\a'; return i;
    case 'b': out += '\b'; return i;
    case 't': out += '\t'; return i;
    case 'n': out += '\n'; return i;
    case 'v': out += '\v'; return i;
    case 'f': out += '\f'; return i;
    case 'r': out += '\r'; return i;
    case 'e': out += '\x1B'; return i;
    case ' ':
    case '"':
    case '/':
    case '\\':
      out += e;
      return i;
    case 'N': AppendCodePointUtf8(out, 0x85); return i;
    case '_': AppendCodePointUtf8(out, 0xA0); return i;
    case 'L': AppendCodePointUtf8(out, 0x2028); return i;
    case 'P': AppendCodePointUtf8(out, 0x2029); return i;
    case 'x': digits = 2; break;
    case 'u': digits = 4; break;
    case 'U': digits = 8; break;
    default: return 0;
  }
  std::uint32_t cp = 0;
  if (!readHex(s, i, digits, cp)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  AppendCodePointUtf8(out, cp);
  return i + static_cast<std::size_t>(digits);
}

// Reads the double-quoted scalar that starts at s[0] and closes on the same line into `out`;
// returns the index after the closing quote, or 0 when this scanner does not take it.
std::size_t readDoubleQuoted(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 1; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '"' && s[j] != '\\') ++j;
    out.append(s.data() + i, j - i);
    if (j >= s.size()) return 0;
    if (s[j] == '"') return j + 1;
    if (j + 1 >= s.size()) return 0;  // An escaped line break.
    i = readEscape(s, j, out);
    if (i == 0) return 0;
  }
  return 0;
}

// The same for a single-quoted scalar ('' stands for one quote).
std::size_t readSingleQuoted(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 1; i < s.size();) {
    const std::size_t j = s.find('\'', i);
    if (j == std::string_view::npos) return 0;
    out.append(s.data() + i, j - i);
    if (j + 1 < s.size() && s[j + 1] == '\'') {
      out += '\'';
      i = j + 2;
      continue;
    }
    return j + 1;
  }
  return 0;
}

// True when what follows a node on its line is nothing, or white space and a comment.
bool endsLine(std::string_view s) {
  const std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos || (i > 0 && s[i] == '#');
}

// True when `line` (which may go on past its line feed) starts with "---" or "..." alone or
// before a space.
bool isDocumentMarker(std::string_view line) {
  return (line.starts_with("---") || line.starts_with("...")) &&
         (isSpaceOrEnd(line, 3) || line[3] == '\n');
}

std::string_view trimRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// The line break at text[at] inside a quoted scalar: appends its folding to `out` and returns
// where the next line's text starts, or 0 when declined. The lines must be indented deeper than
// `parent`.
std::size_t foldBreak(std::string_view text, std::size_t at, long parent, std::string& out) {
  std::size_t empties = 0;
  for (std::size_t p = at + 1; p < text.size();) {
    std::size_t f = p;
    while (f < text.size() && text[f] == ' ') ++f;
    if (f >= text.size()) return 0;
    if (text[f] == '\n') {
      ++empties;
      p = f + 1;
      continue;
    }
    if (static_cast<long>(f - p) <= parent || isDocumentMarker(text.substr(p))) return 0;
    if (empties > 0) {
      out.append(empties, '\n');
    } else {
      out += ' ';
    }
    return f;
  }
  return 0;
}

// An escaped line break at text[at] (as PyYAML folds long double-quoted strings): the lines
// join without a space. An empty line after it, and an escaped backslash just before it
// (libfyaml reads that pair otherwise), are declined. Returns where the next line's text
// starts, or 0.
std::size_t escapedBreak(std::string_view text, std::size_t at, long parent) {
  if (at >= 2 && text[at - 2] == '\\') return 0;
  std::size_t f = at + 1;
  while (f < text.size() && text[f] == ' ') ++f;
  if (f >= text.size() || text[f] == '\n') return 0;
  if (static_cast<long>(f - at - 1) <= parent || isDocumentMarker(text.substr(at + 1))) return 0;
  return f;
}

// True when spaces and then a line break follow text[i]: libfyaml keeps white space between an
// escape and a break its own way, so such lines are declined (a break right after an escape
// folds as usual).
bool spacesThenBreak(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && text[j] == ' ') ++j;
  return j > i && j < text.size() && text[j] == '\n';
}

// Reads the quoted scalar that opens at text[at] into `out`, folding its line breaks: white
// space around a break goes, a single break becomes a space and each empty line a line feed.
// Its lines must be indented deeper than `parent`. Returns the index after the closing quote,
// or 0 when declined.
std::size_t quotedLines(std::string_view text, std::size_t at, long parent, std::string& out) {
  const char q = text[at];
  out.clear();
  std::size_t keep = 0;  // Trailing white space before a break is cut back to here.
  for (std::size_t i = at + 1; i < text.size();) {
    const char c = text[i];
    if (c == q && q == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
      out += '\'';
      keep = out.size();
      i += 2;
    } else if (c == q) {
      return i + 1;
    } else if (c == '\\' && q == '"') {
      if (i + 1 >= text.size()) return 0;
      i = text[i + 1] == '\n' ? escapedBreak(text, i + 1, parent) : readEscape(text, i, out);
      if (i == 0 || spacesThenBreak(text, i)) return 0;
      keep = out.size();
    } else if (c == '\n') {
      out.resize(keep);
      i = foldBreak(text, i, parent, out);
      if (i == 0) return 0;
      keep = out.size();
    } else {
      out += c;
      if (c != ' ') keep = out.size();
      ++i;
    }
  }
  return 0;
}

// The end of the line that holds text[i]: its line feed, or the end of the text.
std::size_t lineEnd(std::string_view text, std::size_t i) {
  const std::size_t e = text.find('\n', i);
  return e == std::string_view::npos ? text.size() : e;
}

// A quoted scalar at text[at] into `out`: on its line, or folded over several when `folded`.
// Returns the index after the closing quote, or 0 when declined.
std::size_t readQuoted(std::string_view text, std::size_t at, long parent, bool folded,
                       std::string& out) {
  const std::string_view line = text.substr(at, lineEnd(text, at) - at);
  const std::size_t one =
      line[0] == '"' ? readDoubleQuoted(line, out) : readSingleQuoted(line, out);
  if (one != 0) return at + one;
  return folded ? quotedLines(text, at, parent, out) : 0;
}

// Anchor and alias names this scanner takes: ASCII letters, digits, '_' and '-' (libfyaml
// takes more, which it is left).
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The index after the name that follows the '&' or '*' at s[i] (i + 1 for none).
std::size_t nameEnd(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && isNameChar(s[j])) ++j;
  return j;
}

// Flow collections ("[a, b]", "{k: v}", nested), as block documents use them for short lists
// and maps, on one line or over several (each indented deeper than `parent`, the column of the
// enclosing block collection), with anchors and aliases. Anything else (entries without a value,
// trailing commas, comments, "?" keys, keys over several lines) is declined.
class FlowReader {
 public:
  FlowReader(std::string_view text, long parent, YamlJsonWriter& writer, std::string& scratch)
      : text_(text), parent_(parent), writer_(writer), scratch_(scratch) {}

  // Reads the collection whose bracket is text[i]; returns the index after its closing bracket,
  // or 0 when declined.
  std::size_t Collection(std::size_t i, int depth) {
    if (depth > kMaxFlowDepth) return 0;
    const bool mapping = text_[i] == '{';
    const char close = mapping ? '}' : ']';
    if (writer_.Open(mapping)) return 0;
    i = space(i + 1);
    if (i == 0) return 0;
    if (text_[i] == close) return writer_.Close() ? 0 : i + 1;
    for (;;) {
      if (mapping) {
        i = scalar(i, true);
        if (i == 0 || i >= text_.size() || text_[i] != ':' || !isFlowSpace(i + 1)) return 0;
        i = space(i + 1);
        if (i == 0) return 0;
      }
      i = node(i, depth);
      if (i == 0) return 0;
      i = space(i);
      if (i == 0) return 0;
      if (text_[i] == close) return writer_.Close() ? 0 : i + 1;
      if (text_[i] != ',') return 0;
      i = space(i + 1);
      if (i == 0 || text_[i] == close || text_[i] == ',') return 0;
    }
  }

 private:
  static constexpr int kMaxFlowDepth = 64;

  bool isFlowSpace(std::size_t i) const {
    return i >= text_.size() || text_[i] == ' ' || text_[i] == '\n';
  }
  static bool isFlowEnd(char c) {
    return c == ' ' || c == ',' || c == ']' || c == '}' || c == '\n';
  }

  // Skips spaces and line breaks from text[i]; returns where the next token starts, or 0 at the
  // end of the text, at a comment, or at a line not indented deeper than the block around.
  std::size_t space(std::size_t i) const {
    while (i < text_.size()) {
      if (text_[i] == ' ') {
        ++i;
      } else if (text_[i] == '\n') {
        i = lineStart(i + 1);
        if (i == 0) return 0;
      } else {
        return text_[i] == '#' ? 0 : i;
      }
    }
    return 0;
  }

  // The first non-space character of the line that starts at text[p] (which continues a flow
  // node), or of the next line for a blank one; 0 when the line cannot continue it.
  std::size_t lineStart(std::size_t p) const {
    std::size_t f = p;
    while (f < text_.size() && text_[f] == ' ') ++f;
    if (f < text_.size() && text_[f] == '\n') return f;
    if (static_cast<long>(f - p) <= parent_ || isDocumentMarker(text_.substr(p))) return 0;
    return f;
  }

  std::size_t node(std::size_t i, int depth) {
    if (i >= text_.size()) return 0;
    if (text_[i] == '&') {
      const std::size_t end = nameEnd(text_, i);
      if (end == i + 1 || !isFlowSpace(end) || writer_.Anchor(text_.substr(i + 1, end - i - 1))) {
        return 0;
      }
      i = space(end);
      if (i == 0) return 0;
    }
    if (text_[i] == '[' || text_[i] == '{') return Collection(i, depth + 1);
    if (text_[i] == '*') {
      const std::size_t end = nameEnd(text_, i);
      if (end == i + 1 || (end < text_.size() && !isFlowEnd(text_[end]))) return 0;
      return writer_.Alias(text_.substr(i + 1, end - i - 1)) ? 0 : end;
    }
    return scalar(i, false);
  }

  // A quoted or plain scalar at text[i]. A key stays on its line; a value may fold over lines.
  std::size_t scalar(std::size_t i, bool key) {
    if (i >= text_.size()) return 0;
    if (text_[i] == '"' || text_[i] == '\'') {
      const std::size_t end = readQuoted(text_, i, parent_, !key, scratch_);
      if (end == 0 || writer_.Scalar(scratch_, false, "")) return 0;
      return end;
    }
    if (startsIndicator(text_[i])) return 0;
    if (text_[i] == '-' && (i + 1 >= text_.size() || isFlowEnd(text_[i + 1]))) return 0;
    const std::size_t j = plainEnd(i);
    if (j == 0) return 0;
    const std::string_view first = trimRight(text_.substr(i, j - i));
    if (j >= text_.size() || text_[j] != '\n') {
      if (first.empty() || (key && first.size() > kMaxKeyBytes)) return 0;
      return writer_.Scalar(first, true, "") ? 0 : j;
    }
    if (key) return 0;
    scratch_.assign(first);
    const std::size_t end = plainLines(j);
    return end == 0 || writer_.Scalar(scratch_, true, "") ? 0 : end;
  }

  // Where the plain scalar text on the line from text[i] ends: before ", ", a bracket, a colon
  // that a space, bracket or line end follows, or the line's end. 0 when declined.
  std::size_t plainEnd(std::size_t i) const {
    std::size_t j = i;
    for (; j < text_.size(); ++j) {
      const char c = text_[j];
      if (c == ',' || c == ']' || c == '}' || c == '\n') break;
      if (c == '[' || c == '{') return 0;
      if (c == ':' && (j + 1 >= text_.size() || isFlowEnd(text_[j + 1]))) break;
      if (c == '#' && text_[j - 1] == ' ') return 0;
    }
    return j;
  }

  // The lines after the first of a plain scalar, folded onto scratch_ (one line break becomes a
  // space, each empty line a line feed). Returns where its text ends, or 0 when declined.
  std::size_t plainLines(std::size_t j) {
    while (j < text_.size() && text_[j] == '\n') {
      std::size_t empties = 0;
      std::size_t f = lineStart(j + 1);
      while (f != 0 && f < text_.size() && text_[f] == '\n') {
        ++empties;
        f = lineStart(f + 1);
      }
      if (f == 0 || f >= text_.size()) return 0;
      const char c = text_[f];
      if (c == ',' || c == ']' || c == '}') return f;
      if (c == '#' || c == ':') return 0;
      const std::size_t e = plainEnd(f);
      if (e == 0) return 0;
      if (empties > 0) {
        scratch_.append(empties, '\n');
      } else {
        scratch_ += ' ';
      }
      scratch_.append(trimRight(text_.substr(f, e - f)));
      j = e;
    }
    return j;
  }

  std::string_view text_;
  long parent_;
  YamlJsonWriter& writer_;
  std::string& scratch_;
};

class BlockScanner {
 public:
  BlockScanner(std::string_view text, YamlJsonWriter& writer) : text_(text), writer_(writer) {}

  bool Run() {
    if (!advance() || eof_) return false;  // An empty document is left to libfyaml.
    return node(indent_, -1) && eof_;
  }

 private:
  // Moves to the next line that is neither blank nor a comment; false for a document marker.
  bool advance() {
    while (next_ < text_.size()) {
      std::size_t end = text_.find('\n', next_);
      if (end == std::string_view::npos) end = text_.size();
      line_ = text_.substr(next_, end - next_);
      next_ = end + 1;
      const std::size_t first = line_.find_first_not_of(' ');
      if (first == std::string_view::npos || line_[first] == '#') continue;
      if (isDocumentMarker(line_)) return false;
      indent_ = static_cast<long>(first);
      return true;
    }
    eof_ = true;
    line_ = {};
    return true;
  }

  bool sequenceItemAt(long col) const {
    const auto c = static_cast<std::size_t>(col);
    return !eof_ && indent_ == col && line_[c] == '-' && isSpaceOrEnd(line_, c + 1);
  }

  // The node whose content starts at column `col` of the current line, inside a collection at
  // column `parent` (-1 for the root). Leaves the current line at the first one after the node.
  bool node(long col, long parent) {
    const std::string_view rest = line_.substr(static_cast<std::size_t>(col));
    if (rest[0] == '-' && isSpaceOrEnd(rest, 1)) return sequence(col);
    if (rest[0] == '&') return anchored(rest, col == indent_, parent, false);
    if (rest[0] == '|' || rest[0] == '>') {
      // Only after a key or a sequence item's dash on the same line.
      return col != indent_ && scalar(rest, parent);
    }
    if (rest[0] == '[' || rest[0] == '{' || rest[0] == '*') return scalar(rest, parent);
    std::size_t value_at = 0;
    switch (findKey(rest, value_at)) {
      case KeyScan::kKey:
        return mapping(col);
      case KeyScan::kDecline:
        return false;
      case KeyScan::kNone:
        return scalar(rest, parent);
    }
    return false;
  }

  // A node after its anchor ("&name" at s[0]): on the same line, or on the lines below (then
  // with `same_indent_sequence` as for valueOnNextLines). `parent` is the column of the entry
  // that holds the node. A key on the anchor's line would take the anchor itself, and libfyaml
  // reads a block scalar's header at the start of a line its own way: both are left to it.
  bool anchored(std::string_view s, bool at_line_start, long parent, bool same_indent_sequence) {
    const std::size_t end = nameEnd(s, 0);
    if (end == 1 || !isSpaceOrEnd(s, end) || writer_.Anchor(s.substr(1, end - 1))) return false;
    const std::size_t at = s.find_first_not_of(' ', end);
    if (at == std::string_view::npos || s[at] == '#') {
      return valueOnNextLines(parent, same_indent_sequence);
    }
    const std::string_view v = s.substr(at);
    if (v[0] == '-' && isSpaceOrEnd(v, 1)) return false;
    if (v[0] == '|' || v[0] == '>') return !at_line_start && scalar(v, parent);
    std::size_t value_at = 0;
    if (v[0] != '[' && v[0] != '{' && findKey(v, value_at) != KeyScan::kNone) return false;
    return scalar(v, parent);
  }

  // The value of a sequence item or mapping entry that is not on its own line.
  bool valueOnNextLines(long col, bool same_indent_sequence) {
    if (!advance()) return false;
    if (!eof_ && indent_ > col) return node(indent_, col);
    if (same_indent_sequence && sequenceItemAt(col)) return sequence(col, true);
    return !writer_.Scalar("", true, "");
  }

  // `at_key_indent`: the sequence is a mapping value at its key's indentation, where libfyaml
  // refuses an item with nothing after its dash; such items are left to it.
  bool sequence(long col, bool at_key_indent = false) {
    if (writer_.Open(false)) return false;
    for (;;) {
      const auto c = static_cast<std::size_t>(col);
      std::size_t content = line_.find_first_not_of(' ', c + 1);
      if (content != std::string_view::npos && line_[content] == '#') content = std::string_view::npos;
      if (content == std::string_view::npos && at_key_indent) return false;
      if (at_key_indent && line_[content] == '&') return false;  // Perhaps an item that is empty.
      const bool ok = content == std::string_view::npos ? valueOnNextLines(col, false)
                                                        : node(static_cast<long>(content), col);
      if (!ok) return false;
      if (eof_ || indent_ < col) break;
      if (indent_ > col) return false;
      if (!sequenceItemAt(col)) break;  // The caller decides what a line at this column is.
    }
    return !writer_.Close();
  }

  bool mapping(long col) {
    if (writer_.Open(true)) return false;
    for (;;) {
      const std::string_view rest = line_.substr(static_cast<std::size_t>(col));
      std::size_t value_at = 0;
      if (findKey(rest, value_at) != KeyScan::kKey) return false;
      if (writer_.Scalar(key_, key_plain_, "")) return false;
      std::size_t value = rest.find_first_not_of(' ', value_at);
      if (value != std::string_view::npos && rest[value] == '#') value = std::string_view::npos;
      bool ok = false;
      if (value == std::string_view::npos) {
        ok = valueOnNextLines(col, true);
      } else {
        const std::string_view v = rest.substr(value);
        if (v[0] == '-' && isSpaceOrEnd(v, 1)) return false;
        ok = v[0] == '&' ? anchored(v, false, col, true) : scalar(v, col);
      }
      if (!ok) return false;
      if (eof_ || indent_ < col) break;
      if (indent_ > col || sequenceItemAt(col)) return false;
    }
    return !writer_.Close();
  }

  // A scalar or flow collection starting at `s` (the rest of the current line); the lines after
  // it must belong to the enclosing collections.
  bool scalar(std::string_view s, long parent) {
    if (s[0] == '[' || s[0] == '{') {
      FlowReader flow(text_, parent, writer_, scratch_);
      const std::size_t end = flow.Collection(offsetOf(s), 0);
      return end != 0 && endOfNode(end, parent);
    }
    if (s[0] == '*') {
      const std::size_t end = nameEnd(s, 0);
      if (end == 1 || !endsLine(s.substr(end)) || writer_.Alias(s.substr(1, end - 1))) return false;
      return finish(parent);
    }
    if (s[0] == '|' || s[0] == '>') return blockScalar(s, parent);
    if (s[0] == '"' || s[0] == '\'') return quoted(s, parent);
    return plain(s, parent);
  }

  // Moves past the node just read: the next line must belong to an enclosing collection.
  bool finish(long parent) {
    if (!advance()) return false;
    return eof_ || (parent >= 0 && indent_ <= parent);
  }

  std::size_t offsetOf(std::string_view part) const {
    return static_cast<std::size_t>(part.data() - text_.data());
  }

  // A plain scalar, continued on the lines below that are indented deeper than `parent` (one
  // line break between two lines folds to a space, each empty line gives a line feed) unless a
  // comment ends its first line.
  bool plain(std::string_view s, long parent) {
    if (startsIndicator(s[0])) return false;
    const std::size_t hash = s.find(" #");
    const std::string_view text = trimRight(hash == std::string_view::npos ? s : s.substr(0, hash));
    if (text.find(": ") != std::string_view::npos || text.back() == ':') return false;
    std::size_t p = next_;
    std::size_t empties = 0;
    bool continued = false;
    while (hash == std::string_view::npos && p < text_.size()) {
      std::size_t e = text_.find('\n', p);
      if (e == std::string_view::npos) e = text_.size();
      const std::string_view line = text_.substr(p, e - p);
      const std::size_t f = line.find_first_not_of(' ');
      if (f == std::string_view::npos) {
        ++empties;
        p = e + 1;
        continue;
      }
      if (static_cast<long>(f) <= parent || line[f] == '#' || isDocumentMarker(line)) break;
      const std::string_view more = trimRight(line.substr(f));
      if (more.find(" #") != std::string_view::npos || more.find(": ") != std::string_view::npos ||
          more.back() == ':') {
        return false;
      }
      if (!continued) scratch_.assign(text);
      continued = true;
      if (empties > 0) {
        scratch_.append(empties, '\n');
      } else {
        scratch_ += ' ';
      }
      scratch_.append(more);
      empties = 0;
      p = e + 1;
    }
    if (writer_.Scalar(continued ? std::string_view(scratch_) : text, true, "")) return false;
    if (continued) next_ = p;
    return finish(parent);
  }

  // A single- or double-quoted scalar, on one line or folded over several.
  bool quoted(std::string_view s, long parent) {
    const std::size_t end = readQuoted(text_, offsetOf(s), parent, true, scratch_);
    return end != 0 && !writer_.Scalar(scratch_, false, "") && endOfNode(end, parent);
  }

  // Moves past a node that ends at text_[end], on the current line or one below: the rest of
  // its line must be blank or a comment, and the next line must belong to an enclosing
  // collection.
  bool endOfNode(std::size_t end, long parent) {
    const std::size_t line_end = lineEnd(text_, end);
    if (!endsLine(text_.substr(end, line_end - end))) return false;
    next_ = line_end + 1;
    return finish(parent);
  }

  // A literal ("|") or folded (">") block scalar with clip or strip chomping; its content lines
  // are indented deeper than `parent`, as deep as the first one.
  bool blockScalar(std::string_view s, long parent) {
    const bool literal = s[0] == '|';
    std::size_t h = 1;
    const bool strip = h < s.size() && s[h] == '-';
    if (strip) ++h;
    if (parent < 0 || (h < s.size() && s[h] != ' ') || !endsLine(s.substr(h))) return false;
    scratch_.clear();
    long indent = -1;
    std::size_t lead = 0, pending = 0, p = next_;
    bool any = false, prev_more = false;
    while (p < text_.size()) {
      std::size_t e = text_.find('\n', p);
      if (e == std::string_view::npos) e = text_.size();
      const std::string_view line = text_.substr(p, e - p);
      const std::size_t f = line.find_first_not_of(' ');
      if (f == std::string_view::npos) {
        if (indent >= 0 && static_cast<long>(line.size()) > indent) return false;
        lead = std::max(lead, line.size());
        ++pending;
        p = e + 1;
        continue;
      }
      if (indent < 0) {
        indent = static_cast<long>(f);
        if (indent <= parent || static_cast<long>(lead) > indent) return false;
      }
      if (static_cast<long>(f) < indent) break;
      const std::string_view content = line.substr(static_cast<std::size_t>(indent));
      const bool more = content[0] == ' ';
      if (more && !literal) return false;  // libfyaml folds around these lines its own way.
      if (!any) {
        scratch_.append(pending, '\n');
      } else if (literal || more || prev_more) {
        scratch_.append(pending + 1, '\n');
      } else if (pending > 0) {
        scratch_.append(pending, '\n');
      } else {
        scratch_ += ' ';
      }
      scratch_.append(content);
      any = true;
      prev_more = more;
      pending = 0;
      p = e + 1;
    }
    if (!any) return false;
    if (!strip) scratch_ += '\n';  // Also at the end of a text without a final break.
    if (writer_.Scalar(scratch_, false, "")) return false;
    next_ = p;
    return finish(parent);
  }

  enum class KeyScan { kKey, kNone, kDecline };

  // Whether `s` starts with a mapping key ("key:" followed by a space or the line's end); the
  // key goes to key_ and key_plain_, `value_at` to just after the colon.
  KeyScan findKey(std::string_view s, std::size_t& value_at) {
    std::size_t end = 0;
    if (s[0] == '"' || s[0] == '\'') {
      end = s[0] == '"' ? readDoubleQuoted(s, key_buffer_) : readSingleQuoted(s, key_buffer_);
      if (end == 0) return KeyScan::kNone;  // Perhaps a quoted scalar over several lines.
      const std::size_t colon = s.find_first_not_of(' ', end);
      if (colon == std::string_view::npos || s[colon] != ':' || !isSpaceOrEnd(s, colon + 1)) {
        return KeyScan::kNone;
      }
      if (end > kMaxKeyBytes) return KeyScan::kDecline;
      key_ = key_buffer_;
      key_plain_ = false;
      value_at = colon + 1;
      return KeyScan::kKey;
    }
    if (startsIndicator(s[0])) return KeyScan::kDecline;
    for (std::size_t i = s.find(':'); i != std::string_view::npos; i = s.find(':', i + 1)) {
      if (!isSpaceOrEnd(s, i + 1)) continue;
      const std::string_view key = trimRight(s.substr(0, i));
      if (key.empty() || key.size() > kMaxKeyBytes || key.find(" #") != std::string_view::npos) {
        return KeyScan::kDecline;
      }
      key_ = key;
      key_plain_ = true;
      value_at = i + 1;
      return KeyScan::kKey;
    }
    return KeyScan::kNone;
  }

  std::string_view text_;
  YamlJsonWriter& writer_;
  std::size_t next_ = 0;   // Where the line after the current one starts.
  std::string_view line_;  // The current line, without its line feed.
  long indent_ = 0;        // Its leading spaces.
  bool eof_ = false;
  std::string_view key_;
  bool key_plain_ = true;
  std::string key_buffer_;
  std::string scratch_;
};

}  // namespace

bool WriteBlockYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out) {
  out.clear();
  if (!simdjson::validate_utf8(text.data(), text.size()) || !plainCharacters(text)) return false;
  YamlJsonWriter writer(max_nodes, out);
  return BlockScanner(text, writer).Run() && writer.Done();
}

}  // namespace transmuto
