/*
 * Tests that DescribeFiles sorts the given paths into accepted "files" and "refused" entries, and
 * that PlanRequestOutputs picks output paths from a ConversionRequest. DescribeFiles walks added
 * folders, including subfolders. It checks each file's extension against the allowed set. Each
 * refusal carries a code, and unsupported formats also carry params. PlanRequestOutputs places
 * outputs beside the inputs or in output_dir, numbering clashing names unless overwrite is set.
 */
#include "backend/services/FileDescriptions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/services/OutputNames.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

namespace fs = std::filesystem;

// The allowed source extensions. Anything else, such as "xyz" or "bin", is refused with
// ERR_UNSUPPORTED_FORMAT.
const std::set<std::string> kSources = {"json", "csv", "md"};

// Pulls each entry's "path" in order, so a whole list can be compared in one assertion.
std::vector<std::string> paths(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["path"].get<std::string>());
  return out;
}

TEST(DescribeFiles, FilesAndFoldersInOneAnswer) {
  testing::TempDir dir;
  const auto a = dir.Write("a.json", "[1]");
  const auto odd = dir.Write("odd.xyz", "?");
  dir.Write("folder/two.csv", "x,y");
  dir.Write("folder/one.md", "# t");
  dir.Write("folder/sub/skip.bin", "b");
  dir.Write("folder/.hidden.json", "[]");
  fs::create_directory(dir.path() / "empty");

  // `a` is passed twice but is listed once. The missing file and the empty folder go to "refused",
  // not to an error.
  const auto answer = DescribeFiles(
      {a, odd, dir.File("folder"), dir.File("missing.json"), dir.File("empty"), a}, kSources);

  // The folder's files follow `a` sorted by name, so one.md comes before two.csv. `.hidden.json`
  // shows up in neither list.
  EXPECT_EQ(paths(answer["files"]),
            (std::vector<std::string>{a, dir.File("folder/one.md"), dir.File("folder/two.csv")}));
  // size is the byte count: "[1]" is 3 bytes.
  EXPECT_EQ(answer["files"][0]["size"], 3);
  EXPECT_EQ(answer["files"][0]["format"], "json");
  EXPECT_EQ(answer["files"][0]["name"], "a.json");
  // A file found in an added folder says which; one added by itself says nothing.
  EXPECT_FALSE(answer["files"][0].contains("folder"));
  EXPECT_EQ(answer["files"][1]["folder"], dir.File("folder"));
  EXPECT_EQ(answer["files"][2]["folder"], dir.File("folder"));

  const auto& refused = answer["refused"];
  // Refusals keep input order, with a folder's contents in the folder's place. That is why
  // sub/skip.bin sits between odd.xyz and missing.json.
  ASSERT_EQ(refused.size(), 4u) << refused.dump();
  const struct {
    std::string path;
    const char* code;
  } want[] = {{odd, "ERR_UNSUPPORTED_FORMAT"},
              {dir.File("folder/sub/skip.bin"), "ERR_UNSUPPORTED_FORMAT"},
              {dir.File("missing.json"), "ERR_FILE_NOT_FOUND"},
              {dir.File("empty"), "ERR_FOLDER_EMPTY"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(refused[i]["path"], want[i].path) << i;
    EXPECT_EQ(refused[i]["code"], want[i].code) << i;
  }
  // The format param is the extension without its dot.
  EXPECT_EQ(refused[0]["params"]["format"], "xyz");
}

TEST(DescribeFiles, SpecialFilesAreRefused) {
  // The allowed set holds "null" and "", so no extension check can be why /dev/null is refused.
  const auto answer = DescribeFiles({"/dev/null"}, {"null", ""});
  ASSERT_EQ(answer["refused"].size(), 1u);
  EXPECT_EQ(answer["refused"][0]["code"], "ERR_NOT_REGULAR_FILE");
  EXPECT_TRUE(answer["files"].empty());
}

TEST(PlanRequestOutputs, BesideEachInputKeepingBoth) {
  testing::TempDir dir;
  const auto a = dir.Write("x/a.json", "[]");
  dir.Write("x/a.csv", "kept");
  const auto b = dir.Write("y/a.json", "[]");
  const auto c = dir.Write("y/a.yaml", "k: 1");
  ConversionRequest r;
  r.files = {a, b, c};
  r.target_format = "csv";
  r.output_dir = dir.File("ignored");
  r.beside_input = true;
  // x/a.csv already exists, so x's output becomes "a (2).csv". y/a.json and y/a.yaml both map to
  // y/a.csv, so the second one gets "(2)". output_dir plays no part while beside_input is set.
  EXPECT_EQ(PlanRequestOutputs(r), (std::vector<std::string>{dir.File("x/a (2).csv"),
                                                            dir.File("y/a.csv"),
                                                            dir.File("y/a (2).csv")}));
  // With overwrite the existing x/a.csv name is reused. Once beside_input is off, output_dir is
  // used.
  r.overwrite = true;
  EXPECT_EQ(PlanRequestOutputs(r)[0], dir.File("x/a.csv"));
  r.beside_input = false;
  EXPECT_EQ(PlanRequestOutputs(r)[0], dir.File("ignored/a.csv"));
}

}  // namespace
}  // namespace transmuto
