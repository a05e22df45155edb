#include "backend/converters/data/YamlScalar.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace transmuto {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool oneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

bool parseInt(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  std::size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'o' || s[i + 1] == 'b')) {
    base = s[i + 1] == 'x' ? 16 : (s[i + 1] == 'o' ? 8 : 2);
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long mag = 0;
  auto res = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  if (!neg && mag > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  if (neg && mag > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + 1) {
    return false;
  }
  out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isFloatSyntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Starts like a number and holds only characters numbers of some YAML version use.
bool looksNumeric(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i >= s.size() || !(isDigit(s[i]) || s[i] == '.')) return false;
  bool digit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (isDigit(c)) {
      digit = true;
    } else if (!(c == '.' || c == '_' || c == ':' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
                 c == 'x' || c == 'o' || c == 'b' || (c >= 'a' && c <= 'f') ||
                 (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return digit;
}

// Whether ResolvePlainScalar keeps `s` a string, without building the value.
bool resolvesToString(std::string_view s) {
  if (oneOf(s, {"",      "~",     "null",  "Null",  "NULL", "true", "True",  "TRUE",
                "false", "False", "FALSE", ".inf",  ".Inf", ".INF", "+.inf", "+.Inf",
                "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"})) {
    return false;
  }
  std::int64_t n = 0;
  return !parseInt(s, n) && !isFloatSyntax(s);
}

}  // namespace

Value ResolvePlainScalar(std::string_view s) {
  if (oneOf(s, {"", "~", "null", "Null", "NULL"})) return Value{nullptr};
  if (oneOf(s, {"true", "True", "TRUE"})) return Value{true};
  if (oneOf(s, {"false", "False", "FALSE"})) return Value{false};
  if (oneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    return Value{std::numeric_limits<double>::infinity()};
  }
  if (oneOf(s, {"-.inf", "-.Inf", "-.INF"})) return Value{-std::numeric_limits<double>::infinity()};
  if (oneOf(s, {".nan", ".NaN", ".NAN"})) return Value{std::numeric_limits<double>::quiet_NaN()};
  std::int64_t n = 0;
  if (parseInt(s, n)) return Value{n};
  if (isFloatSyntax(s)) {
    const std::string text(s);
    return Value{std::strtod(text.c_str(), nullptr)};
  }
  return Value{std::string(s)};
}

bool CanWritePlain(std::string_view s) {
  if (s.empty()) return false;
  if (!resolvesToString(s)) return false;
  if (oneOf(s, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off",
                "Off", "OFF", "=", "<<"})) {
    return false;
  }
  if (looksNumeric(s)) return false;
  // Timestamps such as 2001-12-14 read back as dates in some readers.
  if (s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) &&
      s[4] == '-') {
    return false;
  }
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s[0]) != std::string_view::npos) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // C1 controls (NEL among them) are not printable.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      return false;
    }
  }
  // Byte-order marks and the Unicode line and paragraph separators need escapes.
  for (std::string_view special : {"\xEF\xBB\xBF", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (s.find(special) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace transmuto
