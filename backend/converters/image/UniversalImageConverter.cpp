#include "backend/converters/image/UniversalImageConverter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "backend/converters/image/ImageFiles.h"
#include "backend/converters/image/PhotoMetadata.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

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
  options.push_back(MetadataOption());
  return options;
}

Error UniversalImageConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error UniversalImageConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                       const std::string& output, const std::string& target,
                                       const Options& options,
                                       const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Loading image");
  const std::string source = foldJpg(GetFileFormat(input));
  const std::string to = foldJpg(target);
  auto file = ReadWholeFile(input);
  if (!file.ok()) return Error::Wrap("failed to load image", file.error());
  auto image = DecodeImage(*file, source);
  if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  const PhotoMetadata metadata = ReadPhotoMetadata(*file);
  file = std::string();  // the encoded source is not needed any more
  // The JPEG decoder turns its pixels upright itself; the others leave that to us.
  if (source != "jpeg" && metadata.orientation != 1) {
    image = OrientImage(std::move(*image), metadata.orientation);
    if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  }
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
    auto resized = ResizeImage(*image, static_cast<int>(std::max(0LL, width)),
                               static_cast<int>(std::max(0LL, height)), keep);
    if (!resized.ok()) return Error::Wrap("failed to resize image", resized.error());
    image = std::move(resized);
  }
  progress(70, "Converting to " + upper(to));
  const long long quality = OptionInt(options, "quality", 90);
  if (Error err = EnsureDir(output)) return err;
  const int q = static_cast<int>(std::clamp(quality, -1LL, 101LL));
  const MetadataMode mode = MetadataModeFrom(options);
  const Image& pixels = *image;
  auto withMetadata = [&](std::string encoded) {
    return WritePhotoMetadata(metadata, std::move(encoded), to, pixels, mode);
  };
  if (Error err = SaveImage(pixels, output, to, q, withMetadata))
    return Error::Wrap("failed to save image", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
