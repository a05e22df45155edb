#pragma once

#include <string>
#include <string_view>

namespace transmuto {

// Appends the UTF-8 text of an entity or character reference as written in Markdown ("&amp;",
// "&#65;", "&#x4E2D;"). Numeric references and the common named ones are decoded; any other
// named entity is appended as written. Invalid code points become U+FFFD.
void AppendDecodedEntity(std::string& out, std::string_view entity);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace transmuto
