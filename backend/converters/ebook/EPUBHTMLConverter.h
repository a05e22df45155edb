#pragma once

#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/converters/ebook/EpubArchive.h"
#include "backend/converters/ebook/EpubReader.h"
#include "backend/converters/ebook/HtmlChapters.h"

namespace transmuto {

// EPUB books to one HTML page ("epub->html") and HTML documents to EPUB 3 books
// ("html->epub"), in process. The reading, merging and splitting operations are public so that
// the Markdown converter can use them on a value of its own; none of them uses a field.
class EPUBHTMLConverter : public BaseConverter {
 public:
  EPUBHTMLConverter() : BaseConverter("EPUB/HTML Converter", "ebook", "mdi-book-alphabet") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override {
    return {"epub->html", "html->epub"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;

  ErrorOr<std::string> findContentOPF(EpubArchive& archive) const;
  ErrorOr<std::vector<ChapterDocument>> extractChapters(EpubArchive& archive,
                                                        const std::string& opf_path) const;
  std::string mergeHTML(const std::vector<ChapterDocument>& documents, bool merge_chapters,
                        bool include_images) const;
  std::string removeImages(const std::string& fragment) const;
  std::vector<Chapter> splitHTMLByHeaders(const HtmlDocument& document,
                                          XhtmlSerializer& serializer) const;

  // The three book options shared with the Markdown converter.
  static std::vector<ConversionOption> BookOptions();
  // Writes the HTML (read from `source_path`, whose folder holds its images) as an EPUB book:
  // the steps from parsing on, with their progress reports starting at `parse_percent`. With
  // `source_has_text`, a book whose chapters would hold no text and no picture is not written:
  // NoTextError.
  static Error WriteBook(std::string html, const std::string& source_path,
                         const std::string& output, const Options& options,
                         const ProgressCallback& progress, bool from_markdown,
                         bool source_has_text = false);

 private:
  Error epubToHTML(const std::string& input, const std::string& output, const Options& options,
                   const ProgressCallback& progress) const;
  Error htmlToEPUB(const std::string& input, const std::string& output, const Options& options,
                   const ProgressCallback& progress) const;
};

}  // namespace transmuto
