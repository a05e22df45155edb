// The second pass of JsonRowScanner: rows rendered cell by cell from text already checked.
#include <algorithm>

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

void JsonRowScanner::renderValue(const char*& p, std::string& out, std::size_t depth) {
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
        renderValue(p, out, depth + 1);
        skipSpace(p);
        if (*p == ',') ++p;
        skipSpace(p);
      }
      ++p;
      out += ']';
      return;
    }
    case '{':
      renderObject(p, out, depth);
      return;
    default: {
      const char* end = numberEnd(p);
      appendNumber(out, p, end);
      p = end;
      return;
    }
  }
}

// Keys and rendered values go one after another into the scratch of this depth, kept from row
// to row; only their places are sorted, so an object costs no allocation once the scratch has
// grown.
void JsonRowScanner::renderObject(const char*& p, std::string& out, std::size_t depth) {
  while (render_scratch_.size() <= depth) render_scratch_.emplace_back();
  RenderScratch& s = render_scratch_[depth];  // A deque: deeper levels do not move it.
  s.text.clear();
  s.entries.clear();
  ++p;
  skipSpace(p);
  while (*p != '}') {
    RenderScratch::Entry e{};
    e.key = s.text.size();
    s.text += readString(p, s.key);
    e.key_size = s.text.size() - e.key;
    skipSpace(p);
    ++p;  // ':'
    skipSpace(p);
    e.value = s.text.size();
    renderValue(p, s.text, depth + 1);
    e.value_size = s.text.size() - e.value;
    s.entries.push_back(e);
    skipSpace(p);
    if (*p == ',') ++p;
    skipSpace(p);
  }
  ++p;
  const std::string_view text = s.text;
  auto keyOf = [&](const RenderScratch::Entry& e) { return text.substr(e.key, e.key_size); };
  std::stable_sort(s.entries.begin(), s.entries.end(),
                   [&](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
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

}  // namespace transmuto
