#pragma once

#include <cstdint>
#include <string_view>

#include "backend/converters/data/Value.h"

namespace transmuto {

// What a plain YAML scalar resolves to; `integer` or `number` holds the value of the two numeric
// kinds.
struct PlainScalar {
  enum class Kind { kNull, kTrue, kFalse, kInteger, kFloat, kString } kind = Kind::kString;
  std::int64_t integer = 0;
  double number = 0;
};

// Resolves a plain (unquoted, untagged) YAML scalar the way a YAML 1.2 core-schema reader does:
// null ("", "~", "null"), booleans ("true", "False", ...), integers (decimal, 0x, 0o, 0b),
// floats (including .inf and .nan); anything else, timestamps included, stays a string.
// Allocates nothing, since it runs once per scalar of a document.
PlainScalar ClassifyPlainScalar(std::string_view text);
// The same as a tree node.
Value ResolvePlainScalar(std::string_view text);

// Whether a scalar with this tag (as written, empty for none) and style is read as a string
// without resolving it: the str tags, the non-specific "!", and any quoted or block scalar
// without a tag.
bool ScalarIsTaggedString(std::string_view tag, bool plain);

// True when `s` may be written as a plain scalar and reads back as the same string: it is not
// empty, would not resolve to another type (also under YAML 1.1 words such as "yes" and "on",
// or number-like forms such as "0755" and "1_000"), and uses no syntax a plain scalar cannot hold.
bool CanWritePlain(std::string_view s);

}  // namespace transmuto
