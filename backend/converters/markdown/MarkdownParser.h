#pragma once

#include <string_view>

#include "backend/converters/markdown/MarkdownEvents.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Parses Markdown in `dialect` and reports it to `sink`.
//
// Both dialects switch the parser (md4c) to tables, strikethrough and automatic links for bare
// addresses; a heading needs a space after its "#" marks and a backslash before a line end is a
// hard break, as in CommonMark. Raw HTML is reported as such (the renderer decides what becomes
// of it). The document dialect adds "$" and "$$" math and, on top of the parser:
// - heading identifiers, explicit ("# Title {#id}", the marker removed from the text) or made
//   from the heading text, unique in the document (HeadingIds);
// - definition lists made from paragraphs (DefinitionLists);
// - no emphasis inside words: "*" or "**" right after a letter or digit stays text.
// The book dialect adds task-list items ("- [ ] a", "- [x] b") and nothing else; its headings
// carry the automatic identifier only.
// Ordered lists are reported without their start number.
//
// The parser and this layer keep no recursion per nesting level and use memory linear in the
// input, so any input ends with a result. Fails only when the parser runs out of memory.
Error ParseMarkdown(std::string_view markdown, MarkdownSink& sink,
                    MarkdownDialect dialect = MarkdownDialect::kDocument);

}  // namespace transmuto
