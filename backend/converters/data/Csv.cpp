/*
 * Counts, writes and reads CSV text. CountCsvRecords counts records with a bit scan over 64-byte
 * blocks. CsvWriter builds each record in one string, quoting cells as needsQuotes decides, and
 * sends it to a file or a string. CsvReader splits the lines from readLine into fields, which are
 * views into the input or into per-field scratch strings, and the first error it hits ends all
 * later reads.
 */
#include "backend/converters/data/Csv.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backend/converters/data/ByteMasks.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

std::string encodeUtf8(char32_t c) {
  std::string out;
  AppendCodePointUtf8(out, c);
  return out;
}

}  // namespace

// Line feeds outside quotes end records; the quote state is the parity of the quotes before each
// byte. A line is empty (and not counted) when its line feed sits at its start, or right after
// a lone CR there.
std::size_t CountCsvRecords(std::string_view data) {
  const std::size_t n = data.size();
  std::size_t records = 0;
  std::uint64_t in_quotes = 0;    // all ones while a quoted field is open
  std::uint64_t start_carry = 1;  // the first byte of the next block starts a line
  std::uint64_t cr_start_carry = 0;
  std::size_t last_start = 0;
  char tail[64];
  for (std::size_t base = 0; base < n; base += 64) {
    const char* block = data.data() + base;
    // The last partial block is copied into a zero-filled buffer so all 64 bytes can be loaded;
    // NUL matches none of the quote, LF or CR tests, so the padding counts nothing.
    if (n - base < 64) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, n - base);
      block = tail;
    }
    const ByteBlock bytes(block);
    // in_quotes is all ones when a quoted field runs on from the previous block, and it flips this
    // block's quote parity. Its top bit, spread by the arithmetic shift, says whether the field is
    // still open after byte 63. Example: quotes at bytes 2 and 5 give inside bits 2 to 4.
    const std::uint64_t inside = PrefixXor(bytes.Matches('"')) ^ in_quotes;
    in_quotes = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    const std::uint64_t ends = bytes.Matches('\n') & ~inside;
    const std::uint64_t cr = bytes.Matches('\r');
    const std::uint64_t starts = (ends << 1) | start_carry;
    // A line feed ends an empty line when it starts a line, when a CR that starts a line sits just
    // before it, or when such a CR ended the previous block. Example "a\n\r\nb": ends at 1 and 3,
    // starts at 0, 2 and 4, CR at 2, so the feed at 3 is empty.
    const std::uint64_t empty = ends & (starts | ((starts & cr) << 1) | cr_start_carry);
    records += static_cast<std::size_t>(__builtin_popcountll(ends) - __builtin_popcountll(empty));
    // The next line starts one byte past the highest line feed: with the top feed at bit 3, clz is
    // 60 and last_start is base + 4.
    if (ends != 0) last_start = base + 64 - static_cast<std::size_t>(__builtin_clzll(ends));
    start_carry = ends >> 63;
    cr_start_carry = (starts & cr) >> 63;
  }
  // A last line with no line feed counts unless it is a lone CR; in the example, "b" at 4 makes
  // the total two.
  if (last_start < n && (n - last_start > 1 || data[last_start] != '\r')) ++records;
  return records;
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

CsvWriter::CsvWriter(OutputFile& out, char32_t separator) : CsvWriter(&out, nullptr, separator) {}

CsvWriter::CsvWriter(std::string& out, char32_t separator) : CsvWriter(nullptr, &out, separator) {}

CsvWriter::CsvWriter(OutputFile* file, std::string* text, char32_t separator)
    : file_(file), text_(text), separator_(separator), sep_bytes_(encodeUtf8(separator)) {
  // Only an ASCII separator fits the byte table; a multi-byte UTF-8 separator is searched for as
  // bytes in needsQuotes.
  for (const unsigned char c : {'"', '\r', '\n'}) special_[c] = true;
  if (separator < 0x80) special_[separator] = true;
}

bool CsvWriter::needsQuotes(std::string_view cell) const {
  // An empty cell is never quoted, and a cell that is exactly \. always is.
  if (cell.empty()) return false;
  if (cell == "\\.") return true;
  if (separator_ < 0x80) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Long cells 16 bytes at a time, against the same bytes as special_.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sep = _mm_set1_epi8(static_cast<char>(separator_));
    for (; i + 16 <= cell.size(); i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell.data() + i));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, cr)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, sep)));
      if (_mm_movemask_epi8(hit) != 0) return true;
    }
#endif
    for (; i < cell.size(); ++i) {
      if (special_[static_cast<unsigned char>(cell[i])]) return true;
    }
  } else {
    if (cell.find_first_of("\"\r\n") != std::string_view::npos) return true;
    if (cell.find(sep_bytes_) != std::string_view::npos) return true;
  }
  // The last rule decodes the cell's first code point, so " x" is quoted for its leading space.
  return IsUnicodeSpace(DecodeUtf8(cell, 0).code_point);
}

