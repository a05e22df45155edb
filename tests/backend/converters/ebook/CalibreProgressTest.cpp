/*
 * Checks that CalibrePercent returns the leading 0–100 percentage of a progress line, leading
 * spaces allowed, and returns nothing for lines without a leading number and percent sign, for
 * values over 100, and for empty text.
 */
#include "backend/converters/ebook/CalibreProgress.h"

#include <gtest/gtest.h>

namespace transmuto {
namespace {

TEST(CalibrePercent, ReadsOnlyProgressLines) {
  const struct {
    const char* line;
    std::optional<int> want;
  } cases[] = {
      {"1% Converting input to HTML...", 1},
      {"  34% Running transforms on e-book...", 34},
      {"100% Output saved to /tmp/x.epub", 100},
      {"Output saved to   /tmp/x.epub", std::nullopt},
      {"InputFormatPlugin: EPUB Input running", std::nullopt},
      {"101% nonsense", std::nullopt},
      {"%5 reversed", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CalibrePercent(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace transmuto
