// BMP is read and written here by hand: no packaged library covers the variants we read (RLE,
// bit fields, v4/v5 alpha) together with the bit-depth rules we write.
#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <vector>

#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {

namespace {

std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

Error bmpError(const std::string& why) { return Error::Make("invalid BMP: " + why); }

// One channel described by a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      bits = std::popcount(m);
    }
  }
  std::uint8_t get(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t raw = (v & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
    return static_cast<std::uint8_t>((raw * 255u + max / 2) / max);
  }
};

// Decodes RLE8 or RLE4 data into one index per pixel. Rows count from the bottom unless
// topDown; pixels the stream never sets keep index 0.
Error decodeRle(const unsigned char* p, std::size_t size, Image& image, bool rle4, bool topDown) {
  std::memset(image.pixels.get(), 0, image.SizeBytes());
  int x = 0, line = 0;
  std::size_t i = 0;
  auto put = [&](int index) {
    if (x < image.width && line < image.height) {
      const int y = topDown ? line : image.height - 1 - line;
      image.Row(y)[x] = static_cast<std::uint8_t>(index);
    }
    ++x;
  };
  while (i + 1 < size) {
    const unsigned count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (unsigned k = 0; k < count; ++k)
        put(rle4 ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    if (value == 0) {
      x = 0, ++line;
    } else if (value == 1) {
      return {};
    } else if (value == 2) {
      if (i + 2 > size) return bmpError("truncated RLE data");
      x += p[i], line += p[i + 1];
      i += 2;
    } else {
      const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
      if (i + bytes > size) return bmpError("truncated RLE data");
      for (unsigned k = 0; k < value; ++k) {
        const unsigned b = p[i + (rle4 ? k / 2 : k)];
        put(rle4 ? (k % 2 == 0 ? b >> 4 : b & 15) : b);
      }
      i += (bytes + 1) & ~std::size_t{1};
    }
    if (line >= image.height) return {};
  }
  return {};  // a stream without its end marker keeps what it set
}

// What the file and information headers say, as far as decoding needs it.
struct BmpHeader {
  std::uint32_t data_offset = 0;
  std::int64_t width = 0, height = 0;
  int bpp = 0;
  std::uint32_t compression = 0, colors_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t palette_entry_size = 4;
  std::size_t after_header = 0;  // where the palette (or the pixels) start
  bool top_down = false;
};

// Reads the BITMAPINFOHEADER family (v3 to v5) after the first 40 bytes: the bit masks, from
// the header itself or right after it.
Error readInfoHeader(const unsigned char* p, std::size_t size, std::uint32_t header_size,
                     BmpHeader& hd) {
  const unsigned char* h = p + 14;
  if (header_size < 40) return bmpError("bad header");
  hd.width = static_cast<std::int32_t>(u32(h + 4));
  hd.height = static_cast<std::int32_t>(u32(h + 8));
  hd.bpp = u16(h + 14);
  hd.compression = u32(h + 16);
  hd.colors_used = u32(h + 32);
  if (hd.compression == 3 || hd.compression == 6) {
    const std::size_t maskCount = hd.compression == 6 ? 4 : 3;
    if (header_size >= 52) {
      for (std::size_t k = 0; k < 4 && 40 + k * 4 + 4 <= header_size; ++k)
        hd.masks[k] = u32(h + 40 + k * 4);
    } else {
      if (hd.after_header + maskCount * 4 > size) return bmpError("truncated bit masks");
      for (std::size_t k = 0; k < maskCount; ++k) hd.masks[k] = u32(p + hd.after_header + k * 4);
      hd.after_header += maskCount * 4;
    }
  }
  return {};
}

// Reads and checks the headers: a size we take, a compression and bit depth we decode, pixel
// data inside the file.
ErrorOr<BmpHeader> readBmpHeader(const unsigned char* p, std::size_t size) {
  if (size < 26 || p[0] != 'B' || p[1] != 'M') return bmpError("not a BMP file");
  BmpHeader hd;
  hd.data_offset = u32(p + 10);
  const std::uint32_t headerSize = u32(p + 14);
  if (headerSize < 12 || 14 + std::size_t{headerSize} > size) return bmpError("bad header");
  hd.after_header = 14 + headerSize;
  if (headerSize == 12) {
    const unsigned char* h = p + 14;
    hd.width = u16(h + 4), hd.height = static_cast<std::int16_t>(u16(h + 6)), hd.bpp = u16(h + 10);
    hd.palette_entry_size = 3;
  } else if (Error err = readInfoHeader(p, size, headerSize, hd)) {
    return err;
  }
  hd.top_down = hd.height < 0;
  if (hd.top_down) hd.height = -hd.height;
  if (Error err = CheckImageSize(hd.width, hd.height)) return err;
  const std::uint32_t compression = hd.compression;
  if (compression == 4 || compression == 5)
    return bmpError("embedded JPEG or PNG data is not supported");
  if (compression > 3 && compression != 6)
    return bmpError(fmt::format("unknown compression {}", compression));
  if ((compression == 1 && hd.bpp != 8) || (compression == 2 && hd.bpp != 4))
    return bmpError("bad RLE bit depth");
  const int bpp = hd.bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return bmpError(fmt::format("unsupported bit depth {}", bpp));
  }
  if (hd.data_offset >= size) return bmpError("no pixel data");
  return hd;
}

