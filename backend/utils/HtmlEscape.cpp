/*
 * Escapes text for HTML while appending it to a string. Both public functions share one scanner,
 * which copies each run of unchanged characters in one append and adds an entity only where one is
 * needed.
 */
#include "backend/utils/HtmlEscape.h"

namespace transmuto {

namespace {

void appendEscaped(std::string& out, std::string_view text, bool quotes) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        // Outside attribute mode a double quote counts as an ordinary character, so the pending
        // run keeps growing past it.
        if (!quotes) continue;
        rep = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text.data() + start, i - start);
    out += rep;
    start = i + 1;
  }
  // Flushes the run after the last replaced character; "a<b" appends "a", then "&lt;", then "b".
  out.append(text.data() + start, text.size() - start);
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) { appendEscaped(out, text, true); }

void AppendHtmlTextEscaped(std::string& out, std::string_view text) {
  appendEscaped(out, text, false);
}

}  // namespace transmuto
