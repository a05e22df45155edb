#include "backend/converters/data/GbkEncoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "backend/utils/Utf8.h"

namespace transmuto {
namespace {

// Whether iconv encodes all of `utf8` to GBK; `out` gets what it wrote.
bool iconvEncode(const std::string& utf8, std::string& out) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* dst = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1);
  out.resize(out.size() - out_left);
  iconv_close(cd);
  return ok;
}

// Every code point of the Basic Multilingual Plane, each fed on its own between ASCII letters:
// our table writes exactly iconv's bytes, and refuses exactly what iconv refuses.
TEST(GbkEncoder, WritesWhatIconvWritesForEveryCodePoint) {
  int mapped = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string text = "a";
    AppendCodePointUtf8(text, cp);
    text += "z";
    std::string want;
    const bool iconv_ok = iconvEncode(text, want);
    GbkEncoder enc;
    std::string got;
    const Error err = enc.Feed(text, true, got);
    ASSERT_EQ(err.ok(), iconv_ok) << std::hex << static_cast<unsigned>(cp) << " " << err.text();
    if (iconv_ok) {
      ASSERT_EQ(got, want) << std::hex << static_cast<unsigned>(cp);
      ++mapped;
    } else {
      EXPECT_EQ(got, "") << std::hex << static_cast<unsigned>(cp);
    }
  }
  EXPECT_GT(mapped, 20000);  // GBK's 21,000-odd characters, not an empty table.
}

// Long ASCII runs (copied in blocks) around and between multi-byte characters, at every
// alignment, and the byte offset of the first character GBK lacks.
TEST(GbkEncoder, AsciiRunsAndErrorOffsets) {
  const std::string zh = "\xE4\xB8\xAD";  // U+4E2D
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string text = std::string(pad, 'x') + zh + std::string(pad * 3, 'y') + "\xC2\xB7" +
                             std::string(17, 'q') + zh;
    std::string want, got;
    ASSERT_TRUE(iconvEncode(text, want));
    GbkEncoder enc;
    ASSERT_TRUE(enc.Feed(text, true, got).ok());
    EXPECT_EQ(got, want) << pad;

    const std::string bad = text + std::string(pad, 'w') + "\xF0\x9F\x98\x80" + "tail";
    GbkEncoder enc2;
    std::string out;
    const Error err = enc2.Feed(std::string_view(bad).substr(0, 5), false, out);
    ASSERT_TRUE(err.ok());
    const Error err2 = enc2.Feed(std::string_view(bad).substr(5), true, out);
    EXPECT_EQ(err2.text(), "encoding: rune U+1F600 not supported by GBK (at byte " +
                               std::to_string(text.size() + pad) + ")");
  }
  // Ill-formed UTF-8 counts as U+FFFD; a sequence cut short at the very end too.
  for (const std::string& text : {std::string("ab\xFF"), std::string("ab\xE4\xB8"),
                                  std::string("ab\xED\xA0\x80")}) {
    GbkEncoder enc;
    std::string out;
    EXPECT_EQ(enc.Feed(text, true, out).text(),
              "encoding: rune U+FFFD not supported by GBK (at byte 2)");
  }
}

}  // namespace
}  // namespace transmuto
