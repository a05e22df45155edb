/*
 * Turns an opened EpubArchive into its package path, its chapters in reading order and its basic
 * metadata. FindContentOPF finds the package document through container.xml. ExtractChapters and
 * ReadBookMetadata both read that document and resolve manifest hrefs against its folder with
 * BookFolder and JoinBookPath. A cap error from the archive ends chapter reading at once, while
 * other unreadable entries are skipped. MarkupShowsSomething gives a rough test of whether markup
 * has anything visible.
 */
#include "backend/converters/ebook/EpubReader.h"

#include <algorithm>
#include <pugixml.hpp>
#include <unordered_map>

#include "backend/converters/ebook/BookXml.h"
#include "backend/utils/CodedError.h"
#include "backend/utils/TextChecks.h"

namespace transmuto {


// "OEBPS/content.opf" gives "OEBPS", "content.opf" gives "." and "/x.opf" gives "/".
std::string BookFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinBookPath(const std::string& folder, const std::string& href) {
  std::string joined = folder + "/" + href;
  std::replace(joined.begin(), joined.end(), '\\', '/');
  const bool rooted = !joined.empty() && joined.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    // ".." removes the last real segment: folder "OEBPS" with href "../Text/c1.xhtml" gives
    // "Text/c1.xhtml".
    if (segment == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (segment != ".." || !rooted) {
      parts.push_back(std::move(segment));
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

ErrorOr<std::string> FindContentOPF(EpubArchive& archive) {
  static constexpr std::string_view kSuffix = "container.xml";
  for (const std::string& name : archive.Names()) {
    // Any name ending in "container.xml" is a candidate, tried in stored order.
    if (name.size() < kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      continue;
    }
    auto text = archive.Read(name);
    // A cap error ends the search at once. Otherwise an unreadable or unparsable container, or one
    // without a rootfile, moves on to the next candidate.
    if (archive.CapError()) return archive.CapError();
    if (!text.ok()) continue;
    pugi::xml_document doc;
    if (ParseBookXml(*text, doc)) continue;
    const pugi::xml_node rootfiles = ChildElement(doc.document_element(), "rootfiles");
    const auto list = ChildElements(rootfiles, "rootfile");
    if (list.empty()) continue;
    // Only the first rootfile is used.
    return LocalAttribute(list.front(), "full-path");
  }
  return Error::Make("container.xml not found");
}

ErrorOr<std::vector<ChapterDocument>> ExtractChapters(EpubArchive& archive,
                                                      const std::string& opf_path) {
  std::vector<ChapterDocument> chapters;
  // A rootfile naming a place outside the archive finds no entry, like a missing one.
  if (!archive.Has(opf_path)) return chapters;
  auto text = archive.Read(opf_path);
  // Unlike a chapter, a package document that exists but cannot be read fails the whole
  // extraction.
  if (!text.ok()) return text.error();
  pugi::xml_document doc;
  if (Error err = ParseBookXml(*text, doc)) return err;
  const pugi::xml_node package = doc.document_element();

  std::unordered_map<std::string, std::string> hrefs;
  for (const auto& item : ChildElements(ChildElement(package, "manifest"), "item")) {
    // Any media type containing "html" counts, such as application/xhtml+xml. A repeated id keeps
    // the last href.
    if (LocalAttribute(item, "media-type").find("html") == std::string::npos) continue;
    hrefs[LocalAttribute(item, "id")] = LocalAttribute(item, "href");
  }
  const std::string folder = BookFolder(opf_path);
  for (const auto& ref : ChildElements(ChildElement(package, "spine"), "itemref")) {
    const auto it = hrefs.find(LocalAttribute(ref, "idref"));
    // An itemref naming an unknown or non-HTML item is skipped.
    if (it == hrefs.end()) continue;
    const std::string path = JoinBookPath(folder, it->second);
    auto content = archive.Read(path);
    if (archive.CapError()) return archive.CapError();
    // A missing chapter is dropped silently. The spine order is kept, and a repeated itemref
    // yields the chapter twice.
    if (!content.ok()) continue;
    chapters.push_back({path, std::move(*content)});
  }
  return chapters;
}

// Never fails: any read or parse failure returns whatever fields are already set, here all empty.
// Only the first title, language and creator elements are read.
BookMetadata ReadBookMetadata(EpubArchive& archive, const std::string& opf_path) {
  BookMetadata meta;
  if (!archive.Has(opf_path)) return meta;
  auto text = archive.Read(opf_path);
  pugi::xml_document doc;
  if (!text.ok() || ParseBookXml(*text, doc)) return meta;
  const pugi::xml_node metadata = ChildElement(doc.document_element(), "metadata");
  if (const pugi::xml_node title = ChildElement(metadata, "title"))
    meta.title = TrimmedText(title.text().get());
  if (const pugi::xml_node lang = ChildElement(metadata, "language")) {
    meta.language = TrimmedText(lang.text().get());
  }
  if (const pugi::xml_node creator = ChildElement(metadata, "creator")) {
    meta.author = TrimmedText(creator.text().get());
  }
  // The cover: the item marked as such (EPUB 3), else the one named by <meta name="cover">.
  std::string cover_id;
  for (const auto& m : ChildElements(metadata, "meta")) {
    // The last <meta name="cover"> wins.
    if (LocalAttribute(m, "name") == "cover") cover_id = LocalAttribute(m, "content");
  }
  for (const auto& item : ChildElements(ChildElement(doc.document_element(), "manifest"), "item")) {
    // Padding with spaces matches whole tokens of the space-separated list, so "cover-images" does
    // not count.
    const bool marked = (" " + LocalAttribute(item, "properties") + " ").find(" cover-image ") !=
                        std::string::npos;
    if (marked || (!cover_id.empty() && LocalAttribute(item, "id") == cover_id)) {
      meta.cover = JoinBookPath(BookFolder(opf_path), LocalAttribute(item, "href"));
      // A marked item ends the search. An id match keeps looking, so a later marked item replaces
      // it.
      if (marked) break;
    }
  }
  return meta;
}

bool MarkupShowsSomething(std::string_view markup) {
  // "<img" anywhere counts, even inside a comment or an attribute value.
  if (markup.find("<img") != std::string_view::npos) return true;
  bool in_tag = false;
  for (const char c : markup) {
    if (in_tag) {
      in_tag = c != '>';
    } else if (c == '<') {
      in_tag = true;
    } else if (!IsBlank(std::string_view(&c, 1))) {
      return true;
    }
  }
  return false;
}

Error NoChaptersError() {
  return SentencedError("the book's reading order leads to no chapter", "ERR_BOOK_NO_CHAPTERS");
}

}  // namespace transmuto
