#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/converters/ebook/EpubReader.h"
#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/converters/ebook/XhtmlSerializer.h"

namespace transmuto {

// One piece of an HTML document cut at its top-level headings.
struct Chapter {
  std::string title;    // the heading's text; may be empty
  std::string content;  // XHTML of the piece, link placeholders not yet resolved
};

// For a chapter's img src: the address to write (a data: address, kept by the embedder at least
// until the next call), or nothing to write the image's alternative text.
using ImageEmbedder = std::function<std::optional<std::string_view>(const std::string& chapter_path,
                                                                    std::string_view src)>;
// Takes the page piece by piece as it is written; an error stops the writing.
using PageSink = std::function<Error(std::string_view piece)>;

// One HTML page from the chapter documents: the fixed frame and style, each chapter's body
// content in order, "<hr>" between chapters when `merge_chapters`. Chapters that do not parse
// or have no body are left out. The page's title and language come from `meta` when it has
// them ("Converted EPUB" and none otherwise). Images are left out unless `include_images`;
// then, when `embed` is set, each goes through it.
std::string MergeHTML(const std::vector<ChapterDocument>& documents, bool merge_chapters,
                      bool include_images, const BookMetadata& meta = {},
                      const ImageEmbedder& embed = nullptr);
// The same page handed to `sink` a chapter at a time, so that it never stands whole in memory.
Error WriteMergedHTML(const std::vector<ChapterDocument>& documents, bool merge_chapters,
                      bool include_images, const BookMetadata& meta, const ImageEmbedder& embed,
                      const PageSink& sink);

// The fragment without img elements, serialised again as a fragment (unchanged when it cannot
// be parsed).
std::string RemoveImages(const std::string& fragment);

// Cuts the body at its top-level elements: h1 always starts a chapter; an h2 names the first
// chapter when the body begins with it. Each element keeps its attributes and is written by
// `serializer` (set to the chapter it goes into). A body without child elements gives one
// chapter "Chapter 1" holding the body's content. Never empty.
std::vector<Chapter> SplitHTMLByHeaders(const HtmlDocument& document, XhtmlSerializer& serializer);

// A chapter title as shown in a table of contents: white space runs collapsed and trimmed.
std::string CleanTitle(std::string_view title);

}  // namespace transmuto
