#pragma once

#include <string>
#include <vector>

#include "backend/converters/ebook/EpubArchive.h"

namespace transmuto {

// One entry of a book's table of contents.
struct BookTocEntry {
  std::string title;     // white space collapsed; never empty
  std::string path;      // the entry name of the document it points at
  std::string fragment;  // the id inside that document, empty for its start
  int depth = 1;         // 1 for the top level
};

// The table of contents in reading order, nesting kept: from the EPUB 3 navigation document
// (the manifest item with the "nav" property, its nav of epub:type "toc") when the book has
// one, else from the NCX (the spine's toc item, or the manifest's NCX). Entries without a
// title or without a target inside the book are left out (their children stay, one level up),
// and so is whatever is nested deeper than 16 levels. Empty when the book has no readable table.
std::vector<BookTocEntry> ReadBookToc(EpubArchive& archive, const std::string& opf_path);

}  // namespace transmuto
