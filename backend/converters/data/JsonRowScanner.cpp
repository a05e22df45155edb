#include "backend/converters/data/JsonRowScanner.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backend/converters/data/JsonArrayCount.h"
#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/NumberFormat.h"

namespace transmuto {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// What may follow a number or a literal.
bool endsToken(char c) {
  return isSpace(c) || c == ',' || c == ']' || c == '}' || c == ':' || c == '\0';
}

void skipSpace(const char*& p) {
  while (isSpace(*p)) ++p;
}

// The first byte at or after `p` that ends the plain run of a string: a quote, a backslash or a
// control character; `end` when there is none before it. Reads up to 15 bytes past `end`, which
// the padding allows.
const char* findStringSpecial(const char* p, const char* end) {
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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
int hex4(const char* p) {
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
bool decodeEscape(const char*& p, std::string* out) {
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
      const auto u = static_cast<unsigned>(cp);
      if (u < 0x80) {
        *out += static_cast<char>(u);
      } else if (u < 0x800) {
        *out += static_cast<char>(0xC0 | (u >> 6));
        *out += static_cast<char>(0x80 | (u & 0x3F));
      } else if (u < 0x10000) {
        *out += static_cast<char>(0xE0 | (u >> 12));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        *out += static_cast<char>(0xF0 | (u >> 18));
        *out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (u & 0x3F));
      }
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
const char* numberEnd(const char* p) {
  while (isDigit(*p) || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E') ++p;
  return p;
}

// A checked JSON number as the double the document parser gives: integers through a 64-bit
// integer (so "-0" is 0), others correctly rounded, with an underflow giving a signed zero.
double numberValue(const char* p, const char* end) {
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
bool underflows(std::string_view s) {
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
bool rendersAsItself(const char* p, const char* end) {
  const char* digits = *p == '-' ? p + 1 : p;
  if (end - digits > 6) return false;
  for (const char* q = digits; q < end; ++q) {
    if (!isDigit(*q)) return false;
  }
  return !(*p == '-' && *digits == '0');
}

// The default rendering of the checked number [p, end).
void appendNumber(std::string& out, const char* p, const char* end) {
  if (rendersAsItself(p, end)) {
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  if (!AppendDefaultNumberFromText(out, std::string_view(p, static_cast<std::size_t>(end - p)))) {
    AppendDefaultNumber(out, numberValue(p, end));
  }
}

}  // namespace

JsonRowScanner::JsonRowScanner(const simdjson::padded_string& text)
    : begin_(text.data()), end_(text.data() + text.size()) {}

bool JsonRowScanner::fail(simdjson::error_code code) {
  if (error_ == simdjson::SUCCESS) error_ = code;
  return false;
}

bool JsonRowScanner::checkString(const char*& p, std::string* scratch, std::string_view* text) {
  ++p;
  const char* q = findStringSpecial(p, end_);
  if (*q == '"' && q < end_) {
    if (text != nullptr) *text = std::string_view(p, static_cast<std::size_t>(q - p));
    p = q + 1;
    return true;
  }
  if (scratch != nullptr) scratch->clear();
  while (true) {
    if (q == end_) return fail(simdjson::UNCLOSED_STRING);
    if (scratch != nullptr) scratch->append(p, static_cast<std::size_t>(q - p));
    if (*q == '"') {
      if (text != nullptr) *text = *scratch;
      p = q + 1;
      return true;
    }
    if (*q != '\\') return fail(simdjson::UNESCAPED_CHARS);
    p = q + 1;
    if (!decodeEscape(p, scratch)) return fail(simdjson::STRING_ERROR);
    q = findStringSpecial(p, end_);
  }
}

bool JsonRowScanner::checkNumber(const char*& p) {
  const char* start = p;
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (isDigit(*p)) ++p;
  } else {
    return fail(simdjson::NUMBER_ERROR);
  }
  const std::size_t int_digits = static_cast<std::size_t>(p - start) - (*start == '-' ? 1 : 0);
  bool integer = true;
  if (*p == '.') {
    ++p;
    integer = false;
    if (!isDigit(*p)) return fail(simdjson::NUMBER_ERROR);
    while (isDigit(*p)) ++p;
  }
  bool exponent = false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    integer = false;
    exponent = true;
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return fail(simdjson::NUMBER_ERROR);
    while (isDigit(*p)) ++p;
  }
  if (p > end_ || (p < end_ && !endsToken(*p))) return fail(simdjson::NUMBER_ERROR);
  if (integer) {
    // Integers must fit 64 bits, signed or (when positive) unsigned.
    if (int_digits < 19) return true;
    std::int64_t i = 0;
    if (std::from_chars(start, p, i).ec == std::errc()) return true;
    std::uint64_t u = 0;
    if (*start != '-' && std::from_chars(start, p, u).ec == std::errc()) return true;
    return fail(simdjson::NUMBER_ERROR);
  }
  // Only an exponent or a very long integer part can leave the range of a double.
  if (!exponent && int_digits < 300) return true;
  double d = 0;
  const auto res = std::from_chars(start, p, d);
  if (res.ec == std::errc::result_out_of_range &&
      !underflows(std::string_view(start, static_cast<std::size_t>(p - start)))) {
    return fail(simdjson::NUMBER_ERROR);
  }
  return true;
}

bool JsonRowScanner::checkLiteral(const char*& p) {
  std::string_view word;
  simdjson::error_code code = simdjson::N_ATOM_ERROR;
  if (*p == 't') {
    word = "true";
    code = simdjson::T_ATOM_ERROR;
  } else if (*p == 'f') {
    word = "false";
    code = simdjson::F_ATOM_ERROR;
  } else {
    word = "null";
  }
  if (static_cast<std::size_t>(end_ - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return fail(code);
  }
  p += word.size();
  if (p < end_ && !endsToken(*p)) return fail(code);
  return true;
}

bool JsonRowScanner::checkValue(const char*& p, std::size_t depth) {
  if (p >= end_) return fail(simdjson::TAPE_ERROR);
  switch (*p) {
    case '"':
      return checkString(p);
    case 't':
    case 'f':
    case 'n':
      return checkLiteral(p);
    case '[':
    case '{':
      break;
    default:
      if (*p == '-' || isDigit(*p)) return checkNumber(p);
      return fail(simdjson::TAPE_ERROR);
  }
  if (depth > kMaxJsonDepth) return fail(simdjson::DEPTH_ERROR);
  const bool object = *p == '{';
  const char close = object ? '}' : ']';
  ++p;
  skipSpace(p);
  if (*p == close && p < end_) {
    ++p;
    return true;
  }
  while (true) {
    if (object) {
      if (p >= end_ || *p != '"') return fail(simdjson::TAPE_ERROR);
      if (!checkString(p)) return false;
      skipSpace(p);
      if (p >= end_ || *p != ':') return fail(simdjson::TAPE_ERROR);
      ++p;
      skipSpace(p);
    }
    if (!checkValue(p, depth + 1)) return false;
    skipSpace(p);
    if (p >= end_) return fail(simdjson::TAPE_ERROR);
    if (*p == ',') {
      ++p;
      skipSpace(p);
      continue;
    }
    if (*p != close) return fail(simdjson::TAPE_ERROR);
    ++p;
    return true;
  }
}

// Whether the string at p is column c's name written plainly: then it is a valid string, which
// checkString() would accept with that name as its text.
bool JsonRowScanner::isKeyAt(const char* p, std::size_t c) const {
  const std::string_view name = column_views_[c];
  return plain_columns_[c] && static_cast<std::size_t>(end_ - p) > name.size() + 1 &&
         p[name.size() + 1] == '"' && std::memcmp(p + 1, name.data(), name.size()) == 0;
}

void JsonRowScanner::addColumn(std::string_view key, std::size_t position) {
  std::size_t c;
  if (auto it = index_.find(key); it != index_.end()) {
    c = it->second;
  } else {
    c = columns_.size();
    const std::string& stored = columns_.emplace_back(key);
    column_views_.push_back(stored);
    plain_columns_.push_back(std::none_of(key.begin(), key.end(), [](char ch) {
      return ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20;
    }));
    index_.emplace(stored, c);
  }
  if (position < last_columns_.size()) {
    last_columns_[position] = c;
  } else {
    last_columns_.push_back(c);
  }
}

// One element of the top-level array that is an object: checked like any value, with its keys
// gathered as columns. With `cells` (the one pass) each value is rendered into its cell too, and
// a key not seen before is refused unless `add_columns` (the first row).
bool JsonRowScanner::checkRowObject(const char*& p, std::vector<std::string_view>* cells,
                                    bool add_columns) {
  ++p;
  skipSpace(p);
  if (*p == '}' && p < end_) {
    ++p;
    return true;
  }
  for (std::size_t k = 0;; ++k) {
    if (p >= end_ || *p != '"') return fail(simdjson::TAPE_ERROR);
    if (k < last_columns_.size() && isKeyAt(p, last_columns_[k])) {
      p += column_views_[last_columns_[k]].size() + 2;
    } else {
      std::string_view key;
      if (!checkString(p, &key_scratch_, &key)) return false;
      if (k >= last_columns_.size() || column_views_[last_columns_[k]] != key) {
        if (!add_columns && index_.find(key) == index_.end()) return false;
        addColumn(key, k);
      }
    }
    const std::size_t c = last_columns_[k];
    skipSpace(p);
    if (p >= end_ || *p != ':') return fail(simdjson::TAPE_ERROR);
    ++p;
    skipSpace(p);
    if (cells == nullptr) {
      if (!checkValue(p, 3)) return false;
    } else {
      if (c >= cells->size()) cells->resize(c + 1);
      if (c >= scratch_.size()) scratch_.resize(c + 1);
      if (!readCell(p, scratch_[c], (*cells)[c])) return false;
    }
    skipSpace(p);
    if (p >= end_) return fail(simdjson::TAPE_ERROR);
    if (*p == ',') {
      ++p;
      skipSpace(p);
      continue;
    }
    if (*p != '}') return fail(simdjson::TAPE_ERROR);
    ++p;
    return true;
  }
}

Error JsonRowScanner::Check() {
  if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
    return Error::Make("invalid character 'ï' looking for beginning of value (byte-order mark)");
  }
  if (!simdjson::validate_utf8(begin_, static_cast<std::size_t>(end_ - begin_))) {
    return Error::Make(simdjson::error_message(simdjson::UTF8_ERROR));
  }
  const char* p = begin_;
  skipSpace(p);
  if (p >= end_) return Error::Make("unexpected end of JSON input");
  bool not_array = false;
  if (*p == '[') {
    ++p;
    skipSpace(p);
    if (*p == ']' && p < end_) {
      ++p;
    } else {
      while (error_ == simdjson::SUCCESS) {
        if (p < end_ && *p == '{') {
          checkRowObject(p, nullptr, true);
        } else if (p < end_ && *p == 'n') {
          checkLiteral(p);
        } else {
          shape_error_ = true;
          checkValue(p, 2);
        }
        ++rows_;
        skipSpace(p);
        if (p >= end_) {
          fail(simdjson::TAPE_ERROR);
        } else if (*p == ',') {
          ++p;
          skipSpace(p);
        } else if (*p == ']') {
          ++p;
          break;
        } else {
          fail(simdjson::TAPE_ERROR);
        }
      }
    }
    cursor_ = begin_;
    skipSpace(cursor_);
    ++cursor_;
  } else {
    not_array = *p != 'n';
    checkValue(p, 1);
    rows_ = 0;
  }
  if (error_ == simdjson::SUCCESS) {
    skipSpace(p);
    if (p != end_) fail(simdjson::TAPE_ERROR);
  }
  if (error_ == simdjson::DEPTH_ERROR) {
    return Error::Make("document nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (error_ != simdjson::SUCCESS) return Error::Make(simdjson::error_message(error_));
  if (not_array) {
    return Error::Make(
        "json: cannot unmarshal a non-array value (the document must be an array of objects)");
  }
  if (shape_error_) {
    return Error::Make(
        "json: cannot unmarshal a non-object element into a row (every element must be an "
        "object)");
  }
  scratch_.resize(columns_.size());
  return {};
}

std::string_view JsonRowScanner::readString(const char*& p, std::string& scratch) {
  ++p;
  const char* q = findStringSpecial(p, end_);
  if (*q == '"') {
    const std::string_view plain(p, static_cast<std::size_t>(q - p));
    p = q + 1;
    return plain;
  }
  scratch.clear();
  while (true) {
    scratch.append(p, static_cast<std::size_t>(q - p));
    if (*q == '"') {
      p = q + 1;
      return scratch;
    }
    p = q + 1;
    decodeEscape(p, &scratch);
    q = findStringSpecial(p, end_);
  }
}

void JsonRowScanner::renderValue(const char*& p, std::string& out) {
  switch (*p) {
    case '"': {
      std::string scratch;
      out += readString(p, scratch);
      return;
    }
    case 't':
      out += "true";
      p += 4;
      return;
    case 'f':
      out += "false";
      p += 5;
      return;
    case 'n':
      out += "<nil>";
      p += 4;
      return;
    case '[': {
      out += '[';
      ++p;
      skipSpace(p);
      for (bool first = true; *p != ']'; first = false) {
        if (!first) out += ' ';
        renderValue(p, out);
        skipSpace(p);
        if (*p == ',') ++p;
        skipSpace(p);
      }
      ++p;
      out += ']';
      return;
    }
    case '{': {
      std::vector<std::pair<std::string, std::string>> entries;
      ++p;
      skipSpace(p);
      while (*p != '}') {
        std::string scratch;
        std::string key(readString(p, scratch));
        skipSpace(p);
        ++p;  // ':'
        skipSpace(p);
        std::string value;
        renderValue(p, value);
        entries.emplace_back(std::move(key), std::move(value));
        skipSpace(p);
        if (*p == ',') ++p;
        skipSpace(p);
      }
      ++p;
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "map[";
      bool first = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // A repeated key keeps its last value.
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        if (!first) out += ' ';
        first = false;
        out += entries[i].first;
        out += ':';
        out += entries[i].second;
      }
      out += ']';
      return;
    }
    default: {
      const char* end = numberEnd(p);
      appendNumber(out, p, end);
      p = end;
      return;
    }
  }
}

std::size_t JsonRowScanner::columnOf(std::string_view key, std::size_t position) {
  if (position < last_columns_.size() && column_views_[last_columns_[position]] == key) {
    return last_columns_[position];
  }
  const std::size_t c = index_.find(key)->second;
  if (position < last_columns_.size()) {
    last_columns_[position] = c;
  } else {
    last_columns_.push_back(c);
  }
  return c;
}

bool JsonRowScanner::NextRow(std::vector<std::string_view>& cells) {
  if (next_row_ >= rows_) return false;
  cells.assign(columns_.size(), std::string_view());
  const char*& p = cursor_;
  skipSpace(p);
  if (*p == ',') ++p;
  skipSpace(p);
  ++next_row_;
  if (*p == 'n') {
    p += 4;
    return true;
  }
  ++p;  // '{'
  skipSpace(p);
  for (std::size_t k = 0; *p != '}'; ++k) {
    const std::size_t c = columnOf(readString(p, key_scratch_), k);
    skipSpace(p);
    ++p;  // ':'
    skipSpace(p);
    std::string& scratch = scratch_[c];
    switch (*p) {
      case '"':
        cells[c] = readString(p, scratch);
        break;
      case 't':
        cells[c] = "true";
        p += 4;
        break;
      case 'f':
        cells[c] = "false";
        p += 5;
        break;
      case 'n':
        cells[c] = "<nil>";
        p += 4;
        break;
      default:
        scratch.clear();
        renderValue(p, scratch);
        cells[c] = scratch;
        break;
    }
    skipSpace(p);
    if (*p == ',') ++p;
    skipSpace(p);
  }
  ++p;
  return true;
}

bool JsonRowScanner::Start(std::vector<std::string_view>& cells) {
  if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) return false;
  if (!simdjson::validate_utf8(begin_, static_cast<std::size_t>(end_ - begin_))) return false;
  const char* p = begin_;
  skipSpace(p);
  if (p >= end_ || *p != '[') return false;
  ++p;
  skipSpace(p);
  if (p >= end_ || *p != '{') return false;
  const std::string_view all(begin_, static_cast<std::size_t>(end_ - begin_));
  const JsonArrayElements elements = ScanJsonArrayElements(all, all.size() / 2);
  rows_ = elements.count;
  split_ = elements.split;
  before_split_ = elements.before_split;
  cells.clear();
  if (!checkRowObject(p, &cells, true)) return false;
  cursor_ = p;
  next_row_ = 1;
  return true;
}

JsonRowScanner::Row JsonRowScanner::ReadRow(std::vector<std::string_view>& cells) {
  const char*& p = cursor_;
  skipSpace(p);
  if (stop_ != nullptr && p >= stop_) {
    return p == stop_ && next_row_ == before_split_ ? Row::kEnd : Row::kStop;
  }
  if (p >= end_) return Row::kStop;
  if (*p == ']') {
    if (stop_ != nullptr) return Row::kStop;
    ++p;
    skipSpace(p);
    return p == end_ && next_row_ == rows_ ? Row::kEnd : Row::kStop;
  }
  if (*p != ',' || next_row_ >= rows_) return Row::kStop;
  ++p;
  skipSpace(p);
  ++next_row_;
  cells.assign(columns_.size(), std::string_view());
  if (p < end_ && *p == 'n') return checkLiteral(p) ? Row::kRead : Row::kStop;
  if (p >= end_ || *p != '{') return Row::kStop;
  return checkRowObject(p, &cells, false) ? Row::kRead : Row::kStop;
}

bool JsonRowScanner::SplitInto(JsonRowScanner& second) {
  if (split_ == std::string_view::npos || cursor_ == nullptr || next_row_ != 1 ||
      second.begin_ != begin_ || second.end_ != end_) {
    return false;
  }
  stop_ = begin_ + split_;
  second.cursor_ = stop_;
  second.rows_ = rows_;
  second.next_row_ = before_split_;
  second.first_row_ = before_split_;
  for (std::size_t c = 0; c < columns_.size(); ++c) second.addColumn(columns_[c], c);
  second.last_columns_ = last_columns_;
  second.scratch_.resize(columns_.size());
  return true;
}

// One value of a row, checked as checkValue() does, rendered as NextRow() renders it.
bool JsonRowScanner::readCell(const char*& p, std::string& scratch, std::string_view& cell) {
  if (p >= end_) return false;
  const char* start = p;
  switch (*p) {
    case '"':
      return checkString(p, &scratch, &cell);
    case 't':
    case 'f':
    case 'n':
      if (!checkLiteral(p)) return false;
      cell = *start == 't' ? "true" : *start == 'f' ? "false" : "<nil>";
      return true;
    case '[':
    case '{':
      if (!checkValue(p, 3)) return false;
      scratch.clear();
      renderValue(start, scratch);
      cell = scratch;
      return true;
    default:
      if (!checkValue(p, 3)) return false;
      if (rendersAsItself(start, p)) {
        cell = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
      }
      scratch.clear();
      appendNumber(scratch, start, p);
      cell = scratch;
      return true;
  }
}

}  // namespace transmuto
