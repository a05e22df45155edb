#pragma once

#include <gumbo.h>

#include <string>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/converters/ebook/HtmlDocument.h"

namespace transmuto {

// EPUB books to Markdown ("epub->md") and Markdown to EPUB 3 books ("md->epub"), in process.
// Reads and writes books with the book functions of Books.h, as the HTML direction does; a
// Markdown text is read by the one Markdown reader in its book dialect and setting
// (MarkdownHtmlRenderer.h: GitHub's extensions, raw HTML and unsafe addresses left out), so it
// has the same tables, lists and struck text as in the HTML and DOCX targets.
class EPUBMarkdownConverter : public BaseConverter {
 public:
  EPUBMarkdownConverter() : BaseConverter("EPUB/Markdown Converter", "ebook", "mdi-book-edit") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override { return {"epub->md", "md->epub"}; }
  Error Validate(const std::string& input, const std::string& target) const override;

  // Appends the Markdown of one chapter document's body.
  void convertHTMLToMarkdown(const HtmlDocument& document, std::string& buffer) const;
  // Appends the lines of one list (and of the lists nested in its items).
  void convertList(const GumboNode* list, std::string& buffer, bool ordered, int depth) const;

 private:
  Error epubToMarkdown(const std::string& input, const std::string& output,
                       const ProgressCallback& progress) const;
  Error markdownToEPUB(const std::string& input, const std::string& output, const Options& options,
                       const ProgressCallback& progress) const;
  void convertBlock(const GumboNode* element, std::string& buffer, int depth) const;
  void convertContainer(const GumboNode* element, std::string& buffer, int depth) const;
};

}  // namespace transmuto
