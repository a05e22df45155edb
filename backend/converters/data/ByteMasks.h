#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace transmuto {

// Helpers for the quick scans that look at a text 64 bytes at a time, one bit per byte.

// Bit i set where an odd number of bits at or below i are set in x: with x the quotes of a
// block, the bytes from an opening quote up to (not including) its closing quote.
inline std::uint64_t PrefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// 64 bytes loaded once, compared against several characters.
class ByteBlock {
 public:
  explicit ByteBlock(const char* block) {
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      v_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    }
#else
    block_ = block;
#endif
  }

  // Bit i set where byte i == c.
  std::uint64_t Matches(char c) const {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      mask |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v_[k], needle))))
              << (16 * k);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= std::uint64_t{block_[k] == c} << k;
    return mask;
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i v_[4];
#else
  const char* block_;
#endif
};

}  // namespace transmuto
