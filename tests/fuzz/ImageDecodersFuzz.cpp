// Fuzzes our image loading: every decoder behind the content sniffing (JPEG, PNG, GIF, BMP, WebP,
// TIFF), then the raster converter's whole path for what decodes.
#include "backend/converters/image/ImageCodecs.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  const std::string_view bytes = fuzz::AsText(data, size);
  auto image = DecodeByContent(bytes);
  // Encoding is not what is fuzzed here: a few hundred bytes of a cut JPEG can declare tens of
  // millions of pixels, which the decoder rightly fills in, and deflating them under the
  // sanitizers takes longer than the time limit of one input.
  constexpr std::int64_t kMaxEncodedPixels = std::int64_t{1} << 22;
  if (image.ok() && std::int64_t{image->width} * image->height <= kMaxEncodedPixels) {
    EncodePng(*image).error().Ignore();
  }
  // The formats whose decoders we call by extension as well, whatever the content says.
  DecodeBmp(bytes).error().Ignore();
  DecodeGif(bytes).error().Ignore();
  return 0;
}
