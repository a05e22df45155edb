#pragma once

#include <string>
#include <string_view>

#include "backend/converters/Converter.h"

namespace transmuto {

// Markdown to HTML ("md->html", "markdown->html"): a standalone page with a fixed stylesheet,
// or with the option "includeCSS" false the bare fragment.
class MarkdownHTMLConverter : public BaseConverter {
 public:
  MarkdownHTMLConverter()
      : BaseConverter("Markdown/HTML Converter", "document", "mdi-language-markdown") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override {
    return {"md->html", "markdown->html"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;

  // The HTML fragment of a Markdown text.
  static ErrorOr<std::string> RenderFragment(std::string_view markdown);
};

}  // namespace transmuto
