/*
 * Encodes one code point as UTF-8 into a small stack buffer and appends all of its bytes in one
 * call.
 */
#include "backend/utils/Utf8.h"

namespace transmuto {

void AppendCodePointUtf8(std::string& out, char32_t cp) {
  // Put together first and appended at once: text decoders call this for every character.
  char bytes[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes carry 11 bits: U+00E9 gives 0xC3 0xA9.
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Code points from U+10000 up take four bytes: the lead byte keeps 3 bits and each
    // continuation byte keeps 6.
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(bytes, n);
}

}  // namespace transmuto
