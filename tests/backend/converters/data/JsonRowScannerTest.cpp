#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonRowScanner.h"

namespace transmuto {
namespace {

// The table the scanner reads, as text: columns, then one line per row, cells joined by "|".
std::string scan(const std::string& json, std::string* error = nullptr) {
  simdjson::padded_string text(json);
  JsonRowScanner scanner(text);
  if (Error err = scanner.Check()) {
    if (error != nullptr) *error = err.text();
    return "error";
  }
  std::string out;
  for (auto c : scanner.Columns()) out.append(c).append("|");
  out += "\n";
  std::vector<std::string_view> cells;
  std::size_t rows = 0;
  while (scanner.NextRow(cells)) {
    ++rows;
    for (auto c : cells) out.append(c).append("|");
    out += "\n";
  }
  EXPECT_EQ(rows, scanner.RowCount()) << json;
  return out;
}

// The table as the one pass reads it, or "stop" where it gives up.
std::string scanOnePass(const std::string& json) {
  simdjson::padded_string text(json);
  JsonRowScanner scanner(text);
  std::vector<std::string_view> cells;
  if (!scanner.Start(cells)) return "stop";
  std::string out;
  for (auto c : scanner.Columns()) out.append(c).append("|");
  out += "\n";
  std::size_t rows = 0;
  for (JsonRowScanner::Row row = JsonRowScanner::Row::kRead; row != JsonRowScanner::Row::kEnd;
       row = scanner.ReadRow(cells)) {
    if (row == JsonRowScanner::Row::kStop) return "stop";
    ++rows;
    for (auto c : cells) out.append(c).append("|");
    out += "\n";
  }
  EXPECT_EQ(rows, scanner.RowCount()) << json;
  return out;
}

// The table as two halves read it, one after the other, where the text splits; else as the one
// pass reads it. `split` tells which.
std::string scanSplit(const std::string& json, bool* split = nullptr) {
  simdjson::padded_string text(json);
  JsonRowScanner first(text);
  JsonRowScanner second(text);
  std::vector<std::string_view> cells;
  if (!first.Start(cells)) return "stop";
  const bool halves = first.SplitInto(second);
  if (split != nullptr) *split = halves;
  std::string out;
  for (auto c : first.Columns()) out.append(c).append("|");
  out += "\n";
  std::size_t rows = 0;
  auto read = [&](JsonRowScanner& scanner, JsonRowScanner::Row row) {
    for (; row != JsonRowScanner::Row::kEnd; row = scanner.ReadRow(cells)) {
      if (row == JsonRowScanner::Row::kStop) return false;
      ++rows;
      for (auto c : cells) out.append(c).append("|");
      out += "\n";
    }
    return true;
  };
  if (!read(first, JsonRowScanner::Row::kRead)) return "stop";
  if (halves) {
    EXPECT_EQ(rows, second.RowsBefore()) << json;
    if (!read(second, second.ReadRow(cells))) return "stop";
  }
  EXPECT_EQ(rows, first.RowCount()) << json;
  return out;
}

// The same table through the document parser and the shared default rendering.
std::string reference(const std::string& json) {
  simdjson::padded_string text(json);
  simdjson::dom::parser parser;
  auto root = ParseJsonDom(parser, text);
  if (!root.ok()) return "error";
  using simdjson::dom::element_type;
  if (root->type() == element_type::NULL_VALUE) return "\n";
  if (root->type() != element_type::ARRAY) return "error";
  std::vector<std::string> columns;
  std::unordered_map<std::string, std::size_t> index;
  for (simdjson::dom::element row : simdjson::dom::array(*root)) {
    if (row.type() == element_type::NULL_VALUE) continue;
    if (row.type() != element_type::OBJECT) return "error";
    for (auto kv : simdjson::dom::object(row)) {
      if (index.emplace(std::string(kv.key), columns.size()).second) {
        columns.emplace_back(kv.key);
      }
    }
  }
  std::string out;
  for (const auto& c : columns) out.append(c).append("|");
  out += "\n";
  for (simdjson::dom::element row : simdjson::dom::array(*root)) {
    std::vector<std::string> cells(columns.size());
    if (row.type() == element_type::OBJECT) {
      for (auto kv : simdjson::dom::object(row)) {
        std::string& cell = cells[index[std::string(kv.key)]];
        cell.clear();
        AppendDefaultRendering(cell, kv.value);
      }
    }
    for (const auto& c : cells) out.append(c).append("|");
    out += "\n";
  }
  return out;
}

const char* const kDocuments[] = {
    R"([{"a":1,"b":null},{"a":"x","c":2}])",
    R"(null)",
    R"( [ ] )",
    R"([null,{"k":true},null])",
    R"([{"n":-0},{"n":-0.0},{"n":1e-400},{"n":-1e-400},{"n":18446744073709551615}])",
    R"([{"n":-9223372036854775808},{"n":1000000},{"n":999999},{"n":0.00001},{"n":1E5}])",
    R"([{"n":2.2250738585072011e-308},{"n":4.9e-324},{"n":1.7976931348623157e308}])",
    R"([{"s":"tab\there \"q\" \\ \/ \b\f\n\r","u":"\u00e9\u4e2d\ud83d\ude00\u0000"}])",
    R"([{"t":[1,"a b",true,null,[],{}],"o":{"b":"x","a":1,"a":2,"c":{"z":[1]}}}])",
    R"([{"dup":1,"dup":2,"x":"\"lead"},{"x":" space","dup":3}])",
    R"([{"k\u0041":1,"kA":2},{"kA":3}])",
    R"([{"a":1,"b":2},{"b":3,"a":4},{"c":5},{}])",
    "[{\"w\":\"\xE4\xB8\xAD\xE6\x96\x87\"}]\n\t\r ",
    R"([{"n":0,"m":-0,"k":123456,"j":-999999,"i":1234567,"h":100,"t":[7,-0,-100000,1e2]}])",
    // Objects in cells: keys sorted (a repeated one keeps its last value), escapes decoded.
    R"([{"o":{"d":1,"b":{"y":[2,{"q":"\u00e9"}],"x":null},"a":3,"c":"s p","b":5,"a\"":6}},)"
    R"({"o":{"e":[[],{}],"\u0041":{"z":1e2,"y":-0}},"p":[{"b":1,"a":2},"x"]}])",
    // Refused by both.
    "",
    "   ",
    R"({"a":1})",
    R"([1,2])",
    R"([[1]])",
    R"([{"a":1},"x"])",
    R"([{"a":1})",
    R"([{"a":1},])",
    R"([{"a":1,}])",
    R"([{"a" 1}])",
    R"([{"a":01}])",
    R"([{"a":1.}])",
    R"([{"a":.5}])",
    R"([{"a":-}])",
    R"([{"a":1e}])",
    R"([{"a":1e400}])",
    R"([{"a":18446744073709551616}])",
    R"([{"a":-9223372036854775809}])",
    R"([{"a":123456789012345678901234567890}])",
    R"([{"a":tru}])",
    R"([{"a":nul}])",
    R"([{"a":falsey}])",
    R"([{"a":"\x"}])",
    R"([{"a":"\u12G4"}])",
    R"([{"a":"\uDC00"}])",
    R"([{"a":"\uD800x"}])",
    R"([{"a":"\uD800\u0041"}])",
    "[{\"a\":\"tab\tinside\"}]",
    "[{\"a\":\"\xFF\"}]",
    "[{\"a\":\"unclosed}]",
    R"([{"a":1}] x)",
    R"([{"a":1}] [])",
    R"([{a:1}])",
    R"([{"a":1}}])",
};

