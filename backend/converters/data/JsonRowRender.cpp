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
