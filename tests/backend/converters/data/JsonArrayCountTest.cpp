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

// Strings holding backslash runs, quotes and brackets, placed so that they cross the scan's
// 64-byte blocks at every offset.
TEST(JsonArrayCountTest, StringsAcrossBlocks) {
  const std::string pieces[] = {R"(\\)", R"(\")", R"(\\\")", R"(\\\\)", ",", "[", "{", "]", "}"};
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
