#pragma once

#include <array>
#include <cstdint>

#include "backend/converters/image/Image.h"

namespace transmuto {

// The fixed 256-colour palette GIF output falls back to: a 4x4x4 colour cube with four shades
// in each cell, so 16 greys and 13 shades of each primary and secondary colour.
const std::array<PaletteEntry, 256>& FixedPalette();

// Maps an image onto FixedPalette() with Floyd-Steinberg error diffusion. Transparent pixels
// count as black (colours premultiplied). The result is a paletted image.
ErrorOr<Image> DitherToFixedPalette(const Image& image);

}  // namespace transmuto
