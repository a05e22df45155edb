#include "backend/converters/image/ImageFiles.h"

#include <cmath>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/Lanczos.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

ErrorOr<Image> LoadImage(const std::string& path, const std::string& format) {
  auto data = ReadWholeFile(path);
  if (!data.ok()) return data.error();
  const std::string_view bytes = *data;
  if (format == "jpeg" || format == "jpg") return DecodeJpeg(bytes);
  if (format == "png") return DecodePng(bytes);
  if (format == "bmp") return DecodeBmp(bytes);
  if (format == "gif") return DecodeGif(bytes);
  if (format == "webp") {
    auto image = DecodeWebp(bytes);
    if (image.ok()) return image;
  }
  return DecodeByContent(bytes);
}

ErrorOr<Image> ResizeImage(const Image& image, int width, int height, bool keepAspect) {
  const double ws = image.width, hs = image.height;
  if (keepAspect) {
    if (width > 0 && height == 0)
      height = static_cast<int>(std::trunc(width * hs / ws));
    else if (height > 0 && width == 0)
      width = static_cast<int>(std::trunc(height * ws / hs));
  }
  if (width <= 0) width = image.width;
  if (height <= 0) height = image.height;
  return ResizeLanczos(image, width, height);
}

Error SaveImage(const Image& image, const std::string& path, const std::string& format,
                int quality) {
  OutputFile file;
  if (Error err = file.Open(path)) return err;
  ErrorOr<std::string> encoded = Error::Make("unsupported output format: " + format);
  if (format == "jpeg" || format == "jpg")
    encoded = EncodeJpeg(image, quality);
  else if (format == "png")
    encoded = EncodePng(image);
  else if (format == "bmp")
    encoded = EncodeBmp(image);
  else if (format == "gif")
    encoded = EncodeGif(image);
  else if (format == "webp")
    encoded = EncodeWebp(image);
  if (!encoded.ok()) return encoded.error();
  if (Error err = file.Append(*encoded)) return err;
  return file.Close();
}

}  // namespace transmuto
