#pragma once

#include <string_view>

#include "backend/converters/Converter.h"

namespace transmuto {

// Re-encodes plain text between UTF-8 and GBK (GB2312 is read and written as GBK): "txt->txt".
class EncodingConverter : public BaseConverter {
 public:
  EncodingConverter() : BaseConverter("Text Encoding Converter", "data", "mdi-text") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override { return {"txt->txt"}; }
  Error Validate(const std::string& input, const std::string& target) const override;
};

// Guesses "utf-8" or "gbk" by counting three-byte UTF-8 lead bytes against GBK lead bytes.
std::string detectEncoding(std::string_view bytes);

}  // namespace transmuto
