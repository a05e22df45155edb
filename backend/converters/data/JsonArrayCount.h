#pragma once

#include <cstddef>
#include <string_view>

namespace transmuto {

// The number of elements of the top-level array of a well-formed JSON text that starts (after
// white space) with "[" and holds at least one element, by one quick scan, 64 bytes at a time,
// for progress reports before the real read. What it returns for any other text means nothing.
std::size_t CountJsonArrayElements(std::string_view text);

}  // namespace transmuto
