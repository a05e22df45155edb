#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/converters/ebook/EpubArchive.h"
#include "backend/utils/Error.h"

namespace transmuto {

// One chapter document of a book: its entry name inside the archive and its bytes as stored.
struct ChapterDocument {
  std::string path;
  std::string content;
};

// What the package document says about the book as a whole (empty when absent).
struct BookMetadata {
  std::string title;
  std::string language;
  std::string author{};  // the first creator
  std::string cover{};   // the cover image's entry name
};

// The path of the package document, from the first entry whose name ends in "container.xml"
// that reads and names a rootfile ("container.xml not found" otherwise). A size cap passed
// while reading is returned as the error.
ErrorOr<std::string> FindContentOPF(EpubArchive& archive);

// The chapter documents in spine order: HTML manifest items (media type containing "html"),
// their hrefs joined to the package folder and cleaned. A missing package entry gives no
// chapters; a missing or unreadable chapter is skipped; a package that cannot be read or
// parsed (or declares an encoding other than UTF-8) is an error, as is a passed size cap.
ErrorOr<std::vector<ChapterDocument>> ExtractChapters(EpubArchive& archive,
                                                      const std::string& opf_path);

// The failure of a book whose reading order leads to no chapter document (ERR_BOOK_NO_CHAPTERS):
// converting it would give a page with none of its text.
Error NoChaptersError();

// True when XHTML or HTML markup shows something: a character other than white space outside
// its tags, or a picture.
bool MarkupShowsSomething(std::string_view markup);

// The first dc:title, dc:language and dc:creator of the package document, trimmed, and the
// entry of the manifest item marked as the cover image (properties "cover-image", or named by
// an OPF 2 <meta name="cover">); empty when the package cannot be read.
BookMetadata ReadBookMetadata(EpubArchive& archive, const std::string& opf_path);

// `folder` joined with `href`, cleaned lexically ("." segments dropped, "name/.." pairs
// removed, repeated separators collapsed) with backslashes turned into "/". "." stands for no
// folder.
std::string JoinBookPath(const std::string& folder, const std::string& href);
// The folder part of an entry name, "." when it has none.
std::string BookFolder(const std::string& path);

}  // namespace transmuto