TEST(JsonRowScannerTest, MatchesTheDocumentParser) {
  for (const char* doc : kDocuments) {
    EXPECT_EQ(scan(doc), reference(doc)) << doc;
    const std::string one_pass = scanOnePass(doc);
    if (one_pass != "stop") {
      EXPECT_EQ(one_pass, reference(doc)) << doc;
    }
  }
}

// The one pass gives the two passes' table, or gives up where it cannot: a key that the first
// object lacks, a first element that is not an object, or any fault in the text. Read in two
// halves it gives the same; the cases marked `splits` are there for the halves.
TEST(JsonRowScannerTest, OnePassMatchesTwoPassesOrStops) {
  static const struct {
    std::string json;
    bool one_pass;
    bool splits = false;
  } cases[] = {
      {R"([{"a":1,"b":2},{"b":3},{},null,{"a":"x"}])", true},
      {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6}])", true},
      {R"([{"d":1,"d":"x\ny","e":2},{"e":3,"d":4,"d":"\u0041"}])", true},
      {R"([{"k\u0041":1,"kA":2},{"kA":3,"k\u0041":4}])", true},
      {R"([{"t":[1,"a b",true,null,[],{}],"o":{"b":"x","a":1,"a":2}},{"o":[],"t":{"z":{}}}])",
       true},
      {R"([{"s":"a,\"],[{\\"},{"s":"\\\\"},{"s":"\\\",{["}])", true},
      {R"([{"q\"k":1,"b\\s":2,"t\u0009":3},{"q\"k":4,"b\\s":5,"t\u0009":6}])", true},
      {R"([{"ab":1,"a":2},{"a":3,"ab":4},{"ab":5,"a":6}])", true},
      {R"([{},{}])", true},
      {R"([{"a":1}]  )", true},
      {R"([{"a":1},{"a":2,"b":3}])", false},
      {R"([{"a":1},{"b":3,"a":2}])", false},
      {R"([{},{"a":1}])", false},
      {R"([null,{"a":1}])", false},
      {R"([{"a":1},2])", false},
      {R"([{"a":1},{"a":tru}])", false},
      {R"([{"a\"":1},{"a"":2}])", false},
      {"[{\"t\\u0009\":1},{\"t\t\":2}]", false},
      {R"([{"a":1},{"a":1e400}])", false},
      {R"([{"a":1},{"a":"\x"}])", false},
      {R"([{"a":1},{"a":[1,]}])", false},
      // Faults inside arrays and objects in cells, in the first row or a later one.
      {R"([{"a":{"b":tru}}])", false},
      {R"([{"a":1},{"a":{"b":1,}}])", false},
      {R"([{"a":1},{"a":{"b" 1}}])", false},
      {R"([{"a":1},{"a":{"b":1 "c":2}}])", false},
      {R"([{"a":1},{"a":{1:2}}])", false},
      {R"([{"a":1},{"a":[1 2]}])", false},
      {R"([{"a":1},{"a":[{"c":01}]}])", false},
      {R"([{"a":1},{"a":{"b":"\x"}}])", false},
      {R"([{"a":1},{"a":{"b\uDC00":1}}])", false},
      {"[{\"a\":1},{\"a\":[\"tab\tinside\"]}]", false},
      {R"([{"a":1},{"a":[1e400]}])", false},
      {R"([{"a":1},{"a":{"b":[}}])", false},
      {R"([{"a":{"b":{"c":[1,{"d":"\u00e9"}]},"b":2}},{"a":[{"z":1,"y":[]}]}])", true},
      {R"([{"a":1}] x)", false},
      {R"([{"a":1},)", false},
      {R"([{"a":1})", false},
      {R"({"a":1})", false},
      {"\xEF\xBB\xBF[{\"a\":1}]", false},
      {"[{\"a\":\"\xFF\"}]", false},
      // The middle falls on a row with a key the first lacks, or just after it.
      {R"([{"a":1},{"a":2},{"a":3,"b":4},{"a":5},{"a":6}])", false, true},
      {R"([{"a":1},{"a":2},{"a":3},{"b":4,"a":5},{"a":6}])", false, true},
      // A fault in the second half only; rows after the middle that are not objects.
      {R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":tru}])", false, true},
      {R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":5}] x)", false, true},
      {R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":5},])", false, true},
      {R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":5})", false, true},
      {R"([{"a":1},{"a":2},{"a":3},null,[],{"a":5}])", false, true},
      {R"([{"a":1},{"a":2},{"a":3},null,{"a":5}])", true, true},
      // Strings and values holding separators and brackets around the middle.
      {R"([{"s":"},{"},{"s":"],[{\"},{"},{"s":"\\"},{"s":{"t":"},{[","u":[{},[]]}},{"s":"x"}])",
       true, true},
      {R"([{"s":"a"},{"s":"\"},{\"},{\"},{\"},{\"},{\"},{\"},{\"},{\""},{"s":"b"}])", true, true},
      // Two rows; rows of very different sizes, so that the middle is far into one of them.
      {R"([{"a":1},{"a":2}])", true, true},
      {R"([{"a":1},{"a":")" + std::string(300, 'x') + R"("},{"a":3},{"a":4}])", true, true},
      {R"([{"a":1.)" + std::string(150, '1') + R"(},{"a":2},{"a":3},{"a":[1,2]}])", true, true},
      {R"([{"a":")" + std::string(300, 'x') + R"("},{"a":null},{"a":true}])", true, true},
  };
  for (const auto& c : cases) {
    const std::string got = scanOnePass(c.json);
    if (c.one_pass) {
      EXPECT_EQ(got, scan(c.json)) << c.json;
      EXPECT_NE(got, "error") << c.json;
    } else {
      EXPECT_EQ(got, "stop") << c.json;
    }
    bool split = false;
    EXPECT_EQ(scanSplit(c.json, &split), got) << c.json;
    if (c.splits) {
      EXPECT_TRUE(split) << c.json;
    }
  }
}

