/*
 * Builds icon files. IconSizes turns the sizes option into a list of edge lengths. EncodeIco
 * resizes the image to one Lanczos-scaled square for each length and encodes it as PNG.
 * BuildIcoFile puts a directory in front of those PNG streams, and WriteIcon saves the result.
 */
#include "backend/converters/image/IcoFile.h"

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/Lanczos.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// Appends the low bytes of value, least significant first: putLE(out, 0x0102, 2) appends 0x02,
// then 0x01.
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
  // Any other value falls back to 32 alone, so the list is never empty.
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
  // The first stream starts after the 6-byte header and one 16-byte directory entry per image;
  // with six sizes that is 6 + 96 = 102.
  std::uint32_t offset = 6 + 16 * n;
  for (const auto& [size, png] : pngs) {
    // Width and height get one byte each, so 256 is written as 0, which the icon format reads as
    // 256.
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

ErrorOr<std::string> EncodeIco(const Image& image, const std::vector<int>& sizes) {
  std::vector<std::pair<int, std::string>> pngs;
  for (int s : sizes) {
    auto square = ResizeLanczos(image, s, s);
    if (!square.ok()) return square.error();
    auto png = EncodePng(*square);
    if (!png.ok()) return png.error();
    pngs.emplace_back(s, std::move(*png));
  }
  // Reached only when sizes is empty, which cannot happen for a list that comes from IconSizes.
  if (pngs.empty()) return Error::Make("no images generated for ICO conversion");
  return BuildIcoFile(pngs);
}

Error WriteIcon(const Image& image, const std::vector<int>& sizes, const std::string& output,
                const ProgressCallback& progress) {
  auto icon = EncodeIco(image, sizes);
  if (!icon.ok()) return Error::Wrap("failed to encode ICO", icon.error());
  progress(80, "Encoding ICO file");
  if (Error err = EnsureDir(output)) return err;
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to create output file", err);
  if (Error err = file.Append(*icon)) return Error::Wrap("failed to encode ICO", err);
  if (Error err = file.Close()) return Error::Wrap("failed to encode ICO", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
