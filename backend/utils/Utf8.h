#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transmuto {

// The one UTF-8 reader and writer of the program.

// Length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or 0 when the bytes
// there are not well-formed UTF-8 (overlong forms and surrogates included).
inline std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

// One decoded character: its code point and the bytes it took (0 when not well-formed, and then
// the code point is U+FFFD).
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};

// Decodes the character that starts at s[i] (i < s.size()).
inline Utf8Char DecodeUtf8(std::string_view s, std::size_t i) {
  const std::size_t n = Utf8SequenceLength(s, i);
  if (n == 0) return {U'\uFFFD', 0};
  const auto b0 = static_cast<unsigned char>(s[i]);
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = b0 & kLeadMask[n];
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

// Appends the UTF-8 form of the code point `cp`, which must be a Unicode scalar value (at most
// U+10FFFF and not a surrogate).
void AppendCodePointUtf8(std::string& out, char32_t cp);

}  // namespace transmuto
