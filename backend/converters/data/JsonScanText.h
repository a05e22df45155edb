#pragma once

// The lexical pieces of the JSON row scanner, shared by its passes (JsonRowCheck.cpp,
// JsonRowRender.cpp, JsonRowScanner.cpp); inline, as they run once per byte or token.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backend/converters/data/NumberFormat.h"
#include "backend/utils/Utf8.h"

namespace transmuto::json_scan {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// What may follow a number or a literal.
inline bool endsToken(char c) {
  return isSpace(c) || c == ',' || c == ']' || c == '}' || c == ':' || c == '\0';
}

// Past the white space at p. The text's padding (zero bytes, which end the run) allows reading
// 16 bytes from any place up to its end. Indented text has runs of a line feed and a dozen
// spaces before most tokens: those are passed 16 bytes at a time.
inline void skipSpace(const char*& p) {
  if (!isSpace(*p)) return;
  if (!isSpace(p[1])) {
    ++p;
    return;
  }
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  while (true) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
    const auto other = ~static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu;
    if (other != 0) {
      p += __builtin_ctz(other);
      return;
    }
    p += 16;
  }
#else
  while (isSpace(*p)) ++p;
#endif
}

// What follows an element of an array or a member of an object: a comma (passed, and the space
// after it), the closing bracket `close` (passed), or a fault.
enum class After { kComma, kClose, kFault };
inline After afterElement(const char*& p, const char* end, char close) {
  skipSpace(p);
  if (p >= end) return After::kFault;
  if (*p == ',') {
    ++p;
    skipSpace(p);
    return After::kComma;
  }
  if (*p != close) return After::kFault;
  ++p;
  return After::kClose;
}

// The first byte at or after `p` that ends the plain run of a string: a quote, a backslash or a
// control character; `end` when there is none before it. Reads up to 15 bytes past `end`, which
// the padding allows.
inline const char* findStringSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (p < end) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    if (const int mask = _mm_movemask_epi8(hit)) {
      const char* q = p + __builtin_ctz(static_cast<unsigned>(mask));
      return q < end ? q : end;
    }
    p += 16;
  }
  return end;
#else
  while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
#endif
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
inline int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hexValue(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Decodes the escape at p (just after the backslash) into `out`; advances p past it. Returns
// false for an escape JSON does not allow, a lone surrogate among them.
inline bool decodeEscape(const char*& p, std::string* out) {
  char c = *p;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      break;
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u': {
      int cp = hex4(p + 1);
      if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
      p += 5;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (p[0] != '\\' || p[1] != 'u') return false;
        const int low = hex4(p + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        p += 6;
      }
      if (out == nullptr) return true;
      AppendCodePointUtf8(*out, static_cast<char32_t>(cp));
      return true;
    }
    default:
      return false;
  }
  if (out != nullptr) *out += c;
  ++p;
  return true;
}

// The end of the number that starts at p (already checked in the first pass).
inline const char* numberEnd(const char* p) {
  while (isDigit(*p) || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E') ++p;
  return p;
}

// A checked JSON number as the double the document parser gives: integers through a 64-bit
// integer (so "-0" is 0), others correctly rounded, with an underflow giving a signed zero.
inline double numberValue(const char* p, const char* end) {
  const std::string_view s(p, static_cast<std::size_t>(end - p));
  const bool integer = s.find_first_of(".eE") == std::string_view::npos;
  if (integer) {
    std::int64_t i = 0;
    if (std::from_chars(p, end, i).ec == std::errc()) return static_cast<double>(i);
    std::uint64_t u = 0;
    std::from_chars(p, end, u);
    return static_cast<double>(u);
  }
  double d = 0;
  if (std::from_chars(p, end, d).ec == std::errc::result_out_of_range) d = *p == '-' ? -0.0 : 0.0;
  return d;
}

// For a number out of double range: whether it is below the smallest (so reads as zero) rather
// than above the largest, from the decimal exponent of its first non-zero digit.
inline bool underflows(std::string_view s) {
  std::size_t i = s[0] == '-' ? 1 : 0;
  long long point = 0;   // Digits before the decimal point.
  long long first = -1;  // Position of the first non-zero digit.
  long long pos = 0;
  for (; i < s.size() && (isDigit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      point = pos;
      continue;
    }
    if (first < 0 && s[i] != '0') first = pos;
    ++pos;
  }
  if (s.find('.') == std::string_view::npos) point = pos;
  long long exp = 0;
  if (i < s.size()) {
    const char* e = s.data() + i + 1;
    if (*e == '+') ++e;
    if (std::from_chars(e, s.data() + s.size(), exp).ec != std::errc()) {
      exp = *e == '-' ? std::numeric_limits<long long>::min() / 2
                      : std::numeric_limits<long long>::max() / 2;
    }
  }
  return first >= 0 && point - first - 1 + exp < 0;
}

// Whether the checked number [p, end) renders as its own text: a whole number of at most six
// digits, other than "-0" (which renders as "0").
inline bool rendersAsItself(const char* p, const char* end) {
  const char* digits = *p == '-' ? p + 1 : p;
  if (end - digits > 6) return false;
  for (const char* q = digits; q < end; ++q) {
    if (!isDigit(*q)) return false;
  }
  return !(*p == '-' && *digits == '0');
}

// The default rendering of the checked number [p, end).
inline void appendNumber(std::string& out, const char* p, const char* end) {
  if (rendersAsItself(p, end)) {
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  if (!AppendDefaultNumberFromText(out, std::string_view(p, static_cast<std::size_t>(end - p)))) {
    AppendDefaultNumber(out, numberValue(p, end));
  }
}

}  // namespace transmuto::json_scan
