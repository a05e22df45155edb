#pragma once

#include <string>

namespace transmuto {

// Deepest element nesting handed to the HTML parser.
inline constexpr int kMaxHtmlNesting = 512;

// Flattens HTML nested deeper than `max_depth` elements: start tags beyond that depth are
// removed (their text stays), and as many end tags after them. The HTML5 tree builder looks
// through the whole stack of open elements for many tags, so a document nested 100,000 levels
// deep would take minutes to parse; real documents never come near the limit and pass through
// unchanged. The depth is estimated by a light scan (comments, raw-text elements, void and
// self-closing tags and elements whose end tag may be left out do not count). Returns true
// when `html` was changed.
bool LimitHtmlNesting(std::string& html, int max_depth = kMaxHtmlNesting);

}  // namespace transmuto
