#include <gtest/gtest.h>

#include <string>

#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/YamlReader.h"
#include "backend/converters/data/YamlToJson.h"

namespace transmuto {
namespace {

constexpr std::size_t kBudget = 1'000'000;

std::string toJson(const std::string& yaml, std::size_t budget = kBudget) {
  auto v = ParseYaml(yaml, budget);
  if (!v.ok()) return "error: " + v.error().text();
  std::string out;
  if (Error err = WriteIndentedJson(*v, out)) return "marshal error: " + err.text();
  return out;
}

TEST(YamlReaderTest, AnchorsAliasesAndMerges) {
  static const struct {
    const char* yaml;
    const char* json;  // Exact output, or the start of the error.
  } cases[] = {
      // An alias takes the latest definition of its anchor before it.
      {"a: &x 1\nb: *x\nc: &x 2\nd: *x\n",
       "{\n  \"a\": 1,\n  \"b\": 1,\n  \"c\": 2,\n  \"d\": 2\n}"},
      {"a: &s [1, {k: v}]\nb: *s\n",
       "{\n  \"a\": [\n    1,\n    {\n      \"k\": \"v\"\n    }\n  ],\n  \"b\": [\n    1,\n    {\n"
       "      \"k\": \"v\"\n    }\n  ]\n}"},
      // A key set by the map itself wins over merged ones, before or after the merge.
      {"b: &b {x: 1, y: 2}\nd:\n  y: 0\n  <<: *b\n  x: 3\n",
       "{\n  \"b\": {\n    \"x\": 1,\n    \"y\": 2\n  },\n  \"d\": {\n    \"x\": 3,\n    \"y\": "
       "0\n  "
       "}\n}"},
      // Earlier maps of a merge list win over later ones.
      {"p: &p {k: 1}\nq: &q {k: 2, m: 3}\nr:\n  <<: [*p, *q]\n",
       "{\n  \"p\": {\n    \"k\": 1\n  },\n  \"q\": {\n    \"k\": 2,\n    \"m\": 3\n  },\n  \"r\": "
       "{\n    \"k\": 1,\n    \"m\": 3\n  }\n}"},
      // A quoted "<<" is an ordinary key.
      {"\"<<\": 1\n", "{\n  \"\\u003c\\u003c\": 1\n}"},
      {"a: *later\nb: &later 1\n", "error: line 1, column 5: unknown anchor"},
      {"a: &r [*r]\n", "error: "},
      {"m: {<<: 1}\n", "error: map merge requires map or sequence of maps"},
      {"1: one\n", "marshal error: json: unsupported type: map with non-string key 1"},
      {"? [a, b]\n: c\n", "marshal error: json: unsupported type: map with non-string key"},
  };
  for (const auto& c : cases) {
    const std::string got = toJson(c.yaml);
    if (std::string(c.json).rfind("error: ", 0) == 0 ||
        std::string(c.json).rfind("marshal error: ", 0) == 0) {
      EXPECT_EQ(got.rfind(c.json, 0), 0u) << c.yaml << " -> " << got;
    } else {
      EXPECT_EQ(got, c.json) << c.yaml;
    }
  }
}

TEST(YamlReaderTest, RepeatedKeysAreFoundInSmallAndLargeMappings) {
  for (int size : {2, 15, 16, 17, 200}) {
    std::string yaml;
    for (int i = 0; i < size; ++i)
      yaml += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    EXPECT_EQ(toJson(yaml).rfind("error", 0), std::string::npos) << size;
    const std::string repeated = yaml + "k" + std::to_string(size / 2) + ": again\n";
    EXPECT_EQ(toJson(repeated).rfind("error: line " + std::to_string(size + 1) +
                                         ", column 1: "
                                         "duplicate key",
                                     0),
              0u)
        << size << " -> " << toJson(repeated);
    // A merged key may be set again by the map itself.
    const std::string merged = "base: &b {k0: x}\nm:\n  <<: *b\n" + [&] {
      std::string s;
      for (int i = 0; i < size; ++i)
        s += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
      return s;
    }();
    EXPECT_EQ(toJson(merged).rfind("error", 0), std::string::npos) << size;
  }
}

// Twenty thousand anchors and as many aliases: every alias is resolved by one lookup, so this
// takes milliseconds (resolving by a walk over the anchor table took minutes).
TEST(YamlReaderTest, ManyAnchorsAndAliases) {
  constexpr int kCount = 50'000;
  std::string yaml;
  for (int i = 0; i < kCount; ++i) {
    yaml += "k" + std::to_string(i) + ": &a" + std::to_string(i) + " " + std::to_string(i) + "\n";
  }
  yaml += "list:\n";
  for (int i = 0; i < kCount; ++i) yaml += "  - *a" + std::to_string(i) + "\n";
  auto v = ParseYaml(yaml, 1000 + 64 * yaml.size());
  ASSERT_TRUE(v.ok()) << v.error().text();
  const auto& obj = std::get<Object>(v->v);
  ASSERT_EQ(obj.size(), static_cast<std::size_t>(kCount + 1));
  const auto& list = std::get<Array>(obj.back().second.v);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; i += 997) {
    EXPECT_EQ(std::get<std::int64_t>(list[static_cast<std::size_t>(i)].v), i) << i;
  }
}

TEST(YamlReaderTest, AliasExpansionIsCountedAgainstTheBudget) {
  // Each level holds ten aliases of the one before: level n expands to 10^n scalars.
  std::string yaml = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 4; ++level) {
    const std::string prev = "l" + std::to_string(level - 1);
    const std::string name = "l" + std::to_string(level);
    yaml += name + ": &" + name + " [";
    for (int i = 0; i < 10; ++i) yaml += (i ? ", *" : "*") + prev;
    yaml += "]\n";
  }
  // About 111,111 nodes in all: within a budget of 200,000, refused under one of 100,000.
  EXPECT_EQ(toJson(yaml, 200'000).rfind("{", 0), 0u);
  EXPECT_EQ(toJson(yaml, 100'000), "error: document expands to too many nodes (alias bomb?)");
  // The direct path counts the aliases' copies alike: it writes the same bytes within the
  // budget and leaves the document to the tree (and its error) under it.
  std::string direct;
  ASSERT_TRUE(WriteYamlAsJson(yaml, 200'000, direct));
  EXPECT_EQ(direct, toJson(yaml, 200'000));
  EXPECT_FALSE(WriteYamlAsJson(yaml, 100'000, direct));
}

// JSON written straight from the parser's events against JSON written from the tree: the same
// bytes whenever the direct path takes a document, and the tree for what it declines.
TEST(YamlReaderTest, DirectJsonEqualsTheTreePath) {
  static const struct {
    const char* yaml;
    bool direct;  // Whether the document goes straight from the events.
  } cases[] = {
      // Scalars, typed as the tree types them.
      {"a: 1\nb: -0x1F\nc: 0o17\nd: 0b101\ne: 1_000\nf: 12:30\ng: 2001-12-14\n", true},
      {"- 1.5\n- +1.5\n- 1.\n- .5\n- -0.0\n- 1e3\n- 1e400x\n- 1e-7\n- 1e21\n- 123456789012\n",
       true},
      {"- ~\n- null\n- Null\n- NULL\n- nULL\n-\n- true\n- False\n- TRUE\n- yes\n- off\n", true},
      {"- '12'\n- \"true\"\n- !!str 12\n- !!int \"12\"\n- ! 12\n- !custom 12\n- !!float '1'\n",
       true},
      {"- 9223372036854775807\n- -9223372036854775808\n- 9223372036854775808\n", true},
      {"s: \"tab\\there \\u2028 <&> \\\" \\\\ \\x01\"\nt: |\n  lit\n  block\nu: >\n  fold\n  ed\n",
       true},
      // Keys in byte order at every level, whatever the document order.
      {"b: 1\na: 2\nB: 3\n\xC3\xA4: 4\n10: x\n9: y\n", false},
      {"b: 1\na: 2\nB: 3\n\xC3\xA4: 4\n'10': x\n'9': y\n\"<\": z\n\"=\": w\n", true},
      {"z:\n  y: [3, {q: 1, p: 2}]\n  x: {}\na: []\nm:\n  - {d: 4, c: 3}\n  - []\n", true},
      {"{c: 1, a: {f: [], e: {}}, b: [[], [[]], {}]}", true},
      {"k16: 16\nk15: 15\nk14: 14\nk13: 13\nk12: 12\nk11: 11\nk10: 10\nk9: 9\nk8: 8\n"
       "k7: 7\nk6: 6\nk5: 5\nk4: 4\nk3: 3\nk2: 2\nk1: 1\nk0: {y: 1, x: [b, a]}\n",
       true},
      // Roots and documents.
      {"", true},
      {"---\n", true},
      {"# only a comment\n", true},
      {"plain root", true},
      {"[]", true},
      {"{}", true},
      {"a: 1\n---\nb: 2\n", true},
      {"a: 1\n--- [unclosed\n", true},
      {"a: &x 1\nb: &y [1]\n", true},  // Anchors that nothing refers to.
      // Aliases repeat their anchor's JSON, at their own depth.
      {"a: &x 1\nb: *x\n", true},
      {"a: &x {q: [1, {r: s}], p: 2}\nb: [*x, {c: *x}]\nd: &x 3\ne: *x\n", true},
      {"- &s !!str 12\n- *s\n- &e\n- *e\n", true},
      // Declined: left to the tree.
      {"a: &x [*x]\n", false},
      {"&k a: 1\nb: *k\n", false},
      {"b: &b {x: 1}\nc:\n  <<: *b\n", false},
      {"- <<\n", false},
      {"1: one\n", false},
      {"null: x\n", false},
      {"? [a, b]\n: c\n", false},
      {"x: .inf\n", false},
      {"x: [-.Inf]\n", false},
      {"x: .nan\n", false},
      {"a: 1\nb: 2\na: 3\n", false},
      {"b: {y: 1, x: 2, y: 3}\n", false},
      {"a: [1, 2\n", false},
      {"a: b: c\n", false},
      {"a: *nowhere\n", false},
      {"\xFF: 1\n", false},
  };
  for (const auto& c : cases) {
    std::string direct;
    const bool taken = WriteYamlAsJson(c.yaml, kBudget, direct);
    EXPECT_EQ(taken, c.direct) << c.yaml;
    if (taken) {
      EXPECT_EQ(direct, toJson(c.yaml)) << c.yaml;
    }
  }
}

// Single-quoted scalars are decoded from the text between their quotes; the values are those
// PyYAML gives, in a flow sequence and as a block mapping's value, through both readers.
TEST(YamlReaderTest, SingleQuotedScalarsFoldAsYamlDoes) {
  static const struct {
    const char* scalar;
    const char* json;
  } cases[] = {
      {"''", R"("")"},
      {"'a''b'", R"("a'b")"},
      {"''''''''''''''''''''", R"("'''''''''")"},  // Nine escapes.
      {"' lead  '", R"(" lead  ")"},
      {"'x\n  y'", R"("x y")"},
      {"'x  \n\n\n   y  '", R"("x\n\ny  ")"},
      {"'a\n '", R"("a ")"},
      {"'a\n\n  '", R"("a\n")"},
      {"'a\r\n b\r\rc'", R"("a b\nc")"},
      {"'\t a \t\n\t b\t'", R"("\t a b\t")"},
      {"'  \n  '", R"(" ")"},
      {"'first\n  \n second'", R"("first\nsecond")"},
      {"'a''\n''b'", R"("a' 'b")"},
      {"'\xC3\xA9 \xE4\xB8\xAD'", "\"\xC3\xA9 \xE4\xB8\xAD\""},
  };
  for (const auto& c : cases) {
    // The block form indents every continuation line by one space more than the key.
    std::string indented;
    for (const char* p = c.scalar; *p != '\0'; ++p) {
      indented += *p;
      if (*p == '\n' || (*p == '\r' && p[1] != '\n')) indented += ' ';
    }
    const std::string flow = "[" + std::string(c.scalar) + "]";
    const std::string block = "k: " + indented + "\n";
    const std::string json(c.json);
    for (const auto& [doc, want] : {std::pair{flow, "[\n  " + json + "\n]"},
                                    std::pair{block, "{\n  \"k\": " + json + "\n}"}}) {
      EXPECT_EQ(toJson(doc), want) << doc;
      std::string direct;
      ASSERT_TRUE(WriteYamlAsJson(doc, kBudget, direct)) << doc;
      EXPECT_EQ(direct, want) << doc;
    }
  }
}

TEST(YamlReaderTest, DirectJsonLeavesDeepNestingAndTheNodeBudgetToTheTree) {
  // The tree takes up to 1000 levels.
  for (int levels : {1000, 1001}) {
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string out;
    const bool taken = WriteYamlAsJson(deep, kBudget, out);
    EXPECT_EQ(taken, levels == 1000) << levels;
    if (taken) {
      EXPECT_EQ(out, toJson(deep));
    }
  }

  const std::string list = "[1, 2, 3, 4]";  // Five nodes.
  std::string out;
  EXPECT_TRUE(WriteYamlAsJson(list, 5, out));
  EXPECT_FALSE(WriteYamlAsJson(list, 4, out));
}

}  // namespace
}  // namespace transmuto
