#include "backend/converters/ebook/BookRewrite.h"

#include <map>
#include <optional>
#include <vector>

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/BookToc.h"
#include "backend/converters/ebook/Books.h"
#include "backend/converters/ebook/EpubWriter.h"
#include "backend/converters/ebook/HtmlChapters.h"
#include "backend/converters/ebook/HtmlDocument.h"
#include "backend/converters/ebook/XhtmlSerializer.h"
#include "backend/utils/XmlEscape.h"

namespace transmuto {

namespace {

// The text of the document's title element, cleaned; empty without one.
std::string documentTitle(const HtmlDocument& document) {
  const GumboVector& top = Children(document.Root());
  for (unsigned i = 0; i < top.length; ++i) {
    const auto* head = static_cast<const GumboNode*>(top.data[i]);
    if (!IsElement(head) || head->v.element.tag != GUMBO_TAG_HEAD) continue;
    const GumboVector& inside = Children(head);
    for (unsigned j = 0; j < inside.length; ++j) {
      const auto* node = static_cast<const GumboNode*>(inside.data[j]);
      if (IsElement(node) && node->v.element.tag == GUMBO_TAG_TITLE) {
        return CleanTitle(TextContent(node));
      }
    }
  }
  return {};
}

// A link to another document of the book ("part2.html#note") leads to the id after '#': ids
// are kept unique across the whole book, so the id alone finds its section again. A link to a
// document's start has no id to follow and loses its href.
std::optional<std::string> linkedId(std::string_view href) {
  const std::size_t hash = href.find('#');
  if (hash == std::string_view::npos || hash + 1 == href.size()) return std::nullopt;
  return std::string(href.substr(hash + 1));
}

// One document of the reading order, written and not yet linked.
struct Written {
  std::string title;
  std::string body;
};

// The table of contents in terms of the written sections; the first entry naming a section
// also titles it (`titles`).
std::vector<EpubWriter::TocEntry> sectionToc(const std::vector<BookTocEntry>& entries,
                                             const std::vector<ChapterDocument>& documents,
                                             const XhtmlSerializer& serializer,
                                             std::vector<std::string>& titles) {
  std::map<std::string, int> section_of;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    section_of.emplace(documents[i].path, static_cast<int>(i));
  }
  std::vector<EpubWriter::TocEntry> toc;
  for (const BookTocEntry& e : entries) {
    const auto it = section_of.find(e.path);
    if (it == section_of.end()) continue;
    EpubWriter::TocEntry entry{e.title, it->second, "", e.depth};
    if (const auto at = e.fragment.empty() ? std::nullopt : serializer.ChapterOf(e.fragment)) {
      entry.section = *at;
      entry.fragment = e.fragment;
    }
    std::string& title = titles[static_cast<std::size_t>(entry.section)];
    if (title.empty()) title = e.title;
    toc.push_back(std::move(entry));
  }
  return toc;
}

}  // namespace

ErrorOr<std::string> RewriteBook(const std::string& path) {
  EpubArchive archive;
  auto opened = ReadBook(archive, path, [](int, const std::string&) {});
  if (!opened.ok()) return opened.error();
  std::vector<ChapterDocument>& documents = opened->chapters;
  const BookMetadata meta = ReadBookMetadata(archive, opened->opf_path);
  EpubWriter book(meta.title.empty() ? "Untitled Book" : meta.title,
                  meta.author.empty() ? "Unknown Author" : meta.author,
                  meta.language.empty() ? "und" : meta.language);
  ArchiveImages images(archive, book);
  const std::optional<std::string> cover =
      meta.cover.empty() ? std::nullopt : images.PackEntry(meta.cover);
  if (cover) book.SetCover(*cover);

  std::string current;  // the document being written, which its image addresses start from
  XhtmlSerializer serializer(
      [&images, &current](std::string_view src) { return images.Pack(current, src); }, false);
  serializer.SetLinkTarget(&linkedId);
  std::vector<Written> written;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    current = documents[i].path;
    auto document = HtmlDocument::Parse(std::move(documents[i].content));
    if (!document.ok()) return Error::Wrap("failed to parse " + current, document.error());
    serializer.SetChapter(static_cast<int>(i));
    Written w{documentTitle(**document), ""};
    if (const GumboNode* body = (*document)->Body()) {
      const GumboVector& children = Children(body);
      for (unsigned j = 0; j < children.length; ++j) {
        serializer.Append(static_cast<const GumboNode*>(children.data[j]), w.body);
      }
    }
    written.push_back(std::move(w));
  }

  std::vector<std::string> titles(written.size());
  std::vector<EpubWriter::TocEntry> toc =
      sectionToc(ReadBookToc(archive, opened->opf_path), documents, serializer, titles);
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::string body =
        serializer.ResolveLinks(written[i].body, static_cast<int>(i), &EpubWriter::SectionFile);
    written[i].body = std::string();
    if (i == 0 && cover && !MarkupShowsSomething(body)) {
      body = "<div><img src=\"";
      AppendXmlEscaped(body, *cover, XmlQuotes::kDouble);
      body += "\" alt=\"Cover\"/></div>";
    }
    std::string title = titles[i].empty() ? written[i].title : titles[i];
    if (title.empty()) title = "Chapter " + std::to_string(i + 1);
    if (Error err = book.AddSection(title, std::move(body))) return err;
  }
  book.SetToc(std::move(toc));
  return book.Write();
}

}  // namespace transmuto
