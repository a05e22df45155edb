/*
 * Checks PipeRows, which passes rows from a producer callback to a consumer that reads them
 * through RowSource::Row, both inline and with the producer on its own thread. Each row holds a
 * pattern built from its index, so a row that arrives twice, late or overwritten shows up. The
 * test then checks that the image converter's streamed PNG and JPEG paths write the same bytes as
 * decoding and re-encoding the whole image. A PNG cut off partway, whose header still opens a row
 * decoder, must fail with an invalid-image error and leave no output file.
 */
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

// Width of every test row; fillRow and rowIs both assume each row buffer holds exactly this many
// bytes.
constexpr std::size_t kRowBytes = 16;

// Row y filled with bytes that name it, so that a row handed out twice, late or overwritten
// before it was read shows.
void fillRow(int y, std::uint8_t* row) {
  // Byte i of row y is y*7+i, wrapped to a byte: row 2 holds 14, 15, ..., 29.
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
  // Every case runs twice, once inline and once with the producer on a thread, and each run must
  // give the same answers.
  for (const bool threaded : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (threaded ? " (thread)" : " (inline)");
      // Atomic because in the threaded run the producer increments it on another thread, while the
      // test reads it after PipeRows returns.
      std::atomic<int> made{0};
      int read = 0;
      bool inOrder = true;
      Error err = PipeRows(
          c.height, kRowBytes,
          [&](int y, std::uint8_t* row) -> Error {
            // Rows must be requested in order and each exactly once: the next y must equal the
            // number of rows already made.
            if (y != made.load()) return Error::Make("out of order");
            // The failure returns before the row is filled or counted, so made stays at failAt and
            // PipeRows must answer with the producer's error rather than the consumer's.
            if (y == c.failAt) return Error::Make("bad row " + std::to_string(y));
            fillRow(y, row);
            ++made;
            return {};
          },
          [&](RowSource& rows) -> Error {
            // The consumer asks for every row up to height; PipeRows answers with the consumer's
            // error when it stops, and with the producer's error when that fails first.
            for (int y = 0; y < c.height; ++y) {
              if (y == c.stopAt) return Error::Make("enough");
              const std::uint8_t* row = rows.Row(y);
              // A null row ends reading; in the failing case read must equal failAt, so row failAt
              // never reaches the consumer.
              if (row == nullptr) return Error::Make("no row");
              inOrder = inOrder && rowIs(y, row);
              ++read;
            }
            return {};
          },
          threaded);
      // An empty expected error means success; err tests true only when it holds an error.
      EXPECT_EQ(err ? err.text() : "", c.error) << name;
      EXPECT_EQ(read, c.rowsRead) << name;
      EXPECT_TRUE(inOrder) << name;
      // A consumer that stops early stops the producer within a ring's length.
      if (c.stopAt >= 0) {
        // With 100000 rows and a stop at row 10, the producer must have made fewer than 110 rows.
        EXPECT_LT(made.load(), c.stopAt + 100) << name;
      }
    }
  }
}

// The streamed paths (PNG to JPEG, JPEG to PNG) write what the whole-image encoders write, for
// images much taller than the ring of rows and (JPEG) large enough for the PNG encoder's photo
// test to skip between its grid rows; files they do not take (paletted, grey) go the whole way.
TEST(RowPipeline, StreamedConversionsMatchTheWholeImageEncoders) {
  TempDir dir;
  const UniversalImageConverter converter;
  const struct {
    const char* name;
    const char* make;  // ImageMagick arguments before the output path
    const char* from;
    const char* to;
  } cases[] = {
      {"rgba", "-size 150x400 gradient:red-blue \\( -size 150x400 radial-gradient:white-black \\) "
               "-alpha off -compose copy_opacity -composite PNG32:", "png", "jpg"},
      {"rgb", "-seed 4 -size 333x257 plasma:fractal PNG24:", "png", "jpg"},
      {"paletted", "-size 120x90 gradient:red-blue -colors 16 PNG8:", "png", "jpg"},
      {"grey", "-size 100x300 gradient:black-white -colorspace gray PNG:", "png", "jpg"},
      {"photo 420", "-seed 3 -size 420x330 plasma:fractal -sampling-factor 2x2 -quality 85 JPG:",
       "jpg", "png"},
      {"photo 444", "-seed 5 -size 300x700 plasma:fractal -sampling-factor 1x1 -quality 95 JPG:",
       "jpg", "png"},
      {"drawing", "-size 500x300 xc:white -fill blue -draw 'circle 200,150 260,150' JPG:", "jpg",
       "png"},
      {"grey jpeg", "-size 300x300 gradient:black-white -colorspace gray JPG:", "jpg", "png"},
  };
  for (const auto& c : cases) {
    const std::string in = dir.File(std::string(c.name) + "." + c.from);
    const std::string out = dir.File(std::string(c.name) + "." + c.to);
    // Each input is made by ImageMagick from the case's arguments followed by the quoted path.
    Shell(std::string("convert ") + c.make + "'" + in + "'");
    // Quality 85 is used here and in EncodeJpeg below, so both paths encode with the same setting.
    ASSERT_FALSE(RunConvert(converter, in, out, c.to, {{"quality", 85}}).error) << c.name;
    const std::string file = testing::ReadFile(in);
    // The reference decodes the whole input and re-encodes it with the whole-image encoder; the
    // converter's file must equal it byte for byte.
    auto whole = std::string(c.from) == "png" ? DecodePng(file) : DecodeJpeg(file);
    ASSERT_TRUE(whole.ok()) << c.name;
    auto want = std::string(c.to) == "jpg" ? EncodeJpeg(*whole, 85) : EncodePng(*whole);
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
  // Keeping the first half of the file leaves the header whole but cuts the pixel data.
  const std::string cut = dir.Write("cut.png", bytes.substr(0, bytes.size() / 2));
  ASSERT_NE(PngRowDecoder::Open(testing::ReadFile(cut)), nullptr)
      << "the header is whole: the streamed path must take this file";
  const UniversalImageConverter converter;
  const std::string out = dir.File("cut.jpg");
  const Error err = RunConvert(converter, cut, out, "jpeg").error;
  // rfind(prefix, 0) == 0 means the text starts with that prefix.
  EXPECT_EQ(err.text().rfind("failed to load image: invalid PNG", 0), 0u) << err.text();
  ASSERT_NE(err.AsAppError(), nullptr) << err.text();
  EXPECT_EQ(err.AsAppError()->code, "ERR_INVALID_IMAGE");
  // A failure partway through the stream must not leave a partial JPEG behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace transmuto
