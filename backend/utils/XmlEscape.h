#pragma once

#include <string>
#include <string_view>

namespace transmuto {

// Which quote characters become entities, besides "&", "<" and ">" which always do.
enum class XmlQuotes {
  kNone,    // element text: both quotes stand as they are
  kDouble,  // double-quoted attribute values (and HTML text that may land in one): &quot;
  kBoth,    // text of Office documents, which escape both: &quot; and &apos;
};

// The one rule by which the program writes text into HTML and XML:
// - "&", "<" and ">" become &amp;, &lt; and &gt;; the quotes as `quotes` says;
// - what XML 1.0 cannot carry becomes U+FFFD, one per byte: the control characters other than
//   tab, line feed and carriage return, U+FFFE and U+FFFF, and every byte that does not belong
//   to a well-formed UTF-8 sequence. Nothing is dropped without a trace, and no control
//   character ever reaches the output (writers may use them as private markers).
// Well-formed text without those characters comes out as it went in, apart from the entities.
void AppendXmlEscaped(std::string& out, std::string_view text, XmlQuotes quotes);

}  // namespace transmuto
