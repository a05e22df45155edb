/*
 * Runs each input through both HTML escapers and compares what they append. Both escapers replace
 * the ampersand and angle brackets, and neither touches single quotes. Only AppendHtmlEscaped also
 * turns the double quote into an entity. Rows cover an existing entity escaped again, an embedded
 * NUL kept by the string_view literals, and UTF-8 bytes passed through unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/utils/HtmlEscape.h"

namespace transmuto {
namespace {

using namespace std::literals;

TEST(HtmlEscapeTest, EscapesMarkupCharactersAndQuotesOnlyWhereAsked) {
  static const struct {
    std::string_view text;
    std::string_view escaped;       // AppendHtmlEscaped
    std::string_view text_escaped;  // AppendHtmlTextEscaped
  } cases[] = {
      {""sv, ""sv, ""sv},
      {"plain words"sv, "plain words"sv, "plain words"sv},
      {"a & b < c > d"sv, "a &amp; b &lt; c &gt; d"sv, "a &amp; b &lt; c &gt; d"sv},
      {"say \"hi\" 'there'"sv, "say &quot;hi&quot; 'there'"sv, "say \"hi\" 'there'"sv},
      {"&amp;"sv, "&amp;amp;"sv, "&amp;amp;"sv},
      {"<>\"&"sv, "&lt;&gt;&quot;&amp;"sv, "&lt;&gt;\"&amp;"sv},
      {"nul\0<"sv, "nul\0&lt;"sv, "nul\0&lt;"sv},
      {"caf\xC3\xA9 \xE2\x80\x94"sv, "caf\xC3\xA9 \xE2\x80\x94"sv, "caf\xC3\xA9 \xE2\x80\x94"sv},
  };
  for (const auto& c : cases) {
    // Converting the string_view keeps the embedded NUL, so the trace shows the whole input.
    SCOPED_TRACE(std::string(c.text));
    // What is already in the output stays in front.
    std::string out = "kept:";
    AppendHtmlEscaped(out, c.text);
    EXPECT_EQ(out, "kept:" + std::string(c.escaped));
    std::string text_out = "kept:";
    AppendHtmlTextEscaped(text_out, c.text);
    EXPECT_EQ(text_out, "kept:" + std::string(c.text_escaped));
  }
}

}  // namespace
}  // namespace transmuto
