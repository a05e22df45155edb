#pragma once

#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// Markdown to HTML with cmark-gfm: the GFM extensions (tables, strikethrough, bare web
// addresses as links, task-list items), every line feed inside a paragraph as a line break,
// empty elements closed with " />", and cmark's safe mode: raw HTML becomes
// "<!-- raw HTML omitted -->" and javascript:, vbscript:, file: and data: addresses are left
// out, except data: addresses of PNG, GIF, JPEG and WebP images. Heading ids are added later,
// when the HTML is written into the book.
//
// Why not the md4c reader of the document converters, so that one Markdown file reads the same
// whatever the target: that reader (MarkdownParser, with its heading ids, definition lists and
// math) lives in the document category, which this category may not include, and it has no
// safe mode yet (raw HTML and script addresses pass through to the HTML page by design). Using
// it here first needs it moved below both categories with a setting that drops raw HTML and
// unsafe addresses as cmark's safe mode does; books then keep passing epubcheck. Until then
// books read GitHub's dialect, which differs from the document pairs' only in those extras.
ErrorOr<std::string> RenderMarkdown(std::string_view markdown);

}  // namespace transmuto
