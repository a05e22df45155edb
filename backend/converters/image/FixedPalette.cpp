// GIF output maps onto one fixed palette with plain Floyd-Steinberg diffusion; quantisers in
// libraries compute a palette from the image instead, so the mapping is written here.
#include "backend/converters/image/FixedPalette.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace transmuto {

namespace {

std::array<PaletteEntry, 256> buildPalette() {
  // The cube is cut into 4 levels of red; within each, 4 levels of brightness v hold 16
  // entries: every (g, b) pair, scaled so that the brightest component reaches the shade.
  std::array<PaletteEntry, 256> palette{};
  int i = 0;
  for (int r = 0; r != 4; ++r) {
    for (int v = 0; v != 4; ++v, i += 16) {
      int j = v - r;
      for (int g = 0; g != 4; ++g) {
        for (int b = 0; b != 4; ++b, ++j) {
          const int den = std::max({r, g, b});
          PaletteEntry e;
          if (den == 0) {
            e.r = e.g = e.b = static_cast<std::uint8_t>(0x11 * v);
          } else {
            const int num = 17 * (4 * den + v);
            e.r = static_cast<std::uint8_t>(r * num / den);
            e.g = static_cast<std::uint8_t>(g * num / den);
            e.b = static_cast<std::uint8_t>(b * num / den);
          }
          palette[static_cast<std::size_t>(i + (j & 0x0f))] = e;
        }
      }
    }
  }
  return palette;
}

// Nearest palette entry for every colour at 6 bits a channel, computed once: an exact search
// over 256 entries per pixel would dominate the conversion.
constexpr int kLutBits = 6;
constexpr int kLutSize = 1 << kLutBits;

const std::vector<std::uint8_t>& nearestTable() {
  static const std::vector<std::uint8_t> table = [] {
    const auto& palette = FixedPalette();
    std::vector<std::uint8_t> t(static_cast<std::size_t>(kLutSize) * kLutSize * kLutSize);
    const int step = 256 / kLutSize;
    for (int r = 0; r < kLutSize; ++r) {
      for (int g = 0; g < kLutSize; ++g) {
        for (int b = 0; b < kLutSize; ++b) {
          const int cr = r * step + step / 2, cg = g * step + step / 2, cb = b * step + step / 2;
          int best = 0, bestDist = 1 << 30;
          for (int k = 0; k < 256; ++k) {
            const auto& e = palette[static_cast<std::size_t>(k)];
            const int dr = cr - e.r, dg = cg - e.g, db = cb - e.b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) bestDist = d, best = k;
          }
          t[static_cast<std::size_t>((r << (2 * kLutBits)) | (g << kLutBits) | b)] =
              static_cast<std::uint8_t>(best);
        }
      }
    }
    return t;
  }();
  return table;
}

int distance(const PaletteEntry& a, const PaletteEntry& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The pair of entries closest to each other: the first is given up, the second stands in.
std::pair<std::uint8_t, std::uint8_t> closestPair() {
  const auto& palette = FixedPalette();
  std::pair<std::uint8_t, std::uint8_t> best{0, 1};
  int bestDist = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      if (i == j) continue;
      const int d = distance(palette[static_cast<std::size_t>(i)], palette[static_cast<std::size_t>(j)]);
      if (d < bestDist) {
        bestDist = d;
        best = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j)};
      }
    }
  }
  return best;
}

const std::pair<std::uint8_t, std::uint8_t>& slot() {
  static const auto pair = closestPair();
  return pair;
}

// Row y as one byte a pixel: 1 where the pixel is fully transparent (its alpha rounds to 0 at
// 8 bits), else 0.
void clearPixelRow(const Image& image, int y, std::uint8_t* out) {
  const std::uint8_t* row = image.Row(y);
  const auto* wide = reinterpret_cast<const std::uint16_t*>(row);
  const int ch = image.Channels();
  for (int x = 0; x < image.width; ++x) {
    bool clear = false;
    if (image.kind == PixelKind::Paletted) {
      clear = row[x] < image.palette.size() && image.palette[row[x]].a == 0;
    } else if (image.HasAlphaChannel()) {
      const std::size_t at = static_cast<std::size_t>(x) * ch + ch - 1;
      clear = image.depth == 16 ? wide[at] < 129 : row[at] == 0;
    }
    out[x] = clear ? 1 : 0;
  }
}

