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
// Most tables need only one pass: Start() and ReadRow() check each row as they render it, with
// the same rules and the same cells. They give up (false, Row::kStop) where one pass cannot
// match the two: the text is not an array whose first element is an object, a row brings a key
// that the first object lacks (which adds a column to the header, already written by then), or
// the text is not valid JSON (Check() names the fault). A scanner that gave up is done with;
// a new one runs the two passes.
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

  // One pass. Start() checks the start of the text, counts the rows with a quick scan (see
  // RowCount()) and reads the first row, whose keys become the columns, into `cells`.
  bool Start(std::vector<std::string_view>& cells);
  enum class Row { kRead, kEnd, kStop };
  // Reads the next row into `cells`; kEnd after the last row, once the rest of the text has
  // been checked too.
  Row ReadRow(std::vector<std::string_view>& cells);

  // Two halves, for two threads: after Start() and before any ReadRow(), ends this scanner's
  // rows at the top-level comma nearest the middle of the text and readies `second`, a new
  // scanner of the same text, to read the rows after that comma with the same columns. False
  // when the array has a single element. Each half's ReadRow() gives kEnd only after exactly the
  // rows that the quick count puts in it (for the second half, up to the array's end), so where
  // the quick count is wrong about the text one of the halves stops.
  bool SplitInto(JsonRowScanner& second);
  // For the second half: the rows before it.
  std::size_t RowsBefore() const { return first_row_; }

 private:
  struct Syntax {
    simdjson::error_code code = simdjson::SUCCESS;
  };

  // First pass.
  bool checkValue(const char*& p, std::size_t depth);
  // Checks the string at p (its opening quote). With `scratch`, also sets `text` to its
  // content: a view into the input, or the decoded text in `scratch` when it has escapes.
  bool checkString(const char*& p, std::string* scratch = nullptr,
                   std::string_view* text = nullptr);
  bool checkNumber(const char*& p);
  bool checkLiteral(const char*& p);
  bool checkRowObject(const char*& p, std::vector<std::string_view>* cells, bool add_columns);
  bool fail(simdjson::error_code code);
  void addColumn(std::string_view key, std::size_t position);
  bool isKeyAt(const char* p, std::size_t column) const;

  // Both passes: a value checked as checkValue() checks it (at the same depth) and rendered as
  // a cell, in one read.
  struct RenderScratch;
  bool renderValue(const char*& p, std::string& out, std::size_t depth);
  bool renderArray(const char*& p, std::string& out, std::size_t depth);
  bool renderObject(const char*& p, std::string& out, std::size_t depth);
  bool readMembers(const char*& p, RenderScratch& s, std::size_t depth);
  // Second pass.
  std::string_view readString(const char*& p, std::string& scratch);
  std::size_t columnOf(std::string_view key, std::size_t position);

  // One pass: a value checked as it is rendered.
  bool readCell(const char*& p, std::string& scratch, std::string_view& cell);

  const char* begin_;
  const char* end_;
  const char* cursor_ = nullptr;  // Second pass: before the next row (or the closing bracket).
  std::size_t rows_ = 0;
  std::size_t next_row_ = 0;
  // One pass: where the quick count puts the comma nearest the middle, and the rows before it;
  // once split, this scanner's rows end there.
  std::size_t split_ = std::string_view::npos;
  std::size_t before_split_ = 0;
  const char* stop_ = nullptr;
  std::size_t first_row_ = 0;
  simdjson::error_code error_ = simdjson::SUCCESS;
  bool shape_error_ = false;

  std::deque<std::string> columns_;  // Stable addresses: the index below points into them.
  std::vector<std::string_view> column_views_;
  std::vector<bool> plain_columns_;  // Names without a quote, backslash or control character.
  std::unordered_map<std::string_view, std::size_t> index_;
  // Rows usually repeat the previous row's key order: the k-th key is first tried at the column
  // the previous row's k-th key had.
  std::vector<std::size_t> last_columns_;

  std::deque<std::string> scratch_;  // One per column; grows during the first row.
  std::string key_scratch_;
  std::string string_scratch_;  // A string value with escapes, decoded.
  // Second pass: an object's keys and rendered values, one per nesting depth.
  struct RenderScratch {
    struct Entry {
      std::size_t key, key_size, value, value_size;
    };
    std::string text;
    std::string key;  // A key with escapes, decoded.
    std::vector<Entry> entries;
  };
  std::deque<RenderScratch> render_scratch_;
};

}  // namespace transmuto
