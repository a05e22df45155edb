/*
 * Reads a book's table of contents into a flat list of entries that keep their nesting as a depth
 * number. ReadBookToc parses the package document and asks tocDocument which document holds the
 * table: the navigation document when a manifest item has the "nav" property, otherwise the NCX. A
 * TocWalk then walks that document's nested lists and pushes each usable entry into the caller's
 * vector, which it holds by reference for the whole walk. Nesting is cut at 16 levels and the list
 * at 100,000 entries. Any missing or unparsable document ends the read early with the entries
 * gathered so far, which is usually none.
 */
#include "backend/converters/ebook/BookToc.h"

#include <algorithm>
#include <cstddef>
#include <pugixml.hpp>

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/BookXml.h"
#include "backend/converters/ebook/EpubReader.h"
#include "backend/converters/ebook/HtmlChapters.h"

namespace transmuto {

namespace {

// A list at this depth is not descended into, so its children never appear. A level whose entry is
// left out does not count toward this limit.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxEntries = 100000;

// Pads both strings with spaces so only whole space-separated words match. For example,
// "cover-image nav" matches "nav", but "navigation" does not.
bool hasToken(const std::string& list, const std::string& token) {
  return (" " + list + " ").find(" " + token + " ") != std::string::npos;
}

// The manifest item the table is read from, as an entry name; `nav` tells which kind it is.
std::string tocDocument(const pugi::xml_node& package, const std::string& folder, bool& nav) {
  // A nav item returns at once, even if an NCX came earlier. Among NCX candidates, the item named
  // by the spine's toc attribute replaces an earlier one, while a later item of the NCX media type
  // cannot replace one already found.
  const pugi::xml_node manifest = ChildElement(package, "manifest");
  const std::string spine_toc = LocalAttribute(ChildElement(package, "spine"), "toc");
  std::string ncx;
  for (const auto& item : ChildElements(manifest, "item")) {
    const std::string href = LocalAttribute(item, "href");
    if (hasToken(LocalAttribute(item, "properties"), "nav")) {
      nav = true;
      return JoinBookPath(folder, href);
    }
    const bool is_ncx = LocalAttribute(item, "media-type") == "application/x-dtbncx+xml";
    if ((!spine_toc.empty() && LocalAttribute(item, "id") == spine_toc) ||
        (is_ncx && ncx.empty())) {
      ncx = JoinBookPath(folder, href);
    }
  }
  // Reached only when no item has the "nav" property; an empty result means the book has no table
  // to read.
  nav = false;
  return ncx;
}

// Gathers the entries below one list of the table.
class TocWalk {
 public:
  // `folder` is the folder of the table's document, because its hrefs are relative to that
  // document. `out` must outlive the walk.
  TocWalk(std::string folder, std::vector<BookTocEntry>& out)
      : folder_(std::move(folder)), out_(out) {}

  // NCX: navPoint elements with a navLabel/text and a content@src, nested.
  void NavPoints(const pugi::xml_node& parent, int depth) {
    for (const auto& point : ChildElements(parent, "navPoint")) {
      const pugi::xml_node label = ChildElement(ChildElement(point, "navLabel"), "text");
      const bool added =
          add(label.text().get(), LocalAttribute(ChildElement(point, "content"), "src"), depth);
      // When a point is left out, its children are read at its own depth, which moves them up one
      // level.
      if (depth < kMaxDepth) NavPoints(point, added ? depth + 1 : depth);
    }
  }

  // Navigation document: li elements of an ol, each with an a (or a span heading) and an ol.
  void ListItems(const pugi::xml_node& ol, int depth) {
    for (const auto& li : ChildElements(ol, "li")) {
      const pugi::xml_node a = ChildElement(li, "a");
      // An li with only a span heading, or with no a at all, adds nothing, but its nested ol is
      // still walked at the same depth.
      const bool added = a && add(allText(a), LocalAttribute(a, "href"), depth);
      if (depth < kMaxDepth) ListItems(ChildElement(li, "ol"), added ? depth + 1 : depth);
    }
  }

 private:
  // All text below an element, in document order.
  static std::string allText(const pugi::xml_node& node) {
    std::string text;
    // Joins text from every descendant, so <a>Part <em>One</em></a> gives "Part One".
    for (const auto& n : node.select_nodes(".//text()")) text += n.node().value();
    return text;
  }

  bool add(const std::string& title, const std::string& href, int depth) {
    // Once the cap is reached, every later call refuses, so the rest of the table is dropped.
    if (out_.size() >= kMaxEntries) return false;
    const std::string clean = CleanTitle(title);
    const auto relative = RelativeAddressPath(href);
    if (clean.empty() || !relative) return false;
    // For "ch1.xhtml#s2" the fragment is "s2"; without '#' it is empty, meaning the start of the
    // document.
    const std::size_t hash = href.find('#');
    std::string fragment = hash == std::string::npos ? "" : href.substr(hash + 1);
    out_.push_back({clean, JoinBookPath(folder_, *relative), std::move(fragment), depth});
    return true;
  }

  std::string folder_;
  std::vector<BookTocEntry>& out_;
};

// The nav element whose epub:type names the table of contents, searched breadth first.
pugi::xml_node tocNav(const pugi::xml_node& root) {
  // The nav element and its type attribute are matched by local name, so "epub:type" is found
  // whatever prefix the book uses.
  for (const auto& n : root.select_nodes("//*[local-name()='nav']")) {
    if (hasToken(LocalAttribute(n.node(), "type"), "toc")) return n.node();
  }
  // An empty node gives an empty ol, so the walk adds no entries.
  return {};
}

}  // namespace

std::vector<BookTocEntry> ReadBookToc(EpubArchive& archive, const std::string& opf_path) {
  std::vector<BookTocEntry> entries;
  if (!archive.Has(opf_path)) return entries;
  auto package_text = archive.Read(opf_path);
  pugi::xml_document package;
  // ParseBookXml returns an error that tests true, so a syntax or encoding error yields the empty
  // list rather than a failure.
  if (!package_text.ok() || ParseBookXml(*package_text, package)) return entries;
  bool nav = false;
  const std::string path = tocDocument(package.document_element(), BookFolder(opf_path), nav);
  if (path.empty() || !archive.Has(path)) return entries;
  auto text = archive.Read(path);
  pugi::xml_document doc;
  if (!text.ok() || ParseBookXml(*text, doc)) return entries;
  TocWalk walk(BookFolder(path), entries);
  if (nav) {
    walk.ListItems(ChildElement(tocNav(doc), "ol"), 1);
  } else {
    walk.NavPoints(ChildElement(doc.document_element(), "navMap"), 1);
  }
  return entries;
}

}  // namespace transmuto
