#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Error.h"
#include "backend/utils/FileIO.h"

namespace transmuto {

// Writes CSV records: cells joined by the separator, records ended by "\n", a cell quoted when it
// holds the separator, a quote, CR or LF, starts with white space, or is exactly "\.". Written by
// hand because these quoting rules are part of the output format. Output goes through a
// 4096-byte buffer into `file`, which the caller owns.
class CsvWriter {
 public:
  // `separator` is a code point; a quote, CR, LF or NUL is refused when writing.
  CsvWriter(OutputFile& out, char32_t separator);
  // Appends the records to `out` instead, without a buffer of its own.
  CsvWriter(std::string& out, char32_t separator);
  Error WriteRecord(const std::vector<std::string>& cells);
  // Writes the record and reuses the caller's cell buffer.
  Error WriteRecord(const std::vector<std::string_view>& cells);

 private:
  CsvWriter(OutputFile* file, std::string* text, char32_t separator);
  template <typename Cells>
  Error writeCells(const Cells& cells);
  bool needsQuotes(std::string_view cell) const;

  OutputFile* file_ = nullptr;
  std::string* text_ = nullptr;
  char32_t separator_;
  std::string sep_bytes_;
  bool special_[256] = {};  // ASCII bytes that force quoting: quote, CR, LF, separator.
  std::string line_;
};

// Reads CSV strictly: "," separates, every record must have as many fields as the first, a quote
// inside an unquoted field or after a closing quote is an error, CRLF becomes LF, empty lines are
// skipped, and a UTF-8 byte-order mark at the start is no part of the first field. Written by
// hand because these strictness rules (and their line-numbered error texts) are what the format
// accepts.
class CsvReader {
 public:
  explicit CsvReader(std::string_view data)
      : data_(data), pos_(data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0) {}
  // Reads the next record into `fields`; false at the end of input. On a malformed record
  // returns false and sets error(). The views point into the data, or (for a quoted field with
  // doubled quotes or line breaks) into the reader, and stay valid until the next call.
  bool Next(std::vector<std::string_view>& fields);
  bool Next(std::vector<std::string>& fields);
  const Error& error() const { return error_; }

 private:
  bool readLine(std::string_view& line, bool& newline);
  bool parseError(int line, std::size_t column, const char* what);

  std::string_view data_;
  std::size_t pos_;
  int line_ = 0;
  // The last line's length as the error columns count it (its line feed included).
  std::size_t line_size_ = 0;
  int expected_fields_ = -1;
  Error error_;
  std::deque<std::string> scratch_;  // One per field; a deque keeps views into them valid.
  std::vector<std::string_view> views_;
};

// The number of records a well-formed CSV text holds (non-empty lines outside quoted fields), by
// one quick scan (64 bytes at a time) for progress reports before the real read.
std::size_t CountCsvRecords(std::string_view data);

// Whether the code point counts as white space for the leading-space quoting rule.
bool IsUnicodeSpace(char32_t c);

}  // namespace transmuto
