#pragma once

#include <string>
#include <vector>

#include "backend/converters/Converter.h"

namespace transmuto {

// EPUB books to one HTML page ("epub->html") and HTML documents to EPUB 3 books
// ("html->epub"), in process, through the book functions of Books.h.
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

 private:
  Error epubToHTML(const std::string& input, const std::string& output, const Options& options,
                   const ProgressCallback& progress) const;
  Error htmlToEPUB(const std::string& input, const std::string& output, const Options& options,
                   const ProgressCallback& progress) const;
};

}  // namespace transmuto
