#pragma once

#include <cstddef>
#include <string_view>

namespace transmuto {

// The number of elements of the top-level array of a well-formed JSON text that starts (after
// white space) with "[" and holds at least one element, by one quick scan, 64 bytes at a time,
// for progress reports before the real read. What it returns for any other text means nothing.
std::size_t CountJsonArrayElements(std::string_view text);

// The same scan, which also finds the comma between two top-level elements that lies nearest
// the offset `middle`, so that the elements before and after it can be read apart.
struct JsonArrayElements {
  std::size_t count = 0;
  std::size_t split = std::string_view::npos;  // The comma's offset; npos for a single element.
  std::size_t before_split = 0;                // The elements before that comma.
};
JsonArrayElements ScanJsonArrayElements(std::string_view text, std::size_t middle);

}  // namespace transmuto
