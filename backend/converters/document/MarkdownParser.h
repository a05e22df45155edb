#pragma once

#include <string_view>

#include "backend/converters/document/MarkdownEvents.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Parses Markdown with the settings both document converters share and reports it to `sink`.
//
// The parser (md4c) is switched to: tables, strikethrough, automatic links for bare addresses,
// "$" and "$$" math, raw HTML passed on; a heading needs a space after its "#" marks and a
// backslash before a line end is a hard break, as in CommonMark. On top of it, this layer adds:
// - heading identifiers, explicit ("# Title {#id}", the marker removed from the text) or made
//   from the heading text, unique in the document (HeadingIds);
// - definition lists made from paragraphs (DefinitionLists);
// - no emphasis inside words: "*" or "**" right after a letter or digit stays text.
// Ordered lists are reported without their start number.
//
// The parser and this layer keep no recursion per nesting level and use memory linear in the
// input, so any input ends with a result. Fails only when the parser runs out of memory.
Error ParseMarkdown(std::string_view markdown, MarkdownSink& sink);

}  // namespace transmuto
