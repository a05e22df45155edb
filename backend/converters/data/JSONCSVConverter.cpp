#include "backend/converters/data/JSONCSVConverter.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "backend/converters/data/Csv.h"
#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonSyntaxError.h"
#include "backend/converters/data/JsonRowScanner.h"
#include "backend/converters/data/JsonWriter.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

char32_t separatorFrom(const Options& options) {
  const std::string d = OptionString(options, "delimiter", "");
  if (d.empty()) return U',';
  return static_cast<char32_t>(static_cast<unsigned char>(d[0]));
}

std::string rowMessage(std::size_t row, std::size_t total) {
  return "Converting row " + std::to_string(row) + "/" + std::to_string(total);
}

// The rows after the middle of the text, read and rendered on a thread of their own into
// memory while the first half goes to the file. `ok` says the half was read to the array's end
// with every row in the columns; `cancelled` that it stopped for the context, after the rows in
// `csv` (its row numbers going on from the first half's).
class SecondHalf {
 public:
  // `expected_bytes`: about the size of this half's text, which its CSV rarely exceeds; the
  // memory is reserved at once rather than grown (and copied) by doubling.
  SecondHalf(const ContextPtr& ctx, JsonRowScanner& scanner, char32_t separator,
             std::size_t first_row, std::size_t expected_bytes)
      : thread_([this, ctx, &scanner, separator, first_row, expected_bytes] {
          csv.reserve(expected_bytes);
          run(ctx, scanner, separator, first_row);
        }) {}
  ~SecondHalf() { Finish(); }
  SecondHalf(const SecondHalf&) = delete;
  SecondHalf& operator=(const SecondHalf&) = delete;

  // Asks the thread to give up, at its next row.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  // Waits for the thread; then the members below may be read.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

  std::string csv;
  bool ok = false;
  bool cancelled = false;

