#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// JSON arrays of objects to CSV tables ("json->csv") and back ("csv->json").
class JSONCSVConverter : public BaseConverter {
 public:
  // JSON texts larger than `split_above` bytes are read by two threads when there are two cores.
  explicit JSONCSVConverter(std::size_t split_above = kSplitAbove)
      : BaseConverter("JSON/CSV Converter", "data", "mdi-code-json"), split_above_(split_above) {}

  static constexpr std::size_t kSplitAbove = 8 << 20;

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

  const std::size_t split_above_;
};

}  // namespace transmuto
