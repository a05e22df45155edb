/*
 * Works on the in-memory Image: counting channels, testing opacity, checking size limits and
 * converting pixels to 8-bit forms. AllocateImage runs CheckImageSize before making pixel memory,
 * so ToRgb8 and OrientImage, which allocate through it, keep the same limits. Sixteen-bit samples
 * are reduced to eight bits by rounding with (v + 128) / 257, both in sample8 and in ToRgb8. A
 * paletted index past the palette's end reads as opaque black in both conversions.
 */
#include "backend/converters/image/Image.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "backend/utils/FileIO.h"

namespace transmuto {

int Image::Channels() const {
  switch (kind) {
    case PixelKind::Gray:
    case PixelKind::Paletted:
      return 1;
    case PixelKind::GrayAlpha:
      return 2;
    case PixelKind::Rgb:
      return 3;
    case PixelKind::Rgba:
      return 4;
  }
  // Reached only when kind holds a value outside the enumerators; one channel is the fallback.
  return 1;
}

bool Image::IsOpaque() const {
  if (kind == PixelKind::Paletted) {
    // One flag per possible index byte, so only entries some pixel uses are tested: a transparent
    // entry that no pixel uses leaves the image opaque.
    std::array<bool, 256> used{};
    const std::uint8_t* p = pixels.get();
    const std::size_t n = SizeBytes();
    for (std::size_t i = 0; i < n; ++i) used[p[i]] = true;
    // Indices past the palette's end have no entry and are not tested.
    for (std::size_t i = 0; i < palette.size() && i < used.size(); ++i) {
      if (used[i] && palette[i].a != 255) return false;
    }
    return true;
  }
  if (!HasAlphaChannel()) return true;
  const int channels = Channels();
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (depth == 16) {
    const auto* s = reinterpret_cast<const std::uint16_t*>(pixels.get());
    for (std::size_t i = 0; i < n; ++i) {
      // Alpha is the last sample of each pixel: s[4i + 3] for Rgba, s[2i + 1] for GrayAlpha.
      if (s[i * channels + channels - 1] != 0xffff) return false;
    }
    return true;
  }
  const std::uint8_t* s = pixels.get();
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i * channels + channels - 1] != 0xff) return false;
  }
  return true;
}

// The sizes are 64-bit so width * height cannot overflow. For example, 20000x20000 passes both
// side checks, but its 400,000,000 pixels exceed the pixel limit and are refused.
Error CheckImageSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) {
    return Error::Make(fmt::format("invalid image size {}x{}", width, height));
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return Error::Make(
        fmt::format("image too large: {}x{} (at most {} pixels a side and {} pixels in all)", width,
                    height, kMaxImageSide, kMaxImagePixels));
  }
  return {};
}

ErrorOr<Image> AllocateImage(int width, int height, PixelKind kind, int depth) {
  if (Error err = CheckImageSize(width, height)) return err;
  Image image;
  image.width = width;
  image.height = height;
  image.kind = kind;
  image.depth = depth;
  // The bytes are left uninitialised, so a caller must write every pixel before reading it.
  image.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(image.SizeBytes());
  // Large images are touched page by page as they are decoded; huge pages save most of the
  // page faults.
  AdviseHugePages(image.pixels.get(), image.SizeBytes());
  return image;
}

namespace {

// Rounds 16 to 8 bits to the nearest value: 65535 gives 255 and 32896 gives 128. For 16-bit
// images, i counts samples, not bytes.
std::uint8_t sample8(const Image& image, const std::uint8_t* row, std::size_t i) {
  if (image.depth == 16) {
    return static_cast<std::uint8_t>((reinterpret_cast<const std::uint16_t*>(row)[i] + 128u) /
                                     257u);
  }
  return row[i];
}

}  // namespace

void PremultipliedRgbRow(const Image& image, int y, std::uint8_t* out) {
  PremultipliedRgbRow(image, image.Row(y), out);
}

void PremultipliedRgbRow(const Image& image, const std::uint8_t* row, std::uint8_t* out) {
  const int ch = image.Channels();
  for (int x = 0; x < image.width; ++x, out += 3) {
    unsigned r = 0, g = 0, b = 0, a = 255;
    // i is the index of pixel x's first sample; sample8 scales it by the sample width.
    const std::size_t i = static_cast<std::size_t>(x) * ch;
    switch (image.kind) {
      case PixelKind::Paletted: {
        const std::uint8_t idx = row[x];
        if (idx < image.palette.size()) {
          const auto& e = image.palette[idx];
          r = e.r, g = e.g, b = e.b, a = e.a;
        }
        break;
      }
      case PixelKind::Gray:
        r = g = b = sample8(image, row, i);
        break;
      case PixelKind::GrayAlpha:
        r = g = b = sample8(image, row, i);
        a = sample8(image, row, i + 1);
        break;
      case PixelKind::Rgb:
        r = sample8(image, row, i), g = sample8(image, row, i + 1), b = sample8(image, row, i + 2);
        break;
      case PixelKind::Rgba:
        r = sample8(image, row, i), g = sample8(image, row, i + 1), b = sample8(image, row, i + 2);
        a = sample8(image, row, i + 3);
        break;
    }
    // Premultiplies with rounding: r = 200 and a = 128 give (25600 + 127) / 255 = 100. It is
    // skipped at a = 255, where it would leave the values unchanged.
    if (a != 255) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
    out[0] = static_cast<std::uint8_t>(r), out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
  }
}

