#pragma once

#include <string_view>

#include "backend/utils/CodedError.h"

namespace transmuto {

// True when `text` holds nothing but ASCII white space (or nothing at all): no character a
// reader would see.
inline bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// The failure of a conversion whose input holds text and whose output would hold none
// (ERR_NO_TEXT), as a page of HTML saved as Markdown gives.
inline Error NoTextError() {
  return SentencedError("none of the file's text can be converted (is it HTML saved as Markdown?)",
                    "ERR_NO_TEXT");
}

}  // namespace transmuto
