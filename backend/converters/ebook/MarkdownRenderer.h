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
ErrorOr<std::string> RenderMarkdown(std::string_view markdown);

}  // namespace transmuto
