#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "backend/converters/image/ImageCodecs.h"
#include "backend/converters/image/RowPipeline.h"
#include "backend/converters/image/UniversalImageConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;
using testing::Shell;
using testing::TempDir;

constexpr std::size_t kRowBytes = 16;

// Row y filled with bytes that name it, so that a row handed out twice, late or overwritten
// before it was read shows.
void fillRow(int y, std::uint8_t* row) {
  for (std::size_t i = 0; i < kRowBytes; ++i) row[i] = static_cast<std::uint8_t>(y * 7 + i);
}

bool rowIs(int y, const std::uint8_t* row) {
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    if (row[i] != static_cast<std::uint8_t>(y * 7 + i)) return false;
  }
  return true;
}

TEST(RowPipeline, HandsOverEveryRowInOrderAndStopsOnFailure) {
  const struct {
    const char* name;
    int height, failAt, stopAt;  // -1: never
    const char* error;           // what PipeRows answers
    int rowsRead;                // rows the consumer got
  } cases[] = {
      {"all rows, many times the ring", 1000, -1, -1, "", 1000},
      {"one row", 1, -1, -1, "", 1},
      {"producer fails", 500, 300, -1, "bad row 300", 300},
      {"consumer stops", 100000, -1, 10, "enough", 10},
  };
  for (const bool threaded : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (threaded ? " (thread)" : " (inline)");
      std::atomic<int> made{0};
      int read = 0;
      bool inOrder = true;
      Error err = PipeRows(
          c.height, kRowBytes,
          [&](int y, std::uint8_t* row) -> Error {
            if (y != made.load()) return Error::Make("out of order");
            if (y == c.failAt) return Error::Make("bad row " + std::to_string(y));
            fillRow(y, row);
            ++made;
            return {};
          },
          [&](RowSource& rows) -> Error {
            for (int y = 0; y < c.height; ++y) {
              if (y == c.stopAt) return Error::Make("enough");
              const std::uint8_t* row = rows.Row(y);
              if (row == nullptr) return Error::Make("no row");
              inOrder = inOrder && rowIs(y, row);
              ++read;
            }
            return {};
          },
          threaded);
      EXPECT_EQ(err ? err.text() : "", c.error) << name;
      EXPECT_EQ(read, c.rowsRead) << name;
      EXPECT_TRUE(inOrder) << name;
      // A consumer that stops early stops the producer within a ring's length.
      if (c.stopAt >= 0) {
        EXPECT_LT(made.load(), c.stopAt + 100) << name;
      }
    }
  }
}

// The streamed PNG to JPEG path writes what the whole-image encoder writes, for images much
// taller than the ring of rows; PNGs it does not take (paletted, 16-bit, grey) go the whole way.
TEST(RowPipeline, StreamedPngToJpegMatchesTheWholeImageEncoder) {
  TempDir dir;
  const UniversalImageConverter converter;
  const struct {
    const char* name;
    const char* make;
  } cases[] = {
      {"rgba", "-size 150x400 gradient:red-blue ( -size 150x400 radial-gradient:white-black ) "
               "-alpha off -compose copy_opacity -composite PNG32:"},
      {"rgb", "-size 333x257 plasma:fractal -seed 4 PNG24:"},
      {"paletted", "-size 120x90 gradient:red-blue -colors 16 PNG8:"},
      {"grey", "-size 100x300 gradient:black-white -depth 8 -colorspace gray PNG:"},
  };
  for (const auto& c : cases) {
    const std::string in = dir.File(std::string(c.name) + ".png");
    const std::string out = dir.File(std::string(c.name) + ".jpg");
    Shell(std::string("convert ") + c.make + "'" + in + "'");
    ASSERT_FALSE(RunConvert(converter, in, out, "jpeg", {{"quality", 85}}).error) << c.name;
    auto whole = DecodePng(testing::ReadFile(in));
    ASSERT_TRUE(whole.ok()) << c.name;
    auto want = EncodeJpeg(*whole, 85);
    ASSERT_TRUE(want.ok()) << c.name;
    EXPECT_TRUE(testing::ReadFile(out) == *want) << c.name;
  }
}

TEST(RowPipeline, PngCutInsideItsRowsFailsWithoutOutput) {
  TempDir dir;
  const std::string in = dir.File("full.png");
  Shell("convert -size 400x300 plasma:fractal -seed 2 'PNG32:" + in + "'");
  const std::string bytes = testing::ReadFile(in);
  ASSERT_GT(bytes.size(), 2000u);
  const std::string cut = dir.Write("cut.png", bytes.substr(0, bytes.size() / 2));
  ASSERT_NE(PngRowDecoder::Open(testing::ReadFile(cut)), nullptr)
      << "the header is whole: the streamed path must take this file";
  const UniversalImageConverter converter;
  const std::string out = dir.File("cut.jpg");
  const Error err = RunConvert(converter, cut, out, "jpeg").error;
  EXPECT_EQ(err.text().rfind("failed to load image: invalid PNG", 0), 0u) << err.text();
  ASSERT_NE(err.AsAppError(), nullptr) << err.text();
  EXPECT_EQ(err.AsAppError()->code, "ERR_INVALID_IMAGE");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace transmuto
