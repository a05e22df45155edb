#include "backend/converters/data/GbkDecoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace transmuto {
namespace {

// GBK decoded by iconv itself, one U+FFFD for each byte where iconv stops (an ill-formed or
// truncated sequence), going on at the next byte: the behaviour the table must reproduce.
std::string iconvDecode(iconv_t cd, std::string_view gbk) {
  std::string out(gbk.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
    EXPECT_NE(errno, E2BIG);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::memcpy(dst, "\xEF\xBF\xBD", 3);
    dst += 3, out_left -= 3;
    ++in, --in_left;
  }
  out.resize(out.size() - out_left);
  return out;
}

class GbkDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(cd_, reinterpret_cast<iconv_t>(-1)); }
  void TearDown() override {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // Decodes `text` whole and cut in two at every place; each must give iconv's text.
  void expectIconvText(const std::string& text, const std::string& what) {
    const std::string want = iconvDecode(cd_, text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      GbkDecoder dec;
      std::string got;
      ASSERT_TRUE(dec.Feed(std::string_view(text).substr(0, cut), false, got).ok());
      ASSERT_TRUE(dec.Feed(std::string_view(text).substr(cut), true, got).ok());
      ASSERT_EQ(got, want) << what << " cut at " << cut;
    }
  }
  iconv_t cd_ = iconv_open("UTF-8", "GBK");
};

// Every byte from 0x80 and every two-byte code (any lead, any trail), between ASCII letters and
// at the very end of the input, whole and cut anywhere: exactly iconv's characters, and U+FFFD
// where iconv stops.
TEST_F(GbkDecoderTest, EveryByteAndPairDecodesAsIconvDecodes) {
  std::size_t defined = 0;
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    const std::string one(1, static_cast<char>(lead));
    expectIconvText("a" + one + "z", "byte " + std::to_string(lead));
    expectIconvText("a" + one, "last byte " + std::to_string(lead));
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const std::string pair = one + static_cast<char>(trail);
      const std::string what = "pair " + std::to_string(lead) + " " + std::to_string(trail);
      expectIconvText("a" + pair + "z", what);
      if (iconvDecode(cd_, pair).find("\xEF\xBF\xBD") == std::string::npos) ++defined;
      if (trail % 16 == 0) expectIconvText(pair, what);
    }
  }
  EXPECT_GT(defined, 21000u);  // GBK's 21,000-odd two-byte characters, not an empty table.
}

// Long ASCII runs (copied in blocks) at every alignment around characters, bad bytes and a lead
// byte left alone at the end.
TEST_F(GbkDecoderTest, AsciiRunsAndBadBytes) {
  const std::string zh = "\xD6\xD0";  // U+4E2D
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string text = std::string(pad, 'x') + zh + std::string(pad * 3, 'y') + "\xA1\xA4" +
                             std::string(17, 'q') + "\xFF" + std::string(pad, 'w') + zh + "\x81";
    const std::string want = iconvDecode(cd_, text);
    GbkDecoder dec;
    std::string got;
    ASSERT_TRUE(dec.Feed(text, true, got).ok());
    EXPECT_EQ(got, want) << pad;
    EXPECT_EQ(got.substr(got.size() - 3), "\xEF\xBF\xBD") << pad;
  }
}

// Chunks fed one after another reuse the decoder's buffer; a lead byte carried over an empty
// chunk still meets its trail byte.
TEST_F(GbkDecoderTest, ChunksAndEmptyChunks) {
  const std::string text = "ab\xD6\xD0\xCE\xC4 cd \xD6\xD0";
  std::string got;
  GbkDecoder dec;
  ASSERT_TRUE(dec.Feed(std::string_view(text).substr(0, 3), false, got).ok());
  ASSERT_TRUE(dec.Feed("", false, got).ok());
  ASSERT_TRUE(dec.Feed(std::string_view(text).substr(3, 5), false, got).ok());
  ASSERT_TRUE(dec.Feed(std::string_view(text).substr(8), false, got).ok());
  ASSERT_TRUE(dec.Feed("", true, got).ok());
  EXPECT_EQ(got, "ab\xE4\xB8\xAD\xE6\x96\x87 cd \xE4\xB8\xAD");
}

}  // namespace
}  // namespace transmuto
