#pragma once

#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// The error of a JSON text that failed to parse, as a person can act on it: ERR_INVALID_JSON
// with the line and column (from 1) where the parser met the first syntax error and a few
// words on what is wrong there ("unexpected end of input", "invalid literal"), wrapping
// `parse_error` (the parser's own text, kept for the log). A text without a syntax error (the
// failure was something else, too deep a nesting, say) gives `parse_error` back unchanged.
Error JsonSyntaxError(std::string_view text, const Error& parse_error);

}  // namespace transmuto
