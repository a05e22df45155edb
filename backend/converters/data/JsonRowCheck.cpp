// The first pass of JsonRowScanner: validation of the whole text, row count and columns.
#include <cstring>
#include <limits>

#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonRowScanner.h"
#include "backend/converters/data/JsonScanText.h"

namespace transmuto {

using namespace json_scan;

// Records only the first error, so a later failure in the same scan cannot hide the real cause. It
// always returns false, so callers can write `return fail(...)`.
bool JsonRowScanner::fail(simdjson::error_code code) {
  if (error_ == simdjson::SUCCESS) error_ = code;
  return false;
}

// Moves p from the opening quote to just past the closing one. With no escapes, `text` views the
// input itself. Otherwise the decoded bytes collect in `scratch` and `text` views them, so `text`
// is valid only until `scratch` is reused. A non-null `text` therefore needs a non-null `scratch`
// on this path.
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
    // Any special byte other than a quote or a backslash is an unescaped control byte, which a
    // JSON string may not hold.
    if (*q != '\\') return fail(simdjson::UNESCAPED_CHARS);
    p = q + 1;
    if (!decodeEscape(p, scratch)) return fail(simdjson::STRING_ERROR);
    q = findStringSpecial(p, end_);
  }
}

// Follows the JSON grammar: an optional minus, then a lone 0 or digits without a leading zero,
// then an optional fraction and exponent, each needing at least one digit. "01" stops after the 0
// and fails the end-of-token test; "1." fails for lack of a fraction digit.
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
  // The number must end exactly at end_ or just before a byte that ends a token.
  if (p > end_ || (p < end_ && !endsToken(*p))) return fail(simdjson::NUMBER_ERROR);
  if (integer) {
    // Integers must fit 64 bits, signed or (when positive) unsigned.
    if (int_digits < 19) return true;
    // Up to 18 digits always fit in int64, whose maximum has 19. Longer integers are parsed as
    // signed, then as unsigned when not negative, so 18446744073709551615 passes and
    // 18446744073709551616 fails.
    std::int64_t i = 0;
    if (std::from_chars(start, p, i).ec == std::errc()) return true;
    std::uint64_t u = 0;
    if (*start != '-' && std::from_chars(start, p, u).ec == std::errc()) return true;
    return fail(simdjson::NUMBER_ERROR);
  }
  // Only an exponent or a very long integer part can leave the range of a double.
  if (!exponent && int_digits < 300) return true;
  // Without an exponent and with fewer than 300 integer digits, a value is below 1e300 and cannot
  // leave double range. Otherwise an out-of-range result is accepted only when underflows() holds
  // for the text.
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
  // The length test keeps memcmp inside the text, so a truncated "tru" at the end fails with
  // T_ATOM_ERROR.
  if (static_cast<std::size_t>(end_ - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return fail(code);
  }
  p += word.size();
  // A literal followed directly by a letter, as in "nullx", is refused.
  if (p < end_ && !endsToken(*p)) return fail(code);
  return true;
}

// The root is at depth 1. Only a container deeper than kMaxJsonDepth fails; scalars are never
// refused for their depth.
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
  // Only a bracket right after the opening one makes an empty container; a comma there fails in
  // the loop as a missing key or value.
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
    // A comma loops to the next member, the expected closing byte ends the container, and anything
    // else is a fault.
    const After after = afterElement(p, end_, close);
    if (after == After::kComma) continue;
    if (after == After::kFault) return fail(simdjson::TAPE_ERROR);
    return true;
  }
}

// Whether the string at p is column c's name written plainly: then it is a valid string, which
// checkString() would accept with that name as its text.
bool JsonRowScanner::isKeyAt(const char* p, std::size_t c) const {
  // Needing more than name.size() + 1 bytes before end_ keeps p[name.size() + 1] inside the text.
  // Names holding quotes, backslashes or control bytes are never plain, because their written form
  // differs from the name.
  const std::string_view name = column_views_[c];
  return plain_columns_[c] && static_cast<std::size_t>(end_ - p) > name.size() + 1 &&
         p[name.size() + 1] == '"' && std::memcmp(p + 1, name.data(), name.size()) == 0;
}

// index_ and column_views_ take their views from the stored copy, not from `key`, which may point
// into key_scratch_ and be overwritten by the next key.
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
  // last_columns_ keeps the key order of the latest row, so a following row with the same order
  // matches each key with one compare in isKeyAt.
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
    // If this key is written exactly like the previous row's key in the same place, it is skipped
    // without being decoded.
    if (k < last_columns_.size() && isKeyAt(p, last_columns_[k])) {
      p += column_views_[last_columns_[k]].size() + 2;
    } else {
      std::string_view key;
      if (!checkString(p, &key_scratch_, &key)) return false;
      if (k >= last_columns_.size() || column_views_[last_columns_[k]] != key) {
        // A new key outside the first row returns false without setting error_, so the caller can
        // tell this case apart from a syntax error.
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
      // Depth 3: the value sits inside the row object at depth 2, which sits inside the array at
      // depth 1.
      if (!checkValue(p, 3)) return false;
    } else {
      // Cells are indexed by column number, so both vectors grow to reach the highest column this
      // row uses.
      if (c >= cells->size()) cells->resize(c + 1);
      if (c >= scratch_.size()) scratch_.resize(c + 1);
      if (!readCell(p, scratch_[c], (*cells)[c])) return false;
    }
    const After after = afterElement(p, end_, '}');
    if (after == After::kComma) continue;
    if (after == After::kFault) return fail(simdjson::TAPE_ERROR);
    return true;
  }
}

// Validates the whole text before any output: first the byte-order mark, then UTF-8, then the
// structure, counting rows and collecting columns in first-seen order. Syntax errors are reported
// before shape errors, so a non-array document or a non-object element is named only when the text
// is valid JSON.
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
      // Every element counts as a row, nulls included. An element that is neither an object nor
      // null sets shape_error_, but it is still checked in full so that later syntax errors are
      // found.
      while (error_ == simdjson::SUCCESS) {
        if (p < end_ && *p == '{') {
          checkRowObject(p, nullptr, true);
        } else if (p < end_ && *p == 'n') {
          // A null element is accepted as a row, while any other word starting with n fails in
          // checkLiteral.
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
    // Leaves cursor_ just past the opening bracket, where the later pass over the rows starts.
    cursor_ = begin_;
    skipSpace(cursor_);
    ++cursor_;
  } else {
    // A top-level null is not refused and gives zero rows; any other value that is not an array is
    // checked first and refused afterwards.
    not_array = *p != 'n';
    checkValue(p, 1);
    rows_ = 0;
  }
  if (error_ == simdjson::SUCCESS) {
    skipSpace(p);
    // Anything but white space after the value, as in "[] x", is an error.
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
  // scratch_ gets one buffer per column found, ready for the cells that readCell fills in.
  scratch_.resize(columns_.size());
  return {};
}

}  // namespace transmuto
