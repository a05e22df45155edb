#pragma once

#include <simdjson.h>

#include <string>

#include "backend/converters/data/Value.h"
#include "backend/utils/Error.h"

namespace transmuto {

// JSON documents nested deeper than this are refused.
inline constexpr std::size_t kMaxJsonDepth = 1000;

// Reads a whole file into a buffer padded for the JSON parser.
ErrorOr<simdjson::padded_string> ReadPaddedFile(const std::string& path);

// Parses `text` strictly (a byte-order mark, invalid UTF-8 and nesting beyond kMaxJsonDepth are
// errors). The element stays valid while `parser` lives.
ErrorOr<simdjson::dom::element> ParseJsonDom(simdjson::dom::parser& parser,
                                             const simdjson::padded_string& text);

// The default text form of a JSON value as a CSV cell: strings bare, "<nil>" for null, lists as
// "[a b]", objects as "map[k:v]" with sorted keys (a repeated key keeps its last value),
// numbers (as doubles) in their default form.
void AppendDefaultRendering(std::string& out, simdjson::dom::element e);

// The element as a generic tree; numbers become doubles.
Value JsonToValue(simdjson::dom::element e);

}  // namespace transmuto
