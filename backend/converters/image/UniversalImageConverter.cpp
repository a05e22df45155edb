#include "backend/converters/image/UniversalImageConverter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "backend/utils/FileIO.h"
#include "backend/converters/image/ImageCodecs.h"
#include "backend/utils/FileIO.h"
#include "backend/converters/image/Lanczos.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/ErrorCodes.h"

namespace transmuto {

namespace {

const std::vector<std::string> kFormats = {"jpeg", "jpg", "png", "bmp", "webp", "gif"};

std::string foldJpg(const std::string& format) { return format == "jpg" ? "jpeg" : format; }

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

std::vector<std::string> UniversalImageConverter::GetSupportedFormats() const {
  std::vector<std::string> pairs;
  for (const auto& from : kFormats) {
    for (const auto& to : kFormats) {
      if (from == to || (from == "jpg" && to == "jpeg") || (from == "jpeg" && to == "jpg"))
        continue;
      pairs.push_back(from + "->" + to);
    }
  }
  return pairs;
}

std::vector<ConversionOption> UniversalImageConverter::GetOptions(const std::string&,
                                                                  const std::string& to) const {
  std::vector<ConversionOption> options;
  auto number = [](const std::string& key, const std::string& name, int def, int min, int max) {
    ConversionOption o = MakeOption(key, "int", name, def);
    o.min = min;
    o.max = max;
    return o;
  };
  if (to == "jpeg" || to == "jpg") options.push_back(number("quality", "imageQuality", 90, 1, 100));
  options.push_back(number("width", "width", 0, 0, kMaxResizeSide));
  options.push_back(number("height", "height", 0, 0, kMaxResizeSide));
  options.push_back(MakeOption("maintainAspectRatio", "bool", "maintainAspectRatio", true));
  return options;
}

Error UniversalImageConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

namespace {

// A decoder's refusal as the person reads it: the file is not a readable image of its format.
// Size limits keep their own texts, which say what the limit is.
Error asInvalidImage(const std::string& format, const Error& err) {
  const std::string& text = err.text();
  if (err.AsAppError() != nullptr || text.find("too large") != std::string::npos ||
      text.find("at most") != std::string::npos || text.find("more than") != std::string::npos) {
    return err;
  }
  std::string upper = format;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Error::Wrap(text, Error::App(codes::kInvalidImage, {{"format", upper}}));
}

ErrorOr<Image> decode(std::string_view bytes, const std::string& format) {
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

}  // namespace

ErrorOr<Image> UniversalImageConverter::loadImage(const std::string& path,
                                                  const std::string& format) const {
  auto data = ReadWholeFile(path);
  if (!data.ok()) return data.error();
  auto image = decode(*data, format);
  if (!image.ok()) return asInvalidImage(format, image.error());
  return image;
}

ErrorOr<Image> UniversalImageConverter::resizeImage(const Image& image, int width, int height,
                                                    bool keepAspect) const {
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

Error UniversalImageConverter::saveImage(const Image& image, const std::string& path,
                                         const std::string& format, int quality) const {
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

Error UniversalImageConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                       const std::string& output, const std::string& target,
                                       const Options& options,
                                       const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Loading image");
  const std::string source = foldJpg(GetFileFormat(input));
  const std::string to = foldJpg(target);
  auto image = loadImage(input, source);
  if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  progress(40, "Processing image");
  const long long width = OptionInt(options, "width", 0);
  const long long height = OptionInt(options, "height", 0);
  const bool keep = OptionBool(options, "maintainAspectRatio", true);
  if (width > 0 || height > 0) {
    if (width > kMaxResizeSide || height > kMaxResizeSide) {
      return Error::Make(fmt::format("failed to resize image: width and height must be at most {}",
                                     kMaxResizeSide));
    }
    progress(50, "Resizing image");
    auto resized = resizeImage(*image, static_cast<int>(std::max(0LL, width)),
                               static_cast<int>(std::max(0LL, height)), keep);
    if (!resized.ok()) return Error::Wrap("failed to resize image", resized.error());
    image = std::move(resized);
  }
  progress(70, "Converting to " + upper(to));
  const long long quality = OptionInt(options, "quality", 90);
  if (Error err = EnsureDir(output)) return err;
  const int q = static_cast<int>(std::clamp(quality, -1LL, 101LL));
  if (Error err = saveImage(*image, output, to, q)) return Error::Wrap("failed to save image", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
