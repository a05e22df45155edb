#pragma once

namespace transmuto {

// Math written between "$" (inline) or "$$" (display) is kept as its TeX source. In HTML it goes
// into a span in the delimiters that math typesetting scripts look for, "\(...\)" and
// "\[...\]"; the TeX text between them is HTML-escaped by the caller.
const char* MathHtmlOpen(bool display);
const char* MathHtmlClose(bool display);

// The TeX source as plain text, for formats that cannot typeset it: "$x$" or "$$x$$".
const char* MathTextDelimiter(bool display);

}  // namespace transmuto
