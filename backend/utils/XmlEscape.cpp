#include "backend/utils/XmlEscape.h"

#include <array>
#include <cstdint>

#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Per byte: 0 copies as it is, 1 is escaped or replaced, 2 starts a multi-byte sequence, 3 is a
// quote (escaped only when asked).
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['\t'] = t['\n'] = t['\r'] = 0;
  t['&'] = t['<'] = t['>'] = 1;
  t['"'] = t['\''] = 3;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

// Length of the well-formed sequence at s[i] when XML may carry its character, else 0.
std::size_t xmlCharLength(std::string_view s, std::size_t i) {
  const Utf8Char c = DecodeUtf8(s, i);
  if (c.code_point == U'\uFFFE' || c.code_point == U'\uFFFF') return 0;
  return c.length;
}

bool quoteEscaped(char c, XmlQuotes quotes) {
  if (quotes == XmlQuotes::kNone) return false;
  return c == '"' || quotes == XmlQuotes::kBoth;
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text, XmlQuotes quotes) {
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::uint8_t cls = kClass[static_cast<unsigned char>(c)];
    if (cls == 0 || (cls == 3 && !quoteEscaped(c, quotes))) {
      ++i;
      continue;
    }
    if (cls == 2) {
      if (const std::size_t n = xmlCharLength(text, i); n != 0) {
        i += n;
        continue;
      }
    }
    out.append(text, copied, i - copied);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += kReplacement;
    }
    copied = ++i;
  }
  out.append(text, copied, text.size() - copied);
}

}  // namespace transmuto