// 1, 4 and 8 bits a pixel: the palette, then the indices, packed or run-length encoded.
ErrorOr<Image> decodePaletted(const unsigned char* p, std::size_t size, const BmpHeader& hd) {
  const int w = static_cast<int>(hd.width), ht = static_cast<int>(hd.height);
  const int bpp = hd.bpp;
  std::size_t entries = hd.colors_used != 0 ? hd.colors_used : (std::size_t{1} << bpp);
  if (entries > 256) return bmpError("palette too large");
  const std::size_t available = hd.data_offset > hd.after_header
                                    ? (hd.data_offset - hd.after_header) / hd.palette_entry_size
                                    : 0;
  entries = std::min(entries, available);
  if (entries == 0) return bmpError("missing palette");
  auto image = AllocateImage(w, ht, PixelKind::Paletted);
  if (!image.ok()) return image.error();
  image->palette.resize(entries);
  for (std::size_t k = 0; k < entries; ++k) {
    const unsigned char* e = p + hd.after_header + k * hd.palette_entry_size;
    image->palette[k] = PaletteEntry{e[2], e[1], e[0], 255};
  }
  if (hd.compression == 1 || hd.compression == 2) {
    if (Error err = decodeRle(p + hd.data_offset, size - hd.data_offset, *image,
                              hd.compression == 2, hd.top_down))
      return err;
  } else {
    const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
    if (stride * ht > size - hd.data_offset) return bmpError("truncated pixel data");
    const unsigned mask = (1u << bpp) - 1;
    for (int y = 0; y < ht; ++y) {
      const unsigned char* src =
          p + hd.data_offset + stride * static_cast<std::size_t>(hd.top_down ? y : ht - 1 - y);
      std::uint8_t* dst = image->Row(y);
      for (int x = 0; x < w; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * bpp;
        dst[x] = static_cast<std::uint8_t>((src[bit / 8] >> (8 - bpp - bit % 8)) & mask);
      }
    }
  }
  // An index past the palette shows as black rather than failing.
  std::uint8_t maxIndex = 0;
  for (std::size_t k = 0; k < image->SizeBytes(); ++k)
    maxIndex = std::max(maxIndex, image->pixels[k]);
  if (maxIndex >= image->palette.size()) image->palette.resize(maxIndex + 1u);
  return image;
}

