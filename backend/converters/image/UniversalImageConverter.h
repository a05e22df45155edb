#pragma once

#include "backend/converters/Converter.h"
#include "backend/converters/image/Image.h"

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

  // Decodes a file with the decoder named by `format` ("jpeg"/"jpg", "png", "bmp", "gif",
  // "webp"; anything else, and WebP that fails, is recognised by content).
  ErrorOr<Image> loadImage(const std::string& path, const std::string& format) const;
  // Resamples to width x height; a zero side is derived from the other (keepAspect) or kept.
  ErrorOr<Image> resizeImage(const Image& image, int width, int height, bool keepAspect) const;
  // Encodes to `path` in `format`; the file is created (or truncated) first.
  Error saveImage(const Image& image, const std::string& path, const std::string& format,
                  int quality) const;
};

// The largest width or height a resize may ask for.
inline constexpr int kMaxResizeSide = 10000;

}  // namespace transmuto
