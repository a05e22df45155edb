#pragma once

#include <optional>
#include <string_view>

namespace transmuto {

// ebook-convert reports its progress on standard output as lines such as
// "34% Converting input to HTML..."; the percentage of such a line (0 to 100), nothing for any
// other line.
std::optional<int> CalibrePercent(std::string_view line);

}  // namespace transmuto