// Each record is put together in `line_` and handed to the file in one piece.
template <typename Cells>
Error CsvWriter::writeCells(const Cells& cells) {
  if (separator_ == 0 || separator_ == '"' || separator_ == '\r' || separator_ == '\n') {
    return Error::Make("csv: invalid field or comment delimiter");
  }
  line_.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line_ += sep_bytes_;
    const std::string_view cell = cells[i];
    if (!needsQuotes(cell)) {
      line_ += cell;
      continue;
    }
    line_ += '"';
    std::size_t start = 0;
    // Each quote is copied and then doubled, so a"b becomes "a""b".
    for (std::size_t q = cell.find('"'); q != std::string_view::npos; q = cell.find('"', start)) {
      line_.append(cell.substr(start, q + 1 - start));
      line_ += '"';
      start = q + 1;
    }
    line_.append(cell.substr(start));
    line_ += '"';
  }
  line_ += '\n';
  if (file_ == nullptr) {
    text_->append(line_);
    return {};
  }
  return file_->Append(line_);
}

Error CsvWriter::WriteRecord(const std::vector<std::string>& cells) { return writeCells(cells); }
Error CsvWriter::WriteRecord(const std::vector<std::string_view>& cells) {
  return writeCells(cells);
}

bool CsvReader::readLine(std::string_view& line, bool& newline) {
  if (pos_ >= data_.size()) return false;
  // A line runs to the next line feed or to the end of the data; newline tells which, and pos_
  // steps past the feed.
  const void* nl = std::memchr(data_.data() + pos_, '\n', data_.size() - pos_);
  const std::size_t end =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_.data()) : data_.size();
  newline = nl != nullptr;
  line = data_.substr(pos_, end - pos_);
  pos_ = newline ? end + 1 : end;
  ++line_;
  // A CR before the line feed (or ending the input) is part of the line end.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The stripped CR is left out and the line feed is counted in, so an error at the line end gets
  // the right column.
  line_size_ = line.size() + (newline ? 1 : 0);
  return true;
}

bool CsvReader::parseError(int line, std::size_t column, const char* what) {
  error_ = Error::Make("parse error on line " + std::to_string(line) + ", column " +
                       std::to_string(column) + ": " + what);
  return false;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  // The views are copied to strings before the next call reuses views_ and scratch_.
  if (!Next(views_)) return false;
  fields.assign(views_.begin(), views_.end());
  return true;
}

bool CsvReader::Next(std::vector<std::string_view>& fields) {
  fields.clear();
  // Errors persist: once one is set, every later call returns false at once.
  if (!error_.ok()) return false;
  std::string_view line;
  bool newline = false;
  do {  // Empty lines are skipped.
    if (!readLine(line, newline)) return false;
  } while (line.empty() && newline);
  const int record_line = line_;
  std::size_t i = 0;
  while (true) {
    if (i < line.size() && line[i] == '"') {
      ++i;
      const std::size_t q = line.find('"', i);
      // Fast path: for "ab",c, i is 1 and q is 3, and the next byte is a comma, so the field is a
      // view of ab.
      if (q != std::string_view::npos && (q + 1 >= line.size() || line[q + 1] != '"')) {
        // Closed on this line without doubled quotes: the field is a view of the data.
        fields.push_back(line.substr(i, q - i));
        i = q + 1;
      } else {
        // Doubled quotes or line breaks: the field is put together in a buffer of its own.
        if (scratch_.size() <= fields.size()) scratch_.resize(fields.size() + 1);
        std::string& field = scratch_[fields.size()];
        field.clear();
        while (true) {
          const std::size_t close = line.find('"', i);
          if (close == std::string_view::npos) {
            field.append(line.substr(i));
            // A line break inside quotes is kept as a single LF, because readLine has already
            // removed any CR.
            if (newline) field += '\n';
            if (!readLine(line, newline)) {
              // The input ended inside quotes; the column points just past the last line read.
              return parseError(line_, line_size_ + 1, "extraneous or missing \" in quoted-field");
            }
            i = 0;
            continue;
          }
          field.append(line.substr(i, close - i));
          i = close + 1;
          if (i < line.size() && line[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          break;
        }
        fields.push_back(field);
      }
      // After a closing quote only a comma or the end of the line may follow; anything else is an
      // error at its 1-based column.
      if (i < line.size() && line[i] == ',') {
        ++i;
        continue;
      }
      if (i >= line.size()) break;
      return parseError(line_, i + 1, "extraneous or missing \" in quoted-field");
    }
    // Unquoted field up to the next comma or the line end.
    std::size_t end = line.find(',', i);
    const bool last = end == std::string_view::npos;
    if (last) end = line.size();
    const std::string_view field = line.substr(i, end - i);
    // A quote anywhere in an unquoted field is an error, reported at its 1-based column in the
    // line.
    const std::size_t quote = field.find('"');
    if (quote != std::string_view::npos) {
      return parseError(line_, i + quote + 1, "bare \" in non-quoted-field");
    }
    fields.push_back(field);
    if (last) break;
    i = end + 1;
  }
  // The first record fixes the field count; a record with a different count is reported at the
  // line where it began.
  if (expected_fields_ < 0) expected_fields_ = static_cast<int>(fields.size());
  if (static_cast<int>(fields.size()) != expected_fields_) {
    error_ =
        Error::Make("record on line " + std::to_string(record_line) + ": wrong number of fields");
    return false;
  }
  return true;
}

}  // namespace transmuto
