#include "backend/converters/data/JsonArrayCount.h"

#include <cstdint>
#include <cstring>

#include "backend/converters/data/ByteMasks.h"

namespace transmuto {

namespace {

// The bytes of a block that follow an escaping backslash. `carry` says that the block's first
// byte is escaped by the previous block's last backslash, and is set for the next block.
std::uint64_t escapedBytes(std::uint64_t backslashes, bool& carry) {
  std::uint64_t escaped = carry ? 1 : 0;
  carry = false;
  for (std::uint64_t b = backslashes & ~escaped; b != 0;) {
    const int i = __builtin_ctzll(b);
    if (i == 63) {
      carry = true;
      break;
    }
    escaped |= std::uint64_t{2} << i;
    b &= ~(std::uint64_t{3} << i);  // An escaped backslash escapes nothing.
  }
  return escaped;
}

}  // namespace

std::size_t CountJsonArrayElements(std::string_view text) {
  return ScanJsonArrayElements(text, 0).count;
}

// Strings are the bytes between unescaped quotes; outside them, brackets and braces change the
// depth and a comma at depth 1 separates two elements of the top-level array.
JsonArrayElements ScanJsonArrayElements(std::string_view text, std::size_t middle) {
  const std::size_t n = text.size();
  std::size_t commas = 0;
  // The last separating comma before `middle` and the first at or after it, with the number of
  // such commas before each.
  std::size_t below = std::string_view::npos;
  std::size_t below_count = 0;
  std::size_t above = std::string_view::npos;
  std::size_t above_count = 0;
  long depth = 0;
  std::uint64_t in_string = 0;  // All ones while a string is open.
  bool escape_carry = false;
  char tail[64];
  for (std::size_t base = 0; base < n; base += 64) {
    const char* block = text.data() + base;
    if (n - base < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, n - base);
      block = tail;
    }
    const ByteBlock bytes(block);
    const std::uint64_t backslashes = bytes.Matches('\\');
    std::uint64_t quotes = bytes.Matches('"');
    if (backslashes != 0 || escape_carry) quotes &= ~escapedBytes(backslashes, escape_carry);
    const std::uint64_t inside = PrefixXor(quotes) ^ in_string;
    in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    const std::uint64_t outside = ~inside;
    const std::uint64_t opens = bytes.MatchesEitherCase('{') & outside;         // '[' and '{'
    std::uint64_t brackets = opens | (bytes.MatchesEitherCase('}') & outside);  // ']' and '}'
    const std::uint64_t separators = bytes.Matches(',') & outside;
    // From one bracket to the next the depth stays, so the commas between count at once.
    std::uint64_t done = 0;  // The bytes up to the last bracket handled.
    while (true) {
      const std::uint64_t bit = brackets & (~brackets + 1);
      const std::uint64_t before = bit != 0 ? bit - 1 : ~std::uint64_t{0};
      if (depth == 1) {
        std::uint64_t found = separators & before & ~done;
        // Until the comma after the middle is found, each comma's place is looked at.
        for (; found != 0 && above == std::string_view::npos; found &= found - 1) {
          const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(found));
          if (at < middle) {
            below = at;
            below_count = commas;
          } else {
            above = at;
            above_count = commas;
          }
          ++commas;
        }
        commas += static_cast<std::size_t>(__builtin_popcountll(found));
      }
      if (bit == 0) break;
      depth += (opens & bit) != 0 ? 1 : -1;
      done = before | bit;
      brackets ^= bit;
    }
  }
  JsonArrayElements result;
  result.count = commas + 1;
  if (above != std::string_view::npos &&
      (below == std::string_view::npos || above - middle <= middle - below)) {
    result.split = above;
    result.before_split = above_count + 1;
  } else if (below != std::string_view::npos) {
    result.split = below;
    result.before_split = below_count + 1;
  }
  return result;
}

}  // namespace transmuto
