/*
 * Declares the converter between JSON and YAML in both directions. It takes no options, and its
 * Validate checks only the input file, whatever the target.
 */
#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// Any JSON document to YAML ("json->yaml", "json->yml") and back ("yaml->json", "yml->json").
class JSONYAMLConverter : public BaseConverter {
 public:
  JSONYAMLConverter() : BaseConverter("JSON/YAML Converter", "data", "mdi-code-braces") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string&, const std::string&) const override {
    return {};
  }
  std::vector<std::string> GetSupportedFormats() const override {
    // Both spellings of the extension are listed, and Convert treats "yaml" and "yml" the same.
    return {"json->yaml", "yaml->json", "json->yml", "yml->json"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;
};

}  // namespace transmuto
