/*
 * Tests the ICO converter end to end. ImageMagick is run through the shell to make the source
 * images, the converter runs through the test harness, and `readIco` parses the resulting bytes by
 * hand. `readIco` checks the ICO header, checks that the image entries sit back to back after the
 * directory, and checks that each entry is a PNG stream. The two tests check which square sizes
 * the "sizes" option produces, the PNG colour type for opaque and transparent sources, the
 * progress messages in order, and the error text for an unreadable input and for an output path
 * that is a directory.
 */
#include <gtest/gtest.h>

#include "backend/converters/image/ICOConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;
using testing::Shell;
using testing::TempDir;

// Reads a little-endian 16-bit value from `s`; the caller must make sure `at + 1` is inside the
// string, since `operator[]` is not bounds-checked.
unsigned le16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
unsigned le32(const std::string& s, std::size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

struct IcoEntry {
  int width, height, bits;
  std::size_t size, offset;
  int colorType;  // of the PNG stream
};

// Any header or layout mismatch is recorded as a gtest failure rather than thrown, so the entries
// are still returned for further checks.
std::vector<IcoEntry> readIco(const std::string& ico) {
  std::vector<IcoEntry> entries;
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  const unsigned n = le16(ico, 4);
  // Image data starts after the 6-byte header and one 16-byte directory entry per image, e.g. 6 +
  // 16 * 6 = 102 for six images.
  std::size_t expectedOffset = 6 + 16 * n;
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t e = 6 + 16 * i;
    // Width and height are single bytes in which 0 stands for 256. The bit count sits at +6, the
    // data size at +8 and the data offset at +12; the colour type is filled in below.
    IcoEntry entry{static_cast<unsigned char>(ico[e]),
                   static_cast<unsigned char>(ico[e + 1]),
                   static_cast<int>(le16(ico, e + 6)),
                   le32(ico, e + 8),
                   le32(ico, e + 12),
                   -1};
    // The colour plane count at +4 must be 1.
    EXPECT_EQ(le16(ico, e + 4), 1u);
    // Each image must start exactly where the previous one ended, with no gaps or overlap.
    EXPECT_EQ(entry.offset, expectedOffset);
    expectedOffset += entry.size;
    EXPECT_EQ(ico.substr(entry.offset, 8), "\x89PNG\r\n\x1a\n");
    // Offset 25 is the IHDR colour type: 8 signature bytes plus 4 length, 4 type, 4 width, 4
    // height and 1 bit-depth byte. Colour type 2 is RGB and 6 is RGBA.
    entry.colorType = static_cast<unsigned char>(ico[entry.offset + 25]);
    entries.push_back(entry);
  }
  // The last image must end exactly at the end of the file.
  EXPECT_EQ(expectedOffset, ico.size());
  return entries;
}

TEST(IcoConverter, SizesOptionPicksTheImages) {
  TempDir dir;
  const std::string wide = dir.File("wide.jpg");
  Shell("convert -size 300x100 gradient:red-blue 'JPG:" + wide + "'");
  ICOConverter converter;
  const struct {
    nlohmann::json options;
    std::vector<int> widths;  // as stored: 256 is 0
  } cases[] = {
      {nullptr, {16, 32, 48, 64, 128, 0}},
      {{{"sizes", "multi"}}, {16, 32, 48, 64, 128, 0}},
      {{{"sizes", "128"}}, {128}},
      {{{"sizes", "256"}}, {0}},
      {{{"sizes", "24"}}, {32}},
      {{{"sizes", "MULTI"}}, {32}},
      {{{"sizes", 64}}, {16, 32, 48, 64, 128, 0}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = dir.File("i" + std::to_string(n++) + ".ico");
    auto run = RunConvert(converter, wide, out, "ico", c.options);
    ASSERT_FALSE(run.error) << run.error.text();
    const std::string ico = testing::ReadFile(out);
    auto entries = readIco(ico);
    std::vector<int> widths;
    for (const auto& e : entries) {
      widths.push_back(e.width);
      EXPECT_EQ(e.height, e.width);
      EXPECT_EQ(e.bits, 32);
      EXPECT_EQ(e.colorType, 2) << "an opaque source gives RGB streams";
    }
    EXPECT_EQ(widths, c.widths) << c.options;
    // The first image offset follows from the entry count: 102 for six entries and 22 (6 + 16) for
    // a single one.
    EXPECT_EQ(entries[0].offset, entries.size() == 6 ? 102u : 22u);
  }
  // Every image is a stretched square that an independent reader can open.
  EXPECT_EQ(Shell("identify -format '%wx%h ' '" + dir.File("i0.ico") + "'"),
            "16x16 32x32 48x48 64x64 128x128 256x256 ");
}

TEST(IcoConverter, TransparencyProgressAndErrors) {
  TempDir dir;
  const std::string clear = dir.File("clear.png");
  Shell("convert -size 64x64 xc:none -fill red -draw 'circle 32,32 32,10' 'PNG32:" + clear + "'");
  ICOConverter converter;
  auto run = RunConvert(converter, clear, dir.File("c.ico"), "ico", {{"sizes", "48"}});
  ASSERT_FALSE(run.error);
  EXPECT_EQ(readIco(testing::ReadFile(dir.File("c.ico")))[0].colorType, 6);
  EXPECT_EQ(run.progress,
            (std::vector<std::pair<int, std::string>>{{10, "Loading image"},
                                                      {20, "Loading source image"},
                                                      {40, "Preparing icon sizes"},
                                                      {60, "Generating icon images"},
                                                      {80, "Encoding ICO file"},
                                                      {100, "Conversion completed"}}));

  const std::string junk = dir.Write("junk.png", "not an image");
  auto bad = RunConvert(converter, junk, dir.File("j.ico"), "ico");
  // `rfind(prefix, 0) == 0` works as a starts-with check on the error text.
  EXPECT_EQ(bad.error.text().rfind("failed to load image: ", 0), 0u);

  // Passing the temp directory itself as the output path makes file creation fail.
  auto dirOut = RunConvert(converter, clear, dir.path().string(), "ico");
  EXPECT_EQ(dirOut.error.text().rfind("failed to create output file: ", 0), 0u)
      << dirOut.error.text();
}

}  // namespace
}  // namespace transmuto
