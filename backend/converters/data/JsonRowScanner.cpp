// The one pass of JsonRowScanner (each row checked as it is rendered) and its split into two
// halves.
#include "backend/converters/data/JsonRowScanner.h"

#include <cstring>

#include "backend/converters/data/JsonArrayCount.h"
#include "backend/converters/data/JsonScanText.h"

namespace transmuto {

using namespace json_scan;

JsonRowScanner::JsonRowScanner(const simdjson::padded_string& text)
    : begin_(text.data()), end_(text.data() + text.size()) {}

bool JsonRowScanner::Start(std::vector<std::string_view>& cells) {
  // A UTF-8 byte order mark makes the one pass give up at once, as do invalid UTF-8 and a first
  // element that is not an object.
  if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) return false;
  if (!simdjson::validate_utf8(begin_, static_cast<std::size_t>(end_ - begin_))) return false;
  const char* p = begin_;
  skipSpace(p);
  if (p >= end_ || *p != '[') return false;
  ++p;
  skipSpace(p);
  if (p >= end_ || *p != '{') return false;
  const std::string_view all(begin_, static_cast<std::size_t>(end_ - begin_));
  // The quick scan counts the top-level elements and finds the comma nearest the middle byte;
  // these counts are not yet checked against the text.
  const JsonArrayElements elements = ScanJsonArrayElements(all, all.size() / 2);
  rows_ = elements.count;
  split_ = elements.split;
  before_split_ = elements.before_split;
  cells.clear();
  // With add_columns true, the first row's keys become the columns in document order.
  if (!checkRowObject(p, &cells, true)) return false;
  cursor_ = p;
  // next_row_ counts rows read so far, so it is 1 after the first.
  next_row_ = 1;
  return true;
}

JsonRowScanner::Row JsonRowScanner::ReadRow(std::vector<std::string_view>& cells) {
  const char*& p = cursor_;
  skipSpace(p);
  // Once split, this half ends at stop_, giving kEnd only when it lands exactly on the split comma
  // after exactly before_split_ rows.
  if (stop_ != nullptr && p >= stop_) {
    return p == stop_ && next_row_ == before_split_ ? Row::kEnd : Row::kStop;
  }
  if (p >= end_) return Row::kStop;
  if (*p == ']') {
    // A closing bracket before stop_ means the quick count misplaced the split.
    if (stop_ != nullptr) return Row::kStop;
    ++p;
    skipSpace(p);
    // kEnd needs nothing but space after the bracket and the row total the quick count gave.
    return p == end_ && next_row_ == rows_ ? Row::kEnd : Row::kStop;
  }
  // A row beyond the quick count means that count was wrong, so the pass gives up.
  if (*p != ',' || next_row_ >= rows_) return Row::kStop;
  ++p;
  skipSpace(p);
  ++next_row_;
  cells.assign(columns_.size(), std::string_view());
  // A null element is a row with every cell empty.
  if (p < end_ && *p == 'n') return checkLiteral(p) ? Row::kRead : Row::kStop;
  if (p >= end_ || *p != '{') return Row::kStop;
  // With add_columns false, a key outside the columns makes the row fail.
  return checkRowObject(p, &cells, false) ? Row::kRead : Row::kStop;
}

bool JsonRowScanner::SplitInto(JsonRowScanner& second) {
  if (split_ == std::string_view::npos || cursor_ == nullptr || next_row_ != 1 ||
      second.begin_ != begin_ || second.end_ != end_) {
    return false;
  }
  stop_ = begin_ + split_;
  // The second half starts on the split comma itself, which its ReadRow() passes like any
  // separator between rows.
  second.cursor_ = stop_;
  second.rows_ = rows_;
  // Starting next_row_ at before_split_ lets the second half compare against the whole array's row
  // count.
  second.next_row_ = before_split_;
  second.first_row_ = before_split_;
  for (std::size_t c = 0; c < columns_.size(); ++c) second.addColumn(columns_[c], c);
  second.last_columns_ = last_columns_;
  // The second half needs one scratch per column, since readCell() writes into the column's own
  // scratch.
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
      scratch.clear();
      // Depth 3 matches what NextRow() passes, so both paths apply the same nesting limit.
      if (!renderValue(p, scratch, 3)) return false;
      cell = scratch;
      return true;
    default:
      if (!checkValue(p, 3)) return false;
      // A short integer such as "42" stays a view into the input; "-0" or "1.50" is rendered into
      // scratch.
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
