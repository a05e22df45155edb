#pragma once

#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/converters/ebook/EpubArchive.h"
#include "backend/converters/ebook/EpubReader.h"

namespace transmuto {

// Books as the in-process ebook converters read and write them: plain functions, shared by the
// HTML and the Markdown direction.

// A book opened for reading: its package document and its chapters in reading order.
struct OpenedBook {
  std::string opf_path;
  std::vector<ChapterDocument> chapters;
};

// Opens `input` in `archive` and reads its chapters, reporting progress 10, 20 and 30.
ErrorOr<OpenedBook> ReadBook(EpubArchive& archive, const std::string& input,
                             const ProgressCallback& progress);

// The three options of every pair that writes a book: title, author, language.
std::vector<ConversionOption> BookOptions();

// Writes the HTML (read from `source_path`, whose folder holds its images) as an EPUB book:
// the steps from parsing on, with their progress reports placed for the HTML direction or, with
// `from_markdown`, for the Markdown one.
Error WriteBook(std::string html, const std::string& source_path, const std::string& output,
                const Options& options, const ProgressCallback& progress, bool from_markdown);

}  // namespace transmuto
