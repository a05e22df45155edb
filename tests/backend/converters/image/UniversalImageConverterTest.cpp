/*
 * Drives UniversalImageConverter through the harness on images made by ImageMagick. It checks the
 * supported pairs and options, output sizes after resizing, progress steps, how transparency,
 * palettes and grey images carry into each target, and failures. The fixture's Photo and
 * HalfTransparent helpers write their inputs into the test's temporary folder. Outputs are read
 * back with ImageMagick (Identify, PixelAt) or through fixed header bytes. The last test registers
 * every built-in converter and checks which pairs the registry serves, with their icons and
 * categories, and the format list it reports.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/converters/Registration.h"
#include "backend/converters/Registry.h"
#include "backend/converters/image/UniversalImageConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::ConvertRun;
using testing::Identify;
using testing::PixelAt;
using testing::RunConvert;
using testing::Shell;
using testing::TempDir;
using Progress = std::vector<std::pair<int, std::string>>;

class RasterConverter : public ::testing::Test {
 protected:
  // A 1000x750 gradient JPEG named with an upper-case extension.
  std::string Photo() {
    // The photo is made only if it is not there yet, so two calls in one test reuse one file.
    const std::string path = dir_.File("photo.JPG");
    if (!std::filesystem::exists(path))
      Shell("convert -size 1000x750 gradient:red-blue 'JPG:" + path + "'");
    return path;
  }
  // 200x100 PNG, left half opaque green, right half fully transparent.
  std::string HalfTransparent() {
    const std::string path = dir_.File("half.png");
    // The rectangle covers columns 0 to 99, so pixels with x below 100 are opaque green and the
    // rest have alpha 0.
    Shell("convert -size 200x100 xc:none -fill '#00ff00' -draw 'rectangle 0,0 99,99' 'PNG32:" +
          path + "'");
    return path;
  }
  TempDir dir_;
  UniversalImageConverter converter_;
};

TEST_F(RasterConverter, PairsAndOptions) {
  const auto pairs = converter_.GetSupportedFormats();
  // 28 pairs, starting with jpeg->png; neither JPEG name converts to the other.
  ASSERT_EQ(pairs.size(), 28u);
  EXPECT_EQ(pairs.front(), "jpeg->png");
  EXPECT_EQ(pairs[4], "jpg->png");
  EXPECT_EQ(pairs.back(), "gif->webp");
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), "jpg->jpeg"), 0);
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), "jpeg->jpg"), 0);

  auto keys = [](const std::vector<ConversionOption>& options) {
    std::vector<std::string> k;
    for (const auto& o : options) k.push_back(o.key);
    return k;
  };
  using Keys = std::vector<std::string>;
  // Quality comes first for a JPEG target and is absent for a GIF target.
  EXPECT_EQ(keys(converter_.GetOptions("png", "jpg")),
            (Keys{"quality", "width", "height", "maintainAspectRatio", "metadata"}));
  EXPECT_EQ(keys(converter_.GetOptions("png", "gif")),
            (Keys{"width", "height", "maintainAspectRatio", "metadata"}));
  // The JPEG quality option defaults to 90 and accepts 1 to 100.
  EXPECT_EQ(
      converter_.GetOptions("png", "jpeg")[0].ToJson().dump(),
      R"({"key":"quality","type":"int","labelKey":"option.imageQuality.label","descKey":"option.imageQuality.desc","defaultValue":90,"required":false,"min":1,"max":100})");
  // With no quality option, index 2 of a BMP target's options is maintainAspectRatio, which is on
  // by default.
  EXPECT_EQ(converter_.GetOptions("png", "bmp")[2].ToJson()["defaultValue"], true);
}

TEST_F(RasterConverter, ConvertsEveryTargetWithTheRightSize) {
  const std::string photo = Photo();
  // From 1000x750, width 500 keeps the 4:3 shape at 500x375, and height 150 gives 200x150. A
  // fractional width is cut to 500, and with maintainAspectRatio false the height stays 750. Both
  // sides given are used as is. String values are not taken as options, so "500" and "no" leave
  // the image at 1000x750. A GIF may be enlarged, here to 2000x1500.
  const struct {
    std::string target;
    nlohmann::json options;
    std::string format;
    int width, height;
  } cases[] = {
      {"png", nullptr, "PNG", 1000, 750},
      {"jpg", nlohmann::json{{"quality", 40}}, "JPEG", 1000, 750},
      {"bmp", nullptr, "BMP", 1000, 750},
      {"webp", nullptr, "WEBP", 1000, 750},
      {"gif", nullptr, "GIF", 1000, 750},
      {"png", nlohmann::json{{"width", 500}}, "PNG", 500, 375},
      {"png", nlohmann::json{{"width", 500.9}, {"maintainAspectRatio", false}}, "PNG", 500, 750},
      {"png", nlohmann::json{{"height", 150}}, "PNG", 200, 150},
      {"png", nlohmann::json{{"width", 300}, {"height", 300}}, "PNG", 300, 300},
      {"png", nlohmann::json{{"width", "500"}, {"maintainAspectRatio", "no"}}, "PNG", 1000, 750},
      {"gif", nlohmann::json{{"width", 2000}}, "GIF", 2000, 1500},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = dir_.File("out" + std::to_string(n++) + "." + c.target);
    ConvertRun run = RunConvert(converter_, photo, out, c.target, c.options);
    ASSERT_FALSE(run.error) << run.error.text();
    const auto facts = Identify(out);
    // Only the first three letters of the format names are compared.
    EXPECT_EQ(facts.format.substr(0, 3), c.format.substr(0, 3)) << c.target << " " << c.options;
    EXPECT_EQ(facts.width, c.width) << c.options;
    EXPECT_EQ(facts.height, c.height) << c.options;
  }
}

TEST_F(RasterConverter, ProgressWithAndWithoutResizing) {
  const std::string photo = Photo();
  ConvertRun plain = RunConvert(converter_, photo, dir_.File("a.jpg"), "jpg");
  ASSERT_FALSE(plain.error);
  // Without resizing there is no 50% step, and the 70% step names the target in capitals.
  EXPECT_EQ(plain.progress, (Progress{{10, "Loading image"},
                                      {40, "Processing image"},
                                      {70, "Converting to JPEG"},
                                      {100, "Conversion completed"}}));
  ConvertRun resized = RunConvert(converter_, photo, dir_.File("a.webp"), "webp", {{"width", 10}});
  ASSERT_FALSE(resized.error);
  EXPECT_EQ(resized.progress, (Progress{{10, "Loading image"},
                                        {40, "Processing image"},
                                        {50, "Resizing image"},
                                        {70, "Converting to WEBP"},
                                        {100, "Conversion completed"}}));
}

TEST_F(RasterConverter, TransparencyToJpegIsBlackAndKeptElsewhere) {
  const std::string half = HalfTransparent();
  // The opaque green left side stays green; the transparent right side has nothing beneath it and
  // comes out black.
  ASSERT_FALSE(RunConvert(converter_, half, dir_.File("h.jpeg"), "jpeg").error);
  auto left = PixelAt(dir_.File("h.jpeg"), 20, 50), right = PixelAt(dir_.File("h.jpeg"), 180, 50);
  EXPECT_LT(left[0], 20);
  EXPECT_GT(left[1], 230);
  EXPECT_LT(right[0] + right[1] + right[2], 30) << "transparent area must come out black";

  for (const char* target : {"webp", "png"}) {
    const std::string out = dir_.File(std::string("h2.") + target);
    // Width 100 halves the image to 100x50, so x 80 falls in the transparent half and x 10 in the
    // green half.
    ASSERT_FALSE(RunConvert(converter_, half, out, target, {{"width", 100}}).error) << target;
    EXPECT_EQ(PixelAt(out, 80, 25)[3], 0) << target;
    EXPECT_EQ(PixelAt(out, 10, 25)[3], 255) << target;
  }
  // GIF output of a resampled image uses the fixed palette with its transparent entry.
  ASSERT_FALSE(RunConvert(converter_, half, dir_.File("h3.gif"), "gif", {{"width", 100}}).error);
  EXPECT_EQ(PixelAt(dir_.File("h3.gif"), 80, 25)[3], 0);
  EXPECT_EQ(PixelAt(dir_.File("h3.gif"), 10, 25)[3], 255);
  // A BMP of an image with transparency is 32 bits with alpha.
  ASSERT_FALSE(RunConvert(converter_, half, dir_.File("h.bmp"), "bmp").error);
  // Byte 28 of a BMP is its bits per pixel: it follows the 14-byte file header and the info
  // header's size, width, height and planes fields.
  EXPECT_EQ(static_cast<unsigned char>(testing::ReadFile(dir_.File("h.bmp"))[28]), 32);
  EXPECT_EQ(PixelAt(dir_.File("h.bmp"), 180, 50)[3], 0);
}

// Sources with transparent pixels keep them in GIF output: one palette entry is the GIF's
// transparent colour, read back by ImageMagick. An opaque source declares none.
TEST_F(RasterConverter, GifKeepsTransparency) {
  const std::string half = HalfTransparent();
  static const struct {
    const char* name;
    const char* make;  // ImageMagick command from half.png ({} the output), or "" for half.png
    bool transparent;
  } cases[] = {
      {"half.png", "", true},
      {"half.bmp", "convert '{in}' 'BMP:{}'", true},
      {"half.webp", "convert '{in}' -define webp:lossless=true '{}'", true},
      {"opaque.png", "convert -size 200x100 xc:'#00ff00' 'PNG24:{}'", false},
  };
  for (const auto& c : cases) {
    std::string input = half;
    // An empty command means the case uses half.png directly.
    if (*c.make != '\0') {
      input = dir_.File(std::string("src-") + c.name);
      std::string command = c.make;
      // {} becomes the new file's path and {in} the half-transparent source.
      command.replace(command.find("{}"), 2, input);
      if (const auto at = command.find("{in}"); at != std::string::npos) command.replace(at, 4, half);
      Shell(command);
    }
    const std::string out = dir_.File(std::string(c.name) + ".gif");
    ASSERT_FALSE(RunConvert(converter_, input, out, "gif").error) << c.name;
    const auto green = PixelAt(out, 50, 50);
    EXPECT_EQ(green[3], 255) << c.name;
    EXPECT_GT(green[1], 200) << c.name;
    EXPECT_LT(green[0] + green[2], 60) << c.name;
    // (150, 50) lies in the transparent half, or in plain green for the opaque source.
    EXPECT_EQ(PixelAt(out, 150, 50)[3], c.transparent ? 0 : 255) << c.name;
    const std::string declared =
        Shell("identify -format '%[channels]' '" + out + "'");
    // ImageMagick's channel list ends in "a" when the GIF declares a transparent colour.
    EXPECT_EQ(!declared.empty() && declared.back() == 'a', c.transparent) << c.name << ": " << declared;
  }
}

TEST_F(RasterConverter, WebpOutputIsRealLosslessWebp) {
  const std::string half = HalfTransparent();
  ASSERT_FALSE(RunConvert(converter_, half, dir_.File("h.webp"), "webp").error);
  const std::string bytes = testing::ReadFile(dir_.File("h.webp"));
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // VP8L at offset 12 marks the lossless WebP bitstream, so the green comes back exactly.
  EXPECT_EQ(bytes.substr(8, 8), "WEBPVP8L");  // the lossless bitstream
  EXPECT_EQ(PixelAt(dir_.File("h.webp"), 20, 50), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(RasterConverter, PngNamedWebpIsDecodedByContent) {
  const std::string path = dir_.File("fake.webp");
  // A PNG written under a .webp name must still be read as PNG, and its colour must come through
  // exactly.
  Shell("convert -size 30x20 xc:'#336699' 'PNG:" + path + "'");
  ASSERT_FALSE(RunConvert(converter_, path, dir_.File("fake.bmp"), "bmp").error);
  EXPECT_EQ(PixelAt(dir_.File("fake.bmp"), 5, 5), (std::array<int, 4>{0x33, 0x66, 0x99, 255}));
}

TEST_F(RasterConverter, AnimatedGifGivesItsFirstFrame) {
  const std::string path = dir_.File("anim.gif");
  // Two frames, red then blue.
  Shell("convert -size 20x20 xc:red xc:blue -loop 0 'GIF:" + path + "'");
  ASSERT_FALSE(RunConvert(converter_, path, dir_.File("anim.png"), "png").error);
  EXPECT_EQ(PixelAt(dir_.File("anim.png"), 10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  ASSERT_FALSE(RunConvert(converter_, dir_.File("anim.png"), dir_.File("one.gif"), "gif").error);
  // identify prints one line per frame, so a single line means a single frame.
  EXPECT_EQ(Shell("identify '" + dir_.File("one.gif") + "' | wc -l"), "1\n");
}

TEST_F(RasterConverter, PalettedPngKeepsItsPaletteInGifUnlessResized) {
  // Colours the fixed palette does not hold.
  const std::string path = dir_.File("pal.png");
  Shell(
      "convert -size 40x40 xc:'rgb(13,200,77)' -fill 'rgb(201,17,99)' -draw 'rectangle 0,0 19,39' "
      "'PNG8:" +
      path + "'");
  ASSERT_FALSE(RunConvert(converter_, path, dir_.File("pal.gif"), "gif").error);
  // Without resizing, the GIF takes the PNG's own palette, so both colours stay exact; x 30 is in
  // the rgb(13,200,77) half.
  EXPECT_EQ(PixelAt(dir_.File("pal.gif"), 30, 20), (std::array<int, 4>{13, 200, 77, 255}));
  EXPECT_EQ(PixelAt(dir_.File("pal.gif"), 5, 20), (std::array<int, 4>{201, 17, 99, 255}));

  ASSERT_FALSE(RunConvert(converter_, path, dir_.File("pal2.gif"), "gif", {{"width", 80}}).error);
  // Mapped onto the fixed palette with diffusion: the flat area is no longer that exact colour.
  int exact = 0;
  // Samples x 44 to 72 along row 40 of the 80x80 result, all inside the flat colour of the right
  // half.
  for (int x = 44; x < 76; x += 4)
    exact += PixelAt(dir_.File("pal2.gif"), x, 40) == std::array<int, 4>{13, 200, 77, 255};
  EXPECT_EQ(exact, 0);
}

TEST_F(RasterConverter, GreyAndPalettedBmpAreEightBit) {
  // Grey and paletted sources give 8-bit BMPs; an RGB JPEG and an opaque RGBA PNG give 24 bits.
  const struct {
    std::string name, make;
    int bits;
  } cases[] = {
      {"grey.png", "convert -size 16x16 gradient:black-white -type Grayscale 'PNG8:{}'", 8},
      {"pal.gif", "convert -size 16x16 xc:red -fill blue -draw 'point 3,3' 'GIF:{}'", 8},
      {"rgb.jpg", "convert -size 16x16 gradient:red-blue 'JPG:{}'", 24},
      {"opaque.png", "convert -size 16x16 gradient:red-blue 'PNG32:{}'", 24},
  };
  for (const auto& c : cases) {
    const std::string in = dir_.File(c.name);
    std::string make = c.make;
    make.replace(make.find("{}"), 2, in);
    Shell(make);
    const std::string out = dir_.File(c.name + ".bmp");
    ASSERT_FALSE(RunConvert(converter_, in, out, "bmp").error) << c.name;
    // The pixel at (3, 3) must match the source within 2 in each channel.
    EXPECT_EQ(static_cast<unsigned char>(testing::ReadFile(out)[28]), c.bits) << c.name;
    const auto got = PixelAt(out, 3, 3), want = PixelAt(in, 3, 3);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2) << c.name;
  }
}

TEST_F(RasterConverter, FailuresAreClearAndStopEarly) {
  const std::string photo = Photo();
  ConvertRun missing = RunConvert(converter_, dir_.File("none.png"), dir_.File("x.jpg"), "jpg");
  EXPECT_EQ(missing.error.text().rfind("failed to load image: ", 0), 0u) << missing.error.text();

  // The first 3000 bytes of the photo make a truncated JPEG.
  const std::string cut = dir_.Write("cut.jpg", testing::ReadFile(photo).substr(0, 3000));
  ConvertRun truncated = RunConvert(converter_, cut, dir_.File("cut.png"), "png");
  EXPECT_EQ(truncated.error.text().rfind("failed to load image: invalid JPEG", 0), 0u)
      << truncated.error.text();

  // One pixel over the 10000 limit fails at the resize step and writes nothing.
  ConvertRun huge = RunConvert(converter_, photo, dir_.File("big.png"), "png", {{"width", 10001}});
  EXPECT_EQ(huge.error.text(), "failed to resize image: width and height must be at most 10000");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("big.png")));

  // An unknown target is refused with a save-stage error.
  ConvertRun unknown = RunConvert(converter_, photo, dir_.File("x.tga"), "tga");
  EXPECT_EQ(unknown.error.text(), "failed to save image: unsupported output format: tga");

  auto ctx = Context::WithCancel(Context::Background());
  // Cancelled before the call: no progress and no output.
  ctx.second();
  ConvertRun cancelled =
      RunConvert(converter_, photo, dir_.File("c.png"), "png", nullptr, ctx.first);
  EXPECT_TRUE(cancelled.error.IsCanceled());
  EXPECT_TRUE(cancelled.progress.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c.png")));
}

TEST(ImageRegistration, GroupsFormatsAndServedPairs) {
  Registry r;
  RegisterBuiltinConverters(r);
  const struct {
    // Each served pair must report its icon: one for ICO targets, one for raster-to-raster pairs
    // and one for SVG sources, all in the image category.
    const char *from, *to, *icon;
  } served[] = {{"png", "ico", "mdi-application"},     {"jpg", "ico", "mdi-application"},
                {"jpeg", "png", "mdi-image-multiple"}, {"gif", "webp", "mdi-image-multiple"},
                {"svg", "ico", "mdi-image"},           {"svg", "jpg", "mdi-image"}};
  for (const auto& s : served) {
    auto c = r.GetConverter(s.from, s.to);
    ASSERT_TRUE(c.ok()) << s.from << "->" << s.to;
    EXPECT_EQ((*c)->GetIcon(), s.icon);
    EXPECT_EQ((*c)->GetCategory(), "image");
  }
  // ICO is not served as a source, and jpg->jpeg is not a pair.
  EXPECT_FALSE(r.GetConverter("ico", "png").ok());
  EXPECT_FALSE(r.GetConverter("jpg", "jpeg").ok());
  for (const auto& f : r.Formats()) {
    if (f.id == "jpeg") {
      // The jpeg entry lists both extensions and four raster targets; ico lists no targets; svg
      // reaches every raster target plus ico.
      EXPECT_EQ(
          f.ToJson().dump(),
          R"({"id":"jpeg","name":"JPEG","category":"image","categoryKey":"category.image","descriptionKey":"format.jpeg.description","extensions":[".jpg",".jpeg"],"canConvertTo":["png","bmp","webp","gif"],"icon":"mdi-file-image"})");
    }
    if (f.id == "ico") {
      EXPECT_TRUE(f.can_convert_to.empty());
    }
    if (f.id == "svg") {
      EXPECT_EQ(f.can_convert_to,
                (std::vector<std::string>{"png", "jpeg", "bmp", "webp", "gif", "ico"}));
    }
  }
}

}  // namespace
}  // namespace transmuto
