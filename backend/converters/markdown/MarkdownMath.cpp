/*
 * Supplies the fixed delimiters that wrap math: a span with TeX delimiters for HTML, and dollar
 * signs for plain text.
 */
#include "backend/converters/markdown/MarkdownMath.h"

namespace transmuto {

const char* MathHtmlOpen(bool display) {
  return display ? "<span class=\"math display\">\\[" : "<span class=\"math inline\">\\(";
}

const char* MathHtmlClose(bool display) { return display ? "\\]</span>" : "\\)</span>"; }

const char* MathTextDelimiter(bool display) { return display ? "$$" : "$"; }

}  // namespace transmuto
