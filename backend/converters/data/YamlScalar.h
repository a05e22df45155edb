#pragma once

#include <string_view>

#include "backend/converters/data/Value.h"

namespace transmuto {

// Resolves a plain (unquoted, untagged) YAML scalar the way a YAML 1.2 core-schema reader does:
// null ("", "~", "null"), booleans ("true", "False", ...), integers (decimal, 0x, 0o, 0b),
// floats (including .inf and .nan); anything else, timestamps included, stays a string.
Value ResolvePlainScalar(std::string_view text);

// True when `s` may be written as a plain scalar and reads back as the same string: it is not
// empty, would not resolve to another type (also under YAML 1.1 words such as "yes" and "on",
// or number-like forms such as "0755" and "1_000"), and uses no syntax a plain scalar cannot hold.
bool CanWritePlain(std::string_view s);

}  // namespace transmuto