TEST(JsonRowScannerTest, ErrorsNameTheFault) {
  static const struct {
    std::string json;
    const char* error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"\xEF\xBB\xBF[]", "invalid character 'ï' looking for beginning of value (byte-order mark)"},
      {R"({"a":1})",
       "json: cannot unmarshal a non-array value (the document must be an array of objects)"},
      {R"([{"a":1},2])",
       "json: cannot unmarshal a non-object element into a row (every element must be an "
       "object)"},
      {std::string(1001, '[') + std::string(1001, ']'), "document nested deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(scan(c.json, &error), "error") << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
  // The rows' array and objects count as two levels: 998 more fit, 999 do not.
  auto nested = [](int n) {
    return "[{\"a\":" + std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']') + "}]";
  };
  std::string error;
  EXPECT_NE(scan(nested(998), &error), "error") << error;
  EXPECT_EQ(scan(nested(999), &error), "error");
  EXPECT_EQ(error, "document nested deeper than 1000 levels");
  // The one pass counts the levels the same way.
  EXPECT_EQ(scanOnePass(nested(998)), scan(nested(998)));
  EXPECT_EQ(scanOnePass(nested(999)), "stop");
}

// Small documents with random bytes changed, dropped or repeated: the scanner accepts exactly
// what the document parser accepts and renders the same cells.
TEST(JsonRowScannerTest, MutatedDocumentsAgreeWithTheDocumentParser) {
  std::mt19937 rng(12345);
  const std::string alphabet = "{}[],:\"\\/ -+.0123456789eEtrufalsn\xC3\xA9\x01u";
  int accepted = 0;
  int read_in_one_pass = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string doc = kDocuments[rng() % 13];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !doc.empty(); ++e) {
      const std::size_t at = rng() % doc.size();
      switch (rng() % 3) {
        case 0:
          doc[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          doc.erase(at, 1);
          break;
        default:
          doc.insert(at, 1, doc[at]);
          break;
      }
    }
    const std::string want = reference(doc);
    if (want != "error") ++accepted;
    ASSERT_EQ(scan(doc), want) << doc;
    // The one pass, whole or in halves, never gives a table the two passes would not.
    const std::string one_pass = scanOnePass(doc);
    if (one_pass != "stop") {
      ++read_in_one_pass;
      ASSERT_EQ(one_pass, want) << doc;
    }
    const std::string halves = scanSplit(doc);
    if (halves != "stop") {
      ASSERT_EQ(halves, want) << doc;
    }
  }
  // Enough of the mutants stay valid for the rendering to be compared too.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(read_in_one_pass, 500);
}

}  // namespace
}  // namespace transmuto
