/*
 * Turns chapter documents into one HTML page, and cuts a parsed document into chapters at its
 * headings. WriteMergedHTML writes the page head, then each chapter's parsed body content, handing
 * the text gathered so far to the sink before it parses the next chapter. MergeHTML runs it with a
 * sink that appends to one string. RemoveImages reparses a fragment and writes it back without img
 * elements. SplitHTMLByHeaders walks the body's top-level elements and tells the serializer which
 * chapter each one goes into before writing it.
 */
#include "backend/converters/ebook/HtmlChapters.h"

#include <cctype>

#include "backend/converters/ebook/HtmlSerializer.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

constexpr const char* kStyle =
    "<style>\n"
    "body { max-width: 800px; margin: 0 auto; padding: 20px; font-family: Georgia, serif; "
    "line-height: 1.6; }\n"
    "h1, h2, h3 { color: #333; }\n"
    "hr { margin: 40px 0; border: 0; border-top: 1px solid #ddd; }\n"
    "img { max-width: 100%; height: auto; }\n"
    "</style>\n";

// lang is written only when the book names a language; the title is the cleaned book title, or
// Converted EPUB when it has none.
void appendPageHead(const BookMetadata& meta, std::string& out) {
  out += "<!DOCTYPE html>\n";
  if (meta.language.empty()) {
    out += "<html>\n";
  } else {
    out += "<html lang=\"";
    AppendXmlEscaped(out, meta.language, XmlQuotes::kDouble);
    out += "\">\n";
  }
  out += "<head>\n<meta charset=\"UTF-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  out += "<title>";
  // No quote escaping: the title is element text, not an attribute value.
  AppendXmlEscaped(out, meta.title.empty() ? std::string("Converted EPUB") : CleanTitle(meta.title),
                   XmlQuotes::kNone);
  out += "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n";
}

}  // namespace

std::string CleanTitle(std::string_view title) {
  std::string out;
  bool space = false;
  for (char c : title) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A space is pending only once text has begun, and it is written only before the next
      // visible character, so leading and trailing runs vanish: "  A \n B " gives "A B".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string MergeHTML(const std::vector<ChapterDocument>& documents, bool merge_chapters,
                      bool include_images, const BookMetadata& meta, const ImageEmbedder& embed) {
  std::string page;
  // Appending to a string cannot fail, so neither can the writing.
  const Error never = WriteMergedHTML(documents, merge_chapters, include_images, meta, embed,
                                      [&page](std::string_view piece) {
                                        page += piece;
                                        return Error();
                                      });
  (void)never;
  return page;
}

Error WriteMergedHTML(const std::vector<ChapterDocument>& documents, bool merge_chapters,
                      bool include_images, const BookMetadata& meta, const ImageEmbedder& embed,
                      const PageSink& sink) {
  std::string out;
  appendPageHead(meta, out);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Sends what came before this chapter (the head, on the first pass), so at most one chapter's
    // output is held at once. With no documents, the head and closing tags go out together in the
    // final call.
    if (Error err = sink(out)) return err;
    out.clear();
    auto doc = HtmlDocument::Parse(documents[i].content);
    if (!doc.ok() || (*doc)->Body() == nullptr) continue;
    HtmlImagePolicy images;
    images.drop = !include_images;
    if (include_images && embed) {
      const std::string& path = documents[i].path;
      // The lambda holds references to embed and path, both of which outlive the AppendInnerHTML
      // call that uses it.
      images.rewrite = [&embed, &path](std::string_view src) { return embed(path, src); };
    }
    AppendInnerHTML((*doc)->Body(), out, images);
    out += '\n';
    if (merge_chapters && i + 1 < documents.size()) out += "<hr>\n";
  }
  out += "</body>\n</html>";
  return sink(out);
}

std::string RemoveImages(const std::string& fragment) {
  auto doc = HtmlDocument::Parse(fragment);
  if (!doc.ok() || (*doc)->Body() == nullptr) return fragment;
  std::string out;
  HtmlImagePolicy images;
  images.drop = true;
  AppendInnerHTML((*doc)->Body(), out, images);
  return out;
}

std::vector<Chapter> SplitHTMLByHeaders(const HtmlDocument& document, XhtmlSerializer& serializer) {
  std::vector<Chapter> chapters;
  const GumboNode* body = document.Body();
  if (body == nullptr) return {{"Chapter 1", ""}};
  std::string text;
  std::string title;
  bool any_element = false;
  const GumboVector& children = Children(body);
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* node = static_cast<const GumboNode*>(children.data[i]);
    // Top-level text is skipped here; it is written only by the fallback below, when the body has
    // no element at all.
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    any_element = true;
    const GumboTag tag = node->v.element.tag;
    // h2 counts only while nothing has been written to the current chapter, which is true only
    // before the first element, so a later h2 stays inside its chapter. A body of p, h1 A, p, h1 B
    // gives chapters titled "", A and B.
    if (tag == GUMBO_TAG_H1 || (tag == GUMBO_TAG_H2 && text.empty())) {
      if (!text.empty()) {
        // Every chapter of the document is held at once, beside the parsed tree: none keeps
        // the slack its growth left.
        text.shrink_to_fit();
        chapters.push_back({std::move(title), std::move(text)});
        text.clear();
      }
      title = TextContent(node);
    }
    // A heading that closes a chapter has already grown chapters by one, so the heading itself is
    // written into the new chapter.
    serializer.SetChapter(static_cast<int>(chapters.size()));
    serializer.Append(node, text);
    text += '\n';
  }
  if (!text.empty()) {
    text.shrink_to_fit();
    chapters.push_back({std::move(title), std::move(text)});
  }
  // Here children holds only text, white space or comments, written as they are into one chapter.
  if (!any_element) {
    std::string content;
    serializer.SetChapter(0);
    for (unsigned i = 0; i < children.length; ++i) {
      serializer.Append(static_cast<const GumboNode*>(children.data[i]), content);
    }
    chapters.push_back({"Chapter 1", std::move(content)});
  }
  return chapters;
}

}  // namespace transmuto
