/*
 * Checks the image decoders, encoders and resizer against ImageMagick as an independent reader and
 * writer. Fixtures come from `convert` run through the shell or from bytes patched by hand, and
 * `pixelOf` reduces any decoded image to an 8-bit RGBA tuple for comparison. The tests cover BMP
 * variants, size limits on malformed headers, GIF frame placement, JPEG orientation, CMYK and
 * grey, 16-bit PNG round trips, Lanczos resizing, randomly corrupted inputs and a TIFF library
 * that fails to load. `SetTiffLibraryForTest` changes shared decoder state, so the TIFF test puts
 * it back to the default with an empty name before it ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/ImageFiles.h"
#include "backend/converters/image/TiffLibrary.h"
#include "backend/utils/FileIO.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::PixelAt;
using testing::Shell;
using testing::TempDir;

// Converts through `ToRgb8` and reads pixel (x, y). When the result has three channels the alpha
// reads as 255, so images with and without alpha compare alike.
std::array<int, 4> pixelOf(const Image& image, int x, int y) {
  auto rgba = ToRgb8(image);
  EXPECT_TRUE(testing::IsOk(rgba));
  const int c = rgba->Channels();
  const std::uint8_t* p = rgba->Row(y) + static_cast<std::size_t>(x) * c;
  return {p[0], p[1], p[2], c == 4 ? p[3] : 255};
}

void expectNear(const std::array<int, 4>& got, const std::array<int, 4>& want, int tolerance,
                const std::string& what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

// Every BMP variant ImageMagick writes decodes to the pixels ImageMagick reads back from it.
TEST(ImageCodecs, BmpVariantsMatchAnIndependentReader) {
  TempDir dir;
  const std::string src = dir.File("src.png");
  Shell(
      "convert -size 37x23 gradient:'#ff8000-#0040ff' -fill 'rgba(255,255,255,0.5)' "
      "-draw 'rectangle 5,5 15,15' 'PNG32:" +
      src + "'");
  const struct {
    std::string name, options;
  } variants[] = {
      {"rgb24", "-alpha off -type TrueColor BMP3:"},
      {"argb32-v5", "-type TrueColorAlpha BMP:"},
      {"rgb565", "-alpha off -define bmp:subtype=RGB565 BMP:"},
      {"rgb555", "-alpha off -define bmp:subtype=RGB555 BMP:"},
      {"pal8", "-alpha off -colors 200 -type Palette BMP3:"},
      {"rle8", "-alpha off -colors 16 -type Palette -compress RLE BMP3:"},
      {"pal4", "-alpha off -colors 16 -type Palette BMP3:"},
      {"mono", "-alpha off -monochrome BMP3:"},
      {"os2", "-alpha off -colors 16 -type Palette BMP2:"},
  };
  for (const auto& v : variants) {
    std::string options = v.options;
    // Splits off the last token, the ImageMagick format prefix that must be glued to the path. For
    // example, "-alpha off -type TrueColor BMP3:" gives the prefix "BMP3:" and leaves "-alpha off
    // -type TrueColor " as the options.
    const std::string prefix = options.substr(options.rfind(' ') + 1);
    options.erase(options.rfind(' ') + 1);
    const std::string path = dir.File(v.name + ".bmp");
    Shell("convert '" + src + "' " + options + "'" + prefix + path + "'");
    auto data = ReadWholeFile(path);
    ASSERT_TRUE(testing::IsOk(data));
    auto image = DecodeBmp(*data);
    ASSERT_TRUE(image.ok()) << v.name << ": " << image.error().text();
    EXPECT_EQ(image->width, 37) << v.name;
    EXPECT_EQ(image->height, 23) << v.name;
    for (auto [x, y] : {std::pair{0, 0}, {10, 10}, {36, 22}, {20, 3}}) {
      // Probes the corners and two inner points against ImageMagick's reading of the same file,
      // allowing up to 9 per channel.
      expectNear(pixelOf(*image, x, y), PixelAt(path, x, y), 9, v.name);
    }
  }
}

TEST(ImageCodecs, BrokenFilesFailWithoutLargeAllocations) {
  TempDir dir;
  // A PNG header that claims 70000 x 70000 pixels.
  Shell("convert -size 8x8 xc:red 'PNG24:" + dir.File("small.png") + "'");
  std::string png = *ReadWholeFile(dir.File("small.png"));
  // Bytes 16 to 23 are the IHDR width and height, stored big-endian.
  png[16] = 0, png[17] = 1, png[18] = 0x11, png[19] = 0x70;  // width 70000
  png[20] = 0, png[21] = 1, png[22] = 0x11, png[23] = 0x70;  // height 70000
  auto huge = DecodePng(png);
  ASSERT_FALSE(huge.ok());

  // A BMP that claims 60000 x 60000 (3.6 billion pixels) with almost no data.
  std::string bmp(54, '\0');
  // Sets the "BM" magic, the pixel data offset 54 and the info header size 40.
  bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40;
  // Width at 18 and height at 22 are little-endian, followed by 1 plane and 24 bits per pixel; no
  // pixel data follows the 54 header bytes.
  bmp[18] = 0x60, bmp[19] = '\xEA', bmp[22] = 0x60, bmp[23] = '\xEA', bmp[26] = 1, bmp[28] = 24;
  auto bigBmp = DecodeBmp(bmp);
  ASSERT_FALSE(bigBmp.ok());
  EXPECT_NE(bigBmp.error().text().find("too large"), std::string::npos) << bigBmp.error().text();

  const struct {
    const char* name;
    std::string bytes;
    ErrorOr<Image> (*decode)(std::string_view);
  } broken[] = {
      {"empty png", "", DecodePng},
      {"cut png", png.substr(0, 40), DecodePng},
      {"garbage gif", "GIF89a\x01\x00", DecodeGif},
      {"cut bmp", bmp.substr(0, 30), DecodeBmp},
      {"garbage webp", "RIFF\x10\0\0\0WEBPVP8 ", DecodeWebp},
      {"unknown", "hello", DecodeByContent},
  };
  // Every empty, cut or garbage input must come back as an error.
  for (const auto& b : broken) EXPECT_FALSE(b.decode(b.bytes).ok()) << b.name;
}

// A GIF frame is drawn on the logical screen at its offset and clipped to it; only a frame larger
// than the screen grows the canvas. A frame placed far outside must not turn a few bytes into a
// canvas of tens of millions of pixels.
TEST(ImageCodecs, GifFramesAreClippedToTheScreen) {
  // A 2x2 frame filled with palette index 1, so every pixel of the frame is green.
  auto frame = AllocateImage(2, 2, PixelKind::Paletted);
  ASSERT_TRUE(testing::IsOk(frame));
  frame->palette = {{255, 0, 0, 255}, {0, 255, 0, 255}};
  std::memset(frame->pixels.get(), 1, frame->SizeBytes());
  const auto encoded = EncodeGif(*frame);
  ASSERT_TRUE(testing::IsOk(encoded));
  // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor, followed by 2
  // colour table entries of 3 bytes each; the image descriptor starts with ','.
  const std::size_t desc = 13 + 3 * 2;  // header, screen descriptor, two-entry colour table
  ASSERT_EQ((*encoded)[desc], ',');
  auto withLayout = [&](int screenW, int screenH, int left, int top) {
    std::string gif = *encoded;
    auto put16 = [&gif](std::size_t at, int v) {
      gif[at] = static_cast<char>(v & 0xff), gif[at + 1] = static_cast<char>(v >> 8);
    };
    // The screen size is at offsets 6 and 8, and the frame's left and top at desc+1 and desc+3,
    // all little-endian.
    put16(6, screenW), put16(8, screenH), put16(desc + 1, left), put16(desc + 3, top);
    return gif;
  };
  const std::array<int, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255};
  struct Probe {
    int x, y;
    std::array<int, 4> colour;
  };
  const struct {
    const char* name;
    int screenW, screenH, left, top, wantW, wantH;
    std::vector<Probe> probes;
  } cases[] = {
      {"inside", 4, 3, 1, 1, 4, 3, {{0, 0, red}, {1, 1, green}, {2, 2, green}, {3, 2, red}}},
      {"over the edge", 4, 3, 3, 2, 4, 3, {{3, 2, green}, {2, 2, red}}},
      {"far outside", 7, 5, 9600, 8192, 7, 5, {{6, 4, red}, {0, 0, red}}},
      {"larger than the screen", 1, 1, 0, 0, 2, 2, {{1, 1, green}}},
  };
  for (const auto& c : cases) {
    auto image = DecodeGif(withLayout(c.screenW, c.screenH, c.left, c.top));
    ASSERT_TRUE(testing::IsOk(image)) << c.name;
    ASSERT_EQ(image->width, c.wantW) << c.name;
    ASSERT_EQ(image->height, c.wantH) << c.name;
    for (const auto& p : c.probes) expectNear(pixelOf(*image, p.x, p.y), p.colour, 0, c.name);
  }

  // A frame of 80 million pixels cannot come from the few bytes after its descriptor.
  std::string huge = withLayout(4, 3, 0, 0);
  // Sets the frame size to 10000 x 8000 (little-endian), which is 80 million pixels, with only a
  // few data bytes after it.
  huge[desc + 5] = 0x10, huge[desc + 6] = 0x27, huge[desc + 7] = 0x40, huge[desc + 8] = 0x1f;
  auto refused = DecodeGif(huge);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "invalid GIF: the file is too short for its frame");
}

TEST(ImageCodecs, JpegOrientationCmykAndGrey) {
  TempDir dir;
  // 40x20, left half red, given an EXIF block with orientation 6 (turn 90 degrees clockwise).
  const std::string plain = dir.File("plain.jpg");
  Shell("convert -size 40x20 xc:blue -fill red -draw 'rectangle 0,0 19,19' 'JPG:" + plain + "'");
  std::string jpeg = *ReadWholeFile(plain);
  const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The JPEG segment length counts its own 2 bytes, so a 6 + 26 = 32-byte body gives 34.
  const std::size_t length = body.size() + 2;
  // Inserts the APP1 segment right after the 2-byte SOI marker.
  jpeg.insert(2, std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                     static_cast<char>(length & 0xff) + body);
  auto image = DecodeJpeg(jpeg);
  ASSERT_TRUE(testing::IsOk(image));
  // Orientation 6 turns the 40x20 picture into 20x40 and moves the left red half to the top.
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 40);
  expectNear(pixelOf(*image, 10, 5), {255, 0, 0, 255}, 40, "top is the red half");
  expectNear(pixelOf(*image, 10, 35), {0, 0, 255, 255}, 40, "bottom is the blue half");

  const std::string cmyk = dir.File("cmyk.jpg");
  Shell("convert -size 16x16 xc:'rgb(200,40,60)' -colorspace CMYK 'JPG:" + cmyk + "'");
  auto c = DecodeJpeg(*ReadWholeFile(cmyk));
  ASSERT_TRUE(c.ok()) << c.error().text();
  // The CMYK result is checked against ImageMagick's reading and, more loosely, against the colour
  // it was made from.
  expectNear(pixelOf(*c, 8, 8), PixelAt(cmyk, 8, 8), 12, "cmyk");
  expectNear(pixelOf(*c, 8, 8), {200, 40, 60, 255}, 25, "cmyk");

  const std::string grey = dir.File("grey.jpg");
  Shell("convert -size 16x16 xc:'gray(120)' -type Grayscale 'JPG:" + grey + "'");
  auto g = DecodeJpeg(*ReadWholeFile(grey));
  ASSERT_TRUE(testing::IsOk(g));
  EXPECT_EQ(g->kind, PixelKind::Gray);
  expectNear(pixelOf(*g, 3, 3), {120, 120, 120, 255}, 2, "grey");
}

TEST(ImageCodecs, SixteenBitPngStaysSixteenBitUnlessResized) {
  TempDir dir;
  const std::string deep = dir.File("deep.png");
  Shell("convert -size 20x10 gradient:'rgb(0,0,0)-rgb(65535,30000,1)' -depth 16 'PNG48:" + deep +
        "'");
  auto image = LoadImage(deep, "png");
  ASSERT_TRUE(testing::IsOk(image));
  EXPECT_EQ(image->depth, 16);
  // `SaveImage` returns a false value when it succeeds.
  ASSERT_FALSE(SaveImage(*image, dir.File("same.png"), "png", 90));
  EXPECT_EQ(testing::Identify(dir.File("same.png")).depth, 16);
  // Equal checksums of the raw 16-bit samples show the round trip kept every sample exactly.
  EXPECT_EQ(Shell("convert '" + deep + "' -depth 16 rgb:- | md5sum"),
            Shell("convert '" + dir.File("same.png") + "' -depth 16 rgb:- | md5sum"));
  // A width of 10 with height 0 gives 10x5 from the 20x10 source, and the resized image is saved
  // at depth 8.
  auto resized = ResizeImage(*image, 10, 0, true);
  ASSERT_TRUE(testing::IsOk(resized));
  ASSERT_FALSE(SaveImage(*resized, dir.File("small.png"), "png", 90));
  EXPECT_EQ(testing::Identify(dir.File("small.png")).depth, 8);
  EXPECT_EQ(testing::Identify(dir.File("small.png")).height, 5);
}

TEST(ImageCodecs, LanczosKeepsFlatAreasAndEdgesInPlace) {
  TempDir dir;
  const std::string src = dir.File("bars.png");
  // Left 50 columns black, right 50 white.
  Shell("convert -size 100x60 xc:white -fill black -draw 'rectangle 0,0 49,59' 'PNG24:" + src +
        "'");
  auto image = LoadImage(src, "png");
  ASSERT_TRUE(testing::IsOk(image));
  // One target shrinks the image and one enlarges it, with the aspect ratio not kept.
  for (auto [w, h] : {std::pair{37, 20}, {250, 150}}) {
    auto out = ResizeImage(*image, w, h, false);
    ASSERT_TRUE(testing::IsOk(out));
    EXPECT_EQ(out->width, w);
    expectNear(pixelOf(*out, 1, h / 2), {0, 0, 0, 255}, 1, "black side");
    expectNear(pixelOf(*out, w - 2, h / 2), {255, 255, 255, 255}, 1, "white side");
    // The edge stays in the middle: the quarter points are on their own side.
    EXPECT_LT(pixelOf(*out, w / 4, 0)[0], 10);
    EXPECT_GT(pixelOf(*out, 3 * w / 4, 0)[0], 245);
  }
}

}  // namespace
}  // namespace transmuto

namespace transmuto {
namespace {

// Flipped bytes and cut files of every format decode or fail; they never crash or hang (the
// sanitizer builds run this too).
TEST(ImageCodecs, CorruptedFilesDecodeOrFailCleanly) {
  TempDir dir;
  const struct {
    const char* make;
    ErrorOr<Image> (*decode)(std::string_view);
  } formats[] = {
      {"PNG:", DecodePng}, {"PNG8:", DecodePng}, {"GIF:", DecodeGif},   {"BMP3:", DecodeBmp},
      {"BMP:", DecodeBmp}, {"JPG:", DecodeJpeg}, {"WEBP:", DecodeWebp}, {"TIFF:", DecodeTiff},
  };
  // The generator is seeded with a fixed value, so every run corrupts the files the same way and a
  // failure can be reproduced.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int n = 0;
  for (const auto& f : formats) {
    const std::string path = dir.File("src" + std::to_string(n++));
    Shell(std::string("convert -size 23x17 gradient:'#ff0000-#0000ff' -colors 64 '") + f.make +
          path + "'");
    const std::string original = *ReadWholeFile(path);
    ASSERT_TRUE(f.decode(original).ok()) << f.make;
    for (int round = 0; round < 150; ++round) {
      std::string bytes = original;
      if (round % 3 == 0) {
        // Every third round cuts the file to a random length below its size, which can be zero.
        bytes.resize(next() % bytes.size());
      } else {
        // The other rounds overwrite 1 + round % 4 random bytes; round 1 changes 2 bytes and round
        // 4 changes 1. Each overwrite draws twice, once for the position and once for the value.
        for (int k = 0; k < 1 + round % 4; ++k)
          bytes[next() % bytes.size()] = static_cast<char>(next());
      }
      auto image = f.decode(bytes);
      // A decode that succeeds must give positive dimensions, and one that fails must carry a
      // non-empty message.
      if (image.ok()) {
        EXPECT_GT(image->width, 0) << f.make;
        EXPECT_GT(image->height, 0) << f.make;
      } else {
        EXPECT_FALSE(image.error().text().empty()) << f.make;
      }
    }
  }
}

}  // namespace
}  // namespace transmuto

namespace transmuto {
namespace {

// libtiff is opened on the first TIFF the decoder meets: when it cannot be loaded (no such file,
// or a library without libtiff's functions) a TIFF fails with a message naming the library, and
// the real library decodes it again afterwards.
TEST(ImageCodecs, MissingTiffLibraryIsAClearError) {
  TempDir dir;
  const std::string path = dir.File("t.tiff");
  Shell("convert -size 5x3 xc:'#00ff00' 'TIFF:" + path + "'");
  const std::string tiff = *ReadWholeFile(path);
  const struct {
    const char* library;
    std::string want;
  } cases[] = {
      {"libtransmuto-no-such-tiff.so.9",
       "the TIFF library libtransmuto-no-such-tiff.so.9 cannot be loaded: "
       "libtransmuto-no-such-tiff.so.9: cannot open shared object file"},
      {"libz.so.1",
       "the TIFF library libz.so.1 cannot be loaded: it has no function TIFFSetWarningHandler"},
  };
  for (const auto& c : cases) {
    SetTiffLibraryForTest(c.library);
    // The direct TIFF decoder and content sniffing must report the same error prefix.
    for (auto decode : {DecodeTiff, DecodeByContent}) {
      auto image = decode(tiff);
      ASSERT_FALSE(image.ok()) << c.library;
      EXPECT_EQ(image.error().text().rfind(c.want, 0), 0u) << image.error().text();
    }
  }
  // An empty name goes back to the default library, and the same bytes must then decode to exact
  // green.
  SetTiffLibraryForTest("");
  auto image = DecodeByContent(tiff);
  ASSERT_TRUE(testing::IsOk(image));
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->height, 3);
  expectNear(pixelOf(*image, 4, 2), {0, 255, 0, 255}, 0, "the last pixel");
}

}  // namespace
}  // namespace transmuto