ErrorOr<Image> ToRgb8(const Image& image) {
  // Already 8-bit RGB or RGBA, so the bytes are copied as they stand into an image of the same
  // kind.
  if (image.depth == 8 && (image.kind == PixelKind::Rgb || image.kind == PixelKind::Rgba)) {
    auto copy = AllocateImage(image.width, image.height, image.kind);
    if (!copy.ok()) return copy.error();
    std::memcpy(copy->pixels.get(), image.pixels.get(), image.SizeBytes());
    return copy;
  }
  bool alpha = image.HasAlphaChannel();
  if (image.kind == PixelKind::Paletted) {
    // Any non-opaque palette entry, used or not, makes the output RGBA.
    for (const auto& e : image.palette) alpha = alpha || e.a != 255;
  }
  auto out = AllocateImage(image.width, image.height, alpha ? PixelKind::Rgba : PixelKind::Rgb);
  if (!out.ok()) return out.error();
  const int oc = alpha ? 4 : 3;
  const int ic = image.Channels();
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* d = out->Row(y);
    const std::uint8_t* s8 = image.Row(y);
    // The same row viewed as 16-bit samples; it is read only when depth is 16.
    const auto* s16 = reinterpret_cast<const std::uint16_t*>(s8);
    for (int x = 0; x < image.width; ++x, d += oc) {
      std::uint8_t px[4] = {0, 0, 0, 255};
      if (image.kind == PixelKind::Paletted) {
        const std::uint8_t idx = s8[x];
        if (idx < image.palette.size()) {
          const auto& e = image.palette[idx];
          px[0] = e.r, px[1] = e.g, px[2] = e.b, px[3] = e.a;
        } else {
          px[3] = 255;
        }
      } else {
        std::uint8_t v[4];
        for (int c = 0; c < ic; ++c) {
          v[c] = image.depth == 16 ? static_cast<std::uint8_t>((s16[x * ic + c] + 128u) / 257u)
                                   : s8[x * ic + c];
        }
        switch (image.kind) {
          case PixelKind::Gray:
            px[0] = px[1] = px[2] = v[0];
            break;
          case PixelKind::GrayAlpha:
            px[0] = px[1] = px[2] = v[0];
            px[3] = v[1];
            break;
          case PixelKind::Rgb:
            px[0] = v[0], px[1] = v[1], px[2] = v[2];
            break;
          // Only Rgba reaches here, since Paletted is handled above; its four values are copied
          // whole.
          default:
            std::memcpy(px, v, 4);
        }
      }
      // Only oc bytes are copied, so px[3] is dropped for RGB output.
      std::memcpy(d, px, static_cast<std::size_t>(oc));
    }
  }
  return out;
}

// The image is taken by value; any orientation outside 2..8 returns it unchanged. Each destination
// pixel is copied from the source pixel its mapping names, and orientations 5 to 8 swap width and
// height. For orientation 6 with w = 4 and h = 2, the destination is 2x4, and its (0, 0) takes
// source (0, 1), the bottom-left pixel: this is a clockwise quarter turn.
ErrorOr<Image> OrientImage(Image src, int orientation) {
  if (orientation < 2 || orientation > 8) return src;
  const bool swap = orientation >= 5;
  const int w = src.width, h = src.height;
  auto dst = AllocateImage(swap ? h : w, swap ? w : h, src.kind, src.depth);
  if (!dst.ok()) return dst.error();
  // The palette is copied so the moved indices still refer to the same colours.
  dst->palette = src.palette;
  // Whole pixels are copied by their byte size, so every kind and depth is handled the same way.
  const std::size_t bpp = src.BytesPerPixel();
  for (int oy = 0; oy < dst->height; ++oy) {
    std::uint8_t* out = dst->Row(oy);
    for (int ox = 0; ox < dst->width; ++ox) {
      int sx = ox, sy = oy;
      switch (orientation) {
        case 2:
          sx = w - 1 - ox;
          break;
        case 3:
          sx = w - 1 - ox;
          sy = h - 1 - oy;
          break;
        case 4:
          sy = h - 1 - oy;
          break;
        case 5:
          sx = oy;
          sy = ox;
          break;
        case 6:
          sx = oy;
          sy = h - 1 - ox;
          break;
        case 7:
          sx = w - 1 - oy;
          sy = h - 1 - ox;
          break;
        case 8:
          sx = w - 1 - oy;
          sy = ox;
          break;
        default:
          break;
      }
      std::memcpy(out + static_cast<std::size_t>(ox) * bpp,
                  src.Row(sy) + static_cast<std::size_t>(sx) * bpp, bpp);
    }
  }
  return dst;
}


}  // namespace transmuto
