#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// How the samples of a pixel are laid out.
enum class PixelKind { Gray, GrayAlpha, Rgb, Rgba, Paletted };

struct PaletteEntry {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A decoded raster image held whole in memory. Rows are packed top to bottom with no padding.
// Samples are 8 bits, or 16 bits stored as host-endian std::uint16_t; alpha is straight (not
// premultiplied). A paletted image holds one 8-bit index per pixel.
struct Image {
  int width = 0;
  int height = 0;
  PixelKind kind = PixelKind::Rgb;
  int depth = 8;  // bits per sample: 8 or 16
  std::vector<PaletteEntry> palette;
  std::unique_ptr<std::uint8_t[]> pixels;

  int Channels() const;
  std::size_t BytesPerPixel() const { return static_cast<std::size_t>(Channels()) * (depth / 8); }
  std::size_t RowBytes() const { return BytesPerPixel() * static_cast<std::size_t>(width); }
  std::size_t SizeBytes() const { return RowBytes() * static_cast<std::size_t>(height); }
  std::uint8_t* Row(int y) { return pixels.get() + RowBytes() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const {
    return pixels.get() + RowBytes() * static_cast<std::size_t>(y);
  }
  bool HasAlphaChannel() const { return kind == PixelKind::GrayAlpha || kind == PixelKind::Rgba; }
  // True when every pixel is fully opaque.
  bool IsOpaque() const;
};

// The largest images accepted, checked before the pixel memory is allocated: a hostile file
// cannot make us reserve gigabytes.
inline constexpr std::int64_t kMaxImagePixels = 200'000'000;
inline constexpr int kMaxImageSide = 65535;

// Checks the size against the limits, then allocates the (uninitialised) pixel memory.
ErrorOr<Image> AllocateImage(int width, int height, PixelKind kind, int depth = 8);
Error CheckImageSize(std::int64_t width, std::int64_t height);

// Row y as 8-bit RGB with colours premultiplied by alpha (transparent comes out black), written
// to `out` (3 bytes a pixel).
void PremultipliedRgbRow(const Image& image, int y, std::uint8_t* out);
// The same for a row held elsewhere, laid out as `image` describes (its pixels are not read).
void PremultipliedRgbRow(const Image& image, const std::uint8_t* row, std::uint8_t* out);

// A copy of the image as 8-bit RGB (opaque kinds) or RGBA (kinds with alpha, or a palette with
// transparent entries).
ErrorOr<Image> ToRgb8(const Image& image);

// The image turned upright for an EXIF orientation of 2 to 8 (mirrored and/or turned by a
// quarter, a half or three quarters); any other value gives the image unchanged.
ErrorOr<Image> OrientImage(Image image, int orientation);

}  // namespace transmuto
