#include <gtest/gtest.h>

#include <string>

#include "backend/converters/image/SvgRenderer.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// `depth` groups with their own opacity, nested: the renderer keeps one canvas-sized layer per
// open group, so memory grows with the nesting, far beyond what the picture needs.
std::string nestedLayers(int depth) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)";
  for (int i = 0; i < depth; ++i) svg += R"(<g opacity="0.99">)";
  svg += R"(<rect x="10" y="10" width="80" height="80" fill="#3060c0"/>)";
  for (int i = 0; i < depth; ++i) svg += "</g>";
  return svg + "</svg>";
}

TEST(SvgMemoryLimitTest, MultiplyingLayersStopAtTheLimitWithAClearError) {
  static const struct {
    int depth;
    int side;
    bool fits;
  } cases[] = {
      {3, 1000, true},     // a few layers of a 4 MB canvas
      {100, 3000, false},  // 100 layers of 36 MB: 3.6 GB
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    SvgRenderRequest request;
    request.path = dir.Write("d.svg", nestedLayers(c.depth));
    request.width = c.side;
    request.height = c.side;
    auto image = RenderSvg(Context::Background(), request, [] {});
    if (c.fits) {
      ASSERT_TRUE(image.ok()) << c.depth << ": " << image.error().text();
      EXPECT_EQ(image->width, c.side);
    } else {
      ASSERT_FALSE(image.ok()) << c.depth;
      EXPECT_EQ(image.error().text(),
                "failed to render SVG: the drawing needs more memory than a 3000x3000 image may "
                "use");
    }
  }
}

}  // namespace
}  // namespace transmuto
