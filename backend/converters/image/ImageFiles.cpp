/*
 * Maps format names onto the codecs. Loading reads the whole file and then decodes it, and a
 * decoding failure is rewrapped as an invalid-image application error that names the format.
 * Resizing fills in a missing side before Lanczos resampling. Saving opens the output, encodes,
 * passes the result through an optional filter, then appends and closes.
 */
#include "backend/converters/image/ImageFiles.h"

#include <cctype>
#include <cmath>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/Lanczos.h"
#include "backend/utils/ErrorCodes.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

// Size limits keep their own texts, which say what the limit is.
Error InvalidImageError(const std::string& format, const Error& err) {
  const std::string& text = err.text();
  // Errors that already carry an application error, or whose text states a limit, pass through
  // unchanged so their size message survives.
  if (err.AsAppError() != nullptr || text.find("too large") != std::string::npos ||
      text.find("at most") != std::string::npos || text.find("more than") != std::string::npos) {
    return err;
  }
  std::string upper = format;
  // The format is upper-cased for the message, so "jpg" becomes "JPG".
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Error::Wrap(text, Error::App(codes::kInvalidImage, {{"format", upper}}));
}

namespace {

ErrorOr<Image> decode(std::string_view bytes, const std::string& format) {
  if (format == "jpeg" || format == "jpg") return DecodeJpeg(bytes);
  if (format == "png") return DecodePng(bytes);
  if (format == "bmp") return DecodeBmp(bytes);
  if (format == "gif") return DecodeGif(bytes);
  if (format == "webp") {
    auto image = DecodeWebp(bytes);
    // A failed WebP decode falls through to content detection, while the other named formats
    // return their decoder's error directly.
    if (image.ok()) return image;
  }
  return DecodeByContent(bytes);
}

}  // namespace

ErrorOr<Image> LoadImage(const std::string& path, const std::string& format) {
  auto data = ReadWholeFile(path);
  if (!data.ok()) return data.error();
  return DecodeImage(*data, format);
}

ErrorOr<Image> DecodeImage(std::string_view file, const std::string& format) {
  auto image = decode(file, format);
  if (!image.ok()) return InvalidImageError(format, image.error());
  return image;
}

ErrorOr<Image> ResizeImage(const Image& image, int width, int height, bool keepAspect) {
  const double ws = image.width, hs = image.height;
  if (keepAspect) {
    // The derived side is truncated: 800x600 at width 400 gives height 300, and 1000x333 at width
    // 100 gives 33. A result of 0 is then replaced below by the original side.
    if (width > 0 && height == 0)
      height = static_cast<int>(std::trunc(width * hs / ws));
    else if (height > 0 && width == 0)
      width = static_cast<int>(std::trunc(height * ws / hs));
  }
  if (width <= 0) width = image.width;
  if (height <= 0) height = image.height;
  return ResizeLanczos(image, width, height);
}

ErrorOr<std::string> EncodeImage(const Image& image, const std::string& format, int quality) {
  if (format == "jpeg" || format == "jpg") return EncodeJpeg(image, quality);
  if (format == "png") return EncodePng(image);
  if (format == "bmp") return EncodeBmp(image);
  if (format == "gif") return EncodeGif(image);
  if (format == "webp") return EncodeWebp(image);
  return Error::Make("unsupported output format: " + format);
}

Error SaveImage(const Image& image, const std::string& path, const std::string& format,
                int quality, const EncodedFilter& filter) {
  OutputFile file;
  // The output is opened before encoding, so a path that cannot be opened fails before any
  // encoding work.
  if (Error err = file.Open(path)) return err;
  auto encoded = EncodeImage(image, format, quality);
  // The filter runs only on a successful encoding, and its own error replaces the result.
  if (encoded.ok() && filter) encoded = filter(std::move(*encoded));
  if (!encoded.ok()) return encoded.error();
  if (Error err = file.Append(*encoded)) return err;
  return file.Close();
}

}  // namespace transmuto
