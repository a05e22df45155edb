/*
 * Converts in both directions between EPUB and HTML. epub->html opens the book with ReadBook,
 * reads its metadata, and streams the merged page to the output file through two callbacks: one
 * turns image sources into data addresses taken from the archive, the other appends each piece to
 * the file. html->epub reads the file and hands it to WriteBook with the HTML progress placement.
 * The conversion is chosen from the input's format and the target; any other pair is an error.
 */
#include "backend/converters/ebook/EPUBHTMLConverter.h"

#include "backend/converters/ebook/BookImages.h"
#include "backend/converters/ebook/Books.h"
#include "backend/converters/ebook/HtmlChapters.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

std::vector<ConversionOption> EPUBHTMLConverter::GetOptions(const std::string& from,
                                                            const std::string& to) const {
  // Options are given only for the two supported pairs; any other pair has none.
  if (from == "epub" && to == "html") {
    return {MakeOption("mergeChapters", "bool", "mergeChapters", true),
            MakeOption("includeImages", "bool", "includeImages", true)};
  }
  if (from == "html" && to == "epub") return BookOptions();
  return {};
}

Error EPUBHTMLConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error EPUBHTMLConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string& target,
                                 const Options& options, const ProgressCallback& progress) const {
  // Cancellation is checked once, before any work starts.
  if (Error err = ctx->Err()) return err;
  const std::string source = GetFileFormat(input);
  if (source == "epub" && target == "html") return epubToHTML(input, output, options, progress);
  if (source == "html" && target == "epub") return htmlToEPUB(input, output, options, progress);
  return Error::Make("unsupported conversion: " + source + " to " + target);
}

Error EPUBHTMLConverter::epubToHTML(const std::string& input, const std::string& output,
                                    const Options& options,
                                    const ProgressCallback& progress) const {
  EpubArchive archive;
  auto book = ReadBook(archive, input, progress);
  if (!book.ok()) return book.error();
  const BookMetadata meta = ReadBookMetadata(archive, book->opf_path);

  progress(60, "Merging HTML content");
  const bool merge = OptionBool(options, "mergeChapters", true);
  const bool images = OptionBool(options, "includeImages", true);
  // The embedder reads images from the same archive, which stays open until the page is written.
  BookImageEmbedder embedder(archive);
  if (Error err = EnsureDir(output)) return err;
  // The page goes to the file a chapter at a time: with its images embedded it can be many
  // times the size of the book.
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to write HTML", err);
  // The first callback maps a chapter's image source to an embedded address; the second writes
  // each piece of the page as it is produced.
  Error err = WriteMergedHTML(
      book->chapters, merge, images, meta,
      [&embedder](const std::string& chapter, std::string_view src) {
        return embedder.DataAddress(chapter, src);
      },
      [&file](std::string_view piece) { return file.Append(piece); });
  progress(80, "Saving HTML file");
  // The file is closed only if writing succeeded. A failure in either step removes the partial
  // file.
  if (!err) err = file.Close();
  if (err) {
    file.Remove();
    return Error::Wrap("failed to write HTML", err);
  }
  progress(100, "Conversion completed");
  return {};
}

Error EPUBHTMLConverter::htmlToEPUB(const std::string& input, const std::string& output,
                                    const Options& options,
                                    const ProgressCallback& progress) const {
  progress(10, "Reading HTML file");
  auto html = ReadWholeFile(input);
  if (!html.ok()) return Error::Wrap("failed to read HTML", html.error());
  // `false` puts the progress reports at the HTML direction's percentages.
  return WriteBook(std::move(*html), input, output, options, progress, false);
}

}  // namespace transmuto
