/*
 * Decodes images from bytes in memory. DecodeTiff drives libtiff, obtained through
 * DecoderTiffLibrary, over a MemoryFile using client callbacks, then hands back libtiff's RGBA
 * raster as an Image. DecodeByContent picks a decoder from the leading magic bytes.
 */
#include <fmt/format.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/TiffLibrary.h"

namespace transmuto {

namespace {

// A read cursor over borrowed bytes. The data must outlive the TIFF handle.
struct MemoryFile {
  std::string_view data;
  toff_t pos = 0;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // A position at or past the end, which a seek may leave, reads as 0 bytes.
  if (f->pos >= f->data.size() || size <= 0) return 0;
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(size), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
// The file is opened read-only, so any write fails with -1.
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // Any whence other than SEEK_CUR or SEEK_END counts from the start.
  toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
  f->pos = base + off;
  return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }

// Silences libtiff's messages; failures still surface through null or zero return values.
void quietHandler(const char*, const char*, va_list) {}

}  // namespace

ErrorOr<Image> DecodeTiff(std::string_view data) {
  const auto loaded = DecoderTiffLibrary();
  if (!loaded.ok()) return loaded.error();
  const TiffLibrary& lib = *loaded;
  lib.set_warning_handler(quietHandler);
  lib.set_error_handler(quietHandler);
  MemoryFile file{data};
  // In libtiff's mode string, "m" turns off memory mapping, which does not apply to client
  // callbacks.
  TIFF* tif = lib.client_open("memory", "rm", &file, readProc, writeProc, seekProc, closeProc,
                              sizeProc, nullptr, nullptr);
  if (tif == nullptr) return Error::Make("invalid TIFF");
  std::uint32_t w = 0, h = 0;
  lib.get_field(tif, TIFFTAG_IMAGEWIDTH, &w);
  lib.get_field(tif, TIFFTAG_IMAGELENGTH, &h);
  // The size is checked before the RGBA buffer is allocated, and the handle is closed on every
  // early return.
  if (Error err = CheckImageSize(w, h)) {
    lib.close(tif);
    return err;
  }
  auto image = AllocateImage(static_cast<int>(w), static_cast<int>(h), PixelKind::Rgba);
  if (!image.ok()) {
    lib.close(tif);
    return image.error();
  }
  // The RGBA reader hands back one 32-bit word per pixel with red in the lowest byte.
  auto* raster = reinterpret_cast<std::uint32_t*>(image->pixels.get());
  // ORIENTATION_TOPLEFT makes row 0 the top row, matching Image's row order.
  const int ok = lib.read_rgba_image_oriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0);
  lib.close(tif);
  if (!ok) return Error::Make("invalid TIFF: the image data cannot be decoded");
  // On little-endian machines each word's bytes are already R, G, B, A; only big-endian machines
  // need them reordered in place.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
      const std::uint32_t v = raster[i];
      auto* px = reinterpret_cast<std::uint8_t*>(raster + i);
      px[0] = TIFFGetR(v), px[1] = TIFFGetG(v), px[2] = TIFFGetB(v), px[3] = TIFFGetA(v);
    }
  }
  return image;
}

ErrorOr<Image> DecodeByContent(std::string_view data) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return data.size() >= at + magic.size() && data.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return DecodePng(data);
  if (starts("GIF87a") || starts("GIF89a")) return DecodeGif(data);
  if (starts("\xFF\xD8\xFF")) return DecodeJpeg(data);
  if (starts("BM")) return DecodeBmp(data);
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) {
    return DecodeTiff(data);
  }
  // WebP needs "RIFF" at offset 0 and "WEBP" at offset 8.
  if (starts("RIFF") && starts("WEBP", 8)) return DecodeWebp(data);
  return Error::Make("image: unknown format");
}

}  // namespace transmuto
