/*
 * Checks DecodeUtf8 and Utf8SequenceLength against one table of well-formed and ill-formed byte
 * sequences, where a rejected sequence gives U+FFFD with length 0, and checks that
 * AppendCodePointUtf8 output decodes back to the same code point with the length it appended.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/utils/Utf8.h"

namespace transmuto {
namespace {

using namespace std::literals;

TEST(Utf8Test, DecodesWellFormedSequencesOnly) {
  static const struct {
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A"sv, U'A', 1},
      {"\0"sv, U'\0', 1},
      {"\xC3\xA9"sv, U'\u00E9', 2},
      {"\xE4\xB8\xAD"sv, U'\u4E2D', 3},
      {"\xF0\x9F\x98\x80"sv, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF"sv, U'\U0010FFFF', 4},
      {"\xEF\xBF\xBF"sv, U'\uFFFF', 3},      // a noncharacter, but well-formed
      {"\x80"sv, U'\uFFFD', 0},              // a lone continuation byte
      {"\xC3"sv, U'\uFFFD', 0},              // cut short
      {"\xC3("sv, U'\uFFFD', 0},             // no continuation
      {"\xC0\xAF"sv, U'\uFFFD', 0},          // overlong "/"
      {"\xE0\x80\xAF"sv, U'\uFFFD', 0},      // overlong, three bytes
      {"\xF0\x80\x80\xAF"sv, U'\uFFFD', 0},  // overlong, four bytes
      {"\xED\xA0\x80"sv, U'\uFFFD', 0},      // a surrogate
      {"\xF4\x90\x80\x80"sv, U'\uFFFD', 0},  // above U+10FFFF
      {"\xFF"sv, U'\uFFFD', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const Utf8Char got = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(got.code_point, c.code_point);
    EXPECT_EQ(got.length, c.length);
    // Utf8SequenceLength must give the same length as the decoder for every sequence, 0 for the
    // rejected ones included.
    EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length);
  }
}

TEST(Utf8Test, EncodingDecodesBackToTheSameCodePoint) {
  // The code points on both sides of each switch between one, two, three and four bytes, the two
  // around the surrogate range, and the highest one.
  for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                      U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    // The leading "x" makes decoding start at offset 1, so a position other than 0 is checked, and
    // the appended length is bytes.size() - 1.
    std::string bytes = "x";
    AppendCodePointUtf8(bytes, cp);
    const Utf8Char got = DecodeUtf8(bytes, 1);
    EXPECT_EQ(got.code_point, cp);
    EXPECT_EQ(got.length, bytes.size() - 1);
  }
}

}  // namespace
}  // namespace transmuto
