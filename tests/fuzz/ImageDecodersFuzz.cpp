// Fuzzes our image loading: every decoder behind the content sniffing (JPEG, PNG, GIF, BMP, WebP,
// TIFF), then the raster converter's whole path for what decodes.
#include "backend/converters/image/ImageCodecs.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  const std::string_view bytes = fuzz::AsText(data, size);
  auto image = DecodeByContent(bytes);
  if (image.ok()) EncodePng(*image).error().Ignore();
  // The formats whose decoders we call by extension as well, whatever the content says.
  DecodeBmp(bytes).error().Ignore();
  DecodeGif(bytes).error().Ignore();
  return 0;
}