 private:
  void run(const ContextPtr& ctx, JsonRowScanner& scanner, char32_t separator,
           std::size_t first_row) {
    CsvWriter writer(csv, separator);
    std::vector<std::string_view> cells;
    for (std::size_t j = first_row; !stop_.load(std::memory_order_relaxed); ++j) {
      const JsonRowScanner::Row row = scanner.ReadRow(cells);
      if (row == JsonRowScanner::Row::kEnd) {
        ok = true;
        return;
      }
      if (row == JsonRowScanner::Row::kStop || writer.WriteRecord(cells)) return;
      if (j % 100 == 0 && ctx->Err()) {
        cancelled = true;
        return;
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Checks and writes the rows in one pass. Empty when that cannot give the two passes' result:
// then nothing is left in `output` and the caller starts over. A cancelled run keeps what it
// wrote, as the two passes do. A text larger than `split_above` on a machine with more than one
// core is read in two halves at once, the second into memory, appended after the first.
std::optional<Error> writeInOnePass(const ContextPtr& ctx, const simdjson::padded_string& text,
                                    const std::string& output, char32_t separator,
                                    const ProgressCallback& progress, std::size_t split_above) {
  JsonRowScanner scanner(text);
  std::vector<std::string_view> cells;
  if (!scanner.Start(cells)) return std::nullopt;
  const std::size_t n = scanner.RowCount();
  progress(50, "Writing CSV");
  if (EnsureDir(output)) return std::nullopt;
  OutputFile file;
  if (file.Open(output)) return std::nullopt;
  CsvWriter writer(file, separator);
  if (writer.WriteRecord(scanner.Columns())) {
    file.Remove();
    return std::nullopt;
  }
  progress(70, "Converting data");
  JsonRowScanner second_scanner(text);
  std::optional<SecondHalf> second;
  std::size_t first_rows = n;
  if (text.size() > split_above && std::thread::hardware_concurrency() > 1 &&
      scanner.SplitInto(second_scanner)) {
    first_rows = second_scanner.RowsBefore();
    second.emplace(ctx, second_scanner, separator, first_rows, text.size() / 2);
  }
  // Whatever ends the first half early ends the second too.
  const auto give_up = [&] {
    if (second) second->Stop();
    file.Remove();
    return std::nullopt;
  };
  for (std::size_t j = 0;; ++j) {
    if (j > 0) {
      const JsonRowScanner::Row row = scanner.ReadRow(cells);
      if (row == JsonRowScanner::Row::kEnd) break;
      if (row == JsonRowScanner::Row::kStop) return give_up();
    }
    if (writer.WriteRecord(cells)) return give_up();
    if (j % 100 == 0) {
      if (Error err = ctx->Err()) {
        if (second) second->Stop();
        file.Close().Ignore();  // The rows written so far stay.
        return err;
      }
      progress(70 + static_cast<int>(20 * j / n), rowMessage(j + 1, n));
    }
  }
  if (second) {
    second->Finish();
    if (!second->ok && !second->cancelled) return give_up();
    if (file.Append(second->csv)) return give_up();
    if (second->cancelled) {
      file.Close().Ignore();
      return ctx->Err();
    }
    // The last report the rows of the second half would have made.
    const std::size_t last = (n - 1) / 100 * 100;
    if (last >= first_rows) progress(70 + static_cast<int>(20 * last / n), rowMessage(last + 1, n));
  }
  if (Error err = file.Close()) return Error::Wrap("failed to write row", err);
  progress(100, "Conversion completed");
  return Error();
}

// The text read twice without building a document: once to check it and gather the columns,
// once to write the rows.
Error writeInTwoPasses(const ContextPtr& ctx, const simdjson::padded_string& text,
                       const std::string& output, char32_t separator,
                       const ProgressCallback& progress) {
  JsonRowScanner scanner(text);
  if (Error err = scanner.Check()) {
    return Error::Wrap("failed to parse JSON", JsonSyntaxError({text.data(), text.size()}, err));
  }
  const std::size_t n = scanner.RowCount();
  if (n == 0) return Error::Make("empty JSON array");

  progress(50, "Writing CSV");
  if (Error err = EnsureDir(output)) return err;
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to create output file", err);
  CsvWriter writer(file, separator);
  if (Error err = writer.WriteRecord(scanner.Columns())) {
    return Error::Wrap("failed to write headers", err);
  }
  progress(70, "Converting data");
  std::vector<std::string_view> cells;
  for (std::size_t j = 0; scanner.NextRow(cells); ++j) {
    if (Error err = writer.WriteRecord(cells)) return Error::Wrap("failed to write row", err);
    if (j % 100 == 0) {
      if (Error err = ctx->Err()) {
        file.Close().Ignore();  // The rows written so far stay.
        return err;
      }
      progress(70 + static_cast<int>(20 * j / n), rowMessage(j + 1, n));
    }
  }
  if (Error err = file.Close()) return Error::Wrap("failed to write row", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace

std::vector<ConversionOption> JSONCSVConverter::GetOptions(const std::string& from,
                                                           const std::string& to) const {
  if (from != "json" || to != "csv") return {};
  ConversionOption o = MakeOption("delimiter", "select", "delimiter", ",");
  o.options = {{",", "delimiter.comma"}, {";", "delimiter.semicolon"}, {"\t", "delimiter.tab"}};
  return {o};
}

Error JSONCSVConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error JSONCSVConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                const std::string& output, const std::string& target,
                                const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading input file");
  if (target == "csv") return jsonToCsv(ctx, input, output, options, progress);
  return csvToJson(ctx, input, output, progress);
}

Error JSONCSVConverter::jsonToCsv(const ContextPtr& ctx, const std::string& input,
                                  const std::string& output, const Options& options,
                                  const ProgressCallback& progress) const {
  auto text = ReadPaddedFile(input);
  if (!text.ok()) return Error::Wrap("failed to read file", text.error());
  progress(30, "Parsing JSON");
  // Where one pass cannot do (a later row adds a column, or the text is not valid JSON), two
  // passes start over; the percentages they report go on from where the one pass left them.
  int reached = 0;
  const ProgressCallback report = [&](int percent, const std::string& message) {
    if (percent < reached) return;
    reached = percent;
    progress(percent, message);
  };
  if (std::optional<Error> done =
          writeInOnePass(ctx, *text, output, separatorFrom(options), report, split_above_)) {
    return *done;
  }
  return writeInTwoPasses(ctx, *text, output, separatorFrom(options), report);
}

namespace {

// The object keys in byte order, each the index of its column and its JSON form; a name that
// repeats takes the value of its last column.
struct JsonKeys {
  std::vector<std::size_t> columns;
  std::vector<std::string> quoted;
};

JsonKeys jsonKeys(const std::vector<std::string>& header) {
  std::vector<std::size_t> order(header.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return header[a] < header[b]; });
  JsonKeys keys;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && header[order[k + 1]] == header[order[k]]) continue;
    keys.columns.push_back(order[k]);
  }
  for (std::size_t k : keys.columns) {
    std::string q;
    AppendJsonString(q, header[k]);
    keys.quoted.push_back(std::move(q));
  }
  return keys;
}

// Writes `rec` and every record after it as the array of objects, in 64 KiB pieces; `rows` is
// the number of records expected, for progress.
Error streamRecords(const ContextPtr& ctx, CsvReader& reader, std::vector<std::string_view>& rec,
                    const JsonKeys& keys, std::size_t rows, OutputFile& file,
                    const ProgressCallback& progress) {
  std::string chunk;
  chunk.reserve(1 << 16);
  chunk += "[";
  std::size_t i = 1;
  for (bool more = true; more; more = reader.Next(rec)) {
    chunk += i == 1 ? "\n  {" : ",\n  {";
    for (std::size_t q = 0; q < keys.columns.size(); ++q) {
      chunk += q == 0 ? "\n    " : ",\n    ";
      chunk += keys.quoted[q];
      chunk += ": ";
      AppendJsonString(chunk, rec[keys.columns[q]]);
    }
    chunk += keys.columns.empty() ? "}" : "\n  }";
    if (chunk.size() >= (1 << 16)) {
      if (Error err = file.Append(chunk)) return Error::Wrap("failed to write file", err);
      chunk.clear();
    }
    if (i % 100 == 0) {
      if (Error err = ctx->Err()) return err;
      progress(50 + static_cast<int>(40 * std::min(i, rows) / rows), rowMessage(i, rows));
    }
    ++i;
  }
  if (Error err = reader.error()) return Error::Wrap("failed to read CSV", err);
  chunk += "\n]";
  progress(90, "Writing JSON");
  if (Error err = file.Append(chunk)) return Error::Wrap("failed to write file", err);
  if (Error err = file.Close()) return Error::Wrap("failed to write file", err);
  return {};
}

}  // namespace

Error JSONCSVConverter::csvToJson(const ContextPtr& ctx, const std::string& input,
                                  const std::string& output,
                                  const ProgressCallback& progress) const {
  auto data = ReadWholeFile(input);
  if (!data.ok()) return Error::Wrap("failed to open file", data.error());
  progress(30, "Reading CSV");
  CsvReader reader(*data);
  std::vector<std::string> header;
  std::vector<std::string_view> rec;
  const bool has_header = reader.Next(header);
  const bool has_row = has_header && reader.Next(rec);
  if (Error err = reader.error()) return Error::Wrap("failed to read CSV", err);
  if (!has_row) return Error::Make("CSV file must have at least header and one data row");

  progress(50, "Converting to JSON");
  const JsonKeys keys = jsonKeys(header);
  // Progress needs the row count up front: one quick scan counts the records, then each record
  // is converted as it is read and the JSON streamed to the file. A malformed record found on
  // the way removes the file again, so a failed conversion leaves no output.
  const std::size_t counted = CountCsvRecords(*data);
  const std::size_t rows = counted > 1 ? counted - 1 : 1;
  if (Error err = EnsureDir(output)) return err;
  OutputFile file;
  if (Error err = file.Open(output)) return Error::Wrap("failed to write file", err);
  if (Error err = streamRecords(ctx, reader, rec, keys, rows, file, progress)) {
    file.Remove();
    return err;
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
