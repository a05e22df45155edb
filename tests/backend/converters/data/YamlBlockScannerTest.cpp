/*
 * Checks that the block-YAML line scanner either declines a document or writes byte for byte the
 * JSON that libfyaml's events give. The first test runs the scanner over a fixed table of
 * hand-written documents, each marked as taken or declined. For each one it also checks that the
 * general entry point, whenever it takes a document, agrees with the events path. The second test
 * builds random Value trees from a seeded generator, so every run sees the same documents. It
 * writes each tree with the project's YAML writer and requires the scanner to take and match every
 * one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "backend/converters/data/Value.h"
#include "backend/converters/data/YamlBlockScanner.h"
#include "backend/converters/data/YamlToJson.h"
#include "backend/converters/data/YamlWriter.h"

namespace transmuto {
namespace {

// Node budget passed to every writer here, far above the size of any document in these tests.
constexpr std::size_t kBudget = 1'000'000;

// What libfyaml's events give for `yaml`, or "declined".
std::string viaEvents(const std::string& yaml) {
  std::string out;
  // "declined" can never equal a real output, because the writers emit JSON and a bare word is not
  // valid JSON. So a document the scanner takes but the events path refuses fails the comparison
  // instead of matching.
  return WriteYamlEventsAsJson(yaml, kBudget, out) ? out : "declined";
}

// The line scanner either declines a document or writes exactly what libfyaml's events give.
TEST(YamlBlockScannerTest, TakesPlainBlockDocumentsAndMatchesLibfyaml) {
  // Each case pairs a document with whether the scanner must take it. Some declined cases are
  // valid YAML that is left to libfyaml to accept or refuse.
  static const struct {
    const char* yaml;
    bool taken;
  } cases[] = {
      {"a: 1\nb: two\n", true},
      {"b: 1\na: 2\n", true},  // Keys come out sorted.
      {"-   active: true\n    tags:\n        - x\n        - 2\n-   active: false\n", true},
      {"key:\n- a\n- b\nother: 1\n", true},  // A sequence at its key's indentation.
      {"a:\nb: 1\n", true},
      {"- \n- a\n-\n", true},
      {"-\n    x: 1\n", true},
      {"- - a\n  - b\n- c\n", true},
      {"a:\n  b:\n    c: d\n  e: f\ng: h\n", true},
      {"# head\n  # indented comment\n\na: 'it''s'\n\n# between\nb: x\n", true},
      {"b: \"q\\\"\\n\\t\\u00e9\\x85\\L\\P\\U0001F600\\0\\\\ \\/\\_\\N\\e\"\n", true},
      {"\"quoted key\": v\n'single': w\n\"a\" : 1\n", true},
      {"a: x:y\nb: a#b\nc: -5\nd: ~\ne: 0x1F\nf: 1.5e3\ng: hello, world [1] {x}\nh: 0o17\n", true},
      {"a: yes\nb: True\nc: null\nd: 2001-12-14\ne: 1_000\nf: .5\ng: -.5e-3\nh: +12\n", true},
      {"root scalar\n", true},
      {"'quoted root'", true},
      {"  a: 1\n  b: 2\n", true},
      {"a: b   \nc :  d\n", true},
      {"a: []\nb: {}\nc:\n- []\n- {}\n", true},
      {"a: b\n   \n  # deeper comment\nc: d", true},
      {"- a: 1\n  b: 2\n- a: 3\n", true},
      {"a:\n    - x\nb:\n  - y\n", true},
      {"é: ü\n中文: 数据\n", true},
      // Comments after values.
      {"a: 1 # comment\nb: 'q'  # c\nc: \"d\" #\n", true},
      {"a:   # comment\n  b: 1\n", true},
      {"- # item comment\n  x: 1\n- [] # empty\n", true},
      {"a: b#c # d: e\n", true},
      // Flow collections on one line.
      {"a: [1, 2]\n", true},
      {"a: [ x , 'y''s', \"z\\n\" ]\nb: {k: v, n: 1, q: 'r'}\n", true},
      {"- [a, [b, {c: d}], {}]\n- {x: [], y: {}}\n", true},
      {"a: [http://x/y, a:b, -1, 1.5, ~, true]\n", true},
      {"a: {b: 1, a: 2}\n", true},  // Keys come out sorted.
      // Plain scalars over several lines.
      {"a: b\n  c\n", true},
      {"a: one two\n  three\n\n  four\n\n\n  five\nb: 1\n", true},
      {"- long item\n  continued - here\n  @and [here]\n- x\n", true},
      {"key:\n  first\n  second\n", true},
      {"a: 1\n  2\n", true},
      // Quoted scalars over several lines.
      {"a: \"open\n  close\"\n", true},
      {"a: 'open\n  close'\n", true},
      {"a: 'it''s  \n\n   folded   \n  here'\nb: 2\n", true},
      {"a: \"x   \n\n  y z \"\n", true},
      {"d: \"long text\\\n  \\ folded by PyYAML\\t\\\n  \\ here\"\n", true},
      {"a: \"x \\\n   y\\n  \n  z\\t \"\n", false},
      {"a: \"x \\\\\\\n  y\"\n", false},
      {"a: \"x\\\n\n  y\"\n", false},
      {"a: \"say \\\"hi\\\"\n  there\\t\n\n  x\\\\\n  y\"\n", true},
      {"a: \"x\\t  \n  y\"\n", false},
      {"- \"one\n  two\"  # c\n- 'three\n\n  four'\n", true},
      {"description: 'alpha say \"hi\"   padded 文件 it''s @at alpha - dash\n    naïve a & b'\n", true},
      // Literal and folded block scalars.
      {"a: |\n  x\n", true},
      {"a: >\n  x\n", true},
      {"run: |\n  line 1\n    indented # not a comment\n\n  line 3\nnext: 1\n", true},
      {"run: |-\n  a\n  b\n\n\nnext: 1\n", true},
      {"t: >\n  folds\n  into one\n\n  paragraph\n  back\n", true},
      {"t: >\n  folds\n    more indented\n  back\n", false},
      {"t: >-  # header comment\n\n  lead\n  x\n", true},
      {"- |\n  in a list\n- >\n  folded\n  item\n", true},
      {"steps:\n  - run: |\n      echo 1\n      echo 2\n    name: x\n", true},
      {"a: |\n  no final break", true},
      // Anchors and aliases.
      {"a: &x 1\n", true},
      {"a: &x 1\nb: *x\n", true},
      {"a: &x [1, {k: v}]\nb: *x\nc:\n  - *x\n  - {d: *x}\n", true},
      {"- &a\n  k: 1\n- *a  # again\n- &b # note\n  - x\n- *b\n", true},
      {"a: &x\n  k: v\nb: *x\n", true},
      {"a: &x 1\nb: &x 2\nc: *x\n", true},
      {"a: [&x 1, *x]\nb: {k: &y v, l: *y}\n", true},
      {"a: &x |\n  text\nb: *x\n", true},
      {"a: &x 'it''s'\nb: &y \"q\"\nc: [*x, *y]\n", true},
      {"&r\na: 1\n", true},
      {"a: &x\nb: *x\n", true},
      {"- &a x: 1\n", false},
      {"&a k: v\n", false},
      {"a: *nowhere\n", false},
      {"a: &x [*x]\n", false},
      {"a: &x 1\nb: *x : c\n", false},
      {"a: &a.b 1\n", false},
      {"*x: 1\n", false},
      {"a: &x 1\n*x : 2\n", false},
      {"a: &x &y 1\n", false},
      {"a: &x *y\n", false},
      {"a: [&x, 1]\n", false},
      {"a:\n  &x |\n  t\n", false},
      {"k: &x\n- a\n", true},
      // Flow collections over several lines.
      {"a: [1,\n  2]\n", true},
      {"a: [1, 2\n  , 3]\n", true},
      {"a: [1,\n\n  2\n  ]\nb: 3\n", true},
      {"a: {description: 'alpha say \"hi\"\n    naïve a & b', name: x}\n", true},
      {"- {name: VAR_0, value: alpha beta\n    gamma}\n", true},
      {"a: [alpha\n   @at, -dash\n   - x, '\n   q']\n", true},
      {"a: [- dash]\n", false},
      {"\"x\n---\n\"\n", false},
      {"a: {k:\n    v}\n", true},
      {"[a,\nb]\n", true},
      {"a: [1,\n2]\n", false},
      {"a: [1, # c\n  2]\n", false},
      {"a: {k\n  : v}\n", false},
      {"a: [x\n  #c\n  ]\n", false},
      {"a: [x\n  y: z]\n", false},
      {"[a,\n---\n]\n", false},
      {"a: [1,\n  2\n", false},
      // Left to libfyaml, which accepts or refuses them.
      {"a: !!str 1\n", false},
      {"---\na: 1\n", false},
      {"a: 1\n...\n", false},
      {"a: 1\n---\nb: 2\n", false},
      {"\ta: 1\n", false},
      {"a: 1\r\n", false},
      {"\xEF\xBB\xBF"
       "a: 1\n",
       false},
      {"a: b: c\n", false},
      {"a: b\n  c: d\n", false},
      {"a: [1, , 2]\n", false},
      {"a: [1, 2,]\n", false},
      {"a: {b}\n", false},
      {"a: [b # c]\n", false},
      {"a: [1] x\n", false},
      {"a: |+\n  x\n\n", false},
      {"a: |2\n   x\n", false},
      {"a: |\n", false},
      {"a: |\n    \n  x\n", false},
      {"a: |\n  x\n   \n", false},
      {"a: |x\n  y\n", false},
      {"a:\n  |\n  x\n", false},
      {"k:\n- \n- b\n", false},
      {"k:\n- # empty\n- b\n", false},
      {"k:\n  - \n  - b\n", true},
      {"- a: |\n  x\n", false},
      {"a: 'x\nb'\n", false},
      {"a: \"x\n---\n\"\n", false},
      {"a: 'unclosed\n", false},
      {"a: b # c\n  d\n", false},
      {"a: b:\n", false},
      {"? a\n: b\n", false},
      {"a: 1\n- b\n", false},
      {"- a\nb: 1\n", false},
      {"a:\n  - x\n - y\n", false},
      {"a: 1\n  b: 2\n", false},
      {"1: x\n", false},
      {"<<: {a: 1}\n", false},
      {"a: 1\na: 2\n", false},
      {"a: .inf\n", false},
      {"a: \"\\q\"\n", false},
      {"a: \"\\ud800\"\n", false},
      {"a: \"x\" y\n", false},
      {"a: - b\n", false},
      {"", false},
      {"# only a comment\n", false},
      {"a: \x7F\n", false},
      {"a: \xC2\x85\n", false},
      {"a: \xE2\x80\xA8\n", false},
      {"a: \xFF\n", false},
      {"%YAML 1.2\n---\na: 1\n", false},
      {"a:\n  b: 1\n c: 2\n", false},
  };
  for (const auto& c : cases) {
    // Prints the document alongside any failure in this iteration, since the table alone does not
    // show which case failed.
    SCOPED_TRACE(c.yaml);
    std::string out;
    const bool taken = WriteBlockYamlAsJson(c.yaml, kBudget, out);
    EXPECT_EQ(taken, c.taken);
    // A declined document's output buffer is not checked; only taken documents must match the
    // events path.
    if (taken) {
      EXPECT_EQ(out, viaEvents(c.yaml));
    }
    // The general entry point may decline cases the scanner takes or takes cases it declines. The
    // only rule is that whatever it takes equals the events output, so a false result is not
    // checked.
    std::string whole;
    const bool any = WriteYamlAsJson(c.yaml, kBudget, whole);
    if (any) {
      EXPECT_EQ(whole, viaEvents(c.yaml));
    }
  }
}

// Random documents as our YAML writer writes them (strings that need quoting, number-like
// strings, nesting, empty collections): the scanner takes every one and agrees with libfyaml.
TEST(YamlBlockScannerTest, TakesWhatOurYamlWriterWrites) {
  // Strings that a writer must quote or that read as other YAML types if left plain. They include
  // the empty string, booleans and nulls in several spellings, number-like text, indicators,
  // control and line-separator characters, a byte-order mark and document markers.
  static const char* const kStrings[] = {"",
                                         "plain",
                                         "two words",
                                         "hello, world",
                                         "say \"hi\"",
                                         "it's",
                                         "a: b",
                                         "a:b",
                                         "#x",
                                         "x #y",
                                         "- x",
                                         "-x",
                                         "? q",
                                         "[1]",
                                         "{k}",
                                         "*a",
                                         "&a",
                                         "!t",
                                         "|",
                                         ">",
                                         "%",
                                         "@",
                                         "`",
                                         "0755",
                                         "1_000",
                                         "yes",
                                         "No",
                                         "on",
                                         "null",
                                         "~",
                                         "true",
                                         "12",
                                         "1.5",
                                         ".inf",
                                         "0x1F",
                                         " lead",
                                         "trail ",
                                         "multi\nline",
                                         "tab\there",
                                         "nul\0byte",
                                         "数据 转换",
                                         "naïve café",
                                         "\xC2\x85nel",
                                         "\xE2\x80\xA8sep",
                                         "\xEF\xBB\xBF"
                                         "bom",
                                         "back\\slash",
                                         "ctl\x01\x7F",
                                         "---",
                                         "...",
                                         "key: value # not a comment"};
  // Fixed seed: the 300 documents below are the same on every run, so a failure can be reproduced.
  std::uint32_t seed = 2024;
  // Linear congruential step, taken modulo 2^32 by unsigned wraparound. From 2024: 2024 * 1664525
  // + 1013904223 = 4382902823, which wraps to 87935527.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  auto pick = [&] { return std::string(kStrings[next() % std::size(kStrings)]); };
  // Held in std::function so the lambda can call itself for nested arrays and objects.
  std::function<Value(int)> make = [&](int depth) -> Value {
    // Below depth 4, kinds 5 to 7 add nesting, and kind 7 also falls to the object branch, so
    // objects are drawn twice as often as arrays. At depth 4 only the scalar kinds 0 to 4 are
    // drawn, which bounds the nesting. The first draw from seed 2024 is 87935527 % 8 = 7, so the
    // first root is an object.
    const std::uint32_t kind = depth >= 4 ? next() % 5 : next() % 8;
    switch (kind) {
      case 0:
        return Value{nullptr};
      case 1:
        return Value{next() % 2 == 0};
      case 2:
        // next() lies in [0, 2^32 - 1], so subtracting 2^30 gives integers from -1073741824 to
        // 3221225471. This covers negatives and values beyond 32-bit signed range.
        return Value{static_cast<std::int64_t>(next()) - (1 << 30)};
      case 3:
        // Dividing by 977 mostly gives numbers with a fractional part, so the doubles do not all
        // look like integers.
        return Value{static_cast<double>(next()) / 977.0};
      case 4:
        return Value{pick()};
      case 5: {
        Array items;
        // Zero to three items, so empty arrays, which the writer must emit as [], come up
        // regularly.
        for (std::uint32_t n = next() % 4; n > 0; --n) items.push_back(make(depth + 1));
        return Value{std::move(items)};
      }
      default: {
        Object entries;
        for (std::uint32_t n = next() % 5; n > 0; --n) {
          // A digit from 0 to 2 is appended, so every key is non-empty and the same picked string
          // can yield two different keys. The same string and digit can also repeat, which the
          // check below handles.
          std::string key = pick() + std::to_string(next() % 3);
          bool repeated = false;
          // A repeated key is skipped, not added, because the scanner declines documents with
          // duplicate keys. Skipping it keeps every generated document one the scanner must take.
          for (const auto& [k, v] : entries) repeated = repeated || k == key;
          if (!repeated) entries.emplace_back(std::move(key), make(depth + 1));
        }
        return Value{std::move(entries)};
      }
    }
  };
  for (int round = 0; round < 300; ++round) {
    const Value value = make(0);
    std::string yaml;
    // WriteYaml reports failure through a result that tests true, so ASSERT_FALSE requires the
    // write to succeed before the YAML is used.
    ASSERT_FALSE(WriteYaml(value, yaml));
    // Traced after writing so a failure below shows the exact YAML text that was scanned.
    SCOPED_TRACE(yaml);
    std::string out;
    // Unlike the table, nothing here may be declined: everything the project's writer produces
    // must be taken by the scanner.
    ASSERT_TRUE(WriteBlockYamlAsJson(yaml, kBudget, out));
    EXPECT_EQ(out, viaEvents(yaml));
  }
}

}  // namespace
}  // namespace transmuto
