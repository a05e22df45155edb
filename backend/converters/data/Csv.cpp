#include "backend/converters/data/Csv.h"

#include <cerrno>
#include <cstring>

namespace transmuto {

namespace {


std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The first code point of `s` (U+FFFD for a bad byte).
char32_t firstRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  auto at = [&](std::size_t i) -> unsigned {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  if ((b0 & 0xE0) == 0xC0 && (at(1) & 0xC0) == 0x80) return ((b0 & 0x1Fu) << 6) | (at(1) & 0x3F);
  if ((b0 & 0xF0) == 0xE0 && (at(1) & 0xC0) == 0x80 && (at(2) & 0xC0) == 0x80) {
    return ((b0 & 0x0Fu) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
  }
  if ((b0 & 0xF8) == 0xF0 && (at(1) & 0xC0) == 0x80 && (at(2) & 0xC0) == 0x80 &&
      (at(3) & 0xC0) == 0x80) {
    return ((b0 & 0x07u) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
  }
  return 0xFFFD;
}

}  // namespace

std::size_t CountCsvRecords(std::string_view data) {
  std::size_t records = 0;
  std::size_t line_start = 0;
  auto count_line = [&](std::size_t end) {
    const std::size_t len = end - line_start;
    if (len > 1 || (len == 1 && data[line_start] != '\r')) ++records;
  };
  const char* base = data.data();
  const std::size_t n = data.size();
  std::size_t i = 0;
  while (i < n) {
    const void* nl = std::memchr(base + i, '\n', n - i);
    const std::size_t line_end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : n;
    // A quote before the line end may open a field that runs over several lines.
    const void* q = std::memchr(base + i, '"', line_end - i);
    if (q == nullptr) {
      if (line_end == n) break;
      count_line(line_end);
      line_start = i = line_end + 1;
      continue;
    }
    // Walk the quoted field(s) of this record byte by byte.
    bool in_quotes = false;
    for (i = static_cast<std::size_t>(static_cast<const char*>(q) - base); i < n; ++i) {
      if (base[i] == '"') {
        in_quotes = !in_quotes;
      } else if (base[i] == '\n' && !in_quotes) {
        break;
      }
    }
    if (i >= n) break;
    count_line(i);
    line_start = ++i;
  }
  if (line_start < n) count_line(n);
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

CsvWriter::CsvWriter(OutputFile& out, char32_t separator)
    : out_(out), separator_(separator), sep_bytes_(encodeUtf8(separator)) {
  special_['"'] = special_['\r'] = special_['\n'] = true;
  if (separator < 0x80) special_[separator] = true;
}

bool CsvWriter::needsQuotes(std::string_view cell) const {
  if (cell.empty()) return false;
  if (cell == "\\.") return true;
  if (separator_ < 0x80) {
    for (const char ch : cell) {
      if (special_[static_cast<unsigned char>(ch)]) return true;
    }
  } else {
    if (cell.find_first_of("\"\r\n") != std::string_view::npos) return true;
    if (cell.find(sep_bytes_) != std::string_view::npos) return true;
  }
  return IsUnicodeSpace(firstRune(cell));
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
    for (std::size_t q = cell.find('"'); q != std::string_view::npos; q = cell.find('"', start)) {
      line_.append(cell.substr(start, q + 1 - start));
      line_ += '"';
      start = q + 1;
    }
    line_.append(cell.substr(start));
    line_ += '"';
  }
  line_ += '\n';
  return out_.Append(line_);
}

Error CsvWriter::WriteRecord(const std::vector<std::string>& cells) { return writeCells(cells); }
Error CsvWriter::WriteRecord(const std::vector<std::string_view>& cells) {
  return writeCells(cells);
}

bool CsvReader::readLine(std::string& line) {
  if (pos_ >= data_.size()) return false;
  const std::size_t nl = data_.find('\n', pos_);
  const std::size_t end = nl == std::string_view::npos ? data_.size() : nl + 1;
  line.assign(data_.data() + pos_, end - pos_);
  pos_ = end;
  ++line_;
  const std::size_t n = line.size();
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line.erase(n - 2, 1);
  } else if (nl == std::string_view::npos && n >= 1 && line[n - 1] == '\r') {
    line.pop_back();  // A CR ending the input counts as a line end.
  }
  return true;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  // Field strings are reused from record to record, so steady-state reading allocates nothing.
  std::size_t count = 0;
  auto next_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& f = fields[count++];
    f.clear();
    return f;
  };
  struct Trim {
    std::vector<std::string>& fields;
    std::size_t& count;
    ~Trim() { fields.resize(count); }
  } trim{fields, count};
  if (!error_.ok()) return false;
  std::string& line = line_buf_;
  // Skip empty lines.
  do {
    if (!readLine(line)) return false;
  } while (line == "\n");
  const int record_line = line_;
  auto parseError = [&](int err_line, std::size_t column, const char* what) {
    error_ = Error::Make("parse error on line " + std::to_string(err_line) + ", column " +
                         std::to_string(column) + ": " + what);
    return false;
  };

  std::size_t i = 0;
  while (true) {
    if (i < line.size() && line[i] == '"') {
      // Quoted field, possibly over several lines.
      std::string& field = next_field();
      ++i;
      while (true) {
        const std::size_t q = line.find('"', i);
        if (q == std::string::npos) {
          field.append(line, i, std::string::npos);
          if (!readLine(line)) {
            return parseError(line_, line.size() + 1, "extraneous or missing \" in quoted-field");
          }
          i = 0;
          continue;
        }
        field.append(line, i, q - i);
        i = q + 1;
        if (i < line.size() && line[i] == '"') {
          field += '"';
          ++i;
        } else if (i < line.size() && line[i] == ',') {
          ++i;
          break;
        } else if (i >= line.size() || (line[i] == '\n' && i + 1 == line.size())) {
          i = std::string::npos;
          break;
        } else {
          return parseError(line_, i + 1, "extraneous or missing \" in quoted-field");
        }
      }
      if (i == std::string::npos) break;
      continue;
    }
    // Unquoted field up to the next comma or the line end.
    std::size_t end = line.find(',', i);
    const bool last = end == std::string::npos;
    if (last) {
      end = line.size();
      if (end > i && line[end - 1] == '\n') --end;
    }
    const std::string_view field(line.data() + i, end - i);
    const std::size_t quote = field.find('"');
    if (quote != std::string_view::npos) {
      return parseError(line_, i + quote + 1, "bare \" in non-quoted-field");
    }
    next_field().assign(field);
    if (last) break;
    i = end + 1;
  }
  if (expected_fields_ < 0) expected_fields_ = static_cast<int>(count);
  if (static_cast<int>(count) != expected_fields_) {
    error_ =
        Error::Make("record on line " + std::to_string(record_line) + ": wrong number of fields");
    return false;
  }
  return true;
}

}  // namespace transmuto
