#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// Raster images between JPEG, PNG, BMP, WebP and GIF, with optional Lanczos resizing and a
// JPEG quality.
class UniversalImageConverter : public BaseConverter {
 public:
  UniversalImageConverter()
      : BaseConverter("Universal Image Converter", "image", "mdi-image-multiple") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override;
  Error Validate(const std::string& input, const std::string& target) const override;
};

}  // namespace transmuto
