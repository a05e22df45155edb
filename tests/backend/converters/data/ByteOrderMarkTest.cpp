/*
 * Checks how the converters treat a leading UTF-8 byte-order mark. Each case runs a converter
 * through RunConvert on files in a TempDir, then compares the written file or the error text. CSV
 * reading drops the mark only at the very start. JSON input with the mark still fails. UTF-8 to
 * GBK leaves the mark out, while UTF-8 to UTF-8 copies it.
 */
#include <gtest/gtest.h>

#include "backend/converters/data/EncodingConverter.h"
#include "backend/converters/data/JSONCSVConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

// The three bytes of the UTF-8 byte-order mark; both the CSV and the encoding cases prepend them
// to their input.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kZhUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
// GBK bytes of the same two characters as kZhUtf8, so a conversion must turn either one into the
// other.
const std::string kZhGbk = "\xD6\xD0\xCE\xC4";

TEST(ByteOrderMarkTest, CsvToJsonDropsTheMarkBeforeTheFirstColumnName) {
  static const struct {
    std::string csv;
    const char* json;
  } cases[] = {
      {kBom + "id,name\n1,x\n", "[\n  {\n    \"id\": \"1\",\n    \"name\": \"x\"\n  }\n]"},
      {kBom + "\"id\",name\r\n1,x\r\n", "[\n  {\n    \"id\": \"1\",\n    \"name\": \"x\"\n  }\n]"},
      // Only a mark at the very start is dropped; one inside a field is text.
      {"id,name\n" + kBom + "1,x\n",
       "[\n  {\n    \"id\": \"\xEF\xBB\xBF"
       "1\",\n    \"name\": \"x\"\n  }\n]"},
  };
  JSONCSVConverter conv;
  for (const auto& c : cases) {
    // A fresh directory per case, so in.csv and out.json from an earlier case can never satisfy a
    // later one.
    testing::TempDir dir;
    auto run = RunConvert(conv, dir.Write("in.csv", c.csv), dir.File("out.json"), "json");
    ASSERT_TRUE(run.error.ok()) << c.csv << " -> " << run.error.text();
    EXPECT_EQ(testing::ReadFile(dir.File("out.json")), c.json) << c.csv;
  }
  // A file holding only the mark is empty once the mark is dropped, so the header-and-data-row
  // check is what fails.
  testing::TempDir dir;
  auto only_mark = RunConvert(conv, dir.Write("in.csv", kBom), dir.File("out.json"), "json");
  EXPECT_EQ(only_mark.error.text(), "CSV file must have at least header and one data row");
}

TEST(ByteOrderMarkTest, JsonWithTheMarkStillFails) {
  JSONCSVConverter conv;
  testing::TempDir dir;
  auto run =
      RunConvert(conv, dir.Write("in.json", kBom + "[{\"a\":1}]"), dir.File("out.csv"), "csv");
  // rfind at position 0 only asks whether the text starts with the prefix, so whatever detail the
  // parser adds after it may vary.
  EXPECT_EQ(run.error.text().rfind("failed to parse JSON: ", 0), 0u) << run.error.text();
}

TEST(ByteOrderMarkTest, Utf8ToGbkLeavesTheMarkOut) {
  static const struct {
    std::string in;
    const char* from;
    const char* to;
    std::string want;  // Output bytes, or the error's start when `fails`.
    bool fails;
  } cases[] = {
      {kBom + "abc " + kZhUtf8, "utf-8", "gbk", "abc " + kZhGbk, false},
      {kBom + kZhUtf8, "auto", "gb2312", kZhGbk, false},
      {kBom, "utf-8", "gbk", "", false},
      // The rest of the text must still encode; a mark later on is text GBK cannot hold.
      {kBom + "a\xF0\x9F\x98\x80", "utf-8", "gbk", "failed to encode: ", true},
      {"a" + kBom, "utf-8", "gbk", "failed to encode: ", true},
      // UTF-8 to UTF-8 copies the bytes as they are.
      {kBom + "abc", "utf-8", "utf-8", kBom + "abc", false},
  };
  EncodingConverter conv;
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto run = RunConvert(conv, dir.Write("in.txt", c.in), dir.File("out.txt"), "txt",
                          {{"sourceEncoding", c.from}, {"targetEncoding", c.to}});
    if (c.fails) {
      EXPECT_EQ(run.error.text().rfind(c.want, 0), 0u) << c.in << " -> " << run.error.text();
    } else {
      ASSERT_TRUE(run.error.ok()) << c.in << " -> " << run.error.text();
      EXPECT_EQ(testing::ReadFile(dir.File("out.txt")), c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace transmuto
