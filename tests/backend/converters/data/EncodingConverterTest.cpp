/*
 * Tests the plain-text encoding converter between UTF-8 and GBK/GB2312: detection, conversions
 * both ways, error texts, progress steps, options, in-place rewriting and large files. The
 * EncodingTest fixture keeps one converter and one TempDir, so each convert call overwrites in.txt
 * and out/out.txt, and output() reads the latest result. The chunked tests feed GbkTranscoder and
 * EncodingDetector in two pieces cut at every byte. They require the same answer as the one-shot
 * EncodeGbk, DecodeGbk and detectEncoding.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/converters/data/EncodingConverter.h"
#include "backend/converters/data/GbkCodec.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

const std::string kZhUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kZhGbk = "\xD6\xD0\xCE\xC4";

// Plain ASCII does not settle on one answer here: "abc" gives gbk but "ab" gives utf-8. One
// two-byte UTF-8 sequence inside ASCII also still gives gbk, while a leading mark or the longer
// UTF-8 text gives utf-8.
TEST(DetectEncoding, Table) {
  static const struct {
    std::string bytes;
    const char* want;
  } cases[] = {
      {kZhUtf8, "utf-8"},
      {kZhGbk, "gbk"},
      {"abc", "gbk"},
      {"ab", "utf-8"},
      {"\xEF\xBB\xBF"
       "abc",
       "utf-8"},
      {"caf\xC3\xA9!", "gbk"},
      {"hello " + kZhUtf8 + " world", "utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectEncoding(c.bytes), c.want) << c.bytes;
}

class EncodingTest : public ::testing::Test {
 protected:
  // Only the two encoding options are passed. Because the directory is shared, each call replaces
  // the previous input and output.
  testing::ConvertRun convert(const std::string& bytes, const std::string& from,
                              const std::string& to) {
    return RunConvert(conv_, dir_.Write("in.txt", bytes), dir_.File("out/out.txt"), "txt",
                      {{"sourceEncoding", from}, {"targetEncoding", to}});
  }
  std::string output() { return testing::ReadFile(dir_.File("out/out.txt")); }

  EncodingConverter conv_;
  testing::TempDir dir_;
};

TEST_F(EncodingTest, ConversionsBothWays) {
  static const struct {
    std::string in;
    const char* from;
    const char* to;
    std::string want;
  } cases[] = {
      {"abc " + kZhUtf8, "utf-8", "gbk", "abc " + kZhGbk},
      {kZhUtf8, "auto", "gb2312", kZhGbk},
      {kZhGbk, "auto", "utf-8", kZhUtf8},
      {kZhGbk, "gb2312", "utf-8", kZhUtf8},
      {"\xEF\xBB\xBF" + kZhUtf8, "auto", "utf-8", "\xEF\xBB\xBF" + kZhUtf8},
      {"\xFF\xFEx", "latin1", "latin1", "\xFF\xFEx"},
      {"a\xFF"
       "b",
       "utf-8", "gbk", "a?b"},
      {"\xD6", "gbk", "utf-8", "\xEF\xBF\xBD"},
      {"x\xFFy", "gbk", "utf-8", "x\xEF\xBF\xBDy"},
  };
  for (const auto& c : cases) {
    auto run = convert(c.in, c.from, c.to);
    // The "a?b" row only marks the case expected to fail; its want string is never compared with
    // any output.
    if (c.want == "a?b") {
      // An ill-formed UTF-8 byte decodes to U+FFFD, which GBK cannot hold.
      EXPECT_EQ(run.error.text().rfind("failed to encode: ", 0), 0u) << run.error.text();
      continue;
    }
    ASSERT_TRUE(run.error.ok()) << c.from << "->" << c.to << ": " << run.error.text();
    EXPECT_EQ(output(), c.want) << c.from << "->" << c.to;
  }
}

TEST_F(EncodingTest, ErrorsAndProgress) {
  auto emoji = convert("ok \xF0\x9F\x98\x80", "utf-8", "gb2312");
  EXPECT_EQ(emoji.error.text().rfind("failed to encode: ", 0), 0u) << emoji.error.text();
  EXPECT_NE(emoji.error.text().find("U+1F600"), std::string::npos);
  // latin1 is refused as a source here, although the latin1-to-latin1 row above succeeds and
  // copies the bytes unchanged.
  EXPECT_EQ(convert("x", "latin1", "utf-8").error.text(), "unsupported source encoding: latin1");
  EXPECT_EQ(convert("x", "utf-8", "utf-16").error.text(), "unsupported target encoding: utf-16");

  auto run = convert(kZhUtf8, "utf-8", "gbk");
  // One successful run must report exactly these five steps, as percent and message, in this
  // order.
  const std::vector<std::pair<int, std::string>> want = {{10, "Reading file"},
                                                         {30, "Detecting encoding"},
                                                         {50, "Converting encoding"},
                                                         {80, "Writing file"},
                                                         {100, "Conversion completed"}};
  EXPECT_EQ(run.progress, want);
  // Two options: the first defaults to "auto", and the second offers three choices.
  EXPECT_EQ(conv_.GetOptions("txt", "txt").size(), 2u);
  EXPECT_EQ(conv_.GetOptions("txt", "txt")[0].ToJson()["defaultValue"], "auto");
  EXPECT_EQ(conv_.GetOptions("txt", "txt")[1].ToJson()["options"].size(), 3u);
}

TEST_F(EncodingTest, InPlaceReencoding) {
  const auto path = dir_.Write("same.txt", kZhUtf8 + "\n");
  // Input and output are the same file, and only the target is given. The file must end up with
  // the GBK bytes, so it cannot be truncated before it is read.
  auto run = RunConvert(conv_, path, path, "txt", {{"targetEncoding", "gbk"}});
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(testing::ReadFile(path), kZhGbk + "\n");
}

}  // namespace
}  // namespace transmuto

namespace transmuto {
namespace {

// Chunk boundaries may fall inside a multi-byte sequence: every split gives the whole-text answer.
TEST(ChunkedEncoding, SplitsAnywhereGiveTheSameResult) {
  // Mixes one-, two- and three-byte UTF-8 sequences, so many cuts fall inside a sequence.
  const std::string utf8 = "ab" + kZhUtf8 + "c\xE2\x82\xAC" + kZhUtf8;  // "€" too.
  const std::string gbk = *EncodeGbk(utf8);
  ASSERT_EQ(*DecodeGbk(gbk), utf8);
  // cut runs from 0 through size, so an empty first chunk and an empty last chunk are both
  // covered. Only the second Feed passes true for end of input.
  for (std::size_t cut = 0; cut <= utf8.size(); ++cut) {
    GbkTranscoder enc(GbkTranscoder::Direction::kEncode);
    std::string out;
    ASSERT_TRUE(enc.Feed(std::string_view(utf8).substr(0, cut), false, out).ok()) << cut;
    ASSERT_TRUE(enc.Feed(std::string_view(utf8).substr(cut), true, out).ok()) << cut;
    EXPECT_EQ(out, gbk) << cut;
  }
  for (std::size_t cut = 0; cut <= gbk.size(); ++cut) {
    GbkTranscoder dec(GbkTranscoder::Direction::kDecode);
    std::string out;
    ASSERT_TRUE(testing::IsOk(dec.Feed(std::string_view(gbk).substr(0, cut), false, out)));
    ASSERT_TRUE(testing::IsOk(dec.Feed(std::string_view(gbk).substr(cut), true, out)));
    EXPECT_EQ(out, utf8) << cut;
  }
  // Detection is checked on the UTF-8 text, its GBK form, mark-prefixed ASCII and a lone two-byte
  // sequence inside ASCII.
  for (const std::string& text :
       {utf8, gbk, std::string("\xEF\xBB\xBF") + "abc", std::string("a\xC3\xA9z")}) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EncodingDetector d;
      d.Feed(std::string_view(text).substr(0, cut), false);
      d.Feed(std::string_view(text).substr(cut), true);
      EXPECT_EQ(d.Result(), detectEncoding(text)) << cut;
    }
  }
}

TEST(ChunkedEncoding, ManyBadBytesStayLinear) {
  // Each ill-formed byte becomes one U+FFFD; the output grows with the input, no more.
  const std::string bad(100000, '\xFF');
  auto out = DecodeGbk(bad);
  ASSERT_TRUE(testing::IsOk(out));
  // Each 0xFF byte turns into the three bytes of U+FFFD, so 100000 bytes decode to exactly 300000.
  EXPECT_EQ(out->size(), bad.size() * 3);
}

TEST_F(EncodingTest, LargeFileStreamsAndFailedEncodeLeavesNoOutput) {
  std::string big;
  while (big.size() < (9u << 20)) big += "line " + kZhUtf8 + "\n";  // Several chunks.
  auto run = convert(big, "auto", "gbk");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(*DecodeGbk(output()), big);
  auto bad = convert(big + "\xF0\x9F\x98\x80", "utf-8", "gbk");
  EXPECT_EQ(bad.error.text().rfind("failed to encode: ", 0), 0u);
  // The same path held the good output from the run just before. After the failed encode, that
  // file must be gone rather than left with stale or partial bytes.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out/out.txt")));
}

}  // namespace
}  // namespace transmuto
