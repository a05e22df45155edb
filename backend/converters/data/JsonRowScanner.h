#pragma once

#include <simdjson.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// Reads a JSON array of objects (a top-level null counts as an empty array; a null element as an
// object without keys) straight from its text, for JSON to CSV: no document tree is built, so
// memory stays at the size of the text.
//
// Check() reads the whole text once and validates it as strictly as the document parser does
// (grammar, UTF-8, escapes, numbers that fit a 64-bit integer or a double, nesting up to
// kMaxJsonDepth), counts the rows and gathers the columns: the first object's keys in document
// order, then every key first seen in a later object. NextRow() then reads the rows again and
// renders each cell in the default text form: a string bare, a number as the shortest double,
// null as "<nil>", a list as "[a b]" and an object as "map[k:v]" with sorted keys. A key that
// repeats keeps its last value.
//
// Written by hand because the one-pass shape (no tree) is what keeps a large table within
// memory, and the rendering above is part of the output format.
class JsonRowScanner {
 public:
  // `text` must stay alive and keep its padding (the scanner reads a little past the end).
  explicit JsonRowScanner(const simdjson::padded_string& text);

  // Validates the text; the error is the parser's description.
  Error Check();
  std::size_t RowCount() const { return rows_; }
  const std::vector<std::string_view>& Columns() const { return column_views_; }

  // Fills `cells` (one per column, empty where the row lacks the key) for the next row; false
  // after the last. Views stay valid until the next call.
  bool NextRow(std::vector<std::string_view>& cells);

 private:
  struct Syntax {
    simdjson::error_code code = simdjson::SUCCESS;
  };

  // First pass.
  bool checkValue(const char*& p, std::size_t depth);
  bool checkString(const char*& p, bool& escaped);
  bool checkNumber(const char*& p);
  bool checkLiteral(const char*& p);
  bool checkRowObject(const char*& p, std::size_t row);
  bool fail(simdjson::error_code code);
  void addColumn(std::string_view key, std::size_t position);

  // Second pass.
  void renderValue(const char*& p, std::string& out);
  std::string_view readString(const char*& p, std::string& scratch);
  std::size_t columnOf(std::string_view key, std::size_t position);

  const char* begin_;
  const char* end_;
  const char* cursor_ = nullptr;  // Second pass: before the next row (or the closing bracket).
  std::size_t rows_ = 0;
  std::size_t next_row_ = 0;
  simdjson::error_code error_ = simdjson::SUCCESS;
  bool shape_error_ = false;

  std::deque<std::string> columns_;  // Stable addresses: the index below points into them.
  std::vector<std::string_view> column_views_;
  std::unordered_map<std::string_view, std::size_t> index_;
  // Rows usually repeat the previous row's key order: the k-th key is first tried at the column
  // the previous row's k-th key had.
  std::vector<std::size_t> last_columns_;

  std::vector<std::string> scratch_;
  std::string key_scratch_;
};

}  // namespace transmuto
