#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// Builds an EPUB 3 book in memory: "mimetype" first and stored, META-INF/container.xml, a
// package document (OEBPS/content.opf, version 3.0) with title, creator (role author),
// language, a "urn:uuid:" identifier and the modification time, a navigation document and an
// NCX listing every section, one XHTML document per section (OEBPS/text/) and the images
// (OEBPS/images/). Section bodies must already be well-formed XHTML content; images are
// referenced from them as "../images/<name>".
class EpubWriter {
 public:
  EpubWriter(std::string title, std::string author, std::string language);

  // Adds a content document. Refused once the book's content would pass 1 GiB.
  Error AddSection(const std::string& title, std::string body);
  // Adds an image of a core media type and returns its address as seen from a section.
  std::string AddImage(std::string bytes, const std::string& media_type,
                       const std::string& extension);
  // The file name of section `index` (from 0), as linked from another section.
  static std::string SectionFile(int index);
  std::size_t SectionCount() const { return sections_.size(); }

  // The whole book as the bytes of a ZIP archive.
  ErrorOr<std::string> Write() const;

 private:
  struct Section {
    std::string title;
    std::string document;  // the whole XHTML document
  };
  struct Image {
    std::string name;
    std::string media_type;
    std::string bytes;
  };

  std::string packageDocument(const std::string& identifier) const;
  std::string navigationDocument() const;
  std::string ncx(const std::string& identifier) const;
  static std::string sectionDocument(const std::string& title, const std::string& body);

  std::string title_;
  std::string author_;
  std::string language_;
  std::vector<Section> sections_;
  std::vector<Image> images_;
  std::uint64_t size_ = 0;
};

}  // namespace transmuto