// 16, 24 and 32 bits a pixel: channels by bit masks (given, or the defaults of the depth).
ErrorOr<Image> decodeDirect(const unsigned char* p, std::size_t size, const BmpHeader& hd) {
  const int w = static_cast<int>(hd.width), ht = static_cast<int>(hd.height);
  const int bpp = hd.bpp;
  const std::uint32_t compression = hd.compression;
  if (compression != 0 && compression != 3 && compression != 6) return bmpError("bad compression");
  std::uint32_t masks[4] = {hd.masks[0], hd.masks[1], hd.masks[2], hd.masks[3]};
  const bool fields = compression == 3 || compression == 6;
  if (!fields) {
    if (bpp == 16)
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    masks[3] = 0;
  }
  if (bpp == 24) masks[3] = 0;
  const bool alpha = masks[3] != 0;
  const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  auto image = AllocateImage(w, ht, alpha ? PixelKind::Rgba : PixelKind::Rgb);
  if (!image.ok()) return image.error();
  const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
  if (stride * ht > size - hd.data_offset) return bmpError("truncated pixel data");
  const int oc = alpha ? 4 : 3;
  for (int y = 0; y < ht; ++y) {
    const unsigned char* src =
        p + hd.data_offset + stride * static_cast<std::size_t>(hd.top_down ? y : ht - 1 - y);
    std::uint8_t* dst = image->Row(y);
    for (int x = 0; x < w; ++x, dst += oc) {
      if (bpp == 24) {
        const unsigned char* s = src + static_cast<std::size_t>(x) * 3;
        dst[0] = s[2], dst[1] = s[1], dst[2] = s[0];
        continue;
      }
      const std::uint32_t v = bpp == 16 ? u16(src + static_cast<std::size_t>(x) * 2)
                                        : u32(src + static_cast<std::size_t>(x) * 4);
      dst[0] = r.get(v), dst[1] = g.get(v), dst[2] = b.get(v);
      if (alpha) dst[3] = a.get(v);
    }
  }
  return image;
}

void put16(unsigned char* d, std::uint32_t v) { d[0] = v & 0xff, d[1] = (v >> 8) & 0xff; }
void put32(unsigned char* d, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xff);
}

// How an image is written: 8-bit paletted (paletted and gray images), 32-bit with alpha (when
// some pixel is not opaque), else 24-bit.
struct BmpLayout {
  bool paletted = false;
  bool with_alpha = false;
  int bpp = 24;
  std::uint32_t info_size = 40;
  std::uint32_t palette_bytes = 0;
  std::size_t stride = 0;
  std::size_t pixel_bytes = 0;
  std::size_t offset = 0;  // of the pixels
  std::size_t total = 0;
};

BmpLayout bmpLayout(const Image& image) {
  BmpLayout l;
  l.paletted = (image.kind == PixelKind::Paletted && image.palette.size() <= 256) ||
               (image.kind == PixelKind::Gray && image.depth == 8);
  const bool rgba8 = image.depth == 8 && image.HasAlphaChannel();
  l.with_alpha = rgba8 && !image.IsOpaque();
  l.bpp = l.paletted ? 8 : l.with_alpha ? 32 : 24;
  l.info_size = l.with_alpha ? 108 : 40;
  l.palette_bytes = l.paletted ? 256 * 4 : 0;
  l.stride = ((std::size_t(image.width) * l.bpp + 31) / 32) * 4;
  l.pixel_bytes = l.stride * static_cast<std::size_t>(image.height);
  l.offset = 14 + l.info_size + l.palette_bytes;
  l.total = l.offset + l.pixel_bytes;
  return l;
}

