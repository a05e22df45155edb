#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/converters/image/Image.h"
#include "backend/converters/image/RowPipeline.h"

namespace transmuto {

// Decoders take the whole encoded file; encoders return the whole encoded file. Every decoder
// checks the image size against the limits before it allocates pixel memory.

// An image read a row at a time, in order, without holding it whole.
class RowDecoder {
 public:
  RowDecoder() = default;
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;
  virtual ~RowDecoder() = default;
  // Size and pixel kind, without pixels.
  const Image& Layout() const { return layout_; }
  // Decodes the next row into `row`, Layout().RowBytes() long.
  virtual Error DecodeRow(std::uint8_t* row) = 0;

 protected:
  Image layout_;
};

// JPEG: greyscale stays grey, CMYK/YCCK are converted to RGB, an EXIF orientation is applied. A
// file that only lacks its end marker decodes; one cut inside a scan fails, and so does a
// progressive file with more scans than any real encoder writes (checked before decoding).
ErrorOr<Image> DecodeJpeg(std::string_view data);
// A JPEG read a row at a time, for colour (YCbCr or RGB) files upright as they are stored.
// Open() gives null for any other file, and for one it cannot read: those are decoded whole.
// The last row also checks that the data did not stop inside a scan.
class JpegRowDecoder final : public RowDecoder {
 public:
  static std::unique_ptr<JpegRowDecoder> Open(std::string_view data);
  ~JpegRowDecoder() override;
  Error DecodeRow(std::uint8_t* row) override;
  // Passes over the next `rows` rows; the row read after it is as DecodeRow would give it.
  Error Skip(int rows);

 private:
  JpegRowDecoder() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Quality is clamped to 1..100; alpha is dropped against black (colours premultiplied).
ErrorOr<std::string> EncodeJpeg(const Image& image, int quality);
// The same over rows handed in one at a time: `layout` gives the size and pixel kind (its
// pixels are not read) and `rows` row y in that layout (null ends the encoding with an error).
ErrorOr<std::string> EncodeJpegRows(const Image& layout, int quality, RowSource& rows);

// PNG keeps palettes, grey and 16-bit samples. An animated PNG gives its default image.
ErrorOr<Image> DecodePng(std::string_view data);
// A PNG read a row at a time, for the files whose rows are the pixels as they are: 8-bit RGB or
// RGBA, not interlaced, without a transparency chunk. Open() gives null for any other file,
// and for one it cannot read: those are decoded whole.
class PngRowDecoder final : public RowDecoder {
 public:
  static std::unique_ptr<PngRowDecoder> Open(std::string_view data);
  ~PngRowDecoder() override;
  Error DecodeRow(std::uint8_t* row) override;

 private:
  PngRowDecoder() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Default zlib level when `best` is false, level 9 otherwise. Opaque images with an alpha
// channel are written without it.
ErrorOr<std::string> EncodePng(const Image& image, bool best = false);
// The same over rows handed in one at a time (`layout` as for EncodeJpegRows; an RGBA layout is
// written with its alpha channel), with the choice EncodePng makes by LooksLikePhoto given.
ErrorOr<std::string> EncodePngRows(const Image& layout, bool best, bool photo, RowSource& rows);

// Whether an image's pixels look like a photograph (most of a grid of samples differ), which
// the PNG encoder compresses with a faster strategy; `row` gives the rows PhotoGridRow names.
inline constexpr int kPhotoGrid = 64;
inline int PhotoGridRow(int height, int gy) {
  return static_cast<int>(std::int64_t{gy} * height / kPhotoGrid);
}
bool LooksLikePhoto(const Image& layout, const std::function<const std::uint8_t*(int y)>& row);

// GIF: the first frame only, as a paletted image the size of the logical screen.
ErrorOr<Image> DecodeGif(std::string_view data);
// One frame. Paletted images keep their palette; others are mapped onto a fixed palette.
ErrorOr<std::string> EncodeGif(const Image& image);

// BMP: 1/4/8-bit paletted (RLE4, RLE8), 16-bit (555, 565, bit fields), 24 and 32-bit, info
// headers from OS/2 to v5, bottom-up and top-down.
ErrorOr<Image> DecodeBmp(std::string_view data);
// Uncompressed: 8-bit paletted for grey and paletted images, 32-bit for RGBA with some
// transparency, 24-bit otherwise.
ErrorOr<std::string> EncodeBmp(const Image& image);

// WebP: a still image, or the first frame of an animation as the canvas shows it.
ErrorOr<Image> DecodeWebp(std::string_view data);
// Lossless, keeping the colour under transparent pixels.
ErrorOr<std::string> EncodeWebp(const Image& image);

// The WebP file with the chunk `fourcc` ("ICCP", "EXIF", "XMP ") set to `payload`, its header
// flags updated to say so.
ErrorOr<std::string> SetWebpChunk(std::string_view webp, const char* fourcc,
                                  std::string_view payload);

ErrorOr<Image> DecodeTiff(std::string_view data);

// Recognises PNG, GIF, JPEG, BMP, TIFF and WebP by their leading bytes.
ErrorOr<Image> DecodeByContent(std::string_view data);

}  // namespace transmuto
