#include "backend/converters/data/YamlScalar.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// A float that passed isFloatSyntax, rounded as strtod rounds it. from_chars needs no copy of the
// text; strtod takes over for a leading '+', overflow, underflow and subnormal results.
double floatValue(std::string_view s) {
  double d = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  if (res.ec == std::errc() && res.ptr == s.data() + s.size() && (std::isnormal(d) || d == 0)) {
    return d;
  }
  char buf[64];
  if (s.size() < sizeof buf) {
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    return std::strtod(buf, nullptr);
  }
  const std::string text(s);
  return std::strtod(text.c_str(), nullptr);
}

PlainScalar ofKind(PlainScalar::Kind kind) {
  PlainScalar p;
  p.kind = kind;
  return p;
}

PlainScalar floatScalar(double d) {
  PlainScalar p = ofKind(PlainScalar::Kind::kFloat);
  p.number = d;
  return p;
}

// The words of the core schema that start with `c`, or kString when `s` is none of them.
PlainScalar classifyWord(std::string_view s) {
  using Kind = PlainScalar::Kind;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (s[0]) {
    case '~':
    case 'n':
    case 'N':
      return ofKind(oneOf(s, {"~", "null", "Null", "NULL"}) ? Kind::kNull : Kind::kString);
    case 't':
    case 'T':
      return ofKind(oneOf(s, {"true", "True", "TRUE"}) ? Kind::kTrue : Kind::kString);
    case 'f':
    case 'F':
      return ofKind(oneOf(s, {"false", "False", "FALSE"}) ? Kind::kFalse : Kind::kString);
    default:
      break;
  }
  if (oneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return floatScalar(kInf);
  if (oneOf(s, {"-.inf", "-.Inf", "-.INF"})) return floatScalar(-kInf);
  if (oneOf(s, {".nan", ".NaN", ".NAN"})) {
    return floatScalar(std::numeric_limits<double>::quiet_NaN());
  }
  return ofKind(Kind::kString);
}

}  // namespace

PlainScalar ClassifyPlainScalar(std::string_view s) {
  using Kind = PlainScalar::Kind;
  if (s.empty()) return ofKind(Kind::kNull);
  const char c = s[0];
  // Numbers start with a digit, a sign or a point; words with a letter, a point, a sign or '~'.
  if (!isDigit(c)) {
    const PlainScalar word = classifyWord(s);
    if (word.kind != Kind::kString || !(c == '-' || c == '+' || c == '.')) return word;
  }
  PlainScalar p;
  if (parseInt(s, p.integer)) {
    p.kind = Kind::kInteger;
  } else if (isFloatSyntax(s)) {
    p = floatScalar(floatValue(s));
  }
  return p;
}

Value ResolvePlainScalar(std::string_view s) {
  const PlainScalar p = ClassifyPlainScalar(s);
  switch (p.kind) {
    case PlainScalar::Kind::kNull:
      return Value{nullptr};
    case PlainScalar::Kind::kTrue:
      return Value{true};
    case PlainScalar::Kind::kFalse:
      return Value{false};
    case PlainScalar::Kind::kInteger:
      return Value{p.integer};
    case PlainScalar::Kind::kFloat:
      return Value{p.number};
    case PlainScalar::Kind::kString:
      break;
  }
  return Value{std::string(s)};
}

bool ScalarIsTaggedString(std::string_view tag, bool plain) {
  return tag == "tag:yaml.org,2002:str" || tag == "!!str" || (!plain && tag.empty()) || tag == "!";
}

namespace {

// Bytes that need a closer look when they occur inside a plain scalar: controls, ':' (before a
// space), ' ' (before '#'), and the lead bytes of C1 controls, U+2028/U+2029 and the
// byte-order mark.
constexpr std::array<bool, 256> kPlainInner = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c : {0x7F, int{':'}, int{' '}, 0xC2, 0xE2, 0xEF}) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

// Whether the bytes of `s` allow a plain scalar: no control characters (C1 ones included), no
// ": " or " #", no byte-order mark and no Unicode line or paragraph separator.
bool plainInner(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) -> unsigned { return i < n ? p[i] : 0u; };
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (!kPlainInner[c]) continue;
    switch (c) {
      case ':':
        if (at(i + 1) == ' ') return false;
        break;
      case ' ':
        if (at(i + 1) == '#') return false;
        break;
      case 0xC2:
        if (i + 1 < n && p[i + 1] < 0xA0) return false;
        break;
      case 0xE2:
        if (at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) return false;
        break;
      case 0xEF:
        if (at(i + 1) == 0xBB && at(i + 2) == 0xBF) return false;
        break;
      default:  // A control character.
        return false;
    }
  }
  return true;
}

}  // namespace

bool CanWritePlain(std::string_view s) {
  if (s.empty()) return false;
  const char c = s[0];
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(c) != std::string_view::npos || c == ' ') return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  // Only these first characters can start a word or number of some YAML version.
  if (std::string_view("yYnNoO=<~tTfF+.0123456789").find(c) != std::string_view::npos) {
    if (ClassifyPlainScalar(s).kind != PlainScalar::Kind::kString) return false;
    if (oneOf(s, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON",
                  "off", "Off", "OFF", "=", "<<"})) {
      return false;
    }
    if (looksNumeric(s)) return false;
    // Timestamps such as 2001-12-14 read back as dates in some readers.
    if (s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) &&
        s[4] == '-') {
      return false;
    }
  }
  return plainInner(s);
}

}  // namespace transmuto
