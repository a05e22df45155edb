#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "backend/converters/Registration.h"
#include "backend/converters/Registry.h"

namespace transmuto {
namespace {

// Every pair names the outside program it runs, so that the page can warn about a missing one:
// FFmpeg for sound and video (MP3 is decoded in process), Calibre for books except the pairs the
// engine writes and reads itself.
TEST(RequiredTool, EachPairNamesTheProgramItRuns) {
  Registry r;
  RegisterBuiltinConverters(r);
  const std::set<std::string> in_process = {"mp3->wav", "epub->html", "html->epub", "epub->md",
                                            "md->epub"};
  const std::map<std::string, std::string> tool_of = {
      {"audio", "ffmpeg"}, {"video", "ffmpeg"}, {"ebook", "calibre"}};
  std::map<std::string, int> per_tool;
  for (const auto& p : r.GetAllFormatsWithCategory()) {
    const std::string key = p.from + "->" + p.to;
    auto it = tool_of.find(p.category);
    const std::string want = in_process.count(key) || it == tool_of.end() ? "" : it->second;
    EXPECT_EQ(p.tool, want) << key;
    ++per_tool[p.tool];
    const auto json = p.ToJson();
    if (p.tool.empty()) {
      EXPECT_FALSE(json.contains("tool")) << key;
    } else {
      EXPECT_EQ(json["tool"], p.tool) << key;
    }
  }
  EXPECT_GT(per_tool["ffmpeg"], 100);
  EXPECT_GT(per_tool["calibre"], 10);
  EXPECT_GT(per_tool[""], 50);
}

}  // namespace
}  // namespace transmuto
