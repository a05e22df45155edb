#include <fmt/format.h>
#include <libexif/exif-data.h>
// jpeglib.h needs FILE and size_t declared first, and jerror.h comes after it.
#include <jpeglib.h>
//
#include <jerror.h>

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

}  // namespace

namespace {

// No real encoder writes more than a few dozen scans; a progressive file with thousands of tiny
// scans makes the decoder redo the whole coefficient buffer for each, for minutes.
constexpr int kMaxJpegScans = 300;

// The number of scans (SOS markers) in the stream, counted up to one past `limit`, by walking the
// marker segments and skipping each scan's entropy-coded data.
int countScans(std::string_view data, int limit) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  int scans = 0;
  std::size_t i = 2;
  while (i + 1 < n && scans <= limit) {
    if (p[i] != 0xFF) {
      const void* ff = std::memchr(p + i, 0xFF, n - i);
      if (ff == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - p);
      continue;
    }
    const unsigned char marker = p[i + 1];
    // Fill bytes, stuffed zeros and restart markers inside entropy-coded data.
    if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9 || i + 3 >= n) break;  // end of image
    const std::size_t length = (std::size_t{p[i + 2]} << 8) | p[i + 3];
    if (marker == 0xDA) ++scans;
    i += 2 + length;
  }
  return scans;
}

struct DecodeErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char first_warning[JMSG_LENGTH_MAX];
  bool warned = false;
  bool data_ended = false;  // the file ended (the library put in an end marker of its own)
  bool data_short = false;  // a scan's data stopped before its last block
};

[[noreturn]] void onDecodeError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<DecodeErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are collected, not printed: the decoder recovers from them, and only a file whose
// data ends inside a scan is refused afterwards.
void onDecodeMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* e = reinterpret_cast<DecodeErrors*>(cinfo->err);
  if (!e->warned) (*cinfo->err->format_message)(cinfo, e->first_warning);
  e->warned = true;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) e->data_ended = true;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) e->data_short = true;
  ++cinfo->err->num_warnings;
}

void onDecodeProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<DecodeErrors*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(e->jump, 1);
  }
}

// Decodes the pixels as the library gives them: grey, RGB, or CMYK (4 bytes a pixel, YCCK
// converted). A file that merely lacks its end marker decodes; one whose data stops inside a
// scan fails.
ErrorOr<Image> decodePixels(std::string_view data, bool& cmyk) {
  jpeg_decompress_struct cinfo{};
  DecodeErrors errors{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = onDecodeError;
  errors.mgr.emit_message = onDecodeMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onDecodeProgress;
  // Locals changed after setjmp() are not reliable after longjmp(): the image lives behind a
  // pointer that is set before it.
  auto image = std::make_unique<Image>();
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return Error::Make(std::string("invalid JPEG: ") + errors.message);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (Error err = CheckImageSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return err;
  }
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  cmyk = space == JCS_CMYK || space == JCS_YCCK;
  const bool gray = space == JCS_GRAYSCALE;
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  auto allocated =
      AllocateImage(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                    gray   ? PixelKind::Gray
                    : cmyk ? PixelKind::Rgba
                           : PixelKind::Rgb);
  if (!allocated.ok()) {
    jpeg_destroy_decompress(&cinfo);
    return allocated.error();
  }
  *image = std::move(*allocated);
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image->Row(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (errors.data_ended && errors.data_short) {
    return Error::Make(std::string("invalid JPEG: ") + errors.first_warning);
  }
  return std::move(*image);
}

}  // namespace

struct JpegRowDecoder::State {
  jpeg_decompress_struct cinfo{};
  DecodeErrors errors{};
  jpeg_progress_mgr progress{};
  bool started = false;
  bool failed = false;
  ~State() { jpeg_destroy_decompress(&cinfo); }
};

JpegRowDecoder::~JpegRowDecoder() = default;

std::unique_ptr<JpegRowDecoder> JpegRowDecoder::Open(std::string_view data) {
  if (countScans(data, kMaxJpegScans) > kMaxJpegScans || scanMarkers(data).orientation != 1) {
    return nullptr;
  }
  std::unique_ptr<JpegRowDecoder> decoder(new JpegRowDecoder());
  decoder->state_ = std::make_unique<State>();
  State& s = *decoder->state_;
  s.cinfo.err = jpeg_std_error(&s.errors.mgr);
  s.errors.mgr.error_exit = onDecodeError;
  s.errors.mgr.emit_message = onDecodeMessage;
  s.progress.progress_monitor = onDecodeProgress;
  if (setjmp(s.errors.jump) != 0) return nullptr;
  jpeg_create_decompress(&s.cinfo);
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  const J_COLOR_SPACE space = s.cinfo.jpeg_color_space;
  if ((space != JCS_YCbCr && space != JCS_RGB) ||
      CheckImageSize(s.cinfo.image_width, s.cinfo.image_height)) {
    return nullptr;
  }
  s.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&s.cinfo);
  s.started = true;
  decoder->layout_.width = static_cast<int>(s.cinfo.output_width);
  decoder->layout_.height = static_cast<int>(s.cinfo.output_height);
  decoder->layout_.kind = PixelKind::Rgb;
  return decoder;
}

