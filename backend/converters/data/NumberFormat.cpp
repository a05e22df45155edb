/*
 * Formats doubles as text in two styles: a default style with exponent thresholds [-4, 5] and
 * two-digit exponents, and the ECMAScript JSON style. Both start from decompose, which takes the
 * shortest round-trip digits from std::to_chars. They then choose between appendPlain and
 * appendExponent. AppendDefaultNumberFromText builds the same Decimal directly from a JSON
 * number's spelling, so it can skip parsing to a double when the digits are known to round-trip.
 */
#include "backend/converters/data/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace transmuto {

namespace {

// Shortest round-trip digits of |v| and the decimal exponent of the first digit, without
// allocating: digits[0..n) with value d1.d2d3... x 10^exp.
struct Decimal {
  bool negative = false;
  char digits[32];
  int n = 0;
  int exp = 0;
};

Decimal decompose(double v) {
  // One byte is held back for the terminator written after the conversion.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
  *res.ptr = '\0';  // atoi below reads the exponent up to the terminator.
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.n++] = *p;
  }
  // For -1234.5, to_chars gives "-1.2345e+03", so digits are "12345", exp is 3 and negative is
  // true.
  d.exp = std::atoi(p + 1);
  while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
  return d;
}

void appendPlain(std::string& out, const Decimal& d) {
  if (d.negative) out += '-';
  // For digits "15" and exp -3 this writes "0.0015".
  if (d.exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(d.n));
  } else if (d.exp + 1 >= d.n) {
    out.append(d.digits, static_cast<std::size_t>(d.n));
    out.append(static_cast<std::size_t>(d.exp + 1 - d.n), '0');
  } else {
    // For digits "12345" and exp 3 this writes "1234.5".
    out.append(d.digits, static_cast<std::size_t>(d.exp + 1));
    out += '.';
    out.append(d.digits + d.exp + 1, static_cast<std::size_t>(d.n - d.exp - 1));
  }
}

void appendExponent(std::string& out, const Decimal& d, int min_exp_digits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.n > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.n - 1));
  }
  out += 'e';
  out += d.exp < 0 ? '-' : '+';
  char e[8];
  auto r = std::to_chars(e, e + sizeof e, std::abs(d.exp));
  // Pads the exponent to `min_exp_digits`; exp 6 with a minimum of 2 gives "e+06".
  for (int pad = min_exp_digits - static_cast<int>(r.ptr - e); pad > 0; --pad) out += '0';
  out.append(e, r.ptr);
}

bool isZero(const Decimal& d) { return d.n == 1 && d.digits[0] == '0'; }

}  // namespace

void AppendDefaultNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  // Whole numbers below 10^6 print as plain integers: the common case, done directly.
  if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<long long>(v)) &&
      !(v == 0 && std::signbit(v))) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    out.append(buf, r.ptr);
    return;
  }
  const Decimal d = decompose(v);
  if (isZero(d)) {
    out += d.negative ? "-0" : "0";
  } else if (d.exp < -4 || d.exp >= 6) {
    appendExponent(out, d, 2);
  } else {
    appendPlain(out, d);
  }
}

bool AppendDefaultNumberFromText(std::string& out, std::string_view json_number) {
  const char* p = json_number.data();
  const char* const end = p + json_number.size();
  Decimal d;
  if (p < end && *p == '-') {
    d.negative = true;
    ++p;
  }
  // Digits from the first non-zero one on, and the count of digits before the point.
  int int_digits = 0;
  int first = -1;  // Position of the first non-zero digit among all digits.
  int position = 0;
  bool fraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    if (!fraction) ++int_digits;
    if (first < 0 && *p != '0') first = position;
    if (first >= 0) {
      // Only the 32-byte buffer is guarded here; the 15-digit limit is checked after trimming.
      if (d.n == static_cast<int>(sizeof d.digits)) return false;
      d.digits[d.n++] = *p;
    }
    ++position;
  }
  // An all-zero mantissa is declined so that the double path decides how to print its sign.
  if (first < 0) return false;  // Zero, with its sign rules.
  while (d.digits[d.n - 1] == '0') --d.n;
  if (d.n > 15) return false;
  int exponent = 0;
  if (p < end) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // At most four exponent digits keep the accumulation below int overflow.
    if (end - p > 4) return false;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  // For "0.00123e2": int_digits is 1, first is 3 and exponent is 2, so exp is 1-3-1+2 = -1, giving
  // digits "123" and "0.123".
  d.exp = int_digits - first - 1 + exponent;
  if (d.exp < -300 || d.exp > 300) return false;
  if (d.exp < -4 || d.exp >= 6) {
    appendExponent(out, d, 2);
  } else {
    appendPlain(out, d);
  }
  return true;
}

std::string FormatDefaultNumber(double v) {
  std::string out;
  AppendDefaultNumber(out, v);
  return out;
}

void AppendEcmaNumber(std::string& out, double v) {
  const Decimal d = decompose(v);
  if (isZero(d)) {
    out += d.negative ? "-0" : "0";
    return;
  }
  // Unlike the default style, the thresholds test the magnitude rather than the decimal exponent;
  // padding 1 gives "1e+21".
  const double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21) {
    appendExponent(out, d, 1);
  } else {
    appendPlain(out, d);
  }
}

std::string FormatEcmaNumber(double v) {
  std::string out;
  AppendEcmaNumber(out, v);
  return out;
}

}  // namespace transmuto
