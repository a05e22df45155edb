// Cells of JsonRowScanner rendered in the default text form (checked as they are rendered), and
// the second pass: rows read cell by cell from text already checked.
#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonRowScanner.h"
#include "backend/converters/data/JsonScanText.h"

namespace transmuto {

using namespace json_scan;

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

// Checks the value at p as checkValue() does while rendering it; false (with the fault
// recorded) where checkValue() would fail. One read of a nested value instead of two.
bool JsonRowScanner::renderValue(const char*& p, std::string& out, std::size_t depth) {
  if (p >= end_) return fail(simdjson::TAPE_ERROR);
  const char* start = p;
  switch (*p) {
    case '"': {
      std::string_view text;
      if (!checkString(p, &string_scratch_, &text)) return false;
      out += text;
      return true;
    }
    case 't':
    case 'f':
    case 'n':
      if (!checkLiteral(p)) return false;
      out += *start == 't' ? "true" : *start == 'f' ? "false" : "<nil>";
      return true;
    case '[':
      return renderArray(p, out, depth);
    case '{':
      return renderObject(p, out, depth);
    default:
      if (*p != '-' && !isDigit(*p)) return fail(simdjson::TAPE_ERROR);
      if (!checkNumber(p)) return false;
      appendNumber(out, start, p);
      return true;
  }
}

bool JsonRowScanner::renderArray(const char*& p, std::string& out, std::size_t depth) {
  if (depth > kMaxJsonDepth) return fail(simdjson::DEPTH_ERROR);
  out += '[';
  ++p;
  skipSpace(p);
  if (*p == ']' && p < end_) {
    ++p;
    out += ']';
    return true;
  }
  for (bool first = true;; first = false) {
    if (!first) out += ' ';
    if (!renderValue(p, out, depth + 1)) return false;
    const After after = afterElement(p, end_, ']');
    if (after == After::kComma) continue;
    if (after == After::kFault) return fail(simdjson::TAPE_ERROR);
    out += ']';
    return true;
  }
}

// Keys and rendered values go one after another into the scratch of this depth, kept from row
// to row; only their places are sorted, so an object costs no allocation once the scratch has
// grown.
bool JsonRowScanner::renderObject(const char*& p, std::string& out, std::size_t depth) {
  if (depth > kMaxJsonDepth) return fail(simdjson::DEPTH_ERROR);
  while (render_scratch_.size() <= depth) render_scratch_.emplace_back();
  RenderScratch& s = render_scratch_[depth];  // A deque: deeper levels do not move it.
  s.text.clear();
  s.entries.clear();
  ++p;
  skipSpace(p);
  if (*p == '}' && p < end_) {
    ++p;
  } else if (!readMembers(p, s, depth)) {
    return false;
  }
  const std::string_view text = s.text;
  auto keyOf = [&](const RenderScratch::Entry& e) { return text.substr(e.key, e.key_size); };
  // Insertion sort: stable, and objects in rows have few keys (std::stable_sort takes a
  // temporary buffer from the heap on every call).
  for (std::size_t i = 1; i < s.entries.size(); ++i) {
    const RenderScratch::Entry e = s.entries[i];
    std::size_t j = i;
    for (; j > 0 && keyOf(e) < keyOf(s.entries[j - 1]); --j) s.entries[j] = s.entries[j - 1];
    s.entries[j] = e;
  }
  out += "map[";
  bool first = true;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    // A repeated key keeps its last value.
    if (i + 1 < s.entries.size() && keyOf(s.entries[i + 1]) == keyOf(s.entries[i])) continue;
    if (!first) out += ' ';
    first = false;
    out += keyOf(s.entries[i]);
    out += ':';
    out += text.substr(s.entries[i].value, s.entries[i].value_size);
  }
  out += ']';
  return true;
}

// The members of a non-empty object, from its first key to past its closing brace, into `s`.
bool JsonRowScanner::readMembers(const char*& p, RenderScratch& s, std::size_t depth) {
  while (true) {
    if (p >= end_ || *p != '"') return fail(simdjson::TAPE_ERROR);
    RenderScratch::Entry e{};
    e.key = s.text.size();
    std::string_view key;
    if (!checkString(p, &s.key, &key)) return false;
    s.text += key;
    e.key_size = s.text.size() - e.key;
    skipSpace(p);
    if (p >= end_ || *p != ':') return fail(simdjson::TAPE_ERROR);
    ++p;
    skipSpace(p);
    e.value = s.text.size();
    if (!renderValue(p, s.text, depth + 1)) return false;
    e.value_size = s.text.size() - e.value;
    s.entries.push_back(e);
    const After after = afterElement(p, end_, '}');
    if (after == After::kComma) continue;
    if (after == After::kFault) return fail(simdjson::TAPE_ERROR);
    return true;
  }
}

std::size_t JsonRowScanner::columnOf(std::string_view key, std::size_t position) {
  if (position < last_columns_.size() && column_views_[last_columns_[position]] == key) {
    return last_columns_[position];
  }
  // Every key reaching here was checked against the columns first, so the look-up finds it.
  const auto it = index_.find(key);
  const std::size_t c = it != index_.end() ? it->second : 0;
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
        renderValue(p, scratch, 3);  // Checked already: it succeeds.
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

}  // namespace transmuto
