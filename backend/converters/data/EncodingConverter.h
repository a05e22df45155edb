#pragma once

#include <string>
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

// The same guess over input that arrives in chunks: the result is what detectEncoding gives for
// the whole text.
class EncodingDetector {
 public:
  void Feed(std::string_view chunk, bool last);
  std::string Result() const;

 private:
  std::string head_;  // The first three bytes, for the byte-order mark.
  bool head_done_ = false;
  std::string pending_;   // A lead byte near the end of a chunk, decided with the next one.
  std::size_t skip_ = 0;  // Bytes of the next chunk that belong to the last counted sequence.
  std::size_t total_ = 0;
  std::size_t u_ = 0;
  std::size_t g_ = 0;
};

}  // namespace transmuto
