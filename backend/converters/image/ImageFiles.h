#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backend/converters/image/Image.h"

namespace transmuto {

// Image files as the image converters read and write them: plain functions, shared by every
// converter of the category.

// The largest width or height a resize may ask for.
inline constexpr int kMaxResizeSide = 10000;

// Decodes a file with the decoder named by `format` ("jpeg"/"jpg", "png", "bmp", "gif",
// "webp"; anything else, and WebP that fails, is recognised by content).
ErrorOr<Image> LoadImage(const std::string& path, const std::string& format);
// The same for a whole file already in memory.
ErrorOr<Image> DecodeImage(std::string_view file, const std::string& format);
// A decoder's refusal as the person reads it: the file is not a readable image of `format`.
Error InvalidImageError(const std::string& format, const Error& err);
// Resamples to width x height (Lanczos-3); a zero side is derived from the other (keepAspect)
// or kept.
ErrorOr<Image> ResizeImage(const Image& image, int width, int height, bool keepAspect);
// The whole file of `format` ("jpeg"/"jpg" at `quality`, "png", "bmp", "gif", "webp").
ErrorOr<std::string> EncodeImage(const Image& image, const std::string& format, int quality);
// A last step on the encoded file before it is written (metadata put in, say).
using EncodedFilter = std::function<ErrorOr<std::string>(std::string)>;
// Encodes to `path` in `format`, through `filter` when one is given; the file is created (or
// truncated) first.
Error SaveImage(const Image& image, const std::string& path, const std::string& format,
                int quality, const EncodedFilter& filter = nullptr);

}  // namespace transmuto
