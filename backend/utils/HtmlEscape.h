#pragma once

#include <string>
#include <string_view>

namespace transmuto {

// Appends `text` with "&", "<", ">" and the double quote written as entities: safe in HTML and
// XML text and in double-quoted attribute values.
void AppendHtmlEscaped(std::string& out, std::string_view text);
// Appends `text` with "&", "<" and ">" written as entities: for element text only, where a
// double quote may stand as it is.
void AppendHtmlTextEscaped(std::string& out, std::string_view text);

}  // namespace transmuto
