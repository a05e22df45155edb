#include <fmt/format.h>
#include <libexif/exif-data.h>
#include <turbojpeg.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {

namespace {

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

Error tjError(void* handle, const char* what) {
  return Error::Make(fmt::format("{}: {}", what, tjGetErrorStr2(handle)));
}

// What the markers before the image data tell: the EXIF orientation (1 when absent) and whether
// an Adobe marker is present (Adobe CMYK files store inverted values).
struct JpegMarkers {
  int orientation = 1;
  bool adobe = false;
};

int exifOrientation(const unsigned char* data, std::size_t size) {
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (exif == nullptr) return 1;
  int orientation = 1;
  if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION)) {
    if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
      orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
  }
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

JpegMarkers scanMarkers(std::string_view data) {
  JpegMarkers markers;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t i = 2;
  while (i + 4 <= data.size()) {
    if (p[i] != 0xFF) break;
    const unsigned char marker = p[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // image data starts
    const std::size_t length = (std::size_t{p[i + 2]} << 8) | p[i + 3];
    if (length < 2 || i + 2 + length > data.size()) break;
    const unsigned char* body = p + i + 4;
    const std::size_t bodySize = length - 2;
    if (marker == 0xE1 && bodySize > 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
      markers.orientation = exifOrientation(body, bodySize);
    } else if (marker == 0xEE && bodySize >= 5 && std::memcmp(body, "Adobe", 5) == 0) {
      markers.adobe = true;
    }
    i += 2 + length;
  }
  return markers;
}

// Turns the decoded pixels upright for EXIF orientations 2 to 8.
ErrorOr<Image> orient(Image src, int orientation) {
  if (orientation == 1) return src;
  const bool swap = orientation >= 5;
  const int w = src.width, h = src.height;
  auto dst = AllocateImage(swap ? h : w, swap ? w : h, src.kind, src.depth);
  if (!dst.ok()) return dst.error();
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

}  // namespace

ErrorOr<Image> DecodeJpeg(std::string_view data) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return Error::Make("cannot start the JPEG decoder");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const auto size = static_cast<unsigned long>(data.size());
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, size, &w, &h, &subsampling, &colorspace) != 0) {
    return tjError(handle.get(), "invalid JPEG");
  }
  if (Error err = CheckImageSize(w, h)) return err;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const bool gray = colorspace == TJCS_GRAY;
  const PixelKind kind = gray ? PixelKind::Gray : cmyk ? PixelKind::Rgba : PixelKind::Rgb;
  auto image = AllocateImage(w, h, kind);
  if (!image.ok()) return image.error();
  const int format = gray ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  if (tjDecompress2(handle.get(), bytes, size, image->pixels.get(), w, 0, h, format, 0) != 0) {
    // Recoverable oddities (extra bytes between markers) come back as warnings with a full
    // image; a file cut short does not.
    const bool warning = tjGetErrorCode(handle.get()) == TJERR_WARNING;
    const std::string text = tjGetErrorStr2(handle.get());
    if (!warning || text.find("Premature end") != std::string::npos) {
      return Error::Make("invalid JPEG: " + text);
    }
  }
  const JpegMarkers markers = scanMarkers(data);
  if (cmyk) {
    // CMYK to RGB in place, then the fourth byte becomes an opaque alpha.
    std::uint8_t* p = image->pixels.get();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < n; ++i, p += 4) {
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!markers.adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
      p[3] = 255;
    }
    {
      auto packed = AllocateImage(w, h, PixelKind::Rgb);
      if (!packed.ok()) return packed.error();
      const std::uint8_t* s = image->pixels.get();
      std::uint8_t* d = packed->pixels.get();
      for (std::size_t i = 0; i < n; ++i) {
        d[i * 3] = s[i * 4], d[i * 3 + 1] = s[i * 4 + 1], d[i * 3 + 2] = s[i * 4 + 2];
      }
      image = std::move(packed);
    }
  }
  return orient(std::move(*image), markers.orientation);
}

namespace {

struct JpegErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrorJump*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

}  // namespace

// Rows are converted one at a time as the encoder takes them, so no second copy of the image is
// made.
ErrorOr<std::string> EncodeJpeg(const Image& image, int quality) {
  quality = std::clamp(quality, 1, 100);
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    return Error::Make(fmt::format("image too large for JPEG: {}x{} (at most {} a side)",
                                   image.width, image.height, JPEG_MAX_DIMENSION));
  }
  const bool gray = image.kind == PixelKind::Gray && image.depth == 8;
  const bool direct = gray || (image.kind == PixelKind::Rgb && image.depth == 8);
  std::vector<std::uint8_t> scratch(direct ? 0 : static_cast<std::size_t>(image.width) * 3);
  jpeg_compress_struct cinfo{};
  JpegErrorJump err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return Error::Make(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);  // 4:2:0 chroma for colour images
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(y));
    if (!direct) {
      PremultipliedRgbRow(image, y, scratch.data());
      row = scratch.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace transmuto
