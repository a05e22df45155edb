#pragma once

#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// GBK (code page 936) through the C library's iconv tables.
// Decodes GBK bytes to UTF-8; ill-formed or truncated sequences become U+FFFD.
ErrorOr<std::string> DecodeGbk(std::string_view gbk);
// Encodes UTF-8 text (valid UTF-8 expected) to GBK; a character GBK cannot represent is an error
// naming it.
ErrorOr<std::string> EncodeGbk(std::string_view utf8);
// True when every byte belongs to well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
// Replaces each byte that is not part of valid UTF-8 with U+FFFD; valid input comes back as is.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace transmuto
