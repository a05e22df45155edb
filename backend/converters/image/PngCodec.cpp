/*
 * Decodes PNG through libspng into an Image, either whole (DecodePng) or a row at a time
 * (PngRowDecoder, for 8-bit non-interlaced RGB/RGBA only), and encodes an Image back to PNG.
 * Encoding picks the colour type from the pixel kind and from whether every pixel is opaque. It
 * writes the palette for paletted images and then pushes rows progressively from a RowSource,
 * converting channels per row when needed. Compression settings come from the `best` flag or from
 * the LooksLikePhoto heuristic, which samples a grid of pixels and counts distinct values.
 */
#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {

namespace {

struct SpngDeleter {
  // Tying the context to a unique_ptr frees it on every early return below.
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

Error spngError(const char* what, int code) {
  return Error::Make(fmt::format("{}: {}", what, spng_strerror(code)));
}

// Sub-byte palette indices to one byte each, in place from the end of each row backwards.
void unpackIndices(Image& image, int bits, std::size_t packedRowBytes) {
  // For 2-bit indices, 4 fit in a byte and the mask is 3.
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  std::vector<std::uint8_t> packed(packedRowBytes);
  // Rows were decoded back to back at the packed stride; going from the last row up never
  // overwrites a packed row not yet read.
  for (int y = image.height - 1; y >= 0; --y) {
    std::uint8_t* row = image.Row(y);
    // The packed row is copied out first because unpacking row y writes over the bytes it is read
    // from.
    std::memcpy(packed.data(), image.pixels.get() + packedRowBytes * static_cast<std::size_t>(y),
                packedRowBytes);
    for (int x = 0; x < image.width; ++x) {
      // PNG packs the leftmost pixel in the high bits. With 2 bits, x = 0 shifts by 6 and x = 3 by
      // 0.
      const int shift = (perByte - 1 - x % perByte) * bits;
      row[x] = static_cast<std::uint8_t>((packed[static_cast<std::size_t>(x / perByte)] >> shift) &
                                         mask);
    }
  }
}

// True for photo-like pixels: most of a grid of samples have colours of their own. Such images
// barely repeat longer strings, so zlib's run-length strategy over the Paeth filter compresses
// them as well as the default search at a fraction of the time; drawings and screenshots, full
// of repeats, keep the default strategy and adaptive filters.
bool looksLikePhoto(const Image& image) {
  return LooksLikePhoto(image, [&](int y) { return image.Row(y); });
}

}  // namespace

bool LooksLikePhoto(const Image& layout, const std::function<const std::uint8_t*(int y)>& row) {
  if (layout.kind != PixelKind::Rgb && layout.kind != PixelKind::Rgba) return false;
  const std::int64_t pixels = std::int64_t{layout.width} * layout.height;
  // Images under 256×256 pixels are never treated as photos.
  if (pixels < 256 * 256) return false;
  std::vector<std::uint64_t> samples;
  samples.reserve(kPhotoGrid * kPhotoGrid);
  const std::size_t bpp = layout.BytesPerPixel();
  for (int gy = 0; gy < kPhotoGrid; ++gy) {
    const std::uint8_t* r = row(PhotoGridRow(layout.height, gy));
    for (int gx = 0; gx < kPhotoGrid; ++gx) {
      const std::uint8_t* p =
          r + bpp * static_cast<std::size_t>(std::int64_t{gx} * layout.width / kPhotoGrid);
      std::uint64_t v = 0;
      // Up to 8 bytes per pixel (RGBA at 16 bits) fit in the key. Byte order is irrelevant because
      // samples are only compared for equality.
      std::memcpy(&v, p, bpp);
      samples.push_back(v);
    }
  }
  std::sort(samples.begin(), samples.end());
  const auto distinct = std::unique(samples.begin(), samples.end()) - samples.begin();
  // A photo is a grid where more than half of the samples are distinct colours.
  return distinct * 2 > kPhotoGrid * kPhotoGrid;
}

ErrorOr<Image> DecodePng(std::string_view data) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return Error::Make("cannot start the PNG decoder");
  spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
  // Caps chunk data at 64 MiB (64 << 20 bytes) so that a crafted chunk length cannot demand huge
  // buffers.
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), data.data(), data.size())) {
    return spngError("invalid PNG", rc);
  }
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return spngError("invalid PNG", rc);
  // The size is checked before anything is allocated from header values.
  if (Error err = CheckImageSize(ihdr.width, ihdr.height)) return err;
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);

  int fmt = SPNG_FMT_PNG;
  int flags = 0;
  PixelKind kind = PixelKind::Rgb;
  // Grey below 8 bits is expanded to one byte by SPNG_FMT_G8. Paletted data below 8 bits stays
  // packed here and is unpacked after decoding.
  int depth = ihdr.bit_depth == 16 ? 16 : 8;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
      kind = PixelKind::Paletted;
      depth = 8;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE:
      kind = PixelKind::Gray;
      if (ihdr.bit_depth < 8) fmt = SPNG_FMT_G8;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      kind = PixelKind::GrayAlpha;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      kind = PixelKind::Rgb;
      break;
    default:
      kind = PixelKind::Rgba;
      break;
  }
  // Paletted images keep tRNS as palette alpha, so only grey and RGB need the expansion; even grey
  // becomes RGBA.
  if (hasTrns && (kind == PixelKind::Gray || kind == PixelKind::Rgb)) {
    // One colour marked transparent: expand to an alpha channel.
    kind = PixelKind::Rgba;
    fmt = depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    flags = SPNG_DECODE_TRNS;
  }
  auto image = AllocateImage(w, h, kind, depth);
  if (!image.ok()) return image.error();
  std::size_t decodedSize = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), fmt, &decodedSize)) {
    return spngError("invalid PNG", rc);
  }
  // For packed palettes decodedSize is smaller than width × height, so only "too big" is rejected.
  if (decodedSize > image->SizeBytes()) return Error::Make("invalid PNG: unexpected row size");
  if (int rc = spng_decode_image(ctx.get(), image->pixels.get(), decodedSize, fmt, flags)) {
    return spngError("invalid PNG", rc);
  }
  if (kind == PixelKind::Paletted) {
    // The packed row length is recovered as decodedSize / height.
    if (ihdr.bit_depth < 8) unpackIndices(*image, ihdr.bit_depth, decodedSize / image->height);
    spng_plte plte{};
    if (int rc = spng_get_plte(ctx.get(), &plte)) return spngError("invalid PNG palette", rc);
    image->palette.resize(plte.n_entries);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      auto& e = image->palette[i];
      e.r = plte.entries[i].red, e.g = plte.entries[i].green, e.b = plte.entries[i].blue;
      // tRNS may cover fewer entries than the palette; the remaining entries stay fully opaque.
      e.a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    }
    // Indices past the palette's end show as opaque black.
    const std::size_t n = image->SizeBytes();
    std::uint8_t maxIndex = 0;
    for (std::size_t i = 0; i < n; ++i) maxIndex = std::max(maxIndex, image->pixels[i]);
    // After this growth every stored index names an entry, up to 256 of them.
    if (maxIndex >= image->palette.size()) image->palette.resize(maxIndex + 1u);
  }
  return image;
}

