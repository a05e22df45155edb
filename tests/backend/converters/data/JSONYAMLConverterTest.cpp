/*
 * Tests of the JSON/YAML converter in both directions, using files in a temporary directory. JSON
 * to YAML sorts keys, indents sequence items by four spaces, and accepts `yml` as a target name. A
 * trip through YAML and back must keep strings that look like numbers, booleans, nulls or dates as
 * strings. YAML to JSON handles empty input, merge keys and multiple documents. It refuses keys
 * JSON cannot hold, duplicate keys, unknown aliases, alias bombs, deep nesting and bytes that are
 * not UTF-8.
 */
#include <gtest/gtest.h>

#include "backend/converters/data/JSONYAMLConverter.h"
#include "backend/converters/data/YamlReader.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/Matchers.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::RunConvert;

class JsonYamlTest : public ::testing::Test {
 protected:
  // The target string names both the output file's extension and the format asked for, so `yml`
  // runs the same conversion as `yaml`.
  testing::ConvertRun toYaml(const std::string& json, const std::string& target = "yaml") {
    return RunConvert(conv_, dir_.Write("in.json", json), dir_.File("out." + target), target);
  }
  testing::ConvertRun toJson(const std::string& yaml) {
    return RunConvert(conv_, dir_.Write("in.yaml", yaml), dir_.File("out.json"), "json");
  }
  std::string out(const std::string& name) { return testing::ReadFile(dir_.File(name)); }

  JSONYAMLConverter conv_;
  testing::TempDir dir_;
};

// `b` comes before `a` in the input, but `a` is written first. Sequence items are indented four
// spaces under their key.
TEST_F(JsonYamlTest, JsonToYamlLayoutAndProgress) {
  auto run = toYaml(R"({"b": 1, "a": [1, 2]})");
  ASSERT_TRUE(run.error.ok()) << run.error.text();
  EXPECT_EQ(out("out.yaml"), "a:\n    - 1\n    - 2\nb: 1\n");
  const std::vector<std::pair<int, std::string>> want = {{10, "Reading input file"},
                                                         {30, "Parsing JSON"},
                                                         {60, "Converting to YAML"},
                                                         {90, "Writing YAML file"},
                                                         {100, "Conversion completed"}};
  EXPECT_EQ(run.progress, want);
  ASSERT_TRUE(testing::IsOk(toYaml(R"({"b": 1, "a": [1, 2]})", "yml").error));
  EXPECT_EQ(out("out.yml"), out("out.yaml"));
}

TEST_F(JsonYamlTest, StringsThatLookLikeOtherTypesSurviveTheRoundTrip) {
  const std::string json =
      R"({"k":["true","123","null","","yes","1e+06","0x1F","~","- x","a: b","#c","line\nbreak","<&>","2001-12-14",1000000,-0.5,true,null,"中文"]})";
  ASSERT_TRUE(testing::IsOk(toYaml(json).error));
  auto back = RunConvert(conv_, dir_.File("out.yaml"), dir_.File("back.json"), "json");
  ASSERT_TRUE(back.error.ok()) << back.error.text() << "\n" << out("out.yaml");
  EXPECT_EQ(out("back.json"),
            "{\n  \"k\": [\n    \"true\",\n    \"123\",\n    \"null\",\n    \"\",\n    \"yes\",\n"
            "    \"1e+06\",\n    \"0x1F\",\n    \"~\",\n    \"- x\",\n    \"a: b\",\n    \"#c\",\n"
            "    \"line\\nbreak\",\n    \"\\u003c\\u0026\\u003e\",\n    \"2001-12-14\",\n"
            "    1000000,\n    -0.5,\n    true,\n    null,\n    \"中文\"\n  ]\n}");
}

// Empty or comment-only YAML gives `null`. `007` reads as 7, while a date and a quoted `'123'`
// stay strings. The `<<` merge lets `derived` override `y`. Only the first of several documents is
// kept. Integer, boolean and infinite-valued entries fail when marshalled to JSON. Duplicate keys,
// an unclosed flow sequence and an unknown alias fail when parsed.
TEST_F(JsonYamlTest, YamlToJsonCases) {
  static const struct {
    const char* yaml;
    const char* json;  // Exact output, or the error prefix when `fails`.
    bool fails;
  } cases[] = {
      {"", "null", false},
      {"# only a comment\n", "null", false},
      {"b: 2\na: [x, 1.5, true, ~, 007]\n",
       "{\n  \"a\": [\n    \"x\",\n    1.5,\n    true,\n    null,\n    7\n  ],\n  \"b\": 2\n}",
       false},
      {"when: 2001-12-14\nq: '123'\n", "{\n  \"q\": \"123\",\n  \"when\": \"2001-12-14\"\n}",
       false},
      {"base: &b {x: 1, y: 2}\nderived:\n  <<: *b\n  y: 3\n",
       "{\n  \"base\": {\n    \"x\": 1,\n    \"y\": 2\n  },\n  \"derived\": {\n    \"x\": 1,\n    "
       "\"y\": 3\n  }\n}",
       false},
      {"first: 1\n---\nsecond: 2\n", "{\n  \"first\": 1\n}", false},
      {"1: one\n", "failed to marshal JSON: ", true},
      {"a: {true: x}\n", "failed to marshal JSON: ", true},
      {"x: .inf\n", "failed to marshal JSON: ", true},
      {"a: 1\na: 2\n", "failed to parse YAML: ", true},
      {"a: [1, 2\n", "failed to parse YAML: ", true},
      {"a: *nowhere\n", "failed to parse YAML: ", true},
  };
  for (const auto& c : cases) {
    auto run = toJson(c.yaml);
    if (c.fails) {
      EXPECT_EQ(run.error.text().rfind(c.json, 0), 0u) << c.yaml << " -> " << run.error.text();
    } else {
      ASSERT_TRUE(run.error.ok()) << c.yaml << " -> " << run.error.text();
      EXPECT_EQ(out("out.json"), c.json) << c.yaml;
    }
  }
}

TEST_F(JsonYamlTest, HostileYamlIsRefusedQuickly) {
  // Nine levels of tenfold aliases would expand to a billion nodes.
  std::string bomb =
      "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // Levels b to i each list the previous anchor ten times, so nine levels of ten.
  for (char c = 'b'; c <= 'i'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? "," : "") + "*" + static_cast<char>(c - 1);
    bomb += "]\n";
  }
  auto run = toJson(bomb);
  EXPECT_EQ(run.error.text().rfind("failed to parse YAML: ", 0), 0u) << run.error.text();

  // For 3000 nested brackets, only failure is checked, not the message.
  std::string deep(3000, '[');
  auto deep_run = toJson(deep + std::string(3000, ']'));
  EXPECT_FALSE(deep_run.error.ok());
}

// Found by fuzzing: bytes that are not UTF-8 in a directive line sent the YAML parser into an
// endless loop. They are refused before parsing.
TEST_F(JsonYamlTest, InputThatIsNotUtf8IsRefused) {
  static const char* const cases[] = {"%\x05\xfe", "% \xfe", "%a\xfe", "a: \xfe\n"};
  for (const char* c : cases) {
    auto run = toJson(c);
    EXPECT_EQ(run.error.text(), "failed to parse YAML: the YAML input is not valid UTF-8") << c;
  }
}

}  // namespace
}  // namespace transmuto
