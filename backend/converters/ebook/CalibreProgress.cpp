/*
 * Reads the leading percentage from a line of Calibre's progress output.
 */
#include "backend/converters/ebook/CalibreProgress.h"

namespace transmuto {

std::optional<int> CalibrePercent(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  int value = 0;
  std::size_t digits = 0;
  // At most three digits are read, so "1000%" stops at "100" and then fails because the next
  // character is '0', not '%'.
  while (digits < line.size() && digits < 3 && line[digits] >= '0' && line[digits] <= '9') {
    value = value * 10 + (line[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= line.size() || line[digits] != '%' || value > 100) {
    return std::nullopt;
  }
  return value;
}

}  // namespace transmuto