struct PngRowDecoder::State {
  SpngCtx ctx;
  // Starts at the height and falls by one per DecodeRow call, including failed ones.
  int rowsLeft = 0;
};

PngRowDecoder::~PngRowDecoder() = default;

std::unique_ptr<PngRowDecoder> PngRowDecoder::Open(std::string_view data) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return nullptr;
  spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  spng_ihdr ihdr{};
  spng_trns trns{};
  // Returns null for any file this row path does not handle: bit depth other than 8, interlaced,
  // not RGB/RGBA, carrying a tRNS chunk, or over the size limit.
  if (spng_set_png_buffer(ctx.get(), data.data(), data.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &ihdr) != 0 || ihdr.bit_depth != 8 || ihdr.interlace_method != 0 ||
      (ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR &&
       ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) ||
      spng_get_trns(ctx.get(), &trns) == 0 || CheckImageSize(ihdr.width, ihdr.height)) {
    return nullptr;
  }
  std::unique_ptr<PngRowDecoder> decoder(new PngRowDecoder());
  decoder->layout_.width = static_cast<int>(ihdr.width);
  decoder->layout_.height = static_cast<int>(ihdr.height);
  decoder->layout_.kind =
      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? PixelKind::Rgb : PixelKind::Rgba;
  // A null buffer with the PROGRESSIVE flag only starts decoding; the rows are then pulled one per
  // DecodeRow.
  if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
    return nullptr;
  }
  decoder->state_ = std::make_unique<State>(State{std::move(ctx), decoder->layout_.height});
  return decoder;
}

// `row` must hold layout_.RowBytes(). The call succeeds at most `height` times.
Error PngRowDecoder::DecodeRow(std::uint8_t* row) {
  if (state_->rowsLeft <= 0) return Error::Make("invalid PNG: no more rows");
  const int rc = spng_decode_row(state_->ctx.get(), row, layout_.RowBytes());
  --state_->rowsLeft;
  // The last row answers "end of image"; an earlier one must answer nothing.
  if (rc == SPNG_EOI && state_->rowsLeft == 0) return {};
  if (rc != 0) return spngError("invalid PNG", rc);
  return {};
}

