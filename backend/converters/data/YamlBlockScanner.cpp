#include "backend/converters/data/YamlBlockScanner.h"

#include <simdjson.h>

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
    const char e = s[j + 1];
    i = j + 2;
    std::uint32_t cp = 0;
    int digits = 0;
    switch (e) {
      case '0':
        out += '\0';
        continue;
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'v':
        out += '\v';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 'e':
        out += '\x1B';
        continue;
      case ' ':
      case '"':
      case '/':
      case '\\':
        out += e;
        continue;
      case 'N':
        AppendCodePointUtf8(out, 0x85);
        continue;
      case '_':
        AppendCodePointUtf8(out, 0xA0);
        continue;
      case 'L':
        AppendCodePointUtf8(out, 0x2028);
        continue;
      case 'P':
        AppendCodePointUtf8(out, 0x2029);
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return 0;
    }
    if (!readHex(s, i, digits, cp)) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    AppendCodePointUtf8(out, cp);
    i += static_cast<std::size_t>(digits);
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

bool onlySpaces(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool emptyCollection(std::string_view s) {
  return (s.starts_with("[]") || s.starts_with("{}")) && onlySpaces(s.substr(2));
}

std::string_view trimRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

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
      if ((line_.starts_with("---") || line_.starts_with("...")) && isSpaceOrEnd(line_, 3)) {
        return false;
      }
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
    if (emptyCollection(rest)) return scalar(rest, parent);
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

  // The value of a sequence item or mapping entry that is not on its own line.
  bool valueOnNextLines(long col, bool same_indent_sequence) {
    if (!advance()) return false;
    if (!eof_ && indent_ > col) return node(indent_, col);
    if (same_indent_sequence && sequenceItemAt(col)) return sequence(col);
    return !writer_.Scalar("", true, "");
  }

  bool sequence(long col) {
    if (writer_.Open(false)) return false;
    for (;;) {
      const auto c = static_cast<std::size_t>(col);
      const std::size_t content = line_.find_first_not_of(' ', c + 1);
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
      const std::size_t value = rest.find_first_not_of(' ', value_at);
      bool ok = false;
      if (value == std::string_view::npos) {
        ok = valueOnNextLines(col, true);
      } else {
        const std::string_view v = rest.substr(value);
        if (v[0] == '-' && isSpaceOrEnd(v, 1)) return false;
        ok = scalar(v, col);
      }
      if (!ok) return false;
      if (eof_ || indent_ < col) break;
      if (indent_ > col || sequenceItemAt(col)) return false;
    }
    return !writer_.Close();
  }

  // A scalar (or "[]" or "{}") filling the rest of the line; the lines after it must belong to the
  // enclosing collections (a deeper one would continue a multi-line scalar).
  bool scalar(std::string_view s, long parent) {
    if (emptyCollection(s)) {
      // The empty collections a block document still writes in flow style.
      if (writer_.Open(s[0] == '{') || writer_.Close()) return false;
    } else if (s[0] == '"' || s[0] == '\'') {
      const std::size_t end =
          s[0] == '"' ? readDoubleQuoted(s, scratch_) : readSingleQuoted(s, scratch_);
      if (end == 0 || !onlySpaces(s.substr(end))) return false;
      if (writer_.Scalar(scratch_, false, "")) return false;
    } else {
      if (startsIndicator(s[0])) return false;
      if (s.find(" #") != std::string_view::npos) return false;
      const std::string_view text = trimRight(s);
      if (text.find(": ") != std::string_view::npos || text.back() == ':') return false;
      if (writer_.Scalar(text, true, "")) return false;
    }
    if (!advance()) return false;
    return eof_ || (parent >= 0 && indent_ <= parent);
  }

  enum class KeyScan { kKey, kNone, kDecline };

  // Whether `s` starts with a mapping key ("key:" followed by a space or the line's end); the
  // key goes to key_ and key_plain_, `value_at` to just after the colon.
  KeyScan findKey(std::string_view s, std::size_t& value_at) {
    std::size_t end = 0;
    if (s[0] == '"' || s[0] == '\'') {
      end = s[0] == '"' ? readDoubleQuoted(s, key_buffer_) : readSingleQuoted(s, key_buffer_);
      if (end == 0) return KeyScan::kDecline;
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
