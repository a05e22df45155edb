#pragma once

#include <string>
#include <string_view>

#include "backend/converters/image/Image.h"

namespace transmuto {

// Decoders take the whole encoded file; encoders return the whole encoded file. Every decoder
// checks the image size against the limits before it allocates pixel memory.

// JPEG: greyscale stays grey, CMYK/YCCK are converted to RGB, an EXIF orientation is applied. A
// file that only lacks its end marker decodes; one cut inside a scan fails, and so does a
// progressive file with more scans than any real encoder writes (checked before decoding).
ErrorOr<Image> DecodeJpeg(std::string_view data);
// Quality is clamped to 1..100; alpha is dropped against black (colours premultiplied).
ErrorOr<std::string> EncodeJpeg(const Image& image, int quality);

// PNG keeps palettes, grey and 16-bit samples. An animated PNG gives its default image.
ErrorOr<Image> DecodePng(std::string_view data);
// Default zlib level when `best` is false, level 9 otherwise. Opaque images with an alpha
// channel are written without it.
ErrorOr<std::string> EncodePng(const Image& image, bool best = false);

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
