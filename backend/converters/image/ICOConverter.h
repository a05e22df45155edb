/*
 * Declares the converter that turns PNG, JPEG, BMP, WebP and GIF files into icons; the sizes
 * option chooses which square sizes the icon holds.
 */
#pragma once

#include "backend/converters/Converter.h"

namespace transmuto {

// Raster images to Windows icons: one square PNG-compressed image per requested size.
class ICOConverter : public BaseConverter {
 public:
  ICOConverter() : BaseConverter("ICO Converter", "image", "mdi-application") {}

  Error Convert(const ContextPtr& ctx, const std::string& input, const std::string& output,
                const std::string& target, const Options& options,
                const ProgressCallback& progress) const override;
  std::vector<ConversionOption> GetOptions(const std::string& from,
                                           const std::string& to) const override;
  std::vector<std::string> GetSupportedFormats() const override {
    // Both jpeg and jpg are listed as sources, and Convert loads either one as jpeg.
    return {"png->ico", "jpeg->ico", "jpg->ico", "bmp->ico", "webp->ico", "gif->ico"};
  }
  Error Validate(const std::string& input, const std::string& target) const override;
};

}  // namespace transmuto
