#pragma once

#include <string>
#include <string_view>

#include "backend/converters/data/Value.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Appends `s` as a JSON string literal: the escapes JSON requires plus \u003c, \u003e, \u0026,
// \u2028 and \u2029, and \ufffd for each byte that is not part of valid UTF-8. Written by hand
// because these exact escapes are part of the output format.
void AppendJsonString(std::string& out, std::string_view s);

// Serialises `value` with two-space indentation, object keys in ascending byte order, numbers in
// ECMAScript form, and no trailing newline. Fails on a non-string-keyed map or a non-finite
// double ("json: unsupported ...").
Error WriteIndentedJson(const Value& value, std::string& out);

}  // namespace transmuto
