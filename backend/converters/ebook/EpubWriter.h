#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// Builds an EPUB 3 book in memory: "mimetype" first and stored, META-INF/container.xml, a
// package document (OEBPS/content.opf, version 3.0) with title, creator (role author),
// language, a "urn:uuid:" identifier, the modification time and the cover image when one is
// set, a navigation document and an NCX holding the table of contents (by default every
// section), one XHTML document per section (OEBPS/text/) and the images
// (OEBPS/images/). Section bodies must already be well-formed XHTML content; images are
// referenced from them as "../images/<name>".
class EpubWriter {
 public:
  // One entry of the table of contents: a section, a place inside it ("" for its start, else an
  // id the section holds) and a level (1 for the top; a level more than one below the entry
  // before it is read as one below).
  struct TocEntry {
    std::string title;
    int section = 0;
    std::string fragment;
    int depth = 1;
  };

  EpubWriter(std::string title, std::string author, std::string language);

  // Adds a content document. Refused once the book's content would pass 1 GiB.
  Error AddSection(const std::string& title, std::string body);
  // Adds an image of a core media type and returns its address as seen from a section.
  std::string AddImage(std::string bytes, const std::string& media_type,
                       const std::string& extension);
  // Marks the image at `address` (as AddImage returned it) as the book's cover.
  void SetCover(const std::string& address);
  // Replaces the table of contents, which otherwise lists every section by its title. Entries
  // naming no section are left out.
  void SetToc(std::vector<TocEntry> entries);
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

  // The table as written: the given entries, or one per section.
  std::vector<TocEntry> toc() const;
  static std::string tocAddress(const TocEntry& entry);

  std::string title_;
  std::string author_;
  std::string language_;
  std::vector<Section> sections_;
  std::vector<Image> images_;
  std::vector<TocEntry> toc_;
  std::string cover_;  // the cover image's name
  std::uint64_t size_ = 0;
};

}  // namespace transmuto