// True when any pixel of the image is fully transparent.
bool hasClearPixel(const Image& image) {
  if (image.kind != PixelKind::Paletted && !image.HasAlphaChannel()) return false;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    clearPixelRow(image, y, mask.data());
    if (std::find(mask.begin(), mask.end(), 1) != mask.end()) return true;
  }
  return false;
}

}  // namespace

std::uint8_t TransparentSlot() { return slot().first; }
std::uint8_t TransparentSlotStandIn() { return slot().second; }

const std::array<PaletteEntry, 256>& FixedPalette() {
  static const std::array<PaletteEntry, 256> palette = buildPalette();
  return palette;
}

ErrorOr<Image> DitherToFixedPalette(const Image& image) {
  auto out = AllocateImage(image.width, image.height, PixelKind::Paletted);
  if (!out.ok()) return out.error();
  const auto& palette = FixedPalette();
  out->palette.assign(palette.begin(), palette.end());
  const auto& lut = nearestTable();
  const bool withClear = hasClearPixel(image);
  const std::uint8_t clearIndex = TransparentSlot(), standIn = TransparentSlotStandIn();
  if (withClear) out->palette[clearIndex] = PaletteEntry{0, 0, 0, 0};
  const int w = image.width;
  std::vector<std::uint8_t> clearRow(withClear ? static_cast<std::size_t>(w) : 0);
  // Rows are read straight from 8-bit RGB images, other kinds converted a row at a time: no
  // second copy of the image.
  const bool direct = image.kind == PixelKind::Rgb && image.depth == 8;
  std::vector<std::uint8_t> rowBuffer(direct ? 0 : static_cast<std::size_t>(w) * 3);
  // Errors of the current and the next row, one slot of margin on each side, 3 channels.
  std::vector<int> cur(static_cast<std::size_t>(w + 2) * 3, 0), next(cur.size(), 0);
  constexpr int shift = 8 - kLutBits;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.Row(y);
    if (!direct) {
      PremultipliedRgbRow(image, y, rowBuffer.data());
      src = rowBuffer.data();
    }
    std::uint8_t* dst = out->Row(y);
    std::fill(next.begin(), next.end(), 0);
    if (withClear) clearPixelRow(image, y, clearRow.data());
    for (int x = 0; x < w; ++x) {
      // A transparent pixel takes the transparent entry and passes no error on.
      if (withClear && clearRow[static_cast<std::size_t>(x)] != 0) {
        dst[x] = clearIndex;
        continue;
      }
      const std::uint8_t* p = src + static_cast<std::size_t>(x) * 3;
      int want[3];
      for (int c = 0; c < 3; ++c) {
        const int v = p[c];
        // Errors are kept in 1/16ths.
        want[c] = std::clamp(v + (cur[static_cast<std::size_t>(x + 1) * 3 + c] + 8) / 16, 0, 255);
      }
      std::uint8_t idx =
          lut[static_cast<std::size_t>(((want[0] >> shift) << (2 * kLutBits)) |
                                       ((want[1] >> shift) << kLutBits) | (want[2] >> shift))];
      if (withClear && idx == clearIndex) idx = standIn;
      dst[x] = idx;
      const auto& e = palette[idx];
      const int got[3] = {e.r, e.g, e.b};
      for (int c = 0; c < 3; ++c) {
        const int err = want[c] - got[c];
        cur[static_cast<std::size_t>(x + 2) * 3 + c] += err * 7;
        next[static_cast<std::size_t>(x) * 3 + c] += err * 3;
        next[static_cast<std::size_t>(x + 1) * 3 + c] += err * 5;
        next[static_cast<std::size_t>(x + 2) * 3 + c] += err;
      }
    }
    std::swap(cur, next);
  }
  return out;
}

}  // namespace transmuto
