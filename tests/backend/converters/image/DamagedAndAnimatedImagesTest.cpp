/*
 * Checks how the image decoders handle animated and damaged files. Animated WebP and PNG must
 * yield one still picture. JPEGs without an end marker, cut short, with too many scans or using
 * the lossless process must either decode or fail with set messages. Inputs are built on the spot
 * with libwebp, libjpeg and hand-assembled PNG chunks; solid and gradient make the source
 * pictures, and rgbaAt reads a pixel back through ToRgb8. DecodeByContent is checked alongside the
 * WebP and PNG decoders. JPEG pixels are compared byte for byte with TurboJPEG's one-call
 * decompressor.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "backend/converters/image/ImageCodecs.h"

namespace transmuto {
namespace {

// An allocation error is returned as it is.
ErrorOr<Image> solid(int w, int h, PixelKind kind, std::array<std::uint8_t, 4> rgba) {
  auto image = AllocateImage(w, h, kind);
  if (!image.ok()) return image;
  const std::size_t bpp = image->BytesPerPixel();
  // Only the first BytesPerPixel bytes of rgba are copied, so an Rgb image ignores the alpha
  // value.
  for (std::size_t i = 0; i < image->SizeBytes(); i += bpp) {
    std::memcpy(image->pixels.get() + i, rgba.data(), bpp);
  }
  return image;
}

// A smooth picture, so that lossy coding keeps the pixels near their values.
Image gradient(int w, int h) {
  auto image = AllocateImage(w, h, PixelKind::Rgb);
  EXPECT_TRUE(image.ok());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image->Row(y) + static_cast<std::size_t>(x) * 3;
      // x * 255 / w never reaches 255: on a 64-pixel-wide picture the last column gets 251.
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = 128;
    }
  }
  return std::move(*image);
}

std::array<int, 4> rgbaAt(const Image& image, int x, int y) {
  // Converts the whole image on every call to read one pixel. Without a fourth channel, alpha
  // counts as 255.
  auto rgba = ToRgb8(image);
  EXPECT_TRUE(rgba.ok());
  const int c = rgba->Channels();
  const std::uint8_t* p = rgba->Row(y) + static_cast<std::size_t>(x) * c;
  return {p[0], p[1], p[2], c == 4 ? p[3] : 255};
}

// ---- Animated WebP ----

std::string animatedWebp(const std::vector<std::array<std::uint8_t, 4>>& frames, int w, int h) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
  EXPECT_NE(encoder, nullptr);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  int timestamp = 0;
  // Each frame is one flat colour, encoded losslessly so colour and alpha come back exact.
  // Timestamps run 0, 100, 200 ms.
  for (const auto& colour : frames) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h) * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], colour.data(), 4);
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), w * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A final Add with no picture closes the animation and sets the last frame's end time.
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  // The bytes are copied out before WebPDataClear frees the library's buffer.
  std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

TEST(DamagedAndAnimatedImagesTest, AnimatedWebpGivesItsFirstFrame) {
  static const struct {
    std::vector<std::array<std::uint8_t, 4>> frames;
    std::array<int, 4> want;
  } cases[] = {
      {{{200, 10, 10, 255}, {10, 10, 200, 255}, {10, 200, 10, 255}}, {200, 10, 10, 255}},
      {{{10, 200, 10, 128}, {200, 10, 10, 255}}, {10, 200, 10, 128}},
  };
  for (const auto& c : cases) {
    const std::string webp = animatedWebp(c.frames, 12, 7);
    ASSERT_EQ(webp.substr(0, 4), "RIFF");
    ASSERT_NE(webp.find("ANIM"), std::string::npos);
    // Both the WebP decoder and content detection must return the first frame, checked at opposite
    // corners. The second case must keep its partial alpha of 128.
    for (auto decode : {DecodeWebp, DecodeByContent}) {
      auto image = decode(webp);
      ASSERT_TRUE(image.ok()) << image.error().text();
      EXPECT_EQ(image->width, 12);
      EXPECT_EQ(image->height, 7);
      EXPECT_EQ(rgbaAt(*image, 0, 0), c.want);
      EXPECT_EQ(rgbaAt(*image, 11, 6), c.want);
    }
  }
  // A file cut to its first 60 bytes must fail instead of giving a picture.
  EXPECT_FALSE(DecodeWebp(animatedWebp({{1, 2, 3, 255}, {4, 5, 6, 255}}, 5, 5).substr(0, 60)).ok());
}

// ---- Animated PNG ----

std::uint32_t crc32(const std::string& bytes) {
  // Bitwise CRC-32 with the reflected polynomial that PNG uses. 0u - (crc & 1u) is all ones when
  // the low bit is set and zero otherwise, so the polynomial is applied only in that case.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& body) {
  // The length counts the body only and the CRC covers type plus body, so these hand-made chunks
  // pass a decoder's CRC check.
  return be32(static_cast<std::uint32_t>(body.size())) + type + body + be32(crc32(type + body));
}

// The body of the first chunk of `type` in a PNG stream.
std::string chunkBody(const std::string& png, const std::string& type) {
  // Starts past the 8-byte signature. Each chunk takes 12 bytes for length, type and CRC on top of
  // its body. Returns empty text when the type is absent.
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + i);
    const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (png.compare(i + 4, 4, type) == 0) return png.substr(i + 8, length);
    i += 12 + length;
  }
  return {};
}

std::string frameControl(std::uint32_t sequence, int w, int h) {
  // The fcTL body holds sequence number, width, height, zero x and y offsets, then six fixed
  // bytes: 26 bytes in all.
  return chunk("fcTL", be32(sequence) + be32(static_cast<std::uint32_t>(w)) +
                           be32(static_cast<std::uint32_t>(h)) + be32(0) + be32(0) +
                           std::string("\0\x01\0\x64\0\0", 6));
}

TEST(DamagedAndAnimatedImagesTest, AnimatedPngGivesItsDefaultImage) {
  auto red = solid(6, 4, PixelKind::Rgb, {220, 20, 20, 255});
  auto green = solid(6, 4, PixelKind::Rgb, {20, 220, 20, 255});
  ASSERT_TRUE(red.ok() && green.ok());
  const std::string red_png = *EncodePng(*red);
  const std::string green_png = *EncodePng(*green);
  const std::string ihdr = chunkBody(red_png, "IHDR");
  // acTL declares two frames and a play count of 0. fdAT carries sequence number 2 followed by the
  // green picture's compressed data.
  const std::string actl = chunk("acTL", be32(2) + be32(0));
  const std::string fdat = chunk("fdAT", be32(2) + chunkBody(green_png, "IDAT"));
  const std::string idat = chunk("IDAT", chunkBody(red_png, "IDAT"));
  const std::string head = red_png.substr(0, 8) + chunk("IHDR", ihdr) + actl;
  static const struct {
    const char* name;
    bool default_is_first_frame;
  } cases[] = {{"default image is frame 1", true}, {"default image outside the animation", false}};
  for (const auto& c : cases) {
    std::string apng = head;
    // With fcTL(0) before IDAT, the red default image is the first frame and green the second.
    // With IDAT first, red sits outside the animation and green is its only frame.
    apng += c.default_is_first_frame ? frameControl(0, 6, 4) + idat : idat + frameControl(0, 6, 4);
    apng += (c.default_is_first_frame ? frameControl(1, 6, 4) : std::string()) + fdat;
    apng += chunk("IEND", "");
    for (auto decode : {DecodePng, DecodeByContent}) {
      auto image = decode(apng);
      ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().text();
      EXPECT_EQ(image->width, 6) << c.name;
      // In both layouts the decoder must return the red default image, not the green fdAT frame.
      EXPECT_EQ(rgbaAt(*image, 5, 3), (std::array<int, 4>{220, 20, 20, 255})) << c.name;
    }
  }
}

// ---- JPEG: a missing end marker, a cut file, too many scans, lossless ----

// Compresses `image` (8-bit RGB) with libjpeg; `scans` replaces the default scan order.
std::string compressJpeg(const Image& image, bool progressive,
                         const std::vector<jpeg_scan_info>& scans = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // With jpeg_std_error's handler, a libjpeg error here ends the process instead of returning.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and sets size. The buffer is freed with std::free
  // after the compressor is destroyed.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  // Custom scans replace those set by jpeg_simple_progression. libjpeg reads the pointer into
  // scans during compression, while the vector is still alive.
  if (!scans.empty()) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows go in one at a time. libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

TEST(DamagedAndAnimatedImagesTest, JpegWithoutItsEndMarkerDecodes) {
  const Image picture = gradient(64, 48);
  for (bool progressive : {false, true}) {
    const std::string whole = compressJpeg(picture, progressive);
    // A complete file ends with the EOI marker FF D9. Dropping it must still give identical
    // pixels.
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
    auto full = DecodeJpeg(whole);
    ASSERT_TRUE(full.ok()) << full.error().text();
    auto unended = DecodeJpeg(whole.substr(0, whole.size() - 2));
    ASSERT_TRUE(unended.ok()) << progressive << ": " << unended.error().text();
    ASSERT_EQ(unended->SizeBytes(), full->SizeBytes());
    EXPECT_EQ(std::memcmp(unended->pixels.get(), full->pixels.get(), full->SizeBytes()), 0)
        << progressive;
    // Cut inside the first scan's data: a real error.
    const std::size_t sos = whole.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The two bytes after the SOS marker give the segment length, counting themselves, so data is
    // the first byte of entropy-coded data.
    const std::size_t data = sos + 2 +
                             ((static_cast<unsigned char>(whole[sos + 2]) << 8) |
                              static_cast<unsigned char>(whole[sos + 3]));
    for (std::size_t keep : {data + 8, data + 20}) {
      auto cut = DecodeJpeg(whole.substr(0, keep));
      ASSERT_FALSE(cut.ok()) << progressive << " kept " << keep;
      // rfind at position 0 checks that the message starts with the "invalid JPEG: " prefix.
      EXPECT_EQ(cut.error().text().rfind("invalid JPEG: ", 0), 0u) << cut.error().text();
    }
  }
}

// The decoder gives exactly the pixels of the library's one-call decompressor, for baseline and
// progressive files and odd sizes.
TEST(DamagedAndAnimatedImagesTest, JpegPixelsMatchTheOneCallDecompressor) {
  // 33x17 is not a whole number of 8- or 16-pixel blocks, so the edge blocks lie partly outside
  // the picture.
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{33, 17}}) {
    for (bool progressive : {false, true}) {
      const std::string jpeg = compressJpeg(gradient(w, h), progressive);
      auto ours = DecodeJpeg(jpeg);
      ASSERT_TRUE(ours.ok()) << ours.error().text();
      tjhandle handle = tjInitDecompress();
      std::vector<unsigned char> theirs(static_cast<std::size_t>(w * h * 3));
      // Pitch 0 means rows of w * 3 bytes for TJPF_RGB. The size assertion below confirms the
      // decoder's buffer has the same length.
      ASSERT_EQ(tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                              static_cast<unsigned long>(jpeg.size()), theirs.data(), w, 0, h,
                              TJPF_RGB, 0),
                0);
      tjDestroy(handle);
      ASSERT_EQ(ours->SizeBytes(), theirs.size());
      EXPECT_EQ(std::memcmp(ours->pixels.get(), theirs.data(), theirs.size()), 0)
          << w << "x" << h << " progressive " << progressive;
    }
  }
}

// Every AC coefficient of every component in a scan of its own, each refined bit by bit: 1,135
// legal scans.
std::vector<jpeg_scan_info> manyScans() {
  std::vector<jpeg_scan_info> scans;
  // Fields are component count, component indexes, Ss, Se, Ah and Al. This first scan carries the
  // DC coefficients of all three components at full precision.
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k < 64; ++k) {
      // Coefficient k alone first sends the bits above bit 5, then five refinement scans add one
      // bit each. That makes 6 scans per coefficient, and 3 × 63 × 6 = 1134 plus the DC scan gives
      // 1135.
      scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 5});
      for (int al = 5; al > 0; --al) scans.push_back({1, {c, 0, 0, 0}, k, k, al, al - 1});
    }
  }
  return scans;
}

TEST(DamagedAndAnimatedImagesTest, ProgressiveJpegWithThousandsOfScansIsRefused) {
  const Image picture = gradient(32, 32);
  const std::vector<jpeg_scan_info> scans = manyScans();
  ASSERT_EQ(scans.size(), 1135u);
  // libjpeg writes this scan list as given, which puts the file far past the decoder's limit of
  // 300 scans.
  const std::string hostile = compressJpeg(picture, true, scans);
  auto refused = DecodeJpeg(hostile);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "invalid JPEG: more than 300 scans (no real encoder writes that many; refused before "
            "decoding)");
  // A few dozen scans are fine.
  std::vector<jpeg_scan_info> legal = {scans[0]};
  // The DC scan plus one full AC scan per component makes four scans.
  for (int c = 0; c < 3; ++c) legal.push_back({1, {c, 0, 0, 0}, 1, 63, 0, 0});
  auto fine = DecodeJpeg(compressJpeg(picture, true, legal));
  EXPECT_TRUE(fine.ok()) << fine.error().text();
}

TEST(DamagedAndAnimatedImagesTest, LosslessJpegKeepsItsClearError) {
  // SOI, then a lossless (process SOF3) frame header for an 8x8 grey image.
  const std::string sof3 =
      std::string("\xFF\xD8\xFF\xC3\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 15) +
      std::string("\xFF\xD9", 2);
  // libjpeg's message naming the SOF type must come through after the "invalid JPEG: " prefix.
  auto image = DecodeJpeg(sof3);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().text(), "invalid JPEG: Unsupported JPEG process: SOF type 0xc3");
}

}  // namespace
}  // namespace transmuto
