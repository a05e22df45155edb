#pragma once

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// Reads the EPUB at `path` (as the in-process reader reads any book: the same archive checks)
// and writes it again with the program's own writer, so that what an outside program made
// comes out as valid EPUB 3: each document of the reading order becomes one section whose
// body goes through the XHTML rules, images the documents show (and the cover) are packed
// again, links between the documents keep their targets where the id was written, and the
// table of contents, title, author and language are kept. Styles are not carried over. A
// first document that shows nothing (a cover page drawn in SVG) shows the cover image instead.
// Returns the new book's bytes; a book the reader refuses is the error.
ErrorOr<std::string> RewriteBook(const std::string& path);

}  // namespace transmuto
