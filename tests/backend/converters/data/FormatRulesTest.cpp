// The exact text rules of the data formats: number forms, JSON escapes, CSV quoting and reading,
// YAML scalars and key order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "backend/converters/data/Csv.h"
#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/NumberFormat.h"
#include "backend/converters/data/YamlScalar.h"
#include "backend/converters/data/YamlWriter.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// Both forms print the shortest digits that give the double back, as 0.1 + 0.2 shows. The default
// form uses an exponent from 1e6 up and below 1e-4, with at least two exponent digits. The Ecma
// form keeps plain digits from 1e-6 up to below 1e21 and writes exponents without padding.
TEST(NumberFormat, DefaultAndEcmaForms) {
  static const struct {
    double v;
    const char* def;
    const char* ecma;
  } cases[] = {
      {42, "42", "42"},
      {1.5, "1.5", "1.5"},
      {123456, "123456", "123456"},
      {999999, "999999", "999999"},
      {1000000, "1e+06", "1000000"},
      {1234567, "1.234567e+06", "1234567"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {0.000001, "1e-06", "0.000001"},
      {0.0000001, "1e-07", "1e-7"},
      {1.5e-7, "1.5e-07", "1.5e-7"},
      {-0.0, "-0", "-0"},
      {0, "0", "0"},
      {1e20, "1e+20", "100000000000000000000"},
      {1e21, "1e+21", "1e+21"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {-2.5e100, "-2.5e+100", "-2.5e+100"},
      {123456.7, "123456.7", "123456.7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDefaultNumber(c.v), c.def) << c.v;
    EXPECT_EQ(FormatEcmaNumber(c.v), c.ecma) << c.v;
  }
}

// Numbers written as digits in JSON text: the digits give the same cell as the double read from
// them, and the common short forms do not need the double at all.
TEST(NumberFormat, DefaultFormFromJsonDigits) {
  // from_digits true means the function formatted the text itself. False means it returned false
  // and appended nothing, so the double must be used instead.
  static const struct {
    const char* text;
    bool from_digits;  // Whether the digits alone make the cell.
  } cases[] = {
      {"42", true},
      {"-42", true},
      {"999999", true},
      {"1000000", true},
      {"1234567", true},
      {"-1234567", true},
      {"1.0", true},
      {"1.50", true},
      {"0.1", true},
      {"0.0001", true},
      {"0.00001", true},
      {"-0.000123", true},
      {"1e5", true},
      {"1E+6", true},
      {"2.5e-7", true},
      {"123e-2", true},
      {"0.5e1", true},
      {"1e300", true},
      {"123456789012345", true},
      {"1.23456789012345", true},
      {"12345678901234500000", true},
      {"1e-300", true},
      {"0", false},
      {"-0", false},
      {"0.0", false},
      {"-0.0", false},
      {"0e10", false},
      {"1234567890123456", false},
      {"0.1234567890123456", false},
      {"1.7976931348623157e308", false},
      {"1e400", false},
      {"-1e400", false},
      {"1e-400", false},
      {"4.9e-324", false},
      {"1e-310", false},
      {"1e00400", false},
  };
  // The rejected rows cover zeros of either sign, sixteen or more significant digits, overflow,
  // underflow, subnormal values and exponents with extra leading zeros.
  for (const auto& c : cases) {
    std::string got;
    const bool taken = AppendDefaultNumberFromText(got, c.text);
    EXPECT_EQ(taken, c.from_digits) << c.text;
    if (taken) {
      // When the digits are taken, the result must equal formatting strtod's double, so the two
      // paths never disagree.
      EXPECT_EQ(got, FormatDefaultNumber(std::strtod(c.text, nullptr))) << c.text;
    } else {
      EXPECT_EQ(got, "") << c.text;
    }
  }
  // A sweep over digit counts, point positions and exponents.
  std::uint64_t seed = 12345;
  // A fixed seed makes the sweep identical on every run; each call returns the state's upper bits.
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  int taken_count = 0;
  auto digits = [&](std::uint64_t count) {
    std::string d;
    for (std::uint64_t k = 0; k < count; ++k) d += static_cast<char>('0' + next() % 10);
    return d;
  };
  // Each text has an optional sign and 0 to 9 integer digits with no leading zero, or a lone 0
  // when the count is zero. It then has 0 to 9 fraction digits and, half the time, an exponent
  // from -320 to 319.
  for (int i = 0; i < 100000; ++i) {
    std::string text = next() % 2 ? "-" : "";
    const std::uint64_t int_len = next() % 10;
    text += int_len == 0 ? "0" : static_cast<char>('1' + next() % 9) + digits(int_len - 1);
    if (const std::uint64_t frac_len = next() % 10) text += "." + digits(frac_len);
    if (next() % 2) text += "e" + std::to_string(static_cast<int>(next() % 640) - 320);
    std::string got;
    if (AppendDefaultNumberFromText(got, text)) {
      ++taken_count;
      ASSERT_EQ(got, FormatDefaultNumber(std::strtod(text.c_str(), nullptr))) << text;
    }
  }
  // More than half of the 100000 texts must take the digit path, so the test cannot pass by
  // rejecting everything.
  EXPECT_GT(taken_count, 50000);
}

TEST(JsonWriter, EscapesAndLayout) {
  std::string s;
  AppendJsonString(s, "a<b>&c\"\\\n\t\x01\xE2\x80\xA8\xE2\x80\xA9\xFF\xE4\xB8\xAD");
  EXPECT_EQ(s, R"("a\u003cb\u003e\u0026c\"\\\n\t\u0001\u2028\u2029\ufffd中")");

  // Key "b" appears twice; the output keeps only the later value true, and a comes before b.
  Value v{Object{{"b", Value{std::int64_t{1}}},
                 {"a", Value{Array{Value{1.5}, Value{nullptr}, Value{Array{}}, Value{Object{}}}}},
                 {"b", Value{true}}}};
  std::string out;
  ASSERT_TRUE(testing::IsOk(WriteIndentedJson(v, out)));
  EXPECT_EQ(out, "{\n  \"a\": [\n    1.5,\n    null,\n    [],\n    {}\n  ],\n  \"b\": true\n}");

  std::string bad;
  // Infinity has no JSON form, and a NonStringKeyedMap is refused even when nested in an array.
  // Both calls must return an error.
  EXPECT_FALSE(WriteIndentedJson(Value{std::numeric_limits<double>::infinity()}, bad).ok());
  EXPECT_FALSE(WriteIndentedJson(Value{Array{Value{NonStringKeyedMap{"1"}}}}, bad).ok());
}

// Writes one record through OutputFile and CsvWriter and returns whatever the file then holds. The
// first failing step's error is stored in err when err is given, and the later steps are skipped.
std::string writeCsv(char32_t sep, const std::vector<std::string>& cells, Error* err = nullptr) {
  testing::TempDir dir;
  const auto path = dir.File("out.csv");
  OutputFile f;
  Error e = f.Open(path);
  CsvWriter w(f, sep);
  if (e.ok()) e = w.WriteRecord(cells);
  if (e.ok()) e = f.Close();
  if (err) *err = e;
  return testing::ReadFile(path);
}

// Quotes are added for the separator, a double quote (doubled inside), CR, LF, a leading space or
// tab, the exact cell "\." and cells starting with the multi-byte sequences shown. A trailing
// space, an empty cell and the other separator's character stay plain. A separator above 0x7F is
// written as UTF-8, and cells containing it are quoted.
TEST(CsvWriter, QuotingRules) {
  static const struct {
    char32_t sep;
    std::vector<std::string> cells;
    const char* want;
  } cases[] = {
      {',', {"plain", "", "a,b"}, "plain,,\"a,b\"\n"},
      {',',
       {"say \"hi\"", "line\nbreak", "cr\rx"},
       "\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\rx\"\n"},
      {',', {" lead", "trail ", "\tx", "\\.", "\\.x"}, "\" lead\",trail ,\"\tx\",\"\\.\",\\.x\n"},
      {',', {"\xC2\xA0nbsp", "\xE3\x80\x80wide"}, "\"\xC2\xA0nbsp\",\"\xE3\x80\x80wide\"\n"},
      {';', {"a;b", "a,b"}, "\"a;b\";a,b\n"},
      {'\t', {"a\tb", "c"}, "\"a\tb\"\tc\n"},
      {0xE9, {"x", "caf\xC3\xA9"}, "x\xC3\xA9\"caf\xC3\xA9\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeCsv(c.sep, c.cells), c.want) << c.cells[0];
  // Long cells, with the byte that forces quotes at every place.
  for (const std::string special : {"\"", "\r", "\n", ";"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string cell = std::string(40, 'x');
      const std::string plain = cell;
      cell.replace(at, 1, special);
      const std::string quoted =
          special == "\"" ? cell.substr(0, at) + "\"\"" + cell.substr(at + 1) : cell;
      EXPECT_EQ(writeCsv(';', {plain, cell}), plain + ";\"" + quoted + "\"\n") << special << at;
    }
  }
  // A separator that is a quote, CR, LF or NUL must make the write fail.
  for (char32_t bad : {U'"', U'\r', U'\n', U'\0'}) {
    Error err;
    writeCsv(bad, {"a"}, &err);
    EXPECT_FALSE(err.ok()) << static_cast<int>(bad);
  }
}

// Collects records until Next returns false, then copies the reader's error. Records read before
// an error are still returned.
std::vector<std::vector<std::string>> readAll(std::string_view data, Error* err) {
  CsvReader r(data);
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> rec;
  while (r.Next(rec)) out.push_back(rec);
  *err = r.error();
  return out;
}

TEST(CsvReader, AcceptsWhatTheFormatAllows) {
  Error err;
  // A leading mark, CRLF endings, a skipped blank line, a doubled quote and a quoted leading space
  // all come before the bad third record.
  auto recs = readAll("\xEF\xBB\xBFh1,h2\r\n\r\n\"a\"\"b\",\" x\"\n\"multi\r\nline\",,\n", &err);
  // The last line has three fields, so the read stops there with an error.
  EXPECT_FALSE(err.ok());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0][0], "h1") << "the byte-order mark is no part of the first name";
  EXPECT_EQ(recs[1], (std::vector<std::string>{"a\"b", " x"}));

  // Inside a quoted field CRLF is read as LF. Unquoted leading spaces are kept, and a last row
  // without a newline still counts as a record.
  recs = readAll("a,b\n\"multi\r\nline\",  sp\nlast,row", &err);
  EXPECT_TRUE(err.ok()) << err.text();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1], (std::vector<std::string>{"multi\nline", "  sp"}));
  EXPECT_EQ(recs[2], (std::vector<std::string>{"last", "row"}));
}

// Columns count bytes from 1. A bare quote is reported at the quote itself, and text after a
// closing quote at the byte following it. A quote never closed is reported one past the line's
// end.
TEST(CsvReader, StrictErrorsNameTheLine) {
  static const struct {
    const char* data;
    const char* error;
  } cases[] = {
      {"a,b\n1,2\n1,2,3\n", "record on line 3: wrong number of fields"},
      {"a,b\n1,x\"y\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"a,b\n\"1\"x,2\n",
       "parse error on line 2, column 4: extraneous or missing \" in quoted-field"},
      {"a,b\n\"open,2\n",
       "parse error on line 2, column 9: extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    Error err;
    readAll(c.data, &err);
    EXPECT_EQ(err.text(), c.error) << c.data;
  }
}

// CountCsvRecords must agree with the reader on blank lines, quoted newlines, doubled quotes,
// empty input and a missing final newline.
TEST(CsvReader, QuickCountMatchesTheReader) {
  for (const char* data :
       {"a,b\n1,2\n", "a,b\r\n\r\n1,2\r\n3,4", "a\n\"x\ny\"\n\n\"q\"\"\n\"\nlast", "", "\n\n",
        "h\n\r\n\"a,\nb\"\n", "one"}) {
    CsvReader r(data);
    std::vector<std::string> rec;
    std::size_t n = 0;
    while (r.Next(rec)) ++n;
    ASSERT_TRUE(r.error().ok()) << data;
    EXPECT_EQ(CountCsvRecords(data), n) << data;
  }
}

TEST(YamlScalar, ResolutionAndPlainSafety) {
  // Resolution: ~ and the empty text are null, True is a boolean and 0x1F is hex 31. 1e+06 is a
  // double and -.inf is infinity, while a date and yes stay strings.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(ResolvePlainScalar("~").v));
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(ResolvePlainScalar("").v));
  EXPECT_EQ(std::get<bool>(ResolvePlainScalar("True").v), true);
  EXPECT_EQ(std::get<std::int64_t>(ResolvePlainScalar("-42").v), -42);
  EXPECT_EQ(std::get<std::int64_t>(ResolvePlainScalar("0x1F").v), 31);
  EXPECT_EQ(std::get<double>(ResolvePlainScalar("1e+06").v), 1e6);
  EXPECT_TRUE(std::isinf(std::get<double>(ResolvePlainScalar("-.inf").v)));
  EXPECT_EQ(std::get<std::string>(ResolvePlainScalar("2001-12-14").v), "2001-12-14");
  EXPECT_EQ(std::get<std::string>(ResolvePlainScalar("yes").v), "yes");

  // These need quotes: everything that resolves to a non-string, plus yes and on, even though
  // ResolvePlainScalar leaves those as strings. The same goes for leading zeros, underscores,
  // indicator characters at the start, ": " and " #", a trailing colon, a leading space, newlines
  // and the mark.
  for (const char* s :
       {"",     "true",        "123",          "null",   "~",    "1e+06", "yes",    "on",
        "0755", "1_000",       "2001-12-14",   "-dash",  "a: b", "a #c",  "trail:", " lead",
        "#x",   "multi\nline", "\xEF\xBB\xBF", "*alias", "'q",   "\"q"}) {
    EXPECT_FALSE(CanWritePlain(s)) << s;
  }
  for (const char* s : {"hello", "a b", "Bob", "x-y", "中文", "a:b", "v1.2.3x"}) {
    EXPECT_TRUE(CanWritePlain(s)) << s;
  }
}

// Plain floats are read without copying the text where that gives strtod's value.
TEST(YamlScalar, FloatsReadAsStrtodReadsThem) {
  // Each text must classify as a float with strtod's exact bits. memcmp also tells -0.0 from 0.0,
  // which == would not.
  for (const char* s : {"1.5",
                        "+1.5",
                        "-1.5",
                        "1.",
                        ".5",
                        "-.5",
                        "+.5",
                        "1e3",
                        "1E+3",
                        "2.5e-7",
                        "0.1",
                        "-0.0",
                        "0.0",
                        "1e400",
                        "-1e400",
                        "1e-400",
                        "4.9e-324",
                        "2.2250738585072014e-308",
                        "1.7976931348623157e308",
                        "123456789.123456789"}) {
    const PlainScalar p = ClassifyPlainScalar(s);
    ASSERT_EQ(p.kind, PlainScalar::Kind::kFloat) << s;
    const double want = std::strtod(s, nullptr);
    EXPECT_EQ(std::memcmp(&p.number, &want, sizeof want), 0) << s << " -> " << p.number;
  }
  // Underscores, a second point, a bare exponent, sign or point, a colon, an empty hex prefix and
  // near-misses of .inf all stay strings.
  for (const char* s : {"1_0", "1.2.3", "e5", ".", "+", "-", "12:30", "0x", "+.in", ".infx"}) {
    EXPECT_EQ(ClassifyPlainScalar(s).kind, PlainScalar::Kind::kString) << s;
  }
}

// Keys at every level are sorted by NaturalKeyLess, so item2 precedes item10. Values that would
// resolve to something else are quoted, such as "123", "" and the key y. 1.0 is written as 1, and
// empty containers as {} and [].
TEST(YamlWriter, LayoutAndKeyOrder) {
  Value v{Object{{"item10", Value{std::int64_t{1}}},
                 {"item2", Value{Array{Value{Object{{"y", Value{true}}, {"x", Value{"t"}}}},
                                       Value{Array{Value{1.0}, Value{2.5}}}, Value{Array{}}}}},
                 {"s", Value{std::string("123")}},
                 {"e", Value{std::string("")}},
                 {"n", Value{nullptr}},
                 {"m", Value{Object{}}}}};
  std::string out;
  ASSERT_TRUE(testing::IsOk(WriteYaml(v, out)));
  EXPECT_EQ(out,
            "e: \"\"\n"
            "item2:\n"
            "    -   x: t\n"
            "        \"y\": true\n"  // "y" reads back as a boolean in YAML 1.1.
            "    -   - 1\n"
            "        - 2.5\n"
            "    - []\n"
            "item10: 1\n"
            "m: {}\n"
            "\"n\": null\n"
            "s: \"123\"\n");
  // Digit runs compare by numeric value, and a key that is a prefix of another sorts first.
  EXPECT_TRUE(NaturalKeyLess("a2", "a10"));
  EXPECT_FALSE(NaturalKeyLess("a10", "a2"));
  EXPECT_TRUE(NaturalKeyLess("a", "b"));
  EXPECT_TRUE(NaturalKeyLess("x", "x1"));
  std::string scalar;
  // A scalar containing a newline, a tab and quotes is written double-quoted with backslash
  // escapes.
  ASSERT_TRUE(testing::IsOk(WriteYaml(Value{std::string("line1\nline2\t\"q\"")}, scalar)));
  EXPECT_EQ(scalar, "\"line1\\nline2\\t\\\"q\\\"\"\n");
}

}  // namespace
}  // namespace transmuto
