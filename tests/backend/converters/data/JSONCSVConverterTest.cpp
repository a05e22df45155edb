/*
 * Tests of the JSON/CSV converter, run through the shared harness on files in a temporary
 * directory. The fixture writes the input text, runs one conversion into an `out` subdirectory and
 * reads back the written bytes, the progress reports and the error. JSON to CSV takes an array of
 * objects and makes one column per key, in the order keys first appear. CSV to JSON turns rows
 * into objects of strings. Refused input and cancellation before start leave no output file. A
 * converter built with split threshold 0 reads the rows after the middle on a second thread, and
 * must match the whole read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "backend/converters/data/JSONCSVConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

class JsonCsvTest : public ::testing::Test {
 protected:
  // `options` defaults to null, which the delimiter cases show gives the comma. The output lands
  // in `out/`, so a run that fails before writing leaves no `out/in.csv` for `exists` to find.
  testing::ConvertRun toCsv(const std::string& json, const Options& options = nullptr) {
    return RunConvert(conv_, dir_.Write("in.json", json), dir_.File("out/in.csv"), "csv", options);
  }
  testing::ConvertRun toJson(const std::string& csv) {
    return RunConvert(conv_, dir_.Write("in.csv", csv), dir_.File("out/in.json"), "json");
  }
  std::string csvOut() { return testing::ReadFile(dir_.File("out/in.csv")); }
  std::string jsonOut() { return testing::ReadFile(dir_.File("out/in.json")); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_.File(name)); }

  JSONCSVConverter conv_;
  testing::TempDir dir_;
};

// Only json->csv has an option: a delimiter select offering comma, semicolon and tab, with comma
// as the default. csv->json has none.
TEST_F(JsonCsvTest, RecordAndOptions) {
  EXPECT_EQ(conv_.GetName(), "JSON/CSV Converter");
  EXPECT_EQ(conv_.GetSupportedFormats(), (std::vector<std::string>{"json->csv", "csv->json"}));
  auto opts = conv_.GetOptions("json", "csv");
  ASSERT_EQ(opts.size(), 1u);
  EXPECT_EQ(
      opts[0].ToJson().dump(),
      R"({"key":"delimiter","type":"select","labelKey":"option.delimiter.label","descKey":"option.delimiter.desc","defaultValue":",","required":false,"options":[{"value":",","labelKey":"delimiter.comma"},{"value":";","labelKey":"delimiter.semicolon"},{"value":"\t","labelKey":"delimiter.tab"}]})");
  EXPECT_TRUE(conv_.GetOptions("csv", "json").empty());
}

// Columns follow first appearance across rows (a, b from row one, then c, then the rest of row
// three). A missing key gives an empty cell and null gives `<nil>`. Arrays render as `[1 2]` and
// objects as `map[...]` with sorted keys. 1000000 becomes `1e+06` while 999999 stays as written,
// and -0.0 becomes `-0`.
TEST_F(JsonCsvTest, CellsRenderValuesAndNoKeyIsDropped) {
  auto run = toCsv(R"([{"a":1,"b":null},{"a":"x","c":2},
    {"t":[1,2],"o":{"k":true,"b":"x","a":1},"big":1000000,"small":0.00001,"n":999999,"s":"","neg":-0.0}])");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(csvOut(),
            "a,b,c,t,o,big,small,n,s,neg\n"
            "1,<nil>,,,,,,,,\n"
            "x,,2,,,,,,,\n"
            ",,,[1 2],map[a:1 b:x k:true],1e+06,1e-05,999999,,-0\n");
}

// Objects inside arrays inside objects, an escaped key and a repeated one, over several rows:
// each level sorts its own keys, and what one row leaves behind does not reach the next.
TEST_F(JsonCsvTest, NestedObjectsRenderLevelByLevel) {
  auto run = toCsv(R"([{"o":{"z":{"b":2,"a":1},"a":5,"l":[{"y":1,"x":2},{"k":"v"}],"a\u0062":3,"a":0}},
    {"o":{"m":{"n":{"q":[],"p":{}}}}},
    {"o":{}}])");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(csvOut(),
            "o\n"
            "map[a:0 ab:3 l:[map[x:2 y:1] map[k:v]] z:map[a:1 b:2]]\n"
            "map[m:map[n:map[p:map[] q:[]]]]\n"
            "map[]\n");
}

// `;;` gives `;` in the expected text. An empty string or a non-string value falls back to the
// comma, and the comma inside `x,y` is quoted only when it is the delimiter.
TEST_F(JsonCsvTest, DelimiterChoices) {
  static const struct {
    Options options;
    const char* want;
  } cases[] = {
      {nullptr, "a,b\n\"x,y\",z\n"},
      {{{"delimiter", ";;"}}, "a;b\nx,y;z\n"},
      {{{"delimiter", ""}}, "a,b\n\"x,y\",z\n"},
      {{{"delimiter", 5}}, "a,b\n\"x,y\",z\n"},
      {{{"delimiter", "\t"}}, "a\tb\nx,y\tz\n"},
  };
  for (const auto& c : cases) {
    auto run = toCsv(R"([{"a":"x,y","b":"z"}])", c.options);
    ASSERT_TRUE(run.error.ok()) << run.error.text();
    EXPECT_EQ(csvOut(), c.want) << c.options.dump();
  }
  // A double-quote delimiter is refused when the header row is written; `rfind(prefix, 0) == 0` is
  // a starts-with check.
  auto quote = toCsv(R"([{"a":1}])", {{"delimiter", "\""}});
  EXPECT_EQ(quote.error.text().rfind("failed to write headers: ", 0), 0u) << quote.error.text();
}

// `[]` and top-level null both count as an empty array. Any other shape, a byte-order mark, a byte
// that is not UTF-8, empty text or an unclosed array fails parsing. No case leaves an output file.
TEST_F(JsonCsvTest, RefusedInputs) {
  static const struct {
    const char* json;
    const char* prefix;
  } cases[] = {
      {"[]", "empty JSON array"},
      {"null", "empty JSON array"},
      {R"({"a":1})", "failed to parse JSON: "},
      {"[1,2]", "failed to parse JSON: "},
      {"[[1]]", "failed to parse JSON: "},
      {"\xEF\xBB\xBF[{\"a\":1}]", "failed to parse JSON: "},
      {"[{\"a\":\"\xFF\"}]", "failed to parse JSON: "},
      {"", "failed to parse JSON: "},
      {"[{\"a\":1}", "failed to parse JSON: "},
  };
  for (const auto& c : cases) {
    auto run = toCsv(c.json);
    EXPECT_EQ(run.error.text().rfind(c.prefix, 0), 0u) << c.json << " -> " << run.error.text();
    EXPECT_FALSE(exists("out/in.csv")) << c.json;
  }
  // 100000 nested brackets must give an error naming the 1000-level limit.
  auto deep = toCsv(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_NE(deep.error.text().find("deeper than 1000"), std::string::npos) << deep.error.text();
}

// JSON to CSV reports rows 1, 101 and 201 of 250. Their percentages, 70, 78 and 86, climb 8 points
// per hundred rows.
TEST_F(JsonCsvTest, ProgressEveryHundredRows) {
  std::string json = "[";
  for (int i = 0; i < 250; ++i)
    json += std::string(i ? "," : "") + R"({"i":)" + std::to_string(i) + "}";
  auto run = toCsv(json + "]");
  ASSERT_TRUE(testing::IsOk(run.error));
  const std::vector<std::pair<int, std::string>> want = {
      {10, "Reading input file"},     {30, "Parsing JSON"},         {50, "Writing CSV"},
      {70, "Converting data"},        {70, "Converting row 1/250"}, {78, "Converting row 101/250"},
      {86, "Converting row 201/250"}, {100, "Conversion completed"}};
  EXPECT_EQ(run.progress, want);

  // CSV to JSON reports after rows 100 and 200 instead, at 66 and 82, between "Converting to JSON"
  // at 50 and "Writing JSON" at 90.
  std::string csv = "i\n";
  for (int i = 0; i < 250; ++i) csv += std::to_string(i) + "\n";
  auto back = toJson(csv);
  ASSERT_TRUE(testing::IsOk(back.error));
  const std::vector<std::pair<int, std::string>> want_back = {
      {10, "Reading input file"},     {30, "Reading CSV"},
      {50, "Converting to JSON"},     {66, "Converting row 100/250"},
      {82, "Converting row 200/250"}, {90, "Writing JSON"},
      {100, "Conversion completed"}};
  EXPECT_EQ(back.progress, want_back);
}

// Faults and new keys that come after many rows written: the error is the one the fault gives
// at the start, with no output left, and a new key still becomes a column.
TEST_F(JsonCsvTest, LateFaultsAndLateKeys) {
  // Each of the 250 good rows has only `a`, so each expected line ends with an empty `b` cell.
  std::string rows = "[";
  std::string want = "a,b\n";
  for (int i = 0; i < 250; ++i) {
    rows += R"({"a":)" + std::to_string(i) + "},";
    want += std::to_string(i) + ",\n";
  }
  // An unknown literal, a non-object element, text after the array, a bad escape and an unclosed
  // array.
  static const char* const faults[] = {R"({"a":tru}])", R"({"a":1},2])", R"({"a":1}] x)",
                                       R"({"a":"\x"}])", R"({"a":1})"};
  for (const char* fault : faults) {
    const std::string at_start = toCsv(std::string("[") + fault).error.text();
    EXPECT_EQ(at_start.rfind("failed to parse JSON: ", 0), 0u) << fault << " -> " << at_start;
    // The same fault after 250 rows must give exactly the error it gives as the first element.
    EXPECT_EQ(toCsv(rows + fault).error.text(), at_start) << fault;
    EXPECT_FALSE(exists("out/in.csv")) << fault;
  }

  // The key `b` first appears in row 251, yet it becomes the second column, and every earlier row
  // gets an empty cell for it.
  auto run = toCsv(rows + R"({"b":"x","a":-1}])");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(csvOut(), want + "-1,x\n");
  // The percentages never go back when the two passes take over.
  for (std::size_t k = 1; k < run.progress.size(); ++k) {
    EXPECT_GE(run.progress[k].first, run.progress[k - 1].first) << run.progress[k].second;
  }
  EXPECT_EQ(run.progress.back(), (std::pair<int, std::string>{100, "Conversion completed"}));
}

// Every text counts as large for `halves`, which reads the rows after the middle on a second
// thread: the output bytes, or the error with no output left, are those of the whole read, and
// the percentages still never go back.
TEST_F(JsonCsvTest, HalvesGiveTheWholeReadsResult) {
  const JSONCSVConverter halves(0);
  std::string rows = "[";
  for (int i = 0; i < 300; ++i) {
    rows += R"({"a":)" + std::to_string(i) + R"(,"b":"s )" + std::to_string(i % 7) + R"("},)";
  }
  // These cover a late new key, late faults, and text cut at its middle, which may start inside a
  // row. They also include strings holding brackets and separators, and long strings that move the
  // middle far into one row. The last case has a null element with a long run of spaces.
  const std::string cases[] = {
      rows + R"({"a":-1}])",
      rows + R"({"b":"x","a":-1,"c":2}])",
      rows + R"({"a":tru}])",
      rows + R"({"a":1},2])",
      rows + R"({"a":1}] x)",
      "[" + rows.substr(rows.size() / 2) + R"({"c":1}])",
      R"([{"a":1},{"b":2}])",
      R"([{"a":1,"b":[{"c":"},{"}]},{"b":"]},{\"a\":"}])",
      R"([{"a":")" + std::string(5000, 'x') + R"("},{"a":1},{"a":2}])",
      R"([{"a":1},{"a":2},{"a":{"z":")" + std::string(5000, '}') + R"("}}])",
      std::string(R"([{"a":1,"b":2}, null)") + std::string(3000, ' ') + R"(,{"b":"\u00e9"}])",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& json = cases[i];
    // The whole read comes first and also writes `in.json`, which the split run then reuses.
    const testing::ConvertRun whole = toCsv(json, Options{{"delimiter", ";"}});
    const bool whole_out = exists("out/in.csv");
    const std::string whole_csv = whole_out ? csvOut() : "";
    // Removing `out` keeps the split run's output check from seeing the file the whole read left.
    std::filesystem::remove_all(dir_.File("out"));
    const testing::ConvertRun split =
        testing::RunConvert(halves, dir_.File("in.json"), dir_.File("out/in.csv"), "csv",
                            Options{{"delimiter", ";"}});
    EXPECT_EQ(split.error.text(), whole.error.text()) << "case " << i;
    ASSERT_EQ(exists("out/in.csv"), whole_out) << "case " << i;
    if (whole_out) {
      EXPECT_EQ(csvOut(), whole_csv) << "case " << i;
    }
    for (std::size_t k = 1; k < split.progress.size(); ++k) {
      EXPECT_GE(split.progress[k].first, split.progress[k - 1].first) << "case " << i;
    }
    // The final report is compared only when the whole read succeeded.
    if (whole.error.ok()) {
      EXPECT_EQ(split.progress.back(), whole.progress.back()) << "case " << i;
    }
    std::filesystem::remove_all(dir_.File("out"));
  }
}

// Every CSV cell becomes a JSON string, the keys come out sorted, and the output is indented by
// two spaces with no trailing newline.
TEST_F(JsonCsvTest, CsvToJsonStringsSortedKeysLastDuplicateWins) {
  auto run = toJson("name,age\nBob,30\n");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(jsonOut(), "[\n  {\n    \"age\": \"30\",\n    \"name\": \"Bob\"\n  }\n]");
  // With the header `x,x`, the later column's value, 2, wins.
  run = toJson("x,x\n1,2\n");
  ASSERT_TRUE(testing::IsOk(run.error));
  EXPECT_EQ(jsonOut(), "[\n  {\n    \"x\": \"2\"\n  }\n]");
  run = toJson("a\n<tag>&\n");
  ASSERT_TRUE(testing::IsOk(run.error));
  EXPECT_EQ(jsonOut(), "[\n  {\n    \"a\": \"\\u003ctag\\u003e\\u0026\"\n  }\n]");
}

// A header without data rows counts as empty. The ragged and bare-quote messages give line and
// column. No case leaves `out/in.json`.
TEST_F(JsonCsvTest, CsvErrorsWriteNoOutput) {
  static const struct {
    const char* csv;
    const char* want;
  } cases[] = {
      {"", "CSV file must have at least header and one data row"},
      {"a,b\n", "CSV file must have at least header and one data row"},
      {"a,b\n1,2\n1,2,3\n", "failed to read CSV: record on line 3: wrong number of fields"},
      {"a,b\n1,x\"y\n",
       "failed to read CSV: parse error on line 2, column 4: bare \" in non-quoted-field"},
  };
  for (const auto& c : cases) {
    auto run = toJson(c.csv);
    EXPECT_EQ(run.error.text(), c.want) << c.csv;
    EXPECT_FALSE(exists("out/in.json")) << c.csv;
  }
}

// This covers a quoted newline, a quoted comma, a leading space, doubled quotes, an empty cell and
// non-ASCII text. The CSV written back must match byte for byte, so the writer quotes the same
// fields again.
TEST_F(JsonCsvTest, RoundTripKeepsEveryCell) {
  const std::string csv =
      "id,note,text\n1,\"multi\nline\",\"a, b\"\n2,\" lead\",\"quote \"\"here\"\"\"\n3,,中文\n";
  ASSERT_TRUE(testing::IsOk(toJson(csv).error));
  auto run = RunConvert(conv_, dir_.File("out/in.json"), dir_.File("back/in.csv"), "csv");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  // Keys come back sorted, which here is the original order.
  EXPECT_EQ(testing::ReadFile(dir_.File("back/in.csv")), csv);
}

// The context is cancelled before Convert runs, so no progress is reported and no file is created.
TEST_F(JsonCsvTest, CancelledBeforeStartDoesNothing) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto run = RunConvert(conv_, dir_.Write("in.json", "[{\"a\":1}]"), dir_.File("o.csv"), "csv",
                        nullptr, ctx);
  EXPECT_TRUE(run.error.IsCanceled());
  EXPECT_TRUE(run.progress.empty());
  EXPECT_FALSE(exists("o.csv"));
}

// Cancelled while the halves run (at the report of row 101, so noticed at row 201, in the first
// half): the file keeps the header and the rows up to 201, as when the text is read whole.
TEST_F(JsonCsvTest, CancelledHalvesKeepTheRowsWrittenSoFar) {
  std::string json = "[";
  for (int i = 0; i < 1000; ++i) json += std::string(i ? "," : "") + R"({"i":)" + std::to_string(i) + "}";
  dir_.Write("in.json", json + "]");
  std::string want = "i\n";
  for (int i = 0; i <= 200; ++i) want += std::to_string(i) + "\n";
  // Threshold 0 forces the halves. With kSplitAbove the same 1000-row text must give the same 201
  // data rows, 0 to 200.
  for (const std::size_t split_above : {std::size_t{0}, JSONCSVConverter::kSplitAbove}) {
    const JSONCSVConverter conv(split_above);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    const Error err = conv.Convert(ctx, dir_.File("in.json"), dir_.File("out/in.csv"), "csv",
                                   nullptr, [&](int, const std::string& message) {
                                     if (message == "Converting row 101/1000") cancel();
                                   });
    EXPECT_TRUE(err.IsCanceled()) << err.text();
    EXPECT_EQ(csvOut(), want) << split_above;
  }
}

}  // namespace
}  // namespace transmuto