// The file header, the information header (v4 with its masks when alpha is kept) and, for a
// paletted image, its 256 palette entries (gray levels for a gray image).
void writeBmpHeaders(const Image& image, const BmpLayout& l, unsigned char* o) {
  o[0] = 'B', o[1] = 'M';
  put32(o + 2, static_cast<std::uint32_t>(l.total));
  put32(o + 10, static_cast<std::uint32_t>(l.offset));
  unsigned char* info = o + 14;
  put32(info, l.info_size);
  put32(info + 4, static_cast<std::uint32_t>(image.width));
  put32(info + 8, static_cast<std::uint32_t>(image.height));
  put16(info + 12, 1);
  put16(info + 14, static_cast<std::uint32_t>(l.bpp));
  put32(info + 16, l.with_alpha ? 3 : 0);
  put32(info + 20, static_cast<std::uint32_t>(l.pixel_bytes));
  put32(info + 24, 2835), put32(info + 28, 2835);  // 72 dpi
  if (l.paletted) put32(info + 32, 256);
  if (l.with_alpha) {
    put32(info + 40, 0x00FF0000), put32(info + 44, 0x0000FF00);
    put32(info + 48, 0x000000FF), put32(info + 52, 0xFF000000);
    put32(info + 56, 0x73524742);  // 'sRGB'
  }
  if (!l.paletted) return;
  unsigned char* pal = o + 14 + l.info_size;
  for (int k = 0; k < 256; ++k) {
    PaletteEntry e{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                   static_cast<std::uint8_t>(k), 255};
    if (image.kind == PixelKind::Paletted) {
      e = static_cast<std::size_t>(k) < image.palette.size()
              ? image.palette[static_cast<std::size_t>(k)]
              : PaletteEntry{0, 0, 0, 255};
    }
    pal[k * 4] = e.b, pal[k * 4 + 1] = e.g, pal[k * 4 + 2] = e.r, pal[k * 4 + 3] = 0;
  }
}

// The rows, bottom first: indices as they are, or BGR(A) from 8-bit RGB(A).
void writeBmpPixels(const Image& src, const BmpLayout& l, unsigned char* o) {
  const int w = src.width, h = src.height;
  const int ic = src.Channels();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = src.Row(y);
    unsigned char* d = o + l.offset + l.stride * static_cast<std::size_t>(h - 1 - y);
    if (l.paletted) {
      std::memcpy(d, s, static_cast<std::size_t>(w));
      continue;
    }
    for (int x = 0; x < w; ++x, s += ic) {
      unsigned r = s[0], g = s[1], b = s[2];
      const unsigned a = ic == 4 ? s[3] : 255;
      if (ic == 4 && !l.with_alpha && a != 255) {
        // Colours premultiplied when alpha is not kept.
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      d[0] = static_cast<unsigned char>(b), d[1] = static_cast<unsigned char>(g),
      d[2] = static_cast<unsigned char>(r);
      if (l.with_alpha)
        d[3] = static_cast<unsigned char>(a), d += 4;
      else
        d += 3;
    }
  }
}

}  // namespace

ErrorOr<Image> DecodeBmp(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  auto header = readBmpHeader(p, data.size());
  if (!header.ok()) return header.error();
  if (header->bpp <= 8) return decodePaletted(p, data.size(), *header);
  return decodeDirect(p, data.size(), *header);
}

ErrorOr<std::string> EncodeBmp(const Image& image) {
  const BmpLayout layout = bmpLayout(image);
  if (layout.total > 0xFFFFFFFFu) return Error::Make("image too large for BMP");
  // Pixels of other kinds and depths are written from an 8-bit RGB(A) copy.
  Image rgbCopy;
  const Image* src = &image;
  if (!layout.paletted &&
      !(image.depth == 8 && (image.kind == PixelKind::Rgb || image.kind == PixelKind::Rgba))) {
    auto converted = ToRgb8(image);
    if (!converted.ok()) return converted.error();
    rgbCopy = std::move(*converted);
    src = &rgbCopy;
  }
  std::string out(layout.total, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  writeBmpHeaders(image, layout, o);
  writeBmpPixels(*src, layout, o);
  return out;
}

}  // namespace transmuto
