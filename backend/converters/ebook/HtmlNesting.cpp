/*
 * Scans the HTML text once, without parsing it, to estimate element depth and to cut start tags
 * that go past `max_depth`. Comments, markup declarations, processing instructions and raw-text
 * element contents are skipped, so a '<' inside them is not read as a tag. A start tag past the
 * limit is dropped and counted in `excess`, and that many later end tags of counted elements are
 * dropped too, so the text inside stays and the nesting balances. The copy into `out` starts only
 * when a first tag is dropped, so unchanged input is never copied.
 */
#include "backend/converters/ebook/HtmlNesting.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace transmuto {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

bool isVoid(std::string_view name) {
  return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen",
                        "link", "meta", "param", "source", "track", "wbr", "image"});
}

// Elements whose end tag may be left out: counting them would make a long run of unclosed
// paragraphs or list items look deep.
bool closesItself(std::string_view name) {
  return isOneOf(
      name, {"p",        "li",     "dt",       "dd", "tr", "td", "th",  "thead", "tbody", "tfoot",
             "colgroup", "option", "optgroup", "rb", "rt", "rp", "rtc", "html",  "head",  "body"});
}

bool isRawText(std::string_view name) {
  return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "noscript", "plaintext"});
}

// The position after the '>' that ends the tag starting at `pos`, quotes respected.
std::size_t tagEnd(const std::string& html, std::size_t pos) {
  // A quote opens only right after '=', so an apostrophe in a bare value does not swallow the rest
  // of the tag. Inside quotes a '>' does not end the tag. Without any '>', the tag runs to the end
  // of the text.
  char quote = 0;
  for (std::size_t i = pos; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      if (i > 0 && html[i - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// `needle` must be lower case, and only positions holding '<' are compared. When nothing matches,
// html.size() is returned, so an unclosed raw-text element skips the rest of the document.
std::size_t findNoCase(const std::string& html, const std::string& needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= html.size(); ++i) {
    if (html[i] != '<') continue;
    bool same = true;
    for (std::size_t k = 0; k < needle.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(html[i + k])) == needle[k];
    }
    if (same) return i;
  }
  return html.size();
}

}  // namespace

bool LimitHtmlNesting(std::string& html, int max_depth) {
  std::string out;
  std::size_t copied = 0;  // html[0, copied) is in `out` (used once something is dropped)
  bool changed = false;
  int depth = 0;
  int excess = 0;
  // Copies the kept text up to `from` and marks [from, to) as skipped. The buffer is reserved on
  // the first drop only.
  auto drop = [&](std::size_t from, std::size_t to) {
    if (!changed) out.reserve(html.size());
    out.append(html, copied, from - copied);
    copied = to;
    changed = true;
  };
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string::npos) {
    // A comment is skipped up to its "-->" rather than the first '>', since a comment may hold '>'
    // characters.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    const std::size_t name_at = i + (closing ? 2 : 1);
    // A '<' not followed by a letter (or "</" not followed by one) is plain text. The exceptions
    // are "<!" and "<?", which run to their '>'.
    if (name_at >= html.size() || !std::isalpha(static_cast<unsigned char>(html[name_at]))) {
      const bool markup =
          !closing && i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?');
      i = markup ? tagEnd(html, i) : i + 1;
      continue;
    }
    std::size_t name_end = name_at;
    while (name_end < html.size() && !std::isspace(static_cast<unsigned char>(html[name_end])) &&
           html[name_end] != '>' && html[name_end] != '/') {
      ++name_end;
    }
    std::string name = html.substr(name_at, name_end - name_at);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t end = tagEnd(html, name_end);
    const bool counted = !isVoid(name) && !closesItself(name);
    if (closing) {
      // Example with max_depth 2: "<div><div><div>x</div></div></div>" drops the third start tag
      // (excess 1) and then the first end tag (excess 0), leaving "<div><div>x</div></div>". An
      // end tag met at depth 0 is ignored.
      if (counted && excess > 0) {
        drop(i, end);
        --excess;
      } else if (counted && depth > 0) {
        --depth;
      }
    } else if (isRawText(name)) {
      // The scan resumes at the element's end tag, or at the end of the text when none is found.
      const std::size_t close = findNoCase(html, "</" + name, end);
      i = close;
      continue;
    } else if (counted && !(end >= 2 && html[end - 2] == '/')) {
      if (depth >= max_depth) {
        drop(i, end);
        ++excess;
      } else {
        ++depth;
      }
    }
    i = end;
  }
  if (!changed) return false;
  out.append(html, copied, std::string::npos);
  html = std::move(out);
  return true;
}

}  // namespace transmuto
