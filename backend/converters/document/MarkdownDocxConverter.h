#pragma once

#include <string>
#include <string_view>

#include "backend/converters/Converter.h"
#include "backend/converters/document/DocxBodyWriter.h"

namespace transmuto {

// Markdown to a Word document ("md->docx", "markdown->docx"). No options.
class MarkdownDocxConverter : public BaseConverter {
 public:
  MarkdownDocxConverter() : BaseConverter("Markdown/DOCX Converter", "document", "mdi-file-word") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string&, const std::string&) const override {
    return {};
  }
  std::vector<std::string> GetSupportedFormats() const override {
    return {"md->docx", "markdown->docx"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;

  // The body, hyperlinks and lists of the Word document for a Markdown text.
  static ErrorOr<DocxBody> generateDocxBody(std::string_view markdown);
};

}  // namespace transmuto
