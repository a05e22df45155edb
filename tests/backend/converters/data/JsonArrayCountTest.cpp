/*
 * Tests of the scan that counts the top-level elements of a JSON array without parsing it. Commas
 * inside nested values or strings, including strings with escaped quotes and backslash runs, must
 * not count. The same scan picks the separating comma nearest a given offset, and counts the
 * elements before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/converters/data/JsonArrayCount.h"

namespace transmuto {
namespace {

TEST(JsonArrayCountTest, CountsTopLevelElements) {
  static const struct {
    const char* json;
    std::size_t want;
  } cases[] = {
      {"[{}]", 1},
      {" \n[ {\"a\":[1,2,{\"b\":[3,4]}]} , null,{\"c\":\",\"} ]\n", 3},
      {R"([{"s":"],[{,"},{"s":"\\"},{"s":"\\\",{"},{"s":"\\\\"}])", 4},
      {R"([{"k,\"":"v"},{"\\":{"x":"[\\\\\"]"}}])", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CountJsonArrayElements(c.json), c.want) << c.json;
}

// The separating comma nearest the given offset (the later one at equal distance), and the
// elements before it.
TEST(JsonArrayCountTest, FindsTheCommaNearestTheMiddle) {
  // In `[{"a":1},{"a":2},{"a":3}]` the separating commas sit at 8 and 16. Middle 12 is 4 from
  // each, so the later one, 16, wins with 2 elements before it. Middle 11 picks 8. In the fifth
  // case the comma at 8 lies inside a string, so 12 is chosen.
  static const struct {
    const char* json;
    std::size_t middle;
    std::size_t split;
    std::size_t before;
  } cases[] = {
      {R"([{"a":1},{"a":2},{"a":3}])", 12, 16, 2},
      {R"([{"a":1},{"a":2},{"a":3}])", 11, 8, 1},
      {R"([{"a":1},{"a":2},{"a":3}])", 0, 8, 1},
      {R"([{"a":1},{"a":2},{"a":3}])", 100, 16, 2},
      {R"([{"s":"},{"},{"s":"]"}])", 8, 12, 1},
      {R"([{"s":"\"},{\""},{"s":1}])", 9, 16, 1},
      {R"([{"a":[1,2,{"b":3}]},null])", 9, 20, 1},
  };
  for (const auto& c : cases) {
    const JsonArrayElements e = ScanJsonArrayElements(c.json, c.middle);
    EXPECT_EQ(e.split, c.split) << c.json << " " << c.middle;
    EXPECT_EQ(e.before_split, c.before) << c.json << " " << c.middle;
    EXPECT_EQ(e.count, CountJsonArrayElements(c.json)) << c.json;
  }
  // A one-element array has no separating comma, so `split` is npos.
  EXPECT_EQ(ScanJsonArrayElements("[{}]", 2).split, std::string_view::npos);
  EXPECT_EQ(ScanJsonArrayElements(" [ {} ] ", 2).count, 1u);
}

// Strings holding backslash runs, quotes and brackets, placed so that they cross the scan's
// 64-byte blocks at every offset.
TEST(JsonArrayCountTest, StringsAcrossBlocks) {
  const std::string pieces[] = {R"(\\)", R"(\")", R"(\\\")", R"(\\\\)", ",", "[", "{", "]", "}"};
  // Pads of 0 to 69 bytes shift each doubled piece across a 64-byte block boundary.
  for (std::size_t pad = 0; pad < 70; ++pad) {
    for (const std::string& piece : pieces) {
      std::string json = "[";
      const std::size_t rows = 5;
      for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) json += ",";
        json += "{\"s\":\"" + std::string(pad, 'x') + piece + piece + "\",\"t\":[" +
                std::to_string(r) + "]}";
      }
      json += "]";
      ASSERT_EQ(CountJsonArrayElements(json), rows) << json;
    }
  }
}

}  // namespace
}  // namespace transmuto
