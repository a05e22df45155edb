#include "backend/converters/ebook/EpubReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <pugixml.hpp>
#include <unordered_map>

#include "backend/utils/CodedError.h"
#include "backend/utils/TextChecks.h"

namespace transmuto {

namespace {

// The part of a qualified name after its prefix.
std::string_view localName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon == nullptr ? std::string_view(name) : std::string_view(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  }
  return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && localName(c.name()) == name) out.push_back(c);
  }
  return out;
}

std::string attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (localName(a.name()) == name) return a.value();
  }
  return {};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parses a container or package document: UTF-8 only, the root element whatever its name.
Error parseXml(const std::string& text, pugi::xml_document& doc) {
  const pugi::xml_parse_result result = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!result) {
    return Error::Make(std::string("XML syntax error at byte ") + std::to_string(result.offset) +
                       ": " + result.description());
  }
  const pugi::xml_node declaration = doc.first_child();
  if (declaration.type() == pugi::node_declaration) {
    const std::string encoding = declaration.attribute("encoding").value();
    const std::string name = lower(encoding);
    if (!encoding.empty() && name != "utf-8" && name != "utf8") {
      return Error::Make("XML declares the encoding \"" + encoding + "\"; only UTF-8 is read");
    }
  }
  if (!doc.document_element()) return Error::Make("XML document has no root element");
  return {};
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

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
    if (name.size() < kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      continue;
    }
    auto text = archive.Read(name);
    if (archive.CapError()) return archive.CapError();
    if (!text.ok()) continue;
    pugi::xml_document doc;
    if (parseXml(*text, doc)) continue;
    const pugi::xml_node rootfiles = child(doc.document_element(), "rootfiles");
    const auto list = children(rootfiles, "rootfile");
    if (list.empty()) continue;
    return attribute(list.front(), "full-path");
  }
  return Error::Make("container.xml not found");
}

ErrorOr<std::vector<ChapterDocument>> ExtractChapters(EpubArchive& archive,
                                                      const std::string& opf_path) {
  std::vector<ChapterDocument> chapters;
  // A rootfile naming a place outside the archive finds no entry, like a missing one.
  if (!archive.Has(opf_path)) return chapters;
  auto text = archive.Read(opf_path);
  if (!text.ok()) return text.error();
  pugi::xml_document doc;
  if (Error err = parseXml(*text, doc)) return err;
  const pugi::xml_node package = doc.document_element();

  std::unordered_map<std::string, std::string> hrefs;
  for (const auto& item : children(child(package, "manifest"), "item")) {
    if (attribute(item, "media-type").find("html") == std::string::npos) continue;
    hrefs[attribute(item, "id")] = attribute(item, "href");
  }
  const std::string folder = BookFolder(opf_path);
  for (const auto& ref : children(child(package, "spine"), "itemref")) {
    const auto it = hrefs.find(attribute(ref, "idref"));
    if (it == hrefs.end()) continue;
    const std::string path = JoinBookPath(folder, it->second);
    auto content = archive.Read(path);
    if (archive.CapError()) return archive.CapError();
    if (!content.ok()) continue;
    chapters.push_back({path, std::move(*content)});
  }
  return chapters;
}

BookMetadata ReadBookMetadata(EpubArchive& archive, const std::string& opf_path) {
  BookMetadata meta;
  if (!archive.Has(opf_path)) return meta;
  auto text = archive.Read(opf_path);
  pugi::xml_document doc;
  if (!text.ok() || parseXml(*text, doc)) return meta;
  const pugi::xml_node metadata = child(doc.document_element(), "metadata");
  if (const pugi::xml_node title = child(metadata, "title"))
    meta.title = trimmed(title.text().get());
  if (const pugi::xml_node lang = child(metadata, "language")) {
    meta.language = trimmed(lang.text().get());
  }
  return meta;
}

bool MarkupShowsSomething(std::string_view markup) {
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
