#pragma once

#include <chrono>

#include "backend/converters/Converter.h"

namespace transmuto {

// Animated GIF to MP4 and back. Registered before UniversalVideoConverter, which takes over both
// of its pairs, so the engine never sends it a file; when called directly it converts exactly as
// UniversalVideoConverter does.
class GIFVideoConverter : public BaseConverter {
 public:
  GIFVideoConverter() : BaseConverter("GIF/Video Converter", "video", "mdi-video") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override;
  Error Validate(const std::string& input, const std::string& target) const override;
  std::chrono::seconds TimeLimit() const override { return std::chrono::seconds(1800); }
};

}  // namespace transmuto
