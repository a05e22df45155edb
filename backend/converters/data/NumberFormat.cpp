#include "backend/converters/data/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace transmuto {

namespace {

// Shortest round-trip digits and the decimal exponent of the first digit.
struct Decimal {
  bool negative = false;
  std::string digits;  // No leading or trailing zeros, except "0" for zero.
  int exp = 0;         // value = 0.d1d2... * 10^(exp+1), i.e. d1.d2... * 10^exp.
};

Decimal decompose(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Decimal d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  const std::size_t e = s.find('e');
  for (; i < e; ++i) {
    if (s[i] != '.') d.digits += s[i];
  }
  d.exp = std::atoi(s.c_str() + e + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string plain(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out += d.digits;
  } else if (d.exp + 1 >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exp + 1 - n), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exp + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exp + 1));
  }
  return out;
}

std::string exponent(const Decimal& d, int min_exp_digits) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += d.exp < 0 ? '-' : '+';
  std::string e = std::to_string(std::abs(d.exp));
  while (static_cast<int>(e.size()) < min_exp_digits) e.insert(e.begin(), '0');
  return out + e;
}

}  // namespace

std::string FormatDefaultNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const Decimal d = decompose(v);
  if (d.digits == "0") return d.negative ? "-0" : "0";
  if (d.exp < -4 || d.exp >= 6) return exponent(d, 2);
  return plain(d);
}

std::string FormatEcmaNumber(double v) {
  const Decimal d = decompose(v);
  if (d.digits == "0") return d.negative ? "-0" : "0";
  const double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21) return exponent(d, 1);
  return plain(d);
}

}  // namespace transmuto
