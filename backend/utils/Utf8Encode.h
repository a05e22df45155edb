#pragma once

#include <string>

namespace transmuto {

// Appends the UTF-8 form of the code point `cp`, which must be a Unicode scalar value (at most
// U+10FFFF and not a surrogate).
void AppendCodePointUtf8(std::string& out, char32_t cp);

}  // namespace transmuto