Error JpegRowDecoder::DecodeRow(std::uint8_t* row) {
  State& s = *state_;
  if (s.failed || s.cinfo.output_scanline >= s.cinfo.output_height) {
    return Error::Make("invalid JPEG: no more rows");
  }
  if (setjmp(s.errors.jump) != 0) {
    s.failed = true;
    return Error::Make(std::string("invalid JPEG: ") + s.errors.message);
  }
  JSAMPROW out = row;
  jpeg_read_scanlines(&s.cinfo, &out, 1);
  if (s.cinfo.output_scanline < s.cinfo.output_height) return {};
  jpeg_finish_decompress(&s.cinfo);
  if (s.errors.data_ended && s.errors.data_short) {
    s.failed = true;
    return Error::Make(std::string("invalid JPEG: ") + s.errors.first_warning);
  }
  return {};
}

Error JpegRowDecoder::Skip(int rows) {
  State& s = *state_;
  if (s.failed) return Error::Make("invalid JPEG: no more rows");
  if (setjmp(s.errors.jump) != 0) {
    s.failed = true;
    return Error::Make(std::string("invalid JPEG: ") + s.errors.message);
  }
  const JDIMENSION wanted = static_cast<JDIMENSION>(rows);
  if (jpeg_skip_scanlines(&s.cinfo, wanted) != wanted) {
    return Error::Make("invalid JPEG: no more rows");
  }
  return {};
}

ErrorOr<Image> DecodeJpeg(std::string_view data) {
  if (const int scans = countScans(data, kMaxJpegScans); scans > kMaxJpegScans) {
    return Error::Make(fmt::format(
        "invalid JPEG: more than {} scans (no real encoder writes that many; refused before "
        "decoding)",
        kMaxJpegScans));
  }
  bool cmyk = false;
  auto image = decodePixels(data, cmyk);
  if (!image.ok()) return image.error();
  const int w = image->width, h = image->height;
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
  return OrientImage(std::move(*image), markers.orientation);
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

ErrorOr<std::string> EncodeJpeg(const Image& image, int quality) {
  ImageRows rows(image);
  return EncodeJpegRows(image, quality, rows);
}

// Rows are converted one at a time as the encoder takes them, so no second copy of the image is
// made.
ErrorOr<std::string> EncodeJpegRows(const Image& image, int quality, RowSource& rows) {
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
  // Rows that run out are made up of zeros to the end: the memory destination hands its buffer
  // back only when the compression finishes (it may have moved since jpeg_mem_dest).
  std::vector<std::uint8_t> blank;
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* source =
        blank.empty() ? rows.Row(static_cast<int>(cinfo.next_scanline)) : nullptr;
    if (source == nullptr && blank.empty()) blank.assign(image.RowBytes(), 0);
    if (source == nullptr) source = blank.data();
    JSAMPROW row = const_cast<JSAMPROW>(source);
    if (!direct) {
      PremultipliedRgbRow(image, source, scratch.data());
      row = scratch.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  if (!blank.empty()) return Error::Make("JPEG encoding failed: the image's rows ran out");
  return out;
}

}  // namespace transmuto
