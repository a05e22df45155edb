#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace transmuto {

// Helpers for the quick scans that look at a text 16 or 64 bytes at a time.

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

  // Bit i set where byte i == c or byte i == c - 0x20 (`c` has bit 0x20 set): "[{" as '{',
  // "]}" as '}' in one comparison.
  std::uint64_t MatchesEitherCase(char c) const {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    const __m128i fold = _mm_set1_epi8(0x20);
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i folded = _mm_or_si128(v_[k], fold);
      mask |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, needle))))
              << (16 * k);
    }
    return mask;
#else
    return Matches(c) | Matches(static_cast<char>(c - 0x20));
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

// Copies the ASCII bytes at `p` to `dst`, up to the first other byte or `end`; returns how many.
// Whole 16-byte blocks are stored before they are looked at, so `dst` needs 16 bytes of room
// past what it keeps.
inline std::size_t CopyAscii(const unsigned char* p, const unsigned char* end, unsigned char* dst) {
  const unsigned char* start = p;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask != 0) {
      return static_cast<std::size_t>(p - start) + static_cast<unsigned>(__builtin_ctz(mask));
    }
    p += 16, dst += 16;
  }
#endif
  while (p < end && *p < 0x80) *dst++ = *p++;
  return static_cast<std::size_t>(p - start);
}

}  // namespace transmuto
