#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// JSON arrays of objects to CSV tables ("json->csv") and back ("csv->json").
class JSONCSVConverter : public BaseConverter {
 public:
  JSONCSVConverter() : BaseConverter("JSON/CSV Converter", "data", "mdi-code-json") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override {
    return {"json->csv", "csv->json"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;

 private:
  Error jsonToCsv(const ContextPtr& ctx, const std::string& input, const std::string& output,
                  const Options& options, const ProgressCallback& progress) const;
  Error csvToJson(const ContextPtr& ctx, const std::string& input, const std::string& output,
                  const ProgressCallback& progress) const;
};

}  // namespace transmuto