namespace {

// The PNG colour type an image is written as, and its channels: paletted and gray as they are,
// colour images without alpha when every pixel is opaque.
struct PngTarget {
  // The default, for images with some transparency, is RGBA with 4 channels.
  std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int channels = 4;
};

PngTarget pngTarget(const Image& image) {
  switch (image.kind) {
    case PixelKind::Paletted:
      return {SPNG_COLOR_TYPE_INDEXED, 1};
    case PixelKind::Gray:
      return {SPNG_COLOR_TYPE_GRAYSCALE, 1};
    default:
      // An opaque grey+alpha or RGBA image drops its alpha and is written as RGB; otherwise the
      // default RGBA applies.
      if (image.IsOpaque()) return {SPNG_COLOR_TYPE_TRUECOLOR, 3};
      return {};
  }
}

// The palette, with a transparency chunk only when some entry is not opaque.
Error setPalette(spng_ctx* ctx, const Image& image) {
  spng_plte plte{};
  spng_trns trns{};
  // PNG allows at most 256 palette entries; any beyond that are not written.
  plte.n_entries = static_cast<std::uint32_t>(std::min<std::size_t>(image.palette.size(), 256));
  if (plte.n_entries == 0) return Error::Make("PNG encoding failed: empty palette");
  bool anyAlpha = false;
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    const auto& e = image.palette[i];
    plte.entries[i].red = e.r, plte.entries[i].green = e.g, plte.entries[i].blue = e.b;
    trns.type3_alpha[i] = e.a;
    // tRNS stops at the last non-opaque entry. Alphas 255, 128, 255 give n_type3_entries = 2, and
    // the missing entries count as opaque.
    if (e.a != 255) anyAlpha = true, trns.n_type3_entries = i + 1;
  }
  if (int rc = spng_set_plte(ctx, &plte)) return spngError("PNG encoding failed", rc);
  if (anyAlpha) {
    if (int rc = spng_set_trns(ctx, &trns)) return spngError("PNG encoding failed", rc);
  }
  return {};
}

// Hands the rows to the encoder, each converted to the target's channels when they differ.
Error encodeRows(spng_ctx* ctx, const Image& image, int outChannels, RowSource& rows) {
  const int bytesPerSample = image.depth / 8;
  const int inChannels = image.Channels();
  const bool direct = inChannels == outChannels;
  const std::size_t outRow = static_cast<std::size_t>(image.width) * outChannels * bytesPerSample;
  // The scratch row is allocated only when channels must be converted.
  std::vector<std::uint8_t> scratch(direct ? 0 : outRow);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = rows.Row(y);
    if (row == nullptr) return Error::Make("PNG encoding failed: the image's rows ran out");
    if (!direct) {
      // Grey+alpha or RGBA to RGB(A): copy the samples of each pixel into place.
      const std::size_t sampleBytes = static_cast<std::size_t>(bytesPerSample);
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* s = row + static_cast<std::size_t>(x) * inChannels * sampleBytes;
        std::uint8_t* d = scratch.data() + static_cast<std::size_t>(x) * outChannels * sampleBytes;
        if (image.kind == PixelKind::GrayAlpha) {
          // Grey is copied into R, G and B. Its alpha follows only when the target keeps alpha.
          for (int c = 0; c < 3; ++c) std::memcpy(d + c * sampleBytes, s, sampleBytes);
          if (outChannels == 4) std::memcpy(d + 3 * sampleBytes, s + sampleBytes, sampleBytes);
        } else {
          // RGBA written as RGB keeps the first three samples and drops alpha.
          std::memcpy(d, s, 3 * sampleBytes);
        }
      }
      row = scratch.data();
    }
    int rc = spng_encode_row(ctx, row, outRow);
    // The encoder may answer SPNG_EOI after the last row, which is not an error.
    if (rc != 0 && rc != SPNG_EOI) return spngError("PNG encoding failed", rc);
  }
  return {};
}

}  // namespace

ErrorOr<std::string> EncodePng(const Image& image, bool best) {
  ImageRows rows(image);
  // The photo test is skipped when the smallest file is asked for, since `best` overrides its
  // settings.
  const bool photo = !best && looksLikePhoto(image);
  return EncodePngRows(image, best, photo, rows);
}

ErrorOr<std::string> EncodePngRows(const Image& image, bool best, bool photo, RowSource& rows) {
  const PngTarget target = pngTarget(image);
  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error::Make("cannot start the PNG encoder");
  // Filters and compression: the smallest file when asked, a faster path for photographs.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (best) {
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
  } else if (photo) {
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  // Palette indices are written at 8 bits each.
  ihdr.bit_depth = static_cast<std::uint8_t>(image.kind == PixelKind::Paletted ? 8 : image.depth);
  ihdr.color_type = target.color_type;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return spngError("PNG encoding failed", rc);
  if (image.kind == PixelKind::Paletted) {
    if (Error err = setPalette(ctx.get(), image)) return err;
  }
  // FINALIZE makes the encoder close the file itself after the last row is pushed. PROGRESSIVE
  // means encodeRows supplies the rows.
  if (int rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                 SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
    return spngError("PNG encoding failed", rc);
  }
  if (Error err = encodeRows(ctx.get(), image, target.channels, rows)) return err;
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return spngError("PNG encoding failed", error);
  // The buffer belongs to the caller; it is copied into the string and then released with free.
  std::string out(static_cast<const char*>(buffer), length);
  std::free(buffer);
  return out;
}

}  // namespace transmuto
