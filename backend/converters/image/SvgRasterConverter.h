#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// SVG drawings rasterised (by librsvg in a child process) and written as PNG, JPEG, BMP, WebP,
// GIF or ICO.
class SvgRasterConverter : public BaseConverter {
 public:
  SvgRasterConverter() : BaseConverter("SVG Raster Converter", "image", "mdi-image") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override {
    return {"svg->png", "svg->jpeg", "svg->jpg", "svg->bmp", "svg->webp", "svg->gif", "svg->ico"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;
};

}  // namespace transmuto
