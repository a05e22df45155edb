/*
 * Decodes WebP data into an Image, encodes an Image as lossless WebP, and replaces one chunk in an
 * existing WebP file. Decoding reads the bitstream features first: animated files go to
 * decodeFirstFrame, still ones are size-checked and decoded straight into an RGB or RGBA image.
 * Encoding converts other kinds and depths with ToRgb8, imports the pixels into a WebPPicture, and
 * encodes into an in-memory writer. On each return path the libwebp buffers are released once
 * their bytes have been copied into the result.
 */
#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {

namespace {

// Lets unique_ptr delete the animation decoder on every early return.
struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using WebPAnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// An animation's first frame as it shows on the canvas (the library composes it), RGBA.
ErrorOr<Image> decodeFirstFrame(std::string_view data) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Error::Make("cannot start the WebP decoder");
  options.color_mode = MODE_RGBA;
  // Frames are decoded on the calling thread.
  options.use_threads = 0;
  WebPData webp{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  WebPAnimDecoderPtr decoder(WebPAnimDecoderNew(&webp, &options));
  if (!decoder) return Error::Make("invalid WebP: the animation cannot be read");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    return Error::Make("invalid WebP: the animation cannot be read");
  }
  // The canvas size is checked before anything is allocated for it.
  if (Error err = CheckImageSize(info.canvas_width, info.canvas_height)) return err;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The first GetNext yields frame one already composed onto the canvas. That buffer belongs to
  // the decoder, so it is copied out before `decoder` is deleted on return.
  if (info.frame_count == 0 || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    return Error::Make("invalid WebP: the first frame cannot be decoded");
  }
  auto image = AllocateImage(static_cast<int>(info.canvas_width),
                             static_cast<int>(info.canvas_height), PixelKind::Rgba);
  if (!image.ok()) return image.error();
  std::memcpy(image->pixels.get(), canvas, image->SizeBytes());
  return image;
}

}  // namespace

ErrorOr<Image> DecodeWebp(std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes, data.size(), &features) != VP8_STATUS_OK) {
    return Error::Make("invalid WebP: not a WebP image");
  }
  if (features.has_animation) return decodeFirstFrame(data);
  if (Error err = CheckImageSize(features.width, features.height)) return err;
  // Only images with alpha get a fourth channel; opaque ones decode to RGB.
  const bool alpha = features.has_alpha != 0;
  auto image =
      AllocateImage(features.width, features.height, alpha ? PixelKind::Rgba : PixelKind::Rgb);
  if (!image.ok()) return image.error();
  // Passing the Image's own row stride makes the decoder write rows at the Image's layout.
  const auto stride = static_cast<int>(image->RowBytes());
  const std::uint8_t* ok =
      alpha
          ? WebPDecodeRGBAInto(bytes, data.size(), image->pixels.get(), image->SizeBytes(), stride)
          : WebPDecodeRGBInto(bytes, data.size(), image->pixels.get(), image->SizeBytes(), stride);
  // The *Into decoders return null on failure, otherwise the output pointer.
  if (ok == nullptr) return Error::Make("invalid WebP: the image data cannot be decoded");
  return image;
}

namespace {

// Codes that are not listed fall back to a generic message.
const char* encodeErrorText(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "image too large for WebP (at most 16383 pixels a side)";
    default:
      return "encoder error";
  }
}

}  // namespace

ErrorOr<std::string> EncodeWebp(const Image& image) {
  // Oversized images are refused with their size in the message, before any conversion cost.
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    return Error::Make(fmt::format("image too large for WebP: {}x{} (at most {} a side)",
                                   image.width, image.height, WEBP_MAX_DIMENSION));
  }
  const Image* src = &image;
  Image converted;
  // Images with any other depth or kind are converted into `converted`, and `src` is pointed at
  // that copy.
  if (image.depth != 8 || (image.kind != PixelKind::Rgb && image.kind != PixelKind::Rgba)) {
    auto rgb = ToRgb8(image);
    if (!rgb.ok()) return rgb.error();
    converted = std::move(*rgb);
    src = &converted;
  }
  WebPConfig config;
  // This is the lossless preset at level 3, which trades encoding speed against size.
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 3)) {
    return Error::Make("WebP encoding failed: bad configuration");
  }
  config.exact = 1;  // keep the colour under transparent pixels
  config.thread_level = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return Error::Make("WebP encoding failed: bad configuration");
  // The lossless encoder works on ARGB samples, so the pixels are imported into ARGB storage.
  picture.use_argb = 1;
  picture.width = src->width;
  picture.height = src->height;
  const auto stride = static_cast<int>(src->RowBytes());
  const int imported = src->kind == PixelKind::Rgba
                           ? WebPPictureImportRGBA(&picture, src->pixels.get(), stride)
                           : WebPPictureImportRGB(&picture, src->pixels.get(), stride);
  // An import allocates memory inside the picture, so even a failed import frees it.
  if (!imported) {
    WebPPictureFree(&picture);
    return Error::Make("WebP encoding failed: out of memory");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  // The error code is read before WebPPictureFree resets the picture.
  const WebPEncodingError code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return Error::Make(std::string("WebP encoding failed: ") + encodeErrorText(code));
  }
  // The bytes are copied out before the writer's buffer is cleared.
  std::string out(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace transmuto

namespace transmuto {

// The mux copies both the file and the payload (copy flag 1). WebPMuxSetChunk replaces any chunk
// that already has this fourcc, and Assemble rebuilds the whole file. Either failure is reported
// with libwebp's numeric code, after the mux and any partial output are freed.
ErrorOr<std::string> SetWebpChunk(std::string_view webp, const char* fourcc,
                                  std::string_view payload) {
  const WebPData in{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
  WebPMux* mux = WebPMuxCreate(&in, 1);
  if (mux == nullptr) return Error::Make("invalid WebP: its chunks cannot be read");
  const WebPData chunk{reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()};
  WebPData out;
  WebPDataInit(&out);
  WebPMuxError err = WebPMuxSetChunk(mux, fourcc, &chunk, 1);
  if (err == WEBP_MUX_OK) err = WebPMuxAssemble(mux, &out);
  WebPMuxDelete(mux);
  if (err != WEBP_MUX_OK) {
    WebPDataClear(&out);
    return Error::Make(fmt::format("cannot add the {} chunk to the WebP file (error {})", fourcc,
                                   static_cast<int>(err)));
  }
  std::string result(reinterpret_cast<const char*>(out.bytes), out.size);
  WebPDataClear(&out);
  return result;
}

}  // namespace transmuto
