#pragma once

#include <array>
#include <cstdint>

#include "backend/converters/image/Image.h"

namespace transmuto {

// The fixed 256-colour palette GIF output falls back to: a 4x4x4 colour cube with four shades
// in each cell, so 16 greys and 13 shades of each primary and secondary colour.
const std::array<PaletteEntry, 256>& FixedPalette();

// Maps an image onto FixedPalette() with Floyd-Steinberg error diffusion; partly transparent
// pixels are premultiplied (blended onto black). When the image has any fully transparent
// pixel, one entry of the palette (the one closest to another entry, so the least missed) is
// given up for a transparent entry (alpha 0) that those pixels take; GIF output declares it as
// its transparent colour. The result is a paletted image.
ErrorOr<Image> DitherToFixedPalette(const Image& image);

// The entry given up for transparency, and the entry that opaque colours which would map to it
// take instead.
std::uint8_t TransparentSlot();
std::uint8_t TransparentSlotStandIn();

}  // namespace transmuto
