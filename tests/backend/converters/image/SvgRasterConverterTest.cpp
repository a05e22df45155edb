/*
 * Runs SvgRasterConverter through the test harness on small SVG drawings, checking rendered size,
 * pixels, progress steps and error texts. The fixture gives each test its own temporary folder and
 * converter. Output size follows the width and height options and keeps the view box's shape when
 * only one is given. Backgrounds, non-PNG targets and icons are checked by sampled pixels and
 * header bytes. Failures are checked by the start of their error text and by the absence of an
 * output file, covering broken drawings, missing input, oversized requests, a deadline, a renderer
 * library that cannot be loaded and a cancelled context.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/converters/image/SvgRasterConverter.h"
#include "backend/converters/image/SvgRenderer.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::Identify;
using testing::PixelAt;
using testing::RunConvert;
using testing::TempDir;
using Progress = std::vector<std::pair<int, std::string>>;

// A red rectangle covering the middle of a 100 x 50 view box, with a text element.
const char* kDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50">)"
    R"(<rect x="25" y="10" width="50" height="30" fill="#ff0000"/><text x="1" y="9">t</text></svg>)";

// gtest builds a new fixture for each test, so each test constructs its own TempDir and converter.
class SvgConverter : public ::testing::Test {
 protected:
  TempDir dir_;
  SvgRasterConverter converter_;
};

TEST_F(SvgConverter, OutputSizeFollowsOptionsAndTheDrawing) {
  const std::string drawing = dir_.Write("d.svg", kDrawing);
  const std::string noViewBox = dir_.Write(
      "n.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect width="10" height="10"/></svg>)");
  // When one side is given, the other follows the view box's 2:1 shape: width 400 gives height
  // 200, and height 100 gives width 200. When both are given they are used as is, even 400x50,
  // which breaks the shape. Without a view box, the svg's width and height attributes set the
  // size.
  const struct {
    std::string input;
    nlohmann::json options;
    int width, height;
  } cases[] = {
      {drawing, nullptr, 100, 50},
      {drawing, {{"width", 400}}, 400, 200},
      {drawing, {{"height", 100}}, 200, 100},
      {drawing, {{"width", 400}, {"height", 200}}, 400, 200},
      {drawing, {{"width", 400}, {"height", 50}}, 400, 50},
      {noViewBox, nullptr, 120, 60},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = dir_.File("o" + std::to_string(n++) + ".png");
    auto run = RunConvert(converter_, c.input, out, "png", c.options);
    ASSERT_FALSE(run.error) << run.error.text();
    EXPECT_EQ(Identify(out).width, c.width) << c.options;
    EXPECT_EQ(Identify(out).height, c.height) << c.options;
    // The view box fills the canvas: the rectangle's centre is the canvas centre.
    EXPECT_EQ(PixelAt(out, c.width / 2, c.height / 2)[0], c.input == drawing ? 255 : 0);
  }
}

TEST_F(SvgConverter, BackgroundsAndTargets) {
  const std::string drawing = dir_.Write("d.svg", kDrawing);
  auto white =
      RunConvert(converter_, drawing, dir_.File("w.png"), "png", {{"backgroundColor", "white"}});
  ASSERT_FALSE(white.error);
  // Byte 25 of a PNG is the IHDR colour type: it follows the 8-byte signature, then chunk length,
  // chunk type, width, height and bit depth. A white background makes the image opaque, so it is
  // written as RGB.
  EXPECT_EQ(testing::ReadFile(dir_.File("w.png"))[25], 2) << "opaque: PNG colour type RGB";
  // (2, 45) lies outside the rectangle and below the text, so it shows only the background.
  EXPECT_EQ(PixelAt(dir_.File("w.png"), 2, 45), (std::array<int, 4>{255, 255, 255, 255}));
  // A PNG target has no conversion step: progress goes straight from rendering to saving.
  EXPECT_EQ(white.progress, (Progress{{10, "Reading SVG file"},
                                      {30, "Preparing conversion"},
                                      {50, "Rendering SVG"},
                                      {80, "Saving PNG"},
                                      {100, "Conversion completed"}}));

  ASSERT_FALSE(
      RunConvert(converter_, drawing, dir_.File("t.png"), "png", {{"backgroundColor", "pink"}})
          .error);
  // With "pink" the corner keeps alpha 0, so that value paints no background.
  EXPECT_EQ(PixelAt(dir_.File("t.png"), 2, 45)[3], 0);

  auto jpg = RunConvert(converter_, drawing, dir_.File("t.jpg"), "jpg");
  ASSERT_FALSE(jpg.error);
  // Any other target adds a 70% step that names the target, fourth in the list.
  EXPECT_EQ(jpg.progress[3], (std::pair<int, std::string>{70, "Converting to jpg"}));
  const auto corner = PixelAt(dir_.File("t.jpg"), 2, 45);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 20) << "transparent areas come out black";

  for (const char* target : {"bmp", "gif", "webp"}) {
    const std::string out = dir_.File(std::string("t.") + target);
    ASSERT_FALSE(
        RunConvert(converter_, drawing, out, target, {{"backgroundColor", "black"}}).error);
    // The rectangle's centre stays pure red in each of these formats.
    EXPECT_EQ(PixelAt(out, 50, 25), (std::array<int, 4>{255, 0, 0, 255})) << target;
  }
}

TEST_F(SvgConverter, IcoIsBuiltFromTheCanvasWithProgressOnlyForward) {
  const std::string drawing = dir_.Write("d.svg", kDrawing);
  auto run = RunConvert(converter_, drawing, dir_.File("d.ico"), "ico", {{"sizes", "32"}});
  ASSERT_FALSE(run.error) << run.error.text();
  std::vector<int> percents;
  for (const auto& p : run.progress) percents.push_back(p.first);
  // The icon adds the 70% step between rendering and saving, and the percentages only grow.
  EXPECT_EQ(percents, (std::vector<int>{10, 30, 50, 70, 80, 100}));
  EXPECT_EQ(testing::Shell("identify -format '%wx%h' '" + dir_.File("d.ico") + "'"), "32x32");

  // Writing the icon fails (the output is a folder): the error says so, and no temporary file
  // is left beside it.
  std::filesystem::create_directory(dir_.File("taken.ico"));
  // A folder already at the output path makes creating the file fail.
  auto failed = RunConvert(converter_, drawing, dir_.File("taken.ico"), "ico");
  EXPECT_EQ(failed.error.text().rfind("failed to create output file: ", 0), 0u)
      << failed.error.text();
  // Every entry left in the folder is checked for a name containing .tmp.png.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().string().find(".tmp.png"), std::string::npos) << e.path();
  }
}

TEST_F(SvgConverter, BadDrawingsFailCleanly) {
  const struct {
    const char* name;
    std::string content;
    std::string prefix;
  } cases[] = {
      {"broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect", "failed to read SVG: "},
      {"nosize.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='10'><rect width='5' height='5'/></svg>",
       "failed to render SVG: the drawing has no size"},
      {"empty.svg", "", "failed to read SVG: "},
  };
  // Each case checks only how the error starts: an empty file fails like a broken one, and a width
  // with no height and no view box gives no size.
  for (const auto& c : cases) {
    const std::string path = dir_.Write(c.name, c.content);
    auto run = RunConvert(converter_, path, dir_.File(std::string(c.name) + ".png"), "png");
    EXPECT_EQ(run.error.text().rfind(c.prefix, 0), 0u) << c.name << ": " << run.error.text();
  }
  auto missing = RunConvert(converter_, dir_.File("none.svg"), dir_.File("none.png"), "png");
  // A missing input fails while reading, with the open error after the prefix.
  EXPECT_EQ(missing.error.text().rfind("failed to read SVG: open ", 0), 0u) << missing.error.text();
  auto tooWide = RunConvert(converter_, dir_.Write("d.svg", kDrawing), dir_.File("w.png"), "png",
                            {{"width", 20000}});
  // A width over 10000 is refused before rendering.
  EXPECT_EQ(tooWide.error.text(), "failed to render SVG: width and height must be at most 10000");
}

TEST_F(SvgConverter, DrawingCannotReadOtherLocalFiles) {
  const std::string secret = dir_.File("secret.png");
  testing::Shell("convert -size 50x50 xc:lime 'PNG:" + secret + "'");
  // The drawing points at a local PNG twice, once by an absolute file URL and once by a path
  // relative to the drawing.
  const std::string drawing = dir_.Write(
      "peek.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "viewBox='0 0 50 50'><image width='50' height='50' xlink:href='file://" +
          secret + "'/><image width='50' height='50' href='secret.png'/></svg>");
  auto run = RunConvert(converter_, drawing, dir_.File("peek.png"), "png");
  ASSERT_FALSE(run.error) << run.error.text();
  // Alpha 0 at the centre means neither image was drawn, yet the conversion still succeeds.
  EXPECT_EQ(PixelAt(dir_.File("peek.png"), 25, 25)[3], 0);
}

TEST_F(SvgConverter, SlowDrawingStopsAtTheDeadline) {
  std::string heavy =
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><defs><filter id='f'>"
      "<feGaussianBlur stdDeviation='40'/></filter></defs>";
  // 200 groups, each blurred with a large deviation on a 4000x4000 canvas, need far longer than
  // the 300 ms deadline.
  for (int i = 0; i < 200; ++i) {
    heavy +=
        "<g filter='url(#f)'><circle cx='" + std::to_string(i % 100) + "' cy='50' r='30'/></g>";
  }
  heavy += "</svg>";
  const std::string path = dir_.Write("heavy.svg", heavy);
  auto ctx = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(300));
  auto run = RunConvert(converter_, path, dir_.File("heavy.png"), "png",
                        {{"width", 4000}, {"height", 4000}}, ctx.first);
  // Running out of time gives a deadline error and no output file.
  EXPECT_TRUE(run.error.IsDeadlineExceeded()) << run.error.text();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("heavy.png")));
  // Calls the context's release function once the run is over.
  ctx.second();
}

// The renderer library is opened by the renderer's child at run time: when it cannot be loaded
// (no such file, or a library without librsvg's functions), the pair fails with a message naming
// it and leaves no output; the next conversion with the real library works again.
TEST_F(SvgConverter, MissingRendererLibraryIsAClearError) {
  const std::string drawing = dir_.Write("d.svg", kDrawing);
  const struct {
    std::string library;
    std::string want;
  } cases[] = {
      {"libtransmuto-no-such-renderer.so.9",
       "failed to render SVG: the SVG renderer library libtransmuto-no-such-renderer.so.9 cannot "
       "be loaded: libtransmuto-no-such-renderer.so.9: cannot open shared object file"},
      {"libz.so.1",
       "failed to render SVG: the SVG renderer library libz.so.1 cannot be loaded: it has no "
       "function rsvg_handle_new_from_data"},
  };
  for (const auto& c : cases) {
    // The override is reset to the empty name right after the run and before any check; the last
    // run in the test then uses the usual library again.
    SetSvgRendererLibraryForTest(c.library);
    auto run = RunConvert(converter_, drawing, dir_.File("m.png"), "png");
    SetSvgRendererLibraryForTest("");
    EXPECT_EQ(run.error.text().rfind(c.want, 0), 0u) << run.error.text();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("m.png")));
  }
  // After both failures, a normal run succeeds and draws the red rectangle.
  auto again = RunConvert(converter_, drawing, dir_.File("m.png"), "png");
  EXPECT_FALSE(again.error) << again.error.text();
  EXPECT_EQ(PixelAt(dir_.File("m.png"), 50, 25)[0], 255);
}

TEST_F(SvgConverter, CancelledBeforeTheStart) {
  auto ctx = Context::WithCancel(Context::Background());
  // Cancelled before the call: the run fails as cancelled and reports no progress at all.
  ctx.second();
  auto run = RunConvert(converter_, dir_.Write("d.svg", kDrawing), dir_.File("d.png"), "png",
                        nullptr, ctx.first);
  EXPECT_TRUE(run.error.IsCanceled());
  EXPECT_TRUE(run.progress.empty());
}

}  // namespace
}  // namespace transmuto
