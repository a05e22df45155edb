#include "backend/converters/image/ICOConverter.h"

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/Lanczos.h"
#include "backend/converters/image/UniversalImageConverter.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

void putLE(std::string& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

}  // namespace

std::vector<int> IconSizes(const Options& options) {
  const std::vector<int> all = {16, 32, 48, 64, 128, 256};
  const std::string value = OptionString(options, "sizes", "multi");
  if (value == "multi") return all;
  for (int s : all) {
    if (value == std::to_string(s)) return {s};
  }
  return {32};
}

// Written by hand: the layout (PNG streams in every entry, 32 bits a pixel in the directory
// whatever the stream holds) is fixed byte for byte, and no packaged library writes it so.
std::string BuildIcoFile(const std::vector<std::pair<int, std::string>>& pngs) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(pngs.size());
  putLE(out, 0, 2);
  putLE(out, 1, 2);
  putLE(out, n, 2);
  std::uint32_t offset = 6 + 16 * n;
  for (const auto& [size, png] : pngs) {
    out.push_back(static_cast<char>(size % 256));
    out.push_back(static_cast<char>(size % 256));
    out.push_back(0);  // colour count
    out.push_back(0);  // reserved
    putLE(out, 1, 2);  // planes
    putLE(out, 32, 2);
    putLE(out, static_cast<std::uint32_t>(png.size()), 4);
    putLE(out, offset, 4);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& entry : pngs) out += entry.second;
  return out;
}

std::vector<ConversionOption> ICOConverter::GetOptions(const std::string&,
                                                       const std::string&) const {
  ConversionOption o = MakeOption("sizes", "select", "iconSizes", "multi");
  for (const char* v : {"16", "32", "48", "64", "128", "256", "multi"}) {
    o.options.push_back(SelectOption{v, std::string("iconSize.") + v});
  }
  return {o};
}

Error ICOConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error ICOConverter::Convert(const ContextPtr& ctx, const std::string& input,
                            const std::string& output, const std::string&, const Options& options,
                            const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  std::string source = GetFileFormat(input);
  if (source == "jpg") source = "jpeg";
  progress(10, "Loading image");
  return convertToICO(ctx, input, output, source, options, progress);
}

Error ICOConverter::convertToICO(const ContextPtr&, const std::string& input,
                                 const std::string& output, const std::string& source,
                                 const Options& options, const ProgressCallback& progress) const {
  progress(20, "Loading source image");
  const UniversalImageConverter images;
  auto image = images.loadImage(input, source);
  if (!image.ok()) return Error::Wrap("failed to load image", image.error());
  progress(40, "Preparing icon sizes");
  const std::vector<int> sizes = IconSizes(options);
  progress(60, "Generating icon images");
  std::vector<std::pair<int, std::string>> pngs;
  for (int s : sizes) {
    auto square = ResizeLanczos(*image, s, s);
    if (!square.ok()) return Error::Wrap("failed to encode ICO", square.error());
    auto png = EncodePng(*square);
    if (!png.ok()) return Error::Wrap("failed to encode ICO", png.error());
    pngs.emplace_back(s, std::move(*png));
  }
  progress(80, "Encoding ICO file");
  if (Error err = EnsureDir(output)) return err;
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to create output file", err);
  if (pngs.empty()) return Error::Make("no images generated for ICO conversion");
  if (Error err = file.Append(BuildIcoFile(pngs))) return Error::Wrap("failed to encode ICO", err);
  if (Error err = file.Close()) return Error::Wrap("failed to encode ICO", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
