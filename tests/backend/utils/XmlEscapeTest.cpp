/*
 * Checks that AppendXmlEscaped adds to the end of a string the text with markup characters turned
 * into entities, quotes escaped as the XmlQuotes mode asks, and every byte XML cannot carry
 * replaced by U+FFFD, one replacement for each such byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/utils/XmlEscape.h"

namespace transmuto {
namespace {

using namespace std::literals;

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

// An ampersand is escaped even when it already starts an entity, so "&amp;" becomes "&amp;amp;";
// tab, line feed, carriage return and well-formed multibyte text pass unchanged in every mode.
TEST(XmlEscapeTest, EscapesMarkupAndTheQuotesAsked) {
  static const struct {
    std::string_view text;
    std::string_view none;  // XmlQuotes::kNone
    std::string_view dbl;   // XmlQuotes::kDouble
    std::string_view both;  // XmlQuotes::kBoth
  } cases[] = {
      {""sv, ""sv, ""sv, ""sv},
      {"plain words"sv, "plain words"sv, "plain words"sv, "plain words"sv},
      {"a & b < c > d"sv, "a &amp; b &lt; c &gt; d"sv, "a &amp; b &lt; c &gt; d"sv,
       "a &amp; b &lt; c &gt; d"sv},
      {"say \"hi\" 'there'"sv, "say \"hi\" 'there'"sv, "say &quot;hi&quot; 'there'"sv,
       "say &quot;hi&quot; &apos;there&apos;"sv},
      {"&amp;"sv, "&amp;amp;"sv, "&amp;amp;"sv, "&amp;amp;"sv},
      {"tab\tline\n\r"sv, "tab\tline\n\r"sv, "tab\tline\n\r"sv, "tab\tline\n\r"sv},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"sv, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"sv,
       "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"sv,
       "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // Each text is escaped under all three quote modes and compared with its own expected column.
    for (auto [quotes, expected] :
         {std::pair{XmlQuotes::kNone, c.none}, std::pair{XmlQuotes::kDouble, c.dbl},
          std::pair{XmlQuotes::kBoth, c.both}}) {
      // What is already in the output stays in front.
      std::string out = "kept:";
      AppendXmlEscaped(out, c.text, quotes);
      EXPECT_EQ(out, "kept:" + std::string(expected));
    }
  }
}

// A bad sequence gives one U+FFFD per byte: the two-byte overlong gives two, the surrogate three,
// the two three-byte noncharacters six; DEL and an existing U+FFFD pass through.
TEST(XmlEscapeTest, ReplacesWhatXmlCannotCarryOnePerByte) {
  static const struct {
    std::string text, escaped;
  } cases[] = {
      {"nul\0<"s, "nul"s + std::string(R) + "&lt;"},
      {"x\x01y\x1F"s, "x"s + std::string(R) + "y" + std::string(R)},
      {"\x7F ok"s, "\x7F ok"s},  // DEL is allowed in XML 1.0
      {"bad \xFF"s, "bad "s + std::string(R)},
      {"cut \xC3"s, "cut "s + std::string(R)},
      {"overlong \xC0\xAF"s, "overlong "s + std::string(R) + std::string(R)},
      {"surrogate \xED\xA0\x80"s, "surrogate "s + std::string(R) + std::string(R) + std::string(R)},
      {"nonchar \xEF\xBF\xBF\xEF\xBF\xBE"s, "nonchar "s + std::string(R) + std::string(R) +
                                                std::string(R) + std::string(R) + std::string(R) +
                                                std::string(R)},
      {"\xEF\xBF\xBD stays"s, "\xEF\xBF\xBD stays"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    AppendXmlEscaped(out, c.text, XmlQuotes::kDouble);
    EXPECT_EQ(out, c.escaped);
    // No control character but tab, line feed and carriage return ever comes out.
    for (char ch : out) {
      // The cast matters because char may be signed, and a byte at 0x80 or above would then
      // compare below 0x20.
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b >= 0x20 || b == '\t' || b == '\n' || b == '\r') << int(b);
    }
  }
}

}  // namespace
}  // namespace transmuto
